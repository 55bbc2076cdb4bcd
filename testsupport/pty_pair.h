// A pseudo-terminal pair made by socat, with its two ends as links in a
// folder of its own: it stands in for the null-modem cable between two hosts
// (or between the PC and a unit). socat is killed when the object goes.
#pragma once

#include <string>

#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace testsupport {

class PtyPair {
public:
    // Starts socat and waits until both ends exist; false when socat does not
    // start or the ends do not come within the time.
    [[nodiscard]] bool Start(int timeout_ms = 30000);

    TempDir dir;
    const std::string end_a = dir.File("com-a");
    const std::string end_b = dir.File("com-b");
    ChildProcess process;
};

}  // namespace testsupport
