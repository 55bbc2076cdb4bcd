/*
 * Holds the component, network and resource messages to a fixed wire form in both directions. One
 * table pairs a builder for each message with its expected hex; the first test writes the built
 * message, reads those bytes back through the codec found by module and message id, and writes the
 * result again. The builder templates share one set of field constants, so equal fields give equal
 * bytes from class to class. Two further tests cover values that change on reading and the ids at
 * which the codecs of a module end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/codec_table.h"

namespace qp::testing {
namespace module_message_tests {
namespace {

// Field values of every message below, and their bytes:
//   component 4                                  04 00
//   a provider on kRemoteHost, mailbox {5, 6}    04 03 44 33 22 11 05 00 06 00
//   a subscriber on this host, mailbox {9, 8}    02 01 0d 0c 0b 0a 09 00 08 00 (0/0 goes as this host)
//   version 1.2.3                                01 00 02 00 03 00
constexpr uint32_t kComponent = 4;
const MessageAddress kProvider{RouterTest::kRemoteHost, {5, 6}};
const MessageAddress kSubscriber{{}, {9, 8}};
constexpr ComponentVersion kVersion{1, 2, 3};

// Fits the classes that have component, instance and version, and returns the base pointer so that
// one table can hold builders of different classes.
template <typename T>
CountedPtr<Message> Notice() {
    CountedPtr<T> m = CountedNew<T>();
    m->component = kComponent;
    m->instance = kProvider;
    m->version = kVersion;
    return m;
}

template <typename T>
CountedPtr<Message> Registration() {
    CountedPtr<T> m = CountedNew<T>();
    m->component = kComponent;
    // A single byte on the wire: 128 is the 80 between the component and the provider.
    m->priority = 128;
    m->provider = kProvider;
    m->version = kVersion;
    return m;
}

template <typename T>
CountedPtr<Message> InstanceReply() {
    CountedPtr<T> m = CountedNew<T>();
    m->instance = kProvider;
    m->version = kVersion;
    // Goes after the version as four bytes, low byte first: 01 00 00 00.
    m->result = 1;
    return m;
}

template <typename T>
CountedPtr<Message> Subscription() {
    CountedPtr<T> m = CountedNew<T>();
    m->component = kComponent;
    m->subscriber = kSubscriber;
    return m;
}

template <typename T>
CountedPtr<Message> Query() {
    CountedPtr<T> m = CountedNew<T>();
    m->component = kComponent;
    return m;
}

template <typename T>
CountedPtr<Message> HostNotice() {
    CountedPtr<T> m = CountedNew<T>();
    m->host = RouterTest::kRemoteHost;
    return m;
}

template <typename T>
CountedPtr<Message> NWSubscriber() {
    CountedPtr<T> m = CountedNew<T>();
    m->subscriber = kSubscriber;
    return m;
}

template <typename T>
CountedPtr<Message> Holder() {
    CountedPtr<T> m = CountedNew<T>();
    // Slot 7 goes as 07 00 and the sequence as 04 03 02 01; four different bytes make a wrong byte
    // order show.
    m->slot = 7;
    m->sequence = 0x01020304;
    // The empty host stands for this one, and the writer puts the real address in its place: 02 01
    // 0d 0c 0b 0a.
    m->holder = {};
    return m;
}

// The message is built when its case runs. The bytes are the message body alone, without the
// destination, module and id that precede it on a link.
struct WireCase {
    const char* name;
    std::function<CountedPtr<Message>()> make;
    const char* bytes;
};

// The test walks this table and not the codec table, so a message class added to these modules is
// not checked until it has a row here.
const WireCase kWireCases[] = {
    {"CPNewComponent", Notice<CPNewComponent>, "0400 0403443322110500 0600 010002000300"},
    {"CPComponentAvailable", Notice<CPComponentAvailable>, "0400 0403443322110500 0600 010002000300"},
    {"CPComponentRemoved", Notice<CPComponentRemoved>, "0400 0403443322110500 0600 010002000300"},
    {"CPForwardRegistration", Registration<CPForwardRegistration>, "0400 80 04034433221105000600 010002000300"},
    {"CPRegisterComponentReply",
     [] {
         CountedPtr<CPRegisterComponentReply> m = CountedNew<CPRegisterComponentReply>();
         // In two's complement, low byte first, -2 is fe ff ff ff, so the case also shows that a
         // negative result keeps its sign.
         m->result = -2;
         return CountedPtr<Message>(m);
     },
     "feffffff"},
    {"CPFindComponentReply", InstanceReply<CPFindComponentReply>, "04034433221105000600 010002000300 01000000"},
    {"CPCountComponentsReply",
     [] {
         CountedPtr<CPCountComponentsReply> m = CountedNew<CPCountComponentsReply>();
         // Two different bytes, so that 07 01 shows both the 16-bit width and the order.
         m->count = 0x0107;
         return CountedPtr<Message>(m);
     },
     "0701"},
    {"CPGetComponentInstanceReply", InstanceReply<CPGetComponentInstanceReply>,
     "04034433221105000600 010002000300 01000000"},
    {"CPRequestNewComponentUpdate", Subscription<CPRequestNewComponentUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPCancelNewComponentUpdate", Subscription<CPCancelNewComponentUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPRequestComponentRemovedUpdate", Subscription<CPRequestComponentRemovedUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPCancelComponentRemovedUpdate", Subscription<CPCancelComponentRemovedUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPRequestComponentAvailableUpdate", Subscription<CPRequestComponentAvailableUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPCancelComponentAvailableUpdate", Subscription<CPCancelComponentAvailableUpdate>, "0400 02010d0c0b0a09000800"},
    {"CPRegisterComponent", Registration<CPRegisterComponent>, "0400 80 04034433221105000600 010002000300"},
    {"CPFindComponent", Query<CPFindComponent>, "0400"},
    {"CPCountComponents", Query<CPCountComponents>, "0400"},
    {"CPGetComponentInstance",
     [] {
         CountedPtr<CPGetComponentInstance> m = CountedNew<CPGetComponentInstance>();
         m->component = kComponent;
         m->index = 2;
         return CountedPtr<Message>(m);
     },
     "0400 0200"},
    {"NewHost", HostNotice<NewHost>, "0403 44332211"},
    {"HostRemoved", HostNotice<HostRemoved>, "0403 44332211"},
    {"RequestNewHostUpdate", NWSubscriber<RequestNewHostUpdate>, "02010d0c0b0a09000800"},
    {"CancelNewHostUpdate", NWSubscriber<CancelNewHostUpdate>, "02010d0c0b0a09000800"},
    {"RequestHostRemovedUpdate", NWSubscriber<RequestHostRemovedUpdate>, "02010d0c0b0a09000800"},
    {"CancelHostRemovedUpdate", NWSubscriber<CancelHostRemovedUpdate>, "02010d0c0b0a09000800"},
    {"RMAddHolderMessage", Holder<RMAddHolderMessage>, "0700 04030201 0201 0d0c0b0a"},
    {"RMReleaseHolderMessage", Holder<RMReleaseHolderMessage>, "0700 04030201 0201 0d0c0b0a"},
};

Bytes Written(const Message& message) {
    const MessageCodec* codec = FindMessageCodec(static_cast<int32_t>(message.module), message.id);
    // An ASSERT would return without a value, which a function with a result cannot do. So a
    // missing codec is recorded here, the write is skipped, and the empty result goes back to the
    // caller.
    EXPECT_NE(codec, nullptr);
    MemoryStream s;
    if (codec != nullptr) {
        codec->writer(message, s);
    }
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

TEST_F(RouterTest, EveryDirectoryNetworkAndResourceMessageHasItsWireBytes) {
    for (const WireCase& c : kWireCases) {
        // The cases share the same checks, so a failure has to say which message it belongs to.
        SCOPED_TRACE(c.name);
        const CountedPtr<Message> message = c.make();
        const Bytes expected = Hex(c.bytes);
        EXPECT_EQ(Written(*message), expected);

        // The reader takes exactly those bytes back into the same class.
        const MessageCodec* codec = FindMessageCodec(static_cast<int32_t>(message->module), message->id);
        ASSERT_NE(codec, nullptr);
        // Chunks of 5 bytes split fields: in a notice the provider's four-byte number lies at
        // offsets 4 to 7 and crosses the first boundary.
        ChunkedStream whole(expected, 5);
        CountedPtr<Message> read;
        codec->reader(read, whole);
        ASSERT_TRUE(read);
        EXPECT_FALSE(whole.Failed());
        // Bytes left over would mean that the reader takes fewer fields than the writer puts down.
        EXPECT_EQ(whole.ReadableBytes(), 0);
        // Through a reference to a polymorphic class typeid gives the class of the object itself,
        // so this compares the concrete classes and not Message with Message.
        const Message& read_message = *read;
        const Message& sent_message = *message;
        EXPECT_EQ(typeid(read_message), typeid(sent_message));
        // Writing again compares all the fields on the wire without naming them. A subscriber on
        // this host is read back as 0/0 and still gives its real address here.
        EXPECT_EQ(Written(*read), expected);

        // One byte short is a failed read.
        ChunkedStream cut(Bytes(expected.begin(), expected.end() - 1), 5);
        // The last field lacks its final byte in each case. Only the stream's failure is checked;
        // what the reader leaves in the pointer is not.
        codec->reader(read, cut);
        EXPECT_TRUE(cut.Failed());
    }
}

// The component has 32 bits in memory and 16 on the wire, so ff ff comes back as 0xFFFFFFFF and
// not as 0x0000FFFF.
TEST_F(RouterTest, ThisHostsOwnAddressIsReadBackAs00AndTheComponentIdSignExtended) {
    ChunkedStream s(Hex("ffff 02010d0c0b0a0900 0800"), 5);
    CountedPtr<Message> read;
    FindMessageCodec(kCPModule, 8)->reader(read, s);
    const auto* subscription = dynamic_cast<const CPRequestNewComponentUpdate*>(read.Get());
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(subscription->component, 0xFFFFFFFFu);
    EXPECT_EQ(subscription->subscriber, kSubscriber);
}

TEST(CodecTable, RowsHoldTheirModulesCountsAndNothingBeyond) {
    // The highest id of each kind in a module; -1 marks a module without requests. One-way ids
    // count from 0 and requests from 10000, so 10003 means four requests.
    const struct {
        int32_t module;
        uint16_t last_one_way;
        int32_t last_request;
    } rows[] = {{kCPModule, 13, 10003}, {kNWModule, 5, -1}, {kRMModule, 1, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        EXPECT_NE(FindMessageCodec(row.module, 0), nullptr);
        EXPECT_NE(FindMessageCodec(row.module, row.last_one_way), nullptr);
        EXPECT_EQ(FindMessageCodec(row.module, static_cast<uint16_t>(row.last_one_way + 1)), nullptr);
        if (row.last_request > 0) {
            EXPECT_NE(FindMessageCodec(row.module, 10000), nullptr);
            EXPECT_NE(FindMessageCodec(row.module, static_cast<uint16_t>(row.last_request)), nullptr);
        }
        // One past the last request, 10004 for the first row. For a module without requests the
        // very first request id, 10000, must already find nothing.
        EXPECT_EQ(
            FindMessageCodec(row.module, static_cast<uint16_t>(row.last_request > 0 ? row.last_request + 1 : 10000)),
            nullptr);
    }
    EXPECT_EQ(ModuleCounts(kDSModule).one_way, 114);
    EXPECT_EQ(ModuleCounts(kDSModule).requests, 94);
    EXPECT_EQ(ModuleCounts(kEGModule).requests, 1);
    // Numbers without a module's counts, a negative one among them, give zeros.
    EXPECT_EQ(ModuleCounts(26).one_way, 0);
    EXPECT_EQ(ModuleCounts(-1).requests, 0);
}

}  // namespace
}  // namespace module_message_tests
}  // namespace qp::testing
