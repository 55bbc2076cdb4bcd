// The codec table: per module id, the writer and reader of each message that can
// cross a link. A module without a row has no codecs, so its messages neither
// leave nor enter the host.
//
// A module declares its row once, in its own folder: its header declares the
// row (QP_DECLARE_CODEC_ROW) and one of its sources lists its message classes in
// id order (QP_CODEC_ROW). Each message class derives from ModuleMessage and
// lists its payload with a Fields function (message_fields.h). Building any
// message of the module refers to the row's source, so every program that makes
// the module's messages links the row and installs it before main.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_fields.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// Writes the message's parameters after the header that the router wrote.
using MessageWriter = void (*)(const Message& message, BinaryStream& stream);
// Makes the concrete message and reads its parameters into it; leaves out null
// when it cannot. The router sets module, id and reply address afterwards.
using MessageReader = void (*)(CountedPtr<Message>& out, BinaryStream& stream);

struct MessageCodec {
    MessageWriter writer = nullptr;
    MessageReader reader = nullptr;
};

// One-way codecs indexed by message id, request codecs by id - 10000.
struct CodecTableRow {
    int16_t one_way_count = 0;
    const MessageCodec* one_way = nullptr;
    int16_t request_count = 0;
    const MessageCodec* requests = nullptr;
};

// Installs a module's row, or removes it with null. The row's counts are at
// most the module's (module_ids.h); the row and its lists must live as long as
// the process. Module 0's row, the kernel result, is built in.
void CodecTableSetRow(uint32_t module, const CodecTableRow* row);

// The module's row as installed (module 0's: the kernel's own); null without
// one.
[[nodiscard]] const CodecTableRow* CodecTableRowOf(int32_t module);

// The codec of a message id, or null when the module is outside 0 to 25 or its
// row has no codec for the id. Ids from 10000 are looked up among the requests.
[[nodiscard]] const MessageCodec* FindMessageCodec(int32_t module, uint16_t id);

// Defined once per module by QP_CODEC_ROW; every message of the module refers to
// it when it is built.
template <uint32_t Module>
void ModuleCodecAnchor();

// The base of a module's message classes: module and id fixed by the class. Ids
// from 10000 are requests.
template <uint32_t Module, uint16_t Id>
struct ModuleMessage : std::conditional_t<(Id >= kFirstRequestId), RequestMessage, Message> {
    static constexpr uint32_t kModule = Module;
    static constexpr uint16_t kId = Id;
    using Base = std::conditional_t<(Id >= kFirstRequestId), RequestMessage, Message>;

    ModuleMessage() : Base(Module, Id) { ModuleCodecAnchor<Module>(); }
};

namespace detail {

template <typename T>
void WriteFields(const Message& message, BinaryStream& s) {
    const auto* m = dynamic_cast<const T*>(&message);
    // The router finds the codec by the message's module and id, which the
    // class fixes; another class under them is a fault of the poster.
    assert(m != nullptr && "message class does not match its module and id");
    if (m == nullptr) {
        s.SetFailed();
        return;
    }
    FieldWriter writer(s);
    T::Fields(writer, *m);
}

template <typename T>
void ReadFields(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<T> m = CountedNew<T>();
    FieldReader reader(s);
    T::Fields(reader, *m);
    out = m;
}

template <uint32_t Module, uint16_t First, typename... Messages>
struct CodecList {
    static constexpr int16_t kCount = static_cast<int16_t>(sizeof...(Messages));
    static constexpr std::array<MessageCodec, sizeof...(Messages)> kCodecs{
        MessageCodec{&WriteFields<Messages>, &ReadFields<Messages>}...};

    // Each class stands at the index of its id and belongs to the module.
    static constexpr bool InOrder() { return InOrder(std::index_sequence_for<Messages...>{}); }
    template <size_t... I>
    static constexpr bool InOrder(std::index_sequence<I...>) {
        return ((Messages::kModule == Module && Messages::kId == First + I) && ...);
    }
};

}  // namespace detail

template <typename... Messages>
struct OneWayCodecs {};
template <typename... Messages>
struct RequestCodecs {};

template <uint32_t Module, typename OneWay, typename Requests>
class CodecRowRegistration;

// Installs the row of Module from the message classes listed in id order; the
// lists must hold exactly the module's counts.
template <uint32_t Module, typename... OneWay, typename... Requests>
class CodecRowRegistration<Module, OneWayCodecs<OneWay...>, RequestCodecs<Requests...>> {
    using OneWayList = detail::CodecList<Module, 0, OneWay...>;
    using RequestList = detail::CodecList<Module, kFirstRequestId, Requests...>;
    static_assert(Module < static_cast<uint32_t>(kModuleCount));
    static_assert(OneWayList::kCount == kModuleMessageCounts[Module].one_way, "one-way codecs of the module");
    static_assert(RequestList::kCount == kModuleMessageCounts[Module].requests, "request codecs of the module");
    static_assert(OneWayList::InOrder(), "one-way messages in id order, from 0");
    static_assert(RequestList::InOrder(), "request messages in id order, from 10000");

    static constexpr CodecTableRow kRow{OneWayList::kCount, OneWayList::kCodecs.data(), RequestList::kCount,
                                        RequestList::kCodecs.data()};

public:
    CodecRowRegistration() { CodecTableSetRow(Module, &kRow); }
};

}  // namespace qp

// Both inside namespace qp. In the module's header, before any of its messages
// is built:
#define QP_DECLARE_CODEC_ROW(module) \
    template <>                      \
    void ModuleCodecAnchor<module>()

// In one source of the module, listing its message classes in id order:
//     QP_CODEC_ROW(kNWModule, OneWayCodecs<NewHost, ...>, RequestCodecs<>);
#define QP_CODEC_ROW(module, ...)       \
    template <>                         \
    void ModuleCodecAnchor<module>() {} \
    static const CodecRowRegistration<module, __VA_ARGS__> qp_codec_row_registration_##module
