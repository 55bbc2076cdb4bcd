// Golden rasters written as ASCII art in the test source: one character per
// pixel, one line per row. Blank lines and the indentation of each line are
// ignored, so pictures can be indented with the code; spaces are therefore not
// pixel characters (use '.' for the background).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

// The picture of a w x h raster, `pixel(x, y)` giving each character.
[[nodiscard]] std::string RenderAscii(int width, int height, const std::function<char(int x, int y)>& pixel);

// Art without blank lines and indentation, rows ended by '\n'.
[[nodiscard]] std::string NormalizeAscii(const std::string& art);

// Success when the two pictures are equal after normalising; otherwise a message
// with both pictures and the rows that differ.
[[nodiscard]] ::testing::AssertionResult AsciiRasterEquals(const std::string& actual, const std::string& expected);

}  // namespace testsupport

#define EXPECT_RASTER(actual, expected) EXPECT_TRUE(::testsupport::AsciiRasterEquals((actual), (expected)))
