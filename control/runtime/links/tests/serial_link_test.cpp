// Serial links without devices: the frame receiver over bytes as they come off a
// line, the frames the link writes, as bytes, and its state machine against a
// scripted peer: rate negotiation, acknowledged sending, resends and restarts.
#include "control/runtime/links/serial_link.h"
#include "control/runtime/links/tests/link_probe.h"

#include <gtest/gtest.h>

#include "control/runtime/streams/checksum.h"
#include "control/runtime/links/serial_frame.h"
#include "control/runtime/links/tests/link_test_support.h"
#include "control/runtime/messaging/mailbox.h"

namespace qp::testing {
namespace {

// A frame as it stands on the line: sync word, header (hops and sender 0),
// payload, checksum.
Bytes LineFrame(uint8_t type, uint16_t counter, const Bytes& payload) {
    // The layout built here is 2 sync bytes, 12 zero bytes for the two hosts, the length at offset
    // 14, the type at 16, the counter at 17 and the payload from 19. A rate frame has 4 payload
    // bytes, so its length field reads 7 and it takes 27 bytes on the line. Tests below that index
    // into raw frames rely on these offsets.
    Bytes f{0x57, 0xAA};
    Append(f, Bytes(12, 0));
    // The length field counts the type byte, the two counter bytes and the payload, but not the
    // hosts, the length itself or the checksum.
    Append(f, U16Bytes(static_cast<uint16_t>(payload.size() + kFrameLengthExtra)));
    f.push_back(type);
    Append(f, U16Bytes(counter));
    Append(f, payload);
    Bytes sum(4);
    // The sum is taken before it is appended and starts at f[0], so it covers the sync word as
    // well as the header and payload.
    PutU32(sum.data(), ByteSum32(f.data(), static_cast<int32_t>(f.size())));
    Append(f, sum);
    return f;
}

Bytes Rate(uint32_t rate) {
    Bytes b(4);
    PutU32(b.data(), rate);
    return b;
}

// The frames found in the bytes, each as {type, frame length}.
std::vector<std::pair<uint8_t, uint16_t>> Frames(SerialFrameReceiver& r) {
    std::vector<std::pair<uint8_t, uint16_t>> found;
    CountedPtr<PacketBlock> frame;
    // Draining until NextFrame fails leaves an incomplete frame in the receiver, so a caller can
    // append more bytes and call again.
    while (r.NextFrame(frame)) {
        found.emplace_back(frame->FrameHeader()[kFrameTypeAt], FrameLength(*frame));
    }
    return found;
}

TEST(SerialFrameReceiver, FindsGoodFramesAndSkipsWhatIsNotOne) {
    const Bytes small = LineFrame(kFrameRateProposal, 1, Rate(9600));
    // The three bytes taken off make room for type and counter, so this frame's length field is
    // exactly kMaxFrameLength; the next one is a single byte over it.
    const Bytes longest = LineFrame(kFrameRouted, 2, Bytes(kMaxFrameLength - 3, 0x55));
    Bytes too_long = LineFrame(kFrameRouted, 3, Bytes(kMaxFrameLength - 2, 0x55));
    Bytes bad_sum = small;
    // One flipped bit in the last checksum byte leaves sync word, length and payload intact, so
    // the sum alone tells this frame from a good one.
    bad_sum.back() ^= 1;
    Bytes too_short = small;
    // Bytes 14 and 15 are the length field, low byte first. A length of 2 cannot even hold the
    // type and the counter, which take 3.
    too_short[14] = 2;
    too_short[15] = 0;
    // The garbage case ends in 0x57 directly before a real 0x57 0xAA, so the receiver must try the
    // second 0x57 as a new start instead of dropping it with the first. The case over many reads
    // cuts after one sync byte and again after byte 14, between the two halves of the length
    // field. The rejected frames are each followed by a good one, which must still be found.
    const struct {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::pair<uint8_t, uint16_t>> frames;
    } cases[] = {
        {"a frame of the longest length", {longest}, {{kFrameRouted, 1045}}},
        {"garbage, then a frame", {{0x00, 0x57, 0x11, 0xAA, 0x57}, small}, {{kFrameRateProposal, 7}}},
        {"two frames in one read",
         {[&] {
             Bytes two = small;
             Append(two, LineFrame(kFrameSerialAck, 9, {1, 0}));
             return two;
         }()},
         {{kFrameRateProposal, 7}, {kFrameSerialAck, 5}}},
        {"one frame over many reads",
         {Bytes(small.begin(), small.begin() + 1), Bytes(small.begin() + 1, small.begin() + 15),
          Bytes(small.begin() + 15, small.end())},
         {{kFrameRateProposal, 7}}},
        {"a length above 1045, then a frame", {too_long, small}, {{kFrameRateProposal, 7}}},
        {"a bad checksum, then a frame", {bad_sum, small}, {{kFrameRateProposal, 7}}},
        {"a length below 3, then a frame", {too_short, small}, {{kFrameRateProposal, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialFrameReceiver r;
        std::vector<std::pair<uint8_t, uint16_t>> found;
        for (const Bytes& read : c.reads) {
            r.Append(read.data(), static_cast<int32_t>(read.size()));
            // Frames are taken after every read, so the search position and any partial frame have
            // to survive between Append calls.
            const auto more = Frames(r);
            found.insert(found.end(), more.begin(), more.end());
        }
        EXPECT_EQ(found, c.frames);
    }
}

TEST(SerialFrameReceiver, HoldsAtMostItsRoomAndKeepsTheBytesAfterAFrame) {
    testsupport::RuntimeStateScope runtime;
    SerialFrameReceiver r;
    const Bytes frame = LineFrame(kFrameSerialAck, 4, {4, 0});
    // More bytes than the receiver has room for; Append keeps the first kReceiveRoom of them and
    // the rest are dropped. Every byte is the first half of a sync word, but no 0xAA ever follows.
    Bytes lots(3000, 0x57);
    r.Append(lots.data(), static_cast<int32_t>(lots.size()));
    EXPECT_EQ(LinkProbe::Held(r), kReceiveRoom);
    EXPECT_TRUE(Frames(r).empty());
    // A single trailing 0x57 may stay, since the next byte to arrive could complete a sync word.
    EXPECT_LE(LinkProbe::Held(r), 1) << "no sync word among them";

    Bytes two = frame;
    // These three bytes are the start of a further frame and must not be lost when the first one
    // is handed out.
    Append(two, {0x57, 0xAA, 0x00});
    // Clears what the flood above left behind, so that the counts below start from an empty
    // receiver.
    r.Reset();
    r.Append(two.data(), static_cast<int32_t>(two.size()));
    CountedPtr<PacketBlock> got;
    ASSERT_TRUE(r.NextFrame(got));
    // The block holds the frame from its sync word through its checksum, byte for byte as it came
    // off the line.
    EXPECT_EQ(Bytes(got->At(kSyncAt), got->At(kSyncAt) + frame.size()), frame);
    EXPECT_FALSE(r.NextFrame(got));
    EXPECT_EQ(LinkProbe::Held(r), 3);
    // The sync word has been found but the header is still incomplete, and the state reads 1 at
    // that point.
    EXPECT_EQ(LinkProbe::State(r), 1);
}

// A line that keeps what the link queues and the rates it switches to.
class FakeLine : public SerialLine {
public:
    bool SerialQueueWrite(const CountedPtr<PacketBlock>& block, int32_t offset, int32_t length,
                          uint16_t delay) override {
        // A refused write returns before anything is recorded, so it leaves no trace in writes or
        // delays.
        if (!accept) {
            return false;
        }
        // The bytes are copied at the time of the call, so later changes to the block do not alter
        // what a test compares.
        writes.push_back(Bytes(block->At(offset), block->At(offset) + length));
        delays.push_back(delay);
        return true;
    }
    void SerialSwitchRate(uint32_t rate) override { rates.push_back(rate); }

    // The type of every frame written, and clears them.
    std::vector<uint8_t> TakeTypes() {
        std::vector<uint8_t> types;
        for (const Bytes& w : writes) {
            // kFrameTypeAt counts from the frame header, which follows the 2 sync bytes.
            types.push_back(w[2 + kFrameTypeAt]);
        }
        // Only writes is emptied. An index into delays matches the same index in writes only until
        // the first clear.
        writes.clear();
        return types;
    }

    std::vector<Bytes> writes;
    std::vector<uint16_t> delays;
    std::vector<uint32_t> rates;
    bool accept = true;
};

class SerialLinkTest : public LinkTableTest {
protected:
    SerialLinkTest() {
        line = CountedNew<FakeLine>();
        // Opening already sets the start rate and writes a proposal, so each test begins with one
        // entry in rates and one in writes.
        link.SerialLinkOpen(line, kLink);
    }
    void Peer(uint8_t type, uint16_t counter, const Bytes& payload) {
        const Bytes f = LineFrame(type, counter, payload);
        link.SerialLinkReceive(f.data(), static_cast<int32_t>(f.size()));
    }
    void Polls(int n) {
        for (int i = 0; i < n; ++i) {
            link.SerialLinkPoll();
        }
    }
    // Negotiates with a peer that proposes `rate`; the link ends up.
    void Negotiate(uint32_t rate = kMaxBaudRate) {
        // Each frame moves the link one state on: negotiating to switching, switching to
        // confirming, confirming to up. The confirm's counter 0 also becomes the last delivered
        // counter, so data frames that follow need another counter to count as new.
        Peer(kFrameRateProposal, 0, Rate(rate));
        Peer(kFrameRateSwitch, 0, Rate(rate));
        Peer(kFrameRateConfirm, 0, Rate(rate));
        ASSERT_EQ(LinkProbe::State(link), kSerialUp);
        // Drops the negotiation's own frames so that writes starts empty; the rates are kept.
        line->TakeTypes();
    }
    // A packet to send, its frame header filled by the link layer.
    static CountedPtr<PacketBlock> Packet() {
        // Each call builds a new block with the same contents, so frames made from them differ on
        // the line by the counter the link puts in, and by the checksum.
        CountedPtr<PacketBlock> b = Received(Routed(kPacketConnect, kOwnHost, kHostB));
        FillFrameHeader(*b, kHostB, kOwnHost, kFrameRouted);
        return b;
    }

    static constexpr LinkId kLink{kSerialManager, 1, 0};
    CountedPtr<FakeLine> line;
    SerialLink link;
};

TEST_F(SerialLinkTest, FramesItWritesAsBytes) {
    // At the open: back to 9600, and a proposal of 115200.
    EXPECT_EQ(line->rates, std::vector<uint32_t>{9600});
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(line->writes[0], LineFrame(kFrameRateProposal, 0, Rate(115200)));
    EXPECT_EQ(line->delays[0], 0);

    Negotiate();
    // The proposals carry counter 0, and the peer's confirm moves the sequence to 1, which the
    // first data frame then uses.
    EXPECT_EQ(LinkProbe::SendSequence(link), 1);
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    ASSERT_EQ(line->writes.size(), 1u);
    Bytes expected{0x57, 0xAA};
    Append(expected, HostBytes(kHostB));
    Append(expected, HostBytes(kOwnHost));
    Append(expected, {0x12, 0x00, 0x00, 0x01, 0x00});  // frame length 18, routed, counter 1
    Append(expected, Routed(kPacketConnect, kOwnHost, kHostB));
    Bytes sum(4);
    PutU32(sum.data(), ByteSum32(expected.data(), static_cast<int32_t>(expected.size())));
    Append(expected, sum);
    EXPECT_EQ(line->writes[0], expected);

    // The Ack of a peer's data frame carries its counter, and this link's
    // sequence as its own counter.
    line->writes.clear();
    Peer(kFrameRouted, 0x4321, Routed(kPacketConnect, kHostB, kOwnHost));
    ASSERT_EQ(line->writes.size(), 1u);
    // The packet sent above is still unacknowledged, so the sequence is still 1; a pending send
    // does not hold back an Ack. The payload is 0x4321 with its low byte first.
    EXPECT_EQ(line->writes[0], LineFrame(kFrameSerialAck, 1, {0x21, 0x43}));
}

TEST_F(SerialLinkTest, EachSideSwitchesToTheRateTheOtherProposedAtMost115200) {
    const struct {
        uint32_t proposed;
        uint32_t agreed;
    } cases[] = {{230400, 115200}, {19200, 19200}, {115200, 115200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        link.SerialLinkRestart();
        line->TakeTypes();
        line->rates.clear();
        Peer(kFrameRateProposal, 0, Rate(c.proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialSwitching);
        // The link answers a proposal with its own, now at the agreed rate, and then a switch.
        ASSERT_EQ(line->writes.size(), 2u);
        // Offset 19 is where the payload starts: 2 sync, 12 host, 2 length, 1 type and 2 counter
        // bytes.
        EXPECT_EQ(GetU32(line->writes[0].data() + 19), c.agreed);
        EXPECT_EQ(line->TakeTypes(), (std::vector<uint8_t>{kFrameRateProposal, kFrameRateSwitch}));
        Peer(kFrameRateProposal, 0, Rate(c.proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialSwitching) << "a second proposal is ignored";
        Peer(kFrameRateSwitch, 0, Rate(c.proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialConfirming);
        // The line changes rate when the peer's switch arrives, not at the proposal. In the first
        // case that switch says 230400 and the line still goes to 115200, so the agreed rate
        // decides and not the one in the switch.
        EXPECT_EQ(line->rates, std::vector<uint32_t>{c.agreed});
        EXPECT_EQ(line->TakeTypes(), std::vector<uint8_t>{kFrameRateConfirm});
        const uint16_t sequence = LinkProbe::SendSequence(link);
        Peer(kFrameRateConfirm, 77, Rate(c.proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialUp);
        EXPECT_EQ(LinkProbe::SendSequence(link), sequence + 1);
        // The confirm's counter seeds the check for repeated frames, so a data frame numbered 77
        // would now count as already delivered.
        EXPECT_EQ(LinkProbe::LastDelivered(link), 77);
        EXPECT_EQ(line->TakeTypes(), std::vector<uint8_t>{kFrameRateConfirm});
        Peer(kFrameRateConfirm, 78, Rate(c.proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialUp) << "a late confirm is ignored";
    }
    // A proposal of another length is no proposal.
    link.SerialLinkRestart();
    Peer(kFrameRateProposal, 0, {1, 2, 3});
    EXPECT_EQ(LinkProbe::State(link), kSerialNegotiating);
}

TEST_F(SerialLinkTest, AProposedRateOutsideTheLinksListIsRefusedAndTheLinkKeepsNegotiating) {
    // Being below the maximum is not enough: 100000 and 9601 are refused because they are not in
    // the list, just as 0 is.
    for (const uint32_t proposed : {14400u, 0u, 1200u, 4800u, 9601u, 100000u}) {
        SCOPED_TRACE(proposed);
        link.SerialLinkRestart();
        line->TakeTypes();
        line->rates.clear();
        Peer(kFrameRateProposal, 0, Rate(proposed));
        EXPECT_EQ(LinkProbe::State(link), kSerialNegotiating);
        EXPECT_TRUE(line->TakeTypes().empty()) << "no answer, no switch";
        // A switch out of step restarts the link, which sets the start rate
        // and never the refused one; then a listed rate is still agreed.
        Peer(kFrameRateSwitch, 0, Rate(proposed));
        EXPECT_EQ(line->rates, std::vector<uint32_t>{kInitialBaudRate});
        Peer(kFrameRateProposal, 0, Rate(38400));
        EXPECT_EQ(LinkProbe::State(link), kSerialSwitching);
        Peer(kFrameRateSwitch, 0, Rate(38400));
        EXPECT_EQ(line->rates.back(), 38400u);
    }
}

TEST_F(SerialLinkTest, FramesOutOfStepRestartTheLink) {
    const struct {
        const char* name;
        int32_t state;  // reached by the peer frames before
        uint8_t type;
        bool restarts;
    } cases[] = {
        {"data while negotiating", kSerialNegotiating, kFrameRouted, true},
        {"ack while negotiating", kSerialNegotiating, kFrameSerialAck, true},
        {"switch while negotiating", kSerialNegotiating, kFrameRateSwitch, true},
        {"confirm while switching", kSerialSwitching, kFrameRateConfirm, true},
        {"data while confirming", kSerialConfirming, kFrameToAll, true},
        {"proposal while confirming", kSerialConfirming, kFrameRateProposal, true},
        {"proposal while up", kSerialUp, kFrameRateProposal, true},
        {"switch while up", kSerialUp, kFrameRateSwitch, true},
        {"ack while up and idle", kSerialUp, kFrameSerialAck, false},
        {"confirm while up", kSerialUp, kFrameRateConfirm, false},
        {"unknown type while up", kSerialUp, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.SerialLinkRestart();
        const uint8_t steps[] = {kFrameRateProposal, kFrameRateSwitch, kFrameRateConfirm};
        // The state's value doubles as the number of peer frames needed to reach it: 0 for
        // negotiating, up to 3 for up. Renumbering the states would break this loop, which the
        // ASSERT below would show.
        for (int32_t i = 0; i < c.state && i < 3; ++i) {
            Peer(steps[i], 0, Rate(kMaxBaudRate));
        }
        ASSERT_EQ(LinkProbe::State(link), c.state);
        line->TakeTypes();
        line->rates.clear();
        // The payload is a valid maximum rate for every type, so a restart comes from the frame's
        // type in that state and not from a refused rate.
        Peer(c.type, 5, Rate(kMaxBaudRate));
        if (c.restarts) {
            EXPECT_EQ(LinkProbe::State(link), kSerialNegotiating);
            EXPECT_EQ(line->TakeTypes(), std::vector<uint8_t>{kFrameRateProposal});
            EXPECT_EQ(line->rates, std::vector<uint32_t>{9600});
        } else {
            EXPECT_EQ(LinkProbe::State(link), c.state);
        }
    }
}

TEST_F(SerialLinkTest, APacketIsSentUpToFourTimesThenTheLinkRestarts) {
    EXPECT_FALSE(link.SerialLinkSend(Packet())) << "not up";
    Negotiate();
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    EXPECT_EQ(LinkProbe::State(link), kSerialAwaitingAck);
    // The first packet is in flight and is not counted; the second waits behind it.
    EXPECT_EQ(LinkProbe::QueuedPackets(link), 1);
    const Bytes first = line->writes.at(0);
    line->writes.clear();
    // Each round is four silent polls and a resend on the fifth. Three rounds after the first
    // sending make four sendings in 15 polls, and the restart comes at the 20th.
    for (int sending = 2; sending <= 4; ++sending) {
        Polls(4);
        EXPECT_TRUE(line->writes.empty());
        Polls(1);
        ASSERT_EQ(line->writes.size(), 1u) << "sending " << sending;
        // Keeping the counter lets the peer recognise a resend as a frame it may already have.
        EXPECT_EQ(line->writes[0], first) << "the same frame, the same counter";
        line->writes.clear();
    }
    Polls(5);
    EXPECT_EQ(LinkProbe::State(link), kSerialNegotiating);
    EXPECT_EQ(LinkProbe::QueuedPackets(link), 0) << "the queued packets are lost";
    EXPECT_EQ(line->TakeTypes(), std::vector<uint8_t>{kFrameRateProposal});
    EXPECT_EQ(line->rates.back(), 9600u);
    // Unanswered proposals are repeated every five ticks.
    Polls(5);
    EXPECT_EQ(line->TakeTypes(), std::vector<uint8_t>{kFrameRateProposal});
}

TEST_F(SerialLinkTest, AnAckOfTheFrameInFlightSendsTheNext) {
    Negotiate();
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    line->writes.clear();
    // The frame in flight has counter 1. What is matched is the counter in the payload; the Ack's
    // own frame counter is 0 throughout this test.
    Peer(kFrameSerialAck, 0, U16Bytes(0));
    EXPECT_TRUE(line->writes.empty()) << "an Ack of another frame";
    Peer(kFrameSerialAck, 0, U16Bytes(1));
    // The matching Ack advances the sequence first, so the queued packet leaves with counter 2.
    EXPECT_EQ(LinkProbe::SendSequence(link), 2);
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(GetU16(line->writes[0].data() + 2 + kFrameCounterAt), 2);
    Peer(kFrameSerialAck, 0, U16Bytes(2));
    EXPECT_EQ(LinkProbe::State(link), kSerialUp);
    // A frame the line refuses restarts the link.
    line->accept = false;
    EXPECT_FALSE(link.SerialLinkSend(Packet()));
    EXPECT_EQ(LinkProbe::State(link), kSerialNegotiating);
}

// A peer that sends faster than it acknowledges cannot make the link hold its
// answers without bound.
TEST_F(SerialLinkTest, TheQueueBehindTheFrameInFlightIsBounded) {
    Negotiate();
    ASSERT_TRUE(link.SerialLinkSend(Packet()));
    int queued = 0;
    // The bound of twice the limit ends the loop even if the queue had none, so that failure shows
    // up as a wrong count and not as a hang.
    while (queued <= 2 * kSerialQueueLimit && link.SerialLinkSend(Packet())) {
        ++queued;
    }
    // The packet in flight has its own place, so kSerialQueueLimit + 1 packets are accepted in all
    // before a send is refused. The refusal leaves the link's state alone, unlike a write the line
    // refuses.
    EXPECT_EQ(queued, kSerialQueueLimit);
    EXPECT_EQ(LinkProbe::QueuedPackets(link), kSerialQueueLimit);
    EXPECT_EQ(LinkProbe::State(link), kSerialAwaitingAck) << "the link goes on";
    // The Ack moves the head of the queue into flight, which frees one place.
    Peer(kFrameSerialAck, 0, U16Bytes(1));
    EXPECT_TRUE(link.SerialLinkSend(Packet())) << "room again once a frame is acknowledged";
}

TEST_F(SerialLinkTest, ARepeatedFrameIsAcknowledgedAgainButDeliveredOnce) {
    Route(kHostB, kLink);
    Mailbox mailbox;
    // The message opens with the mailbox's slot and generation, so delivery can be seen as a count
    // in its queue.
    Bytes message = U16Bytes(mailbox.address.slot);
    Append(message, U16Bytes(mailbox.address.generation));
    Append(message, {0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    const Bytes data = Routed(kPacketData, kHostB, kOwnHost, Numbers(1, 0, 1, message));
    Negotiate();
    Peer(kFrameRouted, 9, data);
    Peer(kFrameRouted, 9, data);
    // The repeat needs its own Ack, because a peer whose first Ack was lost would otherwise go on
    // resending.
    EXPECT_EQ(line->TakeTypes(), (std::vector<uint8_t>{kFrameSerialAck, kFrameSerialAck}));
    EXPECT_EQ(mailbox.queue.Count(), 1);
    // The payload is the same as before, so repeats are told by the counter and not by the
    // contents.
    Peer(kFrameRouted, 10, data);
    EXPECT_EQ(mailbox.queue.Count(), 2) << "the next counter is delivered";
}

}  // namespace
}  // namespace qp::testing
