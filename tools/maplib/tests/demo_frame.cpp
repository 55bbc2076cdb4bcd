/*
 * Brings up the map service, loads three demo map files into it, paints a chosen view layer by
 * layer onto one in-memory canvas and then answers questions about the pixels. The calls have an
 * order: the constructor loads the module and begins a scan, Open fills the service's library list
 * and the layer codes, and Draw paints from both. The visibility calls only change flags in the
 * service, so pixels already painted stay as they are until the next Draw. The queries turn a
 * position into a pixel through the view of the last Draw and read the canvas it left, so they
 * mean something only after one.
 */
#include "tools/maplib/tests/demo_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "control/graphics/font_table.h"
#include "control/graphics/graphics_handle.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/text_layout.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/text/collation.h"
#include "tools/maplib/demo_data.h"

namespace qp::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The plotter's background scheme colour in the frame tests.
constexpr int32_t kBackgroundScheme = 9;

// The projection takes radians: (45, -90) goes in as about (0.7854, -1.5708).
MPosition Degrees(double lat, double lon) {
    return MPositionFromRPosition({lat * kPi / 180.0, lon * kPi / 180.0});
}

}  // namespace

DemoFrame::DemoFrame() {
    // The process keeps this host's registry for good; made once here.
    (void)TheResourceRegistry();
    DBModuleLoad();
    service_ = TheDBService();
    MapLoaderBeginScan();
    service_->windows[0].window_map_options[0] = 1;
    canvas_ = GRCanvas::Create(kDemoFrameSize, 1, 0);
}

DemoFrame::~DemoFrame() {
    MapLoaderBeginScan();
    DBModuleUnload();
}

bool DemoFrame::Open(const std::string& folder, std::string& problem) {
    uint32_t id = 0;
    for (const char* name : {maplib::kDemoWorldDetail, maplib::kDemoUsDetail, maplib::kDemoBaseMap}) {
        const std::string path = folder + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            problem = "no demo map " + path;
            return false;
        }
        // Stream buffer iterators take the bytes as they are, where formatted reading would skip
        // those that look like white space.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        MapBytes data;
        CountedPtr<MapLibraryFile> library;
        if (MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            library = MapLoaderOpenLibraryBytes(data, kDeviceMapDirectory, ++id, CellStringFromText(name, -1));
        }
        // Still null when either the bytes were refused or the library did not open, so one check
        // covers both.
        if (!library) {
            problem = "the demo map " + path + " does not open";
            return false;
        }
        // The index is the list's size before the push, so it equals the library's place in the
        // list: 0, 1, 2 on a fresh service.
        library->library_index = static_cast<uint16_t>(service_->libraries.size());
        service_->libraries.push_back(library);
    }
    MapLoaderEndScan();
    service_->library_count = static_cast<int16_t>(service_->libraries.size());
    // The layer codes as a scan registers them (with no plotter to hear
    // it), and every category drawn, as a first scan leaves them.
    (void)service_->RegisterLayers();
    for (const CountedPtr<MapLibraryFile>& library : service_->libraries) {
        // One row of flags per library, in the order of the list, since Show indexes both with the
        // same number. A negative count is raised to 0 first, as the cast to size_t would make it
        // enormous.
        service_->category_drawn.emplace_back(static_cast<size_t>(std::max<int16_t>(library->category_count, 0)), 1);
    }
    codes_.assign(std::begin(kFixedLayerCodes), std::end(kFixedLayerCodes));
    for (const MapLayerEntry& entry : service_->layer_codes) {
        codes_.push_back(entry.layer_code);
    }
    // Draw walks the codes as they lie here, so this sort alone sets which layer paints over
    // which.
    std::sort(codes_.begin(), codes_.end());
    return true;
}

// Sets the flag of each category that matches and leaves the others alone, so calls add up and the
// latest one wins where two match the same category. The template's body is in this source file,
// so only code here can instantiate it.
template <typename Which>
void DemoFrame::Show(Which which, bool shown) {
    for (size_t l = 0; l < service_->libraries.size(); ++l) {
        MapLibraryFile& library = *service_->libraries[l];
        for (int16_t c = 0; c < library.category_count; ++c) {
            const CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library, static_cast<uint16_t>(c));
            if (category && which(*category)) {
                service_->category_drawn[l][static_cast<size_t>(c)] = shown ? 1 : 0;
            }
        }
    }
}

void DemoFrame::ShowPoints(bool shown) {
    Show([](const CategoryTemplate& category) { return category.klass == kCategoryPoint; }, shown);
}

void DemoFrame::ShowMajor(const char* major, bool shown) {
    const CellString name = CellStringFromText(major, -1);
    Show([&](const CategoryTemplate& category) { return CellStringCompare(category.major_name, name, kCollateWhole) == 0; },
         shown);
}

void DemoFrame::Draw(double lat, double lon, double metres_per_pixel, const std::string& name) {
    // Mercator units are metres of the sphere at the equator.
    const MPosition centre = Degrees(lat, lon);
    // Mercator stretches the ground by 1 / cos(lat): at 60 degrees 1000 ground metres take about
    // 2000 units. The scale holds at the centre's latitude, which must stay clear of the poles,
    // where the quotient outgrows the int32_t halves below.
    const double units = metres_per_pixel / std::cos(lat * kPi / 180.0);
    // 640 pixels have 639 steps between the first and the last. At the equator and 1000 metres per
    // pixel the halves are 319500 and 239500 units.
    const auto half_width = static_cast<int32_t>(units * (kDemoFrameSize.width - 1) / 2.0);
    const auto half_height = static_cast<int32_t>(units * (kDemoFrameSize.height - 1) / 2.0);
    const MRect rect{centre.MLat - half_height, centre.MLon - half_width, centre.MLat + half_height,
                     centre.MLon + half_width};
    MapViewSetup(view_, rect, {static_cast<int16_t>(kDemoFrameSize.width), static_cast<int16_t>(kDemoFrameSize.height)},
                 0, centre, 1.0f);
    // The canvas is shared by all frames; without this fill the last frame would show through
    // wherever no layer paints.
    canvas_->FillRect(0, 0, kDemoFrameSize.width - 1, kDemoFrameSize.height - 1, GetColorValue(kBackgroundScheme));
    for (const uint16_t code : codes_) {
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        // Counts on across layers and frames, starting at 1, and wraps to 0 after 65535.
        request->frame_sequence = ++sequence_;
        request->layer_code = code;
        request->map_instance = 0;
        request->view = view_;
        request->view_scale = view_.LayeringScale;
        request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
        request->graphics->SetCanvas(canvas_);
        DrawLayer(*service_, *request);
        request->graphics = nullptr;
        request->library = nullptr;
    }

    const char* dir = std::getenv("QP_PICTURE_DIR");
    const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name + ".png";
    // A failed write is only reported: the queries read the canvas, not the file.
    if (test::WriteCanvasPng(*canvas_, path)) {
        std::printf("the frame: %s\n", path.c_str());
    } else {
        std::printf("could not write %s\n", path.c_str());
    }
}

// x and y are set even when the result is false, and may then lie outside the canvas. Pixel checks
// no bounds, so callers test the result before reading.
bool DemoFrame::PixelOf(double lat, double lon, int32_t& x, int32_t& y) const {
    MapView view = view_;
    GRPoint pixel{};
    MapViewPositionToPixel(view, Degrees(lat, lon), pixel);
    x = pixel.x;
    y = pixel.y;
    return x >= 0 && x < kDemoFrameSize.width && y >= 0 && y < kDemoFrameSize.height;
}

uint8_t DemoFrame::ColourAt(double lat, double lon) const {
    int32_t x = 0;
    int32_t y = 0;
    // 255 stands for a position off the frame, so it can't be told from a pixel of that value.
    return PixelOf(lat, lon, x, y) ? Pixel(x, y) : 255;
}

int DemoFrame::CountIn(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) const {
    int count = 0;
    // Cutting the box to the frame keeps Pixel in bounds: columns -3 to 3 are read as 0 to 3, and
    // a box wholly outside counts 0.
    for (int32_t y = std::max(top, 0); y <= std::min<int32_t>(bottom, kDemoFrameSize.height - 1); ++y) {
        for (int32_t x = std::max(left, 0); x <= std::min<int32_t>(right, kDemoFrameSize.width - 1); ++x) {
            count += Pixel(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

}  // namespace qp::testing

namespace qp::testing {

bool DemoFrame::Names(double lat, double lon, const std::string& name, int reach) const {
    int32_t x = 0;
    int32_t y = 0;
    if (!PixelOf(lat, lon, x, y)) {
        return false;
    }
    // The name drawn alone: the pixels of its letters and halo about the
    // corner of a box with a margin around it.
    const GRFont* font = FontTableEntry(kDemoLabelFont);
    if (font == nullptr) {
        return false;
    }
    const CellString text = CellStringFromText(name.c_str(), static_cast<int32_t>(name.size()));
    const TextExtent extent = MeasureText(*font, text);
    constexpr int32_t kMargin = 4;
    constexpr uint8_t kNothing = 255;
    // The margin leaves room for halo pixels outside the measured text: an extent of 60 x 12 gives
    // a canvas of 68 x 20 with the text at (4, 4).
    const GRSize size{static_cast<uint16_t>(extent.width + 2 * kMargin),
                      static_cast<uint16_t>(extent.height + 2 * kMargin)};
    CountedPtr<GRCanvas> alone = GRCanvas::Create(size, 0, 0);
    alone->FillRect(0, 0, size.width - 1, size.height - 1, kNothing);
    alone->SetFont(kDemoLabelFont);
    alone->SetColor(1, kDemoText);
    alone->SetColor(2, kDemoHalo);
    alone->DrawText(kMargin, kMargin, kTextHalo, 0, text);
    struct Drawn {
        int32_t x, y;
        uint8_t colour;
    };
    std::vector<Drawn> drawn;
    for (int32_t j = 0; j < size.height; ++j) {
        for (int32_t i = 0; i < size.width; ++i) {
            if (alone->bitmap.Row(j)[i] != kNothing) {
                drawn.push_back({i, j, alone->bitmap.Row(j)[i]});
            }
        }
    }
    // all_of holds for an empty list, so without this check a name that draws nothing would be
    // found at the first place tried.
    if (drawn.empty()) {
        return false;
    }
    // Every place of the box from which it reaches the position.
    for (int32_t top = y - reach - size.height; top <= y + reach; ++top) {
        for (int32_t left = x - reach - size.width; left <= x + reach; ++left) {
            const bool whole = std::all_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
                const int32_t px = left + d.x;
                const int32_t py = top + d.y;
                // The bounds come first, so Pixel is not read outside the canvas; a name cut off
                // by the frame's edge counts as not shown.
                return px >= 0 && px < kDemoFrameSize.width && py >= 0 && py < kDemoFrameSize.height &&
                       Pixel(px, py) == d.colour;
            });
            if (whole) {
                return true;
            }
        }
    }
    return false;
}

int DemoFrame::DistanceTo(double lat, double lon, uint8_t colour, int most) const {
    int32_t x = 0;
    int32_t y = 0;
    if (!PixelOf(lat, lon, x, y)) {
        return -1;
    }
    // The box grows by one pixel on each side until it holds the colour. Smaller boxes held none,
    // so the first hit is the nearest: a pixel 3 across and 1 down is found at d = 3.
    for (int d = 0; d <= most; ++d) {
        if (CountIn(x - d, y - d, x + d, y + d, colour) > 0) {
            return d;
        }
    }
    return -1;
}

}  // namespace qp::testing
