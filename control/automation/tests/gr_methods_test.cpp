// The graphics methods through the control: canvases in the canvas table, the
// tool-tip box and where it goes, reversed coordinates, the canvas copied into
// a device context, and the bitmap texts and colour arrays checked against
// their stated sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/automation/canvas_copy.h"
#include "control/automation/tests/control_test_support.h"
#include "control/graphics/font_table.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/palette.h"
#include "control/graphics/text_layout.h"
#include "platform/automation/safe_array.h"
#include "testsupport/bitmap_png.h"

namespace qp::testing {
namespace {

using platform::BString;
using platform::Variant;

// The smallest rectangle around the pixels that are not the background; all
// -1 when every pixel is.
struct Box {
    // Drawn counts coordinates from 0, so -1 cannot be a real edge, and a default Box stands for
    // "nothing drawn" wherever a test expects {} or Box{}.
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    friend bool operator==(const Box&, const Box&) = default;
};

// Found by googletest through the namespace of Box, so that a failed comparison prints the two
// rectangles as corners instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// Each test gets its own control with an empty canvas table. Tests draw through the control's
// methods and then read the canvas bitmap directly with Drawn, so a result is judged by the pixels
// and not only by the status answered.
class GRMethods : public ::testing::Test {
protected:
    void SetUp() override {
        control.Attach();
        // A background that neither the tool-tip's frame nor its fill has.
        for (const uint8_t c : {uint8_t{63}, uint8_t{62}, uint8_t{61}}) {
            // Three candidates against two excluded values leave at least one that passes. If
            // colours 11 and 12 were 63 and 62, the loop would settle on 61. Drawn relies on this:
            // a frame or fill in the background colour would be invisible to it and the measured
            // box too small.
            if (c != GetColorValue(11) && c != GetColorValue(12)) {
                background = c;
                break;
            }
        }
    }
    void TearDown() override {
        // Releases every slot, whether or not the test still holds a canvas there, so tests may
        // return early from an ASSERT or release canvases themselves.
        for (int32_t slot = 0; slot < kCanvasSlots; ++slot) {
            control->GRReleaseCanvas(slot);
        }
    }

    // A canvas of the table, cleared to the background.
    int32_t NewCanvas(int16_t w, int16_t h) {
        // The seed -7 is neither a slot number nor the -1 of a full table, so the check for >= 0
        // also catches a handle that was not written.
        int32_t handle = -7;
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // this function returns the handle.
        EXPECT_EQ(control->GRRequestCanvas(w, h, 3, 1, &handle), 0);
        EXPECT_GE(handle, 0);
        control->GRSetColor(handle, kColorFill, background);
        // Corners are inclusive, hence w - 1 and h - 1: a canvas of 200 x 100 is cleared from
        // (0,0) to (199,99). The fill colour stays at the background after the call, so a test
        // that wants another fill must set it.
        control->GRSetClipRegion(handle, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1));
        control->GRDrawArea(handle, 0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), 0);
        return handle;
    }
    // The handle must name a canvas that is still in the table, since neither step of the lookup
    // is checked here.
    GRCanvas& CanvasOf(int32_t handle) { return *control->GetCanvas(handle)->Canvas(); }

    // Scans row by row and grows the box around each pixel that differs from the background. With
    // pixels at (4,7) and (2,9) the box starts as (4,7)-(4,7) and ends as (2,7)-(4,9). Anything
    // drawn in the background colour goes unseen.
    Box Drawn(int32_t handle) {
        const GRBitmap& b = CanvasOf(handle).bitmap;
        Box box;
        for (int32_t y = 0; y < b.height; ++y) {
            for (int32_t x = 0; x < b.width; ++x) {
                if (b.Row(y)[x] != background) {
                    // The first pixel found must replace the -1 edges outright; otherwise the
                    // minimum of -1 and x would keep left and top at -1.
                    if (box.left < 0) {
                        box = {x, y, x, y};
                    }
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        }
        return box;
    }
    // The first argument of each recorded ErrorPerformingCommand event, in firing order. The sink
    // keeps collecting until its events are cleared, so a test that checks several calls clears it
    // before each.
    std::vector<int32_t> Errors() const {
        std::vector<int32_t> errors;
        for (const RecordedEvent& e : control.sink.events) {
            if (e.id == QuillaneEvent::ErrorPerformingCommand::kId) {
                errors.push_back(e.args.at(0).I4Value());
            }
        }
        return errors;
    }

    ControlRef control;
    uint8_t background = 63;
};

// The wrapped size of a tool-tip text, as the box is made from it.
TextExtent ToolTipExtent(const char* text) {
    // Measured with the library's own wrapping rather than fixed numbers, so the expected boxes
    // follow the font. The callers add 6 to the width and to the height to get the outer size of
    // the box.
    CellString wrapped;
    TextExtent extent;
    EXPECT_EQ(GRClient({}).WrapText(kToolTipFont, CellStringFromText(text, -1), 314, wrapped, extent), 0);
    return extent;
}

// The expected rules: the box starts one column right of X2, pushed left if it would pass the last
// column, and ends one row above Y1. If that would start above row 0, it goes to the row below Y2,
// and if it does not fit there either, the answer is 0 and the canvas stays untouched.
TEST_F(GRMethods, TheToolTipBoxGoesRightOfTheRectangleAboveOrBelowIt) {
    const char* kText = "Lighthouse";
    const TextExtent e = ToolTipExtent(kText);
    const int32_t w = e.width + 6, h = e.height + 6;
    // Without a real text width the expected boxes would be made of the margin alone and would
    // prove nothing about the text.
    ASSERT_GT(e.width, 0);
    constexpr int16_t kW = 200, kH = 100;
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        int16_t answer;
        Box box;
    };
    // The edges are tried one step apart. Y1 = h puts the top at row 0, while Y1 = h - 1 would
    // need row -1 and sends the box below. Below, Y2 = kH - h - 1 ends on the last row, kH - 1; Y2
    // = kH - h + 1 would end on kH + 1 and is refused. X2 = 32767 is the case where X2 + 1 no
    // longer fits in 16 bits.
    const Case cases[] = {
        {"above, right of X2", 5, 60, 20, 70, 1, {21, 60 - h, 20 + w, 59}},
        {"X1 plays no part", 150, 60, 20, 70, 1, {21, 60 - h, 20 + w, 59}},
        {"touching the top edge", 5, static_cast<int16_t>(h), 20, 70, 1, {21, 0, 20 + w, h - 1}},
        {"no room above: below Y2", 5, static_cast<int16_t>(h - 1), 20, 30, 1, {21, 31, 20 + w, 30 + h}},
        {"moved left to the last column", 5, 60, 190, 70, 1, {kW - w, 60 - h, kW - 1, 59}},
        {"at the end of the short range", 5, 60, 32767, 70, 1, {kW - w, 60 - h, kW - 1, 59}},
        {"no room above nor below", 5, 2, 20, static_cast<int16_t>(kH - h + 1), 0, {}},
        {"fits exactly below", 5, 2, 20, static_cast<int16_t>(kH - h - 1), 1, {21, kH - h, 20 + w, kH - 1}},
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case, so a box left by the case before cannot widen the one
        // measured.
        const int32_t canvas = NewCanvas(kW, kH);
        EXPECT_EQ(control->GRDrawToolTip(canvas, kText, c.x1, c.y1, c.x2, c.y2), c.answer) << c.name;
        EXPECT_EQ(Drawn(canvas), c.box) << c.name;
        control->GRReleaseCanvas(canvas);
    }
    // A text that wraps, next to a rectangle drawn in the pen colour, to look at.
    constexpr int16_t kPictureW = 360, kPictureH = 140;
    const int32_t canvas = NewCanvas(kPictureW, kPictureH);
    control->GRSetColor(canvas, kColorPen, 3);
    control->GRDrawArea(canvas, 20, 80, 40, 100, 20);
    const char* kLong = "Harbour light, flashing white every four seconds, visible twelve nautical miles";
    EXPECT_EQ(control->GRDrawToolTip(canvas, kLong, 20, 80, 40, 100), 1);
    platform::Bitmap surface(kPictureW, kPictureH);
    platform::DeviceContext dc(surface);
    ASSERT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, canvas), 0);
    // Without the variable the picture goes to the working directory. The folder must exist and be
    // writable, because a failed write fails the test.
    const char* folder = std::getenv("QP_TEST_OUTPUT");
    EXPECT_TRUE(
        testsupport::WriteBitmapPng(surface, (folder != nullptr ? std::string(folder) + "/" : "") + "gr_tool_tip.png"));
}

TEST_F(GRMethods, ToolTipsThatCannotBeDrawn) {
    // Wider than the canvas.
    int32_t canvas = NewCanvas(30, 60);
    // The rectangle is at the left edge, yet moving the box cannot help: it is wider than the 30
    // columns there are. The answer is 0 and no part of the box may be left on the canvas.
    EXPECT_EQ(control->GRDrawToolTip(canvas, "A tool-tip far wider than its canvas", 0, 50, 0, 55), 0);
    EXPECT_EQ(Drawn(canvas), Box{});
    // An empty text answers 1 and draws nothing.
    control->GRReleaseCanvas(canvas);
    canvas = NewCanvas(200, 100);
    EXPECT_EQ(control->GRDrawToolTip(canvas, "", 5, 60, 20, 70), 1);
    EXPECT_EQ(Drawn(canvas), Box{});
    // A CanvasHandle that names no canvas.
    EXPECT_EQ(control->GRDrawToolTip(19, "text", 5, 60, 20, 70), 0);
    EXPECT_EQ(control->GRDrawToolTip(-1, "text", 5, 60, 20, 70), 0);
}

// Equal coordinates are valid and draw one pixel; an end one less than its start is the first
// reversed case. A reversed call must both fire the event and leave the canvas as it was, so each
// row checks the two together.
TEST_F(GRMethods, ReversedCoordinatesFireErrorPerformingCommandAndDrawNothing) {
    const int32_t canvas = NewCanvas(20, 20);
    control->GRSetColor(canvas, kColorPen, 3);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the control and
        // the canvas come in as arguments.
        void (*draw)(CQuillaneCtrl&, int32_t);
        bool error;
        Box box;
    };
    const Case cases[] = {
        {"vertical line, Y2 = Y1", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawVLine(h, 4, 7, 7); }, false, {4, 7, 4, 7}},
        {"vertical line, Y2 = Y1 - 1", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawVLine(h, 4, 7, 6); }, true, {}},
        {"vertical line down", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawVLine(h, 4, 7, 9); }, false, {4, 7, 4, 9}},
        {"horizontal line, X2 = X1", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawHLine(h, 4, 7, 4); }, false,
         {4, 7, 4, 7}},
        {"horizontal line, X2 = X1 - 1", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawHLine(h, 4, 7, 3); }, true, {}},
        {"area, X1 > X2", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawArea(h, 5, 2, 4, 3, 0); }, true, {}},
        {"area, Y1 > Y2", [](CQuillaneCtrl& c, int32_t h) { c.GRDrawArea(h, 2, 5, 3, 4, 0); }, true, {}},
    };
    for (const Case& c : cases) {
        // Events and pixels both persist from case to case, so both are cleared before each draw.
        control.sink.events.clear();
        control->GRSetColor(canvas, kColorFill, background);
        control->GRDrawArea(canvas, 0, 0, 19, 19, 0);
        c.draw(*control, canvas);
        // The braces make a list with one element of value 0, so exactly one event is expected,
        // not merely some.
        EXPECT_EQ(Errors(), c.error ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << c.name;
        EXPECT_EQ(Drawn(canvas), c.box) << c.name;
    }
}

TEST_F(GRMethods, TheCanvasTableAndSizes) {
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < kCanvasSlots; ++i) {
        int32_t handle = -7;
        ASSERT_EQ(control->GRRequestCanvas(4, 3, 0, 0, &handle), 0);
        // Slots are handed out from 0 upwards in a fresh table, which lets the lines below use 7
        // and 3 as handles without storing them.
        EXPECT_EQ(handle, i);
    }
    // The library gives the canvas; the full table answers -1.
    int32_t handle = -7;
    // Status 0 together with handle -1: a caller has to look at the handle, not only at the
    // status, to know whether it got a canvas.
    EXPECT_EQ(control->GRRequestCanvas(4, 3, 0, 0, &handle), 0);
    EXPECT_EQ(handle, -1);
    int16_t x = 9, y = 9;
    EXPECT_EQ(control->GRGetSize(7, &x, &y), 0);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    // Also frees a slot, so the refusal of the zero width further down cannot be put down to a
    // full table.
    control->GRReleaseCanvas(7);
    x = 9;
    EXPECT_EQ(control->GRGetSize(7, &x, &y), GraphicsHandle::kNoCanvasHandle);
    EXPECT_EQ(x, 9) << "the outs are the size only when the status is 0";
    // A size of 0 is refused.
    EXPECT_EQ(control->GRRequestCanvas(0, 3, 0, 0, &handle), 1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(control->GRFlush(3), 0);
    int16_t notify = 42;
    EXPECT_EQ(control->GRWaitForNotify(3, &notify, 100), 0);
    // The out argument still holds its seed, so the call answers 0 without writing a notification.
    EXPECT_EQ(notify, 42);
}

TEST_F(GRMethods, AFivePixelWideCanvasCopiesExactlyItsPixels) {
    const int32_t canvas = NewCanvas(5, 3);
    GRCanvas& c = CanvasOf(canvas);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // Values 1 to 15, each used once: the last pixel, x = 4 and y = 2, gets 1 + 2 * 5 + 4
            // = 15. A copy that slipped by a column or a row would therefore show the wrong
            // colour.
            c.bitmap.Row(y)[x] = static_cast<uint8_t>(1 + y * 5 + x);
        }
    }

    // Exactly 5 x 3 pixels reach the context, at the destination.
    const platform::COLORREF kUntouched = platform::RGB(1, 2, 3);
    platform::Bitmap surface(9, 6, kUntouched);
    platform::DeviceContext dc(surface);
    EXPECT_EQ(control->GRCopyCanvas(dc.Number(), 2, 1, canvas), 0);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            // The canvas lands on columns 2 to 6 and rows 1 to 3, and everything around it must
            // keep the surface's first colour.
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            if (!inside) {
                EXPECT_EQ(surface.Pixel(x, y), kUntouched) << x << "," << y;
                continue;
            }
            const PaletteEntry p = GraphicsPalette()[static_cast<size_t>(1 + (y - 1) * 5 + (x - 2))];
            EXPECT_EQ(surface.Pixel(x, y), platform::RGB(p.red, p.green, p.blue)) << x << "," << y;
        }
    }

    // A destination partly off the context copies only what lands on it.
    for (const auto& [dx, dy] : {std::pair{-2, -1}, std::pair{6, 4}, std::pair{-5, 0}}) {
        platform::Bitmap clipped(9, 6, kUntouched);
        platform::DeviceContext clipped_dc(clipped);
        EXPECT_EQ(control->GRCopyCanvas(clipped_dc.Number(), static_cast<int16_t>(dx), static_cast<int16_t>(dy), canvas),
                  0);
        for (int32_t y = 0; y < 6; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                // Maps the surface pixel back to the canvas; a result outside 5 x 3 means that no
                // canvas pixel covers it.
                const int32_t cx = x - dx;
                const int32_t cy = y - dy;
                if (cx < 0 || cx >= 5 || cy < 0 || cy >= 3) {
                    EXPECT_EQ(clipped.Pixel(x, y), kUntouched) << dx << "," << dy << ": " << x << "," << y;
                    continue;
                }
                const PaletteEntry p = GraphicsPalette()[static_cast<size_t>(1 + cy * 5 + cx)];
                EXPECT_EQ(clipped.Pixel(x, y), platform::RGB(p.red, p.green, p.blue))
                    << dx << "," << dy << ": " << x << "," << y;
            }
        }
    }
    // No canvas, or no such context: -1.
    EXPECT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, 18), -1);
    EXPECT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, 20), -1);
    EXPECT_EQ(control->GRCopyCanvas(0, 0, 0, canvas), -1);
    EXPECT_EQ(control->GRCopyCanvas(dc.Number() + 1000, 0, 0, canvas), -1);
}

TEST_F(GRMethods, RunsOfOneColourCopyAsEveryOtherPixel) {
    // Runs of random length from 1 to 35, so that over 200 rows each length
    // starts and ends on every offset within the copy's groups of sixteen, in
    // rows whose width is no multiple of sixteen.
    constexpr int16_t kWidth = 61;
    constexpr int16_t kHeight = 200;
    const int32_t canvas = NewCanvas(kWidth, kHeight);
    GRCanvas& c = CanvasOf(canvas);
    // A fixed seed, and the generator's raw output reduced with % instead of a library
    // distribution: the standard fixes the former's sequence but not the latter's, so a failure
    // repeats on any platform.
    std::mt19937 random(91);
    uint8_t colour = 0;
    // Pixels still to write in the current run. It is not reset at the end of a row, so runs carry
    // over into the next one and begin there at varying offsets.
    int32_t left = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (left == 0) {
                // Among the palette's first 22 entries, which differ from each
                // other: the rest are black.
                colour = static_cast<uint8_t>((colour + 1 + random() % 21) % 22);
                left = 1 + static_cast<int32_t>(random() % 35);
            }
            c.bitmap.Row(y)[x] = colour;
            --left;
        }
    }
    // Onto the whole of a surface, and onto part of a wider one, each cleared
    // and sharing its pixels with another bitmap, which keeps them.
    const platform::COLORREF kCleared = platform::RGB(9, 8, 7);
    // An offset of 3 shifts the destination against the source, so the two no longer line up on
    // the same group of sixteen.
    for (const int16_t dx : {int16_t{0}, int16_t{3}}) {
        platform::Bitmap surface(kWidth + dx, kHeight, kCleared);
        // Must be taken before the copy: it shares the surface's pixels, and a copy that wrote
        // into them without separating the two first would change this one too.
        const platform::Bitmap kept = surface;
        platform::DeviceContext dc(surface);
        ASSERT_EQ(control->GRCopyCanvas(dc.Number(), dx, 0, canvas), 0);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < surface.Width(); ++x) {
                // ASSERT rather than EXPECT, so a broken copy reports its first wrong pixel and
                // not thousands.
                ASSERT_EQ(kept.Pixel(x, y), kCleared);
                if (x < dx) {
                    ASSERT_EQ(surface.Pixel(x, y), kCleared);
                    continue;
                }
                const PaletteEntry p = GraphicsPalette()[c.bitmap.Row(y)[x - dx]];
                ASSERT_EQ(surface.Pixel(x, y), platform::RGB(p.red, p.green, p.blue)) << x << "," << y;
            }
        }
    }
}

// Order of events: the writer takes the lock, fills the upper half, starts the copy on another
// thread, fills the lower half and lets the lock go. A copy that did not wait could pick up rows
// 16 to 31 still in the background colour.
TEST_F(GRMethods, TheCopyWaitsForAFrameBeingWritten) {
    const int32_t canvas = NewCanvas(64, 32);
    GRCanvas& c = CanvasOf(canvas);
    const platform::COLORREF kCleared = platform::RGB(1, 2, 3);
    platform::Bitmap surface(64, 32, kCleared);
    platform::DeviceContext dc(surface);
    std::promise<void> half_written;
    // Declared out here because the writer assigns it and this thread reads it. That is sound only
    // after the join below.
    std::future<bool> copy;
    // A writer that holds the canvas's lock while it writes a frame, as the
    // plotter does when it copies a finished frame in.
    std::thread writer([&] {
        // Held to the end of the lambda, so it covers both halves and the start of the copy.
        RecursiveLockGuard guard(c.lock);
        for (int32_t y = 0; y < 16; ++y) {
            std::memset(c.bitmap.Row(y), 9, 64);
        }
        half_written.set_value();
        // The copy started now can only see the whole frame.
        copy = std::async(std::launch::async, [&] { return CopyCanvasToContext(c, &dc, 0, 0); });
        for (int32_t y = 16; y < 32; ++y) {
            std::memset(c.bitmap.Row(y), 9, 64);
        }
    });
    half_written.get_future().wait();
    // The join comes before get(), since only then is the assignment to the future certain to be
    // complete and visible here.
    writer.join();
    ASSERT_TRUE(copy.get());
    const PaletteEntry p = GraphicsPalette()[9];
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(surface.Pixel(x, y), platform::RGB(p.red, p.green, p.blue)) << x << "," << y;
        }
    }
}

TEST_F(GRMethods, BitmapTextsAreCheckedAgainstTheirSizes) {
    const int32_t canvas = NewCanvas(8, 8);
    // The length is given explicitly, as the text is raw pixel bytes, one per pixel, and not
    // characters.
    const BString pixels("\x01\x02\x03\x04\x05\x06", 6);
    // Five bytes short of 2 x 3: nothing drawn.
    control->GRDrawBitmap(canvas, 1, 1, 2, 3, pixels.substr(0, 5));
    EXPECT_EQ(Drawn(canvas), Box{});
    // A negative width gives a product of -6, which must not pass for a size that six bytes
    // satisfy.
    control->GRDrawBitmap(canvas, 1, 1, -2, 3, pixels);
    EXPECT_EQ(Drawn(canvas), Box{});
    control->GRDrawBitmap(canvas, 1, 1, 2, 3, pixels);
    EXPECT_EQ(Drawn(canvas), (Box{1, 1, 2, 3}));
    // The bytes run along the rows: canvas pixel (2,3) is column 1, row 2 of the bitmap, so index
    // 2 * 2 + 1 = 5, the sixth byte.
    EXPECT_EQ(CanvasOf(canvas).bitmap.Row(3)[2], 6);

    ASSERT_EQ(control->GRCreateSymbolLibrary(7, 4, 2), 0);
    EXPECT_EQ(control->GRRegisterSymbol(7, 1, 2, 3, pixels.substr(0, 5), 0, 0), kSymbolBadSymbol);
    EXPECT_EQ(control->GRRegisterAndTranslateSymbol(7, 2, 2, 3, pixels.substr(0, 5), 0, 0), kSymbolBadSymbol);
    GRSize size;
    // The refused registration must not leave a symbol behind under number 1, which is then
    // registered properly.
    EXPECT_NE(GetSymbolSize(7, 1, size), 0);
    EXPECT_EQ(control->GRRegisterSymbol(7, 1, 2, 3, pixels, 0, 0), 0);
    EXPECT_EQ(GetSymbolSize(7, 1, size), 0);
    EXPECT_EQ(size, (GRSize{2, 3}));
    // Symbol libraries are reached through free functions and not through the canvas table, so
    // TearDown does not remove this one.
    DeleteSymbolLibrary(7);
}

TEST_F(GRMethods, ColourSchemeArraysAreCheckedAgainstTheirCount) {
    auto array = platform::SafeArray::Create(platform::VT_UI1, 0, 3);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(array->Put(i, static_cast<uint8_t>(40 + i)));
    }
    // The array moves into the variant and is not usable through its old name afterwards; the
    // variant serves all the calls below.
    const Variant colours = Variant::Array(std::move(array));
    UserColorScheme before;
    GRClient({}).GetUserColorScheme(before);
    // The array has three elements: 4 is the first count beyond it, 100 is far beyond, and -1 is
    // below any valid count. Each must leave the whole scheme as it was.
    for (const int16_t count : {int16_t{4}, int16_t{-1}, int16_t{100}}) {
        control->GRSetUserColorScheme(count, colours);
        UserColorScheme now;
        GRClient({}).GetUserColorScheme(now);
        EXPECT_EQ(now.NumColors, before.NumColors) << count;
        EXPECT_EQ(now.colors, before.colors) << count;
    }
    // A count smaller than the array is accepted and takes its first elements, here 40 and 41 of
    // 40, 41, 42.
    control->GRSetUserColorScheme(2, colours);
    UserColorScheme now;
    GRClient({}).GetUserColorScheme(now);
    EXPECT_EQ(now.NumColors, 2);
    EXPECT_EQ(now.colors[0], 40);
    EXPECT_EQ(now.colors[1], 41);
    // The scheme is read through a separate client, so it outlives this control and has to be put
    // back for later tests. The array carries the full colour table while the count is the old
    // NumColors.
    auto restore = platform::SafeArray::Create(platform::VT_UI1, 0, static_cast<int32_t>(before.colors.size()));
    std::memcpy(restore->Data(), before.colors.data(), before.colors.size());
    control->GRSetUserColorScheme(static_cast<int16_t>(before.NumColors), Variant::Array(std::move(restore)));
}

TEST_F(GRMethods, TheScreenAndTheMethodsThatDoNothing) {
    int16_t colors = 0, w = 0, h = 0, contrast = 0, brightness = 0;
    double aspect = 0;
    EXPECT_EQ(control->GRGetScreenInfo(&colors, &w, &h, &contrast, &brightness, &aspect), 0);
    EXPECT_EQ(std::vector<int32_t>({colors, w, h, contrast, brightness}), std::vector<int32_t>({64, 640, 480, 10, 10}));
    EXPECT_EQ(aspect, 1.0);
    int16_t value = -1;
    EXPECT_EQ(control->GRGetColorValue(12, &value), 0);
    EXPECT_EQ(value, GetColorValue(12));
    control->GRSetBacklight(5);
    // Seeded with the opposite of the expected answer, so the 1 must have been written. Any
    // comparison with the 5 that was set would fail: it reads back as 1.
    int16_t on = 0;
    control->GRGetBacklight(&on);
    EXPECT_EQ(on, 1);
    control->GRSetBacklight(0);
    control->GRGetBacklight(&on);
    EXPECT_EQ(on, 0);
    int16_t tw = 0, th = 0;
    EXPECT_EQ(control->GRGetStringInfo(kToolTipFont, "Abc", &tw, &th), 0);
    EXPECT_GT(tw, 0);
    EXPECT_GT(th, 0);
}

// Needs no control, because the lookup goes by id alone. Callers bound to the numbers depend on
// them, so a changed id breaks them even when the name stays.
TEST(GRAndPLRows, EveryMethodIsReachableByItsDispatchId) {
    const std::pair<platform::DispId, std::string_view> rows[] = {
        {17, "GRRequestCanvas"}, {18, "GRReleaseCanvas"}, {19, "GRGetSize"}, {20, "GRDisplayCanvas"},
        {21, "GRGetScreenInfo"}, {22, "GRSetGraphicsPriority"}, {23, "GRSetScreenOptions"},
        {24, "GRGetScreenOptions"}, {25, "GRPurgeGraphics"}, {26, "GRGetColorValue"}, {27, "GRFlush"},
        {28, "GRDrawText"}, {29, "GRDrawHighlightText"}, {30, "GRDrawLine"}, {31, "GRDrawVLine"},
        {32, "GRDrawHLine"}, {33, "GRDrawArea"}, {34, "GRDrawCircle"}, {35, "GRDrawArc"},
        {36, "GRStartPolygonLayer"}, {37, "GRStartPolygon"}, {38, "GRDrawPolygonLine"}, {39, "GREndPolygon"},
        {40, "GREndPolygonLayer"}, {41, "GRCopyArea"}, {42, "GRScaleArea"}, {43, "GRSetColor"}, {44, "GRSetFont"},
        {45, "GRSetClipRegion"}, {46, "GRNotifySender"}, {47, "GRSetFillPatternSymbol"}, {48, "GRDrawBitmap"},
        {54, "GRDrawToolTip"}, {59, "GRGetStringInfo"}, {68, "GRWaitForNotify"}, {72, "GRSetUserColorScheme"},
        {174, "GRSetBacklight"}, {184, "GRGetBacklight"}, {233, "GRSetLinePattern"},
        {234, "GRCreateSymbolLibrary"}, {235, "GRRegisterSymbolAlias"}, {236, "GRRegisterSymbol"},
        {237, "GRRegisterAndTranslateSymbol"}, {246, "GRCopyCanvas"}, {247, "GRDrawSymbol"},
        {264, "PLDrawFrame"}, {245, "PLAbortFrame"},
    };
    for (const auto& [id, name] : rows) {
        const QuillaneMethod* m = FindQuillaneMethod(id);
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->name, name) << id;
    }
}

TEST_F(GRMethods, DrawingThroughTheDispatcherMatchesTheTypedCall) {
    const int32_t canvas = NewCanvas(10, 10);
    // The arguments stand in the order of the typed call: canvas, X1, Y1, X2, Y2 and a last 0. The
    // box (2,3)-(6,3) comes out only if the dispatcher keeps that order. Id 30 is GRDrawLine in
    // the table above.
    std::vector<Variant> args = {Variant::I4(canvas), Variant::I2(2), Variant::I2(3), Variant::I2(6), Variant::I2(3),
                                 Variant::I4(0)};
    Variant result;
    control->GRSetColor(canvas, kColorPen, 4);
    ASSERT_EQ(control->Invoke(30, args, &result), platform::S_OK);
    EXPECT_EQ(Drawn(canvas), (Box{2, 3, 6, 3}));
}

}  // namespace
}  // namespace qp::testing
