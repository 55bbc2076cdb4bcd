// The shared field kinds of message catalogues: their bytes as a peer sees
// them, how they read back (also from a stream that runs short), the values a
// failed call leaves, and the lookup of a catalogue's handler tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes one value into a fresh stream and returns just the bytes up to the write position, so a
// comparison with a literal checks the width of the field as well as its contents.
template <typename K>
Bytes Written(const typename K::type& v) {
    MemoryStream s;
    K::Write(s, v);
    EXPECT_FALSE(s.Failed());
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// Read in chunks of 5 bytes, as the codec tests do, so that longer fields
// cross a refill.
template <typename K>
typename K::type ReadBack(const Bytes& bytes, typename K::type start = {}, bool* failed = nullptr) {
    ChunkedStream s(bytes, 5);
    // The caller's start value goes in before the read, so a test can tell a reader that stored
    // something from one that left the value alone.
    typename K::type v = start;
    K::Read(s, v);
    if (failed != nullptr) {
        *failed = s.Failed();
    }
    return v;
}

// The numbers have unequal bytes and a set top bit, so a swapped order or a lost sign shows:
// 0x81020304 must leave as 04 03 02 81.
TEST(FieldKinds, NumbersTravelLittleEndianInTheirWireWidths) {
    EXPECT_EQ(Written<WireU8>(0x81), (Bytes{0x81}));
    EXPECT_EQ(Written<WireBool>(1), (Bytes{0x01}));
    EXPECT_EQ(Written<WireU16>(0x8102), (Bytes{0x02, 0x81}));
    EXPECT_EQ(Written<WireI16>(-2), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(Written<WireU32>(0x81020304u), (Bytes{0x04, 0x03, 0x02, 0x81}));
    // A 32-bit enumeration keeps only its low 16 bits on the wire.
    EXPECT_EQ(Written<WireEnum16>(0x00012345), (Bytes{0x45, 0x23}));
    EXPECT_EQ(Written<WireEnum16>(-2), (Bytes{0xFE, 0xFF}));
    // The cut is the same for an unsigned enumeration type: of 0xFFFF8001 the low half 0x8001
    // travels, as 01 80.
    EXPECT_EQ((Written<WireEnum16Of<uint32_t>>(0xFFFF8001u)), (Bytes{0x01, 0x80}));
    EXPECT_EQ(Written<WireF32>(1.5f), (Bytes{0x00, 0x00, 0xC0, 0x3F}));
}

// Reading a flag turns a nonzero byte such as 0x7F into 1, while WireU8 keeps it. Enumerations are
// sign-extended from 16 bits, even into an unsigned type: FF FF becomes -1 or 0xFFFFFFFF.
TEST(FieldKinds, ReadersWidenFlagsAndEnumerationsAsPeersExpect) {
    EXPECT_EQ(ReadBack<WireBool>({0x7F}), 1);
    EXPECT_EQ(ReadBack<WireBool>({0x00}, 1), 0);
    EXPECT_EQ(ReadBack<WireU8>({0x7F}), 0x7F);
    EXPECT_EQ(ReadBack<WireI16>({0xFF, 0x7F}), 32767);
    EXPECT_EQ(ReadBack<WireI16>({0x00, 0x80}), -32768);
    EXPECT_EQ(ReadBack<WireEnum16>({0xFF, 0xFF}), -1);
    EXPECT_EQ(ReadBack<WireEnum16>({0xFF, 0x7F}), 32767);
    EXPECT_EQ(ReadBack<WireEnum16Of<uint32_t>>({0xFF, 0xFF}), 0xFFFFFFFFu);
    EXPECT_EQ(ReadBack<WireU32>({0x04, 0x03, 0x02, 0x81}), 0x81020304u);
    EXPECT_EQ(ReadBack<WireF32>({0x00, 0x00, 0xC0, 0x3F}), 1.5f);
}

// The start values differ from zero, so a reader that stored a partial or cleared value would be
// caught. One byte of a two-byte field is already a failure, not a small number.
TEST(FieldKinds, AShortStreamFailsAndLeavesTheValueAsItWas) {
    bool failed = false;
    EXPECT_EQ(ReadBack<WireI16>({0x01}, -7, &failed), -7);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadBack<WireBool>({}, 1, &failed), 1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadBack<WireF32>({0x00, 0x00}, 2.5f, &failed), 2.5f);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadBack<WireEnum16>({0x01}, 9, &failed), 9);
    EXPECT_TRUE(failed);
}

TEST(FieldKinds, TextsBlocksAndAddressesReadBackWhatWasWritten) {
    const CellString name = CellStringFromText("Name|1|\x41", -1);
    EXPECT_TRUE(CellStringEqual(ReadBack<WireText>(Written<WireText>(name)), name));

    ByteBlock block;
    // The zero in the middle shows that a block goes by its size and does not end at a zero byte.
    const uint8_t bytes[] = {1, 0, 0xFF};
    ASSERT_TRUE(ByteBlockFromData(block, bytes, sizeof bytes));
    EXPECT_TRUE(ByteBlockEqual(ReadBack<WireBytes>(Written<WireBytes>(block)), block));

    const MessageAddress address{{}, {7, 9}};
    EXPECT_EQ(ReadBack<WireAddress>(Written<WireAddress>(address)), address);
}

TEST(FieldKinds, AFailedCallLeavesEachKindsFailureValue) {
    uint16_t count = 5;
    WireU16::Empty(count);
    EXPECT_EQ(count, 0);

    uint32_t file = 5;
    // FailsAs swaps the value that Empty stores, here all bits set, for calls where 0 could be
    // taken for a real answer.
    FailsAs<WireU32, 0xFFFFFFFFu>::Empty(file);
    EXPECT_EQ(file, 0xFFFFFFFFu);

    int32_t type = 5;
    FailsAs<WireEnum16, -1>::Empty(type);
    EXPECT_EQ(type, -1);

    CellString kept = CellStringFromText("kept", -1);
    // Empty does nothing under this wrapper, so whatever the caller had before the failed call
    // remains.
    KeptOnFailure<WireText>::Empty(kept);
    EXPECT_TRUE(CellStringEqual(kept, CellStringFromText("kept", -1)));

    MessageAddress address{{}, {7, 9}};
    WireAddress::Empty(address);
    EXPECT_EQ(address, kNullMessageAddress);

    ByteBlock block;
    const uint8_t bytes[] = {1};
    ASSERT_TRUE(ByteBlockFromData(block, bytes, sizeof bytes));
    WireBytes::Empty(block);
    EXPECT_EQ(block.size, 0u);
}

TEST(FieldKinds, TheFailureWrappersKeepTheWireForm) {
    EXPECT_EQ((Written<FailsAs<WireU32, 0xFFFFFFFFu>>(0x01020304u)), Written<WireU32>(0x01020304u));
    EXPECT_EQ(Written<KeptOnFailure<WireU16>>(0x0102), Written<WireU16>(0x0102));
}

struct Pair {
    uint16_t first = 0;
    int32_t second = 0;
};
// The record passes itself to its base, which reaches Walk through it. Both parameters of Walk are
// generic, so one list of fields serves writing and reading, and its order is the wire order.
struct PairRecord : RecordKind<Pair, PairRecord> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.first));
        f(FieldAs<WireEnum16>(v.second));
    }
};

TEST(FieldKinds, ARecordWalksItsFieldsInOrderBothWays) {
    const Bytes bytes = Written<PairRecord>({0x0102, -1});
    // 0x0102 gives 02 01 and -1 gives FF FF: four bytes, although the second member is 32 bits
    // wide in memory.
    EXPECT_EQ(bytes, (Bytes{0x02, 0x01, 0xFF, 0xFF}));
    const Pair back = ReadBack<PairRecord>(bytes);
    EXPECT_EQ(back.first, 0x0102);
    EXPECT_EQ(back.second, -1);
}

int one_way_served = 0;
int request_served = 0;
void ServeOneWay(CountedPtr<Message>&) {
    ++one_way_served;
}
void ServeRequest(CountedPtr<Message>&) {
    ++request_served;
}

TEST(MessageCatalogue, AnIdFindsItsEntryOnlyWithinItsTable) {
    // Ids below 10000 index the one-way table directly and ids from 10000 on index the request
    // table less 10000, so 10001 is already past the single request. A null row reads the same as
    // an id outside the table.
    constexpr MessageHandler kOneWay[] = {nullptr, &ServeOneWay};
    constexpr MessageHandler kRequests[] = {&ServeRequest};
    struct Case {
        uint16_t id;
        MessageHandler expected;
    };
    const Case cases[] = {
        {0, nullptr},           {1, &ServeOneWay}, {2, nullptr},     {9999, nullptr},
        {10000, &ServeRequest}, {10001, nullptr},  {32768, nullptr}, {65535, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CatalogueEntryOf(c.id, kOneWay, kRequests), c.expected) << c.id;
    }
}

TEST(MessageCatalogue, OnlyUnlimitedCallsWaitWithoutLimit) {
    EXPECT_EQ(ClientWaitMs(ClientPath::kLocal), 1000);
    EXPECT_EQ(ClientWaitMs(ClientPath::kMessage), 1000);
    EXPECT_EQ(ClientWaitMs(ClientPath::kUnlimited), -1);
}

}  // namespace
}  // namespace qp::testing
