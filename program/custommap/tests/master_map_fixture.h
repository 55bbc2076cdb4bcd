// The master-map window in the main window with the real control and the
// demo map libraries: the fixture that its tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/map_data.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/shell/general.h"
#include "program/shell/tests/built_control.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace master_map_tests {

inline constexpr int kWaitMs = 60000;

inline std::string PicturePath(const std::string& name) {
    const char* folder = std::getenv("QP_TEST_OUTPUT");
    return (folder != nullptr ? std::string(folder) + "/" : std::string()) + name + ".png";
}

// Runs the loop until `done` holds or the wait is over.
inline bool PumpUntil(const std::function<bool()>& done, int wait_ms = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > wait_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The share of the commonest colour of a picture, and whether it has the
// colours of land and water both.
inline double CommonestShare(const platform::Bitmap& picture) {
    std::map<platform::COLORREF, int> colours;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            ++colours[picture.Pixel(x, y)];
        }
    }
    int most = 0;
    for (const auto& [colour, count] : colours) {
        most = std::max(most, count);
    }
    return static_cast<double>(most) / (picture.Width() * picture.Height());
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

class MasterMapWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        std::filesystem::create_directories(program + "/res");
        std::filesystem::create_directories(user);
        std::filesystem::copy_file(SHIPPED_DEFAULT_INI, program + "/default.ini");
        std::filesystem::copy_file(SHIPPED_MASTER_LIST, program + "/res/MasterList.txt");
        const std::string disc = MapDisc();
        if (disc.empty()) {
            GTEST_SKIP() << "no demo maps (made by ./test and ./run)";
        }
        ASSERT_FALSE(UseMapDataFolder(disc).empty());
        services.program_folder = program;
        services.user_folder = user;
        control.Use(services);
        services.border_library = CARVEL_LIBRARY;
        services.End = [this] { ++ends; };
        map = std::make_shared<FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map;
        services.map_document = [this](FrmMain& main) {
            return MakeProgramMapData(main, CARVEL_LIBRARY, program + "/res");
        };
        services.ReadLibraries = [this] {
            if (auto* document = dynamic_cast<MapData*>(&main->TheMapData())) {
                (void)document->ReadLibraries();
            }
        };
        AddServices();
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
        ASSERT_NE(main->Quillane().Control(), nullptr) << dialogs.AskedTexts();
    }
    // The child window of the MDI area with the form name; null when none is.
    QWidget* Child(const std::string& name) const {
        for (QMdiSubWindow* window : main->MdiArea()->subWindowList()) {
            if (window->widget() != nullptr && window->widget()->objectName().toStdString() == name) {
                return window->widget();
            }
        }
        return nullptr;
    }
    void TearDown() override {
        if (main) {
            (void)WaitIdle();
            BeforeClose();
            main->close();
            main.reset();
        }
        map.reset();
        Globals() = ProgramGlobals{};
    }

    // The folder that stands for the map-data disc, with the libraries that
    // the master list in program/res names: the demo map libraries, or empty
    // (the test is skipped) when they were not made.
    virtual std::string MapDisc() {
        const char* demo = std::getenv("QP_DEMO_MAPS");
        for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
            if (demo == nullptr || !std::filesystem::exists(std::string(demo) + "/" + name)) {
                return {};
            }
        }
        return demo;
    }
    // The program started again once its main window has closed: a new
    // master map and main window on the same folders and settings file.
    void StartAgain() {
        map = std::make_shared<FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map;
        Globals() = ProgramGlobals{};
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
    }
    // What a test adds to the services before the main window loads, and
    // does before it closes.
    virtual void AddServices() {}
    virtual void BeforeClose() {}

    // No frame running, no redraw waiting, and the map page showing the map.
    bool Idle() const {
        return Globals().FirstFrameReady && !map->FrameInProgress && !map->tmrRedraw()->Enabled() &&
               map->CanvasHandle != -1;
    }
    // Idle for a while: a frame that refilled the category tree asks for one
    // more, 10 ms later.
    bool WaitIdle() {
        return PumpUntil([this] {
            if (!Idle()) {
                return false;
            }
            return PumpUntil([this] { return !Idle(); }, 100) == false;
        });
    }
    // The built custom map alone on the map page: the master list emptied,
    // the view centred on the map's box at zoom 400, the page written as the
    // PNG `picture`.
    void ShowTheBuiltMapAlone(MapData& document, int32_t west, int32_t south, int32_t east, int32_t north,
                              const std::string& picture) {
        std::ofstream(program + "/res/MasterList.txt", std::ios::trunc) << "";
        ASSERT_EQ(document.ReadLibraries(), 1);
        MapWindowObject& window = *map->TheWindow();
        window.Center((west + east) / 2, (south + north) / 2);
        window.values.ZoomedOutCompletely = false;
        window.SetZoomRange(400);
        map->SetCategoriesChanged(true);
        map->Redraw(1);
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(testsupport::WriteBitmapPng(map->picMapView()->Image(), PicturePath(picture)));
    }
    // The map page's pixel column and row of a map position.
    int PageX(int32_t x) const {
        const MapWindowObject& window = *map->TheWindow();
        return static_cast<int>((x - window.MinX) * window.pix_per_unit_x);
    }
    int PageY(int32_t y) const {
        const MapWindowObject& window = *map->TheWindow();
        return static_cast<int>((y - window.MaxY) * window.pix_per_unit_y);
    }
    QImage Screenshot(const std::string& name) {
        const QImage picture = main->grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(PicturePath(name))));
        return picture;
    }

    testsupport::TempDir dir;
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    testsupport::ScriptedDialogs dialogs;
    ShellServices services;
    BuiltControl control;
    std::shared_ptr<FrmPelorin> map;
    std::unique_ptr<FrmMain> main;
    int ends = 0;
};

}  // namespace master_map_tests
}  // namespace ktv
