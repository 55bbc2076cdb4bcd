// The data store's client: each call is its catalogue row, made straight on the
// database or sent as the row's message.
#include "control/datastore/ds_client.h"

#include <cstddef>
#include <utility>

#include "control/datastore/ds_module.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {
namespace {

// Each field of one tuple of references into the other, by its kind.
template <typename Kinds, typename Into, typename From, size_t... I>
void GiveFields([[maybe_unused]] Into into, [[maybe_unused]] From from, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Give(std::get<I>(into), std::get<I>(from)), ...);
}

template <typename Kinds, typename Into, typename From, size_t... I>
void TakeFields([[maybe_unused]] Into into, [[maybe_unused]] From from, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Take(std::get<I>(into), std::get<I>(from)), ...);
}

template <typename Kinds, typename... Outputs, size_t... I>
void EmptyFields([[maybe_unused]] std::tuple<Outputs&...>& outputs, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Empty(std::get<I>(outputs)), ...);
}

}  // namespace

DSClient::DSClient(const MessageAddress& host) : ModuleProxy(kDSModule, host) {}

DSDatabase* DSClient::Direct() const {
    return IsLocal() ? TheDSDatabase() : nullptr;
}

template <typename Request, typename... Parameters>
int32_t DSClient::Send(CountedPtr<typename Request::Reply>& reply, const Parameters&... parameters) {
    CountedPtr<Request> request = CountedNew<Request>();
    GiveFields<typename Request::Kinds>(request->Tie(), std::tie(parameters...),
                                        std::index_sequence_for<Parameters...>{});
    return Call(request, reply, kRequestTimeoutMs);
}

template <typename Request, uint16_t Value>
void DSClient::AskConstant(uint16_t& out) {
    if (Direct() != nullptr) {
        out = Value;
        return;
    }
    CountedPtr<typename Request::Reply> reply;
    if (Send<Request>(reply) == 0) {
        out = std::get<0>(reply->Tie());
    }
}

template <typename Request, typename Call, auto Method, typename... Outputs, typename... Parameters>
int32_t DSClient::Ask(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Reply = typename Request::Reply;
    int32_t status = 0;
    if (DSDatabase* database = Direct()) {
        status = static_cast<int32_t>(std::apply(
            [&](auto&... out) { return DSInvoke<Call>(*database, Method, parameters..., out...); }, outputs));
    } else {
        CountedPtr<Reply> reply;
        status = Send<Request>(reply, parameters...);
        if (status == 0) {
            status = static_cast<int32_t>(reply->Status);
        }
        if (status == 0) {
            TakeFields<typename Reply::Kinds>(outputs, reply->Tie(), std::index_sequence_for<Outputs...>{});
        }
    }
    if (status != 0) {
        EmptyFields<typename Reply::Kinds>(outputs, std::index_sequence_for<Outputs...>{});
    }
    return status;
}

// The reply carries no status: only the exchange can fail.
template <typename Request, auto Method, typename... Outputs, typename... Parameters>
int32_t DSClient::AskNames(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Reply = typename Request::Reply;
    if (DSDatabase* database = Direct()) {
        std::apply([&](auto&... out) { (void)(database->*Method)(parameters..., out...); }, outputs);
        return 0;
    }
    CountedPtr<Reply> reply;
    const int32_t result = Send<Request>(reply, parameters...);
    if (result == 0) {
        TakeFields<typename Reply::Kinds>(outputs, reply->Tie(), std::index_sequence_for<Outputs...>{});
    }
    return result;
}

template <typename OneWay, auto Method, typename... Parameters>
void DSClient::Tell(const Parameters&... parameters) {
    if (DSDatabase* database = Direct()) {
        (database->*Method)(parameters...);
        return;
    }
    CountedPtr<OneWay> message = CountedNew<OneWay>();
    GiveFields<typename OneWay::Kinds>(message->Tie(), std::tie(parameters...),
                                       std::index_sequence_for<Parameters...>{});
    (void)Post(message);
}

#define QP_DS_NAME_ARG(kind, name) , name

#define QP_DS_DEFINE_CONSTANT_CALL(kind, name, field, value) \
    void DSClient::name(uint16_t& field) {                   \
        AskConstant<DS##name##Request, value>(field);        \
    }
#define QP_DS_DEFINE_REQUEST_CALL(kind, name, call, parameters, results)                                          \
    int32_t DSClient::name(QP_DS_CLIENT_PARAMETERS(parameters, results)) {                                        \
        return Ask<DS##name##Request, call, &DSDatabase::name>(std::tie(QP_EACH_FIELD_COMMA(QP_DS_NAME, results)) \
                                                                   QP_EACH_FIELD(QP_DS_NAME_ARG, parameters));    \
    }
#define QP_DS_DEFINE_NAMES_CALL(kind, name, parameters, results)                                                 \
    int32_t DSClient::name(QP_DS_CLIENT_PARAMETERS(parameters, results)) {                                       \
        return AskNames<DS##name##Request, &DSDatabase::name>(std::tie(QP_EACH_FIELD_COMMA(QP_DS_NAME, results)) \
                                                                  QP_EACH_FIELD(QP_DS_NAME_ARG, parameters));    \
    }
#define QP_DS_DEFINE_ONE_WAY_CALL(kind, name, parameters)                                                     \
    void DSClient::name(QP_DS_CLIENT_PARAMETERS(parameters, ())) {                                            \
        Tell<DS##name##Message, &DSDatabase::name>(QP_DROP_FIRST(QP_EACH_FIELD(QP_DS_NAME_ARG, parameters))); \
    }

QP_DS_KINDS(QP_DS_DEFINE_CONSTANT_CALL, QP_DS_DEFINE_REQUEST_CALL, QP_DS_DEFINE_NAMES_CALL, QP_DS_DEFINE_ONE_WAY_CALL)

}  // namespace qp
