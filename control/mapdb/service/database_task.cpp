// The Database task: its start, its mailbox loop and the handlers of the
// messages it serves, made from the catalogue.
#include "control/mapdb/service/database_task.h"

#include <iterator>

#include "control/mapdb/service/db_bindings.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {
namespace {

// Runs the map database's service behind a mailbox. DBModuleLoad creates the one DBService and
// sets the task entry; DatabaseTask then announces its mailbox and hands each message taken before
// the stop to DatabaseDispatch. That picks a handler by id for the database's own messages, passes
// notices of other modules to ServeOtherModule and answers requests it has no handler for. The
// handlers use TheDBService without a null test, so the module must be loaded before the task runs
// and stay loaded while it does.
constexpr ComponentVersion kDatabaseVersion{2, 0, 0};
// The file manager's notice that the files of a device changed.
constexpr uint16_t kFLFilesChangedId = 13;

using DBHandler = void (*)(CountedPtr<Message>& message);

// The tables choose by id alone, so the cast confirms that the message really is of the class the
// row names before its fields are used.
template <typename Served>
void DBHandle(CountedPtr<Message>& message) {
    if (auto* served = dynamic_cast<Served*>(message.Get())) {
        DBExecuteAndAnswer(*TheDBService(), *served);
    }
}

#define QP_DB_HANDLER_ONE_WAY(id, name, ...) &DBHandle<DB##name##Message>,
// A reply still takes a slot, as null, because the position in the table is the id: without it
// SetMarkedFeatures, id 5, would land at index 0.
#define QP_DB_HANDLER_REPLY(id, name, ...) nullptr,
#define QP_DB_HANDLER_REQUEST(id, name, ...) &DBHandle<DB##name##Request>,

// Indexed by message id; replies have none.
constexpr DBHandler DBOneWayHandlers[] = {QP_DB_ONE_WAY(QP_DB_HANDLER_ONE_WAY, QP_DB_HANDLER_REPLY)};
// Indexed by request id - 10000.
constexpr DBHandler DBRequestHandlers[] = {QP_DB_REQUESTS(QP_DB_HANDLER_REQUEST)};
// A row added to the catalogue changes these counts, 16 for ids 0 to 15 and 13 for ids 10000 to
// 10012. Only the counts are checked; the order of the rows has to be kept by hand.
static_assert(std::size(DBOneWayHandlers) == 16 && std::size(DBRequestHandlers) == 13);

// Only a RequestMessage carries a reply address, so anything else is dropped without an answer.
void AnswerUnknownRequest(const Message& message) {
    if (const auto* request = dynamic_cast<const RequestMessage*>(&message)) {
        (void)MessagePost(request->reply, CountedNew<KernelResultMessage>(kResultUnknownMessage), kRequestTimeoutMs);
    }
}

void ServeOtherModule(CountedPtr<Message>& message) {
    DBService& service = *TheDBService();
    if (message->module == kCPModule) {
        if (const auto* available = dynamic_cast<const CPComponentAvailable*>(message.Get())) {
            service.OnComponentAvailable(available->component);
        }
    } else if (message->module == kFLModule && message->id == kFLFilesChangedId) {
        // The rescan runs here on the Database task, so messages behind this one wait until it
        // returns.
        service.RescanLibraries();
    } else if (message->module == kPLModule) {
        if (const auto* draw = dynamic_cast<const PLDrawLayerMessage*>(message.Get())) {
            // The layer is only queued here, not drawn. A later abort names it by the same
            // FrameSequence and LayerCode.
            service.QueueDrawRequest(draw->FrameSequence, draw->LayerCode, draw->Requester, draw->MapInstance,
                                     draw->WorkCanvas, draw->View, draw->ReplyAddress, draw->SendUpdates,
                                     draw->Background);
        } else if (const auto* abort = dynamic_cast<const PLAbortLayerMessage*>(message.Get())) {
            service.AbortDrawRequest(abort->FrameSequence, abort->LayerCode);
        }
    }
}

}  // namespace

void DatabaseDispatch(CountedPtr<Message>& message) {
    if (!message) {
        return;
    }
    // The handler stays null for a request addressed to another module and for the database's own
    // replies. The request is then answered as unknown, and the reply is dropped.
    DBHandler handler = nullptr;
    if (message->module == kDBModule) {
        handler = CatalogueEntryOf(message->id, DBOneWayHandlers, DBRequestHandlers);
    } else if (!message->IsRequest()) {
        ServeOtherModule(message);
        return;
    }
    if (handler != nullptr) {
        handler(message);
    } else if (message->IsRequest()) {
        AnswerUnknownRequest(*message);
    }
}

int32_t DatabaseTask(int32_t) {
    DBService& service = *TheDBService();
    Mailbox mailbox;
    const MessageAddress address = MailboxAddress(mailbox);
    // The service learns its address and subscribes before the directory can point clients at this
    // mailbox.
    service.SetTaskAddress(address);
    service.SubscribeComponents();
    {
        // The block ends the directory client's life before the mailbox loop, which lasts until
        // the stop. The result is ignored, so the task serves its mailbox even if the registration
        // failed.
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kDBModule, kProviderPriority, address, kDatabaseVersion);
    }
    ServeMailbox(mailbox, [](Message& taken) {
        // Once the stop has let the locks go, serving would race the drawing
        // task's last round.
        if (!ShutdownFlagIsSet()) {
            CountedPtr<Message> message(&taken);
            DatabaseDispatch(message);
        }
    });
    return 0;
}

namespace {

DBService*& ServiceSlot() {
    static DBService* service = nullptr;
    return service;
}

}  // namespace

// Null before DBModuleLoad and again after DBModuleUnload.
DBService* TheDBService() {
    return ServiceSlot();
}

// A second load keeps the existing service. The service is created first because the wake group
// gets a pointer to an event inside it.
void DBModuleLoad() {
    if (ServiceSlot() != nullptr) {
        return;
    }
    ServiceSlot() = new DBService;
    SetWakeGroup(WakeGroup::MapDatabase, &ServiceSlot()->drawing_event);
    SetTaskEntry(kDatabaseTask, &DatabaseTask);
}

// The task entry and the wake group are cleared before the delete, since the wake group would
// otherwise point into freed memory.
void DBModuleUnload() {
    SetTaskEntry(kDatabaseTask, nullptr);
    SetWakeGroup(WakeGroup::MapDatabase, nullptr);
    delete ServiceSlot();
    ServiceSlot() = nullptr;
}

}  // namespace qp
