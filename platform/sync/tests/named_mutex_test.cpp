#include "platform/sync/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sync/tests/lock_file_names.h"
#include "platform/thread/thread.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
    testsupport::TempDir dir_;
};

TEST(LockFileName, EncodesEveryByteThatCouldEscapeOrCollide) {
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"ktv6_APPLICATION_MUTEX", "ktv6_APPLICATION_MUTEX.lock"},
        {"LPT port 1", "LPT%20port%201.lock"},
        {"..", "%2E%2E.lock"},
        {"../etc/passwd", "%2E%2E%2Fetc%2Fpasswd.lock"},
        {"a_b", "a_b.lock"},
        {"a/b", "a%2Fb.lock"},
        {std::string("nul\0byte", 8), "nul%00byte.lock"},
        {"", ""},
        {std::string(300, 'x'), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LockFileName(c.name), c.file) << c.name;
        if (!c.file.empty()) {
            EXPECT_EQ(MutexNameFromLockFile(c.file), c.name);
        }
    }
    EXPECT_EQ(MutexNameFromLockFile("a%2"), std::nullopt);
    EXPECT_EQ(MutexNameFromLockFile("%41.lock"), std::nullopt) << "plain bytes are never escaped";
    EXPECT_EQ(MutexNameFromLockFile("plain"), std::nullopt);
}

TEST_F(NamedMutexTest, TwoObjectsExcludeEachOtherUntilTheHolderCloses) {
    NamedMutex first, second;
    ASSERT_TRUE(first.Open("port"));
    ASSERT_TRUE(second.Open("port"));
    ASSERT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.TryLock()) << "refused as long as it is held";
    first.Close();
    EXPECT_FALSE(first.TryLock()) << "closed";
    EXPECT_TRUE(second.TryLock());
    ASSERT_TRUE(first.Open("port"));
    EXPECT_FALSE(first.TryLock()) << "a reopened object takes its turn";
    EXPECT_TRUE(first.Open("other")) << "another name is another lock; the open closes the first";
    EXPECT_TRUE(first.TryLock());
    second.Close();
    ASSERT_TRUE(first.Open("port"));
    EXPECT_TRUE(first.TryLock());
}

// The thread that drops the last user of a lock need not be the one that took
// it: the close gives the lock back, to this process and to every other.
TEST_F(NamedMutexTest, CloseOnAnotherThreadGivesTheLockBack) {
    NamedMutex holder, other;
    ASSERT_TRUE(holder.Open("port"));
    ASSERT_TRUE(other.Open("port"));
    ASSERT_TRUE(holder.TryLock());
    ASSERT_FALSE(other.TryLock());
    Thread closer;
    ASSERT_TRUE(closer.Start("closer", [&] { holder.Close(); }));
    closer.Join();
    EXPECT_FALSE(holder.TryLock());
    EXPECT_TRUE(other.TryLock());
}

// A process that holds the mutex, driven over two pipes: 'o' opens and takes
// it (answers 'y' or 'n'), 'c' closes it (answers 'c'), 'e' ends the process
// without closing anything; the end of its input ends it too.
class MutexHolder {
public:
    MutexHolder() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(in[1]);
            close(out[0]);
            NamedMutex m;
            char command = 0;
            while (read(in[0], &command, 1) == 1) {
                char answer = 'c';
                if (command == 'o') {
                    answer = m.Open("shared") && m.TryLock() ? 'y' : 'n';
                } else if (command == 'c') {
                    m.Close();
                } else {
                    _exit(0);
                }
                if (write(out[1], &answer, 1) != 1) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~MutexHolder() {
        Kill();
        close(to_);
        close(from_);
    }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    // The answer to the command; 0 when none came.
    char Ask(char command) {
        char answer = 0;
        if (write(to_, &command, 1) != 1 || read(from_, &answer, 1) != 1) {
            return 0;
        }
        return answer;
    }
    // Tells it to end, without closing the mutex, and waits until it has.
    bool Exit() {
        const char command = 'e';
        return write(to_, &command, 1) == 1 && Reap();
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }

private:
    bool Reap() {
        int status = 0;
        const bool ended = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// The mutex keeps a second process off what it guards as long as the holder
// keeps it, and comes free however the holder lets go: by closing it while it
// runs on, by ending, or by being killed.
TEST_F(NamedMutexTest, AnotherProcessHoldsTheMutexUntilItLetsGo) {
    enum class LetGo { Close, Exit, Killed };
    for (const LetGo how : {LetGo::Close, LetGo::Exit, LetGo::Killed}) {
        SCOPED_TRACE(static_cast<int>(how));
        MutexHolder holder;
        ASSERT_EQ(holder.Ask('o'), 'y');
        NamedMutex m;
        ASSERT_TRUE(m.Open("shared"));
        EXPECT_FALSE(m.TryLock());
        EXPECT_FALSE(m.TryLock()) << "still held";
        switch (how) {
            case LetGo::Close:
                ASSERT_EQ(holder.Ask('c'), 'c');
                break;
            case LetGo::Exit:
                ASSERT_TRUE(holder.Exit());
                break;
            case LetGo::Killed:
                holder.Kill();
                break;
        }
        EXPECT_TRUE(m.TryLock()) << "free once the holder let go";
        if (how == LetGo::Close) {
            EXPECT_EQ(holder.Ask('o'), 'n') << "now ours: the other process is refused";
            m.Close();
            EXPECT_EQ(holder.Ask('o'), 'y');
        }
    }
}

TEST_F(NamedMutexTest, UnusableNamesAreRefused) {
    NamedMutex m;
    EXPECT_FALSE(m.Open(""));
    EXPECT_FALSE(m.Open(std::string(300, 'x')));
    EXPECT_FALSE(m.TryLock());
}

}  // namespace
}  // namespace platform
