// The platform locks and events against the standard library doing the same.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/bench_main.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

namespace {

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
    platform::CriticalSection cs;
    for (auto _ : state) {
        cs.Enter();
        // The second Enter comes from the thread that already owns the section, so each iteration
        // times one outer and one nested pair, without contention.
        cs.Enter();
        cs.Leave();
        cs.Leave();
    }
}
BENCHMARK(BM_CriticalSectionEnterLeave);

void BM_RecursiveMutexLockUnlock(benchmark::State& state) {
    // A plain std::mutex could not stand in here, since locking it twice from one thread is
    // undefined.
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.lock();
        m.unlock();
        m.unlock();
    }
}
BENCHMARK(BM_RecursiveMutexLockUnlock);

// One signal each way between two threads through two auto-reset events.
void BM_EventPingPong(benchmark::State& state) {
    platform::Event ping(platform::EventReset::Auto), pong(platform::EventReset::Auto);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (;;) {
            (void)ping.Wait();
            if (stop)
                return;
            pong.Set();
        }
    });
    for (auto _ : state) {
        ping.Set();
        (void)pong.Wait();
    }
    // Set before the last ping, so the peer wakes, sees it and returns without answering. In the
    // other order it could read false, answer and wait again for a ping that never comes, and join
    // would hang.
    stop = true;
    ping.Set();
    peer.join();
}
// Much of a round trip passes while this thread sleeps, so wall time is measured. It also adds the
// /real_time suffix that the ratio below names.
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_CondVarPingPong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;  // 1: peer's turn, 2: ours
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock lock(m);
        for (;;) {
            // Testing the state under the lock covers spurious wakeups and a notify sent before
            // this thread began to wait.
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop)
                return;
            turn = 2;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 2; });
    }
    {
        // Without the lock, the change could fall between the peer's test and its sleep, and the
        // notify would be lost.
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    peer.join();
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime();

QP_BENCH_RATIO("critical section", "BM_CriticalSectionEnterLeave", "BM_RecursiveMutexLockUnlock", qpbench::AtMost(1.5));
QP_BENCH_RATIO("event ping-pong", "BM_EventPingPong/real_time", "BM_CondVarPingPong/real_time", qpbench::AtMost(1.5));

}  // namespace
