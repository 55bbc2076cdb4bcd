// What the catalogue's call and client columns mean for each message class:
// DBBinding<class> tells how the Database task executes it and how DBClient
// sends it.
#pragma once

#include <utility>

#include "control/mapdb/service/db_catalogue.h"
#include "control/mapdb/service/db_service.h"

namespace qp {

// Calls a DBService method with the message's fields and then the reply's
// result fields, in table order; a method without a status answers 0.
template <auto Method>
struct DBCall {
    template <typename... Args>
    static uint32_t Run(DBService& service, Args&&... args) {
        return InvokeServer(service, Method, std::forward<Args>(args)...);
    }
    template <typename Served, typename... Reply>
    static uint32_t Execute(DBService& service, Served& message, Reply&... reply) {
        return ApplyFields([&](auto&... fields) { return Run(service, fields...); }, message, reply...);
    }
};

// The position query has no answer in this database: nothing found.
struct DBPositionQueryStub {
    static uint32_t Execute(DBService&, DBPositionQueryRequest&, DBPositionQueryReply&) { return 0; }
};

// Map names are not kept: an empty record and status 1. The handle argument is
// let go at once.
struct DBMapNameQueryStub {
    static uint32_t Execute(DBService&, DBMapNameQueryRequest& request, DBMapNameQueryReply&) {
        request.Handle.ResourceHandleRelease();
        return static_cast<uint32_t>(kDBNoSuchLibrary);
    }
};

template <typename Message>
struct DBBinding;

#define QP_DB_BIND(message_class, call, client)                   \
    template <>                                                   \
    struct DBBinding<message_class> {                             \
        using Call = call;                                        \
        static constexpr ClientPath kClient = ClientPath::client; \
    };
#define QP_DB_BIND_ONE_WAY(id, name, call, client, fields) QP_DB_BIND(DB##name##Message, call, client)
#define QP_DB_BIND_REPLY(id, name, fields)
#define QP_DB_BIND_REQUEST(id, name, call, client, fields) QP_DB_BIND(DB##name##Request, call, client)

QP_DB_ONE_WAY(QP_DB_BIND_ONE_WAY, QP_DB_BIND_REPLY)
QP_DB_REQUESTS(QP_DB_BIND_REQUEST)

#undef QP_DB_BIND
#undef QP_DB_BIND_ONE_WAY
#undef QP_DB_BIND_REPLY
#undef QP_DB_BIND_REQUEST

// Executes a message on the service as its table row says; a request is
// answered at its reply address.
template <typename Served>
void DBExecuteAndAnswer(DBService& service, Served& message) {
    using Call = typename DBBinding<Served>::Call;
    if constexpr (Served::kId >= kFirstRequestId) {
        AnswerRequest(message, [&](typename Served::Reply& reply) { return Call::Execute(service, message, reply); });
    } else {
        (void)Call::Execute(service, message);
    }
}

}  // namespace qp
