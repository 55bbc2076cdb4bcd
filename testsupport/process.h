// Runs outside programs from tests (mkfs.fat, mtools, proj, GeoConvert, ...)
// and captures what they print.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs argv[0] (looked up in PATH) with the arguments, feeding `input` to its
// standard input. No shell is involved.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});

// True when `program` is found in PATH. Tests that check us against a real tool
// fail (not skip) when it is missing: ./test installs every one of them.
[[nodiscard]] bool HaveProgram(const std::string& program);

}  // namespace testsupport

// Fails the current test when `program` is not installed.
#define QP_REQUIRE_PROGRAM(program)                                                   \
    do {                                                                              \
        if (!::testsupport::HaveProgram(program)) {                                   \
            FAIL() << "needs the program '" << (program) << "' (./test installs it)"; \
        }                                                                             \
    } while (0)
