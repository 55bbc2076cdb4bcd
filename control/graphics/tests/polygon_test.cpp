// Polygon layers: edges toggle the plane, one pass paints it, even-odd across
// all polygons of a layer.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "control/graphics/canvas.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using PolygonTest = test::CanvasTest;

// One polygon: its vertices as given (close it by repeating the first).
void Polygon(GRCanvas& canvas, std::initializer_list<GRPoint> vertices, uint32_t fill_style = 0) {
    canvas.StartPolygon(fill_style);
    for (const GRPoint& v : vertices) {
        canvas.DrawPolygonLine(v.x, v.y);
    }
    canvas.EndPolygon();
}

TEST_F(PolygonTest, OverlappingSquaresInOneLayerLeaveTheirOverlapUnpainted) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(10, 8, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}});
    Polygon(*canvas, {{3, 3}, {8, 3}, {8, 7}, {3, 7}, {3, 3}});
    canvas->EndPolygonLayer();
    // Horizontal edges are painted as they come, so rows 3 and 5 of the
    // overlap are covered by the squares' own top and bottom edges.
    EXPECT_CANVAS(*canvas, R"(
        ..........
        .22222....
        .2222.....
        .22222222.
        .22..222..
        .2222222..
        ...22222..
        ...222222.
    )");
}

TEST_F(PolygonTest, TheSameSquaresInTwoLayersPaintTheOverlapTwice) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(10, 8, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}});
    canvas->EndPolygonLayer();
    canvas->SetColor(kColorFill, 3);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{3, 3}, {8, 3}, {8, 7}, {3, 7}, {3, 3}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, R"(
        ..........
        .22222....
        .2222.....
        .22333333.
        .2233333..
        .2233333..
        ...33333..
        ...333333.
    )");
}

TEST_F(PolygonTest, SlopedEdgesToggleAtTheirLeftmostPixelOfEachRow) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(10, 6, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{2, 1}, {8, 4}, {1, 4}, {2, 1}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, R"(
        ..........
        ..........
        ..2.......
        .2222.....
        .22222222.
        ..........
    )");
    // A leftward run that goes on past its vertex is painted left of it.
    CountedPtr<GRCanvas> run = test::MakeCanvas(10, 5, true);
    run->StartPolygonLayer();
    Polygon(*run, {{5, 0}, {8, 2}, {2, 4}, {5, 0}});
    run->EndPolygonLayer();
    EXPECT_CANVAS(*run, R"(
        ..........
        ....22....
        ....2222..
        ...2......
        ..........
    )");
}

TEST_F(PolygonTest, AnOpenPolygonLeavesItsRowsInvertedToTheRowEnd) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(10, 6, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{1, 1}, {5, 1}, {5, 4}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, R"(
        ..........
        .22222....
        .....22222
        .....22222
        .....22222
        ..........
    )");
}

TEST_F(PolygonTest, PatternFillsTakeThePatternAtTheirPositionAndSkipTransparentPixels) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(7, 6, true);
    canvas->StartPolygonLayer();
    canvas->StartPolygon(1);
    EXPECT_EQ(canvas->state.polygon_fill_style, 0u) << "no pattern: the fill colour";
    canvas->state.fill_pattern = CountedNew<GRBitmap>();
    ASSERT_TRUE(GRBitmapSetSize(*canvas->state.fill_pattern, {2, 2}));
    const uint8_t pattern[4] = {3, 4, 5, 255};
    std::memcpy(canvas->state.fill_pattern->pixels.Get(), pattern, 4);
    Polygon(*canvas, {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 1}}, 1);
    EXPECT_EQ(canvas->state.polygon_fill_style, 1u);
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, R"(
        .......
        ..5.5..
        .4343..
        ..5.5..
        .4343..
        .......
    )");
    // A pattern fill whose pattern has gone paints nothing.
    canvas->state.fill_pattern = nullptr;
    canvas->FillRect(0, 0, 6, 5, 0);
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, ".......\n.......\n.......\n.......\n.......\n.......\n");
}

TEST_F(PolygonTest, EndingALayerAgainPaintsTheSamePlane) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 4, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{1, 0}, {1, 3}, {4, 3}, {4, 0}, {1, 0}});
    canvas->FillRect(0, 0, 5, 3, 0);
    canvas->SetColor(kColorFill, 3);
    canvas->EndPolygonLayer();
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, ".333..\n.333..\n.333..\n.333..\n");
}

TEST_F(PolygonTest, PolygonsOffTheCanvasOrWithoutAPlaneDrawNothingOutside) {
    CountedPtr<GRCanvas> plain = test::MakeCanvas(6, 4);
    plain->StartPolygonLayer();
    Polygon(*plain, {{0, 0}, {5, 0}, {5, 3}, {0, 3}, {0, 0}});
    plain->EndPolygonLayer();
    EXPECT_CANVAS(*plain, "......\n......\n......\n......\n");

    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 4, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{-100, -100}, {300, -50}, {200, 300}, {-50, 200}, {-100, -100}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, "222222\n222222\n222222\n222222\n");
}

// A ring that starts at (-1, -1), as a clipper's corner beyond the canvas
// does: its first edge counts like any other.
TEST_F(PolygonTest, AVertexJustOffTheTopLeftCornerIsAVertexLikeAnyOther) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 4, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{-1, -1}, {-1, 2}, {3, 2}, {3, -1}, {-1, -1}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, "222...\n222...\n2222..\n......\n");
}

// Edges from vertices far off the canvas, steep and shallow, in every direction:
// where they cross the canvas they toggle the pixels they would if drawn whole.
TEST_F(PolygonTest, EdgesFromFarOffTheCanvasToggleWhereTheyCrossIt) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(24, 12, true);
    canvas->StartPolygonLayer();
    Polygon(*canvas, {{-3000, -2000}, {17, 9}, {-5, 30000}, {20000, -3}, {-3000, -2000}});
    Polygon(*canvas, {{-30000, 2}, {30000, 7}, {29000, 9}, {-31000, 3}, {-30000, 2}});
    Polygon(*canvas, {{12, -32768}, {13, 32767}, {3, 6}, {12, -32768}});
    canvas->EndPolygonLayer();
    EXPECT_CANVAS(*canvas, R"(
        .............22222222222
        ...22........22222222222
        ...222.......22222222222
        ...22222.....22222222222
        ...222222....22222222222
        ...22222222..22222222222
        222.........2...........
        ...2222222222.2222222222
        ...2222222222..222222222
        ...2222222222....2222222
        ...2222222222....2222222
        ...2222222222....2222222
    )");
}

}  // namespace
}  // namespace qp
