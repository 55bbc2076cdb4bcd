// Whole 640 x 480 map frames of the demo libraries at five zooms, from the
// world down to a city: every layer the map database draws, in the plotter's
// order (ascending layer code), as the drawing task draws them. The baseline
// of each zoom, measured in the same run, draws the same lines and areas with
// the canvas's own calls: the calls the frame made on its canvas, recorded
// once with their pixel coordinates (already transformed and clipped) and
// their pens and fills, and played back. The ratio is what reading the maps,
// choosing styles, transforming, clipping, points and labels add to the
// canvas's own work.
//
// QP_PICTURE_DIR set: the frames and their play-backs are also written there
// as PNG pictures (map_frame_<zoom>.png, map_frame_<zoom>_baseline.png).
// QP_CALLS_DIR set: the recorded calls of each frame are written there as
// text (map_frame_<zoom>_calls.txt), to compare the draw calls of two builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/mapdb/demo_files.h"
#include "control/graphics/canvas.h"
#include "control/graphics/graphics_handle.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/palette.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_registry.h"
#include "testsupport/png_writer.h"

namespace {

using namespace qp;

constexpr GRSize kFrameSize{640, 480};
// The plotter's background scheme colour in the frame tests.
constexpr int32_t kBackgroundScheme = 9;
constexpr int32_t kDeviceMapDirectory = 4;
constexpr double kPi = 3.14159265358979323846;

struct Zoom {
    const char* name;
    double lat;
    double lon;
    // Longitudes across the frame.
    double width_degrees;
};
// World (base map), the states (base map and the detail maps beyond their
// normal range), a region and a state (the detail maps with state borders)
// and a city (counties and places).
constexpr std::array<Zoom, 5> kZooms{{
    {"world", 10.0, -40.0, 170.0},
    {"states", 37.0, -96.0, 60.0},
    {"region", 41.0, -80.0, 16.0},
    {"state", 40.5, -74.5, 4.0},
    {"city", 40.75, -74.0, 1.0},
}};

// ---- Recording the line and area calls of the drawing --------------------
// The bench is linked with the linker wrapping these members of CanvasRef
// (see CMakeLists.txt): every call from the drawing goes through the wrapper,
// which keeps it while a recording runs and then makes it.

enum class CallKind : uint8_t {
    kLine,
    kArea,
    kStartLayer,
    kStartPolygon,
    kPolygonLine,
    kEndPolygon,
    kEndLayer,
    kColor,
    kSchemeColor,
    kLineWidth,
    kLinePattern,
    kTickCounter,
    kFillPattern,
    // Points and labels: played back by the second baseline only.
    kFont,
    kSymbolLibrary,
    kSymbol,
    kText,
};

struct CanvasCall {
    CallKind kind;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
    int32_t e = 0;
    bool f = false;
};

struct Recording {
    std::vector<CanvasCall> calls;
    // The texts of the kText calls, by their index in a.
    std::vector<CellString> texts;
};

Recording* g_recording = nullptr;

void Keep(const CanvasCall& call) {
    if (g_recording != nullptr) {
        g_recording->calls.push_back(call);
    }
}

void KeepText(int32_t x, int32_t y, uint16_t style, int16_t angle, const CellString& text) {
    if (g_recording != nullptr) {
        g_recording->calls.push_back(
            {CallKind::kText, static_cast<int32_t>(g_recording->texts.size()), x, y, style, angle});
        g_recording->texts.push_back(text);
    }
}

}  // namespace

// The members under the names the linker gives them, the object first.
extern "C" {
void __real__ZN2qp9CanvasRef8DrawLineEssssib(qp::CanvasRef* self, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                             int32_t style, bool clip);
void __wrap__ZN2qp9CanvasRef8DrawLineEssssib(qp::CanvasRef* self, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                             int32_t style, bool clip) {
    Keep({CallKind::kLine, x1, y1, x2, y2, style, clip});
    __real__ZN2qp9CanvasRef8DrawLineEssssib(self, x1, y1, x2, y2, style, clip);
}
void __real__ZN2qp9CanvasRef8DrawAreaEssssi(qp::CanvasRef* self, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                            int32_t style);
void __wrap__ZN2qp9CanvasRef8DrawAreaEssssi(qp::CanvasRef* self, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                            int32_t style) {
    Keep({CallKind::kArea, x1, y1, x2, y2, style});
    __real__ZN2qp9CanvasRef8DrawAreaEssssi(self, x1, y1, x2, y2, style);
}
void __real__ZN2qp9CanvasRef17StartPolygonLayerEv(qp::CanvasRef* self);
void __wrap__ZN2qp9CanvasRef17StartPolygonLayerEv(qp::CanvasRef* self) {
    Keep({CallKind::kStartLayer});
    __real__ZN2qp9CanvasRef17StartPolygonLayerEv(self);
}
void __real__ZN2qp9CanvasRef12StartPolygonEj(qp::CanvasRef* self, uint32_t fill_style);
void __wrap__ZN2qp9CanvasRef12StartPolygonEj(qp::CanvasRef* self, uint32_t fill_style) {
    Keep({CallKind::kStartPolygon, static_cast<int32_t>(fill_style)});
    __real__ZN2qp9CanvasRef12StartPolygonEj(self, fill_style);
}
void __real__ZN2qp9CanvasRef15DrawPolygonLineEss(qp::CanvasRef* self, int16_t x, int16_t y);
void __wrap__ZN2qp9CanvasRef15DrawPolygonLineEss(qp::CanvasRef* self, int16_t x, int16_t y) {
    Keep({CallKind::kPolygonLine, x, y});
    __real__ZN2qp9CanvasRef15DrawPolygonLineEss(self, x, y);
}
void __real__ZN2qp9CanvasRef10EndPolygonEv(qp::CanvasRef* self);
void __wrap__ZN2qp9CanvasRef10EndPolygonEv(qp::CanvasRef* self) {
    Keep({CallKind::kEndPolygon});
    __real__ZN2qp9CanvasRef10EndPolygonEv(self);
}
void __real__ZN2qp9CanvasRef15EndPolygonLayerEv(qp::CanvasRef* self);
void __wrap__ZN2qp9CanvasRef15EndPolygonLayerEv(qp::CanvasRef* self) {
    Keep({CallKind::kEndLayer});
    __real__ZN2qp9CanvasRef15EndPolygonLayerEv(self);
}
void __real__ZN2qp9CanvasRef8SetColorEii(qp::CanvasRef* self, int32_t type, int32_t color);
void __wrap__ZN2qp9CanvasRef8SetColorEii(qp::CanvasRef* self, int32_t type, int32_t color) {
    Keep({CallKind::kColor, type, color});
    __real__ZN2qp9CanvasRef8SetColorEii(self, type, color);
}
void __real__ZN2qp9CanvasRef14SetSchemeColorEii(qp::CanvasRef* self, int32_t type, int32_t color);
void __wrap__ZN2qp9CanvasRef14SetSchemeColorEii(qp::CanvasRef* self, int32_t type, int32_t color) {
    Keep({CallKind::kSchemeColor, type, color});
    __real__ZN2qp9CanvasRef14SetSchemeColorEii(self, type, color);
}
void __real__ZN2qp9CanvasRef12SetLineWidthEt(qp::CanvasRef* self, uint16_t width);
void __wrap__ZN2qp9CanvasRef12SetLineWidthEt(qp::CanvasRef* self, uint16_t width) {
    Keep({CallKind::kLineWidth, width});
    __real__ZN2qp9CanvasRef12SetLineWidthEt(self, width);
}
void __real__ZN2qp9CanvasRef14SetLinePatternEji(qp::CanvasRef* self, uint32_t pattern, int32_t length);
void __wrap__ZN2qp9CanvasRef14SetLinePatternEji(qp::CanvasRef* self, uint32_t pattern, int32_t length) {
    Keep({CallKind::kLinePattern, static_cast<int32_t>(pattern), length});
    __real__ZN2qp9CanvasRef14SetLinePatternEji(self, pattern, length);
}
void __real__ZN2qp9CanvasRef14SetTickCounterEi(qp::CanvasRef* self, int32_t value);
void __wrap__ZN2qp9CanvasRef14SetTickCounterEi(qp::CanvasRef* self, int32_t value) {
    Keep({CallKind::kTickCounter, value});
    __real__ZN2qp9CanvasRef14SetTickCounterEi(self, value);
}
void __real__ZN2qp9CanvasRef20SetFillPatternSymbolEi(qp::CanvasRef* self, int32_t symbol);
void __wrap__ZN2qp9CanvasRef20SetFillPatternSymbolEi(qp::CanvasRef* self, int32_t symbol) {
    Keep({CallKind::kFillPattern, symbol});
    __real__ZN2qp9CanvasRef20SetFillPatternSymbolEi(self, symbol);
}
void __real__ZN2qp9CanvasRef7SetFontEi(qp::CanvasRef* self, int32_t font);
void __wrap__ZN2qp9CanvasRef7SetFontEi(qp::CanvasRef* self, int32_t font) {
    Keep({CallKind::kFont, font});
    __real__ZN2qp9CanvasRef7SetFontEi(self, font);
}
void __real__ZN2qp9CanvasRef16SetSymbolLibraryEi(qp::CanvasRef* self, int32_t library);
void __wrap__ZN2qp9CanvasRef16SetSymbolLibraryEi(qp::CanvasRef* self, int32_t library) {
    Keep({CallKind::kSymbolLibrary, library});
    __real__ZN2qp9CanvasRef16SetSymbolLibraryEi(self, library);
}
void __real__ZN2qp9CanvasRef10DrawSymbolEiiibb(qp::CanvasRef* self, int32_t x, int32_t y, int32_t symbol, bool center,
                                               bool border);
void __wrap__ZN2qp9CanvasRef10DrawSymbolEiiibb(qp::CanvasRef* self, int32_t x, int32_t y, int32_t symbol, bool center,
                                               bool border) {
    Keep({CallKind::kSymbol, x, y, symbol, center, border});
    __real__ZN2qp9CanvasRef10DrawSymbolEiiibb(self, x, y, symbol, center, border);
}
void __real__ZN2qp9CanvasRef8DrawTextEiitsRKNS_10CellStringE(qp::CanvasRef* self, int32_t x, int32_t y, uint16_t style,
                                                             int16_t angle, const qp::CellString& text);
void __wrap__ZN2qp9CanvasRef8DrawTextEiitsRKNS_10CellStringE(qp::CanvasRef* self, int32_t x, int32_t y, uint16_t style,
                                                             int16_t angle, const qp::CellString& text) {
    KeepText(x, y, style, angle, text);
    __real__ZN2qp9CanvasRef8DrawTextEiitsRKNS_10CellStringE(self, x, y, style, angle, text);
}
}  // extern "C"

namespace {

// Plays the recorded calls back; the calls of points and labels only when
// asked for.
void PlayBack(CanvasRef& canvas, const Recording& recording, bool points_and_labels) {
    for (const CanvasCall& c : recording.calls) {
        const auto s = [](int32_t v) { return static_cast<int16_t>(v); };
        switch (c.kind) {
            case CallKind::kLine:
                canvas.DrawLine(s(c.a), s(c.b), s(c.c), s(c.d), c.e, c.f);
                break;
            case CallKind::kArea:
                canvas.DrawArea(s(c.a), s(c.b), s(c.c), s(c.d), c.e);
                break;
            case CallKind::kStartLayer:
                canvas.StartPolygonLayer();
                break;
            case CallKind::kStartPolygon:
                canvas.StartPolygon(static_cast<uint32_t>(c.a));
                break;
            case CallKind::kPolygonLine:
                canvas.DrawPolygonLine(s(c.a), s(c.b));
                break;
            case CallKind::kEndPolygon:
                canvas.EndPolygon();
                break;
            case CallKind::kEndLayer:
                canvas.EndPolygonLayer();
                break;
            case CallKind::kColor:
                canvas.SetColor(c.a, c.b);
                break;
            case CallKind::kSchemeColor:
                canvas.SetSchemeColor(c.a, c.b);
                break;
            case CallKind::kLineWidth:
                canvas.SetLineWidth(static_cast<uint16_t>(c.a));
                break;
            case CallKind::kLinePattern:
                canvas.SetLinePattern(static_cast<uint32_t>(c.a), c.b);
                break;
            case CallKind::kTickCounter:
                canvas.SetTickCounter(c.a);
                break;
            case CallKind::kFillPattern:
                canvas.SetFillPatternSymbol(c.a);
                break;
            case CallKind::kFont:
                if (points_and_labels) {
                    canvas.SetFont(c.a);
                }
                break;
            case CallKind::kSymbolLibrary:
                if (points_and_labels) {
                    canvas.SetSymbolLibrary(c.a);
                }
                break;
            case CallKind::kSymbol:
                if (points_and_labels) {
                    canvas.DrawSymbol(c.a, c.b, c.c, c.d != 0, c.e != 0);
                }
                break;
            case CallKind::kText:
                if (points_and_labels) {
                    canvas.DrawText(c.b, c.c, static_cast<uint16_t>(c.d), s(c.e),
                                    recording.texts[static_cast<size_t>(c.a)]);
                }
                break;
        }
    }
}

// ---- The map database with the demo libraries ----------------------------

MPosition Degrees(double lat, double lon) {
    return MPositionFromRPosition({lat * kPi / 180.0, lon * kPi / 180.0});
}

MapView ViewOf(const Zoom& zoom) {
    const MPosition centre = Degrees(zoom.lat, zoom.lon);
    const int64_t width = Degrees(0.0, zoom.width_degrees).MLon;
    const int64_t height = width * kFrameSize.height / kFrameSize.width;
    const MRect rect{static_cast<int32_t>(centre.MLat - height / 2), static_cast<int32_t>(centre.MLon - width / 2),
                     static_cast<int32_t>(centre.MLat + height / 2), static_cast<int32_t>(centre.MLon + width / 2)};
    MapView view;
    MapViewSetup(view, rect, {static_cast<int16_t>(kFrameSize.width), static_cast<int16_t>(kFrameSize.height)}, 0,
                 centre, 1.0f);
    return view;
}

class DemoMaps {
public:
    static DemoMaps& Get() {
        static DemoMaps maps;
        return maps;
    }

    [[nodiscard]] bool Ready() const { return ready_; }
    [[nodiscard]] const std::string& Problem() const { return problem_; }

    // One frame of the view, as the plotter asks for it layer by layer.
    void DrawFrame(const MapView& view) {
        canvas_->FillRect(0, 0, kFrameSize.width - 1, kFrameSize.height - 1, background_);
        for (const uint16_t code : codes_) {
            CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
            request->frame_sequence = ++sequence_;
            request->layer_code = code;
            request->map_instance = 0;
            request->view = view;
            request->view_scale = view.LayeringScale;
            request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
            request->graphics->SetCanvas(canvas_);
            DrawLayer(*service_, *request);
            request->graphics = nullptr;
            request->library = nullptr;
        }
    }

    // The recorded calls drawn on a cleared canvas.
    void DrawBaseline(const Recording& recording, bool points_and_labels) {
        canvas_->FillRect(0, 0, kFrameSize.width - 1, kFrameSize.height - 1, background_);
        PlayBack(*handle_, recording, points_and_labels);
    }

    Recording Record(const MapView& view) {
        Recording recording;
        g_recording = &recording;
        DrawFrame(view);
        g_recording = nullptr;
        return recording;
    }

    void WritePicture(const std::string& path) const {
        std::vector<uint8_t> rgb(static_cast<size_t>(kFrameSize.width) * kFrameSize.height * 3);
        for (int y = 0; y < kFrameSize.height; ++y) {
            for (int x = 0; x < kFrameSize.width; ++x) {
                const uint8_t pixel = canvas_->bitmap.Row(y)[x];
                uint8_t* out = &rgb[(static_cast<size_t>(y) * kFrameSize.width + x) * 3];
                const PaletteEntry entry = pixel < kPaletteSize ? GraphicsPalette()[pixel] : PaletteEntry{255, 0, 255};
                out[0] = entry.red;
                out[1] = entry.green;
                out[2] = entry.blue;
            }
        }
        if (!testsupport::WritePngRgb(path, kFrameSize.width, kFrameSize.height, rgb.data(),
                                      static_cast<size_t>(kFrameSize.width) * 3)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
        }
    }

private:
    DemoMaps() {
        // The process's registry and directory, made once.
        (void)TheResourceRegistry();
        DBModuleLoad();
        service_ = TheDBService();
        MapLoaderBeginScan();
        // The base map last, so that every other library is drawn over it.
        const char* names[] = {"world_detail.qm7", "us_detail.qm7", "world_base.qm7"};
        uint32_t id = 0;
        for (const char* name : names) {
            std::vector<uint8_t> bytes;
            MapBytes data;
            if (!qpbench::ReadWholeFile(qpbench::DemoMapPath(name), bytes)) {
                problem_ = "no demo library " + qpbench::DemoMapPath(name) + ": run ./run or ./test first";
                return;
            }
            if (!MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
                problem_ = "the library does not fit the counted heap";
                return;
            }
            CountedPtr<MapLibraryFile> library =
                MapLoaderOpenLibraryBytes(data, kDeviceMapDirectory, ++id, CellStringFromText(name, -1));
            if (!library) {
                problem_ = std::string("the demo library ") + name + " does not load";
                return;
            }
            service_->libraries.push_back(library);
        }
        MapLoaderEndScan();
        service_->library_count = static_cast<int16_t>(service_->libraries.size());
        // Every category drawn, as a first scan leaves them; the layer codes
        // of the libraries' maps with their largest level counts.
        std::vector<MapLayerEntry>& table = service_->layer_codes;
        for (const CountedPtr<MapLibraryFile>& library : service_->libraries) {
            service_->category_drawn.emplace_back(static_cast<size_t>(std::max<int16_t>(library->category_count, 0)),
                                                  1);
            for (const MapDescriptor& map : library->maps) {
                for (const MapLayerEntry& entry : map.layers) {
                    auto at = std::find_if(table.begin(), table.end(),
                                           [&](const MapLayerEntry& e) { return e.layer_code == entry.layer_code; });
                    if (at == table.end()) {
                        table.push_back(entry);
                    } else {
                        at->level_count = std::max(at->level_count, entry.level_count);
                    }
                }
            }
        }
        std::sort(table.begin(), table.end(),
                  [](const MapLayerEntry& a, const MapLayerEntry& b) { return a.layer_code < b.layer_code; });
        service_->layer_code_count = static_cast<int16_t>(table.size());
        codes_.assign(std::begin(kFixedLayerCodes), std::end(kFixedLayerCodes));
        for (const MapLayerEntry& entry : table) {
            codes_.push_back(entry.layer_code);
        }
        std::sort(codes_.begin(), codes_.end());

        canvas_ = GRCanvas::Create(kFrameSize, 1, 0);
        handle_ = CountedNew<GraphicsHandle>(MessageAddress{});
        handle_->SetCanvas(canvas_);
        background_ = GetColorValue(kBackgroundScheme);
        ready_ = true;
    }

    DBService* service_ = nullptr;
    std::vector<uint16_t> codes_;
    CountedPtr<GRCanvas> canvas_;
    CountedPtr<GraphicsHandle> handle_;
    uint8_t background_ = 0;
    uint16_t sequence_ = 0;
    bool ready_ = false;
    std::string problem_;
};

// The recorded calls as text, one a line (kind, arguments, and a text's
// cells as set:code), so that two builds' frames can be compared call by call.
void WriteCalls(const Recording& recording, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return;
    }
    for (const CanvasCall& call : recording.calls) {
        std::fprintf(out, "%d %d %d %d %d %d %d", static_cast<int>(call.kind), call.a, call.b, call.c, call.d, call.e,
                     call.f ? 1 : 0);
        if (call.kind == CallKind::kText) {
            const CellString& text = recording.texts[static_cast<size_t>(call.a)];
            for (int32_t i = 0; i < text.length; ++i) {
                std::fprintf(out, " %d:%d", text.cells[i].set, text.cells[i].code);
            }
        }
        std::fprintf(out, "\n");
    }
    std::fclose(out);
}

struct ZoomCase {
    MapView view;
    Recording recorded;
    size_t lines = 0;
    size_t polygon_vertices = 0;
};

// The views and their recorded calls, made once; the pictures written then.
const std::vector<ZoomCase>& Cases() {
    static const std::vector<ZoomCase> cases = [] {
        std::vector<ZoomCase> made;
        DemoMaps& maps = DemoMaps::Get();
        if (!maps.Ready()) {
            return made;
        }
        const char* pictures = std::getenv("QP_PICTURE_DIR");
        const char* calls = std::getenv("QP_CALLS_DIR");
        for (const Zoom& zoom : kZooms) {
            ZoomCase c;
            c.view = ViewOf(zoom);
            // A first frame chooses the maps and settles the caches.
            maps.DrawFrame(c.view);
            c.recorded = maps.Record(c.view);
            for (const CanvasCall& call : c.recorded.calls) {
                c.lines += call.kind == CallKind::kLine ? 1 : 0;
                c.polygon_vertices += call.kind == CallKind::kPolygonLine ? 1 : 0;
            }
            // A frame that draws no map measures nothing.
            if (c.lines == 0 || c.polygon_vertices == 0) {
                return std::vector<ZoomCase>();
            }
            if (pictures != nullptr) {
                const std::string base = std::string(pictures) + "/map_frame_" + zoom.name;
                maps.WritePicture(base + ".png");
                maps.DrawBaseline(c.recorded, false);
                maps.WritePicture(base + "_baseline.png");
                maps.DrawBaseline(c.recorded, true);
                maps.WritePicture(base + "_all_calls.png");
            }
            if (calls != nullptr) {
                WriteCalls(c.recorded, std::string(calls) + "/map_frame_" + zoom.name + "_calls.txt");
            }
            made.push_back(std::move(c));
        }
        return made;
    }();
    return cases;
}

bool Prepared(benchmark::State& state) {
    if (Cases().size() != kZooms.size()) {
        const std::string& problem = DemoMaps::Get().Problem();
        state.SkipWithError(problem.empty() ? "a frame drew no lines or areas" : problem.c_str());
        return false;
    }
    return true;
}

void BM_MapFrame(benchmark::State& state) {
    if (!Prepared(state)) {
        return;
    }
    const ZoomCase& c = Cases()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        DemoMaps::Get().DrawFrame(c.view);
    }
    state.SetLabel(kZooms[static_cast<size_t>(state.range(0))].name);
    state.counters["scale"] = c.view.LayeringScale;
    state.counters["lines"] = static_cast<double>(c.lines);
    state.counters["polygon_vertices"] = static_cast<double>(c.polygon_vertices);
}
BENCHMARK(BM_MapFrame)->DenseRange(0, kZooms.size() - 1)->Unit(benchmark::kMillisecond);

void BM_CanvasLinesAndAreas(benchmark::State& state) {
    if (!Prepared(state)) {
        return;
    }
    const ZoomCase& c = Cases()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        DemoMaps::Get().DrawBaseline(c.recorded, false);
    }
    state.SetLabel(kZooms[static_cast<size_t>(state.range(0))].name);
}
BENCHMARK(BM_CanvasLinesAndAreas)->DenseRange(0, kZooms.size() - 1)->Unit(benchmark::kMillisecond);

// The second baseline: every recorded call, the symbols and label texts too.
// Its ratio is what the map drawing adds to the canvas's work, where labels
// fill the frame.
void BM_CanvasAllCalls(benchmark::State& state) {
    if (!Prepared(state)) {
        return;
    }
    const ZoomCase& c = Cases()[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        DemoMaps::Get().DrawBaseline(c.recorded, true);
    }
    state.SetLabel(kZooms[static_cast<size_t>(state.range(0))].name);
    state.counters["texts"] = static_cast<double>(c.recorded.texts.size());
}
BENCHMARK(BM_CanvasAllCalls)->DenseRange(0, kZooms.size() - 1)->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("world frame, against its lines and areas on the canvas", "BM_MapFrame/0", "BM_CanvasLinesAndAreas/0",
               qpbench::AtMost(2.0));
QP_BENCH_RATIO("states frame, against its lines and areas on the canvas", "BM_MapFrame/1", "BM_CanvasLinesAndAreas/1",
               qpbench::AtMost(2.0));
QP_BENCH_RATIO("region frame, against its lines and areas on the canvas", "BM_MapFrame/2", "BM_CanvasLinesAndAreas/2",
               qpbench::AtMost(2.0));
QP_BENCH_RATIO("state frame, against its lines and areas on the canvas", "BM_MapFrame/3", "BM_CanvasLinesAndAreas/3",
               qpbench::AtMost(2.0));
QP_BENCH_RATIO("city frame, against its lines and areas on the canvas", "BM_MapFrame/4", "BM_CanvasLinesAndAreas/4",
               qpbench::AtMost(2.0));

QP_BENCH_RATIO("city frame, against all its calls on the canvas, labels too", "BM_MapFrame/4", "BM_CanvasAllCalls/4",
               qpbench::AtMost(3.0));

}  // namespace
