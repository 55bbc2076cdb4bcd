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
    EXPECT_RASTER(Picture(), R"(
        222222222222
        ............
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

}  // namespace
}  // namespace feature_layer_tests
}  // namespace qp::testing
