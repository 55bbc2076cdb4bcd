// The shared library as the program reaches it: its three exports bound by name
// at their first call, and nothing else exported.
#include "pendrow/pendrow.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/dynlib/bound_function.h"
#include "platform/gdi/device_context.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"

namespace pendrow {
namespace {

constexpr platform::COLORREF kBlack = 0x000000;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

// Counts exact matches only, wherever they lie. A pixel drawn twice counts once, so the totals
// below are pixels covered and not pixels set.
int CountBlack(const platform::Bitmap& bitmap) {
    int count = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            count += bitmap.Pixel(x, y) == kBlack ? 1 : 0;
        }
    }
    return count;
}

// The order of the calls is the test: the same great circle is drawn before and after a polyline,
// and only the library's globals differ between the two. A polyline drawn earlier in the same
// process would spoil the first count.
TEST(PendrowLibrary, ExportsAreBoundByNameAndDrawOverTheLibrarysGlobals) {
    platform::BoundFunction<decltype(DrawAbsLine)> draw_abs_line(PENDROW_LIBRARY, "DrawAbsLine");
    platform::BoundFunction<decltype(DrawGreatCircleLine)> draw_great_circle_line(PENDROW_LIBRARY,
                                                                                  "DrawGreatCircleLine");
    platform::BoundFunction<decltype(DrawLine)> draw_line(PENDROW_LIBRARY, "DrawLine");

    // A view of 200 x 100 map units on 25 x 15 pixels; a horizontal line of 10
    // pixels, 9 in the great circle's slightly smaller scale.
    const MapPoint lower_left{0, 0};
    // The polyline spreads the extent over the size less 5 pixels, so 200 / 20 and 100 / 10 both
    // give 10 map units to a pixel. The line from x = 20 to x = 110 then covers columns 2 to 11.
    const MapPoint upper_right{200, 100};
    const MapPoint ends[] = {{20, 50}, {110, 50}};
    const auto fresh_canvas = [] { return platform::Bitmap(25, 15, kWhite); };

    // Freshly loaded, the clip bounds are all 0: double width adds no second row.
    platform::Bitmap circle_first = fresh_canvas();
    platform::DeviceContext circle_first_dc(circle_first);
    EXPECT_EQ(draw_great_circle_line(&ends[0], &ends[1], 8, 0, kBlack, 0, &lower_left, &upper_right, 25, 15,
                                     circle_first_dc.Handle()),
              1);
    EXPECT_EQ(CountBlack(circle_first), 9);

    // Type 8 adds the row below the line. This call sets the clip bounds before it draws, so both
    // rows of 10 pixels appear.
    platform::Bitmap polyline = fresh_canvas();
    platform::DeviceContext polyline_dc(polyline);
    EXPECT_EQ(draw_abs_line(ends, 2, 8, 0, kBlack, 0, &lower_left, &upper_right, 25, 15, polyline_dc.Handle()), 1);
    EXPECT_EQ(CountBlack(polyline), 20);

    // The same call as the first one, now with the polyline's bounds in force: 2 rows of 9 pixels.
    platform::Bitmap circle_after = fresh_canvas();
    platform::DeviceContext circle_after_dc(circle_after);
    draw_great_circle_line(&ends[0], &ends[1], 8, 0, kBlack, 0, &lower_left, &upper_right, 25, 15,
                           circle_after_dc.Handle());
    EXPECT_EQ(CountBlack(circle_after), 18);

    platform::Bitmap steps = fresh_canvas();
    platform::DeviceContext steps_dc(steps);
    // The zero first step keeps the first point on the base (20, 50). The second adds 10 * 9 = 90
    // to x and ends at (110, 50), the same line as `ends`.
    const MapStep step_list[] = {{0, 0}, {9, 0}};
    EXPECT_EQ(
        draw_line(&ends[0], step_list, 2, 10, 0, 0, kBlack, 0, &lower_left, &upper_right, 25, 15, steps_dc.Handle()),
        1);
    EXPECT_EQ(CountBlack(steps), 10);
}

TEST(PendrowLibrary, AnExportItDoesNotHaveIsAClearError) {
    // Naming a missing export raises nothing here, outside the try block; the error is expected
    // from Bind.
    platform::BoundFunction<decltype(DrawLine)> draw_circle(PENDROW_LIBRARY, "DrawCircle");
    try {
        draw_circle.Bind();
        FAIL() << "bound an export the library does not have";
    } catch (const platform::BindError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("Cannot find entry point 'DrawCircle' in library '") + PENDROW_LIBRARY + "'");
    }
}

TEST(PendrowLibrary, ExportsExactlyTheThreeDrawingCalls) {
    QP_REQUIRE_PROGRAM("nm");
    // -D reads the dynamic symbol table, and --defined-only drops the symbols that the library
    // merely imports. Those have no address column, which would shift the three fields read below.
    const auto result = testsupport::RunCommand({"nm", "-D", "--defined-only", PENDROW_LIBRARY});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::set<std::string> names;
    std::istringstream lines(result.out);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        names.insert(name);
    }
    // Comparing whole sets fails on a missing export as well as on an extra one.
    EXPECT_EQ(names, (std::set<std::string>{"DrawAbsLine", "DrawGreatCircleLine", "DrawLine"}));
}

}  // namespace
}  // namespace pendrow
