// A program that runs beside a test and is spoken to line by line over its
// standard input and output (a test host, a cable emulator). It is killed and
// reaped when the object goes, whatever happened in the test.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path, or a name looked up in PATH) with the variables
    // NAME=value added to the environment. Its standard error is the test's.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    // Writes the line and its end.
    bool Send(const std::string& line);
    // The next line it prints, without its end; nothing when none comes within
    // the time or its output ends.
    [[nodiscard]] std::optional<std::string> ReadLine(int timeout_ms);
    // Sends the line and returns the next line printed ("" when none came).
    [[nodiscard]] std::string Ask(const std::string& line, int timeout_ms = 30000);

    void Signal(int signal_number);
    // Stops the program (SIGSTOP) and waits until every thread of it has
    // stopped: the signal only asks, and on a loaded machine the program may
    // run on for a while before it stops. False when it did not stop within
    // the time or has ended.
    [[nodiscard]] bool Stop(int timeout_ms);
    // Waits for the program to end: its exit code, or -1 when it was killed by a
    // signal or did not end within the time (it is then killed).
    int Wait(int timeout_ms);
    // Whether the program has ended by now, without waiting; it is then
    // reaped, and `exit_code` is its exit code, or -1 when a signal ended it.
    [[nodiscard]] bool Ended(int& exit_code);
    // Kills the program at once and reaps it.
    void Kill();
    [[nodiscard]] bool Running() const { return pid_ > 0; }
    // Its process id while it runs, -1 after.
    [[nodiscard]] pid_t Pid() const { return pid_; }

private:
    void CloseStreams();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

}  // namespace testsupport
