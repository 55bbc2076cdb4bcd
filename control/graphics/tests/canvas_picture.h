// Test helpers for canvases: ASCII pictures of their pixels, and PNG files
// written through the palette so that a failing picture can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/graphics/canvas.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp::test {

// '.' for colour 0, '1' to '9', then 'a' to 'z' for colours 10 to 35, '%',
// '@' and '~' for 253, 254 and 255, and '?' for anything else.
[[nodiscard]] char PixelChar(uint8_t pixel);
[[nodiscard]] uint8_t CharPixel(char c);
[[nodiscard]] std::string Picture(const GRCanvas& canvas);
// Sets the canvas's pixels from a picture as Picture writes it.
void Paint(GRCanvas& canvas, const std::string& picture);

// Writes the canvas as an RGB PNG through the palette; 255 shows as magenta.
[[nodiscard]] bool WriteCanvasPng(const GRCanvas& canvas, const std::string& path);

// Compares the canvas with the expected picture; on a difference also writes
// the canvas to <test name>.png in the working folder.
[[nodiscard]] ::testing::AssertionResult CanvasMatches(const GRCanvas& canvas, const std::string& expected);

// A canvas of the given size, cleared to colour 0, pen colour 1, fill colour 2.
[[nodiscard]] CountedPtr<GRCanvas> MakeCanvas(int width, int height, bool polygons = false);

// The graphics manager's total, read under the graphics lock: canvases may
// be destroyed meanwhile on the resource manager's thread.
[[nodiscard]] uint32_t GraphicsTotal();

// Every counted block of the test given back and the graphics manager's
// total at 0. Blocks that the process keeps from earlier tests (the runtime's
// directory) are not the test's.
class CanvasTest : public ::testing::Test {
protected:
    void TearDown() override;

    const int32_t heap_at_start_ = HeapUsage();
};

// The graphics manager put back as it is at load: no symbol libraries, the
// start schemes with scheme 0, backlight off.
void ResetGraphicsManager();

// As CanvasTest, with the graphics manager put back as it is at load.
class GraphicsManagerTest : public CanvasTest {
protected:
    void TearDown() override;
};

}  // namespace qp::test

#define EXPECT_CANVAS(canvas, expected) EXPECT_TRUE(::qp::test::CanvasMatches((canvas), (expected)))
