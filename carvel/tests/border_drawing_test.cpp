// The view transform, degrees to Mercator units, and the borders drawn into
// a device context, compared with golden rasters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "carvel/cut_engine.h"
#include "carvel/tests/cut_probe.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/pens.h"
#include "testsupport/ascii_raster.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace carvel {
namespace {

using platform::RGB;

// Checks how the engine maps between pixels and map units, what it draws for a given set of layer
// flags, and its conversion of degrees to Mercator units. For the drawing tests a fixture sets the
// view and the pens, adds two borders, and lets Draw paint into a small bitmap through a device
// context. Picture then turns each pixel into a letter, so that a failed comparison can be read as
// text. The Mercator results are compared with the output of the proj program, run as a separate
// process.
constexpr platform::COLORREF kWhite = RGB(255, 255, 255);

std::string Picture(const platform::Bitmap& bitmap) {
    return testsupport::RenderAscii(bitmap.Width(), bitmap.Height(), [&](int x, int y) {
        // Colours are matched exactly, and a pixel shows what was painted on it last. A colour
        // outside this list becomes '?', which none of the expected pictures contain, so a wrong
        // pen colour fails the comparison.
        switch (bitmap.Pixel(x, y)) {
            case kWhite:
                return '.';
            case 0x000000:  // nodes
                return 'n';
            case 0x00FF00:  // connecting lines
                return 'l';
            case 0x0000FF:  // corridors
                return 'c';
            case 0xFF0000:  // select boxes
                return 's';
            case 0x800080:  // tile squares
                return 't';
            default:
                return '?';
        }
    });
}

TEST(View, RangeSetsTheScaleAndPixelsMapBack) {
    CCutEngine engine;
    // The map corners come first, then the width and height in pixels: 1000 units over 100 pixels
    // give a scale of 10 units a pixel.
    EXPECT_EQ(engine.SetRange(0, 0, 1000, 500, 100, 50), 1);
    EXPECT_EQ(engine.attributes.scale, 10.0);
    const struct {
        int32_t row, column, y, x;
    } cases[] = {{0, 0, 500, 0}, {50, 100, 0, 1000}, {25, 1, 250, 10}};
    // CalcCoord overwrites its arguments, the row with y and the column with x, so each case is
    // copied first. Rows count down from the top of the view: row 25 becomes 500 - 25 * 10 = 250,
    // and column 1 becomes 10.
    for (const auto& c : cases) {
        int32_t row = c.row;
        int32_t column = c.column;
        engine.CalcCoord(row, column);
        EXPECT_EQ(row, c.y);
        EXPECT_EQ(column, c.x);
    }
    // A view of no width has no scale: refused, the old view stays.
    EXPECT_EQ(engine.SetRange(0, 0, 1000, 500, 0, 50), 0);
    EXPECT_EQ(engine.attributes.scale, 10.0);
}

TEST(View, LayerFlagsOfARowAndTheSharedTileFlag) {
    CCutEngine engine;
    EXPECT_TRUE(engine.SetLayers(0, 0));
    const CutRowAttributes& open = engine.attributes.rows[kOpenRow];
    // Adding the four flags checks them together: 0 when they are off, and 4 further down when
    // each of them is 1.
    EXPECT_EQ(open.draw_line + open.draw_select_box + open.draw_corridor + open.draw_nodes, 0);
    EXPECT_EQ(engine.attributes.draw_blocks, 0);
    // Bit 8 controls the tile squares and is kept once for both rows, so the latest call decides:
    // this one turns it on through row 1, and the call below, without bit 8, turns it off again.
    EXPECT_TRUE(engine.SetLayers(1, 8));
    EXPECT_EQ(engine.attributes.draw_blocks, 1);
    EXPECT_EQ(engine.attributes.rows[kClosedRow].draw_line, 0);
    EXPECT_TRUE(engine.SetLayers(1, 1 | 2 | 4 | 16));
    const CutRowAttributes& closed = engine.attributes.rows[kClosedRow];
    EXPECT_EQ(closed.draw_line + closed.draw_select_box + closed.draw_corridor + closed.draw_nodes, 4);
    EXPECT_EQ(engine.attributes.draw_blocks, 0);
    // Rows 0 and 1 are the ones accepted; a number on either side of them is refused.
    EXPECT_FALSE(engine.SetLayers(2, 31));
    EXPECT_FALSE(engine.SetLayers(-1, 31));
}

// A view of 40 x 24 pixels over 4000 x 2400 map units (100 units a pixel),
// tiles of 1000, one cut line with a turn (east along row 19, then north up
// column 20) and one rectangle (columns 26..36, rows 4..12), corridors 2
// pixels out, pens solid so that the picture is plain.
class Drawing : public ::testing::Test {
protected:
    Drawing() : bitmap(40, 24, kWhite), dc(bitmap) {
        engine.SetRange(0, 0, 4000, 2400, 40, 24);
        engine.attributes.block_size = 1000;
        engine.attributes.block_pen = {0, 1, 0x800080};
        for (CutRowAttributes& row : engine.attributes.rows) {
            row.corridor_half_width = 200;
            row.corridor_pen.style = 0;
            row.select_pen.style = 0;
            row.connection_pen.style = 0;
            row.node_size = 1;
            row.select_size = 1;
        }
        engine.AddPolyline(0);
        // At 100 units a pixel the column is x / 100 and the row (2400 - y) / 100, so (500, 500)
        // lands on column 5, row 19, and (2000, 1800) on column 20, row 6.
        for (const auto& [x, y] : {std::pair{500, 500}, {2000, 500}, {2000, 1800}}) {
            engine.AddPolyPoint(x, y);
        }
        engine.AddPolyline(1);
        // The fifth point repeats the first, which closes the rectangle.
        for (const auto& [x, y] : {std::pair{2600, 1200}, {3600, 1200}, {3600, 2000}, {2600, 2000}, {2600, 1200}}) {
            engine.AddPolyPoint(x, y);
        }
    }

    void SavePng(const std::string& name) {
        // Pictures are written only when this variable names a directory. A failed write marks the
        // test as failed, but the assertion leaves just this helper, so the raster comparison
        // after it still runs.
        const char* dir = std::getenv("QP_PNG_DIR");
        if (dir != nullptr) {
            ASSERT_TRUE(testsupport::WriteBitmapPng(bitmap, std::string(dir) + "/" + name));
        }
    }

    CCutEngine engine;
    // Declared before dc, which is built over it: members are constructed in this order and
    // destroyed in reverse, so the bitmap outlives its device context.
    platform::Bitmap bitmap;
    platform::DeviceContext dc;
};

TEST_F(Drawing, BordersWithTheirTiles) {
    EXPECT_EQ(engine.Draw(&dc, kDrawWithTiles), 1);
    SavePng("borders_with_tiles.png");
    // Tile edges fall every 10 pixels: y = 2000 is row 4 and y = 1000 is row 14. The squares are
    // painted over the borders, which is why those two rows show an unbroken run of t.
    EXPECT_RASTER(Picture(bitmap), R"(
        ....................t.........t.........
        ....................t.........t.........
        ....................t...cccccctcccccccc.
        ....................t...ccnnsstsssssscc.
        ..........tttttttttttttttttttttttttttttt
        ..........t........ntn..cslssstssssssnc.
        ..........t.......cntnc.cslscctccccslsc.
        ..........t.......cntnc.cslsc.t...cslsc.
        ..........t.......cstsc.cslsc.t...cslsc.
        ..........t.......cstsc.cslsc.t...cslsc.
        ..........t.......cstsc.cslscctccccslsc.
        ..........t.......cstsc.cnnncstssssslsc.
        ..........t.......cstsc.cn.ncltllllsssc.
        ..........t.......cstsc..nnnsstssssnncc.
        tttttttttttttttttttttttttttttttttttttttt
        t.........t.......cstsc.......t.........
        t.........t.......cstsc.......t.........
        t....ccccctccccccccstsc.......t.........
        t...nssssstssssssssstsc.......t.........
        t...nslllltllllllllstsc.......t.........
        t...nssssstssssssssntcc.......t.........
        t....ccccctccccccccctcc.......t.........
        t.........t.........t.........t.........
        t.........t.........t.........t.........
    )");
}

TEST_F(Drawing, WhileDraggingTheTilesWait) {
    // Nothing settled yet: flag 1 leaves the tile squares out.
    EXPECT_EQ(CutEngineProbe::Settled(engine), 0);
    EXPECT_EQ(engine.Draw(&dc, kDrawSettled), 1);
    SavePng("borders_while_dragging.png");
    // Without the squares the layers can be read across the eastward run: the line on row 19, the
    // select box 1 pixel out on rows 18 and 20, the corridor 2 pixels out on rows 17 and 21.
    EXPECT_RASTER(Picture(bitmap), R"(
        ........................................
        ........................................
        ........................ccccccccccccccc.
        ........................ccnnssssssssscc.
        ........................csssllllllllsnc.
        ...................nnn..cslssssssssssnc.
        ..................cn.nc.cslscccccccslsc.
        ..................cnnnc.cslsc.....cslsc.
        ..................cslsc.cslsc.....cslsc.
        ..................cslsc.cslsc.....cslsc.
        ..................cslsc.cslscccccccslsc.
        ..................cslsc.cnnncssssssslsc.
        ..................cslsc.cn.ncllllllsssc.
        ..................cslsc..nnnsssssssnncc.
        ..................cslsc...ccccccccccccc.
        ..................cslsc.................
        ..................cslsc.................
        .....ccccccccccccccslsc.................
        ....nssssssssssssssslsc.................
        ....nslllllllllllllsssc.................
        ....nssssssssssssssnncc.................
        .....cccccccccccccccccc.................
        ........................................
        ........................................
    )");
    // Any other flag draws nothing.
    platform::Bitmap blank(40, 24, kWhite);
    platform::DeviceContext blank_dc(blank);
    // Draw returns 1 here as well, so the return value does not tell whether anything was painted;
    // the picture has to.
    EXPECT_EQ(engine.Draw(&blank_dc, 0), 1);
    EXPECT_EQ(Picture(blank), Picture(platform::Bitmap(40, 24, kWhite)));
}

TEST_F(Drawing, HiddenLayersDrawNothing) {
    // The flags belong to one row each, so both rows must be cleared. Bit 8 goes with them, and
    // kDrawWithTiles then adds no squares either.
    EXPECT_TRUE(engine.SetLayers(0, 0));
    EXPECT_TRUE(engine.SetLayers(1, 0));
    EXPECT_EQ(engine.Draw(&dc, kDrawWithTiles), 1);
    EXPECT_EQ(Picture(bitmap), Picture(platform::Bitmap(40, 24, kWhite)));
}

TEST(Degrees, ToMercatorUnitsAsPROJHasThem) {
    QP_REQUIRE_PROGRAM("proj");
    const struct {
        double lon, lat;
    } cases[] = {{90, 0}, {0, 0}, {-122.5, 47.25}, {179.9, -60.0}, {3.5, 80.0}};
    std::ostringstream input;
    for (const auto& c : cases) {
        input << c.lon << " " << c.lat << "\n";
    }
    // proj reads one "longitude latitude" pair a line and answers with one "x y" pair a line, in
    // the same order. Six decimals are asked for because its usual two would be too coarse for the
    // tolerance of 1e-3.
    const auto result =
        testsupport::RunCommand({"proj", "+proj=merc", "+R=6356752.3142", "+units=m", "-f", "%.6f"}, input.str());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream lines(result.out);
    for (const auto& c : cases) {
        double x = 0, y = 0;
        // Output that ends early stops the test here instead of letting zeros be compared.
        ASSERT_TRUE(lines >> x >> y);
        double lon = c.lon, lat = c.lat;
        // The conversion works in place: lon becomes x and lat becomes y, so the messages print
        // the degrees from c.
        CCutEngine::Degree2Merc(lon, lat);
        EXPECT_NEAR(lon, x, 1e-3) << c.lon;
        EXPECT_NEAR(lat, y, 1e-3) << c.lat;
    }
    double lon = 90, lat = 0;
    CCutEngine::Degree2Merc(lon, lat);
    // A quarter of the way round the sphere is the radius times half of pi: 6356752.3142 *
    // 1.570796 gives about 9985163.
    EXPECT_NEAR(lon, 9985163.185, 1e-3);
    EXPECT_NEAR(lat, 0.0, 1e-6);  // tan of a quarter turn is not exactly 1 in doubles
}

}  // namespace
}  // namespace carvel
