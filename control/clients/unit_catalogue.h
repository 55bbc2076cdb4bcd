// The catalogue of a unit module: a module that a connected unit serves and
// the control only talks to (general manager, keys, test, ...). Such a module
// writes one table, and its message classes, its codec-table row and its
// client's calls all come from it:
//
//     #define QP_XX_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)
//         NOTICE(m, 0, XXKeyDownMessage, ((WireU16, RequestID), (WireEnum16, Key)))
//         POST(m, 1, XXRequestKeyUpdateMessage, RequestKeyUpdate, QP_UPDATE_SUBSCRIPTION)
//         SETTING(m, 2, XXSetLevelMessage, Level, 40, ((WireEnum16, Level)), (0))
//         REQUEST(m, 10000, XXGetNameRequest, GetName, ((WireU16, Index)),
//                 3, XXGetNameReply, ((WireText, Name)))
//     (each row line ending in a line continuation)
//
//     // xx_client.h, in namespace qp
//     QP_UNIT_MESSAGES(kXXModule, QP_XX_MESSAGES)
//     class XXClient : public UnitClient {
//     public:
//         explicit XXClient(const MessageAddress& host = {}) : UnitClient(kXXModule, host) {}
//         QP_UNIT_CLIENT_CALLS(QP_XX_MESSAGES)
//     };
//     // xx_client.cpp, in namespace qp
//     QP_UNIT_CODEC_ROW(kXXModule, QP_XX_MESSAGES);
//     QP_UNIT_CLIENT_DEFINITIONS(XXClient, QP_XX_MESSAGES)
//
// Rows may come in any order; m is handed through to every row. A field list
// is a parenthesised list of (kind, name) pairs (field_list.h) of the runtime's
// kinds (field_kinds.h) and the shared unit pieces (unit_fields.h); a kind with
// a comma in it (FailsAs<WireU32, 5>) needs a name of its own first.
//   POST(m, id, Class, Call, fields): a message to the unit; the client's
//     void Call(fields...) posts it and drops the post's result.
//   NOTICE(m, id, Class, fields): a message from the unit (a notice, a reply
//     without status); no client call.
//   SETTING(m, id, Class, Name, option, fields, defaults): a settings record,
//     stored in the payload's form as item 0 of the data-store option of this
//     host, and the message that carries it to the unit. void SetName(fields...)
//     stores it and posts the message; void GetName(fields&...) reads it back,
//     starting from the defaults (a parenthesised list of values in field
//     order) and writing the record back when it is missing or short. Other
//     modules that hold the setting are told between the store and the post
//     (TellSettingHolders).
//   REQUEST(m, id, Class, Call, parameters, reply_id, Reply, results): a
//     request and its reply, which carries the results and then the u32 Status.
//     int32_t Call(parameters..., results&...) waits up to 1000 ms for the
//     reply: the exchange's kernel result or the reply's Status; the results on
//     0, otherwise each result's failure value (field_kinds.h).
//
// The codec row places each class at its id. Ids within the module's counts
// (module_ids.h) that no row names have no codec: such a message neither
// leaves nor enters the host, and a request for one is answered 10005.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "control/clients/unit_fields.h"
#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"

// The classes of each row.
#define QP_UNIT_CLASS_POST(module, id, Class, Call, fields) QP_CATALOGUE_MESSAGE(Class, module, id, fields)
#define QP_UNIT_CLASS_NOTICE(module, id, Class, fields) QP_CATALOGUE_MESSAGE(Class, module, id, fields)
#define QP_UNIT_CLASS_SETTING(module, id, Class, Name, option, fields, defaults) \
    QP_CATALOGUE_MESSAGE(Class, module, id, fields)
#define QP_UNIT_CLASS_REQUEST(module, id, Class, Call, parameters, reply_id, Reply, results) \
    QP_CATALOGUE_STATUS_REPLY(Reply, module, reply_id, results)                              \
    QP_CATALOGUE_REQUEST(Class, module, id, Reply, parameters)

// In namespace qp, in the module's header: its message classes.
#define QP_UNIT_MESSAGES(module, TABLE) \
    QP_DECLARE_CODEC_ROW(module);       \
    TABLE(module, QP_UNIT_CLASS_POST, QP_UNIT_CLASS_NOTICE, QP_UNIT_CLASS_SETTING, QP_UNIT_CLASS_REQUEST)

// The classes of each row as a list, each after a comma.
#define QP_UNIT_LIST_POST(m, id, Class, ...) , Class
#define QP_UNIT_LIST_NOTICE(m, id, Class, ...) , Class
#define QP_UNIT_LIST_SETTING(m, id, Class, ...) , Class
#define QP_UNIT_LIST_REQUEST(m, id, Class, Call, parameters, reply_id, Reply, results) , Class, Reply

// In namespace qp, in one source of the module: its codec-table row.
#define QP_UNIT_CODEC_ROW(module, TABLE)                                                                  \
    template <>                                                                                           \
    void ModuleCodecAnchor<module>() {}                                                                   \
    static const UnitCodecRow<module, QP_DROP_FIRST(TABLE(module, QP_UNIT_LIST_POST, QP_UNIT_LIST_NOTICE, \
                                                          QP_UNIT_LIST_SETTING, QP_UNIT_LIST_REQUEST))>   \
        qp_unit_codec_row_##module

// The client's calls of each row, declared in its class.
#define QP_UNIT_DECLARE_POST(m, id, Class, Call, fields) void Call(QP_CATALOGUE_PARAMETERS(fields, ()));
#define QP_UNIT_DECLARE_NOTICE(m, id, Class, fields)
#define QP_UNIT_DECLARE_SETTING(m, id, Class, Name, option, fields, defaults) \
    void Set##Name(QP_CATALOGUE_PARAMETERS(fields, ()));                      \
    void Get##Name(QP_CATALOGUE_PARAMETERS((), fields));
#define QP_UNIT_DECLARE_REQUEST(m, id, Class, Call, parameters, reply_id, Reply, results) \
    [[nodiscard]] int32_t Call(QP_CATALOGUE_PARAMETERS(parameters, results));
#define QP_UNIT_CLIENT_CALLS(TABLE) \
    TABLE(, QP_UNIT_DECLARE_POST, QP_UNIT_DECLARE_NOTICE, QP_UNIT_DECLARE_SETTING, QP_UNIT_DECLARE_REQUEST)

// ... and defined, in namespace qp, in the module's source.
#define QP_UNIT_DEFINE_POST(Client, id, Class, Call, fields) \
    void Client::Call(QP_CATALOGUE_PARAMETERS(fields, ())) { \
        TellByMessage<Class>(QP_CATALOGUE_NAMES(fields));    \
    }
#define QP_UNIT_DEFINE_NOTICE(Client, id, Class, fields)
#define QP_UNIT_DEFINE_SETTING(Client, id, Class, Name, option, fields, defaults)                                   \
    void Client::Set##Name(QP_CATALOGUE_PARAMETERS(fields, ())) {                                                   \
        StoreAndPost(option, NewMessage<Class>(QP_CATALOGUE_NAMES(fields)));                                        \
    }                                                                                                               \
    void Client::Get##Name(QP_CATALOGUE_PARAMETERS((), fields)) {                                                   \
        LoadSetting<typename Class::Kinds>(option, std::tie(QP_CATALOGUE_NAMES(fields)), std::make_tuple defaults); \
    }
#define QP_UNIT_DEFINE_REQUEST(Client, id, Class, Call, parameters, reply_id, Reply, results)            \
    int32_t Client::Call(QP_CATALOGUE_PARAMETERS(parameters, results)) {                                 \
        return AskByMessage<Class>(std::tie(QP_CATALOGUE_NAMES(results)) QP_CATALOGUE_ARGS(parameters)); \
    }
#define QP_UNIT_CLIENT_DEFINITIONS(Client, TABLE) \
    TABLE(Client, QP_UNIT_DEFINE_POST, QP_UNIT_DEFINE_NOTICE, QP_UNIT_DEFINE_SETTING, QP_UNIT_DEFINE_REQUEST)

namespace qp {

namespace unit_detail {

template <uint32_t Module>
inline constexpr ModuleMessageCounts kCounts = kModuleMessageCounts[Module];

template <uint32_t Module>
constexpr bool Fits(uint32_t module, uint16_t id) {
    return module == Module &&
           (id < kFirstRequestId ? id < kCounts<Module>.one_way : id - kFirstRequestId < kCounts<Module>.requests);
}

template <size_t N>
constexpr bool Distinct(const std::array<uint16_t, N>& ids) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}

// The codecs of one list (one-way or requests) with each class at its index.
template <size_t N, bool Requests, typename... Classes>
constexpr std::array<MessageCodec, N> Codecs() {
    std::array<MessageCodec, N> codecs{};
    (
        [&] {
            if constexpr ((Classes::kId >= kFirstRequestId) == Requests) {
                const size_t index = Requests ? Classes::kId - kFirstRequestId : Classes::kId;
                codecs[index] = {&detail::WriteFields<Classes>, &detail::ReadFields<Classes>};
            }
        }(),
        ...);
    return codecs;
}

}  // namespace unit_detail

// Places each class of a unit module at its id in the module's two codec lists
// and installs the row. Every class belongs to the module, lies within its
// counts and has an id of its own; an id no class names keeps an empty codec.
template <uint32_t Module, typename... Classes>
class UnitCodecRow {
    static_assert(Module < static_cast<uint32_t>(kModuleCount));
    static_assert((unit_detail::Fits<Module>(Classes::kModule, Classes::kId) && ...),
                  "every message within the module's ids");
    static_assert(unit_detail::Distinct(std::array<uint16_t, sizeof...(Classes)>{Classes::kId...}),
                  "one message per id");
    static constexpr ModuleMessageCounts kCounts = unit_detail::kCounts<Module>;
    static constexpr size_t kOneWay = static_cast<size_t>(kCounts.one_way);
    static constexpr size_t kRequests = static_cast<size_t>(kCounts.requests);
    static constexpr std::array<MessageCodec, kOneWay> kOneWayCodecs =
        unit_detail::Codecs<kOneWay, false, Classes...>();
    static constexpr std::array<MessageCodec, kRequests> kRequestCodecs =
        unit_detail::Codecs<kRequests, true, Classes...>();
    static constexpr CodecTableRow kRow{kCounts.one_way, kOneWayCodecs.data(), kCounts.requests, kRequestCodecs.data()};

public:
    UnitCodecRow() { CodecTableSetRow(Module, &kRow); }
};

// The other modules of this host that hold a setting too and are told of a
// new value after it is stored and before the module's own message goes. Most
// settings have none; a module whose setting others hold declares an overload
// for the setting's message class beside its table.
template <typename Class>
void TellSettingHolders(const Class&) {}

// Each field of a tuple of references written or read by the kinds of Kinds.
template <typename Kinds, typename Values, size_t... I>
void WriteKinds(BinaryStream& s, const Values& values, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Write(s, std::get<I>(values)), ...);
}
template <typename Kinds, typename Values, size_t... I>
void ReadKinds(BinaryStream& s, Values& values, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Read(s, std::get<I>(values)), ...);
}

// The client of a unit module. None of its calls has a direct path: the
// control serves no unit module, so every call is the message.
class UnitClient : public CatalogueClient {
protected:
    UnitClient(uint32_t module, const MessageAddress& host) : CatalogueClient(module, host) {}

    // A settings set: the record, in the payload's form, as item 0 of the
    // option in this host's data store, whatever host the client talks to;
    // then the setting's other holders on this host; then the message to the
    // module. No result is looked at.
    template <typename Class>
    void StoreAndPost(uint32_t option, CountedPtr<Class> message) {
        StoreSetting(option, *message);
        TellSettingHolders(*message);
        (void)Post(std::move(message));
    }
    // The store alone, for a set that tells others between the two.
    template <typename Class>
    static void StoreSetting(uint32_t option, const Class& message) {
        MemoryStream bytes;
        FieldWriter writer(bytes);
        Class::Fields(writer, message);
        (void)SetOptionItem({}, option, 0, bytes);
    }

    // A settings get: the defaults, then what item 0 of the option in this
    // host's data store holds. A missing item, or one shorter than the record,
    // is written back as the values now stand: the fields read in full and the
    // defaults of the rest.
    template <typename Kinds, typename... Values, typename... Defaults>
    static void LoadSetting(uint32_t option, std::tuple<Values&...> values, const std::tuple<Defaults...>& defaults) {
        static_assert(sizeof...(Values) == sizeof...(Defaults), "a default for every field");
        values = defaults;
        MemoryStream stored;
        if (GetOptionItem({}, option, 0, stored) == 0) {
            ReadKinds<Kinds>(stored, values, std::index_sequence_for<Values...>{});
            if (!stored.Failed()) {
                return;
            }
        }
        MemoryStream bytes;
        WriteKinds<Kinds>(bytes, values, std::index_sequence_for<Values...>{});
        (void)SetOptionItem({}, option, 0, bytes);
    }
};

}  // namespace qp
