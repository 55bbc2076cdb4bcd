// The polygon clipper: rings cut by the canvas stay closed.
#include <gtest/gtest.h>

#include <vector>

#include "control/mapdb/drawing/polygon_clipper.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "testsupport/ascii_raster.h"

namespace qp::testing {
namespace {

class PolygonClipperTest : public DrawingTest {
protected:
    // Fills the rings in colour 2 through the clipper on a 12 x 8 canvas.
    std::string Fill(const std::vector<std::vector<PixelPoint>>& rings) {
        MakeRequest(12, 8);
        GraphicsHandle& g = *request->graphics;
        g.SetColor(kColorFill, 2);
        g.StartPolygonLayer();
        for (const auto& ring : rings) {
            ClipStartPolygon(*request, ring[0], 0);
            for (size_t i = 1; i < ring.size(); ++i) {
                ClipPolygonLine(*request, ring[i]);
            }
            ClipEndPolygon(*request, 0);
        }
        g.EndPolygonLayer();
        return Picture();
    }
};

// The regions about a box from column 0 to column 12 and from row 0 to row 7.
TEST_F(PolygonClipperTest, RegionsRunClockwiseFromTheTopLeftCorner) {
    struct Case {
        PixelPoint p;
        int32_t region;
    };
    const Case cases[] = {{{5, 4}, -1},  {{-3, -3}, 0}, {{0, 0}, 0},  {{5, -1}, 1},  {{5, 0}, 1},  {{11, -2}, 1},
                          {{12, -2}, 2}, {{20, 4}, 3},  {{12, 4}, 3}, {{11, 4}, -1}, {{12, 7}, 4}, {{11, 7}, 5},
                          {{5, 9}, 5},   {{-1, 30}, 6}, {{0, 4}, 7},  {{1, 1}, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClipRegion(12, 7, c.p), c.region) << c.p.x << "," << c.p.y;
    }
}

TEST_F(PolygonClipperTest, RingInsideIsFilledAsItStands) {
    EXPECT_RASTER(Fill({{{2, 1}, {8, 1}, {8, 5}, {2, 5}}}), R"(
        ............
        ..2222222...
        ..222222....
        ..222222....
        ..222222....
        ..2222222...
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, RingCutByAnEdgeIsClosedAlongIt) {
    // From inside out over the right edge and back.
    EXPECT_RASTER(Fill({{{6, 2}, {30, 2}, {30, 5}, {6, 5}}}), R"(
        ............
        ............
        ......222222
        ......222222
        ......222222
        ......222222
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, RingWhoseEdgeLiesOnTheLastColumnKeepsTheFillRule) {
    // Not cut: its right side is its own, and fills up to it, not over it.
    EXPECT_RASTER(Fill({{{6, 2}, {11, 2}, {11, 5}, {6, 5}}}), R"(
        ............
        ............
        ......222222
        ......22222.
        ......22222.
        ......222222
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, RingCutByTheTopAndBottomEdgesFillsTheirRowsAsTheOthers) {
    // Its right side is its own in every row: the first and last rows, where
    // the canvas cuts it, end where the rows between end.
    EXPECT_RASTER(Fill({{{3, -5}, {7, -5}, {7, 20}, {3, 20}}}), R"(
        ...2222.....
        ...2222.....
        ...2222.....
        ...2222.....
        ...2222.....
        ...2222.....
        ...2222.....
        ...2222.....
    )");
}

TEST_F(PolygonClipperTest, RingAroundACornerWalksTheBorderThroughIt) {
    // Out over the top, round the top-right corner outside, in over the
    // right edge.
    EXPECT_RASTER(Fill({{{5, 3}, {5, -10}, {40, -10}, {40, 3}}}), R"(
        .....2222222
        .....2222222
        .....2222222
        .....2222222
        ............
        ............
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, RingThatSurroundsTheCanvasFillsIt) {
    EXPECT_RASTER(Fill({{{-10, -10}, {50, -10}, {50, 50}, {-10, 50}}}), R"(
        222222222222
        222222222222
        222222222222
        222222222222
        222222222222
        222222222222
        222222222222
        222222222222
    )");
}

TEST_F(PolygonClipperTest, RingBesideTheCanvasDrawsNothing) {
    // Above the canvas, spanning three border regions without closing data.
    EXPECT_RASTER(Fill({{{-20, -5}, {40, -5}, {40, -30}, {-20, -30}}}), R"(
        ............
        ............
        ............
        ............
        ............
        ............
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, HalfTurnPastACornerGoesTheWayTheRingWent) {
    // From inside out over the top to far top-left, then past the top-right
    // corner far down to the bottom right, and back inside over the right
    // edge: the part inside the canvas holds the top-right corner.
    EXPECT_RASTER(Fill({{{5, 4}, {-1, -100}, {100, 10}}}), R"(
        .....2222222
        .....2222222
        .....2222222
        .....2222222
        .....2222222
        ............
        ............
        ............
    )");
}

TEST_F(PolygonClipperTest, RingCrossingTheCanvasTwiceKeepsBothPieces) {
    // A band from left of the canvas to right of it, open at neither end.
    EXPECT_RASTER(Fill({{{-5, 2}, {20, 2}, {20, 4}, {-5, 4}}}), R"(
        ............
        ............
        222222222222
        222222222222
        222222222222
        ............
        ............
        ............
    )");
}

}  // namespace
}  // namespace qp::testing
