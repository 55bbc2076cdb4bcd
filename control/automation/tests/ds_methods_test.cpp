// The data store methods through the control: the method template's rules
// (outs written whatever the status, texts in their escaped form, flags as 0
// or 1, one client per call), the records and trail sections they build, and
// what they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "control/automation/method_template.h"
#include "control/automation/tests/control_test_support.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/kernel_lock.h"
#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testing {
namespace {

using platform::BString;
using platform::SafeArray;
using platform::Variant;

// Gives each test a control whose data store answers and holds no waypoints, icons, routes, trails
// or modes. The wait comes first because the store refuses writes until it has registered, and the
// deletions follow because the module lives as long as the test program, so records of an earlier
// test would upset the counts. Categories are not cleared.
class DSMethods : public ::testing::Test {
protected:
    void SetUp() override {
        control.AttachWhenServed();
        control->DSDeleteAllWaypoints();
        control->DSDeleteAllIcons();
        control->DSDeleteAllRoutes();
        control->DSDeleteAllTrails();
        control->DSDeleteAllModes();
    }

    // The qualified name is needed: inside the class the plain name finds this member, which takes
    // no argument, and not the shared helper.
    void SelectUnservedHost() { qp::testing::SelectUnservedHost(control); }

    ControlRef control;
};

// Builds an array argument and hands its ownership to the variant. T has to suit the element type,
// which Put checks for each value. With a lower bound of 5, three values sit at indexes 5 to 7.
template <typename T>
Variant ArrayOf(platform::VarType type, const std::vector<T>& values, int32_t lower_bound = 0) {
    std::unique_ptr<SafeArray> a = SafeArray::Create(type, lower_bound, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(a->Put<T>(lower_bound + static_cast<int32_t>(i), values[i]));
    }
    return Variant::Array(std::move(a));
}

// Copies an array result into a vector. A variant without an array gives an empty vector, so
// callers check sizes or the array pointer themselves. The loop counts from 0, which is why the
// lower bound is checked first.
template <typename T>
std::vector<T> ValuesOf(const Variant& v) {
    std::vector<T> out;
    const SafeArray* a = v.GetArray();
    if (a == nullptr) {
        return out;
    }
    EXPECT_EQ(a->LowerBound(), 0);
    for (int32_t i = 0; i < a->Count(); ++i) {
        T value{};
        EXPECT_TRUE(a->Get<T>(i, value));
        out.push_back(value);
    }
    return out;
}

// These methods return no status, so the value written is the only evidence of an answer. It
// starts at -7, which is no capacity, so a call that wrote nothing would fail the comparison.
TEST_F(DSMethods, ThisHostAnswersItsCapacitiesItself) {
    const struct {
        void (CQuillaneCtrl::*method)(int16_t*);
        int16_t value;
    } cases[] = {
        {&CQuillaneCtrl::DSGetMaxWaypoints, 1000},     {&CQuillaneCtrl::DSGetMaxIcons, 1000},
        {&CQuillaneCtrl::DSGetMaxRoutes, 100},         {&CQuillaneCtrl::DSGetMaxWaypointsPerRoute, 100},
        {&CQuillaneCtrl::DSGetMaxTrails, 100},         {&CQuillaneCtrl::DSGetMaxTrailSizeLimit, 10000},
        {&CQuillaneCtrl::DSGetMaxModes, 15},           {&CQuillaneCtrl::DSGetMaxGroupsPerMode, 20},
        {&CQuillaneCtrl::DSGetMaxWindowsPerGroup, 30}, {&CQuillaneCtrl::DSGetMaxOptions, 200},
    };
    for (const auto& c : cases) {
        int16_t value = -7;
        ((*control).*c.method)(&value);
        EXPECT_EQ(value, c.value);
    }
}

// The name mixes bars and digits with letters and has to come back character for character. The
// negative latitude and altitude show that signs survive, and the outs start with other values, so
// a field left unwritten is noticed.
TEST_F(DSMethods, AWaypointRoundTripsWithItsMixedTextWhole) {
    const BString name = "AB|1|CD|0|E";
    int16_t number = -1;
    ASSERT_EQ(control->DSCreateWaypoint(-123456, 654321, -42, name, 131371200, 17, 0x2345, &number), 0);
    int32_t lat = 1, lon = 1, alt = 1, time = 1, symbol = 1, type = 1;
    BString back = "old";
    ASSERT_EQ(control->DSGetWaypoint(number, &lat, &lon, &alt, &back, &time, &symbol, &type), 0);
    EXPECT_EQ(lat, -123456);
    EXPECT_EQ(lon, 654321);
    EXPECT_EQ(alt, -42);
    EXPECT_EQ(back, name);
    EXPECT_EQ(time, 131371200);
    EXPECT_EQ(symbol, 17);
    EXPECT_EQ(type, 0x2345);

    // The text goes back in unchanged.
    ASSERT_EQ(control->DSSetWaypoint(number, 1, 2, 3, back, 4, 5, 6), 0);
    ASSERT_EQ(control->DSGetWaypoint(number, &lat, &lon, &alt, &back, &time, &symbol, &type), 0);
    EXPECT_EQ(back, name);
    EXPECT_EQ((std::vector<int32_t>{lat, lon, alt, time, symbol, type}), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    // Still one waypoint, as the store began empty and DSSetWaypoint changed the existing record
    // and did not add another.
    int16_t count = -1;
    EXPECT_EQ(control->DSGetNumWaypoints(&count), 0);
    EXPECT_EQ(count, 1);
    // A waypoint has a number, given at its creation, and an index, its place in the list. The two
    // lookups must undo each other, whatever index the store chose.
    int16_t index = -1, again = -1;
    EXPECT_EQ(control->DSGetWaypointIndex(number, &index), 0);
    EXPECT_EQ(control->DSGetWaypointNum(index, &again), 0);
    EXPECT_EQ(again, number);
}

// The control's waypoint interface beside the dispatch interface carries the
// second text that DSCreateWaypoint and DSGetWaypoint leave out; the other
// fields are the same whichever way they go in or come out.
TEST_F(DSMethods, TheWaypointInterfaceCarriesTheSecondText) {
    // The smart pointer takes over the reference that QueryInterface returns and releases it when
    // the test ends.
    platform::ComPtr<IQuillaneWaypoints> full;
    ASSERT_EQ(control->QueryInterface(IID_IQuillaneWaypoints, full.Out()), platform::S_OK);
    ASSERT_TRUE(full);
    const BString name = "DOCK";
    const BString comment = "Fuel|1|, north side";
    int16_t number = -1;
    ASSERT_EQ(full->DSCreateFullWaypoint(-123456, 654321, -42, name, comment, 131371200, 17, -1, &number), 0);
    int32_t lat = 1, lon = 1, alt = 1, time = 1, symbol = 1, type = 1;
    BString back = "old";
    BString second = "old";
    ASSERT_EQ(full->DSGetFullWaypoint(number, &lat, &lon, &alt, &back, &second, &time, &symbol, &type), 0);
    EXPECT_EQ(second, comment);
    EXPECT_EQ(back, name);
    // Kept in the order latitude, longitude, altitude, time, symbol, type, the same order in which
    // the outs are gathered for both comparisons.
    const std::vector<int32_t> fields{-123456, 654321, -42, 131371200, 17, -1};
    EXPECT_EQ((std::vector<int32_t>{lat, lon, alt, time, symbol, type}), fields);
    ASSERT_EQ(control->DSGetWaypoint(number, &lat, &lon, &alt, &back, &time, &symbol, &type), 0);
    EXPECT_EQ(back, name);
    EXPECT_EQ((std::vector<int32_t>{lat, lon, alt, time, symbol, type}), fields);

    // A waypoint made through the dispatch interface has none; a missing one
    // empties every out.
    ASSERT_EQ(control->DSCreateWaypoint(1, 2, 3, name, 4, 5, 6, &number), 0);
    ASSERT_EQ(full->DSGetFullWaypoint(number, &lat, &lon, &alt, &back, &second, &time, &symbol, &type), 0);
    EXPECT_EQ(second, "");
    // Filled again because the read before left it empty, so only a value put in here can show
    // that the failed call clears it.
    second = "left over";
    EXPECT_NE(full->DSGetFullWaypoint(777, &lat, &lon, &alt, &back, &second, &time, &symbol, &type), 0);
    EXPECT_EQ(second, "");
    EXPECT_EQ(back, "");
}

// The outs start at 9 or with some text, so a zero or an empty text afterwards must have been
// written by the failed call. SetUp has emptied the store, so none of the numbers asked for
// exists.
TEST_F(DSMethods, AFailedCallStillWritesEveryOut) {
    int32_t lat = 9, lon = 9, alt = 9, time = 9, symbol = 9, type = 9;
    BString name = "left over";
    EXPECT_NE(control->DSGetWaypoint(777, &lat, &lon, &alt, &name, &time, &symbol, &type), 0);
    EXPECT_EQ((std::vector<int32_t>{lat, lon, alt, time, symbol, type}), (std::vector<int32_t>(6, 0)));
    EXPECT_EQ(name, "");

    BString route_name = "left over";
    EXPECT_NE(control->DSGetRouteName(55, &route_name), 0);
    EXPECT_EQ(route_name, "");

    int16_t legs = 9;
    EXPECT_NE(control->DSGetNumRouteLegs(55, &legs), 0);
    EXPECT_EQ(legs, 0);

    int16_t route = -1;
    // This route exists but has no legs, so it is the leg that is missing and not the route.
    ASSERT_EQ(control->DSCreateRoute(&route), 0);
    int16_t waypoint = 9;
    EXPECT_NE(control->DSGetRouteLeg(route, 3, &waypoint), 0);
    // A missing leg is answered with 65535, not with 0. A signed short holds that as -1, hence the
    // cast before comparing.
    EXPECT_EQ(static_cast<uint16_t>(waypoint), 65535);

    // The order of a missing mode stays as the caller had it.
    BString mode_name = "left over";
    int16_t order = 33;
    EXPECT_NE(control->DSGetModeName(4, &mode_name, &order), 0);
    EXPECT_EQ(mode_name, "");
    EXPECT_EQ(order, 33);
}

// The caller picks the mode's number, and naming it brings the mode into being. The count is 1
// although the number is 4, so numbers need not run on without gaps.
TEST_F(DSMethods, ModesKeepTheirNameAndOrder) {
    ASSERT_EQ(control->DSSetModeName(4, "Night|1|x", 12), 0);
    BString name;
    int16_t order = 0;
    EXPECT_EQ(control->DSGetModeName(4, &name, &order), 0);
    EXPECT_EQ(name, "Night|1|x");
    EXPECT_EQ(order, 12);
    int16_t modes = 0;
    EXPECT_EQ(control->DSGetNumModes(&modes), 0);
    EXPECT_EQ(modes, 1);
}

TEST_F(DSMethods, AnyNonZeroFlagIsStoredAndAnsweredAsOne) {
    int16_t route = -1;
    ASSERT_EQ(control->DSCreateRoute(&route), 0);
    int16_t trail = -1;
    ASSERT_EQ(control->DSCreateTrail(&trail), 0);
    // 256 has a low byte of zero and -32768 has only its top bit set, so a flag narrowed to a byte
    // or tested by its lowest bit would come out as 0.
    for (const int16_t flag : {int16_t{-1}, int16_t{1}, int16_t{256}, int16_t{0}, int16_t{-32768}}) {
        const int16_t expected = flag != 0 ? 1 : 0;
        // Starts at 5, which is neither answer, so an out that was not written cannot pass for a
        // flag.
        int16_t reverse = 5, visible = 5;
        ASSERT_EQ(control->DSSetRouteDirection(route, flag), 0);
        ASSERT_EQ(control->DSGetRouteDirection(route, &reverse), 0);
        EXPECT_EQ(reverse, expected) << flag;
        ASSERT_EQ(control->DSSetTrailVisible(trail, flag), 0);
        ASSERT_EQ(control->DSGetTrailVisible(trail, &visible), 0);
        EXPECT_EQ(visible, expected) << flag;
    }
}

TEST_F(DSMethods, CategoryFlagsAreZeroOrOne) {
    ASSERT_EQ(control->DSSetMajorCategoryDrawn("Roads", -1), 0);
    ASSERT_EQ(control->DSSetMinorCategoryDrawn("Roads", "Tracks", 2), 0);
    int16_t majors = 0;
    ASSERT_EQ(control->DSGetNumMajorCategories(&majors), 0);
    bool found = false;
    // The major categories are searched by name because SetUp does not clear them: neither their
    // number nor the place of "Roads" among them is known here.
    for (int16_t i = 0; i < majors; ++i) {
        BString name;
        int16_t drawn = 9, present = 9, searchable = 9;
        ASSERT_EQ(control->DSGetMajorCategoryByIndex(i, &name, &drawn, &present, &searchable), 0);
        for (const int16_t f : {drawn, present, searchable}) {
            EXPECT_TRUE(f == 0 || f == 1) << f;
        }
        if (name == "Roads") {
            found = true;
            EXPECT_EQ(drawn, 1);
        }
    }
    EXPECT_TRUE(found);
    int16_t minors = 0;
    ASSERT_EQ(control->DSGetNumMinorCategories("Roads", &minors), 0);
    ASSERT_GE(minors, 1);
    BString minor;
    int16_t drawn = 9, present = 9, searchable = 9;
    ASSERT_EQ(control->DSGetMinorCategoryByIndex("Roads", 0, &minor, &drawn, &present, &searchable), 0);
    EXPECT_EQ(minor, "Tracks");
    EXPECT_EQ(drawn, 1);
}

// Each field is given its own value, so two outs that were swapped would show. The negative
// longitude and window position also show that signs are kept.
TEST_F(DSMethods, IconsAndWindowsRoundTrip) {
    int16_t icon = 99;
    ASSERT_EQ(control->DSAddIcon(10, -20, 30, &icon), 0);
    int32_t lat = 0, lon = 0, symbol = 0;
    ASSERT_EQ(control->DSGetIcon(icon, &lat, &lon, &symbol), 0);
    EXPECT_EQ((std::vector<int32_t>{lat, lon, symbol}), (std::vector<int32_t>{10, -20, 30}));

    // The window is filed under mode 2 and group 3, so both are given a name before it is added.
    ASSERT_EQ(control->DSSetModeName(2, "Mode", 0), 0);
    ASSERT_EQ(control->DSSetGroupName(2, 3, "Group", 1), 0);
    int16_t window = -1;
    ASSERT_EQ(control->DSAddWindow(2, 3, 7, 8, 9, 10, -11, 300, 200, 4, &window), 0);
    int32_t family = 0, project = 0, type = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, remote = 0;
    ASSERT_EQ(control->DSGetWindow(2, 3, window, &family, &project, &type, &x, &y, &w, &h, &remote), 0);
    EXPECT_EQ((std::vector<int32_t>{family, project, type, x, y, w, h, remote}),
              (std::vector<int32_t>{7, 8, 9, 10, -11, 300, 200, 4}));
    // Window 40 lies beyond the 30 that a group can hold, so the read fails and has to set all
    // eight outs to zero.
    EXPECT_NE(control->DSGetWindow(2, 3, 40, &family, &project, &type, &x, &y, &w, &h, &remote), 0);
    EXPECT_EQ((std::vector<int32_t>{family, project, type, x, y, w, h, remote}), (std::vector<int32_t>(8, 0)));
}

// 1100 points make two full sections and a last one of 76, so the test covers the joins between
// sections as well as a part-filled section, in both writing and reading.
TEST_F(DSMethods, ATrailOf1100PointsRoundTripsIn512PointSections) {
    int16_t trail = -1;
    ASSERT_EQ(control->DSCreateTrail(&trail), 0);
    // Set to 2000 before any point is added, so that the trail has room for all 1100.
    ASSERT_EQ(control->DSSetMaxTrailSize(trail, 2000), 0);
    constexpr int32_t kPoints = 1100;
    constexpr int32_t kSection = 512;
    // Latitude and longitude differ at every point, for example -500000 and 700000 at point 0 and
    // -499000 and 699997 at point 1, so a section that landed at the wrong place is noticed.
    const auto lat_of = [](int32_t i) { return i * 1000 - 500000; };
    const auto lon_of = [](int32_t i) { return 700000 - i * 3; };
    // False at every seventh point. 512 is not a multiple of 7, so the pattern starts differently
    // in each section: point 512 is the first after a gap at 511.
    const auto continuous_of = [](int32_t i) { return i % 7 != 0; };
    for (int32_t first = 0; first < kPoints; first += kSection) {
        const int32_t n = std::min(kSection, kPoints - first);
        std::vector<int16_t> c;
        std::vector<int32_t> lat, lon;
        for (int32_t i = first; i < first + n; ++i) {
            // Any non-zero element counts as set.
            c.push_back(continuous_of(i) ? static_cast<int16_t>(-1 - i % 3) : int16_t{0});
            lat.push_back(lat_of(i));
            lon.push_back(lon_of(i));
        }
        // The lower bound of an input array plays no part.
        ASSERT_EQ(control->DSAddTrailSection(trail, static_cast<int16_t>(n), ArrayOf(platform::VT_I2, c, 1),
                                             ArrayOf(platform::VT_I4, lat), ArrayOf(platform::VT_I4, lon, 5)),
                  0);
    }
    int16_t count = 0;
    ASSERT_EQ(control->DSGetNumTrailPoints(trail, &count), 0);
    ASSERT_EQ(count, kPoints);

    std::vector<int16_t> c;
    std::vector<int32_t> lat, lon;
    for (int32_t first = 0; first < kPoints; first += kSection) {
        int16_t read = -1;
        Variant vc, vlat, vlon;
        const int16_t n = static_cast<int16_t>(std::min(kSection, kPoints - first));
        // The second argument is the first point wanted and the third how many. The number really
        // delivered comes back in read, 76 for the section that starts at 1024.
        ASSERT_EQ(control->DSGetTrailSection(trail, static_cast<int16_t>(first), n, &read, &vc, &vlat, &vlon), 0);
        ASSERT_EQ(read, std::min(kSection, kPoints - first));
        ASSERT_NE(vc.GetArray(), nullptr);
        EXPECT_EQ(vc.GetArray()->ElementType(), platform::VT_BOOL);
        EXPECT_EQ(vlat.GetArray()->ElementType(), platform::VT_I4);
        // The flags can be read as int16_t because an automation boolean is 16 bits wide.
        for (int16_t v : ValuesOf<int16_t>(vc)) {
            c.push_back(v);
        }
        for (int32_t v : ValuesOf<int32_t>(vlat)) {
            lat.push_back(v);
        }
        for (int32_t v : ValuesOf<int32_t>(vlon)) {
            lon.push_back(v);
        }
    }
    // Checked before the loop below, which indexes all three vectors up to the full number of
    // points.
    ASSERT_EQ(c.size(), static_cast<size_t>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) {
        // 1 and 0, never -1.
        EXPECT_EQ(c[static_cast<size_t>(i)], continuous_of(i) ? 1 : 0) << i;
        EXPECT_EQ(lat[static_cast<size_t>(i)], lat_of(i)) << i;
        EXPECT_EQ(lon[static_cast<size_t>(i)], lon_of(i)) << i;
    }

    // A failed read leaves the arrays as they were.
    int16_t read = 5;
    // One variant that is no array serves for all three outs. It must still hold 3 after the
    // failure, while the count is set to 0 like other plain outs.
    Variant vc = Variant::I2(3);
    EXPECT_NE(control->DSGetTrailSection(999, 0, 10, &read, &vc, &vc, &vc), 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(vc.I2Value(), 3);
}

// Arrays that do not match the count or the expected element types must be turned away before
// anything reaches the store. The point count read after the loop proves that no refused call
// added even a part of its points.
TEST_F(DSMethods, ShortOrWrongArraysAndOversizedSectionsAreRefusedUnsent) {
    int16_t trail = -1;
    ASSERT_EQ(control->DSCreateTrail(&trail), 0);
    ASSERT_EQ(control->DSSetMaxTrailSize(trail, 100), 0);
    // TrapStatusOf makes a status from a dispatch identifier. All seven cases below have to answer
    // with this one, whatever the reason for the refusal.
    const int32_t refused = TrapStatusOf(134);
    const Variant c3 = ArrayOf<int16_t>(platform::VT_I2, {1, 1, 1});
    const Variant l3 = ArrayOf<int32_t>(platform::VT_I4, {1, 2, 3});
    const Variant l2 = ArrayOf<int32_t>(platform::VT_I4, {1, 2});
    const Variant bytes = ArrayOf<uint8_t>(platform::VT_UI1, {1, 2, 3});
    const Variant not_array = Variant::I4(1);
    // The rows hold references to the variants above, so those must be named objects that outlive
    // the table; a temporary put into a row could be gone before the loop reads it.
    const struct {
        const char* what;
        int16_t n;
        const Variant& c;
        const Variant& lat;
        const Variant& lon;
    } cases[] = {
        {"short latitudes", 3, c3, l2, l3},       {"short longitudes", 3, c3, l3, l2},
        {"flags of bytes", 3, bytes, l3, l3},     {"positions as flags", 3, c3, c3, l3},
        {"no array", 3, c3, not_array, l3},       {"more than a section holds", 10000, c3, l3, l3},
        {"the largest count", 32767, c3, l3, l3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control->DSAddTrailSection(trail, c.n, c.c, c.lat, c.lon), refused) << c.what;
    }
    int16_t count = -1;
    ASSERT_EQ(control->DSGetNumTrailPoints(trail, &count), 0);
    EXPECT_EQ(count, 0);
    // Exactly as many elements as points is enough.
    EXPECT_EQ(control->DSAddTrailSection(trail, 2, c3, l2, l3), 0);
    ASSERT_EQ(control->DSGetNumTrailPoints(trail, &count), 0);
    EXPECT_EQ(count, 2);
}

// Runs over every declared method, so that a trap status belongs to one method alone and a caller
// can tell from it which call was refused.
TEST_F(DSMethods, TrapStatusesAreDistinctAndAboveEveryOtherStatus) {
    std::set<int32_t> seen;
    for (const QuillaneMethod& m : kQuillaneMethods) {
        const int32_t trap = TrapStatusOf(m.id);
        EXPECT_GE(trap, kTrapStatusBase) << m.name;
        EXPECT_TRUE(seen.insert(trap).second) << m.name;
    }
}

// Takes a snapshot of the mailboxes in use, makes calls of several kinds and checks that no
// registration of theirs remains. One of the calls is a trail section of 20000 points, which is
// refused, so the early way out has to clean up as well.
TEST_F(DSMethods, EveryCallLeavesTheRouterSlotsAsItFoundThem) {
    // A registration: its slot, mailbox and generation (a slot and a mailbox
    // on the stack are soon used again).
    using Registration = std::tuple<size_t, const void*, uint16_t>;
    // Lists the occupied slots; a null mailbox marks a free one. The kernel lock keeps the table
    // still during the walk and is let go on return, so the calls and the sleeps between snapshots
    // run without it. The mailbox pointers serve for comparison alone and are not followed, as a
    // mailbox may be gone by then.
    const auto registrations = [] {
        KernelLockGuard guard;
        std::set<Registration> in_use;
        const MessageRouter& router = RouterView();
        for (size_t i = 0; i < std::size(router.slots); ++i) {
            if (router.slots[i].mailbox != nullptr) {
                in_use.emplace(i, router.slots[i].mailbox, router.slots[i].generation);
            }
        }
        return in_use;
    };
    const std::set<Registration> before = registrations();
    int16_t n = 0;
    BString text;
    (void)control->DSGetNumWaypoints(&n);
    (void)control->DSGetRouteName(3, &text);
    control->DSDeleteAllIcons();
    control->DSGetMaxRoutes(&n);
    (void)control->DSAddTrailSection(1, 20000, Variant(), Variant(), Variant());
    // The firmware's tasks make calls of their own meanwhile (the map
    // database reads its libraries as the services it uses come up), whose
    // mailboxes come and go at any time: those the tasks still hold are
    // waited for. What the calls registered is gone once they return, with
    // nothing more run on this thread; what they left would stay for good.
    std::vector<Registration> left;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each round compares a fresh snapshot with the first one, so a task's mailbox that has gone
    // in the meantime drops out. One round with nothing new is enough; otherwise the loop ends at
    // the deadline and the check after it fails.
    for (;;) {
        left.clear();
        // set_difference needs both ranges sorted in the same order, which two sets of the same
        // type give.
        std::ranges::set_difference(registrations(), before, std::back_inserter(left));
        if (left.empty() || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " mailboxes registered since the calls began are still there";
    // The control's own mailbox is the one it had.
    const TaskId own = control->OwnAddress().task;
    // The lock is taken again for reading the slot directly. The range check comes before the slot
    // number is used as an index and ends the test if it fails.
    KernelLockGuard guard;
    ASSERT_LT(own.slot, kRouterSlots);
    const RouterSlot& slot = RouterView().slots[own.slot];
    EXPECT_NE(slot.mailbox, nullptr);
    EXPECT_EQ(slot.generation, own.generation);
    EXPECT_TRUE(before.contains({own.slot, slot.mailbox, own.generation}));
}

// Status 10000 means that no module could be asked. Outs are reset as for other failures, except
// those of the capacity queries, which return no status and leave the caller's value alone.
TEST_F(DSMethods, AModuleThatNoHostServesAnswers10000AndNoResult) {
    SelectUnservedHost();
    int16_t count = 77;
    EXPECT_EQ(control->DSGetNumWaypoints(&count), 10000);
    EXPECT_EQ(count, 0);
    BString name = "old";
    EXPECT_EQ(control->DSGetTrailName(1, &name), 10000);
    EXPECT_EQ(name, "");
    // A capacity query keeps the caller's value, and a one-way call returns.
    int16_t limit = 1234;
    control->DSGetMaxWaypoints(&limit);
    EXPECT_EQ(limit, 1234);
    control->DSDeleteAllWaypoints();
    int16_t made = 5;
    EXPECT_EQ(control->DSCreateRoute(&made), 10000);
    EXPECT_EQ(made, 0);
    // Nothing reached this host's own store.
    EXPECT_EQ(control->SelectHost(0), 0);
    // Back on this host, the list of routes is still empty, so the failed DSCreateRoute did not
    // fall back to the local store.
    int16_t routes = -1;
    EXPECT_EQ(control->DSGetNumRoutes(&routes), 0);
    EXPECT_EQ(routes, 0);
}

// Two results have to be told apart here: Invoke returns whether the call was delivered, and the
// variant holds the status of the method itself, 0 for success.
TEST_F(DSMethods, ByDispatchAFlagArgumentReachesTheStoreAsOne) {
    int16_t route = -1;
    ASSERT_EQ(control->DSCreateRoute(&route), 0);
    std::vector<Variant> args{Variant::I2(route), Variant::I2(-1)};
    Variant result;
    platform::DispId id = 0;
    ASSERT_EQ(control->GetIDsOfNames("DSSetRouteDirection", id), platform::S_OK);
    ASSERT_EQ(control->Invoke(id, args, &result), platform::S_OK);
    EXPECT_EQ(result.I4Value(), 0);
    int16_t reverse = 0;
    // The second argument refers to the local variable, so the method writes its out straight into
    // it. The variable has to live until Invoke has returned.
    std::vector<Variant> get{Variant::I2(route), Variant::RefI2(&reverse)};
    ASSERT_EQ(control->GetIDsOfNames("dsgetroutedirection", id), platform::S_OK);
    ASSERT_EQ(control->Invoke(id, get, &result), platform::S_OK);
    EXPECT_EQ(reverse, 1);
}

// Unlike a host that nobody serves, this one takes the question and never replies, which gives
// 10002 in place of 10000. The outs are reset in both cases.
TEST_F(DSMethods, AHostThatNeverAnswersGives10002AndResetOuts) {
    testhost::TestHostProcess quiet;
    ASSERT_TRUE(quiet.Start(QP_SILENT_HOST));
    SelectLinkedHost(control, quiet);
    // A fatal failure inside a helper ends only the helper, so the test has to ask for it and stop
    // here; going on would send the calls to whichever host is still selected.
    if (HasFatalFailure()) {
        return;
    }

    // Until its data store has registered there is nobody to ask.
    int16_t count = 77;
    // The call is repeated while it answers 10000, and such an answer already sets the count to 0.
    // Putting 77 back before each try makes sure that the 0 checked below was written by the call
    // that gave 10002.
    const int32_t status = StatusOnceServed([&] {
        count = 77;
        return control->DSGetNumWaypoints(&count);
    });
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(count, 0);
    BString name = "old";
    EXPECT_EQ(control->DSGetRouteName(1, &name), 10002);
    EXPECT_EQ(name, "");
    // A capacity asked of it keeps the caller's value.
    int16_t limit = 4321;
    control->DSGetMaxWaypoints(&limit);
    EXPECT_EQ(limit, 4321);
    // Selects this host again and ends the link before the test host's object goes out of scope,
    // so that the tests that follow do not meet the link.
    LeaveLinkedHost(control, quiet);
}

}  // namespace
}  // namespace qp::testing
