// A view change on the master map until its frame is on screen: the range set,
// the delayed redraw, the canvas, the frame asked of the control, its updates
// and its end copied onto the window, at five zoom levels over the demo
// libraries; against a bare frame of the same view asked of the same control
// and waited for, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTimer>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "control/automation/quillane_interface.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/gdi/bitmap.h"
#include "platform/forms/timer.h"
#include "program/custommap/map_data.h"
#include "program/custommap/master_map.h"
#include "program/custommap/program_map_data.h"
#include "program/shell/general.h"

namespace {

using namespace ktv;

// Ranges in miles, widest first, over the middle of the United States.
constexpr double kRanges[] = {3000, 1000, 300, 100, 30};
constexpr int32_t kMidX = -10450000;
constexpr int32_t kMidY = 4750000;
// The bare frames' ids are negative, apart from the window's own, which run
// from 1 to 32767 and come round again: a long run reaches any positive id.
constexpr int16_t kFirstBareId = -1;
constexpr int16_t kLastBareId = -32000;

// The program's main window with its master map over the real control, in a
// folder of its own, for the whole run.
class World {
public:
    World() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
        char pattern[] = "/tmp/qp-bench-master-map-XXXXXX";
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
        if (UseMapDataFolder(demo != nullptr ? demo : QP_DEFAULT_DEMO_MAPS).empty()) {
            return;
        }
        ShellServices services;
        services.program_folder = program;
        services.user_folder = folder_ + "/user";
        services.control_library = QUILLANE_LIBRARY;
        services.border_library = CARVEL_LIBRARY;
        services.End = [] {};
        map_ = std::make_shared<FrmPelorin>(CARVEL_LIBRARY);
        services.master_map = map_;
        services.map_document = [program](FrmMain& main) {
            return MakeProgramMapData(main, CARVEL_LIBRARY, program + "/res");
        };
        services.ReadLibraries = [this] {
            if (auto* document = dynamic_cast<MapData*>(&main_->TheMapData())) {
                (void)document->ReadLibraries();
            }
        };
        platform::InstallPostedMessagePump();
        main_ = std::make_unique<FrmMain>(services);
        main_->MDIForm_Load();
        control_ = main_->Quillane().Control();
        if (control_ == nullptr) {
            return;
        }
        // The window's frames go to the window; the bare ones are counted here.
        qp::QuillaneEventSink& events = main_->Quillane().Events();
        events.On<qp::QuillaneEvent::PLFrameUpdated>([this](int16_t id, int16_t instance) {
            if (id >= 0) {
                map_->QuillaneEvents_PLFrameUpdated(id, instance);
            }
        });
        events.On<qp::QuillaneEvent::PLFrameDone>([this](int16_t id) {
            if (id < 0) {
                bare_done_ = id;
            } else {
                map_->QuillaneEvents_PLFrameDone(id);
            }
        });
        events.On<qp::QuillaneEvent::PLFrameAborted>([this](int16_t id, int16_t instance) {
            if (id >= 0) {
                map_->QuillaneEvents_PLFrameAborted(id, instance);
            }
        });
        if (auto* frame = qobject_cast<QMdiSubWindow*>(map_->Form()->parentWidget())) {
            frame->showNormal();
            frame->resize(800, 600);
        }
        // Settled: the libraries read, the category tree filled, no frame due.
        ready_ = WaitIdle() && WaitIdle();
        if (ready_) {
            ready_ = control_->GRRequestCanvas(static_cast<int16_t>(map_->CanvasWidth),
                                               static_cast<int16_t>(map_->CanvasHeight), 1, 1, &bare_canvas_) == 0;
        }
    }
    ~World() {
        if (control_ != nullptr && bare_canvas_ != -1) {
            control_->GRReleaseCanvas(bare_canvas_);
        }
        if (main_) {
            (void)WaitIdle();
            main_->close();
            main_.reset();
        }
        map_.reset();
        platform::RemovePostedMessagePump();
        app_.reset();
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    [[nodiscard]] bool Ready() const { return ready_; }

    // Whether the map page shows a map: lines and names on it, not one colour.
    [[nodiscard]] bool PageShowsMap() const {
        const platform::Bitmap& page = map_->picMapView()->Image();
        std::map<platform::COLORREF, int> colours;
        for (int y = 0; y < page.Height(); ++y) {
            for (int x = 0; x < page.Width(); ++x) {
                ++colours[page.Pixel(x, y)];
            }
        }
        int most = 0;
        for (const auto& [colour, count] : colours) {
            most = std::max(most, count);
        }
        return page.Width() * page.Height() > 0 && most < page.Width() * page.Height() * 999 / 1000;
    }

    bool Idle() const {
        return Globals().FirstFrameReady && !map_->FrameInProgress && !map_->tmrRedraw()->Enabled() &&
               map_->CanvasHandle != -1;
    }
    bool WaitIdle() {
        return RunLoopUntil([this] { return Idle(); });
    }

    // Runs the window's loop as the program's own loop runs, asleep until an
    // event comes, until `done` holds; false when it has not after 20 s. A
    // loop that spins would take the processor from the control's threads
    // while they draw.
    template <typename Done>
    static bool RunLoopUntil(Done done) {
        // Wakes the loop now and then, so that a wait that never ends is seen.
        QTimer wake;
        wake.start(100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // The view at a level, a step east or west of the last so that every
    // frame is of a new view.
    void SetView(int level) {
        flip_ = !flip_;
        MapWindowObject& view = *map_->TheWindow();
        view.values.ZoomedOutCompletely = false;
        view.values.MidX = kMidX + (flip_ ? 1000 : -1000);
        view.values.MidY = kMidY;
        view.SetZoomRange(kRanges[level]);
    }

    // The view change as the zoom controls make it, until the frame is shown.
    bool WindowFrame(int level) {
        SetView(level);
        map_->Redraw(1);
        return WaitIdle();
    }

    // The same view asked of the control alone and waited for.
    bool BareFrame(int level) {
        SetView(level);
        const MapWindowObject& view = *map_->TheWindow();
        bare_id_ = static_cast<int16_t>(bare_id_ <= kLastBareId ? kFirstBareId : bare_id_ - 1);
        bare_done_ = 0;
        control_->PLDrawFrame(bare_id_, view.MinY, view.MinX, view.MaxY, view.MaxX, 0, (view.MinY + view.MaxY) / 2,
                              (view.MinX + view.MaxX) / 2, bare_canvas_, 0);
        return RunLoopUntil([this] { return bare_done_ == bare_id_; });
    }

private:
    int argc_ = 1;
    char name_[16] = "bench";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::string folder_;
    std::shared_ptr<FrmPelorin> map_;
    std::unique_ptr<FrmMain> main_;
    qp::IQuillane* control_ = nullptr;
    int32_t bare_canvas_ = -1;
    int16_t bare_id_ = 0;
    int16_t bare_done_ = 0;
    bool flip_ = false;
    bool ready_ = false;
};

World* TheWorld() {
    static World* world = [] {
        auto* made = new World;
        std::atexit([] { delete TheWorld(); });
        return made;
    }();
    return world;
}

// Frames of one kind at the level of the benchmark's argument.
void RunFrames(benchmark::State& state, bool (World::*frame)(int)) {
    World& world = *TheWorld();
    if (!world.Ready()) {
        state.SkipWithError("no control or no demo map libraries");
        return;
    }
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!(world.*frame)(level)) {
            state.SkipWithError("the frame did not come");
            return;
        }
    }
    // A frame that draws no map measures nothing.
    if (frame == &World::WindowFrame && !world.PageShowsMap()) {
        state.SkipWithError("the frame drew no map");
    }
}

void BM_MasterMapFrame(benchmark::State& state) {
    RunFrames(state, &World::WindowFrame);
}
BENCHMARK(BM_MasterMapFrame)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareFrame(benchmark::State& state) {
    RunFrames(state, &World::BareFrame);
}
BENCHMARK(BM_BareFrame)->DenseRange(0, 4)->UseRealTime()->Unit(benchmark::kMillisecond);

const int kRatios = [] {
    for (int level = 0; level < 5; ++level) {
        const std::string arg = "/" + std::to_string(level) + "/real_time";
        qpbench::RegisterRatio("frame on screen, " + std::to_string(static_cast<int>(kRanges[level])) + " miles",
                               "BM_MasterMapFrame" + arg, "BM_BareFrame" + arg, qpbench::AtMost(1.5));
    }
    return 5;
}();

}  // namespace
