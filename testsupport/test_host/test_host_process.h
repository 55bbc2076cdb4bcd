// A test host running as a child process of a test: started, asked commands
// (see test_host.cpp), and killed and reaped with its object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/loopback_port.h"

namespace qp::testhost {

// How long a test waits for its hosts to link, route and serve, and that wait
// as the last word of a "wait-…" command.
inline constexpr int kWaitMs = 30000;
inline const std::string kWait = " " + std::to_string(kWaitMs);

class TestHostProcess {
public:
    // Starts the program and waits for its "ready" line.
    [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& environment = {},
                             const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!process_.Start(argv, environment)) {
            return false;
        }
        const std::string ready = process_.ReadLine(60000).value_or("");
        std::istringstream in(ready);
        std::string word;
        in >> word >> id_ >> instance_;
        return word == "ready";
    }
    [[nodiscard]] std::string Ask(const std::string& command, int timeout_ms = 60000) {
        return process_.Ask(command, timeout_ms);
    }
    // Asks until the host answers `expected` or the time is up: the last answer.
    [[nodiscard]] std::string AskUntil(const std::string& command, const std::string& expected,
                                       int timeout_ms = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::string answer;
        do {
            answer = Ask(command);
            if (answer == expected) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return answer;
    }
    // The reply to a command that goes on after `command` has been sent.
    [[nodiscard]] std::string Reply(int timeout_ms = 60000) { return process_.ReadLine(timeout_ms).value_or(""); }
    bool Send(const std::string& command) { return process_.Send(command); }
    // Listens on a free port: the port, or 0.
    uint16_t Listen() {
        std::istringstream in(Ask("listen"));
        std::string word;
        unsigned port = 0;
        in >> word >> port;
        return word == "ok" ? static_cast<uint16_t>(port) : 0;
    }
    // Links this host with a control of the test over loopback TCP: `listen`
    // makes the control listen on the port it is given; this host listens
    // too (the control's side of the link connects back to it) and connects
    // to the control. False when no port was free or this host refused a
    // step. The link comes up a moment later: the caller waits for it with
    // its own pump.
    [[nodiscard]] bool LinkTo(const std::function<void(uint16_t port)>& listen) {
        const uint16_t port = testsupport::FreeLoopbackPort();
        if (port == 0) {
            return false;
        }
        listen(port);
        return Listen() != 0 && Ask("connect " + std::to_string(port)) == "ok";
    }
    // Gives the host the identity "<id> <instance>" (before it links).
    [[nodiscard]] bool TakeIdentity(const std::string& host) {
        if (Ask("identity " + host) != "ok") {
            return false;
        }
        std::istringstream in(host);
        in >> id_ >> instance_;
        return true;
    }
    // "<id> <instance>", as commands name hosts.
    [[nodiscard]] std::string Host() const { return std::to_string(id_) + " " + std::to_string(instance_); }
    // "<id>:<instance>", as replies name hosts.
    [[nodiscard]] std::string HostText() const { return std::to_string(id_) + ":" + std::to_string(instance_); }
    // Ends it with "quit": its exit code, or -1 when it had to be killed.
    int Quit(int timeout_ms = 30000) {
        process_.Send("quit");
        return process_.Wait(timeout_ms);
    }
    [[nodiscard]] testsupport::ChildProcess& Process() { return process_; }

private:
    testsupport::ChildProcess process_;
    unsigned id_ = 0;
    unsigned long instance_ = 0;
};

}  // namespace qp::testhost
