// The main window's map commands in the running program, with the real
// control, the map-cutting library and the demo map libraries: a border over
// the demo data is estimated, built and saved, and the control then draws the
// built custom map on the master map; the map display options, the colour
// chooser and the master map's caption.
#include "program/custommap/map_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/edit_layer.h"
#include "program/custommap/map_setup.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/small_numbers.h"
#include "program/shell/general.h"
#include "program/shell/memory_settings_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;
using testing::AddRectangle;

// A rectangle over Colorado, in map units.
constexpr int32_t kWest = -11911046;
constexpr int32_t kSouth = 4481017;
constexpr int32_t kEast = -11632961;
constexpr int32_t kNorth = 4819449;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many pixels of each colour a picture has within a rectangle.
std::map<platform::COLORREF, int> Colours(const platform::Bitmap& picture, int x0, int y0, int x1, int y1) {
    std::map<platform::COLORREF, int> colours;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.Height()); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, picture.Width()); ++x) {
            ++colours[picture.Pixel(x, y)];
        }
    }
    return colours;
}

// Runs `act` on the first visible top-level window of type T once it shows;
// it looks again every few milliseconds, so that whatever runs the loop
// before the window shows goes on.
template <typename T>
void WhenShown(std::function<void(T&)> act, int tries = 500) {
    QTimer::singleShot(10, [act, tries] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = dynamic_cast<T*>(widget); shown != nullptr && shown->isVisible()) {
                act(*shown);
                return;
            }
        }
        if (tries > 0) {
            WhenShown<T>(act, tries - 1);
        } else {
            ADD_FAILURE() << "the dialog was not shown";
        }
    });
}

class MapCommandsTest : public master_map_tests::MasterMapWindow {
protected:
    void SetUp() override {
        MasterMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NE(commands, nullptr);
        document = dynamic_cast<MapData*>(&main->TheMapData());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(WaitIdle());
    }
    void AddServices() override {
        std::filesystem::create_directories(temp);
        services.editors = [this](FrmMain& main) { commands = &InstallMapCommands(main); };
    }
    void BeforeClose() override { (void)main->Borders().TClearAll(); }

    std::string UsedList() const { return ReadText(program + "/res/UsedList.txt"); }
    std::string Caption() const {
        auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
        return frame != nullptr ? frame->windowTitle().toStdString() : std::string();
    }

    testsupport::ScopedEnv tmpdir{"TMPDIR", dir.File("tmp")};
    std::string temp = dir.File("tmp");
    MapCommands* commands = nullptr;
    MapData* document = nullptr;
};

TEST_F(MapCommandsTest, ABorderOverTheDemoDataIsEstimatedBuiltSavedAndDrawn) {
    // The master map's load applied the detail level: the control has its list.
    ASSERT_NE(map->TheWindow(), nullptr);
    EXPECT_TRUE(map->TheWindow()->DetailValid());
    EXPECT_NE(UsedList().find("world_base.qm7\r\n"), std::string::npos);

    // The document's name titles the master map.
    document->SetFileName(user + "/Colorado.qmp");
    EXPECT_EQ(Caption(), "Master Map - Colorado");

    AddRectangle(main->Borders(), kWest, kSouth, kEast, kNorth);
    SettleBorders(main->Borders());
    main->EnableButtons();
    ASSERT_EQ(main->Borders().TGetNumPolygons(), 1);

    main->RunCommand("mnuMapEstimate");
    ASSERT_GT(main->EstimatedMapSize, 0);
    const std::string estimate = FormatMegabytes(main->EstimatedMapSize);
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked.back().text, "This custom map will take approximately " + estimate +
                                             " MB of cartridge space.");
    EXPECT_EQ(dialogs.asked.back().title, "Pelorin 6 - Estimated map size");
    EXPECT_EQ(main->PanelText(1), "Estimated map size:  " + estimate + " MB");
    EXPECT_EQ(main->TheWindow().Mode, kModeCenter);

    // The build ends in the save dialog; the saved copy is the built map.
    const std::string target = user + "/saved/Colorado.qcm";
    std::filesystem::create_directories(user + "/saved");
    dialogs.ChooseFile(target);
    main->RunCommand("mnuMapBuildMap");
    const std::string built = document->CartridgeFileName();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(std::filesystem::path(built).filename(), "Colorado.qm7");
    EXPECT_EQ(document->CartridgeFileLen(), main->EstimatedMapSize);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_TRUE(dialogs.file_dialogs[0].save);
    EXPECT_EQ(document->SavedBinaryPath, user + "/saved/");
    EXPECT_EQ(ReadText(target), ReadText(built));
    // The control reads the built map with the libraries.
    EXPECT_NE(UsedList().find(built + "\r\n"), std::string::npos);

    // With the master list's libraries gone from the control's list, what the
    // master map shows is the built custom map alone: map data inside the
    // border and nothing around it.
    std::ofstream(program + "/res/MasterList.txt", std::ios::trunc) << "";
    ASSERT_EQ(document->ReadLibraries(), 1);
    EXPECT_EQ(UsedList(), built + "\r\n");
    MapWindowObject& window = *map->TheWindow();
    window.Center((kWest + kEast) / 2, (kSouth + kNorth) / 2);
    window.values.ZoomedOutCompletely = false;
    window.SetZoomRange(400);
    map->SetCategoriesChanged(true);
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle());
    const platform::Bitmap& page = map->picMapView()->Image();
    ASSERT_TRUE(platform::WriteBitmapPng(page, PicturePath("custom_map_drawn_by_the_control")));
    const auto px = [&](int32_t x) { return static_cast<int>((x - window.MinX) * window.pix_per_unit_x); };
    const auto py = [&](int32_t y) { return static_cast<int>((y - window.MaxY) * window.pix_per_unit_y); };
    // The built map's land fills its border; outside it only the ends of
    // line features that cross the border are drawn, on the page's white.
    const int margin = 12;
    const std::map<platform::COLORREF, int> inside =
        Colours(page, px(kWest) + margin, py(kNorth) + margin, px(kEast) - margin, py(kSouth) - margin);
    ASSERT_GE(inside.size(), 2u) << "the land and the county lines";
    const auto land = std::max_element(inside.begin(), inside.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    EXPECT_NE(land, platform::RGB(255, 255, 255));
    const int gap = 30;
    for (const auto& outside : {Colours(page, 0, 0, px(kWest) - gap, page.Height()),
                                Colours(page, px(kEast) + gap, 0, page.Width(), page.Height()),
                                Colours(page, 0, 0, page.Width(), py(kNorth) - gap),
                                Colours(page, 0, py(kSouth) + gap, page.Width(), page.Height())}) {
        EXPECT_EQ(outside.count(land), 0u);
        EXPECT_EQ(std::max_element(outside.begin(), outside.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; })->first,
                  platform::RGB(255, 255, 255));
    }

    // A custom map that goes is forgotten by the control.
    document->ClearCartridge();
    EXPECT_FALSE(std::filesystem::exists(built));
    EXPECT_EQ(UsedList(), "");

    document->SetFileName("");
    EXPECT_EQ(Caption(), "Master Map - Untitled");
}

TEST_F(MapCommandsTest, MapOptionsApplyTheDetailLevelAndKeepThePositionFormat) {
    main->SetPositionFormat(3);
    ASSERT_FALSE(main->TheWindow().UseHighDetail);
    std::filesystem::remove(program + "/res/UsedList.txt");
    WhenShown<FrmMapSetup>([](FrmMapSetup& dialog) {
        EXPECT_EQ(dialog.SelectedPositionFormat(), 3);
        dialog.findChild<QComboBox*>("cboDetailLevel")->setCurrentIndex(0);
        dialog.btnOK_Click();
    });
    main->RunCommand("mnuMapOptions");
    EXPECT_TRUE(main->TheWindow().UseHighDetail);
    EXPECT_TRUE(map->TheWindow()->DetailValid());
    EXPECT_EQ(main->PositionFormat(), 3);
    // A new detail level is a new list for the control.
    EXPECT_TRUE(std::filesystem::exists(program + "/res/UsedList.txt"));
}

TEST(ColourDialog, OKGivesThePickedColourAndCancelTheOldOne) {
    WhenShown<FrmEditLayer>([](FrmEditLayer& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Route Lines Color");
        dialog.lvwColorStyles_Click(15);
        dialog.btnOK_Click();
    });
    EXPECT_EQ(ShowColorDialog("Route Lines Color", 13), 15);
    WhenShown<FrmEditLayer>([](FrmEditLayer& dialog) {
        dialog.lvwColorStyles_Click(4);
        dialog.btnCancel_Click();
    });
    EXPECT_EQ(ShowColorDialog("Trail Lines Color", 2), 2);
}

TEST(MasterMapCaption, NameOrUntitled) {
    MemoryBorders borders;
    MapData document(&borders, nullptr, [](auto&&...) { return 0; });
    EXPECT_EQ(MasterMapCaption(document), "Master Map - Untitled");
    document.SetFileName("/maps/lake.qmp");
    EXPECT_EQ(MasterMapCaption(document), "Master Map - lake");
    document.SetFileName("");
    EXPECT_EQ(MasterMapCaption(document), "Master Map - Untitled");
}

}  // namespace
}  // namespace ktv
