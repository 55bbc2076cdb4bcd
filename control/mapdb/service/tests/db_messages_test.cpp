// The map database's message catalogue: every class's codecs, the byte forms
// that peers see, and what a failed call leaves in the outputs.
#include <gtest/gtest.h>

#include <tuple>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/mapdb/service/db_catalogue.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"

namespace qp::testing {
namespace {

// Sample values, distinct per field so that two fields swapped on the wire
// show.
void Fill(uint8_t& v, int seed) {
    // Bit 7 is set as well as the seed, so a codec that reduced the byte to 0 or 1 would not read
    // back equal: seed 1 gives 0x81.
    v = static_cast<uint8_t>(0x80 + seed);
}
void Fill(uint16_t& v, int seed) {
    // The high byte is never zero, so a codec that carried only the low byte would show: seed 1
    // gives 0x8101.
    v = static_cast<uint16_t>(0x8100 + seed);
}
void Fill(uint32_t& v, int seed) {
    v = 0x81000000u + static_cast<uint32_t>(seed);
}
// A feature type, map type or source below zero survives its 16 bits.
void Fill(int32_t& v, int seed) {
    // Seed 1 gives -3, which 16 bits hold as 0xFFFD; without sign extension it would come back as
    // 65533.
    v = -2 - seed;
}
void Fill(double& v, int seed) {
    // Small multiples of 1.5 are exact in binary, so the round trip can be compared with plain
    // equality.
    v = -1.5 * seed;
}
void Fill(CellString& v, int seed) {
    // Seeds of different parity give different texts, so neighbouring text fields differ.
    v = CellStringFromText(seed % 2 == 0 ? "Harbour|Light" : "Main Street", -1);
}
void Fill(MessageAddress& v, int seed) {
    v = {{0x0102, 0x03040506}, {static_cast<uint16_t>(seed), 0x0708}};
}
// Its registry is no mailbox: the read-back copy's release goes nowhere.
void Fill(ResourceHandle& v, int seed) {
    v = ResourceHandle::ResourceHandleMake(kNullMessageAddress, static_cast<uint16_t>(seed), 0x01020304);
}
void Fill(MPosition& v, int seed) {
    // The two parts differ in sign and size, so exchanging latitude and longitude shows: seed 1
    // gives -1000 and 2000.
    v = {-1000 * seed, 2000 * seed};
}
void Fill(MapView& v, int seed) {
    v.MinLat = seed;
    v.MinLon = -seed;
    v.MaxLat = 1000 + seed;
    v.MaxLon = 2000;
    v.PixelWidth = 640;
    v.PixelHeight = 480;
    v.UnitsPerPixel = 3;
    v.LayeringScale = 12.5f;
}
void Fill(PointFeatureInfo& v, int seed) {
    v.name = CellStringFromText("Lighthouse", -1);
    v.position = {seed, -seed};
    v.type_word = 8;
    v.symbol = 0x1234;
    for (int32_t i = 0; i < kPointFeatureAttributes; ++i) {
        // Each attribute holds its own index as text, so a shifted or skipped one shows; the
        // failed-call test below relies on attribute 4 being "4".
        v.attributes[i] = CellStringFromText(std::to_string(i).c_str(), -1);
    }
    v.text9 = CellStringFromText("nine", -1);
    v.text10 = CellStringFromText("ten", -1);
    v.value = 0xCAFE;
}
void Fill(MarkedFeatureList& v, int seed) {
    v.features.resize(2);
    // Neighbouring seeds give the two entries different positions, so their order is checked as
    // well as their count.
    Fill(v.features[0], seed);
    Fill(v.features[1], seed + 1);
}
void Fill(MapNameRecord& v, int seed) {
    v.name = CellStringFromText("Chart", -1);
    v.position = {seed, seed};
    v.lists = {{CellStringFromText("t", -1), {CellStringFromText("a", -1), CellStringFromText("b", -1)}}};
}

bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
bool Same(const ResourceHandle& a, const ResourceHandle& b) {
    return a.Slot() == b.Slot() && a.Sequence() == b.Sequence() && a.Registry() == b.Registry();
}
bool Same(const MPosition& a, const MPosition& b) {
    return MPositionEquals(a, b);
}
bool Same(const MapView& a, const MapView& b) {
    // A field added to MapView must be listed in both ties here and set in its Fill, or the round
    // trip passes without checking it.
    return std::tie(a.MinLat, a.MinLon, a.MaxLat, a.MaxLon, a.PixelWidth, a.PixelHeight, a.UnitsPerPixel,
                    a.LayeringScale) ==
           std::tie(b.MinLat, b.MinLon, b.MaxLat, b.MaxLon, b.PixelWidth, b.PixelHeight, b.UnitsPerPixel,
                    b.LayeringScale);
}
bool Same(const PointFeatureInfo& a, const PointFeatureInfo& b) {
    bool same = Same(a.name, b.name) && Same(a.position, b.position) && a.type_word == b.type_word &&
                a.symbol == b.symbol && Same(a.text9, b.text9) && Same(a.text10, b.text10) && a.value == b.value;
    for (int32_t i = 0; i < kPointFeatureAttributes; ++i) {
        same = same && Same(a.attributes[i], b.attributes[i]);
    }
    return same;
}
bool Same(const MarkedFeatureList& a, const MarkedFeatureList& b) {
    bool same = a.features.size() == b.features.size();
    // The size comparison also guards the loop: with unequal sizes it never starts, so b is not
    // indexed past its end.
    for (size_t i = 0; same && i < a.features.size(); ++i) {
        same = Same(a.features[i], b.features[i]);
    }
    return same;
}
bool Same(const MapNameRecord& a, const MapNameRecord& b) {
    bool same = Same(a.name, b.name) && Same(a.position, b.position) && a.lists.size() == b.lists.size();
    for (size_t i = 0; same && i < a.lists.size(); ++i) {
        same = Same(a.lists[i].title, b.lists[i].title) && a.lists[i].names.size() == b.lists[i].names.size();
        // The name counts were compared just above, so this loop too stays within both lists.
        for (size_t j = 0; same && j < a.lists[i].names.size(); ++j) {
            same = Same(a.lists[i].names[j], b.lists[i].names[j]);
        }
    }
    return same;
}
// Takes the types that have no overload above, such as the integers and MessageAddress; on an
// equal match the compiler prefers the plain functions to this template.
template <typename T>
bool Same(const T& a, const T& b) {
    return a == b;
}

template <typename Class>
void ExpectRoundTrip() {
    // The generic lambdas pick Fill and Same by each field's type. Fill takes a non-const
    // reference, which binds only to the exact type, so a message field of a new type does not
    // compile until it has a Fill of its own.
    ExpectCodecRoundTrip<Class>(
        kDBModule, [](auto& field, int seed) { Fill(field, seed); },
        [](const auto& a, const auto& b) { return Same(a, b); });
}

// These macros turn a catalogue entry into one array element by pasting its name:
// GetMapInformation becomes DBGetMapInformationReply in the second and DBGetMapInformationRequest
// in the third. The id and the fields are ignored.
#define QP_DB_TEST_ONE_WAY(id, name, ...) &ExpectRoundTrip<DB##name##Message>,
#define QP_DB_TEST_REPLY(id, name, ...) &ExpectRoundTrip<DB##name##Reply>,
#define QP_DB_TEST_REQUEST(id, name, ...) &ExpectRoundTrip<DB##name##Request>,
// Built from the catalogue itself, so a class added there is tested without a change to this list.
constexpr void (*kEveryClass[])() = {QP_DB_ONE_WAY(QP_DB_TEST_ONE_WAY, QP_DB_TEST_REPLY)
                                         QP_DB_REQUESTS(QP_DB_TEST_REQUEST)};
// 16 ids from zero and 13 requests make 29, the same counts that the row test below passes; a
// change to the catalogue has to update both.
static_assert(std::size(kEveryClass) == 29);

TEST(DBCatalogue, EveryClassReadsBackWhatItWrote) {
    // Taken before the first round trip, so that the final comparison shows whether any class left
    // memory allocated.
    const int32_t heap = HeapUsage();
    for (void (*round_trip)() : kEveryClass) {
        round_trip();
    }
    EXPECT_EQ(HeapUsage(), heap);
}

TEST(DBCatalogue, TheRowHoldsIdsZeroTo15AndTheRequestsTo10012) {
    ExpectCodecRowCovers(kDBModule, 16, 13);
}

TEST(DBCatalogue, ANegativeFeatureTypeTravelsIn16BitsAndComesBackNegative) {
    CountedPtr<DBGetMapFeatureTypeReply> reply = CountedNew<DBGetMapFeatureTypeReply>();
    reply->MapFeatureType = -3;
    const Bytes bytes = CodecWritten(kDBModule, *reply);
    // -3 is 0xFFFD in 16 bits, sent low byte first as FD FF; the four zero bytes after it are the
    // status.
    EXPECT_EQ(bytes, Hex("FDFF 00000000"));
    CountedPtr<Message> back = CodecReadBack(kDBModule, DBGetMapFeatureTypeReply::kId, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<DBGetMapFeatureTypeReply&>(*back).MapFeatureType, -3);
}

TEST(DBCatalogue, MapInformationTravelsInItsOrder) {
    CountedPtr<DBGetMapInformationReply> reply = CountedNew<DBGetMapInformationReply>();
    reply->MapType = 1;
    reply->MapSource = 2;
    reply->OverlayMap = 1;
    reply->SouthWest = {0x10, 0x20};
    reply->NorthEast = {0x30, 0x40};
    reply->Resolution = 5;
    reply->Status = 2;
    // Type and source take two bytes each, the overlay flag one, each position four for latitude
    // and then four for longitude, the resolution two and the status four: 27 bytes, low byte
    // first.
    EXPECT_EQ(CodecWritten(kDBModule, *reply),
              Hex("0100 0200 01 10000000 20000000 30000000 40000000 0500 02000000"));
}

TEST(DBCatalogue, TheLibraryCountAndTheMapRequestTravelAsTheyAreTabled) {
    CountedPtr<DBGetNumQM7LibrariesReply> count = CountedNew<DBGetNumQM7LibrariesReply>();
    count->NumLibraries = 0x0102;
    EXPECT_EQ(CodecWritten(kDBModule, *count), Hex("0201 00000000"));
    CountedPtr<DBGetMapInformationRequest> request = CountedNew<DBGetMapInformationRequest>();
    request->LibraryIndex = 3;
    request->MapIndex = 0xFFFFFFFF;
    // The library index takes two bytes and the map index all four, so the largest map index
    // travels unshortened.
    EXPECT_EQ(CodecWritten(kDBModule, *request), Hex("0300 FFFFFFFF"));
}

TEST(DBCatalogue, DrawMapFeatureCarriesTheViewIn78Bytes) {
    CountedPtr<DBDrawMapFeatureRequest> request = CountedNew<DBDrawMapFeatureRequest>();
    // Only the view is filled; the other parts keep their initial values, and the sizes add up to
    // 127 bytes.
    Fill(request->View, 1);
    // Address 10, instance 2, empty canvas 16, corner 4, view 78, empty feature 16, flag 1.
    EXPECT_EQ(CodecWritten(kDBModule, *request).size(), 10u + 2 + 16 + 4 + 78 + 16 + 1);
}

TEST(DBCatalogue, AFailedPointCallResetsOnlyItsLeadingFields) {
    PointFeatureInfo info;
    // Every field starts with a sample value, so a field that was reset can be told from one that
    // was left alone.
    Fill(info, 1);
    DBPointFeatureField::Empty(info);
    EXPECT_EQ(CellStringLength(info.name), 0);
    EXPECT_TRUE(MPositionEquals(info.position, {0, 0}));
    EXPECT_EQ(info.type_word, 0u);
    // The symbol is reset to all ones, not to zero like the type word.
    EXPECT_EQ(info.symbol, 0xFFFFFFFFu);
    // Only attributes 0 to 3 are cleared; from index 4 on they keep what the caller had.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(CellStringLength(info.attributes[i]), 0) << i;
    }
    EXPECT_EQ(Text(info.attributes[4]), "4") << "the later texts stay";
    EXPECT_EQ(Text(info.text10), "ten");
    EXPECT_EQ(info.value, 0xCAFEu);
}

}  // namespace
}  // namespace qp::testing
