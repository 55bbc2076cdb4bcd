// The data store's message catalogue: the request id of every kind, every
// class's codecs, and the byte forms that peers see.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <tuple>

#include "control/datastore/ds_catalogue.h"
#include "control/datastore/tests/database_fixture.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/directory/tests/codec_round_trip.h"

namespace qp::testing {
namespace {

// The kinds, their request ids and the one-way kinds as the operation tables
// list them, apart from the catalogue that computes them.
struct RequestRange {
    // Both ends belong to the range, and the request id rises in step with the kind, starting from
    // first_id.
    int32_t first_kind;
    int32_t last_kind;
    uint16_t first_id;
};
// Ids run on across the gaps between ranges: kinds 0 to 18 take 10000 to 10018, kinds 19 and 20
// take none, and kind 21 goes on with 10019.
constexpr RequestRange kRequestRanges[] = {
    {0, 18, 10000},  {21, 23, 10019},   {26, 33, 10022},   {36, 38, 10030}, {40, 46, 10033},
    {49, 63, 10040}, {66, 72, 10055},   {74, 77, 10062},   {79, 86, 10066}, {89, 92, 10074},
    {94, 98, 10078}, {100, 104, 10083}, {108, 113, 10088},
};
// These 20 kinds are exactly the gaps between the ranges above; with the 94 request kinds they
// cover 0 to 113 without a hole.
const std::set<int32_t> kOneWayKinds = {19, 20, 24, 25, 34, 35, 39, 47,  48,  64,
                                        65, 73, 78, 87, 88, 93, 99, 105, 106, 107};

// What the classes of each row say of themselves.
struct KindClasses {
    int32_t kind;
    bool one_way;
    // Stays 0 for a one-way kind, which has no request class to take an id from.
    uint16_t request_id;
    uint16_t message_id;
};
#define QP_DS_TEST_REQUEST_ROW(kind, name, ...) {kind, false, DS##name##Request::kId, DS##name##Reply::kId},
#define QP_DS_TEST_ONE_WAY_ROW(kind, name, ...) {kind, true, 0, DS##name##Message::kId},
// The first three row macros are the same, so three sorts of kind become request rows and only the
// fourth sort becomes one-way rows.
constexpr KindClasses kClassesByKind[] = {
    QP_DS_KINDS(QP_DS_TEST_REQUEST_ROW, QP_DS_TEST_REQUEST_ROW, QP_DS_TEST_REQUEST_ROW, QP_DS_TEST_ONE_WAY_ROW)};

TEST(DSCatalogue, EveryRequestKindHasItsRequestIdAndEveryReplyTheIdOfItsKind) {
    std::map<int32_t, uint16_t> expected;
    for (const RequestRange& range : kRequestRanges) {
        for (int32_t kind = range.first_kind; kind <= range.last_kind; ++kind) {
            expected[kind] = static_cast<uint16_t>(range.first_id + (kind - range.first_kind));
        }
    }
    // Checks the hand-written ranges by themselves, so a slip in them shows here before they are
    // held against the catalogue.
    ASSERT_EQ(expected.size(), 94u);
    std::map<int32_t, uint16_t> request_ids;
    std::set<int32_t> one_way;
    ASSERT_EQ(std::size(kClassesByKind), 114u);
    for (size_t k = 0; k < std::size(kClassesByKind); ++k) {
        const KindClasses& row = kClassesByKind[k];
        // A row's place must equal its kind, which rules out a missing, doubled or misplaced row.
        EXPECT_EQ(row.kind, static_cast<int32_t>(k));
        EXPECT_EQ(row.message_id, row.kind) << "replies and one-way messages carry the kind";
        if (row.one_way) {
            one_way.insert(row.kind);
        } else {
            request_ids[row.kind] = row.request_id;
        }
    }
    EXPECT_EQ(request_ids, expected);
    EXPECT_EQ(one_way, kOneWayKinds);
}

TEST(DSCatalogue, TheRowHoldsIdsZeroTo113AndTheRequestsTo10093) {
    for (uint16_t id = 0; id <= 113; ++id) {
        EXPECT_NE(FindMessageCodec(kDSModule, id), nullptr) << id;
    }
    // The last request id follows from the last range: kind 113 lies five after 108, so 10088 + 5
    // = 10093.
    for (uint16_t id = 10000; id <= 10093; ++id) {
        EXPECT_NE(FindMessageCodec(kDSModule, id), nullptr) << id;
    }
    EXPECT_EQ(FindMessageCodec(kDSModule, 114), nullptr);
    EXPECT_EQ(FindMessageCodec(kDSModule, 10094), nullptr);
}

// Sample values, distinct per field so that two fields swapped on the wire
// show; each survives its byte form.
void Fill(uint8_t& v, int seed) {
    // A flag byte reads back as 0 or 1 whatever was sent, so any other sample would not survive
    // the trip.
    v = seed % 2 == 0 ? 0 : 1;
}
void Fill(uint16_t& v, int seed) {
    v = static_cast<uint16_t>(0x8100 + seed);
}
void Fill(int16_t& v, int seed) {
    v = static_cast<int16_t>(-2 - seed);
}
void Fill(uint32_t& v, int seed) {
    v = 0x7100u + static_cast<uint32_t>(seed);
}
void Fill(int32_t& v, int seed) {
    // Small negative numbers fit 16 bits and widen back unchanged, which an id sent in 16 bits
    // needs; 40000 would come back as -25536.
    v = -3 - seed;
}
void Fill(float& v, int seed) {
    // A quarter plus a small whole number is exact in binary, so the plain == of Same can compare
    // it.
    v = 0.25f + static_cast<float>(seed);
}
void Fill(CellString& v, int seed) {
    v = Text(seed % 2 == 0 ? "Name|1|\x41" : "Route 7");
}
void Fill(DSWaypoint& v, int seed) {
    v = Waypoint("Wp", -1000 - seed, 2000);
    v.Altitude = -7;
    v.SecondText = Text("second");
    v.JulianTime = 0x01020304;
    v.SymbolID = 0x8001;
    // The type travels in 16 bits, so the sample has to fit them; -1 goes out as ffff and comes
    // back through its sign.
    v.WaypointType = -1;
}
void Fill(DSIcon& v, int seed) {
    v = Icon(5 + seed, 0xA0B0C0D0);
}
void Fill(DSTrailSection& v, int seed) {
    v = NumberedPoints(seed, 40, 7);
}
void Fill(DSWindow& v, int seed) {
    v = {{1, 2, static_cast<uint32_t>(seed)}, -4, 5, 640, 480, -1};
}
void Fill(DSCategoryFlags& v, int seed) {
    v = {1, static_cast<uint8_t>(seed % 2), 1};
}
void Fill(MemoryStream& v, int seed) {
    // The bytes are appended, so Same finds them all between the buffer's start and the write
    // position. The 0 and 0xFF show that no byte value ends a block.
    for (const uint8_t b : {static_cast<uint8_t>(seed), uint8_t{0}, uint8_t{0xFF}, uint8_t{7}}) {
        StreamWriteU8(v, b);
    }
}

bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
bool Same(const DSWaypoint& a, const DSWaypoint& b) {
    return a.IsEqual(b);
}
bool Same(const DSIcon& a, const DSIcon& b) {
    return a.IsEqual(b);
}
bool Same(const DSTrailSection& a, const DSTrailSection& b) {
    return a.IsEqual(b);
}
bool Same(const DSWindow& a, const DSWindow& b) {
    return a.WindowType == b.WindowType &&
           std::tie(a.X, a.Y, a.Width, a.Height, a.RemoteIndex) == std::tie(b.X, b.Y, b.Width, b.Height, b.RemoteIndex);
}
bool Same(const DSCategoryFlags& a, const DSCategoryFlags& b) {
    return std::tie(a.DrawCategory, a.CategoryPresent, a.CategorySearchable) ==
           std::tie(b.DrawCategory, b.CategoryPresent, b.CategorySearchable);
}
bool Same(const MemoryStream& a, const MemoryStream& b) {
    return Bytes(a.Buffer(), a.Buffer() + a.WritePosition()) == Bytes(b.Buffer(), b.Buffer() + b.WritePosition());
}
// Overload resolution prefers the plain functions above on an equal match, so this template is
// left with the types that have no overload of their own, such as the numbers.
template <typename T>
bool Same(const T& a, const T& b) {
    return a == b;
}

Bytes Written(const Message& message) {
    return CodecWritten(kDSModule, message);
}
CountedPtr<Message> ReadBack(uint16_t id, const Bytes& bytes) {
    return CodecReadBack(kDSModule, id, bytes);
}

template <typename Class>
void ExpectRoundTrip() {
    // Fill and Same are overload sets and cannot be passed as one argument; the generic lambdas
    // put off the choice until the field's type is known.
    ExpectCodecRoundTrip<Class>(
        kDSModule, [](auto& field, int seed) { Fill(field, seed); },
        [](const auto& a, const auto& b) { return Same(a, b); });
}

#define QP_DS_TEST_REQUEST_CLASSES(kind, name, ...) \
    &ExpectRoundTrip<DS##name##Request>, &ExpectRoundTrip<DS##name##Reply>,
#define QP_DS_TEST_ONE_WAY_CLASS(kind, name, ...) &ExpectRoundTrip<DS##name##Message>,
constexpr void (*kEveryClass[])() = {QP_DS_KINDS(QP_DS_TEST_REQUEST_CLASSES, QP_DS_TEST_REQUEST_CLASSES,
                                                 QP_DS_TEST_REQUEST_CLASSES, QP_DS_TEST_ONE_WAY_CLASS)};
// A request kind brings two classes, its request and its reply, and a one-way kind brings one: 188
// + 20 = 208 entries.
static_assert(std::size(kEveryClass) == 2 * 94 + 20);

TEST(DSCatalogue, EveryClassReadsBackWhatItWrote) {
    // Usage must return to this value, so a message or field buffer still held after its round
    // trip fails the test.
    const int32_t heap = HeapUsage();
    for (void (*round_trip)() : kEveryClass) {
        round_trip();
    }
    EXPECT_EQ(HeapUsage(), heap);
}

// A message and the payload its writer makes.
struct Layout {
    const char* name;
    CountedPtr<Message> message;
    Bytes payload;
};

// The caller names Class, which fixes the pointer type; a generic lambda without captures then
// converts to it, and the layouts below need not repeat the class.
template <typename Class>
CountedPtr<Message> Make(void (*fill)(Class&)) {
    CountedPtr<Class> message = CountedNew<Class>();
    fill(*message);
    return message;
}

TEST(DSCatalogue, PayloadsAreTheFieldsInTableOrderWithoutPadding) {
    const Layout layouts[] = {
        {"a capacity query carries nothing", Make<DSGetMaxWaypointsRequest>([](auto&) {}), {}},
        {"its reply one u16 and no status", Make<DSGetMaxWaypointsReply>([](auto& m) { m.MaxWaypoints = 1000; }),
         Hex("e803")},
        {"a delete-all carries nothing", Make<DSDeleteAllWaypointsMessage>([](auto&) {}), {}},
        {"a waypoint, then the status", Make<DSGetWaypointReply>([](auto& m) {
             m.Waypoint = Waypoint("AB", 1, -2);
             // Only the low 16 bits are sent: 70000 is 0x11170 and goes out as 7011, low byte
             // first.
             m.Waypoint.WaypointType = 70000;
             m.Status = 2;
         }),
         Hex("01000000 feffffff 00000000 02000000 4142 00000000 00000000 00000000 7011 02000000")},
        {"the usage as a single-precision float", Make<DSGetStorageUsageReply>([](auto& m) {
             m.Usage = 0.5f;
             m.Status = 0;
         }),
         Hex("0000003f 00000000")},
        {"an option id in 16 bits, the item, the block", Make<DSSetOptionItemRequest>([](auto& m) {
             // 40000 is 0x9C40, sent as 409c. The block then puts its own 16-bit byte count, 0200,
             // before 09 and 08.
             m.OptionID = 40000;
             m.OptionItem = 2;
             StreamWriteU8(m.Data, 9);
             StreamWriteU8(m.Data, 8);
         }),
         Hex("409c 0200 0200 0908")},
        {"a window: type ids, then five u16", Make<DSAddWindowRequest>([](auto& m) {
             m.ModeID = -1;
             m.GroupID = 19;
             m.Window = {{1, 2, 3}, -1, 2, 3, 4, 5};
         }),
         Hex("ffff 1300 01000000 02000000 03000000 ffff 0200 0300 0400 0500")},
        {"three category flags, then the status", Make<DSGetMajorCategoryReply>([](auto& m) {
             m.Flags = {1, 0, 1};
             m.Status = 3;
         }),
         Hex("01 00 01 03000000")},
        {"a default name carries the name alone",
         Make<DSGetDefaultRouteNameReply>([](auto& m) { m.Name = Text("Route 2"); }), Hex("07000000 526f7574652032")},
        {"a section: the count and nine bytes a point", Make<DSGetTrailSectionReply>([](auto& m) {
             // Two points take 2 + 2 * 9 = 20 bytes, and the status follows directly at byte 20.
             m.TrailSection = NumberedPoints(1, 2, 2);
             m.Status = 0;
         }),
         Hex("0200 01000000 ffffffff 01 02000000 feffffff 00 00000000")},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(Written(*layout.message), layout.payload);
    }
}

TEST(DSCatalogue, ReadersWidenIdsWithTheirSignAndTakeAnyNonZeroByteAsAFlag) {
    // The id written from 40000 above comes back as 40000 - 65536 = -25536, so an id over 32767
    // does not survive a round trip.
    CountedPtr<Message> option = ReadBack(DSSetOptionItemRequest::kId, Hex("409c 0200 0200 0908"));
    ASSERT_TRUE(option);
    const auto& set = static_cast<DSSetOptionItemRequest&>(*option);
    EXPECT_EQ(set.OptionID, -25536);
    EXPECT_EQ(set.Data.WritePosition(), 2);

    CountedPtr<Message> direction = ReadBack(DSSetRouteDirectionRequest::kId, Hex("0500 07"));
    ASSERT_TRUE(direction);
    EXPECT_EQ(static_cast<DSSetRouteDirectionRequest&>(*direction).Reverse, 1);

    CountedPtr<Message> usage = ReadBack(DSGetStorageUsageReply::kId, Hex("cdcccc3d 00000000"));
    ASSERT_TRUE(usage);
    // Comparing the bits proves that the four bytes were taken over unrounded, which a decimal
    // literal would leave less plain.
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<DSGetStorageUsageReply&>(*usage).Usage), 0x3DCCCCCDu);
}

// A block of 0 or a count with its top bit set reads as an empty block; a
// section of more than 9999 points or more than the message holds is refused.
TEST(DSCatalogue, BlocksAndSectionsFromAPeerAreCheckedBeforeTheyAreTaken) {
    // The count 0x8000 has only its top bit set; the block takes no bytes, and the four zero bytes
    // after it are left for the status.
    CountedPtr<Message> empty = ReadBack(DSGetOptionItemReply::kId, Hex("0080 00000000"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(static_cast<DSGetOptionItemReply&>(*empty).Data.Capacity(), 0);
    // Five bytes are announced and two follow, so no message comes back at all.
    EXPECT_FALSE(ReadBack(DSGetOptionItemReply::kId, Hex("0500 0102")));
    // The second field, 1027, is 0x2710 or 10000 points, one more than the limit.
    EXPECT_FALSE(ReadBack(DSAddTrailSectionRequest::kId, Hex("0100 1027")));
    // Three points need 27 bytes, but only eight follow the count.
    EXPECT_FALSE(ReadBack(DSAddTrailSectionRequest::kId, Hex("0100 0300 01000000 02000000")));
}

}  // namespace
}  // namespace qp::testing
