// The child process of the crash test: starts a firmware with the data store
// over the record log named after the program path it is given, then makes
// the numbered writes from the first number on through DSClient and reports
// each one that was answered with success, a line with its number on standard
// output, until it is killed. A write that fails ends it with exit code 4; it
// ends by itself after 20 seconds.
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/datastore/ds_module.h"
#include "control/datastore/tests/crash_operations.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/task_launcher.h"

int main(int argc, char** argv) {
    // Never outlive the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3) {
        return 2;
    }
    const auto first = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));

    qp::InstallRuntimeTasks();
    qp::DSModuleLoad();
    qp::FirmwareStart(argv[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (qp::TheComponentDirectory().DirectoryCountInstances(qp::kDSModule) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A client per call, as every caller of the data store builds it.
    if (qp::DSClient client; !qp::testing::crash::MakeRoutes(client)) {
        _exit(4);
    }
    for (uint32_t op = first; std::chrono::steady_clock::now() < deadline; ++op) {
        if (qp::DSClient client; !qp::testing::crash::Apply(client, op)) {
            std::fprintf(stderr, "operation %u failed\n", op);
            _exit(4);
        }
        const std::string line = std::to_string(op) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(5);
        }
    }
    _exit(6);
}
