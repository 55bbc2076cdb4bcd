// Positions typed into the waypoint editor, as the user types them: through
// Insert › Waypoint, the editor's boxes and buttons and OK, to the waypoint
// list in every position format and to a saved file read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/conversions/numbers.h"
#include "program/editors/list_windows.h"
#include "program/editors/point_editors.h"
#include "program/editors/shell_editors.h"
#include "program/editors/tests/editor_probe.h"
#include "program/editors/text_export.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/text_import.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

using shell_tests::PumpUntil;

class TypedPositions : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        services = MainWindowServices(dir, control);
        services.editors = [](FrmMain& main) { (void)InstallEditors(main); };
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
        main->resize(1000, 760);
        main->show();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        main->RunCommand("mnuEditWaypoints");
        list = main->findChild<FrmEditList*>("frmEditWaypoints");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (main) {
            main->TheGPSData()->SetDirty(false);
            main->close();
            main.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Globals() = ProgramGlobals{};
    }

    // Insert › Waypoint: the editor it opens.
    FrmEditWaypoint* InsertWaypoint() {
        const QList<QWidget*> before = main->findChildren<QWidget*>("frmEditWaypoint");
        main->RunCommand("mnuEditCreateNewWaypoint");
        for (QWidget* window : main->findChildren<QWidget*>("frmEditWaypoint")) {
            auto* editor = dynamic_cast<FrmEditWaypoint*>(window);
            if (!before.contains(window) && editor != nullptr && editor->isVisible()) {
                return editor;
            }
        }
        return nullptr;
    }
    // The digits typed into a position box from its first place, as keys.
    static void Type(MaskedEdit& box, const std::string& digits) {
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box.height() / 2));
        QTest::keyClick(&box, Qt::Key_Home);
        QTest::keyClicks(&box, QString::fromStdString(digits));
    }
    // The keys typed into a position box emptied first, as a user who
    // selects its text and deletes it.
    static void TypeCleared(MaskedEdit& box, const std::string& keys) {
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box.height() / 2));
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&box, Qt::Key_Delete);
        QTest::keyClick(&box, Qt::Key_Home);
        QTest::keyClicks(&box, QString::fromStdString(keys));
    }
    // Clicks the hemisphere button until it reads `letter`.
    static void Choose(QPushButton& button, const std::string& letter) {
        for (int i = 0; i < 2 && button.text().toStdString() != letter; ++i) {
            QTest::mouseClick(&button, Qt::LeftButton);
        }
        EXPECT_EQ(button.text().toStdString(), letter);
    }
    // The latitude and longitude that the waypoint list shows in the row of
    // the waypoint's number.
    std::pair<std::string, std::string> Listed(int16_t number) const {
        char key[8];
        std::snprintf(key, sizeof key, "%03d", number + 1);
        for (const QTreeWidgetItem* row : list->List().Rows()) {
            if (row->text(4).toStdString() == key) {
                return {row->text(1).toStdString(), row->text(2).toStdString()};
            }
        }
        return {"(no row " + std::string(key) + ")", ""};
    }

    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    ShellServices services;
    BuiltControl control;
    std::unique_ptr<FrmMain> main;
    FrmEditList* list = nullptr;
};

// Insert › Waypoint puts the new waypoint at 0°, 0°; its editor's buttons
// read the hemispheres that the list writes for it (in each format that
// writes them).
TEST_F(TypedPositions, ANewWaypointAtTheOriginShowsOneHemisphereInItsEditorAndTheList) {
    for (const int32_t format : {2, 3, 4}) {
        SCOPED_TRACE(format);
        main->SetPositionFormat(format);
        FrmEditWaypoint* editor = InsertWaypoint();
        ASSERT_NE(editor, nullptr);
        const WaypointObject* waypoint = main->TheGPSData()->Waypoint(EditorProbe::Number(*editor));
        ASSERT_NE(waypoint, nullptr);
        EXPECT_EQ(waypoint->X(), 0);
        EXPECT_EQ(waypoint->Y(), 0);
        const auto [latitude, longitude] = Listed(EditorProbe::Number(*editor));
        EXPECT_EQ(latitude.substr(0, 1), editor->btnNorthSouth().text().toStdString()) << latitude;
        EXPECT_EQ(longitude.substr(0, 1), editor->btnEastWest().text().toStdString()) << longitude;
        QTest::mouseClick(editor->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    }
}

// A table of positions typed in each format, in both hemispheres, just below
// and just above a step at which another format rounds: each shows in every
// format as the typed value itself writes, in the list and again once the
// file they were saved to is opened.
TEST_F(TypedPositions, ShowInTheListAndTheSavedFileAsTyped) {
    const std::string deg = "\xC2\xB0";
    struct Case {
        int32_t format;  // the format typed in
        const char* latitude;
        const char* north_south;
        const char* longitude;
        const char* east_west;
        // As the list writes them in formats 3 and 4, and in the typed format
        // when that is 5.
        std::string minutes[2];
        std::string seconds[2];
        std::string mercator[2];
    };
    const Case cases[] = {
        // 30.7" is 0.51167', just above the 0.5115' at which minutes round up.
        {4, "3030307", "N", "10036307", "W", {"N 30" + deg + "30.512'", "W 100" + deg + "36.512'"},
         {"N 30" + deg + "30'30.7\"", "W 100" + deg + "36'30.7\""}, {}},
        // 30.2" is 0.50333', just below the 0.5035' at which they round up.
        {4, "3030302", "S", "10036302", "E", {"S 30" + deg + "30.503'", "E 100" + deg + "36.503'"},
         {"S 30" + deg + "30'30.2\"", "E 100" + deg + "36'30.2\""}, {}},
        // 59.9" is 0.99833', just below a whole minute.
        {4, "1059599", "S", "01020599", "W", {"S 10" + deg + "59.998'", "W  10" + deg + "20.998'"},
         {"S 10" + deg + "59'59.9\"", "W  10" + deg + "20'59.9\""}, {}},
        // 0.511' is 30.66", just above the 30.65" at which seconds round up;
        // 0.509' is 30.54", just below 30.55".
        {3, "4512511", "N", "00712511", "E", {"N 45" + deg + "12.511'", "E   7" + deg + "12.511'"},
         {"N 45" + deg + "12'30.7\"", "E   7" + deg + "12'30.7\""}, {}},
        {3, "4512509", "S", "00712509", "W", {"S 45" + deg + "12.509'", "W   7" + deg + "12.509'"},
         {"S 45" + deg + "12'30.5\"", "W   7" + deg + "12'30.5\""}, {}},
        // Decimal degrees of 30°30'30.7" and 100°36'30.7".
        {2, "3050852778", "N", "10060852778", "W", {"N 30" + deg + "30.512'", "W 100" + deg + "36.512'"},
         {"N 30" + deg + "30'30.7\"", "W 100" + deg + "36'30.7\""}, {}},
        {5, "03557119", "S", "11162140", "E", {"S 30" + deg + "30.512'", "E 100" + deg + "36.512'"},
         {"S 30" + deg + "30'30.7\"", "E 100" + deg + "36'30.7\""}, {"Y: -3557119", "X: +11162140"}},
    };
    std::vector<int16_t> numbers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude);
        main->SetPositionFormat(c.format);
        FrmEditWaypoint* editor = InsertWaypoint();
        ASSERT_NE(editor, nullptr);
        numbers.push_back(EditorProbe::Number(*editor));
        Type(editor->mskLatitude(), c.latitude);
        Type(editor->mskLongitude(), c.longitude);
        Choose(editor->btnNorthSouth(), c.north_south);
        Choose(editor->btnEastWest(), c.east_west);
        QTest::mouseClick(editor->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto expect_listed = [&](const char* where) {
        SCOPED_TRACE(where);
        for (const int32_t format : {3, 4, 5, 2}) {
            main->SetPositionFormat(format);
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude + " in format " + std::to_string(format));
                const auto [latitude, longitude] = Listed(numbers[i]);
                if (format == 3 || format == 4) {
                    const std::string* expected = format == 3 ? c.minutes : c.seconds;
                    EXPECT_EQ(latitude, expected[0]);
                    EXPECT_EQ(longitude, expected[1]);
                } else if (format == 5 && c.format == 5) {
                    EXPECT_EQ(latitude, c.mercator[0]);
                    EXPECT_EQ(longitude, c.mercator[1]);
                } else if (format == 2 && c.format == 2) {
                    // Decimal degrees go finer than a whole Mercator unit:
                    // they read back within one.
                    EXPECT_EQ(latitude.substr(0, 2), std::string(c.north_south) + " ");
                    EXPECT_EQ(longitude.substr(0, 2), std::string(c.east_west) + " ");
                    EXPECT_NEAR(platform::Val(latitude.substr(2)), 30.50852778, 1e-5);
                    EXPECT_NEAR(platform::Val(longitude.substr(2)), 100.60852778, 1e-5);
                }
            }
        }
    };
    expect_listed("typed");

    const std::string file = dir.File("typed.usr");
    dialogs.ChooseFile(file, 1);
    main->RunCommand("mnuFileSaveGPSDataAs");
    UserDataCommands* commands = main->UserData();
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return std::filesystem::exists(file) && !testsupport::WindowShown("frmOpenGPSProgress"); }));
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 0);
    dialogs.ChooseFile(file, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(PumpUntil([&] {
        return main->TheGPSData()->CountWaypoints() == static_cast<int>(std::size(cases)) &&
               !testsupport::WindowShown("frmOpenGPSProgress");
    }));
    expect_listed("saved and opened");
}

// A table of positions typed as a user types them, separators and digits
// missing in each field included: each is stored as the box shows it, or the
// editor refuses it with a message naming the field and keeps the waypoint
// where it was.
TEST_F(TypedPositions, AreStoredAsTypedOrRefusedWithAMessage) {
    const std::string deg = "\xC2\xB0";
    struct Case {
        int32_t format;
        const char* latitude;  // keys typed into a cleared box
        const char* longitude;
        // The message, or the list's texts in the format listed in.
        const char* message;
        int32_t listed_in;
        std::string listed[2];
    };
    const Case cases[] = {
        {4, "45 30 15.5", "123 45 06.7", nullptr, 4, {"N 45" + deg + "30'15.5\"", "E 123" + deg + "45'06.7\""}},
        {4, "4530155", "12345067", nullptr, 4, {"N 45" + deg + "30'15.5\"", "E 123" + deg + "45'06.7\""}},
        {4, "45", "123 4", "Longitude minutes have a digit missing.", 0, {}},
        {4, "45", "7", "Longitude degrees have a digit missing.", 0, {}},
        {4, "45", "123", nullptr, 4, {"N 45" + deg + "00'00.0\"", "E 123" + deg + "00'00.0\""}},
        {4, "45 30 15", "123 45", nullptr, 4, {"N 45" + deg + "30'15.0\"", "E 123" + deg + "45'00.0\""}},
        {4, "45 30 15.5", "123 45 6.7", "Longitude seconds have a digit missing.", 0, {}},
        {4, "5 3 2.5", "123 45 06.7", "Latitude minutes have a digit missing.", 0, {}},
        {4, "45 30 .5", "123", "Latitude seconds have a digit missing.", 0, {}},
        {4, "45 30 1", "123", "Latitude seconds have a digit missing.", 0, {}},
        {3, "45 12.5", "007 12.511", nullptr, 3, {"N 45" + deg + "12.500'", "E   7" + deg + "12.511'"}},
        {3, "45 1.5", "007 12.511", "Latitude minutes have a digit missing.", 0, {}},
        {3, "45 .5", "007", "Latitude minutes have a digit missing.", 0, {}},
        {3, "4", "007", "Latitude degrees have a digit missing.", 0, {}},
        {2, "45.5", "123.25", nullptr, 4, {"N 45" + deg + "30'00.0\"", "E 123" + deg + "15'00.0\""}},
        {2, "5.5", "123.25", "Latitude degrees have a digit missing.", 0, {}},
        {2, "45.5", "12.25", "Longitude degrees have a digit missing.", 0, {}},
        {5, "3557119", "11162140", nullptr, 5, {"Y: +3557119", "X: +11162140"}},
        // Mercator units up to 180 degrees east or west: what a record holds
        // and the export writes as a line its import takes back.
        {5, "99999999", "19970325", nullptr, 5, {"Y: +99999999", "X: +19970325"}},
        {5, "3557119", "19970326", "Longitude value must be <= 19970325 (180 degrees).", 0, {}},
        {5, "99999999", "99999999", "Longitude value must be <= 19970325 (180 degrees).", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ": " + c.latitude + " / " + c.longitude);
        main->SetPositionFormat(c.format);
        const QPointer<FrmEditWaypoint> editor = InsertWaypoint();
        ASSERT_NE(editor, nullptr);
        const int16_t number = EditorProbe::Number(*editor);
        TypeCleared(editor->mskLatitude(), c.latitude);
        TypeCleared(editor->mskLongitude(), c.longitude);
        const std::string shown = editor->mskLatitude().Text() + " " + editor->mskLongitude().Text();
        if (const char* out = std::getenv("QP_TEST_OUTPUT"); out != nullptr && c.message != nullptr) {
            editor->grab().save(QString::fromUtf8(out) + "/typed_position_refused_" +
                                QString::number(&c - cases) + ".png");
        }
        dialogs.asked.clear();
        QTest::mouseClick(editor->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const WaypointObject* waypoint = main->TheGPSData()->Waypoint(number);
        ASSERT_NE(waypoint, nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(dialogs.AskedTexts(), std::string(c.message) + "\n") << shown;
            ASSERT_FALSE(editor.isNull());
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(waypoint->X(), 0);
            EXPECT_EQ(waypoint->Y(), 0);
            QTest::mouseClick(editor->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            continue;
        }
        EXPECT_EQ(dialogs.AskedTexts(), "") << shown;
        main->SetPositionFormat(c.listed_in);
        const auto [latitude, longitude] = Listed(number);
        EXPECT_EQ(latitude, c.listed[0]) << shown;
        EXPECT_EQ(longitude, c.listed[1]) << shown;
        ImportLine read;
        const std::string line = ExportLine(waypoint->Latitude(), waypoint->Longitude(), "W", true);
        EXPECT_TRUE(ParseImportLine(line.substr(0, line.find('\r')), read)) << line;
    }
}

}  // namespace
}  // namespace ktv
