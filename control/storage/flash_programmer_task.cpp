// The FlashProgrammer task: its loop and the execution of each queued message,
// made from the catalogue.
#include "control/storage/flash_programmer_task.h"

#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/fl_bindings.h"

namespace qp {
namespace {

// Executes a queued message; answers the result of a write, 0 for any other.
using FLStep = uint32_t (*)(FLManager& manager, Message& message);

template <typename Queued>
uint32_t FLExecute(FLManager& manager, Message& message) {
    // The table chose this step by message id alone, so the class is checked here before the
    // message is used as Queued.
    auto* queued = dynamic_cast<Queued*>(&message);
    if (queued == nullptr) {
        return 0;
    }
    // A write's result goes back through Execute to ReleaseWriteReplies; any other message is
    // answered right here and counts as 0.
    if constexpr (FLBinding<Queued>::kServing == FLServing::kWriteFlow) {
        return FLBinding<Queued>::Call::Execute(manager, *queued);
    } else {
        FLExecuteAndAnswer(manager, *queued);
        return 0;
    }
}

template <typename Queued>
constexpr FLStep FLStepOf() {
    constexpr FLServing kServing = FLBinding<Queued>::kServing;
    if constexpr (kServing == FLServing::kProgrammer || kServing == FLServing::kWriteFlow) {
        return &FLExecute<Queued>;
    } else {
        // Keeps the message's place in the table, so that the entries after it still match their
        // ids.
        return nullptr;
    }
}

#define QP_FL_STEP_ONE_WAY(id, name, ...) FLStepOf<FL##name##Message>(),
#define QP_FL_STEP_REPLY(id, name, ...) nullptr,
#define QP_FL_STEP_REQUEST(id, name, ...) FLStepOf<FL##name##Request>(),

constexpr FLStep FLOneWaySteps[] = {QP_FL_ONE_WAY(QP_FL_STEP_ONE_WAY, QP_FL_STEP_REPLY)};
constexpr FLStep FLRequestSteps[] = {QP_FL_REQUESTS(QP_FL_STEP_REQUEST)};

// Any other message that reaches the queue is released unexecuted.
uint32_t Execute(FLManager& manager, Message& message) {
    if (auto* job = dynamic_cast<FLDropWriterJob*>(&message)) {
        manager.DropWriter(job->writer);
        return 0;
    }
    // The job carries module 8 and id 10016, which lies among the request ids, so it is recognised
    // by class before the table is asked.
    if (auto* job = dynamic_cast<FLCopyFileJob*>(&message)) {
        manager.CopyFileStage(*job);
        return 0;
    }
    if (message.module != kFLModule) {
        return 0;
    }
    const FLStep step = CatalogueEntryOf(message.id, FLOneWaySteps, FLRequestSteps);
    return step != nullptr ? step(manager, message) : 0;
}

}  // namespace

bool FlashProgrammerStep() {
    FLManager& manager = *TheFLManager();
    CountedPtr<Message> message = manager.TakeForProgrammer();
    if (!message) {
        return false;
    }
    const uint32_t result = Execute(manager, *message);
    // Runs after every executed message, not only after writes; the local pointer keeps the
    // message alive until then.
    manager.ReleaseWriteReplies(*message, result);
    return true;
}

int32_t FlashProgrammerTask(int32_t) {
    FLManager& manager = *TheFLManager();
    while (!ShutdownFlagIsSet()) {
        EventFlagGroupWait(manager.programmer_wakeup);
        // One wake-up may stand for several queued messages, so the queue is emptied before the
        // next wait. The stop flag is tested only between such rounds: messages queued when the
        // stop wakes the task are still executed before the loop ends.
        while (FlashProgrammerStep()) {
        }
    }
    return 0;
}

}  // namespace qp
