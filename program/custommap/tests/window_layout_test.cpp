// The master map and the four lists of the user data in the running program,
// as a user arranges them: on an X server of the test program's own with a
// window manager (openbox), the Window menu and the lists' keys pressed as
// real key events. Cascade and the tilings with "Auto Arrange" on and off, a
// layout that cannot be right read from the settings file, and a file opened
// over a saved layout: afterwards every list is in sight, clear of the map,
// and the layout kept is one a next start can use. Pictures of the main window go
// to QP_TEST_OUTPUT.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/tests/timer_probe.h"
#include "platform/forms/timer.h"
#include "platform/forms/twips.h"
#include "program/custommap/tests/sample_map_window.h"
#include "program/editors/shell_editors.h"
#include "program/shell/settings_file.h"
#include "testsupport/process.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;

constexpr const char* kLists[] = {"frmEditWaypoints", "frmEditRoutes", "frmEditIcons", "frmEditTrails"};

class WindowLayout : public master_map_tests::SampleMapWindow {
protected:
    void SetUp() override {
        SampleMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        Activate();
    }

    // The main window in front with the keyboard's focus, as the window
    // manager gives it.
    void Activate() {
        main->show();
        main->raise();
        (void)testsupport::RunCommand({"xdotool", "windowactivate", std::to_string(main->winId())});
        ASSERT_TRUE(PumpUntil([this] { return main->isActiveWindow(); })) << "the window manager did not activate it";
    }
    // Keys pressed on the keyboard, one by one; one that opens a menu waits
    // for the menu, one that chooses from it for the menu to close.
    void Keys(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            const bool in_menu = QApplication::activePopupWidget() != nullptr;
            (void)testsupport::RunCommand({"xdotool", "key", "--clearmodifiers", key});
            if (key.rfind("alt+", 0) == 0) {
                ASSERT_TRUE(PumpUntil([] { return QApplication::activePopupWidget() != nullptr; }))
                    << "no menu came up for " << key;
            } else if (in_menu && key != "Up" && key != "Down") {
                ASSERT_TRUE(PumpUntil([] { return QApplication::activePopupWidget() == nullptr; }))
                    << "the menu stayed up after " << key;
            } else {
                // A key without a menu: its window comes up, or nothing.
                QCoreApplication::processEvents();
            }
        }
    }
    int Count(const char* form) const {
        int n = 0;
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
            n += sub->widget() != nullptr && sub->widget()->objectName() == form ? 1 : 0;
        }
        return n;
    }
    // The four lists opened with their keys (F2 to F5).
    void OpenTheFourLists() {
        for (const char* key : {"F2", "F3", "F4", "F5"}) {
            Keys({key});
        }
        ASSERT_TRUE(PumpUntil([this] {
            for (const char* form : kLists) {
                if (Frame(form) == nullptr) {
                    return false;
                }
            }
            return true;
        }));
    }
    // Nothing left to do: no arrangement waiting, the map drawn.
    void Settle() {
        ASSERT_TRUE(PumpUntil([this] {
            const auto* arrange = main->findChild<platform::Timer*>("tmrArrange");
            // Enabled at 0 ms, as it starts, it waits for its first request.
            const bool asked =
                arrange == nullptr || (arrange->Enabled() && platform::TimerProbe::Interval(*arrange) > 0);
            return !asked && Idle();
        }));
        ASSERT_TRUE(WaitIdle());
    }
    // Every window of the form wholly inside the client area, tall and wide
    // enough for its title and a few rows, and none under the master map.
    void ExpectInSightAndClear(const char* form) const {
        SCOPED_TRACE(form);
        const QRect client = main->MdiArea()->viewport()->rect();
        const QMdiSubWindow* map_frame = Frame("frmPelorin");
        ASSERT_NE(map_frame, nullptr);
        int seen = 0;
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
            if (sub->widget() == nullptr || sub->widget()->objectName() != form) {
                continue;
            }
            ++seen;
            const QRect r = sub->geometry();
            const std::string where = std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                                      std::to_string(r.width()) + "x" + std::to_string(r.height()) + " in " +
                                      std::to_string(client.width()) + "x" + std::to_string(client.height());
            EXPECT_TRUE(client.contains(r)) << where;
            EXPECT_GE(r.height(), 60) << where;
            EXPECT_GE(r.width(), 60) << where;
            if (std::string(form) != "frmPelorin") {
                EXPECT_FALSE(r.intersects(map_frame->geometry()))
                    << where << " under the map at " << map_frame->x() << "," << map_frame->y() << " "
                    << map_frame->width() << "x" << map_frame->height();
            }
        }
        EXPECT_GE(seen, 1);
    }
    // Every list's rows have room for three rows at least.
    void ExpectAFewRowsInEveryList() const {
        for (const char* form : kLists) {
            for (QWidget* list : main->findChildren<QWidget*>(form)) {
                const auto* rows = list->findChild<QTreeWidget*>();
                ASSERT_NE(rows, nullptr);
                EXPECT_GE(rows->viewport()->height(), 3 * rows->fontMetrics().height())
                    << form << " is " << list->parentWidget()->height() << " pixels high";
            }
        }
    }
    void ExpectEveryListInSight() {
        for (const char* form : kLists) {
            ExpectInSightAndClear(form);
        }
        ExpectInSightAndClear("frmPelorin");
    }
    // The band sizes are ones an arrangement can use.
    void ExpectASaneLayout(const ArrangeValues& values) const {
        EXPECT_GE(values.ROUTE_WIDTH, 1000);
        EXPECT_GE(values.ICON_WIDTH, 1000);
        for (const int32_t percent :
             {values.WAYPOINT_LIST_HEIGHT_PERCENT, values.ROUTE_LIST_HEIGHT_PERCENT, values.ICON_LIST_HEIGHT_PERCENT}) {
            EXPECT_GT(percent, 0);
            EXPECT_LT(percent, 100);
        }
    }
    // The main window as it draws itself: larger than the test's screen,
    // it would be cut there.
    void ScreenPicture(const std::string& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(main->grab().save(QString::fromStdString(PicturePath("layout_" + name))));
    }
    // The program started again on the settings file that the last one kept
    // as it closed, changed by `meanwhile`.
    void StartAgain(const std::function<void()>& meanwhile = {}) {
        ASSERT_NO_FATAL_FAILURE(CloseAndStartAgain(meanwhile));
        Activate();
        Settle();
    }
    // The settings lines of the main window's state and the bands.
    static std::string LayoutLines(const std::string& settings) {
        std::string lines;
        std::istringstream in(settings);
        for (std::string line; std::getline(in, line);) {
            for (const char* key : {"FormState ", "FormHeight", "FormWidth ", "FormTop ", "FormLeft ",
                                    "AutoArrangeWindows ", "WaypointListHeightPercent ", "RouteWidth ",
                                    "RouteListHeightPercent ", "IconWidth ", "IconListHeightPercent "}) {
                if (line.rfind(key, 0) == 0) {
                    lines += line + "\n";
                }
            }
        }
        return lines;
    }
    // Where the windows are: the master map, then the lists of each kind in
    // the order they opened.
    std::vector<std::string> Places() const {
        std::vector<std::string> places;
        for (const char* form : {"frmPelorin", kLists[0], kLists[1], kLists[2], kLists[3]}) {
            for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
                if (sub->widget() != nullptr && sub->widget()->objectName() == form) {
                    const QRect r = sub->geometry();
                    places.push_back(std::string(form) + " " + std::to_string(r.x()) + "," + std::to_string(r.y()) +
                                     " " + std::to_string(r.width()) + "x" + std::to_string(r.height()));
                }
            }
        }
        return places;
    }
    std::string SettingsText() const {
        std::ifstream in(user + "/pelorin.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// With "Auto Arrange" on, as it is at first, Cascade and the tilings move
// the windows without taking their sizes for the bands: the layout stays as
// it was, Arrange Windows brings every list back in sight, and the settings
// kept at the end start the next run with every list in sight.
TEST_F(WindowLayout, CascadeAndTileWithAutoArrangeOnKeepTheLayout) {
    ASSERT_TRUE(main->AutoArrangeChecked());
    main->resize(1000, 720);
    OpenTheFourLists();
    Settle();
    const ArrangeValues before = main->Values();
    ScreenPicture("auto_arranged");
    const std::pair<const char*, const char*> commands[] = {
        {"c", "cascaded"}, {"h", "tiled_horizontally"}, {"v", "tiled_vertically"}, {"c", "cascaded_again"}};
    for (const auto& [key, name] : commands) {
        SCOPED_TRACE(name);
        Keys({"alt+w", key});
        Settle();
        ScreenPicture(std::string("auto_on_") + name);
        EXPECT_TRUE(main->AutoArrangeChecked());
        EXPECT_EQ(main->Values().ROUTE_WIDTH, before.ROUTE_WIDTH);
        EXPECT_EQ(main->Values().ICON_WIDTH, before.ICON_WIDTH);
        EXPECT_EQ(main->Values().WAYPOINT_LIST_HEIGHT_PERCENT, before.WAYPOINT_LIST_HEIGHT_PERCENT);
        ExpectASaneLayout(main->Values());
    }
    Keys({"alt+w", "a"});  // Arrange Windows
    Settle();
    ScreenPicture("auto_on_arranged_again");
    ExpectEveryListInSight();

    // A new list opened now is arranged in sight too.
    Keys({"F3"});
    ASSERT_TRUE(PumpUntil([this] { return Count("frmEditRoutes") == 2; }));
    Settle();
    ExpectEveryListInSight();

    ASSERT_TRUE(SaveMapFile(*main, main->SettingsPath(), true));
    const std::string kept = SettingsText();
    EXPECT_EQ(kept.find("RouteWidth -"), std::string::npos) << kept;
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ScreenPicture("auto_on_next_start");
    ExpectEveryListInSight();
    ExpectASaneLayout(main->Values());
}

// A user who dragged the cascaded master map almost as wide as the main
// window while "Auto Arrange" is on: the bands beside it keep a width a list
// can be seen in.
TEST_F(WindowLayout, AMapDraggedAsWideAsTheWindowLeavesTheBandsInSight) {
    main->resize(1000, 720);
    OpenTheFourLists();
    Settle();
    Keys({"alt+w", "c"});
    Settle();
    QMdiSubWindow* map_frame = Frame("frmPelorin");
    ASSERT_NE(map_frame, nullptr);
    const QRect client = main->MdiArea()->viewport()->rect();
    // The user's resize, as a window's edge dragged to the client's right.
    map_frame->setGeometry(0, 0, client.width(), map_frame->height());
    Settle();
    ScreenPicture("map_dragged_wide");
    ExpectASaneLayout(main->Values());
    ExpectEveryListInSight();
}

// The map laid out again as it is (View › Map Category Options off and on)
// takes no room from the bands: with only the waypoint list open a route
// list opens as wide as its band was, and where the side bands gave way to
// the map's least size in a small main window they keep their own widths.
TEST_F(WindowLayout, TheMapLaidOutAgainLeavesTheBandsAsTheyWere) {
    main->resize(700, 600);
    Keys({"F2"});
    Settle();
    const ArrangeValues before = main->Values();
    const auto lay_out_the_map_again = [this] {
        for (int i = 0; i < 2; ++i) {
            Keys({"alt+v", "c"});
            Settle();
        }
    };
    lay_out_the_map_again();
    EXPECT_EQ(main->Values().ROUTE_WIDTH, before.ROUTE_WIDTH);
    EXPECT_EQ(main->Values().ICON_WIDTH, before.ICON_WIDTH);
    Keys({"F3"});
    ASSERT_TRUE(PumpUntil([this] { return Frame("frmEditRoutes") != nullptr; }));
    Settle();
    EXPECT_EQ(Frame("frmEditRoutes")->width(), platform::TwipsToPixelsX(before.ROUTE_WIDTH));
    Keys({"F4"});
    Keys({"F5"});
    ASSERT_TRUE(PumpUntil([this] { return Frame("frmEditTrails") != nullptr; }));
    Settle();
    ScreenPicture("bands_giving_way");
    ExpectEveryListInSight();
    lay_out_the_map_again();
    ScreenPicture("bands_giving_way_map_laid_out_again");
    EXPECT_EQ(main->Values().ROUTE_WIDTH, before.ROUTE_WIDTH);
    EXPECT_EQ(main->Values().ICON_WIDTH, before.ICON_WIDTH);
    ExpectEveryListInSight();
}

// With "Auto Arrange" off the windows go where Cascade and the tilings put
// them, all in the client area; Arrange Windows then lays out the lists
// around the map.
TEST_F(WindowLayout, CascadeAndTileWithAutoArrangeOff) {
    main->resize(1000, 720);
    OpenTheFourLists();
    Settle();
    const ArrangeValues before = main->Values();
    Keys({"alt+w", "Up", "Return"});  // Auto Arrange, the menu's last item
    ASSERT_FALSE(main->AutoArrangeChecked());
    for (const char* key : {"c", "h", "v"}) {
        Keys({"alt+w", key});
        Settle();
        for (QMdiSubWindow* sub : main->MdiArea()->subWindowList()) {
            EXPECT_TRUE(main->MdiArea()->viewport()->rect().contains(sub->geometry()))
                << sub->widget()->objectName().toStdString() << " after " << key;
        }
    }
    ScreenPicture("auto_off_tiled_vertically");
    EXPECT_EQ(main->Values().ROUTE_WIDTH, before.ROUTE_WIDTH);
    EXPECT_EQ(main->Values().ICON_WIDTH, before.ICON_WIDTH);
    Keys({"alt+w", "a"});
    Settle();
    ScreenPicture("auto_off_arranged");
    ExpectEveryListInSight();
}

// A settings file written by an earlier run with a layout that cannot be
// right: bands of negative width, a list of no width, a list left of the
// client area. At the next start, with "Auto Arrange" on or off, every list
// it names is in sight, and so is every list opened afterwards.
TEST_F(WindowLayout, AWreckedLayoutIsRepairedWhenTheSettingsAreRead) {
    for (const bool auto_arrange : {true, false}) {
        SCOPED_TRACE(auto_arrange ? "Auto Arrange on" : "Auto Arrange off");
        // The settings the program keeps as it closes, with that layout in
        // place of its own.
        const auto wreck = [&] {
            std::string kept;
            std::istringstream lines(SettingsText());
            for (std::string line; std::getline(lines, line);) {
                for (const char* key :
                     {"RouteWidth ", "IconWidth ", "WaypointListHeightPercent ", "AutoArrangeWindows ",
                      "EditWaypointList ", "EditRouteList ", "EditIconList ", "EditTrailList ", "FormWidth ",
                      "FormHeight", "FormLeft ", "FormTop ", "FormState "}) {
                    if (line.rfind(key, 0) == 0) {
                        line.clear();
                    }
                }
                if (!line.empty()) {
                    kept += line + "\n";
                }
            }
            kept += "FormState  0 \r\nFormWidth  15000 \r\nFormHeight 10800 \r\nFormLeft  300 \r\nFormTop  300 \r\n";
            kept += "RouteWidth -1000 \r\nIconWidth  1000 \r\nWaypointListHeightPercent  0 \r\n";
            kept += std::string("AutoArrangeWindows ") + (auto_arrange ? "True" : "False") + "\r\n";
            kept += "EditWaypointList 0 5130 0 8385\r\nEditRouteList 16005 0 -1000 9000\r\n";
            kept += "EditIconList -1005 0 1000 4000\r\nEditTrailList -1005 4000 1000 -30\r\n";
            std::ofstream(user + "/pelorin.ini", std::ios::binary | std::ios::trunc) << kept;
        };
        ASSERT_NO_FATAL_FAILURE(StartAgain(wreck));

        ScreenPicture(std::string("wrecked_read_") + (auto_arrange ? "auto_on" : "auto_off"));
        EXPECT_EQ(main->AutoArrangeChecked(), auto_arrange);
        ExpectASaneLayout(main->Values());
        for (const char* form : kLists) {
            SCOPED_TRACE(form);
            const QRect client = main->MdiArea()->viewport()->rect();
            const QMdiSubWindow* frame = Frame(form);
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(client.intersects(frame->geometry()));
            EXPECT_GE(frame->width(), 60);
            EXPECT_GE(frame->height(), 60);
            EXPECT_GE(frame->x(), 0);
            EXPECT_GE(frame->y(), 0);
            // In front of the master map where they meet.
            const QList<QMdiSubWindow*> stacked = main->MdiArea()->subWindowList(QMdiArea::StackingOrder);
            EXPECT_LT(stacked.indexOf(Frame("frmPelorin")), stacked.indexOf(frame));
        }
        Keys({"alt+w", "a"});
        Settle();
        ExpectEveryListInSight();
        Keys({"F3"});
        ASSERT_TRUE(PumpUntil([this] { return Count("frmEditRoutes") == 2; }));
        Settle();
        ScreenPicture(std::string("wrecked_then_route_list_") + (auto_arrange ? "auto_on" : "auto_off"));
        if (auto_arrange) {
            ExpectEveryListInSight();
        }
        main->RunCommand("mnuWindowCloseAll");
        Settle();
    }
}

// A layout kept by an earlier run whose waypoint band leaves the map less
// than its least height in a low main window: at the start and after a file
// is opened, the map stays off the waypoint list's title and headers.
TEST_F(WindowLayout, ASavedLayoutLeavesTheWaypointListsHeadersClear) {
    main->resize(1000, 640);
    OpenTheFourLists();
    Settle();
    main->Values().WAYPOINT_LIST_HEIGHT_PERCENT = 46;
    Keys({"alt+w", "a"});
    Settle();
    ScreenPicture("waypoint_band_46_percent");
    ExpectEveryListInSight();
    ASSERT_TRUE(SaveMapFile(*main, main->SettingsPath(), true));
    ASSERT_NE(SettingsText().find("WaypointListHeightPercent  46"), std::string::npos) << SettingsText();
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ScreenPicture("waypoint_band_46_percent_next_start");
    ExpectEveryListInSight();

    // A file of user data opened as a file named to the program is.
    GPSData& data = *main->TheGPSData();
    ASSERT_NE(data.AddWaypoint(0, 0, 0, 0, "Kept", 0, platform::Date{}, 0), nullptr);
    std::string file = dir.File("user/kept.usr");
    dialogs.ChooseFile(file, 1);
    main->RunCommand("mnuFileSaveGPSDataAs");
    ASSERT_TRUE(
        PumpUntil([&] { return std::filesystem::exists(file) && !testsupport::WindowShown("frmOpenGPSProgress"); }));
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_EQ(data.CountWaypoints(), 0);
    ASSERT_TRUE(main->ExecuteCommand(file));
    ASSERT_TRUE(
        PumpUntil([&] { return data.CountWaypoints() == 1 && !testsupport::WindowShown("frmOpenGPSProgress"); }));
    Settle();
    ScreenPicture("waypoint_band_46_percent_file_opened");
    ExpectEveryListInSight();
}

// A restart is a fixed point: for a normal and a maximized main window, one
// to five lists of each kind, and "Auto Arrange" on and off, the windows come
// back where they were, the settings the program keeps as it first closes are
// kept again as they were at the next start and the one after (the master
// map's view among them, whose widest range goes with the map's size), and
// every list shows a few rows.
TEST_F(WindowLayout, ARestartKeepsTheLayoutAsItWas) {
    struct Case {
        bool maximized;
        bool auto_arrange;
        int lists;  // of each kind
    };
    std::vector<Case> cases;
    for (const bool maximized : {false, true}) {
        for (const bool auto_arrange : {true, false}) {
            for (int lists = 1; lists <= 5; ++lists) {
                cases.push_back({maximized, auto_arrange, lists});
            }
        }
    }
    for (const Case& c : cases) {
        const std::string name = std::string(c.maximized ? "maximized" : "normal") +
                                 (c.auto_arrange ? "_auto_on_" : "_auto_off_") + std::to_string(c.lists);
        SCOPED_TRACE(name);
        // Fresh settings.
        ASSERT_NO_FATAL_FAILURE(StartAgain([this] { std::filesystem::remove(user + "/pelorin.ini"); }));
        if (c.maximized) {
            // From a window smaller than the screen, as a user maximizes it.
            main->resize(500, 360);
            Settle();
            main->showMaximized();
            ASSERT_TRUE(PumpUntil([&] { return main->isMaximized() && main->height() > 360; }));
        } else {
            main->resize(1000, 720);
        }
        Settle();
        if (!c.auto_arrange) {
            Keys({"alt+w", "Up", "Return"});  // Auto Arrange, the menu's last item
            ASSERT_FALSE(main->AutoArrangeChecked());
        }
        for (int i = 0; i < c.lists; ++i) {
            Keys({"F2", "F3", "F4", "F5"});
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (const char* form : kLists) {
                if (Count(form) != c.lists) {
                    return false;
                }
            }
            return true;
        }));
        Settle();
        ScreenPicture(name + "_set");
        const std::vector<std::string> places = Places();
        std::string kept[3];
        for (int start = 1; start <= 2; ++start) {
            ASSERT_NO_FATAL_FAILURE(StartAgain([&] { kept[start - 1] = SettingsText(); }));
            ScreenPicture(name + "_start_" + std::to_string(start));
            EXPECT_EQ(Places(), places) << "the windows came back elsewhere at start " << start;
            EXPECT_EQ(main->isMaximized(), c.maximized);
            EXPECT_EQ(main->AutoArrangeChecked(), c.auto_arrange);
            ExpectAFewRowsInEveryList();
        }
        main->close();
        kept[2] = SettingsText();
        EXPECT_EQ(LayoutLines(kept[1]), LayoutLines(kept[0])) << "the first restart changed the layout";
        EXPECT_EQ(kept[1], kept[0]) << "the first restart changed the settings";
        EXPECT_EQ(kept[2], kept[1]) << "the second restart changed the settings";
    }
}

// Started maximized, then taken out of it: the view keeps its zoom range,
// and so does the next start, in the smaller window, whether the map is
// alone or among five lists of each kind.
TEST_F(WindowLayout, TheZoomRangeIsKeptAfterTheWindowLeavesItsMaximizedState) {
    for (const int lists : {0, 5}) {
        SCOPED_TRACE(std::to_string(lists) + " lists of each kind");
        ASSERT_NO_FATAL_FAILURE(StartAgain([this] { std::filesystem::remove(user + "/pelorin.ini"); }));
        main->resize(500, 360);
        Settle();
        main->showMaximized();
        ASSERT_TRUE(PumpUntil([&] { return main->isMaximized() && main->height() > 360; }));
        Settle();
        for (int i = 0; i < lists; ++i) {
            Keys({"F2", "F3", "F4", "F5"});
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (const char* form : kLists) {
                if (Count(form) != lists) {
                    return false;
                }
            }
            return true;
        }));
        Settle();
        // A range a little narrower than the widest the maximized map shows,
        // wider than the normal window's map shows at its widest.
        main->TheWindow().ZoomedOutCompletely = true;
        main->frmPelorin().picMapView_Paint();
        Settle();
        const double wide = std::floor(main->TheWindow().ZoomRange * 0.9);
        main->TheWindow().ZoomedOutCompletely = false;
        main->TheWindow().ZoomRange = wide;
        main->frmPelorin().picMapView_Paint();
        Settle();
        ASSERT_EQ(main->TheWindow().ZoomRange, wide);
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        ASSERT_TRUE(main->isMaximized());
        ASSERT_EQ(main->TheWindow().ZoomRange, wide);
        main->showNormal();
        ASSERT_TRUE(PumpUntil([&] { return !main->isMaximized(); }));
        Settle();
        EXPECT_EQ(main->TheWindow().ZoomRange, wide);
        ASSERT_NO_FATAL_FAILURE(StartAgain());
        EXPECT_FALSE(main->isMaximized());
        EXPECT_EQ(main->TheWindow().ZoomRange, wide) << "the next start shows another view";
    }
}

}  // namespace
}  // namespace ktv
