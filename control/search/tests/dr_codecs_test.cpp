// The data search module's 105 messages as another host sees them: every id
// written and read back through the codec table with each field set apart
// from the others, and the byte forms that a peer must match: narrow codes and
// statuses, flags, the reordered name search hit, 4-byte counts, payloads that
// carry nothing, and counts from a peer that the bytes cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/search/dr_catalogue.h"
#include "control/search/tests/dr_samples.h"

namespace qp::testing {
namespace {

#define QP_DR_TEST_ONE_WAY(id, name, ...) , DR##name##Message
#define QP_DR_TEST_REPLY(id, name) , DR##name##Message
#define QP_DR_TEST_REQUEST(id, name, ...) , DR##name##Request
using AllMessages =
    std::tuple<QP_DROP_FIRST(QP_DR_ONE_WAY(QP_DR_TEST_ONE_WAY, QP_DR_TEST_REPLY)) QP_DR_REQUESTS(QP_DR_TEST_REQUEST)>;

template <typename... Classes>
void RoundTripAll(std::tuple<Classes...>*) {
    (ExpectCodecRoundTrip<Classes>(
         kDRModule, [](auto& field, int seed) { Fill(field, seed); },
         [](const auto& a, const auto& b) { return Same(a, b); }),
     ...);
}

template <typename Class>
Bytes Written(CountedPtr<Class> message) {
    return CodecWritten(kDRModule, *message);
}

template <typename Class>
CountedPtr<Class> ReadBack(const Bytes& bytes) {
    CountedPtr<Message> message = CodecReadBack(kDRModule, Class::kId, bytes);
    return CountedPtr<Class>(dynamic_cast<Class*>(message.Get()));
}

// u32 length and the bytes of a text of plain characters.
Bytes TextBytes(const std::string& text) {
    Bytes b{static_cast<uint8_t>(text.size()), 0, 0, 0};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(DRCodecs, EveryIdHasItsPairAndNoOther) {
    ExpectCodecRowCovers(kDRModule, kDROneWayCount, kDRRequestCount);
    EXPECT_EQ(std::tuple_size_v<AllMessages>, 105u);
    EXPECT_EQ(FindMessageCodec(kDRModule, 9999), nullptr);
}

TEST(DRCodecs, EveryMessageComesBackWithItsFields) {
    const int32_t heap_before = HeapUsage();
    RoundTripAll(static_cast<AllMessages*>(nullptr));
    EXPECT_EQ(HeapUsage(), heap_before);
}

TEST(DRCodecs, PayloadsThatCarryNothing) {
    for (uint16_t id : {66, 67, 68, 10007, 10008, 10013, 10014, 10019, 10020}) {
        const MessageCodec* codec = FindMessageCodec(kDRModule, id);
        ASSERT_NE(codec, nullptr);
        CountedPtr<Message> message;
        ChunkedStream empty(Bytes{}, 1);
        codec->reader(message, empty);
        ASSERT_TRUE(message) << id;
        EXPECT_FALSE(empty.Failed()) << id;
        EXPECT_TRUE(CodecWritten(kDRModule, *message).empty()) << id;
    }
    // The report records stay home: kinds 70 and 73 are their u16 alone.
    CountedPtr<DRReport1Message> report = CountedNew<DRReport1Message>();
    Fill(report->Record.Text, 1);
    report->Value = 0x1234;
    EXPECT_EQ(Written(report), Hex("3412"));
    CountedPtr<DRReport2Message> report2 = CountedNew<DRReport2Message>();
    report2->Value = 0xBEEF;
    const CountedPtr<DRReport2Message> back = ReadBack<DRReport2Message>(Written(report2));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Value, 0xBEEF);
    EXPECT_EQ(back->Record.BodyCount, 640u);
}

TEST(DRCodecs, NarrowFieldsAreCutAndWidened) {
    // A code travels as a byte: 300 comes back as 44.
    CountedPtr<DRNameAtPositionMessage> name = CountedNew<DRNameAtPositionMessage>();
    name->Name.Code1 = 300;
    name->Name.Code2 = 0xFF;
    name->Status = 1;
    EXPECT_EQ(Written(name), Hex("00000000 00000000 2c ff 01000000"));
    const CountedPtr<DRNameAtPositionMessage> read = ReadBack<DRNameAtPositionMessage>(Written(name));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Name.Code1, 44u);
    EXPECT_EQ(read->Name.Code2, 255u);

    // The selection list's status is 2 bytes, read back with its sign.
    CountedPtr<DRSelectionListMessage> list = CountedNew<DRSelectionListMessage>();
    list->ListStatus = 1;
    list->NumEntries = 3;
    list->SelectedIndex = 65535;
    EXPECT_EQ(Written(list), Hex("0100 0000 0300 ffff"));
    EXPECT_EQ(ReadBack<DRSelectionListMessage>(Hex("0100 0000 0300 ffff"))->ListStatus, 1);
    EXPECT_EQ(ReadBack<DRSelectionListMessage>(Hex("ffff 0000 0300 ffff"))->ListStatus, -1);

    // Any non-zero flag byte is read as 1.
    const CountedPtr<DRWaypointSelectedMessage> flag = ReadBack<DRWaypointSelectedMessage>(Hex("0700 02 0900"));
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->Found, 1);
    EXPECT_EQ(flag->WaypointNumber, 9);
}

TEST(DRCodecs, ANameSearchHitCarriesItsLineLast) {
    CountedPtr<DRSearchByNameResultMessage> result = CountedNew<DRSearchByNameResultMessage>();
    result->RequestID = 0x0102;
    DRNameSearchHit hit;
    hit.Line.Name = CellStringFromText("Main", -1);
    hit.Line.Code1 = 5;
    hit.Place.Text1 = CellStringFromText("Town", -1);
    hit.Place.Number = 0x030201;
    hit.Label = CellStringFromText("L", -1);
    hit.Start = {0x11, -2};
    result->Hits = {hit};
    const Bytes expected = Join({Hex("0201 0100"),
                                 // the place: four texts and its number
                                 TextBytes("Town"), TextBytes(""), TextBytes(""), TextBytes(""), Hex("01020300"),
                                 // the label, the start
                                 TextBytes("L"), Hex("11000000 feffffff"),
                                 // the line: name, second text, the two codes
                                 TextBytes("Main"), TextBytes(""), Hex("05 00")});
    EXPECT_EQ(Written(result), expected);
    const CountedPtr<DRSearchByNameResultMessage> read = ReadBack<DRSearchByNameResultMessage>(expected);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Hits.size(), 1u);
    EXPECT_TRUE(Same(read->Hits[0], hit));
}

TEST(DRCodecs, ListCounts) {
    // Feature entry lists count in 4 bytes, every other list in 2; an empty
    // list is its count alone and reads back empty.
    CountedPtr<DRFeaturesOfNameMessage> features = CountedNew<DRFeaturesOfNameMessage>();
    EXPECT_EQ(Written(features), Hex("00000000 00000000"));
    CountedPtr<DRMapFeatureSearchResultMessage> hits = CountedNew<DRMapFeatureSearchResultMessage>();
    hits->RequestID = 4;
    EXPECT_EQ(Written(hits), Hex("0400 0000"));
    const CountedPtr<DRMapFeatureSearchResultMessage> none =
        ReadBack<DRMapFeatureSearchResultMessage>(Hex("0400 0000"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->Hits.hits.empty());

    // A negative count carries nothing.
    const CountedPtr<DRMapFeatureSearchResultMessage> negative =
        ReadBack<DRMapFeatureSearchResultMessage>(Hex("0400 ffff"));
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->Hits.hits.empty());
    const CountedPtr<DRFollowingFeaturesMessage> wide_negative =
        ReadBack<DRFollowingFeaturesMessage>(Hex("ffffffff 0700 09000000 00000000"));
    ASSERT_TRUE(wide_negative);
    EXPECT_TRUE(wide_negative->Features.empty());
    EXPECT_EQ(wide_negative->Place, 7);

    // Counts that the bytes left cannot hold fail the message before anything
    // is made for them: a peer cannot make this host allocate what it did not
    // send.
    const struct {
        uint16_t id;
        const char* bytes;
    } refused[] = {
        {22, "0400 ff7f 00000000 ffff 00000000 0000 0000000000000000 00000000 00000000"},
        {53, "ffffff7f"},
        {60, "00000001 0000 00000000 00000000"},
        {58, "0100 00000000 00000000 00000000 ffff00000000 000000000000 00000000 0000000000000000 ffffff7f"},
        {18, "0100 1000 01000000 02000000"},
        {38, "0100 0200"},
    };
    for (const auto& c : refused) {
        ChunkedStream in(Hex(c.bytes), 3);
        CountedPtr<Message> message;
        FindMessageCodec(kDRModule, c.id)->reader(message, in);
        EXPECT_TRUE(in.Failed()) << c.id;
    }
}

TEST(DRCodecs, AFeatureDetailsServiceListIsBoundedToo) {
    // One service whose own text list claims more texts than follow.
    const Bytes bytes = Join({Hex("0100"), TextBytes(""), TextBytes(""), TextBytes(""),
                              Hex("ffff00000000 000000000000 00000000 0000000000000000"), Hex("01000000"),
                              TextBytes("S"), Hex("01"), TextBytes(""), Hex("00000000"), Hex("40000000")});
    ChunkedStream in(bytes, 4);
    CountedPtr<Message> message;
    FindMessageCodec(kDRModule, 58)->reader(message, in);
    EXPECT_TRUE(in.Failed());
    const auto* details = dynamic_cast<const DRFeatureDetailsResultMessage*>(message.Get());
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->Details.Services.empty());
}

}  // namespace
}  // namespace qp::testing
