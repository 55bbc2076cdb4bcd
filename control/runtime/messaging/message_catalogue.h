// A module's message catalogue: the module writes its messages down once, as a
// macro table with one row per message, and everything else is made from it:
// the message classes with their fields in wire order, the codec-table row,
// the server's handlers and dispatch tables, and the client calls.
//
// What a module writes:
//   1. Its table, in its own header, in the shape that suits it (which columns
//      it needs: how the server executes a row, which task serves it, whether
//      the client has a direct path). A field list is a parenthesised list of
//      (kind, name) pairs, or () for none (field_list.h); the kinds are those
//      of field_kinds.h plus the module's own.
//   2. Row macros that hand each row to the class generators below, and one
//      expansion of the table:
//          #define QP_XX_CLASS(id, name, fields)
//              QP_CATALOGUE_MESSAGE(XX##name##Message, kXXModule, id, fields)
//      (with the line continuations a macro needs).
//   3. Its codec-table row (codec_table.h), the class names listed by the
//      table in id order.
//   4. Its server's handler tables, indexed as the codec row is
//      (CatalogueEntryOf), each handler serving its class with AnswerRequest.
//   5. Its client on CatalogueClient (directory/catalogue_client.h).
// HACKING.md walks through one small module.
//
// The classes:
//   QP_CATALOGUE_MESSAGE(class, module, id, fields): a one-way message, a
//     notice, or a reply that carries its results alone.
//   QP_CATALOGUE_STATUS_REPLY(class, module, id, results): a reply whose results
//     are followed by the u32 Status (0 success).
//   QP_CATALOGUE_REQUEST(class, module, id, reply_class, parameters): a request
//     (id from 10000) answered with reply_class.
// Each class holds its fields as members named as in the table, lists their
// kinds as Kinds (a std::tuple), gives references to them in table order with
// Tie() and walks them for the codecs with Fields (message_fields.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/messaging/field_list.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/sync_call.h"

// Per (kind, name) pair of a field list.
#define QP_CATALOGUE_MEMBER(kind, name) typename kind::type name{};
#define QP_CATALOGUE_WIRE(kind, name) f(FieldAs<kind>(m.name));
#define QP_CATALOGUE_KIND(kind, name) kind
#define QP_CATALOGUE_NAME(kind, name) name
#define QP_CATALOGUE_ARG(kind, name) , name
#define QP_CATALOGUE_IN(kind, name) , const typename kind::type& name
#define QP_CATALOGUE_OUT(kind, name) , typename kind::type& name

// The names of a field list separated by commas: f(QP_CATALOGUE_NAMES(fields)).
#define QP_CATALOGUE_NAMES(fields) QP_EACH_FIELD_COMMA(QP_CATALOGUE_NAME, fields)
// The names each after a comma, to follow other arguments: g(x QP_CATALOGUE_ARGS(fields)).
#define QP_CATALOGUE_ARGS(fields) QP_EACH_FIELD(QP_CATALOGUE_ARG, fields)
// The parameter list of a client call: the parameters by const reference,
// then the results as out-parameters, in table order.
#define QP_CATALOGUE_PARAMETERS(parameters, results) \
    QP_DROP_FIRST(QP_EACH_FIELD(QP_CATALOGUE_IN, parameters) QP_EACH_FIELD(QP_CATALOGUE_OUT, results))

// The body of a message class: its fields as members, as kinds and as
// references, in wire order; then what the class holds besides.
#define QP_CATALOGUE_BODY(fields, ...)                                        \
    QP_EACH_FIELD(QP_CATALOGUE_MEMBER, fields)                                \
    __VA_ARGS__                                                               \
    using Kinds = std::tuple<QP_EACH_FIELD_COMMA(QP_CATALOGUE_KIND, fields)>; \
    auto Tie() {                                                              \
        return std::tie(QP_EACH_FIELD_COMMA(QP_CATALOGUE_NAME, fields));      \
    }

#define QP_CATALOGUE_MESSAGE(class_name, module, id, fields) \
    struct class_name : ModuleMessage<module, id> {          \
        QP_CATALOGUE_BODY(fields)                            \
        static void Fields(auto& f, auto& m) {               \
            (void)f;                                         \
            (void)m;                                         \
            QP_EACH_FIELD(QP_CATALOGUE_WIRE, fields)         \
        }                                                    \
    };

#define QP_CATALOGUE_STATUS_REPLY(class_name, module, id, results) \
    struct class_name : ModuleMessage<module, id> {                \
        QP_CATALOGUE_BODY(results, uint32_t Status = 0;)           \
        static void Fields(auto& f, auto& m) {                     \
            QP_EACH_FIELD(QP_CATALOGUE_WIRE, results)              \
            f(FieldAs<WireU32>(m.Status));                         \
        }                                                          \
    };

#define QP_CATALOGUE_REQUEST(class_name, module, id, reply_class, parameters) \
    struct class_name : ModuleMessage<module, id> {                           \
        using Reply = reply_class;                                            \
        QP_CATALOGUE_BODY(parameters)                                         \
        static void Fields(auto& f, auto& m) {                                \
            (void)f;                                                          \
            (void)m;                                                          \
            QP_EACH_FIELD(QP_CATALOGUE_WIRE, parameters)                      \
        }                                                                     \
    };

namespace qp {

// How a client call of a row travels (directory/catalogue_client.h):
//   kLocal      the server's own method on the caller's thread when the module
//               is served on this host; otherwise the message, a request
//               waiting up to 1000 ms for its reply
//   kMessage    always the message (1000 ms), so that it queues behind what was
//               sent before it
//   kUnlimited  always the message, a request waiting without limit (long
//               device operations)
//   kNone       the client has no call for the row
enum class ClientPath { kNone, kLocal, kMessage, kUnlimited };

// How long a request of the path waits for its reply; -1 without limit.
[[nodiscard]] constexpr int32_t ClientWaitMs(ClientPath path) {
    return path == ClientPath::kUnlimited ? -1 : kRequestTimeoutMs;
}

// Whether a reply class carries the u32 Status after its results.
template <typename Reply>
concept ReplyWithStatus = requires(Reply& reply) {
    reply.Status = uint32_t{};
};

// Each field of one tuple of references into another, by the kinds of Kinds:
// a client's parameters into its message, a reply's results into the client's
// outputs, or the failure value into every output.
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

// A new message of the class with its fields in table order.
template <typename Class, typename... Fields>
[[nodiscard]] CountedPtr<Class> NewMessage(const Fields&... fields) {
    CountedPtr<Class> message = CountedNew<Class>();
    GiveFields<typename Class::Kinds>(message->Tie(), std::tie(fields...), std::index_sequence_for<Fields...>{});
    return message;
}

// Posts a new message of the class (a notice, a progress report, a message to
// the module's own task) with its fields in table order. Like every post a
// server makes, it waits at most 1000 ms for room and its result is not looked
// at: a receiver that is gone has nothing left to learn.
template <typename Class, typename... Fields>
void PostNew(const MessageAddress& destination, const Fields&... fields) {
    (void)MessagePost(destination, NewMessage<Class>(fields...), kRequestTimeoutMs);
}

// Posts a new reply with its status and its results in table order.
template <ReplyWithStatus Reply, typename... Fields>
void PostNewReply(const MessageAddress& destination, uint32_t status, const Fields&... fields) {
    CountedPtr<Reply> reply = NewMessage<Reply>(fields...);
    reply->Status = status;
    (void)MessagePost(destination, reply, kRequestTimeoutMs);
}

// Calls a server's method and answers its status; a method without a status
// answers 0.
template <typename Server, typename Method, typename... Args>
uint32_t InvokeServer(Server& server, Method method, Args&&... args) {
    if constexpr (std::is_void_v<decltype((server.*method)(std::forward<Args>(args)...))>) {
        (server.*method)(std::forward<Args>(args)...);
        return 0;
    } else {
        return static_cast<uint32_t>((server.*method)(std::forward<Args>(args)...));
    }
}

// Calls fn with the fields of the message and then those of the replies, as
// references in table order: the way a row hands a request's parameters and
// its reply's results to the server method of the same name.
template <typename Fn, typename Served, typename... Replies>
decltype(auto) ApplyFields(Fn&& fn, Served& message, Replies&... replies) {
    return std::apply(std::forward<Fn>(fn), std::tuple_cat(message.Tie(), replies.Tie()...));
}

// Answers a request: a new reply, whose results start empty, is filled by
// fill(reply), which answers the status; the status goes into the reply when
// it carries one. The reply is posted to the request's reply address.
template <typename Request, typename Fill>
void AnswerRequest(const Request& request, Fill&& fill) {
    using Reply = typename Request::Reply;
    CountedPtr<Reply> reply = CountedNew<Reply>();
    const uint32_t status = static_cast<uint32_t>(fill(*reply));
    if constexpr (ReplyWithStatus<Reply>) {
        reply->Status = status;
    }
    (void)MessagePost(request.reply, reply, kRequestTimeoutMs);
}

// How a server's task serves one message id.
using MessageHandler = void (*)(CountedPtr<Message>& message);

// The entry of a message id in a pair of tables indexed as the codec row is:
// one-way ids from 0, requests from 10000; null for an id in neither.
template <typename Entry, size_t OneWayCount, size_t RequestCount>
[[nodiscard]] Entry CatalogueEntryOf(uint16_t id, const Entry (&one_way)[OneWayCount],
                                     const Entry (&requests)[RequestCount]) {
    if (id < OneWayCount) {
        return one_way[id];
    }
    const size_t request = static_cast<size_t>(id) - kFirstRequestId;
    if (id >= kFirstRequestId && request < RequestCount) {
        return requests[request];
    }
    return nullptr;
}

}  // namespace qp
