// Messages cut into Data packets and put back together: where packets split,
// the numbering of nested messages, the order in which packets are queued, and
// the messages that the reassembly delivers, discards or bounds.
#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/tests/link_probe.h"

#include <gtest/gtest.h>

#include <functional>

#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/tests/link_test_support.h"
#include "control/runtime/messaging/mailbox.h"

namespace qp::testing {
namespace {

// Runs a hook inside the send of a packet, as a transport that posts would.
class HookedManager : public RecordingManager {
public:
    bool SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) override {
        const bool taken = RecordingManager::SendOnLink(packet, link);
        if (on_send) {
            std::function<void()> hook = std::move(on_send);
            on_send = nullptr;
            hook();
        }
        return taken;
    }
    std::function<void()> on_send;
};

class PacketizerTest : public LinkTableTest {
protected:
    PacketizerTest() {
        LinkProbe::SetManager(kSocketManager, &hooked);
        Route(kHostB);
        Route(kHostC, kTcp0, &kHostB);
        hooked.sent.clear();
    }

    // Acknowledges every packet as it goes out; the Data packets in the order
    // they were sent.
    std::vector<Bytes> AckAll() {
        std::vector<Bytes> data;
        size_t seen = 0;
        while (LinkPacketsInFlight() != 0) {
            for (const HostAddress& host : {kHostB, kHostC}) {
                if (const CountedPtr<PacketBlock> in_flight = LinkInFlightTo(host)) {
                    const Bytes numbers(in_flight->Packet() + kMessageNumberAt,
                                        in_flight->Packet() + kDataPacketHeader);
                    LinkReceive(Received(Routed(kPacketAck, host, kOwnHost, numbers)), kTcp0);
                }
            }
        }
        for (; seen < hooked.sent.size(); ++seen) {
            const Bytes& f = hooked.sent[seen].frame;
            if (f[kFrameHeaderSize + kTypeAt] == kPacketData) {
                data.emplace_back(f.begin() + kFrameHeaderSize, f.end());
            }
        }
        return data;
    }

    static void WriteBytes(int32_t n, uint8_t first = 0) {
        for (int32_t i = 0; i < n; ++i) {
            StreamWriteU8(ThePacketizer(), static_cast<uint8_t>(first + i));
        }
    }
    static uint16_t Number(const Bytes& p) { return GetU16(p.data() + kMessageNumberAt); }
    static uint16_t Index(const Bytes& p) { return GetU16(p.data() + kFragmentIndexAt); }
    static uint16_t Count(const Bytes& p) { return GetU16(p.data() + kFragmentCountAt); }
    static int32_t DataBytes(const Bytes& p) { return GetU16(p.data()) - kDataPacketHeader; }

    HookedManager hooked;
};

struct SplitCase {
    int32_t bytes;                 // u8 values written
    bool then_u32;                 // and then one u32
    std::vector<int32_t> packets;  // data bytes per packet
};

TEST_F(PacketizerTest, PacketsCarryAtMost1003BytesAndNeverSplitAValue) {
    const SplitCase cases[] = {
        {1003, false, {1003}}, {1004, false, {1003, 1}}, {1001, true, {1001, 4}},
        {999, true, {1003}},   {0, false, {0}},          {2 * 1003 + 5, false, {1003, 1003, 5}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << (c.then_u32 ? " + u32" : ""));
        hooked.sent.clear();
        const uint16_t number = LinkProbe::MessageCounter(ThePacketizer());
        ThePacketizer().BeginMessage(kHostB);
        WriteBytes(c.bytes);
        if (c.then_u32) {
            StreamWriteU32(ThePacketizer(), 0xA1B2C3D4);
        }
        ThePacketizer().EndMessage();
        const std::vector<Bytes> packets = AckAll();
        ASSERT_EQ(packets.size(), c.packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(DataBytes(packets[i]), c.packets[i]);
            EXPECT_EQ(Number(packets[i]), number);
            EXPECT_EQ(Index(packets[i]), i);
            EXPECT_EQ(Count(packets[i]), packets.size());
            EXPECT_EQ(GetHost(packets[i].data() + kSourceAt), kOwnHost);
            EXPECT_EQ(GetHost(packets[i].data() + kDestinationAt), kHostB);
        }
        if (c.then_u32) {
            const Bytes& last = packets.back();
            EXPECT_EQ(GetU32(last.data() + last.size() - 4), 0xA1B2C3D4u);
        }
        EXPECT_EQ(LinkProbe::MessageCounter(ThePacketizer()), static_cast<uint16_t>(number + 1));
    }
}

TEST_F(PacketizerTest, AMessageNestedInTheWritingOfAnotherKeepsBothWholeAndNumbered) {
    const uint16_t outer = LinkProbe::MessageCounter(ThePacketizer());
    ThePacketizer().BeginMessage(kHostB);
    WriteBytes(1000, 1);
    // A codec writer that posts to a third host before its own value.
    ThePacketizer().BeginMessage(kHostC);
    EXPECT_EQ(LinkProbe::StackDepth(ThePacketizer()), 1);
    WriteBytes(5, 100);
    ThePacketizer().EndMessage();
    EXPECT_EQ(LinkProbe::StackDepth(ThePacketizer()), 0);
    WriteBytes(1000, 50);
    ThePacketizer().EndMessage();

    const std::vector<Bytes> packets = AckAll();
    ASSERT_EQ(packets.size(), 3u);
    // The nested message went first, whole.
    EXPECT_EQ(GetHost(packets[0].data() + kDestinationAt), kHostC);
    EXPECT_EQ(Number(packets[0]), static_cast<uint16_t>(outer + 1));
    EXPECT_EQ(DataBytes(packets[0]), 5);
    EXPECT_EQ(packets[0][kDataAt], 100);
    // The outer one went on where it stopped, every packet under its own number.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(GetHost(packets[i].data() + kDestinationAt), kHostB);
        EXPECT_EQ(Number(packets[i]), outer);
        EXPECT_EQ(Count(packets[i]), 2);
    }
    EXPECT_EQ(DataBytes(packets[1]), 1003);
    EXPECT_EQ(packets[1][kDataAt + 999], 1000 % 256);
    EXPECT_EQ(packets[1][kDataAt + 1000], 50) << "the outer message's bytes follow on in its packet";
    EXPECT_EQ(DataBytes(packets[2]), 997);
}

TEST_F(PacketizerTest, AMessagePostedWhileAnotherIsQueuedGoesBeforeItsRemainingPackets) {
    ThePacketizer().BeginMessage(kHostB);
    WriteBytes(1500);
    hooked.on_send = [] {
        ThePacketizer().BeginMessage(kHostC);
        WriteBytes(7);
        ThePacketizer().EndMessage();
    };
    ThePacketizer().EndMessage();
    const std::vector<Bytes> packets = AckAll();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(GetHost(packets[0].data() + kDestinationAt), kHostB);
    EXPECT_EQ(Index(packets[0]), 0);
    EXPECT_EQ(GetHost(packets[1].data() + kDestinationAt), kHostC);
    EXPECT_EQ(GetHost(packets[2].data() + kDestinationAt), kHostB);
    EXPECT_EQ(Index(packets[2]), 1);
    EXPECT_EQ(Number(packets[0]), Number(packets[2]));
}

// The receiving side: Data packets from hosts, handed straight to the
// reassembly, and a mailbox that takes the messages.
class ReassemblyTest : public LinkTableTest {
protected:
    // The first bytes of a message of module 7, id `id`, for the mailbox.
    Bytes Header(uint16_t id) const {
        Bytes b = U16Bytes(mailbox.address.slot);
        Append(b, U16Bytes(mailbox.address.generation));
        Append(b, U16Bytes(7));
        Append(b, U16Bytes(id));
        return b;
    }
    static void Give(const HostAddress& from, uint16_t number, uint16_t index, uint16_t count, const Bytes& data) {
        TheReassembly().Receive(Received(Routed(kPacketData, from, kOwnHost, Numbers(number, index, count, data))), 0);
    }
    // The values of the notes delivered since the last call.
    std::vector<uint32_t> Delivered() {
        std::vector<uint32_t> values;
        CountedPtr<Message> m;
        while (MailboxTake(mailbox, m) == 0) {
            if (const auto* note = dynamic_cast<const TestNote*>(m.Get())) {
                values.push_back(note->value);
            }
        }
        return values;
    }
    static Bytes Value(uint32_t v) {
        Bytes b(4);
        PutU32(b.data(), v);
        return b;
    }

    Mailbox mailbox;
};

TEST_F(ReassemblyTest, MessagesComeWholeInArrivalOrderAndEachEmptiesItsSource) {
    Bytes one = Header(0);
    Append(one, Value(11));
    Give(kHostB, 1, 0, 1, one);
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), 0);
    Bytes two = Header(0);
    Append(two, Value(22));
    Give(kHostB, 2, 0, 1, two);
    EXPECT_EQ(Delivered(), (std::vector<uint32_t>{11, 22}));

    // Three fragments, another host's message between them; the value rides in
    // the second, and what the reader leaves is dropped.
    Give(kHostB, 3, 0, 3, Header(1));
    Give(kHostC, 9, 0, 1, [&] {
        Bytes other = Header(2);
        Append(other, Value(99));
        return other;
    }());
    Give(kHostB, 3, 1, 3, Value(33));
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), 1);
    Give(kHostB, 3, 2, 3, {0xEE});
    EXPECT_EQ(Delivered(), (std::vector<uint32_t>{99, 33}));
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), 0);
}

TEST_F(ReassemblyTest, MessagesWhosePacketsDisagreeAreDiscarded) {
    const struct {
        const char* name;
        std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> packets;  // number, index, count
    } cases[] = {
        {"a middle fragment lost", {{1, 0, 3}, {1, 2, 3}}},
        {"the last fragment lost, the next message mixed in", {{1, 0, 2}, {2, 0, 2}, {2, 1, 2}}},
        {"first and last of different messages", {{1, 0, 2}, {2, 1, 2}}},
        {"fragment count 0 waits for the next last fragment", {{1, 0, 0}, {2, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [number, index, count] : c.packets) {
            Bytes data = index == 0 ? Header(0) : Bytes{};
            if (index + 1 == count) {
                Append(data, Value(7));
            }
            Give(kHostB, number, index, count, data);
        }
        EXPECT_TRUE(Delivered().empty());
        EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), 0);
        EXPECT_EQ(TheReassembly().HeldPackets(), 0);
    }
}

TEST_F(ReassemblyTest, AMessageCutShortFailsInsteadOfReadingOn) {
    // The note's u32 would run past the last packet; a request of module 7
    // cut short gets no delivery either.
    Bytes header = Header(0);
    Give(kHostB, 1, 0, 2, header);
    Give(kHostB, 1, 1, 2, {0x01, 0x02});
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), 0);
    EXPECT_EQ(TheReassembly().ReadableBytes(), 0);
}

TEST_F(ReassemblyTest, IncompleteMessagesAreBoundedAndGoWithTheirHost) {
    // One incomplete message from each of 33 hosts: the oldest goes.
    for (uint16_t i = 1; i <= kReassemblySources + 1; ++i) {
        Give({i, i}, 1, 0, 2, Header(0));
    }
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), kReassemblySources);
    Give({2, 2}, 1, 1, 2, Value(6));
    EXPECT_EQ(Delivered(), std::vector<uint32_t>{6});
    Give({1, 1}, 1, 1, 2, Value(5));
    EXPECT_TRUE(Delivered().empty()) << "host 1's first fragment went";

    // A host that goes takes its incomplete message with it.
    Route(kHostB);
    Give(kHostB, 1, 0, 2, Header(0));
    const int32_t sources = LinkProbe::SourceCount(TheReassembly());
    LinkDropHost(kHostB);
    EXPECT_EQ(LinkProbe::SourceCount(TheReassembly()), sources - 1);

    // A host that never ends its message holds at most 4096 packets.
    for (int32_t i = 0; i < kReassemblyPackets + 10; ++i) {
        Give(kHostC, 1, static_cast<uint16_t>(i), 0, {0});
    }
    EXPECT_LE(TheReassembly().HeldPackets(), kReassemblyPackets);
}

}  // namespace
}  // namespace qp::testing
