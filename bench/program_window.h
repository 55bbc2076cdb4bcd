// The program's main window with its master map over the real control, in a
// folder of its own with the shipped default settings and the demo map
// libraries, for the whole run of a benchmark program. A program that includes
// it defines QP_DEFAULT_DEMO_MAPS, QUILLANE_LIBRARY, CARVEL_LIBRARY,
// SHIPPED_DEFAULT_INI and SHIPPED_MASTER_LIST (bench/program_window.cmake).
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "control/automation/quillane_interface.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/timer.h"
#include "platform/window/window.h"
#include "program/custommap/map_data.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "testsupport/program_files.h"

namespace qpbench {

class ProgramWindow {
public:
    // `editors` puts the list and editor windows into the main window, as the
    // program does; none: the main window has none.
    explicit ProgramWindow(std::function<void(ktv::FrmMain&)> editors = {}) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
        char pattern[] = "/tmp/qp-bench-program-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder_ = pattern;
        const std::string program = folder_ + "/program";
        std::filesystem::create_directories(program + "/res");
        std::filesystem::create_directories(folder_ + "/user");
        std::filesystem::copy_file(SHIPPED_DEFAULT_INI, program + "/default.ini");
        std::filesystem::copy_file(SHIPPED_MASTER_LIST, program + "/res/MasterList.txt");
        setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        const char* demo = std::getenv("QP_DEMO_MAPS");
        if (ktv::UseMapDataFolder(demo != nullptr ? demo : QP_DEFAULT_DEMO_MAPS).empty()) {
            return;
        }
        ktv::ShellServices services;
        services.program_folder = program;
        services.user_folder = folder_ + "/user";
        services.control_library = QUILLANE_LIBRARY;
        services.border_library = CARVEL_LIBRARY;
        services.End = [] {};
        map_ = std::make_shared<ktv::FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map_;
        services.map_document = [program](ktv::FrmMain& main) {
            return ktv::MakeProgramMapData(main, CARVEL_LIBRARY, program + "/res");
        };
        services.ReadLibraries = [this] {
            if (auto* document = dynamic_cast<ktv::MapData*>(&main_->TheMapData())) {
                (void)document->ReadLibraries();
            }
        };
        services.editors = std::move(editors);
        platform::InstallPostedMessagePump();
        main_ = std::make_unique<ktv::FrmMain>(services);
        main_->MDIForm_Load();
        control_ = main_->Quillane().Control();
    }
    ~ProgramWindow() {
        if (main_) {
            (void)WaitIdle();
            main_->close();
            main_.reset();
        }
        map_.reset();
        platform::SetPostedMessageDispatcher({});
        app_.reset();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // The window came up with the control and the map libraries.
    [[nodiscard]] bool Loaded() const { return control_ != nullptr; }
    [[nodiscard]] ktv::FrmMain& Main() const { return *main_; }
    [[nodiscard]] ktv::FrmPelorin& Map() const { return *map_; }
    [[nodiscard]] qp::IQuillane& Control() const { return *control_; }
    [[nodiscard]] const std::string& Folder() const { return folder_; }

    // The master map is drawn and no frame is due.
    [[nodiscard]] bool Idle() const {
        return ktv::Globals().FirstFrameReady && !map_->FrameInProgress && !map_->tmrRedraw()->Enabled() &&
               map_->CanvasHandle != -1;
    }
    bool WaitIdle() {
        return RunLoopUntil([this] { return Idle(); });
    }

    // Runs the window's loop as the program's own loop runs, asleep until an
    // event comes, until `done` holds; false when it has not after `seconds`.
    // A loop that spins would take the processor from the control's threads
    // while they work.
    template <typename Done>
    static bool RunLoopUntil(Done done, int seconds = 20) {
        // Wakes the loop now and then, so that a wait that never ends is seen.
        QTimer wake;
        wake.start(100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

private:
    int argc_ = 1;
    char name_[16] = "bench";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::string folder_;
    std::shared_ptr<ktv::FrmPelorin> map_;
    std::unique_ptr<ktv::FrmMain> main_;
    qp::IQuillane* control_ = nullptr;
};

// The one object of a benchmark program's world, made at its first use and
// gone at the program's exit, before the libraries' own statics.
template <typename World>
World& ForTheRun() {
    static World* world = [] {
        auto* made = new World;
        std::atexit([] { delete &ForTheRun<World>(); });
        return made;
    }();
    return *world;
}

}  // namespace qpbench
