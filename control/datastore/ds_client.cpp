// The data store's client: each call is its catalogue row, made straight on the
// database or sent as the row's message.
#include "control/datastore/ds_client.h"

#include <tuple>

#include "control/datastore/ds_module.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {

// Turns the catalogue's rows into the client's methods at compile time, so a method and its
// message cannot drift apart. Each generated body gives Ask or Tell a message type for the
// exchange and a function for the direct path on TheDSDatabase. Results are passed through
// std::tie as references, so the answer lands in the caller's own variables.
DSClient::DSClient(const MessageAddress& host) : CatalogueClient(kDSModule, host) {}

// Answered here on this host, as the server would: the reply's one field.
template <typename Request, uint16_t Value>
void DSClient::AskConstant(uint16_t& out) {
    (void)Ask<Request, ClientPath::kLocal>(
        TheDSDatabase(),
        [](DSDatabase&, uint16_t& direct) {
            // Value is fixed at compile time, so the database argument stays unused and no lock is
            // taken here.
            direct = Value;
            return 0;
        },
        std::tie(out));
}

#define QP_DS_DEFINE_CONSTANT_CALL(kind, name, field, value) \
    void DSClient::name(uint16_t& field) {                   \
        AskConstant<DS##name##Request, value>(field);        \
    }
// The row's name must also be the name of a DSDatabase method, or its address cannot be taken.
// Results come before parameters in the call to Ask, and no comma stands between the two macros
// because QP_CATALOGUE_ARGS has to bring its own.
#define QP_DS_DEFINE_REQUEST_CALL(kind, name, call, parameters, results)                                   \
    int32_t DSClient::name(QP_CATALOGUE_PARAMETERS(parameters, results)) {                                 \
        return Ask<DS##name##Request, ClientPath::kLocal>(                                                 \
            TheDSDatabase(),                                                                               \
            [](DSDatabase& database, auto&... fields) {                                                    \
                return DSInvoke<call>(database, &DSDatabase::name, fields...);                             \
            },                                                                                             \
            std::tie(QP_CATALOGUE_NAMES(results)) QP_CATALOGUE_ARGS(parameters));                          \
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
// Tell gets the method's address and no result tuple, so whatever goes wrong stays unknown to the
// caller.
#define QP_DS_DEFINE_ONE_WAY_CALL(kind, name, parameters)                                                              \
    void DSClient::name(QP_CATALOGUE_PARAMETERS(parameters, ())) {                                                     \
        Tell<DS##name##Message, ClientPath::kLocal>(TheDSDatabase(), &DSDatabase::name QP_CATALOGUE_ARGS(parameters)); \
    }

// The four macros are matched to the kinds by position: constant, request, names, one-way. The
// header passes its declarations in the same order, and both must change together.
QP_DS_KINDS(QP_DS_DEFINE_CONSTANT_CALL, QP_DS_DEFINE_REQUEST_CALL, QP_DS_DEFINE_NAMES_CALL, QP_DS_DEFINE_ONE_WAY_CALL)

}  // namespace qp
