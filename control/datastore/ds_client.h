// DSClient: the client of a host's data store (module 6). Build it on the
// address of the host whose data store is meant (0/0: this host's) for a call or
// a few and destroy it; it belongs to the thread that built it.
//
// It has one call per message kind, made from the catalogue (ds_catalogue.h):
// the operation's name without its prefix, with the row's parameters and then
// its results as out-parameters, in table order:
//   - capacity queries (kinds 0 to 12): void, one u16 out; a failed exchange
//     leaves it as it was;
//   - requests: int32_t, the data store's status (0 success) or the kernel
//     result of a failed exchange (10002 no reply within 1000 ms, -1 the
//     firmware stops, ...); whenever it is not 0 the results get their empty
//     value (0, empty texts and records, 65535 for a route leg's waypoint),
//     except those the catalogue marks DSKept, which a failed exchange leaves
//     as they were;
//   - the default names (kinds 111 to 113): int32_t, 0 or the kernel result;
//     the name is set only on success;
//   - one-way kinds: void; a message that cannot be delivered is lost.
// When this host serves the data store, every call goes straight to the
// database on the caller's thread (with write 1 where the method takes it);
// otherwise it travels as the kind's message.
#pragma once

#include <cstdint>
#include <tuple>

#include "control/datastore/ds_catalogue.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/directory/module_proxy.h"

#define QP_DS_CLIENT_IN(kind, name) , const typename kind::type& name
#define QP_DS_CLIENT_OUT(kind, name) , typename kind::type& name
// The parameter list of a call: the row's parameters, then its results.
#define QP_DS_CLIENT_PARAMETERS(parameters, results) \
    QP_DROP_FIRST(QP_EACH_FIELD(QP_DS_CLIENT_IN, parameters) QP_EACH_FIELD(QP_DS_CLIENT_OUT, results))

namespace qp {

class DSDatabase;

class DSClient : public ModuleProxy {
public:
    explicit DSClient(const MessageAddress& host = {});

#define QP_DS_DECLARE_CONSTANT_CALL(kind, name, field, value) void name(uint16_t& field);
#define QP_DS_DECLARE_REQUEST_CALL(kind, name, call, parameters, results) \
    [[nodiscard]] int32_t name(QP_DS_CLIENT_PARAMETERS(parameters, results));
#define QP_DS_DECLARE_NAMES_CALL(kind, name, parameters, results) \
    [[nodiscard]] int32_t name(QP_DS_CLIENT_PARAMETERS(parameters, results));
#define QP_DS_DECLARE_ONE_WAY_CALL(kind, name, parameters) void name(QP_DS_CLIENT_PARAMETERS(parameters, ()));

    QP_DS_KINDS(QP_DS_DECLARE_CONSTANT_CALL, QP_DS_DECLARE_REQUEST_CALL, QP_DS_DECLARE_NAMES_CALL,
                QP_DS_DECLARE_ONE_WAY_CALL)

#undef QP_DS_DECLARE_CONSTANT_CALL
#undef QP_DS_DECLARE_REQUEST_CALL
#undef QP_DS_DECLARE_NAMES_CALL
#undef QP_DS_DECLARE_ONE_WAY_CALL

private:
    // The database when the call goes straight to it: this host serves the
    // data store; null otherwise.
    [[nodiscard]] DSDatabase* Direct() const;
    // Sends the request with the parameters and waits up to 1000 ms for its
    // reply: 0 with the reply, or the kernel result.
    template <typename Request, typename... Parameters>
    [[nodiscard]] int32_t Send(CountedPtr<typename Request::Reply>& reply, const Parameters&... parameters);
    template <typename Request, uint16_t Value>
    void AskConstant(uint16_t& out);
    template <typename Request, typename Call, auto Method, typename... Outputs, typename... Parameters>
    [[nodiscard]] int32_t Ask(std::tuple<Outputs&...> outputs, const Parameters&... parameters);
    template <typename Request, auto Method, typename... Outputs, typename... Parameters>
    [[nodiscard]] int32_t AskNames(std::tuple<Outputs&...> outputs, const Parameters&... parameters);
    template <typename OneWay, auto Method, typename... Parameters>
    void Tell(const Parameters&... parameters);
};

}  // namespace qp
