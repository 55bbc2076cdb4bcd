/*
 * Runs one program at a time with pipes on its standard input and output. Start fills pid_, in_
 * and out_; Send and ReadLine then work on the pipes, with pending_ keeping output that was read
 * but not yet handed out. Once the program is found to have ended, or is killed, pid_ goes back to
 * -1 and the pipes and pending_ are dropped, so output still wanted must be read before Wait or
 * Ended reaps it. The object can then be started again.
 */
#include "testsupport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string_view>

extern char** environ;

namespace testsupport {

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    if (argv.empty() || Running()) {
        return false;
    }
    // A program that ends while the test still writes to it must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the test's pipe ends out of the program, which would otherwise hold its
    // own input open and never see it end. The copies that dup2 makes on 0 and 1 don't inherit the
    // flag.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // A variable given here replaces the inherited one of its name: the
    // program would read the first of two.
    const auto given = [&environment](std::string_view inherited) {
        const std::string_view name = inherited.substr(0, inherited.find('='));
        for (const std::string& e : environment) {
            // The '=' must follow directly: a given "HOME=/x" replaces an inherited "HOME=/root"
            // but not "HOMEDIR=/y", where the name is longer.
            if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
                return true;
            }
        }
        return false;
    };
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!given(*e)) {
            env.push_back(*e);
        }
    }
    for (const std::string& e : environment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The program's ends must be closed here, or ReadLine would not see the end of output when the
    // program exits.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (spawned != 0) {
        // After a failed spawn the value in pid_ can't be relied on, and Running() and Kill() go
        // by it.
        pid_ = -1;
        CloseStreams();
        return false;
    }
    return true;
}

void ChildProcess::CloseStreams() {
    if (in_ >= 0) {
        close(in_);
    }
    if (out_ >= 0) {
        close(out_);
    }
    in_ = out_ = -1;
    pending_.clear();
}

bool ChildProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    // A pipe may take just part of the text, so the rest is offered again. With no open input
    // nothing is written and the result is false.
    while (in_ >= 0 && written < text.size()) {
        const ssize_t n = write(in_, text.data() + written, text.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return written == text.size();
}

// Serves a complete line from pending_ first and reads more only when there is none. One read may
// bring several lines or a piece of one; the surplus waits for the next call. A last line without
// '\n' is not returned.
std::optional<std::string> ChildProcess::ReadLine(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The time left is worked out anew in each round, so output arriving in small pieces can't
        // stretch the total wait. With a timeout of 0 only a line already in pending_ is returned.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// Takes the next line in order, whatever caused it: a line left unread from before is returned in
// place of the reply. An empty reply and no reply both give "".
std::string ChildProcess::Ask(const std::string& line, int timeout_ms) {
    if (!Send(line)) {
        return {};
    }
    return ReadLine(timeout_ms).value_or("");
}

void ChildProcess::Signal(int signal_number) {
    // The check matters: kill() with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, signal_number);
    }
}

bool ChildProcess::Stop(int timeout_ms) {
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid report a stopped child as well as an ended one; 0 means that
        // neither has happened yet.
        const pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (done == pid_ && WIFSTOPPED(status)) {
            return true;
        }
        if (done != 0) {
            // Ended, and reaped here, or not a child that can be waited for.
            pid_ = -1;
            CloseStreams();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The program still counts as running here, and the SIGSTOP already sent is not taken
            // back.
            return false;
        }
        usleep(1000);
    }
}

int ChildProcess::Wait(int timeout_ms) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int exit_code = -1;
        // Checked before the deadline, so a program that has already ended yields its exit code
        // even with a timeout of 0.
        if (Ended(exit_code)) {
            return exit_code;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Kill();
            return -1;
        }
        usleep(10000);
    }
}

bool ChildProcess::Ended(int& exit_code) {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) {
        return false;
    }
    // Not a child that can be waited for any more: gone as well.
    exit_code = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The process id is free for reuse once reaped, so it must not be signalled or waited for
    // again.
    pid_ = -1;
    CloseStreams();
    return true;
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        // This wait has no time limit because SIGKILL can't be caught or ignored and ends a
        // stopped program too. Without it a zombie would remain.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    CloseStreams();
}

}  // namespace testsupport
