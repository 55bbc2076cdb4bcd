// The feature-layer walk: layers read their own groups of a cell from its
// cursor, levels, switched-off categories and maps without the layer.
#include <gtest/gtest.h>

#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "testsupport/ascii_raster.h"

namespace qp::testing {
namespace feature_layer_tests {
namespace {

constexpr int32_t kH = 6;

maplib::Position P(double x, double y) {
    return At(x, y, kH);
}

class FeatureLayerTest : public DrawingTest {
protected:
    // Layer 100: an area; layer 200: a line of colour 3 (two levels) and one
    // of colour 4 (one level); layer 300: a line of colour 6.
    void SetUp() override {
        DrawingTest::SetUp();
        MakeRequest(12, kH);
        maplib::Category two_levels = LineCategory(200, Thin(3));
        two_levels.levels = 2;
        maplib::Category line4 = LineCategory(200, Thin(4));
        line4.table_name = "LINE4";
        maplib::Category line6 = LineCategory(300, Thin(6));
        line6.table_name = "LINE6";
        UseLibrary({AreaCategory(100, 2, 0), two_levels, line4, line6},
                   {{.category = 0, .features = {Ring({P(0, 0), P(11, 0), P(11, 1), P(0, 1)})}},
                    {.category = 1, .features = {Polyline({P(0, 2), P(5, 2)})}},
                    {.category = 2, .features = {Polyline({P(6, 2), P(11, 2)})}},
                    {.category = 3, .features = {Polyline({P(0, 4), P(11, 4)})}}},
                   {{100, 1}, {200, 2}, {300, 1}});
    }
    void Draw(uint16_t layer) {
        request->layer_code = layer;
        DrawFeatureLayer(*service, *request);
    }
};

TEST_F(FeatureLayerTest, LayersInOrderDrawTheirOwnGroups) {
    SetLayers({{100, 1}, {150, 1}, {200, 2}, {300, 1}});
    for (const uint16_t layer : {100, 150, 200, 300}) {
        Draw(layer);
    }
    // The area spans rows 0 and 1, its top and bottom edges painted.
    EXPECT_RASTER(Picture(), R"(
        222222222222
        222222222222
        333333444444
        ............
        666666666666
        ............
    )");
    WritePng("feature_layers");
    // The cell's cursor now stands at the last layer's group.
    const MapCell& cell = service->windows[0].visible_maps[0].cells[0];
    EXPECT_EQ(cell.current_layer, 300);
    EXPECT_EQ(cell.at_start, 0);
    EXPECT_EQ(cell.resume_offset, -1);
}

TEST_F(FeatureLayerTest, AGroupIsDrawnInTheLevelsItHas) {
    // Level 1 alone (the layer table says one more level than the map
    // needs): only the category with two levels.
    request->layer_code = 200;
    request->level = 1;
    DrawMapFeatures(*service, *request);
    EXPECT_RASTER(Picture(), R"(
        ............
        ............
        333333......
        ............
        ............
        ............
    )");
}

TEST_F(FeatureLayerTest, SwitchedOffCategoriesUnknownLayersAndHiddenMapsDrawNothing) {
    service->category_drawn[0][1] = 0;
    Draw(200);
    Draw(999);
    EXPECT_RASTER(Picture(), R"(
        ............
        ............
        ......444444
        ............
        ............
        ............
    )");
    ResetCursors();
    service->windows[0].window_map_options[0] = 0;
    Draw(300);
    EXPECT_RASTER(Picture(), R"(
        ............
        ............
        ......444444
        ............
        ............
        ............
    )");
}

TEST_F(FeatureLayerTest, AMapWithoutTheLayerDrawsNothingOfIt) {
    library->maps[0].layers = {{100, 1}, {300, 1}};
    Draw(200);
    EXPECT_RASTER(Picture(), R"(
        ............
        ............
        ............
        ............
        ............
        ............
    )");
}

TEST_F(FeatureLayerTest, AnAbortedRequestStopsAtOnce) {
    request->aborted = 1;
    Draw(100);
    Draw(300);
    EXPECT_RASTER(Picture(), R"(
        ............
        ............
        ............
        ............
        ............
        ............
    )");
}

// A hostile file whose cells all share one list with a long line: the walk
// of a layer reads at most some times the file's size and then ends, leaving
// the later cells unread.
TEST_F(FeatureLayerTest, CellsSharingOneListEndTheWalkWithinItsBudget) {
    maplib::Feature line = Polyline({P(0, 4), P(11, 4)});
    for (int i = 0; i < 400; ++i) {
        line.vertices.positions.push_back(P(i % 2 == 0 ? 0 : 11, 4));
    }
    maplib::Category long_lines = LineCategory(300, Thin(6));
    long_lines.table_name = "LONG";
    maplib::Category later = LineCategory(400, Thin(3));
    later.table_name = "LATER";
    UseLibrary({long_lines, later},
               {{.category = 0, .features = {line}}, {.category = 1, .features = {Polyline({P(0, 1), P(11, 1)})}}},
               {{300, 1}, {400, 1}});
    constexpr uint32_t kShared = 2000;
    VisibleMap& visible = service->windows[0].visible_maps[0];
    ASSERT_EQ(visible.cell_count, 1);
    const MapCell one = visible.cells[0];
    visible.cells = CountedArrayNew<MapCell>(kShared);
    for (uint32_t i = 0; i < kShared; ++i) {
        visible.cells[static_cast<int32_t>(i)] = one;
    }
    visible.cell_count = static_cast<uint16_t>(kShared);
    Draw(300);
    uint32_t read = 0;
    for (uint32_t i = 0; i < kShared; ++i) {
        // A cell read up to layer 300's end waits at layer 400's group.
        read += visible.cells[static_cast<int32_t>(i)].resume_offset != -1 ? 1 : 0;
    }
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 100u) << "cells read of " << kShared;
    // The line is drawn all the same.
    EXPECT_NE(Picture().find('6'), std::string::npos);
}

}  // namespace
}  // namespace feature_layer_tests
}  // namespace qp::testing
