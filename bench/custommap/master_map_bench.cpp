// A view change on the master map until its frame is on screen: the range set,
// the delayed redraw, the canvas, the frame asked of the control, its updates
// and its end copied onto the window, at five zoom levels over the demo
// libraries; against a bare frame of the same view asked of the same control
// and waited for, in the same run.
#include <benchmark/benchmark.h>

#include <QMdiSubWindow>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_main.h"
#include "bench/program_window.h"
#include "platform/forms/picture_box.h"
#include "platform/gdi/bitmap.h"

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

// The program's window, with the bare frames' canvas of the same size.
class World {
public:
    World() {
        if (!window_.Loaded()) {
            return;
        }
        FrmPelorin& map = window_.Map();
        // The window's frames go to the window; the bare ones are counted here.
        qp::QuillaneEventSink& events = window_.Main().Quillane().Events();
        events.On<qp::QuillaneEvent::PLFrameUpdated>([&map](int16_t id, int16_t instance) {
            if (id >= 0) {
                map.QuillaneEvents_PLFrameUpdated(id, instance);
            }
        });
        events.On<qp::QuillaneEvent::PLFrameDone>([this, &map](int16_t id) {
            if (id < 0) {
                bare_done_ = id;
            } else {
                map.QuillaneEvents_PLFrameDone(id);
            }
        });
        events.On<qp::QuillaneEvent::PLFrameAborted>([&map](int16_t id, int16_t instance) {
            if (id >= 0) {
                map.QuillaneEvents_PLFrameAborted(id, instance);
            }
        });
        if (auto* frame = qobject_cast<QMdiSubWindow*>(map.Form()->parentWidget())) {
            frame->showNormal();
            frame->resize(800, 600);
        }
        // Settled: the libraries read, the category tree filled, no frame due.
        ready_ = window_.WaitIdle() && window_.WaitIdle();
        if (ready_) {
            ready_ = window_.Control().GRRequestCanvas(static_cast<int16_t>(map.CanvasWidth),
                                                       static_cast<int16_t>(map.CanvasHeight), 1, 1,
                                                       &bare_canvas_) == 0;
        }
    }
    ~World() {
        if (window_.Loaded() && bare_canvas_ != -1) {
            window_.Control().GRReleaseCanvas(bare_canvas_);
        }
    }

    [[nodiscard]] bool Ready() const { return ready_; }

    // Whether the map page shows a map: lines and names on it, not one colour.
    [[nodiscard]] bool PageShowsMap() const {
        const platform::Bitmap& page = window_.Map().picMapView()->Image();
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

    // The view at a level, a step east or west of the last so that every
    // frame is of a new view.
    void SetView(int level) {
        flip_ = !flip_;
        MapWindowObject& view = *window_.Map().TheWindow();
        view.values.ZoomedOutCompletely = false;
        view.values.MidX = kMidX + (flip_ ? 1000 : -1000);
        view.values.MidY = kMidY;
        view.SetZoomRange(kRanges[level]);
    }

    // The view change as the zoom controls make it, until the frame is shown.
    bool WindowFrame(int level) {
        SetView(level);
        window_.Map().Redraw(1);
        return window_.WaitIdle();
    }

    // The same view asked of the control alone and waited for.
    bool BareFrame(int level) {
        SetView(level);
        const MapWindowObject& view = *window_.Map().TheWindow();
        bare_id_ = static_cast<int16_t>(bare_id_ <= kLastBareId ? kFirstBareId : bare_id_ - 1);
        bare_done_ = 0;
        window_.Control().PLDrawFrame(bare_id_, view.MinY, view.MinX, view.MaxY, view.MaxX, 0,
                                      (view.MinY + view.MaxY) / 2, (view.MinX + view.MaxX) / 2, bare_canvas_, 0);
        return qpbench::ProgramWindow::RunLoopUntil([this] { return bare_done_ == bare_id_; });
    }

private:
    qpbench::ProgramWindow window_;
    int32_t bare_canvas_ = -1;
    int16_t bare_id_ = 0;
    int16_t bare_done_ = 0;
    bool flip_ = false;
    bool ready_ = false;
};

// Frames of one kind at the level of the benchmark's argument.
void RunFrames(benchmark::State& state, bool (World::*frame)(int)) {
    World& world = qpbench::ForTheRun<World>();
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
