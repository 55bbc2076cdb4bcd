// The programmer's queue and the write flow control: device changes wait here
// for the FlashProgrammer task, and the replies of writes are held back while
// the queue is long, so that a writer that waits for each reply never runs far
// ahead of the device.
//
// The queue and the held replies belong to the manager lock. The firmware's
// stop lets every recursive lock go while the Flash task may still be queuing
// and the programmer drains, so their lists are changed under the kernel lock
// as well, which keeps locking until the task threads are joined.
#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_catalogue.h"

namespace qp {

void FLManager::QueueForProgrammer(CountedPtr<Message> message) {
    {
        RecursiveLockGuard guard(manager_lock);
        KernelLockGuard kernel;
        programmer_queue.Append(message.Get());
    }
    EventFlagGroupSet(programmer_wakeup, 1);
}

bool FLManager::ProgrammerTakesFrom(const HostAddress& origin) {
    if (HostAddressIsLocal(origin)) {
        return true;
    }
    RecursiveLockGuard guard(manager_lock);
    KernelLockGuard kernel;
    int32_t queued = 0;
    for (const Message* m = programmer_queue.First(); m != nullptr; m = m->next.Get()) {
        queued += m->origin == origin ? 1 : 0;
    }
    return queued < kFLProgrammerQueuePerHost;
}

CountedPtr<Message> FLManager::TakeForProgrammer() {
    RecursiveLockGuard guard(manager_lock);
    KernelLockGuard kernel;
    CountedPtr<Message> message;
    programmer_queue.TakeFirst(message);
    return message;
}

void FLManager::QueueWrite(CountedPtr<FLWriteFileDataRequest> write) {
    if (!HasOpenOutputStream(write->FileHandle)) {
        PostNewReply<FLWriteFileDataReply>(write->reply, kFLNoOpenOutput, write->FileHandle);
        return;
    }
    {
        RecursiveLockGuard guard(manager_lock);
        KernelLockGuard kernel;
        if (programmer_queue.Count() < kFLWriteQueueAhead) {
            PostNewReply<FLWriteFileDataReply>(write->reply, 0, write->FileHandle);
        } else {
            CountedPtr<FLPendingWriteReply> held = CountedNew<FLPendingWriteReply>();
            held->reply = write->reply;
            held->FileHandle = write->FileHandle;
            held->write = write;
            pending_write_replies.Append(held.Get());
        }
        programmer_queue.Append(write.Get());
    }
    EventFlagGroupSet(programmer_wakeup, 1);
}

void FLManager::ReleaseWriteReplies(const Message& executed, uint32_t result) {
    RecursiveLockGuard guard(manager_lock);
    KernelLockGuard kernel;
    for (FLPendingWriteReply* held = pending_write_replies.First(); held != nullptr; held = held->next.Get()) {
        if (held->write.Get() == &executed) {
            held->result = result;
        }
    }
    if (programmer_queue.Count() > kFLWriteQueueAhead) {
        return;
    }
    CountedPtr<FLPendingWriteReply> held;
    for (pending_write_replies.TakeFirst(held); held; pending_write_replies.TakeFirst(held)) {
        PostNewReply<FLWriteFileDataReply>(held->reply, held->result, held->FileHandle);
    }
}

}  // namespace qp
