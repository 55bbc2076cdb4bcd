// The graphics manager object and its colour schemes.
#include "control/graphics/graphics_manager.h"

namespace qp {
namespace {

constexpr ColorScheme kScheme0 = {
    255, 15, 0,  7,  8,  15, 7,  0,  15, 15,  // 0-9
    1,   14, 0,  15, 8,  8,  15, 8,  7,  7,   // 10-19
    8,   7,  0,  15, 7,  8,  12, 15, 15, 0,   // 20-29
    7,   9,  10, 12, 1,  1,  0,  7,  15, 7,   // 30-39
    0,   5,  13, 12, 4,  2,  2,  19, 21, 16,  // 40-49
    9,   9,  20, 19, 8,  9,  6,  16, 13, 17,  // 50-59
    4,   4,  14, 0,  16, 0,  15, 15, 0,  0,   // 60-69
    12,  1,  15, 0,  12, 3,  12, 12, 15, 0,   // 70-79
    15,  6,  14, 9,  1,  0,  7,  0,  0,  0,   // 80-89
    10,  2,  14, 6,  12, 4,  0,  1,  4,       // 90-98
};

struct SchemeChange {
    uint8_t color;
    uint8_t value;
};

template <size_t N>
constexpr ColorScheme SchemeFrom0(const SchemeChange (&changes)[N]) {
    ColorScheme scheme = kScheme0;
    for (const SchemeChange& change : changes) {
        scheme[change.color] = change.value;
    }
    return scheme;
}

constexpr SchemeChange kScheme1Changes[] = {{1, 7}, {6, 15}, {16, 255}, {37, 15}};
constexpr SchemeChange kScheme2Changes[] = {
    {5, 0},  {6, 0},   {7, 15},  {8, 0},   {10, 9},  {16, 255}, {17, 7},  {19, 8},
    {34, 9}, {35, 9},  {37, 0},  {71, 9},  {73, 15}, {75, 11},  {78, 0},  {79, 15},
    {80, 0}, {81, 12}, {82, 10}, {83, 10}, {84, 12}, {85, 15},  {87, 15}, {89, 15},
};

}  // namespace

std::array<ColorScheme, kColorSchemeCount> StartColorSchemes() {
    return {kScheme0, SchemeFrom0(kScheme1Changes), SchemeFrom0(kScheme2Changes), kScheme0};
}

GraphicsManager& TheGraphicsManager() {
    static GraphicsManager manager;
    return manager;
}

uint8_t GetColorValue(int32_t color) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    if (color < 0 || color >= kSchemeColorCount) {
        return 0;
    }
    return manager.schemes[manager.color_scheme][color];
}

}  // namespace qp
