// A test host running as a child process of a test: started, asked commands
// (see test_host.cpp), and killed and reaped with its object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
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
        LetIdGo();
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!process_.Start(argv, environment)) {
            return false;
        }
        const std::string ready = process_.ReadLine(60000).value_or("");
        std::istringstream in(ready);
        std::string word;
        in >> word >> id_ >> instance_;
        if (word != "ready") {
            return false;
        }
        // Two hosts of one test that drew one id would take new identities
        // at their first packets to each other (a clash), and the test would
        // name hosts that are gone: a host that drew an id another host of
        // the test holds takes the next free one before it links.
        const std::lock_guard lock(IdsLock());
        unsigned id = id_;
        while (Ids().contains(id)) {
            id = id % 65534 + 1;
        }
        if (id != id_ && Ask("identity " + std::to_string(id) + " " + std::to_string(instance_)) != "ok") {
            return false;
        }
        id_ = id;
        Ids().insert(id_);
        holds_id_ = true;
        return true;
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
        LetIdGo();
        std::istringstream in(host);
        in >> id_ >> instance_;
        return true;
    }
    // Reads the identity the host has now: after a clash it takes a new one.
    [[nodiscard]] bool ReadIdentity() {
        std::istringstream in(Ask("host"));
        std::string ok;
        unsigned id = 0;
        unsigned long instance = 0;
        in >> ok >> id >> instance;
        if (ok != "ok") {
            return false;
        }
        LetIdGo();
        id_ = id;
        instance_ = instance;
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

    TestHostProcess() = default;
    TestHostProcess(const TestHostProcess&) = delete;
    TestHostProcess& operator=(const TestHostProcess&) = delete;
    ~TestHostProcess() { LetIdGo(); }

private:
    // The ids that the hosts this test program started hold.
    static std::mutex& IdsLock() {
        static std::mutex lock;
        return lock;
    }
    static std::set<unsigned>& Ids() {
        static std::set<unsigned> ids;
        return ids;
    }
    void LetIdGo() {
        const std::lock_guard lock(IdsLock());
        if (holds_id_) {
            Ids().erase(id_);
            holds_id_ = false;
        }
    }

    testsupport::ChildProcess process_;
    unsigned id_ = 0;
    unsigned long instance_ = 0;
    bool holds_id_ = false;
};

}  // namespace qp::testhost
