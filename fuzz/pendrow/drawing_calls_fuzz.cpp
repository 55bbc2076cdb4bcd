// The three drawing calls with arbitrary views, sizes, types, patterns and
// points: whatever the caller passes, drawing stays inside the device context
// and ends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pendrow/line_drawer.h"
#include "platform/gdi/device_context.h"

namespace {

constexpr size_t kHeaderWords = 10;
// Each piece may run 65536 pixels: a few keep one run short.
constexpr size_t kMaxPoints = 8;

int32_t Word(const uint8_t* data, size_t index) {
    int32_t v;
    std::memcpy(&v, data + 4 * index, 4);
    return v;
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

    platform::Bitmap bitmap(48, 48, 0xFFFFFF);
    platform::DeviceContext dc(bitmap);
    pendrow::LineDrawer drawer;
    const auto n = static_cast<int32_t>(count);
    drawer.DrawAbsLine(points.data(), n, type, pattern, colour, ~colour, &lower_left, &upper_right, width, height,
                       dc.Handle());
    drawer.DrawLine(points.data(), steps.data(), n, factor, type, pattern, colour, ~colour, &lower_left, &upper_right,
                    width, height, dc.Handle());
    drawer.DrawGreatCircleLine(&points[0], &points[1], type, pattern, colour, ~colour, &lower_left, &upper_right, width,
                               height, dc.Handle());
    return 0;
}
