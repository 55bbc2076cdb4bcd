#include "pendrow/raster_line.h"

#include <cstdlib>

#include "pendrow/xor_palette.h"

namespace pendrow {
namespace {

// Takes the pattern's next bit and rotates the mask right past it.
bool NextPatternBit(uint16_t& pattern) {
    const bool on = (pattern & 1u) != 0;
    pattern = static_cast<uint16_t>((pattern >> 1) | (on ? 0x8000u : 0u));
    return on;
}

struct Offset {
    int dx;
    int dy;
};

// Draws the pixels that one line type makes for each pixel of a piece.
class PiecePainter {
public:
    PiecePainter(const LineGlobals& globals, LineStyle& style, int dx, int dy, bool along_x)
        : globals_(globals), style_(style), along_x_(along_x), tick_(TickStep(dx, dy)) {}

    void OutlineCap(int x, int y) {
        if (style_.type == kOutline) {
            SetIfInsideClip(x, y);
        }
    }

    void Pixel(int x, int y, int index) {
        const bool second = index % 2 == 1;
        switch (style_.type) {
            case kXor:
                SetXor(x, y);
                break;
            case kDotted:
                if (second) {
                    Set(x, y, globals_.colour);
                }
                break;
            case kDashed:
                if (NextPatternBit(style_.pattern)) {
                    Set(x, y, globals_.colour);
                }
                break;
            case kDashedXor:
                if (NextPatternBit(style_.pattern)) {
                    SetXor(x, y);
                }
                break;
            case kDoubleWidth:
                Set(x, y, globals_.colour);
                SetNeighbour(x, y, false);
                break;
            case kDoubleWidthXor:
                SetXor(x, y);
                SetNeighbour(x, y, true);
                break;
            case kSecondColour64:
            case kSecondColour1024:
                Set(x, y, globals_.second_colour);
                break;
            case kOutline:
                if (along_x_) {
                    SetIfInsideClip(x, y - 1);
                    SetIfInsideClip(x, y + 1);
                } else {
                    SetIfInsideClip(x - 1, y);
                    SetIfInsideClip(x + 1, y);
                }
                break;
            case kTicked:
                Set(x, y, globals_.colour);
                if (NextPatternBit(style_.pattern)) {
                    for (int k : {-2, -1, 1, 2}) {
                        SetIfInsideClip(x + k * tick_.dx, y + k * tick_.dy);
                    }
                }
                break;
            case kDottedDoubleWidth:
                if (second) {
                    Set(x, y, globals_.colour);
                    SetNeighbour(x, y, false);
                }
                break;
            default:
                Set(x, y, globals_.colour);
                break;
        }
    }

private:
    // The unit step across the line that ticks are made of.
    static Offset TickStep(int dx, int dy) {
        if (2 * std::abs(dx) < std::abs(dy)) {
            return {1, 0};
        }
        if (2 * std::abs(dy) < std::abs(dx)) {
            return {0, 1};
        }
        const bool same_sign = (dx >= 0) == (dy >= 0);
        return same_sign ? Offset{1, -1} : Offset{1, 1};
    }

    void Set(int x, int y, platform::COLORREF colour) { platform::SetPixelV(globals_.dc, x, y, colour); }

    void SetXor(int x, int y) { Set(x, y, XorColour(platform::GetPixel(globals_.dc, x, y), globals_.colour)); }

    // The pixel below a line that runs along x, right of one that runs along y,
    // kept inside the clip bound of its own axis.
    void SetNeighbour(int x, int y, bool xor_colour) {
        if (along_x_ ? y + 1 >= globals_.clip_bottom : x + 1 >= globals_.clip_right) {
            return;
        }
        const int nx = along_x_ ? x : x + 1;
        const int ny = along_x_ ? y + 1 : y;
        if (xor_colour) {
            SetXor(nx, ny);
        } else {
            Set(nx, ny, globals_.colour);
        }
    }

    void SetIfInsideClip(int x, int y) {
        if (x > globals_.clip_left && y > globals_.clip_top && x < globals_.clip_right && y < globals_.clip_bottom) {
            Set(x, y, globals_.colour);
        }
    }

    const LineGlobals& globals_;
    LineStyle& style_;
    const bool along_x_;
    const Offset tick_;
};

}  // namespace

void RasterLine(const LineGlobals& globals, LineStyle& style, PixelPoint from, PixelPoint to) {
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    const int sx = dx >= 0 ? 1 : -1;
    const int sy = dy >= 0 ? 1 : -1;
    const int adx = std::abs(dx);
    const int ady = std::abs(dy);
    const bool along_x = adx >= ady;
    PiecePainter painter(globals, style, dx, dy, along_x);

    // Bresenham along the major axis. Starting the error one lower when the
    // minor axis runs backward makes a piece and its reverse take the same pixels.
    int x = from.x;
    int y = from.y;
    int& major = along_x ? x : y;
    int& minor = along_x ? y : x;
    const int major_step = along_x ? sx : sy;
    const int minor_step = along_x ? sy : sx;
    const int major_delta = along_x ? adx : ady;
    const int minor_delta = along_x ? ady : adx;
    const int major_end = along_x ? to.x : to.y;

    painter.OutlineCap(along_x ? x - sx : x, along_x ? y : y - sy);
    int e = -major_delta - (minor_step < 0 ? 1 : 0);
    for (int index = 0;; ++index) {
        painter.Pixel(x, y, index);
        if (major == major_end) {
            break;
        }
        e += 2 * minor_delta;
        if (e >= 0) {
            minor += minor_step;
            e -= 2 * major_delta;
        }
        major += major_step;
    }
    painter.OutlineCap(along_x ? to.x + sx : to.x, along_x ? to.y : to.y + sy);

    // The last pixel of this piece is the first of the next: give it the same bit.
    if (style.type == kDashed) {
        style.pattern = static_cast<uint16_t>((style.pattern << 1) | (style.pattern >> 15));
    }
}

}  // namespace pendrow
