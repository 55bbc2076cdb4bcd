// The editors in the main window: the list commands, windows reopened from
// the settings, the arrangement of the MDI area, Close All, and printing the
// lists without a printer.
#include "program/editors/shell_editors.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/window/window.h"
#include "program/data/clipboard_text.h"
#include "program/data/mercator.h"
#include "program/data/position_text.h"
#include "program/data/tests/document_name_probe.h"
#include "program/data/usr_files.h"
#include "program/editors/list_control.h"
#include "program/editors/list_windows.h"
#include "program/editors/point_editors.h"
#include "program/editors/route_editor.h"
#include "program/editors/symbol_selection.h"
#include "program/editors/tests/editor_probe.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/settings_file.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/memory_settings_host.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// The system's printer writes PDF files, as on a machine without a printer,
// and is left without a file name again.
struct PdfPrinter {
    PdfPrinter() {
        platform::SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
        platform::SystemPrinter().setOutputFileName(QString());
    }
    ~PdfPrinter() { platform::SystemPrinter().setOutputFileName(QString()); }
    PdfPrinter(const PdfPrinter&) = delete;
    PdfPrinter& operator=(const PdfPrinter&) = delete;
};

class ShellEditorsTest : public ::testing::Test {
protected:
    ShellEditorsTest() {
        services = MainWindowServices(dir, control, "x\n");
        services.editors = [this](FrmMain& main) { editors = &InstallEditors(main); };
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Globals() = ProgramGlobals{};
        FieldSeparator() = "\t";
    }

    // Opens the waypoint list from the Edit menu and makes it the active
    // child window, as a click on it would; null when it is not.
    static QWidget* OpenActiveWaypointList(FrmMain& main) {
        main.RunCommand("mnuEditWaypoints");
        QWidget* list = main.findChild<QWidget*>("frmEditWaypoints");
        if (list == nullptr) {
            return nullptr;
        }
        main.show();
        main.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
        QApplication::processEvents();
        const QMdiSubWindow* active = main.MdiArea()->activeSubWindow();
        return active != nullptr && active->widget() == list ? list : nullptr;
    }

    // Runs File, Print with its options dialog answered: `answer` sees the
    // dialog while it is up and presses one of its buttons.
    static void Print(FrmMain& main, const std::function<void(QWidget&)>& answer) {
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == "frmPrintOptions" && window->isVisible()) {
                    answer(*window);
                }
            }
        });
        main.RunCommand("mnuPrint");
    }

    testsupport::TempDir dir;
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    ShellServices services;
    BuiltControl control;
    ShellEditors* editors = nullptr;
    testsupport::ScriptedDialogs dialogs;
};

TEST_F(ShellEditorsTest, ListCommandsOpenWindowsThatTheSettingsKeepAndArrange) {
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_NE(editors, nullptr);
    main.resize(900, 700);
    main.RunCommand("mnuEditWaypoints");
    main.RunCommand("mnuEditRoutes");
    QWidget* list = main.findChild<QWidget*>("frmEditWaypoints");
    ASSERT_NE(list, nullptr);
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(list->parentWidget()), nullptr);
    const std::vector<ChildPlacement> kept = main.ListWindows();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Key, "EditWaypointList");
    EXPECT_EQ(kept[1].Key, "EditRouteList");
    const ChildCounts counts = editors->CountChildren();
    EXPECT_EQ(counts.NumEditWaypointLists, 1);
    EXPECT_EQ(counts.NumEditRouteLists, 1);

    // The arrangement: the waypoint band along the bottom, the route band on
    // the right, the map in the rest.
    main.RunCommand("mnuWindowArrangeWindows");
    const QRect client = main.MdiArea()->viewport()->rect();
    QWidget* map = main.findChild<QWidget*>("frmPelorin");
    ASSERT_NE(map, nullptr);
    const QRect map_frame = map->parentWidget()->geometry();
    const QRect list_frame = list->parentWidget()->geometry();
    EXPECT_EQ(map_frame.topLeft(), QPoint(0, 0));
    EXPECT_EQ(list_frame.left(), 0);
    EXPECT_EQ(list_frame.top(), map_frame.height());
    EXPECT_NEAR(list_frame.bottom() + 1, client.height(), 1);
    EXPECT_TRUE(main.AutoArrangeChecked());
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(main.grab().save(QString(folder) + "/arranged_windows.png"));
    }

    // Reopened from the settings: an editor of a record that is there.
    main.TheGPSData()->AddRoute(0, "Trip", 0, {});
    main.OpenChildWindow({"EditRoute", 0, 0, 3000, 2000, 0});
    main.OpenChildWindow({"EditRoute", 0, 0, 3000, 2000, 5});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.findChildren<QWidget*>("frmEditRoute").size(), 1);
    EXPECT_EQ(editors->EditingRouteList(), "Rte:0");

    main.RunCommand("mnuWindowCloseAll");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.findChild<QWidget*>("frmEditWaypoints"), nullptr);
    EXPECT_EQ(main.findChildren<QWidget*>("frmEditRoute").size(), 0);
    // The master map stays.
    const QList<QMdiSubWindow*> left = main.MdiArea()->subWindowList();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->widget()->objectName(), "frmPelorin");
    EXPECT_EQ(editors->EditingRouteList(), "");
    EXPECT_TRUE(main.ListWindows().empty());
}

// The Edit menu reaches the active list window: Select All and Copy put its
// rows on the clipboard.
TEST_F(ShellEditorsTest, TheEditMenuCopiesFromTheActiveListWindow) {
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_NE(editors, nullptr);
    main.TheGPSData()->AddFileWaypoint(3, 52.5, -1.25, "HARBOUR", 0, 0, "", 0);
    QWidget* list = OpenActiveWaypointList(main);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dynamic_cast<EditableChild*>(list), nullptr);
    platform::Clipboard::Clear();
    main.RunCommand("mnuEditSelectAll");
    main.RunCommand("mnuEditCopy");
    const std::string copied = platform::Clipboard::GetText();
    EXPECT_NE(copied.find("Wpt\t3\tHarbour"), std::string::npos) << copied;
}

// A paste from the Edit menu that stops at a record the list cannot read says
// how many records of the pasted text it left out: that record and every one
// after it, however many, whichever of them could be read.
TEST_F(ShellEditorsTest, APasteThatStopsAtAnUnreadableRecordCountsEveryRecordItLeftOut) {
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_NE(OpenActiveWaypointList(main), nullptr);
    const auto lines = [](const std::string& line, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += "\r\n" + line;
        }
        return text;
    };
    const std::string good = "Wpt\t1\tGood\t1000\t2000\t0\t37627.5\t0\t[None]";
    const std::string far = "Wpt\t1\tFar\t2000000000\t-2000000000\t0\t37627.5\t0\t[None]";
    const std::string letters = "Wpt\t1\tLetters\tabc\tdef\t0\t37627.5\t0\t[None]";
    const struct {
        std::string text;
        int added;
        int left_out;
    } cases[] = {
        {far + lines(good, 3), 0, 4},
        {good + "\r\n" + letters + lines(good, 49), 1, 50},
        {"Rte\tnone" + lines(good, 3), 0, 4},
        {"not a record\r\n" + far, 0, 2},
        {good + "\r\n" + far + "\r\nIcn\t0\t3\t100\t200", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        main.TheGPSData()->DeleteWaypoints();
        dialogs.asked.clear();
        platform::Clipboard::SetText(c.text);
        main.RunCommand("mnuEditPaste");
        EXPECT_EQ(main.TheGPSData()->CountWaypoints(), c.added);
        ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
        const std::string& said = dialogs.asked[0].text;
        EXPECT_EQ(said.rfind(std::to_string(c.left_out) + " records of the pasted text were not added: the paste "
                                                          "stopped at \"",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("which is no waypoint this list can take."), std::string::npos) << said;
    }
}

// The field separator the settings give ("ClipboardDelimiter", here a ";")
// is the one a copied waypoint is written with, and the one the settings keep.
TEST_F(ShellEditorsTest, ACopiedWaypointIsWrittenWithTheSeparatorOfTheSettings) {
    std::ofstream(user + "/pelorin.ini") << "ClipboardDelimiter 59 \n";
    {
        FrmMain main(services);
        main.MDIForm_Load();
        main.TheGPSData()->AddFileWaypoint(3, 52.5, -1.25, "HARBOUR", 0, 0, "", 0);
        ASSERT_NE(OpenActiveWaypointList(main), nullptr);
        platform::Clipboard::Clear();
        main.RunCommand("mnuEditSelectAll");
        main.RunCommand("mnuEditCopy");
        const std::string copied = platform::Clipboard::GetText();
        EXPECT_EQ(copied.rfind("Wpt;3;Harbour;", 0), 0u) << copied;
        EXPECT_EQ(copied.find('\t'), std::string::npos) << copied;
        main.MDIForm_Unload();
    }
    std::ifstream kept(user + "/pelorin.ini");
    const std::string settings((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("ClipboardDelimiter  59  \r\n"), std::string::npos) << settings;
}

// The waypoint menu is shared with the master map, whose pop-up for a
// waypoint made only for a route disables Edit and Delete. Shown from the
// waypoint list (which lists only the user's own waypoints) they are enabled,
// whatever the map's last pop-up left.
TEST_F(ShellEditorsTest, TheWaypointListsMenuEnablesEditAndDeleteWhateverTheMapLeft) {
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_NE(editors, nullptr);
    main.TheGPSData()->AddFileWaypoint(3, 52.5, -1.25, "HARBOUR", 0, 0, "", 0);
    main.TheGPSData()->AddFileWaypoint(4, 52.6, -1.5, "BUOY", 0, 0, "", 0);
    main.RunCommand("mnuEditWaypoints");
    auto* list = main.findChild<FrmEditList*>("frmEditWaypoints");
    ASSERT_NE(list, nullptr);
    QAction* edit = main.Item("mnuPopupWaypointEdit");
    QAction* remove = main.Item("mnuPopupWaypointDelete");
    auto* menu = main.findChild<QMenu*>("mnuPopupWaypoint");
    ASSERT_TRUE(edit != nullptr && remove != nullptr && menu != nullptr);
    const struct {
        const char* row;
        int16_t number;
        bool left_enabled;  // as the map's last pop-up left the items
        const char* caption;
    } cases[] = {
        {"Wpt 3", 3, false, "Edit Waypoint Harbour"},
        {"Wpt 4", 4, true, "Edit Waypoint Buoy"},
        {"Wpt 4", 4, false, "Edit Waypoint Buoy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.left_enabled ? " after enabled" : " after disabled"));
        edit->setEnabled(c.left_enabled);
        remove->setEnabled(c.left_enabled);
        QTreeWidgetItem* row = list->List().FindRow(c.row);
        ASSERT_NE(row, nullptr);
        list->List().clearSelection();
        row->setSelected(true);
        list->List().setCurrentItem(row, 0, QItemSelectionModel::Select);
        list->MouseUp(Qt::RightButton, QPoint(5, 5));
        EXPECT_EQ(editors->SelectedWaypoint, c.number);
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_EQ(edit->text().toStdString(), c.caption);
        menu->hide();
    }
    // Asked for a waypoint made only for a route, the menu offers neither.
    main.TheGPSData()->AddFileWaypoint(5, 52.7, -1.75, "TURN", 0, 0, "", 1);
    editors->ShowWaypointPopup(*main.TheGPSData()->Waypoint(5));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(edit->isVisible());
    menu->hide();
}

// The open waypoint editor of the main window, or none.
FrmEditWaypoint* OpenWaypointEditor(FrmMain& main) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : main.findChildren<QWidget*>("frmEditWaypoint")) {
        auto* editor = dynamic_cast<FrmEditWaypoint*>(window);
        if (editor != nullptr && !EditorProbe::Unloaded(*editor)) {
            return editor;
        }
    }
    return nullptr;
}

// OK in a waypoint's editor with nothing typed leaves the waypoint where it
// was, in every position format, though a text of each format holds less than
// a stored position does (a thousandth of a minute is nearly two units); the
// editor opened again shows the same texts.
TEST_F(ShellEditorsTest, OkOnAnUnchangedWaypointKeepsItsPosition) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    GPSData& document = *main.TheGPSData();
    const int32_t x = LongitudeToMercatorX(-(100 + 36.512 / 60));
    const int32_t y = LatitudeToMercatorY(40 + 7.123 / 60);
    const struct {
        int32_t x, y;
    } positions[] = {
        {x - 1, y - 1},
        {x, y},
        {x + 1, y + 1},
        {LongitudeToMercatorX(12.3456789), LatitudeToMercatorY(-(33 + 51.6 / 60))},
        {LongitudeToMercatorX(179.9999), LatitudeToMercatorY(71.23456)},
        {0, 0},
        {-1, -1},
    };
    for (const int32_t format : {1, 2, 3, 4, 5}) {
        document.SetPositionFormat(format);
        for (int16_t n = 0; n < static_cast<int16_t>(std::size(positions)); ++n) {
            SCOPED_TRACE("format " + std::to_string(format) + ", position " + std::to_string(n));
            document.AddWaypoint(n, positions[n].x, positions[n].y, 0, "W", 0, platform::Date{}, 0);
            main.UserData()->EditWaypoint(n);
            FrmEditWaypoint* editor = OpenWaypointEditor(main);
            ASSERT_NE(editor, nullptr);
            const std::string latitude = editor->mskLatitude().Text();
            const std::string longitude = editor->mskLongitude().Text();
            QTest::mouseClick(editor->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
            ASSERT_TRUE(EditorProbe::Unloaded(*editor));
            EXPECT_EQ(document.Waypoint(n)->X(), positions[n].x);
            EXPECT_EQ(document.Waypoint(n)->Y(), positions[n].y);

            main.UserData()->EditWaypoint(n);
            editor = OpenWaypointEditor(main);
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->mskLatitude().Text(), latitude);
            EXPECT_EQ(editor->mskLongitude().Text(), longitude);
            QTest::mouseClick(editor->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            ASSERT_TRUE(EditorProbe::Unloaded(*editor));
        }
    }
}

// Runs `act` on the symbol chooser once its modal display has begun.
void WhenChooserShown(std::function<void(FrmSymbolSelection&)> act) {
    QTimer::singleShot(10, [act] {
        FrmSymbolSelection* chooser = LoadedSymbolSelection();
        if (chooser != nullptr && chooser->isVisible()) {
            act(*chooser);
        } else {
            WhenChooserShown(act);
        }
    });
}

// The symbol chooser of a waypoint's editor opens on the waypoint's own
// symbol, scrolled to it even at the end of the list, whatever was picked
// for another waypoint before; Escape and Cancel close it without a change,
// a double-click on a row picks that symbol.
TEST_F(ShellEditorsTest, TheSymbolChooserOpensOnTheRecordsOwnSymbolAndCanBeCancelled) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    GPSData& document = *main.TheGPSData();
    const int32_t last = document.MaxNumGPSIconSymbols() - 1;
    ASSERT_GT(last, 25);
    document.AddWaypoint(0, 1000, 1000, 0, "LAST", last, platform::Date{}, 0);
    document.AddWaypoint(1, 2000, 2000, 0, "FOURTH", 3, platform::Date{}, 0);
    const auto change_symbol = [&main](int16_t n, std::function<void(FrmSymbolSelection&)> act) {
        main.UserData()->EditWaypoint(n);
        FrmEditWaypoint* editor = OpenWaypointEditor(main);
        ASSERT_NE(editor, nullptr);
        bool acted = false;
        // A chooser that the action left open is closed, as a failure.
        QTimer still_open;
        still_open.setSingleShot(true);
        QObject::connect(&still_open, &QTimer::timeout, [] {
            ADD_FAILURE() << "the chooser stayed open";
            LoadedSymbolSelection()->close();
        });
        WhenChooserShown([&acted, &still_open, act](FrmSymbolSelection& chooser) {
            acted = true;
            act(chooser);
            still_open.start(3000);
        });
        QTest::mouseClick(editor->findChild<QPushButton*>("cmdChangeIcon"), Qt::LeftButton);
        still_open.stop();
        EXPECT_TRUE(acted);
        QTest::mouseClick(editor->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    };
    // The row of the symbol is the selected one and in sight.
    const auto expect_on = [](FrmSymbolSelection& chooser, const std::string& key) {
        ListControl& list = chooser.lvwIcons();
        ASSERT_NE(list.SelectedItem(), nullptr);
        EXPECT_EQ(ListControl::KeyOf(list.SelectedItem()), key);
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.SelectedItem())))
            << "row at " << list.visualItemRect(list.SelectedItem()).y() << " of " << list.viewport()->height();
    };
    // At the end of the list, and picked neither by the chooser nor by the
    // user, but the waypoint's own.
    const auto on_the_last = [&, last](FrmSymbolSelection& chooser) {
        expect_on(chooser, "Icn " + std::to_string(last));
        const QScrollBar* bar = chooser.lvwIcons().verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "the thumb at the end";
    };
    change_symbol(0, [&](FrmSymbolSelection& chooser) {
        on_the_last(chooser);
        QTest::keyClick(&chooser.lvwIcons(), Qt::Key_Escape);
    });
    EXPECT_EQ(document.Waypoint(0)->WptSymbol(), last);
    change_symbol(0, [&](FrmSymbolSelection& chooser) {
        auto* cancel = chooser.findChild<QPushButton*>("cmdCancel");
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_EQ(document.Waypoint(0)->WptSymbol(), last);
    change_symbol(1, [&](FrmSymbolSelection& chooser) {
        expect_on(chooser, "Icn 3");
        ListControl& list = chooser.lvwIcons();
        QTreeWidgetItem* row = list.FindRow("Icn 25");
        ASSERT_NE(row, nullptr);
        list.scrollToItem(row);
        // The two clicks of a double-click, apart from the click that opened
        // the chooser.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QPoint at = list.visualItemRect(row).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_EQ(document.Waypoint(1)->WptSymbol(), 25);
    change_symbol(0, [&](FrmSymbolSelection& chooser) {
        on_the_last(chooser);
        if (const char* folder = std::getenv("QP_PNG_DIR")) {
            EXPECT_TRUE(chooser.grab().save(QString(folder) + "/symbol_chooser_last.png"));
        }
        QTest::keyClick(&chooser.lvwIcons(), Qt::Key_Escape);
    });
    EXPECT_EQ(document.Waypoint(0)->WptSymbol(), last);
    EXPECT_FALSE(LoadedSymbolSelection() != nullptr && LoadedSymbolSelection()->isVisible());
}

TEST_F(ShellEditorsTest, ColourCommandsKeepTheColourOnCancel) {
    FrmMain main(services);
    main.MDIForm_Load();
    const int32_t before = main.TheWindow().RouteColor;
    main.RunCommand("mnuColorRouteLines");
    EXPECT_EQ(main.TheWindow().RouteColor, before);
    editors->show_color = [](const std::string&, int32_t) { return 5; };
    main.RunCommand("mnuColorTrailLines");
    EXPECT_EQ(main.TheWindow().TrailColor, 5);
}

// The position format the user chooses (through the main window, as the map
// options do) reaches every position text: a waypoint list row, a route
// editor row and a printed list, not only the status bar and the editors.
TEST_F(ShellEditorsTest, ListsPrintoutsAndTheRouteEditorWritePositionsInTheChosenFormat) {
    QP_REQUIRE_PROGRAM("pdftotext");
    testsupport::ScopedEnv home("HOME", dir.File("home"));
    testsupport::ScopedEnv user_dirs("XDG_CONFIG_HOME", dir.File("config"));
    const PdfPrinter printer;
    {
        FrmMain main(services);
        main.MDIForm_Load();
        // N 30°30'30.7", W 50°15'15.2".
        const int32_t x = LongitudeToMercatorX(-(50 + 15 / 60.0 + 15.2 / 3600));
        const int32_t y = LatitudeToMercatorY(30 + 30 / 60.0 + 30.7 / 3600);
        main.TheGPSData()->AddWaypoint(0, x, y, 0, "HARBOUR", 0, platform::Date{}, 0);
        main.TheGPSData()->AddRoute(0, "Trip", 1, {0});
        main.RunCommand("mnuEditWaypoints");
        main.OpenChildWindow({"EditRoute", 0, 0, 3000, 2000, 0});
        QWidget* waypoint_list = main.findChild<QWidget*>("frmEditWaypoints");
        QWidget* route_editor = main.findChild<QWidget*>("frmEditRoute");
        ASSERT_NE(waypoint_list, nullptr);
        ASSERT_NE(route_editor, nullptr);
        auto* list = waypoint_list->findChild<ListControl*>("lvwWaypoints");
        auto* route_rows = route_editor->findChild<ListControl*>("lvwWaypoints");
        ASSERT_NE(route_rows, nullptr);
        ASSERT_NE(list, nullptr);
        for (const int32_t format : {kFormatDecimalDegrees, kFormatDegreesMinutesSeconds, kFormatMercator}) {
            SCOPED_TRACE(format);
            main.SetPositionFormat(format);
            const std::string latitude = FormatLatitude(y, format);
            const std::string longitude = FormatLongitude(x, format);
            ASSERT_NE(list->FindRow("Wpt 0"), nullptr);
            EXPECT_EQ(list->FindRow("Wpt 0")->text(1).toStdString(), latitude);
            EXPECT_EQ(list->FindRow("Wpt 0")->text(2).toStdString(), longitude);
            // The route's one waypoint, then the end of the route.
            ASSERT_EQ(route_rows->Rows().size(), 2u);
            EXPECT_EQ(route_rows->Rows()[0]->text(2).toStdString(), latitude + " " + longitude);
        }

        main.SetPositionFormat(kFormatDecimalDegrees);
        const std::string pdf = user + "/data/GPS Data.pdf";
        Print(main, [](QWidget& options) { options.findChild<QPushButton*>("btnPrint")->click(); });
        ASSERT_TRUE(std::filesystem::exists(pdf));
        const testsupport::CommandResult text = testsupport::RunCommand({"pdftotext", "-layout", pdf, "-"});
        ASSERT_EQ(text.exit_code, 0) << text.err;
        EXPECT_NE(text.out.find("Harbour"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(FormatLatitude(y, kFormatDecimalDegrees)), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(FormatLongitude(x, kFormatDecimalDegrees)), std::string::npos) << text.out;
    }
}

}  // namespace
}  // namespace ktv

namespace ktv {
namespace {

// Open windows go before the documents they show, on unload and on
// destruction alike.
TEST_F(ShellEditorsTest, OpenWindowsUnloadBeforeTheDocument) {
    for (const bool unload : {false, true}) {
        FrmMain main(services);
        main.MDIForm_Load();
        main.TheGPSData()->AddRoute(0, "Trip", 0, {});
        main.RunCommand("mnuEditWaypoints");
        main.OpenChildWindow({"EditRoute", 0, 0, 3000, 2000, 0});
        ASSERT_NE(main.findChild<QWidget*>("frmEditRoute"), nullptr);
        if (unload) {
            main.MDIForm_Unload();
            EXPECT_EQ(main.findChild<QWidget*>("frmEditRoute"), nullptr);
            main.TheGPSData()->AddNewWaypoint();
        }
    }
}

// Every column of a list as wide as its title and its rows' texts and
// pictures need.
void ExpectNothingCut(const ListControl& list) {
    SCOPED_TRACE(list.objectName().toStdString());
    for (int column = 0; column < list.columnCount(); ++column) {
        SCOPED_TRACE(list.headerItem()->text(column).toStdString());
        EXPECT_GE(list.columnWidth(column), list.header()->sectionSizeHint(column));
        for (const QTreeWidgetItem* row : list.Rows()) {
            EXPECT_GE(list.columnWidth(column), list.sizeHintForIndex(list.indexFromItem(row, column)).width())
                << row->text(column).toStdString();
            EXPECT_GE(list.columnWidth(column), list.fontMetrics().horizontalAdvance(row->text(column)))
                << row->text(column).toStdString();
        }
    }
}

// The route list and a route editor opened from it by a double-click show
// their column titles and their distances whole.
TEST_F(ShellEditorsTest, TheRouteListAndEditorShowTheirTitlesAndDistancesWhole) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.resize(1000, 720);
    main.show();
    GPSData& document = *main.TheGPSData();
    // Legs of a few hundred miles, a route of a few thousand.
    const double places[][2] = {{30, -100}, {32.5, -101}, {35, -102}, {40, -110}, {48, -122}, {20, -156}};
    std::vector<int16_t> legs;
    for (int16_t n = 0; n < 6; ++n) {
        document.AddWaypoint(n, LongitudeToMercatorX(places[n][1]), LatitudeToMercatorY(places[n][0]), 0,
                             "WP" + std::to_string(n), 0, platform::Date{}, 0);
        legs.push_back(n);
    }
    document.AddRouteWithCollection(0, "A LONG TRIP WEST", legs);
    main.RunCommand("mnuEditRoutes");
    auto* routes = main.findChild<QWidget*>("frmEditRoutes");
    ASSERT_NE(routes, nullptr);
    auto* list = routes->findChild<ListControl*>("lvwRoutes");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Rows().size(), 1u);
    ExpectNothingCut(*list);
    const QRect row = list->visualItemRect(list->Rows()[0]);
    const QPoint at(row.left() + list->columnWidth(0) / 2, row.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    auto* editor = main.findChild<QWidget*>("frmEditRoute");
    ASSERT_NE(editor, nullptr);
    auto* legs_list = editor->findChild<ListControl*>("lvwWaypoints");
    ASSERT_NE(legs_list, nullptr);
    ASSERT_GE(legs_list->Rows().size(), 6u);
    ExpectNothingCut(*legs_list);
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(main.grab().save(QString(folder) + "/route_list_and_editor.png"));
    }
}

// The frame of a child window of the MDI area.
QMdiSubWindow* FrameOf(FrmMain& main, const char* form) {
    QWidget* window = main.findChild<QWidget*>(form);
    return window != nullptr ? qobject_cast<QMdiSubWindow*>(window->parentWidget()) : nullptr;
}

// Window › Cascade with Auto Arrange off: the windows step down and right
// from the top-left corner, a title bar at a time, each as large as the steps
// leave of the client area, so that together they fill it; none at its
// least size in the corner.
TEST_F(ShellEditorsTest, CascadedWindowsStepAcrossTheClientAreaAndFillIt) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.resize(1000, 720);
    for (const char* item : {"mnuEditWaypoints", "mnuEditRoutes", "mnuEditIcons", "mnuEditTrails"}) {
        main.RunCommand(item);
    }
    main.SetAutoArrangeChecked(false);
    QMdiSubWindow* active = FrameOf(main, "frmEditIcons");
    ASSERT_NE(active, nullptr);
    main.MdiArea()->setActiveSubWindow(active);
    main.RunCommand("mnuWindowCascade");
    QApplication::processEvents();
    const QRect client = main.MdiArea()->viewport()->rect();
    const QList<QMdiSubWindow*> stacked = main.MdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stacked.size(), 5);
    EXPECT_EQ(stacked.back(), active) << "the active window stays on top";
    EXPECT_EQ(stacked.front()->pos(), QPoint(0, 0));
    for (qsizetype i = 0; i < stacked.size(); ++i) {
        const QMdiSubWindow* frame = stacked[i];
        SCOPED_TRACE(frame->widget()->objectName().toStdString());
        EXPECT_TRUE(client.contains(frame->geometry()));
        EXPECT_EQ(frame->size(), stacked.front()->size());
        EXPECT_GT(frame->width(), client.width() / 2);
        EXPECT_GT(frame->height(), client.height() / 2);
        if (i > 0) {
            const QPoint step = frame->pos() - stacked[i - 1]->pos();
            EXPECT_EQ(step.x(), step.y());
            EXPECT_GE(step.x(), 10) << "a title bar's height";
        }
    }
    // The deepest step of the cascade reaches the client area's far corner
    // when every step is taken.
    const int steps = client.height() / (3 * (stacked[1]->y() - stacked[0]->y()));
    EXPECT_EQ(stacked.front()->width() + steps * (stacked[1]->y() - stacked[0]->y()), client.width());
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(main.grab().save(QString(folder) + "/cascaded_windows.png"));
    }
}

// The master map comes back in its normal state, where an arrangement puts
// it, not maximized over the list windows that come back with it, whether
// or not Auto Arrange was on, and whatever size it had when the program
// ended.
TEST_F(ShellEditorsTest, AtTheNextStartTheMapComesBackBesideTheListsNotOverThem) {
    for (const bool auto_arrange : {false, true}) {
        SCOPED_TRACE(auto_arrange);
        std::filesystem::remove(user + "/pelorin.ini");
        {
            FrmMain main(services);
            main.MDIForm_Load();
            main.resize(1000, 720);
            main.SetAutoArrangeChecked(true);
            main.RunCommand("mnuEditWaypoints");
            main.RunCommand("mnuEditRoutes");
            main.SetAutoArrangeChecked(auto_arrange);
            QMdiSubWindow* map = FrameOf(main, "frmPelorin");
            ASSERT_NE(map, nullptr);
            map->resize(map->minimumSize());
            QApplication::processEvents();
            ASSERT_TRUE(SaveMapFile(main, main.SettingsPath(), true));
        }
        Globals() = ProgramGlobals{};
        FrmMain main(services);
        main.MDIForm_Load();
        QApplication::processEvents();
        QMdiSubWindow* map = FrameOf(main, "frmPelorin");
        QMdiSubWindow* waypoints = FrameOf(main, "frmEditWaypoints");
        QMdiSubWindow* routes = FrameOf(main, "frmEditRoutes");
        ASSERT_TRUE(map != nullptr && waypoints != nullptr && routes != nullptr);
        EXPECT_FALSE(map->isMaximized());
        EXPECT_EQ(map->pos(), QPoint(0, 0));
        EXPECT_FALSE(map->geometry().intersects(waypoints->geometry()));
        EXPECT_FALSE(map->geometry().intersects(routes->geometry()));
        EXPECT_EQ(main.AutoArrangeChecked(), auto_arrange);
        if (const char* folder = std::getenv("QP_PNG_DIR")) {
            EXPECT_TRUE(main.grab().save(QString("%1/restarted_%2.png").arg(folder).arg(auto_arrange)));
        }
    }
}

// File › Print prints the user data's lists: its dialog is titled with the
// GPS data file, never with the map border file that is open beside it.
TEST_F(ShellEditorsTest, ThePrintDialogIsTitledWithTheDataItPrints) {
    testsupport::ScopedEnv home("HOME", dir.File("home"));
    const PdfPrinter printer;
    FrmMain main(services);
    main.MDIForm_Load();
    main.TheMapData().SetFileName("/d/coast.qmp");
    const std::pair<std::string, std::string> cases[] = {{"", "Print - Untitled"},
                                                         {user + "/trip.usr", "Print - " + user + "/trip.usr"}};
    for (const auto& [file, title] : cases) {
        DocumentNameProbe::Name(*main.TheGPSData(), file);
        std::string shown;
        Print(main, [&](QWidget& options) {
            shown = options.windowTitle().toStdString();
            options.findChild<QPushButton*>("btnCancel")->click();
        });
        EXPECT_EQ(shown, title);
    }
}

// The main window's Print command on a machine without a printer: the dialog
// names a new PDF file in the data folder (the home has no documents folder),
// Print writes it, and the user is told where it is.
TEST_F(ShellEditorsTest, WithoutAPrinterTheListsGoToAPdfFileTheUserIsToldOf) {
    testsupport::ScopedEnv home("HOME", dir.File("home"));
    testsupport::ScopedEnv user_dirs("XDG_CONFIG_HOME", dir.File("config"));
    const PdfPrinter printer;
    {
        FrmMain main(services);
        main.MDIForm_Load();
        for (int16_t n = 0; n < 3; ++n) {
            main.TheGPSData()->AddWaypoint(n, LongitudeToMercatorX(n), LatitudeToMercatorY(n), 0,
                                           "W" + std::to_string(n + 1), 0, platform::Date{}, 0);
        }
        dialogs.asked.clear();
        const std::string pdf = user + "/data/GPS Data.pdf";
        std::string shown;
        Print(main, [&](QWidget& options) {
            for (QLabel* label : options.findChildren<QLabel*>()) {
                if (label->text().endsWith(".pdf")) {
                    shown = label->text().toStdString();
                }
            }
            options.findChild<QPushButton*>("btnPrint")->click();
        });
        EXPECT_EQ(shown, pdf);
        EXPECT_TRUE(std::filesystem::exists(pdf));
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text, "The pages were printed to the file\r\n" + pdf);
    }
}


// A name typed into a row of the waypoint list, not yet committed.
QLineEdit* TypeIntoARow(FrmMain& main, const std::string& text) {
    auto* list = main.findChild<ListControl*>();
    if (list == nullptr || list->topLevelItemCount() == 0) {
        return nullptr;
    }
    list->setCurrentItem(list->topLevelItem(0));
    if (!list->edit(list->currentIndex(), QAbstractItemView::EditKeyPressed, nullptr)) {
        return nullptr;
    }
    auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
    if (editor != nullptr) {
        editor->setText(QString::fromStdString(text));
    }
    return editor;
}

// A rename typed into a list and not yet committed is work under way on the
// document: a handed-over file waits for it to end, and a dropped file (or
// any other replacement) commits it first, into the file it was typed in.
TEST_F(ShellEditorsTest, ARenameTypedInAListIsKeptWhenAnotherFileComes) {
    {
        GPSData empty;
        ASSERT_TRUE(empty.SaveFile(dir.File("other.trv")));
    }
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    Globals().FirstFrameReady = true;
    main.RunCommand("mnuEditWaypoints");
    ASSERT_NE(main.TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "CAMP", 0, platform::Date{}, 0), nullptr);
    main.TheGPSData()->RaiseWaypointListModified();
    main.TheGPSData()->SetDirty(false);

    // Names are kept as the document writes them.
    const auto name_of_first = [&] {
        return QString::fromStdString(main.TheGPSData()->Waypoint(0)->WptName()).toUpper().toStdString();
    };
    ASSERT_NE(TypeIntoARow(main, "RENAMED"), nullptr);
    main.HandOver({dir.File("other.trv")});
    QTest::qWait(500);
    ASSERT_EQ(main.TheGPSData()->FileName(), "") << "opened over the rename";
    EXPECT_EQ(name_of_first(), "CAMP");
    // Enter commits it; then the file may come, after its question.
    auto* list = main.findChild<ListControl*>();
    QTest::keyClick(list->indexWidget(list->currentIndex()), Qt::Key_Return);
    // The delegate commits on its next turn of the loop; only that runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(name_of_first(), "RENAMED");
    dialogs.Answer(platform::vbNo);
    QTest::qWait(500);
    EXPECT_EQ(main.TheGPSData()->FileName(), dir.File("other.trv"));

    // Dropped: the rename is committed before the save question, whose
    // Cancel keeps it in its own document.
    main.RunCommand("mnuFileNewGPSData");
    ASSERT_NE(main.TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "CAMP", 0, platform::Date{}, 0), nullptr);
    main.TheGPSData()->RaiseWaypointListModified();
    ASSERT_NE(TypeIntoARow(main, "TYPED"), nullptr);
    dialogs.Answer(platform::vbCancel);
    std::string name = dir.File("other.trv");
    EXPECT_FALSE(main.ExecuteCommand(name));
    EXPECT_EQ(main.TheGPSData()->FileName(), "");
    EXPECT_EQ(name_of_first(), "TYPED");
    EXPECT_EQ(list->indexWidget(list->currentIndex()), nullptr) << "the rename is still under way";
    main.TheGPSData()->SetDirty(false);
}

// While a GPS data file loads the lists and editors take no input: a name
// typed into a waypoint's editor and its OK clicked change nothing of the
// document that the load then replaces.
TEST_F(ShellEditorsTest, AnEditorTakesNoInputWhileAFileLoads) {
    using shell_tests::PumpUntil;
    const std::string file = dir.File("camp.usr");
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    ASSERT_NE(main.TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "CAMP", 0, platform::Date{}, 0), nullptr);
    dialogs.ChooseFile(file, 1);
    main.RunCommand("mnuFileSaveGPSDataAs");
    const auto file_done = [&] { return !main.UserData()->UsrFiles()->Busy(); };
    ASSERT_TRUE(PumpUntil(file_done));
    main.UserData()->EditWaypoint(0);
    auto* editor = main.findChild<QWidget*>("frmEditWaypoint");
    ASSERT_NE(editor, nullptr);
    auto* name = editor->findChild<QLineEdit*>("txtName");
    auto* ok = editor->findChild<QPushButton*>("btnOK");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(ok, nullptr);

    // The control's answers wait: the load is held open while the loop runs.
    shell_tests::PumpFor(200);
    platform::SetPostedMessageDispatcher({});
    dialogs.ChooseFile(file, 1);
    main.RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(main.UserData()->UsrFiles()->Busy());
    name->selectAll();
    QTest::keyClicks(name, "RENAMED");
    QTest::mouseClick(ok, Qt::LeftButton);
    shell_tests::PumpFor(300);
    // Names are kept as the document writes them.
    const auto name_of_first = [&] {
        return QString::fromStdString(main.TheGPSData()->Waypoint(0)->WptName()).toUpper().toStdString();
    };
    EXPECT_EQ(name_of_first(), "CAMP") << "the editor changed the document under the load";
    EXPECT_FALSE(main.TheGPSData()->Dirty());
    platform::InstallPostedMessagePump();
    ASSERT_TRUE(PumpUntil(file_done));
    EXPECT_EQ(name_of_first(), "CAMP");
    main.TheGPSData()->SetDirty(false);
}

}  // namespace
}  // namespace ktv
