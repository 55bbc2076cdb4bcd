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

namespace qp::testing {
namespace {

// Sample values, each field its own.
void Fill(uint8_t& v, int) {
    v = 1;
}
void Fill(uint16_t& v, int seed) {
    v = static_cast<uint16_t>(0x0100 + seed);
}
void Fill(int16_t& v, int seed) {
    v = static_cast<int16_t>(-seed);
}
void Fill(uint32_t& v, int seed) {
    v = 0x01000000u + static_cast<uint32_t>(seed);
}
void Fill(int32_t& v, int seed) {
    v = -seed;
}
void Fill(double& v, int seed) {
    v = 1.0 / static_cast<double>(seed + 2);
}
void Fill(CellString& v, int seed) {
    v = CellStringFromText(("text|1|" + std::to_string(seed)).c_str(), -1);
}
void Fill(MessageAddress& v, int seed) {
    v = {{static_cast<uint16_t>(40 + seed), 0x0A0B0C00u + static_cast<uint32_t>(seed)},
         {static_cast<uint16_t>(seed), 3}};
}
void Fill(ResourceHandle& v, int seed) {
    v = ResourceHandle::ResourceHandleMake(kNullMessageAddress, static_cast<uint16_t>(seed), 0x01020304);
}
void Fill(MPosition& v, int seed) {
    v = {seed * 1000, -seed * 77};
}
void Fill(RPosition& v, int seed) {
    v = {0.001 * seed, -0.002 * seed};
}
void Fill(MapView& v, int seed) {
    MapViewSetup(v, {seed, -seed, 1000 + seed, 2000}, {640, 480}, 0, {}, 12.5f);
}
void Fill(DRPositionList& v, int seed) {
    v.positions = {{seed, 1}, {2, -seed}};
}
void Fill(DRWaypointDistanceList& v, int seed) {
    v.entries.resize(2);
    Fill(v.entries[0].Name, seed);
    v.entries[1].Number = static_cast<uint16_t>(seed);
    v.entries[1].Distance = 2.5f;
    v.entries[1].Bearing = 1.5f;
}
void Fill(DRNamedListPosition& v, int seed) {
    v = {static_cast<uint16_t>(seed), static_cast<uint16_t>(seed + 1), 0x00FF0000u + static_cast<uint32_t>(seed)};
}
void Fill(DRNamedListHit& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.First, seed + 1);
    Fill(v.Feature, seed + 2);
    v.Count = 70000;
    v.SamePlace = 1;
}
void Fill(DRMapFeatureHit& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.Feature, seed + 1);
    v.Distance = 3.5f;
    v.Bearing = 6.25f;
}
void Fill(DRIndexKey& v, int seed) {
    v = {static_cast<uint16_t>(seed), 0xFFFFFF00u + static_cast<uint32_t>(seed)};
}
void Fill(DRNameRecord& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.Second, seed + 1);
    v.Code1 = static_cast<uint32_t>(200 + seed % 50);
    v.Code2 = 7;
}
void Fill(DRIndexEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Position, seed + 2);
    v.Libraries = 3;
}
void Fill(DRCompoundName& v, int seed) {
    Fill(v.Text1, seed);
    Fill(v.Text2, seed + 1);
    Fill(v.Text3, seed + 2);
    Fill(v.Text4, seed + 3);
    v.Number = 0x00ABCDEFu;
}
void Fill(DRCompoundNameFilter& v, int seed) {
    v.AnyNumber = 1;
    Fill(v.Place, seed);
    v.AnyText = 1;
    Fill(v.Text, seed + 9);
}
void Fill(DRCompoundIndexEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Position, seed + 5);
    v.Libraries = 2;
}
void Fill(DRTextSearchHit& v, int seed) {
    Fill(v.First, seed);
    Fill(v.Second, seed + 3);
    Fill(v.Place, seed + 6);
    Fill(v.Label, seed + 11);
    Fill(v.Crossing, seed + 12);
}
void Fill(DRNameSearchHit& v, int seed) {
    Fill(v.Line, seed);
    Fill(v.Place, seed + 3);
    Fill(v.Label, seed + 8);
    Fill(v.Start, seed + 9);
}
void Fill(DRNumberSearchHit& v, int seed) {
    v.Number = 1234;
    Fill(v.Line, seed);
    Fill(v.Place, seed + 3);
    Fill(v.Label, seed + 8);
    Fill(v.Located, seed + 9);
}
void Fill(DRFeatureKey& v, int seed) {
    v = {static_cast<uint16_t>(seed), 0x10000u + static_cast<uint32_t>(seed), 0x20000u + static_cast<uint32_t>(seed)};
}
void Fill(DRFeatureEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Text1, seed + 1);
    Fill(v.Text2, seed + 2);
    Fill(v.Number, seed + 3);
}
void Fill(DRFeatureService& v, int seed) {
    Fill(v.Name, seed);
    v.Value = 0xC3;
    Fill(v.Text, seed + 1);
    v.Symbol = 0xFEDCBA98u;
    v.List.resize(3);
    Fill(v.List[2], seed + 2);
}
void Fill(DRFeatureDetails& v, int seed) {
    Fill(v.Text1, seed);
    Fill(v.Text2, seed + 1);
    Fill(v.Text3, seed + 2);
    Fill(v.Handle, seed + 3);
    Fill(v.Position, seed + 4);
    v.Kind = 99;
    v.Services.resize(2);
    Fill(v.Services[0], seed + 5);
    Fill(v.Services[1], seed + 8);
}
template <typename R>
void FillReport(R& v, int seed) {
    Fill(v.Text, seed);
    v.HeadCount = 1;
    v.Body[3][1] = 9;
}
void Fill(DRReport1Record& v, int seed) {
    FillReport(v, seed);
}
void Fill(DRReport2Record& v, int seed) {
    FillReport(v, seed);
}
template <typename T>
void Fill(std::vector<T>& v, int seed) {
    v.resize(2);
    Fill(v[0], seed);
    Fill(v[1], seed + 20);
}

// Equal on the wire; a field that does not travel must come back as built.
template <typename T>
requires std::is_arithmetic_v<T>
bool Same(const T& a, const T& b) {
    return a == b;
}
bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
bool Same(const MessageAddress& a, const MessageAddress& b) {
    return a == b;
}
bool Same(const ResourceHandle& a, const ResourceHandle& b) {
    return a.Slot() == b.Slot() && a.Sequence() == b.Sequence() && a.Registry() == b.Registry();
}
bool Same(const MPosition& a, const MPosition& b) {
    return a.MLat == b.MLat && a.MLon == b.MLon;
}
bool Same(const RPosition& a, const RPosition& b) {
    return a.RLat == b.RLat && a.RLon == b.RLon;
}
bool Same(const MapView& a, const MapView& b) {
    return std::tie(a.MinLat, a.MinLon, a.MaxLat, a.MaxLon, a.PixelWidth, a.PixelHeight, a.UnitsPerPixel,
                    a.LayeringScale) == std::tie(b.MinLat, b.MinLon, b.MaxLat, b.MaxLon, b.PixelWidth, b.PixelHeight,
                                                 b.UnitsPerPixel, b.LayeringScale);
}
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b);
bool Same(const DRPositionList& a, const DRPositionList& b) {
    return Same(a.positions, b.positions);
}
bool Same(const DRWaypointDistance& a, const DRWaypointDistance& b) {
    return Same(a.Name, b.Name) && a.Number == b.Number && a.Distance == b.Distance && a.Bearing == b.Bearing;
}
bool Same(const DRWaypointDistanceList& a, const DRWaypointDistanceList& b) {
    return Same(a.entries, b.entries);
}
bool Same(const DRNamedListPosition& a, const DRNamedListPosition& b) {
    return a.Library == b.Library && a.List == b.List && a.Entry == b.Entry;
}
bool Same(const DRNamedListHit& a, const DRNamedListHit& b) {
    return Same(a.Name, b.Name) && Same(a.First, b.First) && Same(a.Feature, b.Feature) && a.Count == b.Count &&
           a.SamePlace == b.SamePlace;
}
bool Same(const DRMapFeatureHit& a, const DRMapFeatureHit& b) {
    return Same(a.Name, b.Name) && Same(a.Feature, b.Feature) && a.Distance == b.Distance && a.Bearing == b.Bearing;
}
bool Same(const DRIndexKey& a, const DRIndexKey& b) {
    return a.Library == b.Library && a.Entry == b.Entry;
}
bool Same(const DRNameRecord& a, const DRNameRecord& b) {
    return Same(a.Name, b.Name) && Same(a.Second, b.Second) && a.Code1 == b.Code1 && a.Code2 == b.Code2;
}
bool Same(const DRIndexEntry& a, const DRIndexEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Position, b.Position) && a.Libraries == b.Libraries;
}
bool Same(const DRCompoundName& a, const DRCompoundName& b) {
    return Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Text3, b.Text3) && Same(a.Text4, b.Text4) &&
           a.Number == b.Number;
}
bool Same(const DRCompoundNameFilter& a, const DRCompoundNameFilter& b) {
    return a.AnyNumber == b.AnyNumber && Same(a.Place, b.Place) && a.AnyText == b.AnyText && Same(a.Text, b.Text);
}
bool Same(const DRCompoundIndexEntry& a, const DRCompoundIndexEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Position, b.Position) && a.Libraries == b.Libraries;
}
bool Same(const DRTextSearchHit& a, const DRTextSearchHit& b) {
    return Same(a.First, b.First) && Same(a.Second, b.Second) && Same(a.Place, b.Place) && Same(a.Label, b.Label) &&
           Same(b.Crossing, MPosition{});
}
bool Same(const DRNameSearchHit& a, const DRNameSearchHit& b) {
    return Same(a.Line, b.Line) && Same(a.Place, b.Place) && Same(a.Label, b.Label) && Same(a.Start, b.Start);
}
bool Same(const DRNumberSearchHit& a, const DRNumberSearchHit& b) {
    return a.Number == b.Number && Same(a.Line, b.Line) && Same(a.Place, b.Place) && Same(a.Label, b.Label) &&
           Same(a.Located, b.Located);
}
bool Same(const DRFeatureKey& a, const DRFeatureKey& b) {
    return a.Library == b.Library && a.Entry == b.Entry && a.Feature == b.Feature;
}
bool Same(const DRFeatureEntry& a, const DRFeatureEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Number, b.Number);
}
bool Same(const DRFeatureService& a, const DRFeatureService& b) {
    return Same(a.Name, b.Name) && a.Value == b.Value && Same(a.Text, b.Text) && a.Symbol == b.Symbol &&
           Same(a.List, b.List);
}
bool Same(const DRFeatureDetails& a, const DRFeatureDetails& b) {
    return Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Text3, b.Text3) && Same(a.Handle, b.Handle) &&
           Same(a.Position, b.Position) && b.Kind == kDRFeatureDetailsKind && Same(a.Services, b.Services);
}
template <typename R>
bool AsBuilt(const R& r, uint32_t head) {
    return CellStringLength(r.Text) == 0 && r.HeadCount == head && r.Body[3][1] == 0;
}
bool Same(const DRReport1Record&, const DRReport1Record& b) {
    return AsBuilt(b, 5);
}
bool Same(const DRReport2Record&, const DRReport2Record& b) {
    return AsBuilt(b, 11);
}
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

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
    EXPECT_TRUE(none->Hits.empty());

    // A negative count carries nothing.
    const CountedPtr<DRMapFeatureSearchResultMessage> negative =
        ReadBack<DRMapFeatureSearchResultMessage>(Hex("0400 ffff"));
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->Hits.empty());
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
