// The pop-up menus' commands in the running program with the real control,
// the map-cutting library and the list and editor windows: edits open their
// editors, deletes go through the undo stack, a route becomes a border on the
// map, and a trail becomes a route through the control's data search task.
#include "program/custommap/popup_commands.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cmath>

#include "control/automation/quillane_interface.h"
#include "platform/forms/picture_box.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/map_editing.h"
#include "program/custommap/map_setup.h"
#include "program/custommap/master_view.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/gps_data.h"
#include "program/data/window_view.h"
#include "program/editors/shell_editors.h"
#include "program/shell/border_library.h"
#include "program/shell/tests/undo_stack_probe.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/bitmap_png.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;
using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;

TEST(TrailSections, HundredsAndTheRest) {
    const struct {
        int32_t points;
        std::vector<int32_t> sizes;
    } cases[] = {
        {250, {100, 100, 50}}, {200, {100, 100}}, {0, {}}, {1, {1}}, {101, {100, 1}}, {99, {99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrailSectionSizes(c.points), c.sizes) << c.points;
    }
}

// A child window that counts the Edit menu's deletes it is asked for.
class DeletingChild : public QWidget, public EditableChild {
public:
    void Copy() override {}
    void Delete() override { ++deletes; }
    void Paste() override {}
    int deletes = 0;
};

class PopupCommandsTest : public MasterMapWindow {
protected:
    void AddServices() override {
        services.editors = [this](FrmMain& main) {
            editors = &InstallEditors(main);
            (void)InstallMapCommands(main);
        };
    }
    void SetUp() override {
        MasterMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(editors, nullptr);
        ASSERT_EQ(map->Editors(), editors);
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        ASSERT_TRUE(WaitIdle());
        data = main->TheGPSData();
        control = main->Quillane().Control();
        // A waypoint of the user's, a second one, a route over both, an icon
        // and a trail, near the view's centre.
        const MapWindowObject& view = *map->TheWindow();
        const auto x = static_cast<int32_t>(view.values.MidX);
        const auto y = static_cast<int32_t>(view.values.MidY);
        const int32_t step = static_cast<int32_t>(60 / view.pix_per_unit_x);
        for (int k = 0; k < 2; ++k) {
            WaypointObject* w = data->AddNewWaypoint();
            w->SetX(x + k * step);
            w->SetY(y + k * step / 2);
            waypoints.push_back(w->WptIndex());
        }
        RouteObject* route = data->AddNewRoute();
        for (int16_t w : waypoints) {
            ASSERT_EQ(route->AddWaypoint(w), "");
        }
        route_number = route->RteIndex();
        IconObject* icon = data->AddNewIcon();
        icon->SetX(x - step);
        icon->SetY(y);
        icon_number = icon->IcnIndex();
        trail_number = AddTrail("Lake Loop", 250);
        undo_base = UndoStackProbe::UndoIndex(UndoStackProbe::Of(*main));
    }
    void BeforeClose() override {
        (void)main->Borders().TClearAll();
        main->TheMapData().SetDirty(false);
        data->SetDirty(false);
    }

    int16_t AddTrail(const std::string& name, int32_t points) {
        TrailObject* trail = data->AddNewTrail();
        trail->SetTrlName(name);
        std::vector<int32_t> xs;
        std::vector<int32_t> ys;
        std::vector<int16_t> continuous;
        const MapWindowObject& view = *map->TheWindow();
        for (int32_t i = 0; i < points; ++i) {
            // An L: east, then north, so that the route keeps the corner.
            const int32_t east = std::min(i, points / 2);
            const int32_t north = std::max(0, i - points / 2);
            xs.push_back(static_cast<int32_t>(view.values.MidX) + east * 400);
            ys.push_back(static_cast<int32_t>(view.values.MidY) + north * 400);
            continuous.push_back(i == 0 ? 0 : -1);
        }
        trail->SetPoints(xs, ys, continuous);
        return trail->TrlIndex();
    }
    // The last undo step's text, or "" when none was pushed since SetUp.
    std::string NewUndoStep() const {
        const UndoStack& undo = UndoStackProbe::Of(*main);
        return UndoStackProbe::UndoIndex(undo) > undo_base
                   ? UndoStackProbe::Record(undo, UndoStackProbe::UndoIndex(undo)).description
                   : "";
    }
    std::vector<std::string> OpenForms() const {
        std::vector<std::string> names;
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
            if (sub->widget() != nullptr && sub->widget()->objectName() != "frmPelorin") {
                names.push_back(sub->widget()->objectName().toStdString());
            }
        }
        return names;
    }
    int16_t ControlCount(int32_t (qp::IQuillane::*count)(int16_t*)) const {
        int16_t n = -1;
        EXPECT_EQ((control->*count)(&n), 0);
        return n;
    }
    // The route that the document gained, once it has come.
    RouteObject* NewRoute(int32_t routes_before) {
        EXPECT_TRUE(PumpUntil([&] { return data->Routes().Count() > routes_before; }, 20000));
        RouteObject* newest = nullptr;
        for (const auto& entry : data->Routes().Entries()) {
            if (entry.second->RteIndex() != route_number &&
                (newest == nullptr || entry.second->RteIndex() > newest->RteIndex())) {
                newest = entry.second.get();
            }
        }
        return newest;
    }

    ShellEditors* editors = nullptr;
    GPSData* data = nullptr;
    qp::IQuillane* control = nullptr;
    std::vector<int16_t> waypoints;
    int16_t route_number = -1;
    int16_t icon_number = -1;
    int16_t trail_number = -1;
    size_t undo_base = 0;
};

TEST_F(PopupCommandsTest, EditsOpenTheirEditorsAndDeletesGoThroughTheUndoStack) {
    const struct {
        const char* item;
        const char* opens;    // the editor window opened, or none
        const char* undo;     // the undo step pushed, or none
        int waypoints, icons;  // left in the document
    } cases[] = {
        {"mnuPopupWaypointEdit", "frmEditWaypoint", "", 2, 1},
        {"mnuPopupRouteWaypointEdit", "frmEditWaypoint", "", 2, 1},
        {"mnuPopupIconEdit", "frmEditIcon", "", 2, 1},
        {"mnuPopupRouteEdit", "frmEditRoute", "", 2, 1},
        {"mnuPopupWaypointDelete", "", "Delete", 1, 1},
        {"mnuPopupIconDelete", "", "Delete", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        editors->SelectedWaypoint = waypoints[0];
        editors->SelectedIcon = icon_number;
        editors->SelectedRoute = route_number;
        main->RunCommand(c.item);
        const std::vector<std::string> forms = OpenForms();
        if (*c.opens != '\0') {
            ASSERT_EQ(forms.size(), 1u);
            EXPECT_EQ(forms[0], c.opens);
        } else {
            EXPECT_TRUE(forms.empty());
        }
        EXPECT_EQ(NewUndoStep(), c.undo);
        EXPECT_EQ(data->CountWaypoints(), c.waypoints);
        EXPECT_EQ(data->Icons().Count(), c.icons);
        if (std::string(c.item) == "mnuPopupWaypointDelete") {
            // The waypoint left the route that used it.
            EXPECT_EQ(data->Route(route_number)->Waypoints(), std::vector<int16_t>{waypoints[1]});
        }
        // Back to the start for the next case.
        main->RunCommand("mnuWindowCloseAll");
        ASSERT_TRUE(PumpUntil([this] { return OpenForms().empty(); }));
        if (*c.undo != '\0') {
            main->PerformUndoOperation();
        }
        ASSERT_EQ(data->CountWaypoints(), 2);
        ASSERT_EQ(data->Icons().Count(), 1);
        undo_base = UndoStackProbe::UndoIndex(UndoStackProbe::Of(*main));
    }
}

TEST_F(PopupCommandsTest, NothingSelectedOrGoneDoesNothing) {
    for (int16_t number : {int16_t{-1}, int16_t{999}}) {
        editors->SelectedWaypoint = number;
        editors->SelectedIcon = number;
        editors->SelectedRoute = number;
        editors->SelectedTrail = number;
        for (const char* item : {"mnuPopupWaypointEdit", "mnuPopupWaypointDelete", "mnuPopupIconEdit",
                                 "mnuPopupIconDelete", "mnuPopupRouteEdit", "mnuPopupRouteGenerateMap",
                                 "mnuPopupRouteWaypointInsert", "mnuPopupTrailCreateRoute"}) {
            main->RunCommand(item);
            EXPECT_EQ(NewUndoStep(), "") << item;
        }
    }
    EXPECT_TRUE(OpenForms().empty());
    EXPECT_EQ(data->CountWaypoints(), 2);
    EXPECT_EQ(data->Icons().Count(), 1);
    EXPECT_EQ(main->Borders().TGetNumPolygons(), 0);
    EXPECT_EQ(data->EditingRoute(), nullptr);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 0);
}

TEST_F(PopupCommandsTest, DeletesOfRoutesTrailsAndRouteWaypointsAskTheWindowThatShowedTheMenu) {
    DeletingChild child;
    main->UserData()->ActiveChild = [&child] { return &child; };
    int expected = 0;
    for (const char* item : {"mnuPopupRouteDelete", "mnuPopupRouteWaypointDelete", "mnuPopupTrailDelete"}) {
        main->RunCommand(item);
        EXPECT_EQ(child.deletes, ++expected) << item;
        EXPECT_EQ(NewUndoStep(), "Delete") << item;
        undo_base = UndoStackProbe::UndoIndex(UndoStackProbe::Of(*main));
    }
    main->UserData()->ActiveChild = [] { return nullptr; };
}

// "Draw only open routes": the page shows the route open in its editor and
// the route being built, and no other.
TEST_F(PopupCommandsTest, DrawOnlyOpenRoutesDrawsTheOpenRouteAndTheOneBeingBuilt) {
    const MapWindowObject& view = *map->TheWindow();
    const int32_t px = static_cast<int32_t>(std::lround(1 / view.pix_per_unit_x));
    const int32_t x = view.values.MidX;
    const int32_t y = view.values.MidY;
    // Two more routes, level, 80 pixels above and below the one of the set-up.
    const auto level_route = [&](int32_t dy) {
        RouteObject* route = data->AddNewRoute();
        for (int32_t dx : {-150, -30}) {
            WaypointObject* w = data->AddNewWaypoint();
            w->SetX(x + dx * px);
            w->SetY(y + dy * px);
            EXPECT_EQ(route->AddWaypoint(w->WptIndex()), "");
        }
        return route->RteIndex();
    };
    const int16_t open = level_route(80);
    const int16_t built = level_route(-80);
    // The page's pixels of the route colour around the middle of a route.
    const auto middle_of = [&](int16_t number) {
        const RouteObject& route = *data->Route(number);
        const WaypointObject& a = *data->Waypoint(route.Waypoints().front());
        const WaypointObject& b = *data->Waypoint(route.Waypoints().back());
        const platform::Bitmap& page = map->picMapView()->Image();
        const int cx = PageX((a.X() + b.X()) / 2);
        const int cy = PageY((a.Y() + b.Y()) / 2);
        const platform::COLORREF colour = PaletteColour(main->TheWindow().RouteColor);
        int n = 0;
        for (int row = std::max(cy - 8, 0); row < std::min(cy + 8, page.Height()); ++row) {
            for (int column = std::max(cx - 8, 0); column < std::min(cx + 8, page.Width()); ++column) {
                n += page.Pixel(column, row) == colour ? 1 : 0;
            }
        }
        return n;
    };
    map->RedrawGPSData();
    for (int16_t number : {route_number, open, built}) {
        EXPECT_GT(middle_of(number), 0) << "every route drawn: " << number;
    }

    editors->SelectedRoute = open;
    main->RunCommand("mnuPopupRouteEdit");
    ASSERT_EQ(OpenForms(), std::vector<std::string>{"frmEditRoute"});
    data->SetEditingRoute(data->Routes().Shared(built));
    master_map_tests::WhenShown<FrmMapSetup>([](FrmMapSetup& dialog) {
        dialog.findChild<QCheckBox*>("chkDrawOnlyOpenRoutes")->setChecked(true);
        dialog.btnOK_Click();
    });
    main->RunCommand("mnuMapOptions");
    EXPECT_FALSE(main->TheWindow().DrawRoutes);
    ASSERT_TRUE(WaitIdle());
    map->RedrawGPSData();
    EXPECT_TRUE(testsupport::WriteBitmapPng(map->picMapView()->Image(), PicturePath("draw_only_open_routes")));
    EXPECT_GT(middle_of(open), 0) << "open in its editor";
    EXPECT_GT(middle_of(built), 0) << "being built";
    EXPECT_EQ(middle_of(route_number), 0) << "open nowhere";

    data->SetEditingRoute(nullptr);
    main->RunCommand("mnuWindowCloseAll");
    ASSERT_TRUE(PumpUntil([this] { return OpenForms().empty(); }));
    map->TheWindow()->DrawOnlyEditingRoutes = false;
    main->TheWindow().DrawRoutes = true;
}

TEST_F(PopupCommandsTest, InsertRouteWaypointsMakesMapClicksGoIntoTheRouteAtTheLeg) {
    editors->SelectedRoute = route_number;
    editors->PopupLeg = 1;
    main->RunCommand("mnuPopupRouteWaypointInsert");
    ASSERT_NE(data->EditingRoute(), nullptr);
    EXPECT_EQ(data->EditingRoute()->RteIndex(), route_number);
    EXPECT_EQ(data->EditingRouteLeg, 1);
    EXPECT_EQ(map->TheWindow()->Mode(), kModeDropRouteWaypoints);
}

TEST_F(PopupCommandsTest, ARouteBecomesAPolylineBorderOnTheMap) {
    // A route of three legs over Colorado, the view around it.
    const std::pair<int32_t, int32_t> places[] = {{-11800000, 4600000}, {-11770000, 4640000}, {-11740000, 4615000}};
    WaypointObject* third = data->AddNewWaypoint();
    waypoints.push_back(third->WptIndex());
    ASSERT_EQ(data->Route(route_number)->AddWaypoint(third->WptIndex()), "");
    for (size_t k = 0; k < 3; ++k) {
        data->Waypoint(waypoints[k])->SetX(places[k].first);
        data->Waypoint(waypoints[k])->SetY(places[k].second);
    }
    MapWindowObject& window = *map->TheWindow();
    window.Center(-11770000, 4620000);
    window.values.ZoomedOutCompletely = false;
    window.SetZoomRange(60);
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle());
    main->TheMapData().SetDirty(false);
    editors->SelectedRoute = route_number;
    main->RunCommand("mnuPopupRouteGenerateMap");
    EXPECT_TRUE(main->TheMapData().Dirty());
    EXPECT_EQ(NewUndoStep(), "");
    const std::vector<BorderShape> borders = ReadBorders(main->Borders());
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_FALSE(borders[0].closed);
    // The nodes in the route's order (the library reads an open line's first
    // node out twice).
    std::vector<std::pair<int32_t, int32_t>> nodes = borders[0].points;
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    std::vector<std::pair<int32_t, int32_t>> route;
    for (int16_t w : waypoints) {
        route.emplace_back(data->Waypoint(w)->X(), data->Waypoint(w)->Y());
    }
    EXPECT_EQ(nodes, route);
    map->PaintGPSData();
    map->picDisplay_Paint();
    (void)Screenshot("popup_borders_around_route");
    // A drag on the map afterwards draws a border of its own and leaves the
    // route's border as it is.
    const MapWindowObject& view = *map->TheWindow();
    const auto at = [&view](double px, double py) {
        return std::pair<float, float>{static_cast<float>(view.values.MidX + px / view.pix_per_unit_x),
                                       static_cast<float>(view.values.MidY + py / view.pix_per_unit_y)};
    };
    map->TheWindow()->SetMode(kModeCreateBorder);
    const auto a = at(-200, -150);
    const auto b = at(-120, -90);
    map->picDisplay_MouseDown(kLeftButton, 0, a.first, a.second);
    map->picDisplay_MouseMove(0, 0, b.first, b.second);
    map->picDisplay_MouseUp(kLeftButton, 0, b.first, b.second);
    const std::vector<BorderShape> after = ReadBorders(main->Borders());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], borders[0]);
    EXPECT_TRUE(after[1].closed);
}

TEST_F(PopupCommandsTest, ATrailBecomesARouteNamedAfterItWhateverIsSelectedWhenTheAnswerComes) {
    const int32_t routes = data->Routes().Count();
    editors->SelectedTrail = trail_number;
    main->RunCommand("mnuPopupTrailCreateRoute");
    // The copy of the trail is in the control's store, all 250 points of it.
    ASSERT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 1);
    // Another trail is selected before the answer comes.
    const int16_t other = AddTrail("Other", 10);
    editors->SelectedTrail = other;
    RouteObject* made = NewRoute(routes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->RteName(), "(Lake Loop)");
    ASSERT_GE(made->NumWaypoints(), 3);
    for (int16_t n = 0; n < made->NumWaypoints(); ++n) {
        const WaypointObject* w = made->Waypoint(n);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->WptSymbol(), kTrailRouteSymbol);
        EXPECT_EQ(w->WptName(), "(" + std::to_string(n + 1) + ")");
    }
    // The route starts and ends where the trail does.
    const TrailObject* trail = data->Trail(trail_number);
    EXPECT_EQ(made->Waypoint(0)->X(), trail->PointX(0));
    EXPECT_EQ(made->Waypoint(static_cast<int16_t>(made->NumWaypoints() - 1))->Y(), trail->PointY(249));
    // The control's store is as empty as it was.
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumWaypoints), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumRoutes), 0);
    EXPECT_TRUE(dialogs.asked.empty());
}

// A trail longer than the control's store lets a trail be would be cut to its
// last points there: no route is made from what is left of it.
TEST_F(PopupCommandsTest, ATrailTheStoreCannotHoldWholeGivesNoRouteAndSaysSo) {
    const int32_t routes = data->Routes().Count();
    editors->SelectedTrail = AddTrail("Long", 12000);
    main->RunCommand("mnuPopupTrailCreateRoute");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Unable to create a route from the trail.");
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 0);
    EXPECT_EQ(data->Routes().Count(), routes);
}

TEST_F(PopupCommandsTest, TwoTrailsAskedTogetherGiveTwoRoutesNamedInTurn) {
    const int32_t routes = data->Routes().Count();
    const int16_t second = AddTrail("Bay", 120);
    editors->SelectedTrail = trail_number;
    main->RunCommand("mnuPopupTrailCreateRoute");
    editors->SelectedTrail = second;
    main->RunCommand("mnuPopupTrailCreateRoute");
    ASSERT_TRUE(PumpUntil([&] { return data->Routes().Count() == routes + 2; }, 20000));
    std::vector<std::string> names;
    for (const auto& entry : data->Routes().Entries()) {
        if (entry.second->RteIndex() != route_number) {
            names.push_back(entry.second->RteName());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"(Lake Loop)", "(Bay)"}));
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumWaypoints), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumRoutes), 0);
}

TEST_F(PopupCommandsTest, AFullWaypointTableEndsTheRouteWithTheTablesMessage) {
    const int32_t routes = data->Routes().Count();
    data->SetMaxNumGPSWaypoints(static_cast<int16_t>(data->CountWaypoints() + 2));
    editors->SelectedTrail = trail_number;
    main->RunCommand("mnuPopupTrailCreateRoute");
    RouteObject* made = NewRoute(routes);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->RteName(), "(Lake Loop)");
    EXPECT_EQ(made->NumWaypoints(), 2);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Unable to create a new waypoint.\r\nDelete a waypoint and try again.");
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumWaypoints), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumRoutes), 0);
}

TEST_F(PopupCommandsTest, AnAnswerToNoRequestOfOursMakesNoRouteAndLeavesNothingInTheControl) {
    const int32_t routes = data->Routes().Count();
    // A trail that the control's store holds without any request of the menu.
    int16_t trail = -1;
    ASSERT_EQ(control->DSCreateTrail(&trail), 0);
    control->DRCreateRouteFromTrail(77, trail);
    // The control answers in the order asked: once the menu's own request is
    // answered, the answer to the other one has come and found no request.
    editors->SelectedTrail = trail_number;
    main->RunCommand("mnuPopupTrailCreateRoute");
    ASSERT_TRUE(PumpUntil([&] { return data->Routes().Count() == routes + 1; }, 20000));
    EXPECT_EQ(NewRoute(routes)->RteName(), "(Lake Loop)");
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumRoutes), 0);
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumWaypoints), 0);
    // Only the copy of the menu's trail is gone: the other trail stays.
    EXPECT_EQ(ControlCount(&qp::IQuillane::DSGetNumTrails), 1);
}

}  // namespace
}  // namespace ktv
