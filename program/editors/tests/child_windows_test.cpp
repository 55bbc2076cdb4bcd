// The child window registry and the arrangement around the master map.
#include "program/editors/child_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QCloseEvent>

#include "platform/forms/timer.h"
#include "platform/forms/twips.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/stepped_clock.h"

namespace ktv {
namespace {

using K = ChildKind;

// A place with all four values set, as the arrangement gives the map and the lists.
ChildPlace Place(int32_t left, int32_t top, int32_t width, int32_t height) {
    return ChildPlace{left, top, width, height};
}
// A place that sets the corner only, at the same offset from the left and from the top. Width and
// height stay empty, because the cascade of point editors says nothing about their size.
ChildPlace Corner(int32_t offset) {
    return ChildPlace{offset, offset, std::nullopt, std::nullopt};
}

// Each row gives the open children and, at the same index, the place expected for each, so the
// answer keeps the children's order whatever their kinds. With the default values a side band is
// 4650 wide and the waypoint band takes 2700 of the 9000, which leaves the map 6300.
TEST(Arrangement, TableOnTwelveThousandByNineThousand) {
    struct Case {
        const char* name;
        std::vector<ChildState> children;
        std::vector<std::optional<ChildPlace>> places;
    };
    const ArrangeValues defaults;
    // With every band present the map keeps 12000 - 4650 - 4650 = 2700 of the width, and the two
    // waypoint lists split the 7350 left of the route band into 3675 each. The editors step by 500
    // in both directions. A minimized waypoint list gets no place of its own, yet its band stays
    // reserved: the map still ends at 6300.
    const std::vector<Case> cases = {
        {"map alone", {{K::MasterMap}}, {Place(0, 0, 12000, 9000)}},
        {"one waypoint list",
         {{K::MasterMap}, {K::WaypointList}},
         {Place(0, 0, 12000, 6300), Place(0, 6300, 12000, 2700)}},
        {"route list and editor",
         {{K::MasterMap}, {K::RouteEditor}, {K::RouteList}},
         {Place(0, 0, 7350, 9000), Place(7350, 2700, 4650, 6300), Place(7350, 0, 4650, 2700)}},
        {"two route lists alone",
         {{K::RouteList}, {K::RouteList}},
         {Place(7350, 0, 4650, 4500), Place(7350, 4500, 4650, 4500)}},
        {"two icon lists and a trail list",
         {{K::MasterMap}, {K::IconList}, {K::TrailList}, {K::IconList}},
         {Place(0, 0, 7350, 9000), Place(7350, 0, 4650, 3600), Place(7350, 7200, 4650, 1800),
          Place(7350, 3600, 4650, 3600)}},
        {"every band",
         {{K::MasterMap}, {K::WaypointList}, {K::WaypointList}, {K::RouteList}, {K::IconList}},
         {Place(0, 0, 2700, 6300), Place(0, 6300, 3675, 2700), Place(3675, 6300, 3675, 2700),
          Place(7350, 0, 4650, 9000), Place(2700, 0, 4650, 6300)}},
        {"three waypoint editors",
         {{K::WaypointEditor, 3000}, {K::WaypointEditor, 3000}, {K::WaypointEditor, 3000}},
         {Corner(2250), Corner(2750), Corner(3250)}},
        // The cascade restarts at 0 when an editor would reach past the room.
        {"a tall editor", {{K::WaypointEditor, 8700}, {K::WaypointEditor, 300}}, {Corner(0), Corner(500)}},
        {"a minimized list and another window",
         {{K::MasterMap}, {K::WaypointList, 0, true}, {K::Other}},
         {Place(0, 0, 12000, 6300), std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        // All rows are compared by the same statement, so a failure is told apart by the row's
        // name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArrangeLayout(c.children, defaults, 12000, 9000), c.places);
    }
}

// Where the bands would leave the master map less than its least size, they
// give way: the icon band first, then the route band, each to 1000 twips at
// the least; the waypoint band leaves the map its least height as long as it
// keeps a list's least height itself, and beyond that its lists overlap the
// map's foot.
TEST(Arrangement, TheBandsGiveWayToTheMapsLeastSize) {
    // The last two values are the map's least width and least height.
    const ChildState map{K::MasterMap, 0, false, 4995, 5190};
    ArrangeValues values;
    // Two side bands of 4650 would leave the map 2700, which is 2295 short of 4995. The icon band
    // alone makes that up, 4650 - 2295 = 2355, and the route band keeps its full width.
    EXPECT_EQ(ArrangeLayout({map, {K::WaypointList}, {K::RouteList}, {K::IconList}}, values, 12000, 9000),
              (std::vector<std::optional<ChildPlace>>{Place(0, 0, 4995, 6300), Place(0, 6300, 7350, 2700),
                                                      Place(7350, 0, 4650, 9000), Place(4995, 0, 2355, 6300)}));
    // 46 percent of 9000 is 4140, which would leave the map 4860. The band gives up the missing
    // 330 and ends at 3810. In the 6000 high window the map's 5190 would leave the band only 810,
    // so the band stops at 1000 and the map gets 5000. The list is taller than that band and
    // reaches up over the map.
    values.WAYPOINT_LIST_HEIGHT_PERCENT = 46;
    EXPECT_EQ(ArrangeLayout({map, {K::WaypointList}}, values, 12000, 9000),
              (std::vector<std::optional<ChildPlace>>{Place(0, 0, 12000, 5190), Place(0, 5190, 12000, 3810)}));
    // Too low a main window: the waypoint list keeps the height of a few rows.
    EXPECT_EQ(ArrangeLayout({map, {K::WaypointList}}, values, 12000, 6000),
              (std::vector<std::optional<ChildPlace>>{Place(0, 0, 12000, 5000),
                                                      Place(0, 6000 - kLeastListHeight, 12000, kLeastListHeight)}));
    // Too narrow a main window: both side bands keep their least width.
    const ChildState wide_map{K::MasterMap, 0, false, 11000, 0};
    // The map asks for 11000, but neither side band goes below 1000, so it gets 12000 - 2000 =
    // 10000.
    EXPECT_EQ(ArrangeLayout({wide_map, {K::RouteList}, {K::TrailList}}, ArrangeValues{}, 12000, 9000),
              (std::vector<std::optional<ChildPlace>>{Place(0, 0, 10000, 9000), Place(11000, 0, 1000, 9000),
                                                      Place(10000, 0, 1000, 9000)}));
}

// Several lists of one kind in a band each keep a list's least height
// whatever share the user gave their kind; where the band cannot hold them
// all at that height they overlap, evenly, down to its foot.
TEST(Arrangement, ListsInABandKeepAFewRows) {
    // The literal tops in the table hold for a least height of 1800: three lists at 0, 600 and
    // 1200 then end at 3000, where the trails begin. Another value for the constant means working
    // these tops out again.
    const int32_t least = kLeastListHeight;
    ArrangeValues values;  // icons 80 percent of the band, trails the rest
    struct Case {
        const char* name;
        int icons;
        int trails;
        int32_t height;  // of the client area
        std::vector<std::pair<int32_t, int32_t>> icon_places;  // top, height
        std::vector<std::pair<int32_t, int32_t>> trail_places;
    };
    // Eight trails cut the icon list from 7200 to 1800 and share the 7200 below it. The last one
    // has to end at 9000 and so starts at 7200, which leaves seven steps over 5400, about 771.4
    // each. The tops are rounded from the exact sums: 2571, 3343, 4114 and so on.
    const Case cases[] = {
        {"one of each: the user's share", 1, 1, 9000, {{0, 7200}}, {{7200, 1800}}},
        {"two trails below one icon list", 1, 2, 9000, {{0, 9000 - 2 * least}}, {{9000 - 2 * least, least}, {9000 - least, least}}},
        {"three of each in a low band", 3, 3, 6000, {{0, least}, {600, least}, {1200, least}},
         {{3000, least}, {3600, least}, {4200, least}}},
        {"icons alone share the band", 2, 0, 9000, {{0, 4500}, {4500, 4500}}, {}},
        // A band too low for every list at its least height still gives each
        // kind one list's least height: the trail lists overlap below it.
        {"eight trails below one icon list", 1, 8, 9000, {{0, least}},
         {{1800, least}, {2571, least}, {3343, least}, {4114, least}, {4886, least}, {5657, least}, {6429, least},
          {9000 - least, least}}},
        {"one trail below eight icon lists", 8, 1, 9000,
         {{0, least}, {771, least}, {1543, least}, {2314, least}, {3086, least}, {3857, least}, {4629, least},
          {5400, least}},
         {{9000 - least, least}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The map goes in first, so the lists begin at index 1 and the loop that reads the places
        // starts there.
        std::vector<ChildState> children{{K::MasterMap}};
        for (int i = 0; i < c.icons; ++i) {
            children.push_back({K::IconList});
        }
        for (int i = 0; i < c.trails; ++i) {
            children.push_back({K::TrailList});
        }
        const std::vector<std::optional<ChildPlace>> places = ArrangeLayout(children, values, 12000, c.height);
        ASSERT_EQ(places.size(), children.size());
        // The places are parted by kind again, in the order the lists were added. Only top and
        // height are compared here, not left and width.
        std::vector<std::pair<int32_t, int32_t>> icons;
        std::vector<std::pair<int32_t, int32_t>> trails;
        for (size_t i = 1; i < places.size(); ++i) {
            // Both the place and its height are optional. The assertion ends the test before an
            // empty one could be read.
            ASSERT_TRUE(places[i] && places[i]->height);
            (children[i].kind == K::IconList ? icons : trails).emplace_back(places[i]->top, *places[i]->height);
        }
        EXPECT_EQ(icons, c.icon_places);
        EXPECT_EQ(trails, c.trail_places);
    }
}

// Waypoint and icon editors count together as dialogs, here 2 + 1 = 3, while the route editor has
// a count of its own. The height comes out as 2500, neither the larger 3000 of the first waypoint
// editor nor the icon editor's 2000.
TEST(Arrangement, CountsByKind) {
    const ChildCounts counts = CountChildren({{K::MasterMap},
                                              {K::RouteEditor},
                                              {K::WaypointEditor, 3000},
                                              {K::IconEditor, 2000},
                                              {K::WaypointEditor, 2500},
                                              {K::TrailList},
                                              {K::IconList},
                                              {K::WaypointList},
                                              {K::RouteList}});
    EXPECT_EQ(counts.NumEditRoutes, 1);
    EXPECT_EQ(counts.NumEditDialogs, 3);
    EXPECT_EQ(counts.EditWaypointHeight, 2500);
    EXPECT_EQ(counts.NumEditTrailLists, 1);
    EXPECT_EQ(counts.NumEditIconLists, 1);
    EXPECT_EQ(counts.NumEditWaypointLists, 1);
    EXPECT_EQ(counts.NumEditRouteLists, 1);
    // A window's kind follows from its form name, and an unknown name gives Other, a kind that the
    // arrangement leaves where it is.
    EXPECT_EQ(KindOfForm("frmEditTrails"), K::TrailList);
    EXPECT_EQ(KindOfForm("frmSomethingElse"), K::Other);
}

// Takes itself out of the registry from within its own close event, so a command that closes
// several of these sees the registry shrink while it runs. It holds a reference, so the registry
// has to outlive it.
class ClosingForm : public QWidget {
public:
    explicit ClosingForm(ChildWindows& children) : children_(children) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        children_.RemoveChildWindow(*this);
        QWidget::closeEvent(event);
    }

private:
    ChildWindows& children_;
};

// Sets up a registry over a real MDI area of 800 x 600 pixels while the frame reports 12000 x 9000
// twips. The two agree at 15 twips to the pixel, so an arranged height of 6300 shows up as 420.
class Registry : public ::testing::Test {
protected:
    Registry() {
        mdi.resize(800, 600);
        ChildWindows::Frame frame;
        frame.AutoArrangeChecked = [this] { return auto_arrange; };
        // Logs each write of the check mark as well as storing it. One arrangement writes it
        // twice, so the length of the log also tells how many arrangements ran.
        frame.SetAutoArrangeChecked = [this](bool checked) {
            auto_arrange = checked;
            seen.push_back(checked);
        };
        frame.Minimized = [] { return false; };
        frame.ClientWidth = [] { return 12000; };
        frame.ClientHeight = [] { return 9000; };
        children = new ChildWindows(&mdi, frame, values);
    }
    // Opens a plain widget that passes for the named form: the object name is all that gives it a
    // kind.
    QMdiSubWindow* Open(const char* form) {
        auto* widget = new QWidget;
        widget->setObjectName(form);
        QMdiSubWindow* sub = mdi.addSubWindow(widget);
        sub->show();
        children->AddChildWindow(*widget);
        return sub;
    }

    // Declared first, so it is there before the registry is built and is destroyed after the MDI
    // area.
    testsupport::SteppedClock clock;
    QMdiArea mdi;
    ArrangeValues values;
    bool auto_arrange = false;
    std::vector<bool> seen;
    ChildWindows* children;
};

// Keys are not reused: after the window with key 1 is removed, the next one gets 2.
TEST_F(Registry, KeysCountUpAndArrangePlacesTheWindows) {
    QMdiSubWindow* map = Open("frmPelorin");
    QMdiSubWindow* list = Open("frmEditWaypoints");
    EXPECT_EQ(map->widget()->property("Tag").toString(), "0");
    EXPECT_EQ(list->widget()->property("Tag").toString(), "1");
    list->showMaximized();
    // Set only after both windows are open, so the log holds nothing but the two writes of the
    // command below.
    auto_arrange = true;
    children->mnuWindowArrangeWindows_Click();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(list->isMaximized());
    EXPECT_EQ(map->geometry(), QRect(0, 0, 800, 420));
    EXPECT_EQ(list->geometry(), QRect(0, 420, 800, 180));
    // With the check mark on, removing a window arranges the rest at once, and the map takes over
    // the list's 180 pixels.
    children->RemoveChildWindow(*list->widget());
    EXPECT_EQ(map->geometry(), QRect(0, 0, 800, 600));
    QMdiSubWindow* again = Open("frmEditIcons");
    EXPECT_EQ(again->widget()->property("Tag").toString(), "2");
    EXPECT_EQ(children->CountChildren().NumEditIconLists, 1);
}

TEST_F(Registry, RequestsCloseTogetherGiveOneArrangementAfterTheLast) {
    QMdiSubWindow* map = Open("frmPelorin");
    map->setGeometry(10, 10, 50, 50);
    // This request would fall due at 1000. The second one, made at 500, replaces it and moves the
    // arrangement to 1500, so nothing has moved yet at 1400.
    children->ArrangeWindows(1000);
    clock.Advance(500);
    children->ArrangeWindows(1000);
    clock.Advance(900);
    EXPECT_EQ(map->geometry(), QRect(10, 10, 50, 50));
    clock.Advance(100);
    EXPECT_EQ(map->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(seen.size(), 2u);
    // The delay runs out once only; a repeating timer would add more writes here.
    clock.Advance(5000);
    EXPECT_EQ(seen.size(), 2u);
}

// Each form unregisters as it closes, which would normally arrange the windows again. The command
// has to hold that back and call AfterCloseAll once at the end, not once per window.
TEST_F(Registry, CloseAllLeavesTheMasterMapWithoutArranging) {
    QMdiSubWindow* map = Open("frmPelorin");
    // Forms that unregister when they close, as the list windows do.
    for (const char* form : {"frmEditWaypoints", "frmEditRoutes"}) {
        auto* widget = new ClosingForm(*children);
        widget->setObjectName(form);
        mdi.addSubWindow(widget)->show();
        children->AddChildWindow(*widget);
    }
    auto_arrange = true;
    seen.clear();
    int resizes = 0;
    children->AfterCloseAll = [&] { ++resizes; };
    children->mnuWindowCloseAll_Click();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(resizes, 1);
    // No event loop runs in the test, so deletions that Qt has put off are carried out by hand
    // before the registry is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(children->Windows().size(), 1u);
    EXPECT_EQ(children->Windows()[0], map->widget());
}

// The chooser gets the caption and the current colour and returns the new one; cancelling means
// returning the current colour. The command writes through a reference, which is how the local
// variable turns from 4 to 9.
TEST(ColorCommands, CancelKeepsTheColourAndRedrawsOnlyWithItems) {
    testing::FakeMap map;
    int32_t colour = 4;
    RunColorCommand({colour, "Route Lines Color", false}, [](const std::string&, int32_t current) { return current; },
                    map);
    EXPECT_EQ(colour, 4);
    EXPECT_TRUE(map.calls.empty());
    std::string caption;
    // The third value is true this time, and the map is asked for exactly one redraw.
    RunColorCommand({colour, "Waypoint Names Color", true},
                    [&](const std::string& asked, int32_t) {
                        caption = asked;
                        return 9;
                    },
                    map);
    EXPECT_EQ(colour, 9);
    EXPECT_EQ(caption, "Waypoint Names Color");
    EXPECT_EQ(map.calls, (std::vector<std::string>{"RedrawGPSData"}));
}

}  // namespace
}  // namespace ktv
