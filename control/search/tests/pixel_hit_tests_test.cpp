// The waypoint and icon under a pixel: the threshold, the order among equally
// near candidates, the marked list, the layers that are not drawn, the cancel,
// and pixel distances beyond 32 bits.
#include "control/search/pixel_hit_tests.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/plotter/tests/marked_waypoint_lists.h"
#include "control/search/data_search_task.h"
#include "control/search/tests/user_data_fixture.h"

namespace qp::testing {
namespace {

// Puts waypoints and icons at known pixel offsets from the middle of a 400 by 300 view and asks
// which one is hit there. The helpers turn an offset into a map position, store an object at it
// and run the search, so the tests work in pixels throughout. The view and the abort flag are
// shared by these steps: positions are valid only for the view they were made with, and a raised
// flag cuts a scan short. The last test goes through the calls that answer by message.
constexpr GRPoint kCentre{200, 150};

class PixelHitTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The flag is cleared before and after each test, as it outlives the fixture: left at 1,
        // it would cut short the scans of whatever test runs next.
        FindAbortFlag().store(0);
        // 10 units a pixel, turned a little so that rows and columns mix.
        MapViewSetup(view_, {0, 0, 3000, 4000}, {400, 300}, 17, {1500, 2000}, 1.0f);
    }
    void TearDown() override {
        FindAbortFlag().store(0);
        DatabaseTest::TearDown();
    }
    // The position drawn at the pixel this far from the centre.
    MPosition Pixel(int32_t dx, int32_t dy) const {
        MPosition p;
        MapViewPixelToPosition(view_, {static_cast<int16_t>(kCentre.x + dx), static_cast<int16_t>(kCentre.y + dy)}, p);
        // Converting back proves that the position falls on the pixel asked for. With a turned
        // view, rounding could move it to a neighbour, and the exact distances in the tests would
        // no longer hold.
        GRPoint back;
        MapViewPositionToPixel(view_, p, back);
        EXPECT_EQ(back.x, kCentre.x + dx);
        EXPECT_EQ(back.y, kCentre.y + dy);
        return p;
    }
    uint16_t AddWaypoint(int32_t dx, int32_t dy, int32_t type = 0) {
        const MPosition p = Pixel(dx, dy);
        DSWaypoint w = Waypoint("w", p.MLat, p.MLon);
        w.WaypointType = type;
        uint16_t number = 0;
        EXPECT_EQ(db_->CreateWaypoint(w, number), DSDatabase::kOk);
        return number;
    }
    uint16_t AddIcon(int32_t dx, int32_t dy) {
        DSIcon icon;
        icon.Position = Pixel(dx, dy);
        uint16_t index = 0;
        EXPECT_EQ(db_->AddIcon(icon, index, 0), DSDatabase::kOk);
        return index;
    }
    struct Hit {
        uint8_t found;
        uint16_t id;
        bool operator==(const Hit&) const = default;
    };
    Hit Waypoints(uint16_t distance, const std::vector<uint16_t>& marked = {}, PlotOptions options = {}) {
        // The 9s are no expected result, so a search that leaves its outputs unset fails even
        // where nothing is found.
        Hit hit{9, 9};
        const MarkedWaypointList list = MarkedWaypointListOf(marked.data(), static_cast<uint16_t>(marked.size()));
        MPosition centre = Pixel(0, 0);
        DRNearestWaypointAt(*db_, options, list, centre, view_, distance, hit.found, hit.id);
        return hit;
    }
    Hit Icons(uint16_t distance, PlotOptions options = {}) {
        Hit hit{9, 9};
        DRNearestIconAt(*db_, options, Pixel(0, 0), view_, distance, hit.found, hit.id);
        return hit;
    }

    // A test that sets up another view must do so before it adds objects, because Pixel converts
    // with whatever view is held here.
    MapView view_;
};

TEST(PixelDistance, SquaresOfSixteenBitPointsDoNotOverflow) {
    EXPECT_EQ(PixelDistanceSquared({3, 4}, {0, 0}), 25);
    // Each difference is 65535, and its square, 4294836225, is already over the signed 32-bit
    // maximum. The LL keeps the expected product itself in 64 bits.
    EXPECT_EQ(PixelDistanceSquared({-32768, -32768}, {32767, 32767}), 2LL * 65535 * 65535);
    EXPECT_EQ(PixelDistanceSquared({-32768, 0}, {32767, 0}), 65535LL * 65535);
}

TEST_F(PixelHitTest, TheThresholdAndTheOrderOfEquallyNearWaypoints) {
    EXPECT_EQ(Waypoints(5), (Hit{0, 0})) << "nothing stored";
    // An offset of 3 and 4 is exactly 5 pixels away: 9 + 16 = 25, which a distance of 5 admits and
    // one of 4, with 16, does not. The offset -4 and -3 below is equally far.
    const uint16_t edge = AddWaypoint(3, 4);
    EXPECT_EQ(Waypoints(5), (Hit{1, edge})) << "exactly at the distance";
    EXPECT_EQ(Waypoints(4), (Hit{0, 0}));
    const uint16_t same = AddWaypoint(-4, -3);
    EXPECT_EQ(Waypoints(5), (Hit{1, same})) << "the later of two equally near";
    const uint16_t nearer = AddWaypoint(2, -2);
    EXPECT_EQ(Waypoints(5), (Hit{1, nearer}));
    EXPECT_EQ(Waypoints(0), (Hit{0, 0})) << "distance 0: only the very pixel";
    const uint16_t on = AddWaypoint(0, 0);
    EXPECT_EQ(Waypoints(0), (Hit{1, on}));
}

TEST_F(PixelHitTest, MarkedWaypointsBeatStoredOnesAndNeedNoType) {
    const uint16_t stored = AddWaypoint(3, 4);
    // This one is only a pixel away but has type 2, so the plain search passes over it for the
    // stored one at 5 pixels. It can be hit only through the marked list.
    const uint16_t other_type = AddWaypoint(0, 1, 2);
    const uint16_t marked = AddWaypoint(4, 3, 5);
    EXPECT_EQ(Waypoints(5), (Hit{1, stored})) << "a waypoint of another type is never a stored hit";
    EXPECT_EQ(Waypoints(5, {marked}), (Hit{1, marked})) << "at the same distance the marked one wins";
    EXPECT_EQ(Waypoints(5, {other_type, 999}), (Hit{1, other_type})) << "an unreadable number is skipped";
    PlotOptions hidden;
    // Hiding the layer drops the stored waypoints but not the marked ones, which are still found
    // below.
    hidden.WaypointsOn = 0;
    EXPECT_EQ(Waypoints(5, {}, hidden), (Hit{0, 0})) << "the layer is not drawn";
    EXPECT_EQ(Waypoints(5, {marked}, hidden), (Hit{1, marked}));
}

TEST_F(PixelHitTest, ACancelEndsTheScanWithTheBestSoFar) {
    const uint16_t first = AddWaypoint(3, 0);
    (void)AddWaypoint(1, 0);
    // The marked two have type 1, so they can only be hit through the list. The first is 2 pixels
    // away and beats the stored one at 3, while the second, on the very pixel, is never reached.
    const uint16_t marked_first = AddWaypoint(0, 2, 1);
    const uint16_t marked_second = AddWaypoint(0, 0, 1);
    FindAbortFlag().store(1);
    EXPECT_EQ(Waypoints(5), (Hit{1, first})) << "stops after the first waypoint";
    EXPECT_EQ(Waypoints(5, {marked_first, marked_second}), (Hit{1, marked_first}))
        << "the marked scan still looks at its first";
}

TEST_F(PixelHitTest, IconsOnlyWhenTheirLayerIsDrawn) {
    EXPECT_EQ(Icons(5), (Hit{0, 0}));
    (void)AddIcon(6, 0);
    const uint16_t a = AddIcon(0, 5);
    const uint16_t b = AddIcon(-5, 0);
    EXPECT_EQ(Icons(5), (Hit{1, b}));
    EXPECT_EQ(Icons(4), (Hit{0, 0}));
    PlotOptions hidden;
    hidden.IconsOn = 0;
    EXPECT_EQ(Icons(5, hidden), (Hit{0, 0}));
    FindAbortFlag().store(1);
    // The first icon has index 0 and is exactly 6 pixels away, so the distance is raised to 6 to
    // let it in. Without the cancel, b at 5 pixels would win.
    EXPECT_EQ(Icons(6), (Hit{1, 0})) << "stops after the first icon";
    (void)a;
}

TEST_F(PixelHitTest, TheWholeSixteenBitDistanceCounts) {
    // 65535² and the squares of pixels far outside the view do not fit a
    // signed 32-bit number.
    MapViewSetup(view_, {0, 0, 3000, 4000}, {400, 300}, 0, {1500, 2000}, 1.0f);
    const uint16_t far = AddWaypoint(-25000, -20000);
    const uint16_t farther = AddWaypoint(-32000, -32000);
    // Measures from a pixel on the opposite side of the centre, so the offsets add up: from 25000
    // to -25000 is 50000 pixels.
    const auto from = [&](int32_t dx, int32_t dy) {
        Hit hit{9, 9};
        DRNearestWaypointAt(*db_, {}, {}, Pixel(dx, dy), view_, 65535, hit.found, hit.id);
        return hit;
    };
    // 50000² + 40000² is within 65535², 64000² + 64000² is not.
    EXPECT_EQ(from(25000, 20000), (Hit{1, far}));
    // The sum is 8192000000, well over 65535² = 4294836225. Cut to 32 bits it would be 3897032704
    // and wrongly count as within the distance.
    EXPECT_EQ(from(32000, 32000), (Hit{0, 0}));
    (void)farther;
}

TEST_F(PixelHitTest, AMapInstanceThatDoesNotExistFindsNothing) {
    // Both objects lie on the very pixel asked for, so it is the map instance or the null store,
    // and not the distance, that makes the searches below find nothing.
    const uint16_t on = AddWaypoint(0, 0);
    (void)on;
    (void)AddIcon(0, 0);
    Mailbox reply;
    DRFindNearestWaypoint(db_.get(), 0x0102, {}, 3, Pixel(0, 0), view_, 5, MailboxAddress(reply));
    DRFindNearestIcon(db_.get(), 0x0304, {}, 0xFFFF, Pixel(0, 0), view_, 5, MailboxAddress(reply));
    DRFindNearestWaypoint(nullptr, 0x0506, {}, 0, Pixel(0, 0), view_, 5, MailboxAddress(reply));
    CountedPtr<Message> m;
    // The replies are taken in the order of the calls, and each carries the RequestID it was asked
    // with. The pointer cast from m is good only until the next take replaces the message, so it
    // is set again for the third reply.
    ASSERT_EQ(MailboxTake(reply, m), 0);
    const auto* waypoint = dynamic_cast<const DRWaypointSelectedMessage*>(m.Get());
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(waypoint->RequestID, 0x0102);
    EXPECT_EQ(waypoint->Found, 0);
    EXPECT_EQ(waypoint->WaypointNumber, 0);
    ASSERT_EQ(MailboxTake(reply, m), 0);
    const auto* icon = dynamic_cast<const DRIconSelectedMessage*>(m.Get());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->RequestID, 0x0304);
    EXPECT_EQ(icon->Found, 0);
    ASSERT_EQ(MailboxTake(reply, m), 0);
    waypoint = dynamic_cast<const DRWaypointSelectedMessage*>(m.Get());
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(waypoint->RequestID, 0x0506) << "no store: nothing found";
    EXPECT_EQ(waypoint->Found, 0);
}

}  // namespace
}  // namespace qp::testing
