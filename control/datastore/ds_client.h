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
//     except those the catalogue marks KeptOnFailure (AddIcon's and
//     AddWindow's index, the order of GetModeName and GetGroupName,
//     GetOptionItem's stream), which a failed call leaves as they were on
//     either path;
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
#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

class DSDatabase;

class DSClient : public CatalogueClient {
public:
    explicit DSClient(const MessageAddress& host = {});

#define QP_DS_DECLARE_CONSTANT_CALL(kind, name, field, value) void name(uint16_t& field);
#define QP_DS_DECLARE_REQUEST_CALL(kind, name, call, parameters, results) \
    [[nodiscard]] int32_t name(QP_CATALOGUE_PARAMETERS(parameters, results));
#define QP_DS_DECLARE_NAMES_CALL(kind, name, parameters, results) \
    [[nodiscard]] int32_t name(QP_CATALOGUE_PARAMETERS(parameters, results));
#define QP_DS_DECLARE_ONE_WAY_CALL(kind, name, parameters) void name(QP_CATALOGUE_PARAMETERS(parameters, ()));

    QP_DS_KINDS(QP_DS_DECLARE_CONSTANT_CALL, QP_DS_DECLARE_REQUEST_CALL, QP_DS_DECLARE_NAMES_CALL,
                QP_DS_DECLARE_ONE_WAY_CALL)

#undef QP_DS_DECLARE_CONSTANT_CALL
#undef QP_DS_DECLARE_REQUEST_CALL
#undef QP_DS_DECLARE_NAMES_CALL
#undef QP_DS_DECLARE_ONE_WAY_CALL

private:
    template <typename Request, uint16_t Value>
    void AskConstant(uint16_t& out);
};

}  // namespace qp
