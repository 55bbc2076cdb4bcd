// The message router against a plain mutex-and-condition-variable queue doing the
// same work in the same run: one-way messages posted by one thread and taken by
// another, and a request answered by a task thread while the client waits. Both
// sides allocate one message per post.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/bench_main.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "testsupport/runtime_state_scope.h"

namespace {

// The firmware always holds counted objects (its tables, the graphics manager),
// so the heap never empties between two messages and never gives its region
// back to the system.
class RunningFirmware {
public:
    RunningFirmware() : resident_(qp::CountedArrayNew<uint8_t>(64)) {}

private:
    // Declared before resident_ because members are built in this order and destroyed in reverse:
    // the runtime state must exist before the block is allocated and outlast its release.
    testsupport::RuntimeStateScope runtime_;
    qp::CountedPtr<uint8_t> resident_;
};

// Messages in flight at most, so that the queue stays as short as a task's.
constexpr int64_t kWindow = 64;
// Ends the consumer and server loops. Working messages use ids 0, 2 and 10000, so a new kind of
// message must not take 1.
constexpr uint16_t kStopId = 1;

struct PlainMessage {
    uint32_t module = 0;
    uint16_t id = 0;
};

// The baseline's queue: what a mailbox is without the router.
class PlainQueue {
public:
    // Takes ownership of the message, and the queue has no size limit; the one-way benchmark
    // bounds it with kWindow instead.
    void Push(std::unique_ptr<PlainMessage> m) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(m));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // mutex still held here.
        changed_.notify_one();
    }
    std::unique_ptr<PlainMessage> Pop() {
        std::unique_lock lock(mutex_);
        // The predicate covers both a spurious wakeup and a message pushed before the wait began.
        // There is no timeout, so a thread blocked here can only be ended by pushing a stop
        // message.
        changed_.wait(lock, [this] { return !queue_.empty(); });
        std::unique_ptr<PlainMessage> m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<PlainMessage>> queue_;
};

void BM_RouterOneWay(benchmark::State& state) {
    RunningFirmware firmware;
    qp::Mailbox consumer_box;
    const qp::MessageAddress to = qp::MailboxAddress(consumer_box);
    // Written by the consumer and read by the posting thread; posted minus taken is the number of
    // messages in flight.
    std::atomic<int64_t> taken{0};
    std::thread consumer([&] {
        for (;;) {
            (void)qp::MailboxWait(consumer_box, -1, {});
            qp::CountedPtr<qp::Message> m;
            // One wait may be followed by many takes: the box is emptied until a take returns
            // non-zero, and only then does the thread wait again.
            while (qp::MailboxTake(consumer_box, m) == 0) {
                if (m->id == kStopId) {
                    return;
                }
                taken.fetch_add(1, std::memory_order_release);
            }
        }
    });
    int64_t posted = 0;
    for (auto _ : state) {
        // With 64 posted and none taken the difference is 64, so the poster yields; once one is
        // taken it is 63 and the 65th may go.
        while (posted - taken.load(std::memory_order_acquire) >= kWindow) {
            std::this_thread::yield();
        }
        benchmark::DoNotOptimize(qp::MessagePost(to, qp::CountedNew<qp::Message>(7u, uint16_t{0}), 1000));
        ++posted;
    }
    // The timer stops when the loop above ends, so taking the last messages, at most 64, is not
    // measured.
    while (taken.load(std::memory_order_acquire) < posted) {
        std::this_thread::yield();
    }
    (void)qp::MessagePost(to, qp::CountedNew<qp::Message>(7u, kStopId), 1000);
    // The thread holds references to the mailbox and the counter, so it must end before they go
    // out of scope.
    consumer.join();
}
// Wall-clock time, because the default CPU time covers only the posting thread and would miss the
// consumer's work.
BENCHMARK(BM_RouterOneWay)->UseRealTime();

void BM_QueueOneWay(benchmark::State& state) {
    PlainQueue queue;
    std::atomic<int64_t> taken{0};
    std::thread consumer([&] {
        for (;;) {
            // Each message costs its own locked Pop, with no inner loop to empty the queue as on
            // the router's side.
            std::unique_ptr<PlainMessage> m = queue.Pop();
            if (m->id == kStopId) {
                return;
            }
            taken.fetch_add(1, std::memory_order_release);
        }
    });
    int64_t posted = 0;
    for (auto _ : state) {
        while (posted - taken.load(std::memory_order_acquire) >= kWindow) {
            std::this_thread::yield();
        }
        auto m = std::make_unique<PlainMessage>();
        m->module = 7;
        queue.Push(std::move(m));
        ++posted;
    }
    while (taken.load(std::memory_order_acquire) < posted) {
        std::this_thread::yield();
    }
    auto stop = std::make_unique<PlainMessage>();
    stop->id = kStopId;
    queue.Push(std::move(stop));
    consumer.join();
}
BENCHMARK(BM_QueueOneWay)->UseRealTime();

// The task thread answers every request with a one-way reply.
void BM_RouterRequestReply(benchmark::State& state) {
    RunningFirmware firmware;
    qp::Mailbox task_box;
    const qp::MessageAddress task = qp::MailboxAddress(task_box);
    std::thread server([&] {
        for (;;) {
            if (qp::MailboxWait(task_box, -1, {}) != 0) {
                continue;
            }
            qp::CountedPtr<qp::Message> m;
            if (qp::MailboxTake(task_box, m) != 0) {
                continue;
            }
            if (m->id == kStopId) {
                return;
            }
            // The cast is unchecked. It holds because everything posted to task_box except the
            // stop message is a RequestMessage, so the stop test has to come first.
            const auto& request = static_cast<const qp::RequestMessage&>(*m);
            (void)qp::MessagePost(request.reply, qp::CountedNew<qp::Message>(7u, uint16_t{2}), 1000);
        }
    });
    qp::Mailbox client_box;
    for (auto _ : state) {
        qp::CountedPtr<qp::RequestMessage> request = qp::CountedNew<qp::RequestMessage>(7u, uint16_t{10000});
        // Set before posting, since the server may read the address as soon as the request is in
        // its box.
        request->reply = qp::MailboxAddress(client_box);
        benchmark::DoNotOptimize(qp::MessagePost(task, request, 1000));
        qp::CountedPtr<qp::Message> reply;
        benchmark::DoNotOptimize(qp::MailboxTake(client_box, reply));
    }
    (void)qp::MessagePost(task, qp::CountedNew<qp::Message>(7u, kStopId), 1000);
    server.join();
}
BENCHMARK(BM_RouterRequestReply)->UseRealTime();

void BM_QueueRequestReply(benchmark::State& state) {
    PlainQueue task_queue;
    PlainQueue client_queue;
    std::thread server([&] {
        for (;;) {
            std::unique_ptr<PlainMessage> m = task_queue.Pop();
            if (m->id == kStopId) {
                return;
            }
            auto reply = std::make_unique<PlainMessage>();
            reply->id = 2;
            client_queue.Push(std::move(reply));
        }
    });
    for (auto _ : state) {
        auto request = std::make_unique<PlainMessage>();
        request->id = 10000;
        task_queue.Push(std::move(request));
        // Blocks until the reply arrives, so one request at most is outstanding and no window is
        // needed.
        benchmark::DoNotOptimize(client_queue.Pop());
    }
    auto stop = std::make_unique<PlainMessage>();
    stop->id = kStopId;
    task_queue.Push(std::move(stop));
    server.join();
}
BENCHMARK(BM_QueueRequestReply)->UseRealTime();

// UseRealTime adds the "/real_time" suffix to the reported names, so these strings must carry it
// to match.
QP_BENCH_RATIO("one-way post and take between two threads", "BM_RouterOneWay/real_time", "BM_QueueOneWay/real_time",
               qpbench::AtMost(2.0));
QP_BENCH_RATIO("request and reply with a task thread", "BM_RouterRequestReply/real_time",
               "BM_QueueRequestReply/real_time", qpbench::AtMost(2.0));

}  // namespace
