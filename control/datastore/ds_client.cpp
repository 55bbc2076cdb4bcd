// The data store's client: each call is its catalogue row, made straight on the
// database or sent as the row's message.
#include "control/datastore/ds_client.h"

#include <cstddef>
#include <tuple>
#include <utility>

#include "control/datastore/ds_module.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {

namespace {

// An output as the database method or the reply fills it. One the catalogue
// marks KeptOnFailure is filled through a stand-in that the caller's variable
// takes over only on success: the database method writes some of them even
// when it fails (0 as AddWindow's index, a cut option item stream), and the
// caller must find what it had after a failure on either path.
template <typename Kind, typename T>
struct StandIn {
    explicit StandIn(T& output) : output(output) {}
    T& Target() { return output; }
    void Commit() {}
    T& output;
};
template <typename Kind, typename T>
struct StandIn<KeptOnFailure<Kind>, T> {
    explicit StandIn(T& output) : output(output) {}
    T& Target() { return copy; }
    void Commit() { Kind::Take(output, copy); }
    T& output;
    T copy{};
};

template <typename Kinds, typename... Outputs, typename AskFn, size_t... I>
int32_t AskKeepingOnFailure([[maybe_unused]] std::tuple<Outputs&...> outputs, AskFn ask, std::index_sequence<I...>) {
    [[maybe_unused]] std::tuple<StandIn<std::tuple_element_t<I, Kinds>, Outputs>...> stand_ins{std::get<I>(outputs)...};
    const int32_t status = ask(std::tuple<Outputs&...>(std::get<I>(stand_ins).Target()...));
    if (status == 0) {
        (std::get<I>(stand_ins).Commit(), ...);
    }
    return status;
}

}  // namespace

DSClient::DSClient(const MessageAddress& host) : CatalogueClient(kDSModule, host) {}

// Answered here on this host, as the server would: the reply's one field.
template <typename Request, uint16_t Value>
void DSClient::AskConstant(uint16_t& out) {
    (void)Ask<Request, ClientPath::kLocal>(
        TheDSDatabase(),
        [](DSDatabase&, uint16_t& direct) {
            direct = Value;
            return 0;
        },
        std::tie(out));
}

#define QP_DS_DEFINE_CONSTANT_CALL(kind, name, field, value) \
    void DSClient::name(uint16_t& field) {                   \
        AskConstant<DS##name##Request, value>(field);        \
    }
#define QP_DS_DEFINE_REQUEST_CALL(kind, name, call, parameters, results)                                   \
    int32_t DSClient::name(QP_CATALOGUE_PARAMETERS(parameters, results)) {                                 \
        auto outputs = std::tie(QP_CATALOGUE_NAMES(results));                                              \
        return AskKeepingOnFailure<DS##name##Reply::Kinds>(                                                \
            outputs,                                                                                       \
            [&](auto filled) {                                                                             \
                return Ask<DS##name##Request, ClientPath::kLocal>(                                         \
                    TheDSDatabase(),                                                                       \
                    [](DSDatabase& database, auto&... fields) {                                            \
                        return DSInvoke<call>(database, &DSDatabase::name, fields...);                     \
                    },                                                                                     \
                    filled QP_CATALOGUE_ARGS(parameters));                                                 \
            },                                                                                             \
            std::make_index_sequence<std::tuple_size_v<decltype(outputs)>>{});                             \
    }
// The reply carries no status: only the exchange can fail.
#define QP_DS_DEFINE_NAMES_CALL(kind, name, parameters, results)                  \
    int32_t DSClient::name(QP_CATALOGUE_PARAMETERS(parameters, results)) {        \
        return Ask<DS##name##Request, ClientPath::kLocal>(                        \
            TheDSDatabase(),                                                      \
            [](DSDatabase& database, auto&... fields) {                           \
                (void)DSInvoke<DSCall>(database, &DSDatabase::name, fields...);   \
                return 0;                                                         \
            },                                                                    \
            std::tie(QP_CATALOGUE_NAMES(results)) QP_CATALOGUE_ARGS(parameters)); \
    }
#define QP_DS_DEFINE_ONE_WAY_CALL(kind, name, parameters)                                                              \
    void DSClient::name(QP_CATALOGUE_PARAMETERS(parameters, ())) {                                                     \
        Tell<DS##name##Message, ClientPath::kLocal>(TheDSDatabase(), &DSDatabase::name QP_CATALOGUE_ARGS(parameters)); \
    }

QP_DS_KINDS(QP_DS_DEFINE_CONSTANT_CALL, QP_DS_DEFINE_REQUEST_CALL, QP_DS_DEFINE_NAMES_CALL, QP_DS_DEFINE_ONE_WAY_CALL)

}  // namespace qp
