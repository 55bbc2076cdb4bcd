// The plotter's message catalogue: every class's codecs, the byte forms that
// peers see, and the codec-table row.
#include <gtest/gtest.h>

#include <tuple>

#include "control/plotter/pl_catalogue.h"
#include "control/plotter/tests/marked_waypoint_lists.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"

namespace qp::testing {
namespace {

// Sample values, distinct per field so that two fields swapped on the wire
// show.
void Fill(uint8_t& v, int) {
    // A flag byte comes back as 1 whatever non-zero value was sent, so a seed of 5 would fail the
    // round trip; 1 survives it.
    v = 1;
}
void Fill(uint16_t& v, int seed) {
    v = static_cast<uint16_t>(0x0100 + seed);
}
// A background that survives its 16 bits.
void Fill(uint32_t& v, int seed) {
    // Holds while the seed is below 0x8000. From there on the 16-bit field comes back negative, as
    // 40000 does in the background test.
    v = static_cast<uint32_t>(seed);
}
void Fill(MessageAddress& v, int seed) {
    v = {{0x0102, 0x03040506}, {static_cast<uint16_t>(seed), 0x0708}};
}
void Fill(ResourceHandle& v, int seed) {
    v = ResourceHandle::ResourceHandleMake({{0x0102, 0x03040506}, {3, 0}}, static_cast<uint16_t>(seed), 77);
}
void Fill(MRect& v, int seed) {
    v = {seed, -seed, seed + 10, 0x7FFFFFF0};
}
void Fill(MPosition& v, int seed) {
    v = {-seed, seed * 1000};
}
void Fill(MapView& v, int seed) {
    MapViewSetup(v, {-100000, -200000, 300000, 400000}, {320, static_cast<int16_t>(200 + seed)}, 30, {1000, 2000},
                 1.0f);
}
void Fill(MarkedWaypointList& v, int seed) {
    const uint16_t numbers[] = {static_cast<uint16_t>(seed), 0xFFFF, 7};
    v = MarkedWaypointListOf(numbers, 3);
}

bool Same(const ResourceHandle& a, const ResourceHandle& b) {
    return ResourceHandleEqual(a, b);
}
bool Same(const MRect& a, const MRect& b) {
    return std::tie(a.MinLat, a.MinLon, a.MaxLat, a.MaxLon) == std::tie(b.MinLat, b.MinLon, b.MaxLat, b.MaxLon);
}
bool Same(const MPosition& a, const MPosition& b) {
    return MPositionEquals(a, b);
}
// Views count as equal when they write the same bytes. A field that WriteMapView leaves out could
// differ without being noticed here.
bool Same(const MapView& a, const MapView& b) {
    GrowingStream sa;
    GrowingStream sb;
    WriteMapView(sa, a);
    WriteMapView(sb, b);
    return sa.Written() == sb.Written();
}
bool Same(const MarkedWaypointList& a, const MarkedWaypointList& b) {
    // The counts are compared first so that the loop stays inside both arrays. With two empty
    // lists it never touches numbers, which may be null.
    if (a.count != b.count) {
        return false;
    }
    for (uint16_t i = 0; i < a.count; ++i) {
        if (a.numbers.Get()[i] != b.numbers.Get()[i]) {
            return false;
        }
    }
    return true;
}
// Fallback for types with their own ==, such as the integers. For the types above, overload
// resolution prefers the plain functions over this template.
template <typename T>
bool Same(const T& a, const T& b) {
    return a == b;
}

Bytes Written(const Message& message) {
    return CodecWritten(kPLModule, message);
}
CountedPtr<Message> ReadBack(uint16_t id, const Bytes& bytes) {
    return CodecReadBack(kPLModule, id, bytes);
}

// The Fill and Same overloads have to stand above this template. Integers have no namespace for
// argument-dependent lookup, so an overload for them declared further down would not be found.
template <typename Class>
void ExpectRoundTrip() {
    ExpectCodecRoundTrip<Class>(
        kPLModule, [](auto& field, int seed) { Fill(field, seed); },
        [](const auto& a, const auto& b) { return Same(a, b); });
}

// Turns one catalogue entry into a pointer to its test plus a comma, ready for the array below.
// The class name is pasted together, so the catalogue's name must match the class.
#define QP_PL_TEST_ONE_WAY(id, name, ...) &ExpectRoundTrip<PL##name##Message>,
#define QP_PL_TEST_REPLY(id, name, ...) &ExpectRoundTrip<PL##name##ReplyMessage>,
#define QP_PL_TEST_REQUEST(id, name, ...) &ExpectRoundTrip<PL##name##Request>,
constexpr void (*kEveryClass[])() = {QP_PL_ONE_WAY(QP_PL_TEST_ONE_WAY, QP_PL_TEST_REPLY)
                                         QP_PL_REQUESTS(QP_PL_TEST_REQUEST)};
// Ids 0 to 11 are twelve classes and request 10000 is the thirteenth. Adding a class stops the
// build here until the number is raised.
static_assert(std::size(kEveryClass) == 13);

TEST(PLCatalogue, EveryClassReadsBackWhatItWrote) {
    // Taken before the first message is made; if a codec or a message kept a block, the usage at
    // the end would be higher.
    const int32_t heap = HeapUsage();
    for (void (*round_trip)() : kEveryClass) {
        round_trip();
    }
    EXPECT_EQ(HeapUsage(), heap);
}

TEST(PLCatalogue, TheRowHoldsIdsZeroToElevenAndOneRequest) {
    for (uint16_t id = 0; id <= 11; ++id) {
        EXPECT_NE(FindMessageCodec(kPLModule, id), nullptr) << id;
    }
    EXPECT_NE(FindMessageCodec(kPLModule, 10000), nullptr);
    EXPECT_EQ(FindMessageCodec(kPLModule, 12), nullptr);
    EXPECT_EQ(FindMessageCodec(kPLModule, 10001), nullptr);
}

const MessageAddress kRequester{{0x0304, 0x05060708}, {0x090A, 0x0B0C}};
const MessageAddress kReply{{0x1112, 0x13141516}, {0x1718, 0x191A}};
// Little-endian, part by part, without padding: 2 + 4 + 2 + 2 = 10 bytes. 0x05060708 becomes 08 07
// 06 05.
const Bytes kRequesterBytes = Hex("0403 08070605 0a09 0c0b");
const Bytes kReplyBytes = Hex("1211 16151413 1817 1a19");
// An empty handle: slot 65535, sequence 0, the null registry address.
const Bytes kEmptyHandle = Hex("ffff 00000000 0000 00000000 ffff 0000");

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Needs from + size to lie within the bytes. The callers assert the total size first, which ends
// the test before a short message is cut.
Bytes Slice(const Bytes& bytes, size_t from, size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// The fields add up as 2 + 10 + 2 + 16 + 16 + 16 + 2 + 8 + 2 + 1 + 10 = 85, so the slices below
// cover the message without a gap.
TEST(PLCatalogue, DrawFrameIs85BytesWithTheRectangleAt46) {
    CountedPtr<PLDrawFrameMessage> m = CountedNew<PLDrawFrameMessage>();
    m->RequestID = 0x2122;
    m->Requester = kRequester;
    m->MapInstance = 2;
    m->Rect = {1, 2, 3, 4};
    m->Rotate = 0x0105;
    m->RotateCenter = {0x31323334, 0x41424344};
    m->Background = 1;
    m->SendUpdates = 1;
    m->ReplyAddress = kReply;
    const Bytes bytes = Written(*m);
    ASSERT_EQ(bytes.size(), 85u);
    EXPECT_EQ(Slice(bytes, 0, 2), Hex("2221"));
    EXPECT_EQ(Slice(bytes, 2, 10), kRequesterBytes);
    EXPECT_EQ(Slice(bytes, 12, 2), Hex("0200"));
    // The two handles were not set, and an unset handle still takes its full 16 bytes on the wire.
    EXPECT_EQ(Slice(bytes, 14, 16), kEmptyHandle);
    EXPECT_EQ(Slice(bytes, 30, 16), kEmptyHandle);
    EXPECT_EQ(Slice(bytes, 46, 16), Hex("01000000 02000000 03000000 04000000"));
    EXPECT_EQ(Slice(bytes, 62, 2), Hex("0501"));
    EXPECT_EQ(Slice(bytes, 64, 8), Hex("34333231 44434241"));
    EXPECT_EQ(Slice(bytes, 72, 2), Hex("0100"));
    EXPECT_EQ(Slice(bytes, 74, 1), Hex("01"));
    EXPECT_EQ(Slice(bytes, 75, 10), kReplyBytes);
}

struct BackgroundCase {
    uint32_t sent;
    int32_t read;
};

TEST(PLCatalogue, TheBackgroundTravelsAsSixteenBitsWidenedWithItsSign) {
    // 40000 is 0x9C40 with its top bit set, so it reads as 40000 - 65536 = -25536. 0x12345 loses
    // everything above 16 bits, and the 0x2345 left has a clear top bit and stays positive.
    const BackgroundCase cases[] = {{1, 1}, {40000, -25536}, {0xFFFF, -1}, {0x12345, 0x2345}};
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.sent);
        CountedPtr<PLDrawFrameMessage> m = CountedNew<PLDrawFrameMessage>();
        m->Background = c.sent;
        CountedPtr<Message> back = ReadBack(PLDrawFrameMessage::kId, Written(*m));
        ASSERT_TRUE(back);
        // Background is unsigned, so -25536 sits in it as 0xFFFF9C40; the cast gives back the
        // sign.
        EXPECT_EQ(static_cast<int32_t>(static_cast<PLDrawFrameMessage&>(*back).Background), c.read);
    }
}

TEST(PLCatalogue, DrawLayerIs139BytesWithTheViewAt48) {
    CountedPtr<PLDrawLayerMessage> m = CountedNew<PLDrawLayerMessage>();
    m->FrameSequence = 0xFFFF;
    m->LayerCode = 399;
    m->Requester = kRequester;
    m->MapInstance = 1;
    MapViewSetup(m->View, {0, 0, 1000000, 2000000}, {640, 480}, 0, {}, 1.0f);
    m->ReplyAddress = kReply;
    m->SendUpdates = 0;
    m->Background = 40000;
    const Bytes bytes = Written(*m);
    ASSERT_EQ(bytes.size(), 139u);
    // The view's bytes come from its own writer, so this pins where the view sits and that it
    // takes 78 bytes, not how it is laid out inside.
    GrowingStream view;
    WriteMapView(view, m->View);
    EXPECT_EQ(Slice(bytes, 0, 4), Hex("ffff 8f01"));
    EXPECT_EQ(Slice(bytes, 4, 10), kRequesterBytes);
    EXPECT_EQ(Slice(bytes, 14, 2), Hex("0100"));
    EXPECT_EQ(Slice(bytes, 16, 16), kEmptyHandle);
    EXPECT_EQ(Slice(bytes, 32, 16), kEmptyHandle);
    EXPECT_EQ(Slice(bytes, 48, 78), view.Written());
    EXPECT_EQ(Slice(bytes, 126, 10), kReplyBytes);
    // Flag before background, the reverse of the order in the frame message. 409c is 0x9C40, or
    // 40000.
    EXPECT_EQ(Slice(bytes, 136, 3), Hex("00 409c"));
}

TEST(PLCatalogue, TheSmallMessagesInTheirBytes) {
    CountedPtr<PLAbortFrameMessage> abort = CountedNew<PLAbortFrameMessage>();
    abort->RequestID = 9;
    EXPECT_EQ(Written(*abort), Cat(Hex("0900"), kEmptyHandle));

    CountedPtr<PLRegisterLayerMessage> reg = CountedNew<PLRegisterLayerMessage>();
    reg->LayerCode = 1400;
    reg->Owner = kRequester;
    EXPECT_EQ(Written(*reg), Cat(Hex("7805"), kRequesterBytes));
    CountedPtr<PLUnregisterLayerMessage> unreg = CountedNew<PLUnregisterLayerMessage>();
    unreg->LayerCode = 2100;
    unreg->Owner = kReply;
    EXPECT_EQ(Written(*unreg), Cat(Hex("3408"), kReplyBytes));

    CountedPtr<PLFrameDoneMessage> done = CountedNew<PLFrameDoneMessage>();
    done->RequestID = 5;
    done->MapInstance = 2;
    done->Flags = 1;
    done->Steps = 6;
    EXPECT_EQ(Written(*done), Hex("0500 0200 01 0600"));
    CountedPtr<PLFrameUpdatedMessage> updated = CountedNew<PLFrameUpdatedMessage>();
    updated->RequestID = 0xFFFF;
    updated->MapInstance = 0;
    updated->Flags = 0;
    updated->Steps = 0x0102;
    EXPECT_EQ(Written(*updated), Hex("ffff 0000 00 0201"));

    CountedPtr<PLFrameAbortedMessage> aborted = CountedNew<PLFrameAbortedMessage>();
    aborted->RequestID = 5;
    aborted->MapInstance = 2;
    EXPECT_EQ(Written(*aborted), Hex("0500 0200"));

    CountedPtr<PLAbortLayerMessage> abort_layer = CountedNew<PLAbortLayerMessage>();
    abort_layer->FrameSequence = 3;
    abort_layer->LayerCode = 0;
    EXPECT_EQ(Written(*abort_layer), Cat(Hex("0300 0000"), kEmptyHandle));

    CountedPtr<PLLayerDrawnMessage> drawn = CountedNew<PLLayerDrawnMessage>();
    drawn->FrameSequence = 3;
    drawn->LayerCode = 0;
    drawn->Flag = 1;
    EXPECT_EQ(Written(*drawn), Hex("0300 0000 01"));

    CountedPtr<PLGetMarkedWaypointsRequest> get = CountedNew<PLGetMarkedWaypointsRequest>();
    get->reply = kReply;
    // The reply address was set, yet no byte of it is written: it is not part of the request's
    // body.
    EXPECT_TRUE(Written(*get).empty());
}

TEST(PLCatalogue, FlagBytesReadAsOne) {
    // 0x80 has its lowest bit clear, so a reader that kept only that bit would give 0 instead of
    // 1.
    CountedPtr<Message> back = ReadBack(PLLayerDrawnMessage::kId, Hex("0300 0000 80"));
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<PLLayerDrawnMessage&>(*back).Flag, 1);
    back = ReadBack(PLFrameUpdatedMessage::kId, Hex("0500 0200 ff 0600"));
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<PLFrameUpdatedMessage&>(*back).Flags, 1);
}

TEST(PLCatalogue, TheMarkedWaypointReplyIsTheCountTheNumbersAndTheStatus) {
    CountedPtr<PLMarkedWaypointsReplyMessage> reply = CountedNew<PLMarkedWaypointsReplyMessage>();
    const uint16_t numbers[] = {4, 0x0102, 9};
    reply->Waypoints = MarkedWaypointListOf(numbers, 3);
    reply->Status = 0;
    const Bytes bytes = Written(*reply);
    // 2 for the count, 3 x 2 for the numbers and 4 for the status make 12. The status has no fixed
    // offset: it follows the last number.
    EXPECT_EQ(bytes, Hex("0300 0400 0201 0900 00000000"));
    EXPECT_EQ(bytes.size(), 12u);

    CountedPtr<PLSetMarkedWaypointsMessage> set = CountedNew<PLSetMarkedWaypointsMessage>();
    EXPECT_EQ(Written(*set), Hex("0000")) << "the empty list";
}

struct WaypointCountCase {
    const char* bytes;
    bool readable;
    uint16_t count;
};

TEST(PLCatalogue, APeersWaypointCountIsBelievedOnlyAsFarAsItsNumbersGo) {
    // The count is taken as signed 16 bits: ffff is -1 and 0080 is -32768, both empty, while ff7f
    // is 32767 and would need 65534 bytes of numbers.
    const WaypointCountCase cases[] = {
        {"0000", true, 0},
        {"0100 0700", true, 1},
        // 0 or less reads as the empty list; the numbers after it are left over.
        {"ffff", true, 0},
        {"0080", true, 0},
        // More numbers announced than sent: a message cut short.
        {"0300 0100 0200", false, 0},
        {"ff7f", false, 0},
    };
    for (const WaypointCountCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        CountedPtr<Message> back = ReadBack(PLSetMarkedWaypointsMessage::kId, Hex(c.bytes));
        ASSERT_EQ(static_cast<bool>(back), c.readable);
        if (back) {
            const MarkedWaypointList& list = static_cast<PLSetMarkedWaypointsMessage&>(*back).Waypoints;
            EXPECT_EQ(list.count, c.count);
            // A list read as empty holds no array, and a null array means count 0; neither may
            // appear without the other.
            EXPECT_EQ(list.count == 0, !list.numbers);
        }
    }
}

TEST(MarkedWaypointList, ContainsLooksAtTheCountedEntriesOnly) {
    const uint16_t numbers[] = {3, 5, 8};
    MarkedWaypointList list = MarkedWaypointListOf(numbers, 3);
    EXPECT_TRUE(list.Contains(5));
    EXPECT_FALSE(list.Contains(4));
    // The 8 is still in the array at index 2, but a count of 2 ends the search at index 1.
    list.count = 2;
    EXPECT_FALSE(list.Contains(8));
    EXPECT_FALSE(MarkedWaypointList{}.Contains(0));
    // Only the array is shared, so a number changed in it shows in both lists; the count belongs
    // to the copy.
    MarkedWaypointList copy = list;
    EXPECT_EQ(copy.numbers.Get(), list.numbers.Get()) << "copies share the array";
}

}  // namespace
}  // namespace qp::testing
