// The Flash task: its start, its mailbox loop and the handlers of the FL
// messages it serves, made from the catalogue.
#include "control/storage/flash_task.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/fl_bindings.h"

namespace qp {
namespace {

constexpr ComponentVersion kFlashVersion{2, 0, 0};

using FLHandler = void (*)(CountedPtr<Message>& message);

// Answers a request with the status and nothing else done; a one-way message
// is dropped.
template <typename Served>
void FLRefuse(const Served& message, uint32_t status) {
    if constexpr (Served::kId >= kFirstRequestId) {
        CountedPtr<typename Served::Reply> reply = CountedNew<typename Served::Reply>();
        reply->Status = status;
        if constexpr (requires { reply->FileHandle = message.FileHandle; }) {
            reply->FileHandle = message.FileHandle;
        }
        (void)MessagePost(message.reply, reply, kRequestTimeoutMs);
    }
}

// A handler is named after its message: FLHandle<FLGetDeviceStatusRequest>
// serves FLGetDeviceStatus.
template <typename Served>
void FLHandle(CountedPtr<Message>& message) {
    auto* served = dynamic_cast<Served*>(message.Get());
    if (served == nullptr) {
        return;
    }
    FLManager& manager = *TheFLManager();
    constexpr FLServing kServing = FLBinding<Served>::kServing;
    if constexpr (kServing == FLServing::kProgrammer || kServing == FLServing::kWriteFlow) {
        if (!manager.ProgrammerTakesFrom(served->origin)) {
            FLRefuse(*served, kFLHostQueueFull);
            return;
        }
    }
    if constexpr (std::is_same_v<Served, FLReadFileRequest>) {
        // A reader on another host takes one packet per reply; a longer read
        // would only hold this task and the heap for a reply it cannot read.
        if (!HostAddressIsLocal(served->origin)) {
            served->NumBytes = std::min(served->NumBytes, kFLPacketLimit);
        }
    }
    if constexpr (kServing == FLServing::kProgrammer) {
        manager.QueueForProgrammer(message);
    } else if constexpr (kServing == FLServing::kWriteFlow) {
        manager.QueueWrite(CountedPtr<Served>(served));
    } else {
        FLExecuteAndAnswer(manager, *served);
    }
}

template <typename Served>
constexpr FLHandler FLHandlerOf() {
    if constexpr (FLBinding<Served>::kServing == FLServing::kNone) {
        return nullptr;
    } else {
        return &FLHandle<Served>;
    }
}

#define QP_FL_HANDLER_ONE_WAY(id, name, ...) FLHandlerOf<FL##name##Message>(),
#define QP_FL_HANDLER_REPLY(id, name, ...) nullptr,
#define QP_FL_HANDLER_REQUEST(id, name, ...) FLHandlerOf<FL##name##Request>(),

// Indexed by message id; replies and notices have none.
constexpr FLHandler FLOneWayHandlers[] = {QP_FL_ONE_WAY(QP_FL_HANDLER_ONE_WAY, QP_FL_HANDLER_REPLY)};
// Indexed by request id - 10000.
constexpr FLHandler FLRequestHandlers[] = {QP_FL_REQUESTS(QP_FL_HANDLER_REQUEST)};
static_assert(std::size(FLOneWayHandlers) == 37 && std::size(FLRequestHandlers) == 24);

}  // namespace

void FlashDispatch(CountedPtr<Message>& message) {
    if (message->module == kFLModule) {
        if (const FLHandler handler = CatalogueEntryOf(message->id, FLOneWayHandlers, FLRequestHandlers)) {
            handler(message);
        }
        return;
    }
    // Only this host's network server tells of hosts that left; a peer's word
    // would drop the rows of hosts still there.
    const auto* removed = dynamic_cast<const HostRemoved*>(message.Get());
    if (removed != nullptr && message->module == kNWModule && HostAddressIsLocal(removed->origin)) {
        TheFLManager()->RemoveHostSubscriptions(removed->host);
    }
}

int32_t FlashTask(int32_t) {
    FLManager& manager = *TheFLManager();
    Mailbox mailbox;
    const MessageAddress address = MailboxAddress(mailbox);
    manager.FLSetServerAddress(address);
    manager.Start();
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kFLModule, kProviderPriority, address, kFlashVersion);
    }
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        if (ServingEnds(result)) {
            return 0;
        }
        CountedPtr<Message> message;
        if (result != 0 || MailboxTake(mailbox, message) != 0) {
            continue;
        }
        // Once the stop has let the locks go, serving would race the
        // programmer's last round.
        if (!ShutdownFlagIsSet()) {
            FlashDispatch(message);
        }
    }
}

}  // namespace qp
