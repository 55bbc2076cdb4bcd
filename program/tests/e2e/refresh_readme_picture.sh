#!/usr/bin/env bash
# Makes docs/master-map.png, the README's picture, again: the end-to-end test's
# screenshot of the master map with its border, from the test build.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build/test}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p docs
python3 program/tests/e2e/ktv6_e2e.py --ktv6 "$build/program/ktv6" \
    --test-unit "$build/testsupport/test_unit/test_unit" --demo-maps build/demo-maps \
    --out "$out" --until custom-map --readme-picture docs/master-map.png
