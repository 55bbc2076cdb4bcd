// Map feature searches through the feature-layer walk: the hit test's order
// of preference, line widths, areas read last, position searches with their
// pixel, and text searches widening until their collector or a cancel stops
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "control/mapdb/drawing/tests/drawing_task_unload.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/runtime/directory/resource_registry.h"

// This program is linked with the linker wrapping the reader of a grid's
// record (see CMakeLists.txt): every grid read goes through here and its
// cells are counted, so that a test can see how much of a file a search
// reads. The reader answers a reference, passed as a pointer is.
std::atomic<int64_t> g_grid_cells_read{0};
extern "C" qp::BinaryStream* __real__ZN2qp19ReadMapRegionRecordERNS_12BinaryStreamERNS_10RegionNodeE(
    qp::BinaryStream& s, qp::RegionNode& node);
extern "C" qp::BinaryStream* __wrap__ZN2qp19ReadMapRegionRecordERNS_12BinaryStreamERNS_10RegionNodeE(
    qp::BinaryStream& s, qp::RegionNode& node) {
    qp::BinaryStream* read = __real__ZN2qp19ReadMapRegionRecordERNS_12BinaryStreamERNS_10RegionNodeE(s, node);
    g_grid_cells_read += node.cell_count;
    return read;
}

namespace qp::testing {
namespace feature_search_tests {
namespace {

constexpr int32_t kW = 40;
constexpr int32_t kH = 30;
constexpr uint16_t kLayer = 300;

maplib::Category Searchable(maplib::Category c, const char* name) {
    c.table_name = name;
    c.minor = name;
    c.flags = kCategoryHitTest;
    return c;
}

maplib::Feature PointAt(double x, double y, const char* name) {
    maplib::Feature f;
    f.name = name;
    f.vertices.positions = {At(x, y, kH)};
    return f;
}

maplib::Feature Square(double x0, double y0, double x1, double y1, const char* name) {
    maplib::Feature f = Ring({At(x0, y0, kH), At(x1, y0, kH), At(x1, y1, kH), At(x0, y1, kH), At(x0, y0, kH)});
    f.name = name;
    return f;
}

maplib::Category Areas() {
    maplib::Category c = Searchable(AreaCategory(kLayer, 3, 0), "AREAS");
    c.feature_mask |= 0x01;
    return c;
}

maplib::Category Lines(uint16_t width) {
    maplib::DrawStyle style;
    style.width = width;
    style.color = 4;
    maplib::Category c = Searchable(LineCategory(kLayer, style), "LINES");
    c.feature_mask |= 0x001;
    return c;
}

maplib::Category Points() {
    maplib::PointSymbol symbol;
    return Searchable(PointCategory(kLayer, symbol), "POINTS");
}

struct Hit {
    uint8_t found = 0;
    uint32_t type = kFeatureEmpty;
    std::string text;
};

std::string TextOf(const CellString& s) {
    std::string out;
    for (int32_t i = 0; i < CellStringLength(s); ++i) {
        out += static_cast<char>(CellStringCellAt(s, i)->code);
    }
    return out;
}

class FeatureSearchTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        MakeRequest(kW, kH);
    }
    void TearDown() override {
        for (const ResourceHandle& handle : registered_) {
            TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
        }
        registered_.clear();
        if (request) {
            request->search = FeatureSearchState();
            request->marked_features = MarkedFeatureList();
        }
        DrawingTest::TearDown();
    }

    // Registers the handle for release at the end of the test and answers
    // its resource's type.
    uint32_t TypeOf(const ResourceHandle& handle) {
        CountedPtr<SharedResource> resource;
        if (RMLookupResource(handle, resource) != 0) {
            return kFeatureEmpty;
        }
        registered_.push_back(handle);
        const auto* feature = dynamic_cast<const FeatureResource*>(resource.Get());
        return feature != nullptr ? feature->type : kFeatureEmpty;
    }

    Hit HitAt(double x, double y, int16_t point_limit = 4, int16_t line_limit = 3) {
        MPosition position;
        MapViewPixelToPosition(request->view, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, position);
        request->search = FeatureSearchState();
        Hit hit;
        ResourceHandle handle;
        CellString text;
        FindFeatureAtPixel(*service, *request, position, point_limit, line_limit, hit.found, handle, text);
        hit.type = TypeOf(handle);
        hit.text = TextOf(text);
        return hit;
    }

    // A point resource registered as a marked feature.
    void Mark(double x, double y, const char* name) {
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = kFeaturePoint;
        feature->name = CellStringFromText(name, -1);
        const maplib::Position at = At(x, y, kH);
        feature->point.position = {at.lat, at.lon};
        ResourceHandle handle;
        ASSERT_EQ(RMRegisterResource(CountedPtr<SharedResource>(feature.Get()), handle), 0);
        registered_.push_back(handle);
        request->marked_features.features.push_back(handle);
    }

    std::vector<ResourceHandle> registered_;
};

TEST_F(FeatureSearchTest, ThePreferredFeatureUnderThePixel) {
    // Area A (5..35 x 5..25) holds plain point P at (10, 10), a line along
    // y = 20 and exit point E at (30, 10).
    maplib::Feature exit = PointAt(30, 10, "");
    exit.label.text1 = "12";
    maplib::Category exits = Searchable(PointCategory(kLayer, maplib::PointSymbol{}), "EXITS");
    exits.feature_mask |= 0x100;
    UseLibrary({Areas(), Lines(1), Points(), exits},
               // Read in this order: points, the line, the area.
               {{.category = 2, .features = {PointAt(10, 10, "P")}},
                {.category = 3, .features = {exit}},
                {.category = 1, .features = {Polyline({At(2, 20, kH), At(38, 20, kH)}, "L")}},
                {.category = 0, .features = {Square(5, 5, 35, 25, "A")}}},
               {{kLayer, 1}});
    struct Case {
        double x;
        double y;
        bool mark;
        uint32_t type;
        const char* text;
    };
    for (const Case& c : {
             Case{10, 11, false, kFeaturePoint, "P"},  // a point over the area under it
             Case{10, 19, false, kFeatureLine, "L"},   // a line over the area
             Case{10, 17, false, kFeatureLine, "L"},   // 3 pixels off a 1-pixel line
             Case{10, 16, false, kFeatureArea, "A"},   // 4 off: only the area
             Case{30, 10, false, kFeatureArea, "A"},   // an exit point gives way to its area
             Case{2, 10, false, kFeatureEmpty, ""},    // nothing
             Case{10, 11, true, kFeaturePoint, "M"},   // a marked feature over every map feature
         }) {
        if (c.mark) {
            Mark(11, 12, "M");
        }
        const Hit hit = HitAt(c.x, c.y);
        EXPECT_EQ(hit.type, c.type) << c.x << "," << c.y;
        EXPECT_EQ(hit.found, c.type != kFeatureEmpty ? 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(hit.text, c.text) << c.x << "," << c.y;
    }
}

TEST_F(FeatureSearchTest, AnExitPointOutsideEveryAreaIsAnswered) {
    maplib::Feature exit = PointAt(30, 10, "");
    exit.label.text1 = "12";
    maplib::Category exits = Searchable(PointCategory(kLayer, maplib::PointSymbol{}), "EXITS");
    exits.feature_mask |= 0x100;
    UseLibrary({exits}, {{.category = 0, .features = {exit}}}, {{kLayer, 1}});
    const Hit hit = HitAt(30, 11);
    EXPECT_EQ(hit.type, kFeaturePointWithExit);
    EXPECT_EQ(hit.text, "Exit 12");
}

TEST_F(FeatureSearchTest, OfTwoAreasTheOneReadLastIsAnswered) {
    UseLibrary({Areas()},
               {{.category = 0, .features = {Square(2, 2, 30, 20, "FIRST"), Square(10, 10, 38, 28, "SECOND")}}},
               {{kLayer, 1}});
    EXPECT_EQ(HitAt(15, 15).text, "SECOND");
    EXPECT_EQ(HitAt(5, 5).text, "FIRST");
    EXPECT_EQ(HitAt(35, 25).text, "SECOND");
}

TEST_F(FeatureSearchTest, AFivePixelLineIsHitTwoPixelsBesideItsCentreAtDistanceZero) {
    UseLibrary({Lines(5)}, {{.category = 0, .features = {Polyline({At(2, 15, kH), At(38, 15, kH)}, "WIDE")}}},
               {{kLayer, 1}});
    // A line limit of 0: only a pixel on the drawn line itself.
    EXPECT_EQ(HitAt(20, 17, 0, 0).text, "WIDE");
    EXPECT_EQ(HitAt(20, 13, 0, 0).text, "WIDE");
    EXPECT_EQ(HitAt(20, 18, 0, 0).found, 0);
    // Beyond its end, the offsets to the end shrink by half the width too.
    EXPECT_EQ(HitAt(39, 16, 0, 1).text, "WIDE");
}

// Vertices far beyond the canvas come to the hit test saturated to the ends
// of 32 bits; edges between them and the canvas, or between two of them, must
// still count their crossings as the rings lie. In steps of 400 units the
// rings reach 60,000 pixels away, where the fixed-point pixel has long
// saturated (their vertices lie on a grid of 4 pixels).
TEST_F(FeatureSearchTest, AreasWithFarVerticesAreHitAsTheyLie) {
    constexpr double kFar = 60000;
    using Pixels = std::vector<std::pair<double, double>>;
    struct Case {
        const char* what;
        Pixels ring;
        Pixels inside;
        Pixels outside;
    };
    const Case cases[] = {
        {"a band far up",
         {{8, 21}, {8, 1 - kFar}, {32, 1 - kFar}, {32, 21}},
         {{20, 11}, {12, 1}},
         {{20, 25}, {4, 11}, {36, 11}}},
        {"a band far down",
         {{8, 5}, {32, 5}, {32, 1 + kFar}, {8, 1 + kFar}},
         {{20, 15}, {28, 29}},
         {{20, 3}, {36, 15}}},
        {"a band far left", {{32, 5}, {-kFar, 5}, {-kFar, 25}, {32, 25}}, {{20, 15}, {0, 7}}, {{35, 15}, {20, 3}}},
        {"a band from far up to far down",
         {{8, 1 - kFar}, {8, 1 + kFar}, {32, 1 + kFar}, {32, 1 - kFar}},
         {{20, 15}, {9, 0}},
         {{4, 15}, {36, 15}}},
        {"a triangle to the far left", {{32, 5}, {-kFar, 25}, {32, 25}}, {{20, 15}, {28, 7}}, {{36, 15}, {20, 27}}},
        {"a triangle to the far right", {{8, 5}, {8, 25}, {kFar, 25}}, {{20, 15}, {12, 7}}, {{4, 15}, {20, 27}}},
        {"a triangle from corner to corner",
         {{-kFar, 1 - kFar}, {kFar, 1 + kFar}, {kFar, 1 - kFar}},
         {{30, 11}, {38, 1}},
         {{10, 25}, {2, 21}}},
    };
    for (const Case& c : cases) {
        std::vector<maplib::Position> ring;
        for (const auto& [x, y] : c.ring) {
            ring.push_back(At(x, y, kH));
        }
        ring.push_back(ring.front());
        maplib::Category areas = Areas();
        areas.geometry.scale = 400;
        maplib::Feature area = Ring(ring);
        area.name = "FAR";
        UseLibrary({areas}, {{.category = 0, .features = {area}}}, {{kLayer, 1}});
        for (const auto& [x, y] : c.inside) {
            EXPECT_EQ(HitAt(x, y).text, "FAR") << c.what << " at " << x << "," << y;
        }
        for (const auto& [x, y] : c.outside) {
            EXPECT_EQ(HitAt(x, y).found, 0) << c.what << " at " << x << "," << y;
        }
    }
}

TEST(SegmentHitDistances, AcrossTheMinorAxisOrFromTheNearerEnd) {
    struct Case {
        PixelPoint pixel;
        PixelPoint from;
        PixelPoint to;
        int32_t width;
        int64_t d;
    };
    for (const Case& c : {Case{{5, 2}, {0, 0}, {10, 0}, 1, 4}, Case{{5, 2}, {0, 0}, {10, 0}, 5, 0},
                          Case{{5, 4}, {0, 0}, {10, 0}, 5, 4}, Case{{13, 4}, {0, 0}, {10, 0}, 1, 25},
                          Case{{13, 4}, {0, 0}, {10, 0}, 3, 13}, Case{{2, 5}, {0, 0}, {0, 10}, 1, 4},
                          Case{{5, 7}, {0, 0}, {10, 10}, 1, 4}, Case{{-3, 0}, {0, 0}, {10, 0}, 1, 9}}) {
        EXPECT_EQ(SegmentHitDistance(c.pixel, c.from, c.to, c.width), c.d)
            << c.pixel.x << "," << c.pixel.y << " w " << c.width;
    }
}

TEST_F(FeatureSearchTest, ACategoryOutsideSearchesIsNotHit) {
    maplib::Category hidden = Points();
    hidden.flags = 0;
    UseLibrary({hidden}, {{.category = 0, .features = {PointAt(10, 10, "P")}}}, {{kLayer, 1}});
    EXPECT_EQ(HitAt(10, 10).found, 0);
}

TEST_F(FeatureSearchTest, WithoutTheMapShownNothingIsSearched) {
    UseLibrary({Points()}, {{.category = 0, .features = {PointAt(10, 10, "P")}}}, {{kLayer, 1}});
    service->windows[0].window_map_options[0] = 0;
    const Hit hit = HitAt(10, 10);
    EXPECT_EQ(hit.found, 0);
    EXPECT_EQ(hit.text, "");
}

// Position searches: a point exactly there with the name, whatever line
// breaks the stored name has; lines and areas through the position's pixel.
TEST_F(FeatureSearchTest, APositionSearchFindsTheNamedFeatureThere) {
    UseLibrary({Points(), Lines(1), Areas()},
               {{.category = 0, .features = {PointAt(10, 10, "OLD\rMILL")}},
                {.category = 1, .features = {Polyline({At(2, 20, kH), At(38, 20, kH)}, "ROAD")}},
                {.category = 2, .features = {Square(25, 2, 38, 12, "PARK")}}},
               {{kLayer, 1}});
    struct Case {
        maplib::Position at;
        const char* name;
        uint32_t type;
    };
    const maplib::Position mill = At(10, 10, kH);
    const maplib::Position beside{mill.lat, mill.lon + 1};
    for (const Case& c : {Case{mill, "OLD MILL", kFeaturePoint}, Case{mill, "OLD\nMILL", kFeaturePoint},
                          Case{beside, "OLD MILL", kFeatureEmpty}, Case{mill, "MILL", kFeatureEmpty},
                          Case{At(20, 20, kH), "ROAD", kFeatureLine}, Case{At(20, 24, kH), "ROAD", kFeatureEmpty},
                          Case{At(30, 8, kH), "PARK", kFeatureArea}, Case{At(30, 8, kH), "ROAD", kFeatureEmpty}}) {
        request->search = FeatureSearchState();
        uint8_t found = 0;
        ResourceHandle handle;
        FindFeatureAtPosition(*service, *request, {c.at.lat, c.at.lon}, CellStringFromText(c.name, -1), found, handle);
        EXPECT_EQ(TypeOf(handle), c.type) << c.name;
        EXPECT_EQ(found, c.type != kFeatureEmpty ? 1 : 0) << c.name;
    }
}

// A marked point is drawn on the message layer as its feature layer draws
// it, symbol and label, whatever category the library fetched last; the
// database's feature drawer draws it so too, moved by the pixels it is given.
TEST_F(FeatureSearchTest, AMarkedPointIsDrawnWithItsLabel) {
    constexpr int32_t kWide = 80;
    constexpr int32_t kTall = 48;
    MakeRequest(kWide, kTall);
    const maplib::Position quay = At(12, 40, kTall);
    maplib::Feature point;
    point.name = "OLD\rQUAY";
    point.vertices.positions = {quay};
    maplib::PointSymbol symbol;
    symbol.fields = 0x1BA;  // font size, label flags, colours, label offset, symbol
    symbol.font_size = 13;
    symbol.label_flags = 0x08;
    symbol.text_color = 3;
    symbol.text_background = 4;
    symbol.label_offset = {4, -3};
    UseLibrary({Searchable(PointCategory(kLayer, symbol), "QUAYS"), Points()},
               {{.category = 0, .features = {point}}}, {{kLayer, 1}});
    request->layer_code = kLayer;
    DrawFeatureLayer(*service, *request);
    const CountedPtr<GRCanvas> as_feature = canvas;
    const std::string blank = qp::test::Picture(*GRCanvas::Create({kWide, kTall}, 1, 0));
    ASSERT_NE(qp::test::Picture(*as_feature), blank);

    uint8_t found = 0;
    ResourceHandle handle;
    FindFeatureAtPosition(*service, *request, {quay.lat, quay.lon}, CellStringFromText("OLD QUAY", -1), found, handle);
    ASSERT_EQ(TypeOf(handle), kFeaturePoint);
    service->marked_features.features = {handle};
    (void)MapLibraryGetCategoryTemplate(*library, 1);

    MakeRequest(kWide, kTall);
    request->layer_code = 1400;
    CollectMarkedFeatures(*request, service->marked_features);
    DrawMessageLayer(*service, *request);
    WritePng("marked_point");
    EXPECT_RASTER(Picture(), qp::test::Picture(*as_feature));

    // Through the drawer of the database's feature requests, 5 pixels right
    // and 3 down.
    MakeRequest(kWide, kTall);
    ResourceHandle target;
    ASSERT_EQ(RMRegisterResource(CountedPtr<SharedResource>(canvas.Get()), target), 0);
    DBDrawingLoad();
    EXPECT_EQ(service->DrawMapFeature(MessageAddress{}, 0, target, 5, 3, request->view, handle, 0), 0);
    DBDrawingUnload();
    TheResourceRegistry().RMReleaseHolder(target.Slot(), target.Sequence(), {});
    CountedPtr<GRCanvas> moved = GRCanvas::Create({kWide, kTall}, 1, 0);
    for (int32_t y = 3; y < kTall; ++y) {
        for (int32_t x = 5; x < kWide; ++x) {
            moved->bitmap.Row(y)[x] = as_feature->bitmap.Row(y - 3)[x - 5];
        }
    }
    EXPECT_RASTER(Picture(), qp::test::Picture(*moved));
    service->marked_features = MarkedFeatureList();
}

// Marked features drawn at their own pixels: a symbol of their symbol library
// (types 4 and 5) or the direction arrow with its speed (type 7), each moved
// by the pixels the drawer is given, with the border or the highlight when
// asked; type 6 draws nothing.
TEST_F(FeatureSearchTest, MarkedSymbolsAndArrowsAreDrawnAtTheirOwnPixels) {
    constexpr int32_t kWide = 96;
    constexpr int32_t kTall = 96;
    constexpr int32_t kSymbols = 900;
    constexpr uint8_t kInk = 11;
    GRImage image;
    ASSERT_TRUE(GRImageMake(image, {3, 3}));
    std::fill(image.pixels.Get(), image.pixels.Get() + 9, kInk);
    ASSERT_EQ(CreateSymbolLibrary(kSymbols, 4, 0), 0);
    ASSERT_EQ(RegisterSymbol(kSymbols, 2, image, {1, 1}), 0);
    const uint8_t highlight = GetColorValue(kMarkedFeatureScheme);
    const uint8_t blank = 0;

    const struct {
        const char* what;
        uint32_t type;
        uint8_t highlight;
        // The pixel the feature stands at, and the colours expected there and
        // two pixels beyond the symbol's edge.
        uint8_t at_centre;
        bool border;
    } cases[] = {
        {"a symbol", kFeatureSymbolAtPixel, 0, kInk, false},
        {"the second kind of symbol, with its border", kFeatureSecondSymbolAtPixel, 1, kInk, true},
        {"nothing for type 6", 6, 1, blank, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRequest(kWide, kTall);
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = c.type;
        feature->symbol_library = kSymbols;
        feature->point.symbol = 2;
        feature->pixel_x = 40;
        feature->pixel_y = 30;
        ResourceHandle handle;
        ASSERT_EQ(RMRegisterResource(CountedPtr<SharedResource>(feature.Get()), handle), 0);
        DrawMarkedFeature(*request, handle, {5, 7}, c.highlight);
        TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
        EXPECT_EQ(canvas->bitmap.Row(37)[45], c.at_centre) << "at its pixel moved by the offset";
        EXPECT_EQ(canvas->bitmap.Row(37)[40], blank) << "only there";
        bool bordered = false;
        for (int32_t y = 34; y <= 40; ++y) {
            for (int32_t x = 42; x <= 48; ++x) {
                bordered = bordered || canvas->bitmap.Row(y)[x] == highlight;
            }
        }
        EXPECT_EQ(bordered, c.border);
    }

    // The arrow points along its direction; with the highlight its outline
    // is drawn in the marked features' colour beneath it.
    for (const uint8_t lit : {uint8_t{0}, uint8_t{1}}) {
        MakeRequest(kWide, kTall);
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = kFeatureArrowAtPixel;
        feature->speed = 5.0f;
        feature->direction = 0.0f;
        feature->pixel_x = 40;
        feature->pixel_y = 40;
        ResourceHandle handle;
        ASSERT_EQ(RMRegisterResource(CountedPtr<SharedResource>(feature.Get()), handle), 0);
        DrawMarkedFeature(*request, handle, {8, 4}, lit);
        TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
        WritePng(lit != 0 ? "marked_arrow_highlighted" : "marked_arrow");
        int32_t top = kTall;
        int32_t bottom = -1;
        int32_t lit_pixels = 0;
        for (int32_t y = 0; y < kTall; ++y) {
            for (int32_t x = 0; x < kWide; ++x) {
                const uint8_t pixel = canvas->bitmap.Row(y)[x];
                if (pixel != blank) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                lit_pixels += pixel == highlight ? 1 : 0;
            }
        }
        // North up: the arrow's 58 pixels stand about its pivot, 34 below its tip.
        EXPECT_NEAR(top, 44 - 34, 3) << "its tip above the moved pixel";
        EXPECT_NEAR(bottom, 44 + 24, 4);
        EXPECT_EQ(lit_pixels > 0, lit != 0);
    }
    DeleteSymbolLibrary(kSymbols);
}

struct Collected {
    std::vector<std::string> names;
    double result = 1e9;
    std::atomic<uint8_t>* cancel = nullptr;
    int calls = 0;
};

double Collect(void* context, const CountedPtr<FeatureResource>& feature) {
    auto& collected = *static_cast<Collected*>(context);
    collected.names.push_back(TextOf(feature->name));
    ++collected.calls;
    if (collected.cancel != nullptr) {
        collected.cancel->store(1);
    }
    return collected.result;
}

// Each step offers the collector the points between the circle of the step
// before and its own: the two 100 units (0.05 nautical miles) away in the
// first, the one 2000 units (1.1 nautical miles) away in the third. The steps
// double from 0.3 nautical miles while they stay below the collector's last
// result.
TEST_F(FeatureSearchTest, TextSearchesWidenUntilTheCollectorsResult) {
    const maplib::Position centre = At(20, 15, kH);
    maplib::Feature far = PointAt(20, 15, "FAR");
    far.vertices.positions = {{centre.lat, centre.lon + 2000}};
    UseLibrary({Points()}, {{.category = 0, .features = {PointAt(21, 15, "NEAR"), far, PointAt(19, 15, "OTHER")}}},
               {{kLayer, 1}});
    const MPosition m{centre.lat, centre.lon};
    const RPosition r = RPositionFromMPosition(m);

    struct Case {
        uint8_t match;
        double result;
        int steps;
        std::vector<std::string> names;
    };
    for (const Case& c : {
             Case{0, 1.0, 3, {"NEAR", "OTHER", "FAR"}},  // 0.3, 0.6 and 1.2, which is not below 1.0
             Case{0, 0.1, 1, {"NEAR", "OTHER"}},
             Case{0, 1e9, 0, {"NEAR", "OTHER", "FAR"}},  // never full: until the square holds the whole world
             Case{1, 1.0, 3, {"NEAR"}},
         }) {
        Collected collected;
        collected.result = c.result;
        request->search = FeatureSearchState();
        RecursiveLockGuard library(service->library_lock);
        SearchFeaturesByText(*service, *request, r, m, CellStringFromText("NEAR", -1), CellString(), CellString(),
                             c.match, &Collect, &collected);
        // Every match is handed over once, in the step whose ring holds it.
        EXPECT_EQ(collected.names, c.names) << int(c.match) << " " << c.result;
        if (c.steps == 0) {
            const MRect& box = request->search.box;
            EXPECT_EQ(box.MinLat, -kMercatorPoleLat);
            EXPECT_EQ(box.MaxLat, kMercatorPoleLat);
            EXPECT_EQ(box.MinLon, -kMercatorLonLimit);
            EXPECT_EQ(box.MaxLon, kMercatorLonLimit);
            continue;
        }
        // The last square is that of the last step, 0.3 nautical miles
        // doubled steps - 1 times: it holds every position that far, and
        // little more.
        RPosition east = r;
        RPositionProject(east, 0.3 * std::pow(2.0, c.steps - 1), kHalfPi);
        const int32_t reach = MercatorLonDelta(MPositionFromRPosition(east).MLon, m.MLon);
        EXPECT_GE(request->search.box.MaxLon - m.MLon, reach) << int(c.match) << " " << c.result;
        EXPECT_LE(request->search.box.MaxLon - m.MLon, reach + 5) << int(c.match) << " " << c.result;
        EXPECT_EQ(request->search.found, 0);
        // The last square: about 1.2 nautical miles (2222 units) around.
        if (c.steps == 3) {
            EXPECT_NEAR(request->search.box.MaxLon - m.MLon, 2222, 30);
            EXPECT_EQ(request->search.covered_box.MaxLon, request->search.box.MaxLon);
        }
    }

    // A cancel set while a step runs ends the search after that step.
    std::atomic<uint8_t> cancel{0};
    Collected collected;
    collected.cancel = &cancel;
    request->search = FeatureSearchState();
    request->search.abort = &cancel;
    RecursiveLockGuard library(service->library_lock);
    SearchFeaturesByText(*service, *request, r, m, CellString(), CellString(), CellString(), 0, &Collect, &collected);
    EXPECT_EQ(collected.calls, 1) << "the record after the cancelled one is not read";
}

// A text search over a map whose every cell names one shared nested grid, in
// squares widening until they hold the whole world, reads that grid once and
// of it only the cells that reach each cell: its cost follows the file's
// size, not the square of it.
TEST_F(FeatureSearchTest, ATextSearchOverAGridThatEveryCellNamesCostsInProportionToTheFilesSize) {
    std::vector<int64_t> cells_read;
    for (const uint16_t n : {128, 256, 512}) {
        SCOPED_TRACE(n);
        library = MapLoaderOpenLibraryBytes(BytesOf(SharedNestedGridLibrary(n)), 3, 1, Cells("SHARED.qm7"));
        ASSERT_TRUE(library);
        service->libraries = {library};
        service->library_count = 1;
        const MRect whole = library->Rect();
        const MPosition m{(whole.MinLat + whole.MaxLat) / 2, (whole.MinLon + whole.MaxLon) / 2};
        Collected collected;
        request->search = FeatureSearchState();
        g_grid_cells_read = 0;
        {
            RecursiveLockGuard guard(service->library_lock);
            SearchFeaturesByText(*service, *request, RPositionFromMPosition(m), m, CellString(), CellString(),
                                 CellString(), 0, &Collect, &collected);
        }
        EXPECT_TRUE(collected.names.empty());
        cells_read.push_back(g_grid_cells_read);
        // The map's grid and the shared one, each once.
        EXPECT_GE(g_grid_cells_read, 2 * n);
        EXPECT_LE(g_grid_cells_read, 4 * n) << "cells read for a grid of " << n;
    }
    // Each doubling of the file about doubles the work (not four times it).
    for (size_t i = 1; i < cells_read.size(); ++i) {
        EXPECT_LE(cells_read[i], 3 * cells_read[i - 1]) << cells_read[i - 1] << " then " << cells_read[i];
    }
}

// Streets held by a grid nested two levels deep in the map's grid are
// found: the walk follows nested grids however deep.
TEST_F(FeatureSearchTest, TheNearestLineInAGridNestedTwoLevelsDeep) {
    maplib::Category streets = Lines(1);
    streets.flags = kCategoryNearestLine;
    streets.feature_mask = 0x020 | 0x040 | 0x100;
    maplib::Category grid;
    grid.table_name = "GRID";
    grid.klass = maplib::kRegion;
    grid.major = "Grid";
    maplib::Feature street = Polyline({At(2, 18, kH), At(38, 18, kH)});
    street.value = 9;
    street.text_indexes = {90};
    // Each grid one cell over the whole map, as the map's own.
    const auto level = [](std::vector<maplib::CellEntry> entries) {
        auto region = std::make_shared<maplib::Region>();
        region->origin = {-1000000, -1000000};
        region->cell_size = {2000000, 2000000};
        region->cells.resize(1);
        region->cells[0].entries = std::move(entries);
        return region;
    };
    const auto deeper = level({{.category = 0, .features = {street}}});
    const auto nested = level({{.category = 1, .nested = deeper}});
    UseLibrary({streets, grid}, {{.category = 1, .nested = nested}}, {{kLayer, 1}});
    service->libraries[0]->maps[0].MapSource = 2;
    const maplib::Position at = At(20, 15, kH);
    request->search = FeatureSearchState();
    uint8_t found = 0;
    uint16_t value = 0;
    U32List texts;
    BeginFeatureSearch(*service, *request, {at.lat, at.lon}, 1000, found, value, texts);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(value, 9);
}

TEST_F(FeatureSearchTest, TheNearestLineWithinTheDistance) {
    maplib::Category streets = Lines(1);
    streets.flags = kCategoryNearestLine;
    streets.feature_mask = 0x020 | 0x040 | 0x100;
    maplib::Category other = Lines(1);
    other.flags = kCategoryHitTest;
    maplib::Feature far = Polyline({At(2, 10, kH), At(38, 10, kH)});
    far.value = 7;
    far.text_indexes = {70};
    maplib::Feature near = Polyline({At(2, 18, kH), At(20, 18, kH), At(38, 26, kH)});
    near.value = 9;
    near.text_indexes = {90};
    maplib::Feature nearest_but_not_a_street = Polyline({At(2, 16, kH), At(38, 16, kH)});
    UseLibrary({streets, other},
               {{.category = 0, .features = {far, near}}, {.category = 1, .features = {nearest_but_not_a_street}}},
               {{kLayer, 1}});
    // Only street maps are read.
    service->libraries[0]->maps[0].MapSource = 2;
    const maplib::Position at = At(20, 15, kH);
    struct Case {
        int32_t distance;
        uint8_t found;
        uint16_t value;
    };
    for (const Case& c : {Case{1000, 1, 9}, Case{300, 1, 9}, Case{299, 0, 0}}) {
        request->search = FeatureSearchState();
        uint8_t found = 0;
        uint16_t value = 0;
        U32List texts;
        BeginFeatureSearch(*service, *request, {at.lat, at.lon}, c.distance, found, value, texts);
        EXPECT_EQ(found, c.found) << c.distance;
        EXPECT_EQ(value, c.value) << c.distance;
        if (found != 0) {
            ASSERT_EQ(texts.count, 1u);
            EXPECT_EQ(texts.values[0], 90u);
        }
    }
    service->libraries[0]->maps[0].MapSource = 0;
    uint8_t found = 1;
    uint16_t value = 0;
    U32List texts;
    BeginFeatureSearch(*service, *request, {at.lat, at.lon}, 1000, found, value, texts);
    EXPECT_EQ(found, 0) << "not a street map";
}

TEST(FeatureLabelRecords, TheLabelsTextAndItsFourTextRecord) {
    MapLoaderBeginScan();
    CountedPtr<MapLibraryFile> library =
        MapLoaderOpenLibraryBytes(BytesOf(maplib::WriteLibrary(SampleLibrary())), 3, 1, Cells("MAPS\\S.qm7"));
    ASSERT_TRUE(library);
    CellString text;
    FourTextRecord record;
    MapReadBudget meter = library->SearchBudget();
    // Label 1 names label text 0 and four-text record 3.
    ASSERT_TRUE(ReadFeatureLabelRecord(*library, 1, text, record, meter));
    EXPECT_EQ(Text(text), "label zero");
    EXPECT_EQ(Text(record.texts[0]), "Beta");
    EXPECT_EQ(record.value, 0xABCDEFu);
    EXPECT_FALSE(ReadFeatureLabelRecord(*library, 1000, text, record, meter));
    EXPECT_EQ(CellStringLength(text), 0);
    library = nullptr;
    MapLoaderBeginScan();
}

TEST_F(FeatureSearchTest, IsMarkedFeatureWantsThePositionAndTheName) {
    Mark(10, 10, "M");
    const maplib::Position at = At(10, 10, kH);
    EXPECT_TRUE(IsMarkedFeature(*request, {at.lat, at.lon}, CellStringFromText("M", -1)));
    EXPECT_FALSE(IsMarkedFeature(*request, {at.lat, at.lon}, CellStringFromText("N", -1)));
    EXPECT_FALSE(IsMarkedFeature(*request, {at.lat + 1, at.lon}, CellStringFromText("M", -1)));
}

}  // namespace
}  // namespace feature_search_tests
}  // namespace qp::testing
