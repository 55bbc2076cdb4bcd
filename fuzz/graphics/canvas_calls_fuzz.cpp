// Any bytes as a run of drawing calls on a canvas through a graphics handle,
// the way automation methods pass on what a program gives them: each call is
// one byte choosing the call, then its arguments taken whole from the input
// (32-bit coordinates and radii, 16-bit points, texts of any cells). The first
// two bytes choose the canvas size. Nothing may crash, read or write outside
// the pixels, or take longer than the pixels it can touch allow; every block
// is given back at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/graphics/bitmap.h"
#include "control/graphics/canvas.h"
#include "control/graphics/canvas_ref.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tool_tip.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/text/cell_string.h"

namespace {

// Decodes an input into calls on a canvas handle and aborts, which libFuzzer reports as a crash,
// when a check fails. The entry point takes three bytes to create the canvas and hands the rest to
// one Input, a cursor that two runs of RunCalls share. The first run draws through a handle with a
// canvas, the second through a handle whose canvas was taken away. The symbols are set up before
// heap usage is first noted, because they outlive the input, while everything else must be
// released by the final comparison.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A cursor over bytes it does not own, which must outlive it. Every read goes through U8, so the
// bounds test there covers the wider reads too.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool Empty() const { return pos_ >= size_; }
    // Past the end this gives 0 and stays put, so a call whose arguments are cut short still runs,
    // with zeros for the rest.
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
    int32_t I32() {
        // Built up unsigned, lowest byte first, so that a high top byte is not shifted into a sign
        // bit. The bytes 1, 2, 0, 0 give 513, and four bytes of 255 give -1.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(U8()) << (8 * i);
        }
        return static_cast<int32_t>(v);
    }
    // The braces fix the order of the two reads: x first, then y.
    qp::GRPoint Point() { return {I16(), I16()}; }
    // Up to 64 cells, each a character set byte and a code byte.
    qp::CellString Text() {
        qp::CellString text;
        // The remainder keeps the count within 0 to 64; a byte of 200 asks for 5 cells. The loop
        // also stops when the input ends, so with three bytes left at most two cells are made, the
        // second with code 0.
        const int32_t cells = U8() % 65;
        for (int32_t i = 0; i < cells && !Empty(); ++i) {
            const uint8_t set = U8();
            // Only sets 0 to 3 are produced: a set byte of 7 becomes 3.
            qp::CellStringAppendCell(text, qp::CharCell{static_cast<uint8_t>(set % 4), U8()});
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    // Never exceeds size_, since U8 alone moves it and only while it is below.
    size_t pos_ = 0;
};

// Symbol library 3 with a few symbols, one of them a fill pattern with
// transparent pixels and marks; kept for the whole run.
void SetUpSymbols() {
    // The static initialiser runs on the first call only, so later inputs reuse the same library
    // instead of creating it again.
    static const bool done = [] {
        if (qp::CreateSymbolLibrary(3, 3, 2) != 0) {
            std::abort();
        }
        const uint8_t pixels[3][12] = {{1, 2, 253, 254, 255, 3, 4, 5, 6, 7, 8, 9},
                                       {255, 9, 255, 9, 255, 9, 9, 255, 9, 255, 9, 255},
                                       {254, 254, 254, 253, 253, 253, 1, 1, 1, 255, 255, 255}};
        // Each size multiplies to 12, the number of bytes copied into every image below. A size
        // with another product needs the pixel table and the copy changed with it.
        const qp::GRSize sizes[3] = {{4, 3}, {3, 4}, {12, 1}};
        for (int32_t i = 0; i < 3; ++i) {
            qp::GRImage image;
            if (!qp::GRImageMake(image, sizes[i])) {
                std::abort();
            }
            std::memcpy(image.pixels.Get(), pixels[i], 12);
            if (qp::RegisterSymbol(3, i, image, {1, 1}) != 0) {
                std::abort();
            }
        }
        // Unlike the steps above, a refused alias does not abort here; it is kept in done and
        // caught by the Check that follows.
        return qp::RegisterSymbolAlias(3, 2, 10001) == 0;
    }();
    Check(done);
}

// Makes at most 48 calls, which bounds the time of one input, and stops earlier when the bytes run
// out. The other canvas is borrowed, so the caller must keep it alive.
void RunCalls(Input& in, qp::CanvasRef& handle, qp::GRCanvas* other) {
    for (int32_t calls = 0; calls < 48 && !in.Empty(); ++calls) {
        // Values 37 to 39 have no case and go to the default, so a byte of 77 lands there. Cases
        // with two labels are chosen about twice as often. A new case numbered 37 would take its
        // share from the default, and changing the divisor changes what existing inputs mean.
        switch (in.U8() % 40) {
            case 0:
                handle.SetColor(in.I32(), in.I32());
                break;
            case 1:
                handle.SetSchemeColor(in.I32(), in.I32());
                break;
            case 2:
                handle.SetFont(in.I32());
                break;
            case 3: {
                const qp::GRPoint a = in.Point();
                const qp::GRPoint b = in.Point();
                handle.SetClipRegion(a.x, a.y, b.x, b.y);
                break;
            }
            case 4:
                handle.SetLineWidth(static_cast<uint16_t>(in.I16()));
                break;
            case 5:
                handle.SetLinePattern(static_cast<uint32_t>(in.I32()), in.I32());
                break;
            case 6:
                handle.SetTickCounter(in.I32());
                break;
            case 7:
                // An even byte picks library 3, the one SetUpSymbols filled, which a random 32-bit
                // number would hardly ever name. An odd byte is followed by four more for the
                // number.
                handle.SetSymbolLibrary(in.U8() % 2 == 0 ? 3 : in.I32());
                break;
            case 8:
                handle.SetFillPatternSymbol(in.I32());
                break;
            case 9:
                handle.PushState();
                break;
            // Nothing pairs pushes with pops, so a pop with nothing pushed and pushes still open
            // at the end both occur.
            case 10:
                handle.PopState();
                break;
            case 11:
                handle.PlotClipped(in.I32(), in.I32());
                break;
            case 12: {
                const qp::GRPoint a = in.Point();
                const qp::GRPoint b = in.Point();
                handle.DrawLine(a.x, a.y, b.x, b.y, in.I32(), in.U8() % 2 != 0);
                break;
            }
            case 13:
                handle.DrawHLine(in.I32(), in.I32(), in.I32());
                break;
            case 14:
                handle.DrawVLine(in.I32(), in.I32(), in.I32());
                break;
            case 15: {
                const qp::GRPoint a = in.Point();
                const qp::GRPoint b = in.Point();
                handle.DrawArea(a.x, a.y, b.x, b.y, in.I32());
                break;
            }
            case 16:
                handle.DrawCircle(in.I32(), in.I32(), in.I32(), in.I32());
                break;
            case 17: {
                // The order in which a call's arguments are evaluated is left to the compiler.
                // Reading into locals, with a single read left in the call, keeps one input
                // meaning the same arc everywhere.
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                const int32_t sx = in.I32();
                const int32_t sy = in.I32();
                const int32_t ex = in.I32();
                const int32_t ey = in.I32();
                handle.DrawArc(x, y, sx, sy, ex, ey, in.I32());
                break;
            }
            case 18: {
                const std::array<qp::GRPoint, 3> points{in.Point(), in.Point(), in.Point()};
                const int32_t mode = in.I32();
                const int16_t angle = in.I16();
                const int32_t scale = in.I32();
                handle.DrawShape(points, mode, angle, scale, in.Point());
                break;
            }
            case 19: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                // One byte carries both switches, in bits 0 and 1; a value of 3 turns both on.
                const uint8_t flags = in.U8();
                handle.DrawSymbol(x, y, in.I32(), (flags & 1) != 0, (flags & 2) != 0);
                break;
            }
            case 20: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                handle.DrawWrappedSymbol(x, y, in.I32());
                break;
            }
            // The five polygon calls are chosen independently, so lines can arrive before any
            // polygon is started, and a layer can be ended twice or left open.
            case 21:
                handle.StartPolygonLayer();
                break;
            case 22:
                handle.StartPolygon(static_cast<uint32_t>(in.I32()));
                break;
            case 23:
            case 24: {
                const qp::GRPoint p = in.Point();
                handle.DrawPolygonLine(p.x, p.y);
                break;
            }
            case 25:
                handle.EndPolygon();
                break;
            case 26:
                handle.EndPolygonLayer();
                break;
            case 27:
            case 28: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                const auto style = static_cast<uint16_t>(in.I16());
                const int16_t angle = in.I16();
                handle.DrawText(x, y, style, angle, in.Text());
                break;
            }
            case 29: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                const auto style = static_cast<uint16_t>(in.I16());
                const int32_t start = in.I32();
                const int32_t stop = in.I32();
                const int32_t above = in.I32();
                const int32_t below = in.I32();
                handle.DrawHighlightText(in.Text(), x, y, style, start, stop, above, below);
                break;
            }
            case 30: {
                const int32_t x = in.I32();
                const int32_t y = in.I32();
                handle.DrawWrappedText(x, y, in.Text());
                break;
            }
            case 31: {
                qp::GRImage image;
                // Sides run from 0 to 8, so an image has at most 64 pixels and may have none.
                const qp::GRSize size{static_cast<uint16_t>(in.U8() % 9), static_cast<uint16_t>(in.U8() % 9)};
                // The pixels are tested as well as the result, as an empty image may have none to
                // fill. DrawBitmap is called in either case.
                if (qp::GRImageMake(image, size) && image.pixels) {
                    for (int32_t i = 0; i < size.width * size.height; ++i) {
                        image.pixels.Get()[i] = in.U8();
                    }
                }
                const qp::GRPoint p = in.Point();
                handle.DrawBitmap(p.x, p.y, image, in.U8() % 2 != 0);
                break;
            }
            case 32: {
                const qp::GRPoint a = in.Point();
                const qp::GRPoint b = in.Point();
                const qp::GRPoint d = in.Point();
                handle.MoveArea(a.x, a.y, b.x, b.y, d.x, d.y);
                break;
            }
            case 33: {
                const qp::GRPoint a = in.Point();
                const qp::GRPoint b = in.Point();
                const qp::GRPoint xs = in.Point();
                const qp::GRPoint ys = in.Point();
                handle.ScaleArea(a.x, a.y, b.x, b.y, xs.x, xs.y, ys.x, ys.y);
                break;
            }
            case 34:
            case 35: {
                // The cast makes -1 into 65535, so the requested area can reach far beyond the
                // source canvas of 9 by 7.
                const qp::GRSize size{static_cast<uint16_t>(in.I16()), static_cast<uint16_t>(in.I16())};
                const qp::GRPoint from = in.Point();
                const qp::GRPoint to = in.Point();
                const bool transparent = in.U8() % 2 != 0;
                if (in.U8() % 2 == 0) {
                    handle.CopyArea(size, other, from, to, transparent);
                } else {
                    handle.CopyWrappedArea(size, other, from, to, transparent);
                }
                break;
            }
            case 36: {
                const int32_t x1 = in.I32();
                const int32_t y1 = in.I32();
                const int32_t x2 = in.I32();
                const int32_t y2 = in.I32();
                const qp::CellString text = in.Text();
                // The box is drawn on a canvas reference, which cannot stand for a missing canvas,
                // and in the second run the handle has none. The arguments are read before this
                // test, so the bytes used do not depend on it.
                if (qp::GRCanvas* canvas = handle.Canvas()) {
                    (void)qp::DrawToolTipBox(*canvas, text, x1, y1, x2, y2);
                }
                break;
            }
            default: {
                // A circle or arc with small arguments near the canvas, where
                // the drawing is exercised rather than cut away.
                const int32_t x = static_cast<int8_t>(in.U8());
                const int32_t y = static_cast<int8_t>(in.U8());
                // Can be negative as well as positive, from -32768 to 32767.
                const int32_t r = in.I16();
                if (in.U8() % 2 == 0) {
                    handle.DrawCircle(x, y, r, in.U8() % 6);
                } else {
                    // With x, y and the added bytes within -128 to 127 and r in 16 bits, these
                    // sums cannot overflow 32 bits.
                    handle.DrawArc(x, y, x + r, y + static_cast<int8_t>(in.U8()), x - static_cast<int8_t>(in.U8()),
                                   y - r, in.U8() % 2);
                }
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three bytes go to creating the canvas. An input of exactly three is accepted: both runs then
    // make no calls, and only creation and release are exercised.
    if (size < 3) {
        return 0;
    }
    // Must come before the usage is noted: what the symbols keep allocated would otherwise count
    // as a leak of the first input.
    SetUpSymbols();
    const int32_t usage_before = qp::HeapUsage();
    {
        // Adding 1 rules out an empty canvas: widths are 1 to 48 and heights 1 to 40. Two bytes of
        // 100 give 5 by 21.
        const qp::GRSize canvas_size{static_cast<uint16_t>(data[0] % 48 + 1), static_cast<uint16_t>(data[1] % 40 + 1)};
        qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create(canvas_size, data[2] % 2, 0);
        qp::CountedPtr<qp::GRCanvas> other = qp::GRCanvas::Create({9, 7}, 0, 0);
        Check(canvas && other);
        qp::CanvasRef handle;
        handle.SetCanvas(canvas);
        Input in(data + 3, size - 3);
        RunCalls(in, handle, other.Get());
        // A second handle on the same canvas, as another caller would hold.
        qp::CanvasRef second;
        second.SetCanvas(canvas);
        // Leaves the handle without a canvas for the run below. That run continues where the first
        // stopped, so it has calls to make only when the first used up its 48 with bytes to spare.
        second.SetCanvas(nullptr);
        RunCalls(in, second, other.Get());
    }
    // Compared after the inner block has ended, when the handles and counted pointers have let go
    // of both canvases; inside it the canvases would still be counted.
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
