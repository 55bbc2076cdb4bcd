// The sonar module's catalogue as a peer sees it (sizes, byte forms, every
// class's round trip), its client without a unit, and its settings over this
// host's data store.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <tuple>
#include <vector>

#include "control/clients/sn_client.h"
#include "control/clients/tests/settings_store_test.h"
#include "control/clients/tests/unit_samples.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

// The payload size of a class with its fields as constructed (no cells; the
// log settings carry their default file name).
template <typename Class>
size_t PayloadSize() {
    CountedPtr<Class> message = CountedNew<Class>();
    return CodecWritten(kSNModule, *message).size();
}

// One row of the catalogue check. The function pointers hide the message class, so a plain loop
// can run the templates for classes of different types.
struct Sized {
    uint16_t id;
    void (*round_trip)();
    size_t (*size)();
};
// Only the id and the class are used; the other parameters are there to fit the shape in which the
// message list calls its macros. The trailing comma lets the expansions stand side by side in an
// initializer.
#define QP_SN_TEST_ONE(m, id, Class, ...) Sized{id, &ExpectRoundTrip<Class>, &PayloadSize<Class>},
// A request gives two rows, one for itself and one for its reply, since both have an id and a wire
// form of their own.
#define QP_SN_TEST_REQUEST(m, id, Class, Call, parameters, reply_id, Reply, results) \
    Sized{id, &ExpectRoundTrip<Class>, &PayloadSize<Class>},                         \
        Sized{reply_id, &ExpectRoundTrip<Reply>, &PayloadSize<Reply>},
// The rows are generated from the client's own message list, so a message added there turns up
// here by itself and then needs its size in the tables below.
const Sized kEveryClass[] = {QP_SN_MESSAGES(, QP_SN_TEST_ONE, QP_SN_TEST_ONE, QP_SN_TEST_ONE, QP_SN_TEST_REQUEST)};

// Payload bytes by id, 0 to 51 then 10000 to 10011; id 28 without cells and
// id 44 with the default name "Chart1.slg" (13 bytes and the name's 10).
constexpr size_t kOneWayBytes[52] = {2,  13, 17, 7,  0, 20,  4,    4,  4,  11, 11, 16, 6,  28, 12, 12, 12, 12,
                                     12, 12, 12, 17, 0, 5,   15,   6,  14, 12, 18, 9,  19, 9,  5,  1,  16, 4,
                                     6,  4,  1,  4,  8, 772, 2316, 16, 23, 5,  12, 12, 10, 4,  5,  0};
// Indexed by id minus kFirstRequestId, with requests and replies mixed: id 10002 is entry 2, 46
// bytes.
constexpr size_t kRequestBytes[12] = {20, 18, 46, 0, 0, 0, 0, 0, 0, 3, 4, 0};

TEST(SNCatalogue, EveryIdHasItsCodecItsPayloadSizeAndReadsBackWhatItWrote) {
    ExpectCodecRowCovers(kSNModule, 52, 12);
    // 52 one-way ids and 12 request and reply ids make 64. The count has to hold before the loop,
    // because the ids index the two fixed-size tables.
    EXPECT_EQ(std::size(kEveryClass), 64u);
    // Taken before the first round trip; the messages built and read in the loop have to give back
    // all they allocated.
    const int32_t heap = HeapUsage();
    for (const Sized& c : kEveryClass) {
        SCOPED_TRACE(c.id);
        c.round_trip();
        EXPECT_EQ(c.size(), c.id >= kFirstRequestId ? kRequestBytes[c.id - kFirstRequestId] : kOneWayBytes[c.id]);
    }
    EXPECT_EQ(HeapUsage(), heap);
}

TEST(SNCatalogue, RangeCellsGoCutoffLimitsCountFlagCellsThenTheTrailingWords) {
    // The second and third fields, 0x0102 and 0x0304, are the trailing words: they close the
    // message as 0201 0403 although they stand near the front of the record.
    SNRangeCells none{7, 0x0102, 0x0304, 1.0f, 2.0f, 0, {}, 1};
    CountedPtr<SNRangeCellNoticeMessage> empty = NewMessage<SNRangeCellNoticeMessage>(uint16_t{5}, none);
    const Bytes empty_bytes = CodecWritten(kSNModule, *empty);
    EXPECT_EQ(empty_bytes, Hex("0500 07 0000803f 00000040 0000 01 0201 0403"));
    CountedPtr<SNRangeCellNoticeMessage> back = ReadAs<SNRangeCellNoticeMessage>(empty_bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Same(back->Cells, none));

    SNRangeCells many{255, 1, 2, 0.5f, 99.0f, 300, {}, 0};
    for (int i = 0; i < 300; ++i) {
        // The cast keeps the low byte, so the pattern wraps: cell 37 would be 259 and is stored as
        // 3.
        many.RangeCells.push_back(static_cast<uint8_t>(i * 7));
    }
    CountedPtr<SNRangeCellNoticeMessage> full = NewMessage<SNRangeCellNoticeMessage>(uint16_t{6}, many);
    const Bytes full_bytes = CodecWritten(kSNModule, *full);
    // The fixed part is 18 bytes, as in the empty message above, and the 300 cells add one byte
    // each.
    ASSERT_EQ(full_bytes.size(), 318u);
    // The count lies at offset 11, after the id (2), the cutoff (1) and two f32 (8). 300 is
    // 0x012C, hence 2C first. The flag is at 13, so the cells start at 14.
    EXPECT_EQ(full_bytes[11], 0x2C) << "count 300, low byte";
    EXPECT_EQ(full_bytes[15], 7) << "second cell";
    back = ReadAs<SNRangeCellNoticeMessage>(full_bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Same(back->Cells, many));

    // A count below 1 carries no cells; a peer's count beyond its bytes fails.
    back = ReadAs<SNRangeCellNoticeMessage>(Hex("0500 07 00000000 00000000 ffff 01 0000 0000"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Cells.CellCount, -1);
    EXPECT_TRUE(back->Cells.RangeCells.empty());
    // ff7f claims 32767 cells with four bytes left, so no message comes back.
    EXPECT_FALSE(ReadAs<SNRangeCellNoticeMessage>(Hex("0500 07 00000000 00000000 ff7f 01 0000 0000")));
}

TEST(SNCatalogue, RecordsTravelInTheirOwnFieldOrders) {
    // The words travel swapped within their pairs: 1, 2, 3, 4 goes out as 2, 1, 4, 3. Reading has
    // to undo the swap, which the comparison below confirms.
    CountedPtr<SNNotice48Message> quad = NewMessage<SNNotice48Message>(uint16_t{9}, SNWordQuad{1, 2, 3, 4});
    const Bytes quad_bytes = CodecWritten(kSNModule, *quad);
    EXPECT_EQ(quad_bytes, Hex("0900 0200 0100 0400 0300"));
    CountedPtr<SNNotice48Message> quad_back = ReadAs<SNNotice48Message>(quad_bytes);
    ASSERT_TRUE(quad_back);
    EXPECT_EQ(quad_back->Words, (SNWordQuad{1, 2, 3, 4}));

    CountedPtr<SNSetOption6Message> six = NewMessage<SNSetOption6Message>(SNOption6Record{40, 1, -1, 2});
    // The flag is written before the value, with a zero word on either side of it, so 40 (0x28)
    // comes only at the sixth byte.
    EXPECT_EQ(CodecWritten(kSNModule, *six), Hex("0000 01 0000 2800 ffff 0200"));
    // The two filler words are 5 and 6 here, to show that a peer may send other values there
    // without changing the record.
    CountedPtr<SNSetOption6Message> six_back = ReadAs<SNSetOption6Message>(Hex("0500 01 0600 2800 ffff 0200"));
    ASSERT_TRUE(six_back);
    EXPECT_EQ(six_back->Record, (SNOption6Record{40, 1, -1, 2})) << "the zero words are dropped";

    SNOption16Record sixteen;
    // The flags do not travel in index order: index 0 lands in byte 1 and index 3 in byte 4.
    // Setting one at a time shows where it goes.
    sixteen.Flags = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(CodecWritten(kSNModule, *NewMessage<SNSetOption16Message>(sixteen)), Hex("00 01 00 00 00 00"));
    sixteen.Flags = {0, 0, 0, 1, 0, 0};
    EXPECT_EQ(CodecWritten(kSNModule, *NewMessage<SNSetOption16Message>(sixteen)), Hex("00 00 00 00 01 00"));

    EXPECT_EQ(CodecWritten(kSNModule, *NewMessage<SNSetSonarColorModeMessage>(0x12345678u)), Hex("78563412"));

    // The four flags are packed into one leading byte, the first in the lowest bit: 1, 0, 1, 1
    // gives 1 + 4 + 8 = 0x0d. The four floats follow in record order.
    EGOption9Settings nine{1, 1.0f, 0, 2.0f, 1, -0.5f, 0.0f, 1};
    EXPECT_EQ(CodecWritten(kSNModule, *NewMessage<SNSendEGOption9Message>(nine)),
              Hex("0d 0000803f 00000040 000000bf 00000000"));

    SNColorTable table;
    table.BlacklineWidth = 0x0102;
    // Both colours lie outside 0 to 255 and travel as one byte: 300 becomes 0x2C, read back as 44,
    // and -1 becomes 0xFF, read back as 255. Such a table does not survive a round trip unchanged.
    table.BlacklineColor = 300;
    table.NoEchoColor = -1;
    table.Entries[0] = {1, 2, 3};
    table.Entries[255] = {4, 5, 6};
    const Bytes table_bytes = CodecWritten(kSNModule, *NewMessage<SNSetUserSonarColorModeTableMessage>(table));
    // The width takes 2 bytes, the two colours 1 each and the 256 entries 3 each: 2 + 2 + 768 =
    // 772.
    ASSERT_EQ(table_bytes.size(), 772u);
    EXPECT_EQ(Bytes(table_bytes.begin(), table_bytes.begin() + 7), Hex("0201 2c ff 010203"));
    EXPECT_EQ(Bytes(table_bytes.end() - 3, table_bytes.end()), Hex("040506"));
    CountedPtr<SNSetUserSonarColorModeTableMessage> table_back =
        ReadAs<SNSetUserSonarColorModeTableMessage>(table_bytes);
    ASSERT_TRUE(table_back);
    EXPECT_EQ(table_back->Table.BlacklineColor, 44);
    EXPECT_EQ(table_back->Table.NoEchoColor, 255) << "read back zero-extended";
}

TEST_F(DirectoryTest, WithoutAUnitTheCurrentReadingsClearAndTheOtherRequestsKeep) {
    SNClient sn;
    // The outputs start non-zero so that a failed call's effect on them can be seen. The depth,
    // temperature, speed and amplitude calls zero theirs; the requests after them leave the
    // caller's value alone.
    float depth = 3;
    uint8_t depth_valid = 1;
    EXPECT_EQ(sn.GetCurrentDepth(depth, depth_valid), kResultNoSuchMailbox);
    EXPECT_EQ(std::tie(depth, depth_valid), std::make_tuple(0.0f, uint8_t{0}));

    float t1 = 1, t2 = 2, t3 = 3;
    uint8_t v1 = 1, v2 = 1, v3 = 1;
    EXPECT_EQ(sn.GetCurrentTemperatures(t1, v1, t2, v2, t3, v3), kResultNoSuchMailbox);
    EXPECT_EQ(std::tie(t1, v1, t2, v2, t3, v3), std::make_tuple(0.0f, uint8_t{0}, 0.0f, uint8_t{0}, 0.0f, uint8_t{0}));

    float speed = 4;
    uint8_t speed_valid = 1;
    EXPECT_EQ(sn.GetCurrentSpeed(speed, speed_valid), kResultNoSuchMailbox);
    EXPECT_EQ(std::tie(speed, speed_valid), std::make_tuple(0.0f, uint8_t{0}));

    uint8_t amplitude = 9;
    EXPECT_EQ(sn.GetMaximumEchoAmplitude(amplitude), kResultNoSuchMailbox);
    EXPECT_EQ(amplitude, 0);

    uint8_t flag = 1;
    EXPECT_EQ(sn.Request10011(flag), kResultNoSuchMailbox);
    EXPECT_EQ(flag, 1) << "left as it was";
    uint32_t value = 77;
    EXPECT_EQ(sn.Request10007(value), kResultNoSuchMailbox);
    EXPECT_EQ(value, 77u);
    ResourceHandle handle;
    EXPECT_EQ(sn.CreateResource(U16Pair{1, 2}, 3, 4, 1, 0, MessageAddress{}, handle), kResultNoSuchMailbox);
    EXPECT_TRUE(handle.IsEmpty());

    // These posts have no result; nothing may be sent when no unit is there to take it.
    sn.RequestDepthUpdate(1, MessageAddress{});
    sn.ConfigureSonarPing(1, 1, 2, 3, 4, 5, 6, 7, 8);
    sn.Post51();
    EXPECT_TRUE(Sent().empty());
}

// No sonar unit is registered here, so what the gets answer can come only from the store or from
// the defaults.
class SNSettingsTest : public SettingsStoreTest {
protected:
    SNClient sn;
};

TEST_F(SNSettingsTest, EveryGetOnAnEmptyStoreAnswersTheDefaultsAndStoresThem) {
    // Each field starts as the opposite of its default, so a field the get failed to fill would
    // show.
    SNOption5Record five{0, 1, 1, 1};
    sn.GetOption5(five);
    EXPECT_EQ(five, (SNOption5Record{1, 0, 0, 0}));
    EXPECT_EQ(Stored(5), Hex("01 00 00 00"));

    SNOption6Record six{};
    // Value is cleared because an empty initializer may already carry the default; without this
    // the check for 35 could pass with no get at all.
    six.Value = 0;
    sn.GetOption6(six);
    EXPECT_EQ(six, (SNOption6Record{35, 1, 1, 0}));
    EXPECT_EQ(Stored(6), Hex("0000 01 0000 2300 0100 0000"));

    SNOption7Record seven{0, 0, 1, 1, 0, 1};
    sn.GetOption7(seven);
    // The default is given by its bit pattern, so the comparison is exact and does not hang on how
    // a decimal literal rounds. The same bits appear in the stored item as f87ce342.
    EXPECT_EQ(seven, (SNOption7Record{1, 8, 0.0f, std::bit_cast<float>(0x42E37CF8u), 1, 0.0f}));
    EXPECT_EQ(Stored(7), Hex("01 0800 00000000 f87ce342 01 00000000"));
    SNOption7Record again{};
    // The first get stored the defaults, so this one takes the path where an item exists; clearing
    // Value shows that it is really read.
    again.Value = 0;
    sn.GetOption7(again);
    EXPECT_EQ(again, seven) << "found in the store the second time";

    uint8_t flag1 = 1, flag2 = 0;
    int32_t value = 0;
    sn.GetOption8(flag1, value, flag2);
    EXPECT_EQ(std::tie(flag1, value, flag2), std::make_tuple(uint8_t{0}, -1, uint8_t{1}));
    EXPECT_EQ(Stored(8), Hex("00 ffffffff 01"));

    uint32_t mode = 0, seventy = 0, seventy_two = 0;
    sn.GetSonarColorMode(mode);
    sn.GetOption70(seventy);
    sn.GetOption72(seventy_two);
    EXPECT_EQ(std::tie(mode, seventy, seventy_two), std::make_tuple(3u, 3u, 2u));
    EXPECT_EQ(Stored(12), Hex("03000000"));

    SNOption16Record sixteen;
    sixteen.Flags.fill(1);
    sn.GetOption16(sixteen);
    EXPECT_EQ(sixteen, SNOption16Record{});

    SNColorTable user;
    user.BlacklineWidth = 1;
    sn.GetUserSonarColorModeTable(user);
    EXPECT_EQ(user, SNColorTable{});
    EXPECT_EQ(user.BlacklineWidth, 65535);
    EXPECT_EQ(Stored(73).size(), 772u);

    SNColorModeTables tables;
    tables.Tables[0].BlacklineWidth = 1;
    sn.GetColorModeTables(tables);
    // Only the first table defaults to a width of 65535, the other two to 0, so the three defaults
    // are not copies of one another.
    EXPECT_EQ(tables.Tables[0].BlacklineWidth, 65535);
    EXPECT_EQ(tables.Tables[1].BlacklineWidth, 0);
    EXPECT_EQ(tables.Tables[2].BlacklineWidth, 0);
    // Three tables of 772 bytes each, one after another in a single item.
    EXPECT_EQ(Stored(74).size(), 2316u);
    EXPECT_TRUE(Sent().empty()) << "a get tells the module nothing";
}

TEST_F(SNSettingsTest, Option71HasOption6sDefaultsAndStaysApart) {
    SNOption6Record seventy_one{};
    seventy_one.Value = 0;
    // This get also stores the defaults under 71. The set of option 6 that follows then has an
    // existing item it must not touch.
    sn.GetOption71(seventy_one);
    EXPECT_EQ(seventy_one, (SNOption6Record{35, 1, 1, 0}));
    sn.SetOption6(SNOption6Record{40, 0, 2, 3});
    EXPECT_EQ(Stored(6), Hex("0000 00 0000 2800 0200 0300"));
    sn.GetOption71(seventy_one);
    EXPECT_EQ(seventy_one, (SNOption6Record{35, 1, 1, 0}));
    SNOption6Record six{};
    sn.GetOption6(six);
    EXPECT_EQ(six, (SNOption6Record{40, 0, 2, 3}));
}

TEST_F(SNSettingsTest, SetsStoreTheWireFormThatTheNextGetAnswers) {
    SNOption16Record sixteen;
    // Index 2 is the flag that travels first, so it is byte 0 of the stored item.
    sixteen.Flags[2] = 1;
    sn.SetOption16(sixteen);
    EXPECT_EQ(Stored(16), Hex("01 00 00 00 00 00"));
    SNOption16Record back;
    sn.GetOption16(back);
    EXPECT_EQ(back, sixteen);

    SNColorTable user;
    user.BlacklineColor = 300;
    sn.SetUserSonarColorModeTable(user);
    // Byte 2 is the one after the two-byte width. The store holds the wire form, so 300 is already
    // cut to 44 there, and the next get answers 44 and not what was set.
    EXPECT_EQ(Stored(73)[2], 44);
    SNColorTable user_back;
    sn.GetUserSonarColorModeTable(user_back);
    EXPECT_EQ(user_back.BlacklineColor, 44);

    sn.SetOption8(1, 0x01020304, 0);
    EXPECT_EQ(Stored(8), Hex("01 04030201 00"));
    // The largest value shows that the setting is neither narrowed nor limited to the known modes
    // on its way through the store.
    sn.SetSonarColorMode(0xFFFFFFFFu);
    uint32_t mode = 0;
    sn.GetSonarColorMode(mode);
    EXPECT_EQ(mode, 0xFFFFFFFFu) << "the whole 32 bits";
}

TEST_F(SNSettingsTest, OneStoredColourTableGetsTheOtherTwoDefaultTablesAndIsCompleted) {
    SNColorTable first;
    first.BlacklineWidth = 9;
    first.NoEchoColor = 5;
    first.Entries[10] = {1, 2, 3};
    // Writes a single table in its wire form, so the stored item has 772 bytes where the full
    // record has 2316.
    MemoryStream one;
    WireSNColorTable::Write(one, first);
    Store(74, Bytes(one.Buffer(), one.Buffer() + one.WritePosition()));

    SNColorModeTables tables;
    sn.GetColorModeTables(tables);
    EXPECT_EQ(tables.Tables[0], first);
    // The missing tables are filled from their own positions in the default record, not from the
    // stored first table.
    EXPECT_EQ(tables.Tables[1], SNColorModeTables{}.Tables[1]);
    EXPECT_EQ(tables.Tables[2], SNColorModeTables{}.Tables[2]);
    const Bytes stored = Stored(74);
    ASSERT_EQ(stored.size(), 2316u);
    // Offset 772 is where the second table begins. Its width of 0 is that table's own default; the
    // first table's default would show ffff here.
    EXPECT_EQ(Bytes(stored.begin() + 772, stored.begin() + 774), Hex("0000")) << "second table's width";
}

}  // namespace
}  // namespace qp::testing
