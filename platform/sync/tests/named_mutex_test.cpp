#include "platform/sync/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sync/event.h"
#include "platform/sync/tests/lock_file_names.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"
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

TEST_F(NamedMutexTest, TwoObjectsExcludeEachOtherAndEachIsReentrant) {
    NamedMutex first, second;
    ASSERT_TRUE(first.Open("port"));
    ASSERT_TRUE(second.Open("port"));
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    first.Unlock();
    EXPECT_FALSE(second.TryLock()) << "still held once";
    first.Unlock();
    EXPECT_TRUE(second.TryLock());
    second.Unlock();
}

TEST_F(NamedMutexTest, TimedLockWaitsItsTimeThenFails) {
    NamedMutex holder, waiter;
    ASSERT_TRUE(holder.Open("busy"));
    ASSERT_TRUE(waiter.Open("busy"));
    ASSERT_EQ(holder.Lock(), WaitResult::Signalled);
    const uint32_t start = GetTickCount();
    EXPECT_EQ(waiter.Lock(60), WaitResult::TimedOut);
    EXPECT_GE(TickDiff(GetTickCount(), start), 60u);

    Thread releaser;
    ASSERT_TRUE(releaser.Start("releaser", [&] {
        SleepMs(30);
        holder.Unlock();
    }));
    EXPECT_EQ(waiter.Lock(5000), WaitResult::Signalled);
    releaser.Join();
    waiter.Unlock();
}

TEST_F(NamedMutexTest, OtherThreadsOfTheProcessWaitForTheObjectsHolder) {
    NamedMutex m;
    ASSERT_TRUE(m.Open("threads"));
    ASSERT_EQ(m.Lock(), WaitResult::Signalled);
    ASSERT_EQ(m.Lock(), WaitResult::Signalled) << "re-entrant for its holder";
    Event taken(EventReset::Manual);
    bool refused = false;
    Thread other;
    ASSERT_TRUE(other.Start("other", [&] {
        refused = !m.TryLock();
        if (m.Lock(5000) == WaitResult::Signalled) {
            taken.Set();
        }
    }));
    m.Unlock();
    EXPECT_EQ(taken.Wait(50), WaitResult::TimedOut) << "still held once";
    m.Unlock();
    EXPECT_EQ(taken.Wait(5000), WaitResult::Signalled);
    other.Join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(m.TryLock()) << "the other thread holds it now";
    m.Unlock();  // given back by a thread that did not take it
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

// The thread that drops the last user of a lock need not be the one that took
// it: the close gives the lock back, to this process and to every other.
TEST_F(NamedMutexTest, CloseOnAnotherThreadGivesTheLockBack) {
    NamedMutex holder, other;
    ASSERT_TRUE(holder.Open("port"));
    ASSERT_TRUE(other.Open("port"));
    ASSERT_TRUE(holder.TryLock());
    ASSERT_TRUE(holder.TryLock());
    ASSERT_FALSE(other.TryLock());
    Thread closer;
    ASSERT_TRUE(closer.Start("closer", [&] { holder.Close(); }));
    closer.Join();
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_FALSE(holder.TryLock());
    holder.Unlock();  // nothing held: no effect
    EXPECT_TRUE(other.TryLock());
    other.Unlock();
    ASSERT_TRUE(holder.Open("port"));
    EXPECT_TRUE(holder.TryLock()) << "a reopened object starts free";
    holder.Unlock();
}

// A waiter for the file lock gives up when the object is closed under it.
TEST_F(NamedMutexTest, CloseEndsAWaitForTheFileLock) {
    NamedMutex holder, waiter;
    ASSERT_TRUE(holder.Open("held"));
    ASSERT_TRUE(waiter.Open("held"));
    ASSERT_TRUE(holder.TryLock());
    WaitResult result = WaitResult::Signalled;
    Thread waiting;
    ASSERT_TRUE(waiting.Start("waiter", [&] { result = waiter.Lock(); }));
    SleepMs(20);
    waiter.Close();
    waiting.Join();
    EXPECT_EQ(result, WaitResult::TimedOut);
    holder.Unlock();
}

TEST_F(NamedMutexTest, AnotherProcessHoldingTheMutexKeepsUsOut) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedMutex m;
        const bool ok = m.Open("shared") && m.TryLock();
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        SleepMs(300);
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    NamedMutex m;
    ASSERT_TRUE(m.Open("shared"));
    EXPECT_FALSE(m.TryLock());
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(m.TryLock()) << "the lock goes with the process that held it";
    m.Unlock();
    close(ready[0]);
    close(ready[1]);
}

TEST_F(NamedMutexTest, UnusableNamesAreRefused) {
    NamedMutex m;
    EXPECT_FALSE(m.Open(""));
    EXPECT_FALSE(m.Open(std::string(300, 'x')));
    EXPECT_FALSE(m.TryLock());
}

}  // namespace
}  // namespace platform
