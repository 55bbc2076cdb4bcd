// Canvas pictures and PNG files for tests.
#include "control/graphics/tests/canvas_picture.h"

#include <vector>

#include "control/graphics/graphics_manager.h"
#include "control/graphics/palette.h"
#include "control/runtime/memory/counted_heap.h"
#include "testsupport/ascii_raster.h"
#include "testsupport/png_writer.h"

namespace qp::test {

// Turns canvas pixels into text and into PNG files, and text back into pixels, so that tests can
// state drawings as pictures and compare them. Picture and Paint walk the bitmap and translate
// each pixel through PixelChar and CharPixel. CanvasMatches compares the text first and writes the
// PNG only when it differs. The fixtures' TearDown functions check that a test gave back its
// canvases and counted blocks, after any reset of the graphics manager.
char PixelChar(uint8_t pixel) {
    if (pixel == 0) {
        return '.';
    }
    if (pixel < 10) {
        return static_cast<char>('0' + pixel);
    }
    if (pixel < 36) {
        return static_cast<char>('a' + pixel - 10);
    }
    switch (pixel) {
        case 253:
            return '%';
        case 254:
            return '@';
        case 255:
            return '~';
        default:
            return '?';
    }
}

// Undoes PixelChar only where a character stands for one colour. Everything else gives 0, so
// colour 100, shown as '?', comes back as 0.
uint8_t CharPixel(char c) {
    if (c >= '1' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    switch (c) {
        case '%':
            return 253;
        case '@':
            return 254;
        case '~':
            return 255;
        default:
            return 0;
    }
}

std::string Picture(const GRCanvas& canvas) {
    return testsupport::RenderAscii(canvas.bitmap.width, canvas.bitmap.height,
                                    [&](int x, int y) { return PixelChar(canvas.bitmap.Row(y)[x]); });
}

// Rows shorter than the canvas leave the pixels to their right as they were, while '.' does write
// colour 0.
void Paint(GRCanvas& canvas, const std::string& picture) {
    const std::string rows = testsupport::NormalizeAscii(picture);
    int x = 0;
    int y = 0;
    for (const char c : rows) {
        if (c == '\n') {
            ++y;
            x = 0;
            continue;
        }
        if (x < canvas.bitmap.width && y < canvas.bitmap.height) {
            canvas.bitmap.Row(y)[x] = CharPixel(c);
        }
        // Counts on past the right edge, so the surplus of a long row is dropped and does not run
        // into the next row.
        ++x;
    }
}

bool WriteCanvasPng(const GRCanvas& canvas, const std::string& path) {
    const int width = canvas.bitmap.width;
    const int height = canvas.bitmap.height;
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t pixel = canvas.bitmap.Row(y)[x];
            // Three bytes per pixel without row padding: on a canvas 4 wide, pixel (1, 2) starts
            // at (2 * 4 + 1) * 3 = 27.
            uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // Colours from kPaletteSize up have no entry to read, so they get a fixed magenta.
            if (pixel < kPaletteSize) {
                const PaletteEntry& entry = GraphicsPalette()[pixel];
                out[0] = entry.red;
                out[1] = entry.green;
                out[2] = entry.blue;
            } else {
                out[0] = 255;
                out[1] = 0;
                out[2] = 255;
            }
        }
    }
    return testsupport::WritePngRgb(path, width, height, rgb.data(), static_cast<size_t>(width) * 3);
}

::testing::AssertionResult CanvasMatches(const GRCanvas& canvas, const std::string& expected) {
    ::testing::AssertionResult result = testsupport::AsciiRasterEquals(Picture(canvas), expected);
    if (!result) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".png";
        // Names of parameterised tests contain '/', which would otherwise be taken as a folder in
        // the path.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        if (WriteCanvasPng(canvas, name)) {
            result << "canvas written to " << name << "\n";
        }
    }
    return result;
}

// The sizes are narrowed to 16 bits, so they must lie within 0 to 65535.
CountedPtr<GRCanvas> MakeCanvas(int width, int height, bool polygons) {
    CountedPtr<GRCanvas> canvas =
        GRCanvas::Create({static_cast<uint16_t>(width), static_cast<uint16_t>(height)}, polygons ? 1 : 0, 0);
    canvas->SetColor(kColorPen, 1);
    canvas->SetColor(kColorFill, 2);
    return canvas;
}

uint32_t GraphicsTotal() {
    GraphicsManager& manager = TheGraphicsManager();
    // Held until the return value has been copied out.
    RecursiveLockGuard guard(manager.lock);
    return manager.total;
}

void CanvasTest::TearDown() {
    EXPECT_EQ(GraphicsTotal(), 0u) << "a canvas outlived its test";
    // heap_at_start_ was read when the fixture was constructed, before SetUp and the test body
    // ran.
    EXPECT_EQ(HeapUsage(), heap_at_start_) << "counted blocks leaked";
}

void ResetGraphicsManager() {
    for (int32_t id = 0; id < kSymbolLibraryCount; ++id) {
        DeleteSymbolLibrary(id);
    }
    GraphicsManager& manager = TheGraphicsManager();
    manager.schemes = StartColorSchemes();
    manager.color_scheme = 0;
    manager.backlight = 0;
    manager.last_brightness = kNoBrightnessYet;
}

void GraphicsManagerTest::TearDown() {
    // The reset has to come first: blocks still held by symbol libraries would otherwise count as
    // leaks in the base check.
    ResetGraphicsManager();
    CanvasTest::TearDown();
}

}  // namespace qp::test
