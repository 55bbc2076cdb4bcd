// The DataStorage task with its handlers and dispatch tables, made from the
// catalogue, and the CompactionProcess task.
#include "control/datastore/data_storage_task.h"

#include <iterator>
#include <tuple>

#include "control/datastore/ds_catalogue.h"
#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {
namespace {

constexpr ComponentVersion kDataStoreVersion{1, 0, 0};

template <typename Served>
Served* ServedAs(CountedPtr<Message>& message) {
    return TheDSDatabase() != nullptr ? dynamic_cast<Served*>(message.Get()) : nullptr;
}

template <typename Request, uint16_t Value>
void ServeConstant(CountedPtr<Message>& message) {
    if (const Request* request = ServedAs<Request>(message)) {
        AnswerRequest(*request, [](typename Request::Reply& reply) {
            std::get<0>(reply.Tie()) = Value;
            return 0;
        });
    }
}

// The database method writes its results straight into the reply, whose
// fields start empty.
template <typename Request, typename Call, auto Method>
void ServeRequest(CountedPtr<Message>& message) {
    if (Request* request = ServedAs<Request>(message)) {
        AnswerRequest(*request, [&](typename Request::Reply& reply) {
            return ApplyFields([](auto&... fields) { return DSInvoke<Call>(*TheDSDatabase(), Method, fields...); },
                               *request, reply);
        });
    }
}

// The reply carries no status: the database's is dropped.
template <typename Request, auto Method>
void ServeNames(CountedPtr<Message>& message) {
    if (Request* request = ServedAs<Request>(message)) {
        AnswerRequest(*request, [&](typename Request::Reply& reply) {
            (void)ApplyFields([](auto&... fields) { return DSInvoke<DSCall>(*TheDSDatabase(), Method, fields...); },
                              *request, reply);
            return 0;
        });
    }
}

template <typename OneWay, auto Method>
void ServeOneWay(CountedPtr<Message>& message) {
    if (OneWay* one_way = ServedAs<OneWay>(message)) {
        (void)ApplyFields([](auto&... fields) { return InvokeServer(*TheDSDatabase(), Method, fields...); }, *one_way);
    }
}

// One handler per kind, named after its operation: DSHandleGetWaypoint serves
// DSGetWaypoint.
#define QP_DS_HANDLER_CONSTANT(kind, name, field, value)  \
    void DSHandle##name(CountedPtr<Message>& message) {   \
        ServeConstant<DS##name##Request, value>(message); \
    }
#define QP_DS_HANDLER_REQUEST(kind, name, call, parameters, results)       \
    void DSHandle##name(CountedPtr<Message>& message) {                    \
        ServeRequest<DS##name##Request, call, &DSDatabase::name>(message); \
    }
#define QP_DS_HANDLER_NAMES(kind, name, parameters, results)       \
    void DSHandle##name(CountedPtr<Message>& message) {            \
        ServeNames<DS##name##Request, &DSDatabase::name>(message); \
    }
#define QP_DS_HANDLER_ONE_WAY(kind, name, parameters)               \
    void DSHandle##name(CountedPtr<Message>& message) {             \
        ServeOneWay<DS##name##Message, &DSDatabase::name>(message); \
    }

QP_DS_KINDS(QP_DS_HANDLER_CONSTANT, QP_DS_HANDLER_REQUEST, QP_DS_HANDLER_NAMES, QP_DS_HANDLER_ONE_WAY)

#define QP_DS_NO_HANDLER(...) nullptr,
#define QP_DS_HANDLER_OF(kind, name, ...) &DSHandle##name,
#define QP_DS_NOT_LISTED(...)

// Indexed by message id 0 to 113: the one-way kinds' handlers; the reply ids of
// the request kinds have none.
constexpr MessageHandler DSOneWayHandlers[] = {
    QP_DS_KINDS(QP_DS_NO_HANDLER, QP_DS_NO_HANDLER, QP_DS_NO_HANDLER, QP_DS_HANDLER_OF)};
// Indexed by request id - 10000.
constexpr MessageHandler DSRequestHandlers[] = {
    QP_DS_KINDS(QP_DS_HANDLER_OF, QP_DS_HANDLER_OF, QP_DS_HANDLER_OF, QP_DS_NOT_LISTED)};
static_assert(std::size(DSOneWayHandlers) == kDSKindCount && std::size(DSRequestHandlers) == kDSRequestCount);

}  // namespace

void DSDispatch(CountedPtr<Message>& message) {
    if (message->module != kDSModule) {
        return;
    }
    const MessageHandler handler = CatalogueEntryOf(message->id, DSOneWayHandlers, DSRequestHandlers);
    if (handler != nullptr) {
        handler(message);
    }
}

int32_t DataStorageTask(int32_t) {
    Mailbox mailbox;
    DSDatabase& database = *TheDSDatabase();
    // Loaded before it is registered, so that a client that finds the module
    // finds its data. The status stays with the database for the program to
    // ask after; a replaced log still serves.
    (void)database.Load(DataStoreFileName());
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kDSModule, kProviderPriority, MailboxAddress(mailbox),
                                                   kDataStoreVersion);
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
        // What was queued before the stop is still served, but the stop has
        // let the database lock go: a compaction step may still run.
        if (ShutdownFlagIsSet()) {
            platform::CriticalSection& step = database.CompactionStepGuard();
            step.Enter();
            DSDispatch(message);
            step.Leave();
        } else {
            DSDispatch(message);
        }
    }
}

int32_t CompactionProcessTask(int32_t) {
    DSDatabase& database = *TheDSDatabase();
    while (!ShutdownFlagIsSet()) {
        EventFlagGroupWait(database.CompactionEvent());
        if (!ShutdownFlagIsSet()) {
            database.CompactIfNecessary();
        }
    }
    return 0;
}

}  // namespace qp
