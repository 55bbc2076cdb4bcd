// The three drawing calls with arbitrary views, sizes, types, patterns and
// points: whatever the caller passes, drawing stays inside the device context
// and ends. Beyond that, what is drawn is checked where the harness knows it:
// - a line type that sets pixels (no exclusive or) paints only the call's two
//   colours;
// - for a window that fits the bitmap, nothing is painted right of or below
//   the drawing area the calls keep to, width - 5 and height - 5 pixels,
//   where the view's height at its width's scale stays within the 16 bits
//   of a pixel coordinate (beyond them the straight calls' coordinates wrap,
//   as the 16-bit stores they stand for did);
// - the relative polyline paints what the absolute polyline through the same
//   points paints;
// - a solid piece is a digital straight line: one pixel in every column (or
//   row) that it spans, each next to the last.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "pendrow/line_drawer.h"
#include "pendrow/map_view.h"
#include "pendrow/raster_line.h"
#include "platform/gdi/device_context.h"

namespace {

constexpr size_t kHeaderWords = 10;
// Each piece may run 65536 pixels: a few keep one run short.
constexpr size_t kMaxPoints = 8;
// Larger than the windows whose bounds are checked, so that pixels painted
// beyond them would show.
constexpr int kBitmapSide = 96;
constexpr int kCheckedWindow = 64;
constexpr platform::COLORREF kPaper = 0xFFFFFF;
// Pixel coordinates of this size keep clear of the ends of 16 bits.
constexpr double kUnwrappedPixels = 30000.0;

int32_t Word(const uint8_t* data, size_t index) {
    int32_t v;
    std::memcpy(&v, data + 4 * index, 4);
    return v;
}

// The colour that the bitmap keeps of one set to `colour`.
platform::COLORREF Kept(platform::COLORREF colour) {
    platform::Bitmap one(1, 1, kPaper);
    platform::DeviceContext dc(one);
    (void)platform::SetPixelV(dc.Handle(), 0, 0, colour);
    return platform::GetPixel(dc.Handle(), 0, 0);
}

bool SamePicture(const platform::Bitmap& a, const platform::Bitmap& b) {
    for (int y = 0; y < kBitmapSide; ++y) {
        for (int x = 0; x < kBitmapSide; ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// The painted pixels make one pixel per column of their span, each column's
// next to the last one's (or the same by rows, when they span more rows).
void CheckStraight(const platform::Bitmap& bitmap) {
    int min_x = kBitmapSide;
    int max_x = -1;
    int min_y = kBitmapSide;
    int max_y = -1;
    for (int y = 0; y < kBitmapSide; ++y) {
        for (int x = 0; x < kBitmapSide; ++x) {
            if (bitmap.Pixel(x, y) != kPaper) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
    }
    if (max_x < 0) {
        return;
    }
    const bool by_columns = max_x - min_x >= max_y - min_y;
    int last = -1;
    for (int major = by_columns ? min_x : min_y; major <= (by_columns ? max_x : max_y); ++major) {
        int found = -1;
        for (int minor = by_columns ? min_y : min_x; minor <= (by_columns ? max_y : max_x); ++minor) {
            const bool painted = (by_columns ? bitmap.Pixel(major, minor) : bitmap.Pixel(minor, major)) != kPaper;
            if (painted) {
                qpfuzz::Check(found < 0);
                found = minor;
            }
        }
        qpfuzz::Check(found >= 0);
        qpfuzz::Check(last < 0 || std::abs(found - last) <= 1);
        last = found;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 * kHeaderWords) {
        return 0;
    }
    const pendrow::MapPoint lower_left{Word(data, 0), Word(data, 1)};
    const pendrow::MapPoint upper_right{Word(data, 2), Word(data, 3)};
    const int32_t width = Word(data, 4);
    const int32_t height = Word(data, 5);
    const int32_t type = Word(data, 6);
    const int32_t pattern = Word(data, 7);
    const int32_t factor = Word(data, 8);
    const auto colour = static_cast<platform::COLORREF>(Word(data, 9));

    const uint8_t* rest = data + 4 * kHeaderWords;
    const size_t count = std::min((size - 4 * kHeaderWords) / sizeof(pendrow::MapPoint), kMaxPoints);
    std::vector<pendrow::MapPoint> points(kMaxPoints);
    std::vector<pendrow::MapStep> steps(kMaxPoints);
    std::memcpy(points.data(), rest, count * sizeof(pendrow::MapPoint));
    std::memcpy(steps.data(), rest, count * sizeof(pendrow::MapStep));
    const auto n = static_cast<int32_t>(count);
    const auto line_type = static_cast<uint16_t>(type);
    const bool exclusive_or =
        line_type == pendrow::kXor || line_type == pendrow::kDashedXor || line_type == pendrow::kDoubleWidthXor;
    const pendrow::MapView view = pendrow::MakeMapView(lower_left, upper_right);
    const bool checked_window =
        width >= 6 && width <= kCheckedWindow && height >= 6 && height <= kCheckedWindow &&
        (!view.IsUsable() ||
         static_cast<double>(view.extent_y) * static_cast<float>(width - 5) / static_cast<float>(view.extent_x) <=
             kUnwrappedPixels);

    // All three calls, in turn, on one bitmap.
    platform::Bitmap bitmap(kBitmapSide, kBitmapSide, kPaper);
    {
        platform::DeviceContext dc(bitmap);
        pendrow::LineDrawer drawer;
        drawer.DrawAbsLine(points.data(), n, type, pattern, colour, ~colour, &lower_left, &upper_right, width, height,
                           dc.Handle());
        drawer.DrawLine(points.data(), steps.data(), n, factor, type, pattern, colour, ~colour, &lower_left,
                        &upper_right, width, height, dc.Handle());
        drawer.DrawGreatCircleLine(&points[0], &points[1], type, pattern, colour, ~colour, &lower_left, &upper_right,
                                   width, height, dc.Handle());
    }
    const platform::COLORREF first = Kept(colour);
    const platform::COLORREF second = Kept(~colour);
    for (int y = 0; y < kBitmapSide; ++y) {
        for (int x = 0; x < kBitmapSide; ++x) {
            const platform::COLORREF pixel = bitmap.Pixel(x, y);
            if (pixel == kPaper) {
                continue;
            }
            qpfuzz::Check(exclusive_or || pixel == first || pixel == second);
            qpfuzz::Check(!checked_window || (x <= width - 5 && y <= height - 5));
        }
    }

    // The relative polyline against the absolute one through its points, each
    // on a bitmap of its own.
    std::vector<pendrow::MapPoint> absolute(kMaxPoints);
    const auto f = static_cast<int16_t>(factor);
    for (size_t i = 0; i < count; ++i) {
        const pendrow::MapPoint& from = i == 0 ? points[0] : absolute[i - 1];
        absolute[i] = {static_cast<int32_t>(static_cast<uint32_t>(from.x) + static_cast<uint32_t>(f * steps[i].dx)),
                       static_cast<int32_t>(static_cast<uint32_t>(from.y) + static_cast<uint32_t>(f * steps[i].dy))};
    }
    platform::Bitmap relative_picture(kBitmapSide, kBitmapSide, kPaper);
    platform::Bitmap absolute_picture(kBitmapSide, kBitmapSide, kPaper);
    {
        platform::DeviceContext dc(relative_picture);
        pendrow::LineDrawer drawer;
        drawer.DrawLine(points.data(), steps.data(), n, factor, type, pattern, colour, ~colour, &lower_left,
                        &upper_right, width, height, dc.Handle());
    }
    {
        platform::DeviceContext dc(absolute_picture);
        pendrow::LineDrawer drawer;
        drawer.DrawAbsLine(absolute.data(), n, type, pattern, colour, ~colour, &lower_left, &upper_right, width, height,
                           dc.Handle());
    }
    qpfuzz::Check(SamePicture(relative_picture, absolute_picture));

    // One solid piece.
    if (line_type == pendrow::kSolid && count >= 2 && Kept(colour) != kPaper) {
        platform::Bitmap piece(kBitmapSide, kBitmapSide, kPaper);
        platform::DeviceContext dc(piece);
        pendrow::LineDrawer drawer;
        drawer.DrawAbsLine(points.data(), 2, type, pattern, colour, ~colour, &lower_left, &upper_right, width, height,
                           dc.Handle());
        CheckStraight(piece);
    }
    return 0;
}
