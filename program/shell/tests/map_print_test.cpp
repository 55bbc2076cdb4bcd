// The printed map's scale line: one inch of paper in the view's distance unit.
#include "program/shell/map_print.h"

#include <gtest/gtest.h>

namespace ktv {
namespace {

TEST(MapPrint, ScaleLine) {
    struct Case {
        const char* zoom;
        double width_twips;
        int32_t units;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        // A picture one inch wide covers the whole zoom range.
        {"20", 1440, 0, "Map Scale = 20 miles per inch."},
        {"12.5", 1440, 2, "Map Scale = 12.5 kilometers per inch."},
        {"10", 2880, 1, "Map Scale = 5 nautical miles per inch."},
        {"0.96", 1440, 0, "Map Scale = 1 miles per inch."},
        {"0.94", 1440, 0, "Map Scale = 1 inch is less than a mile."},
        {"0.5", 1440, 2, "Map Scale = 1 inch is less than a kilometer."},
        {"300", 14400, 3, "Map Scale = 30 map units per inch."},
        {"0", 1440, 0, std::nullopt},
        {"-5", 1440, 0, std::nullopt},
        {"wide", 1440, 0, std::nullopt},
        {"", 1440, 0, std::nullopt},
        {"20", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapScaleLine(c.zoom, c.width_twips, c.units), c.line) << c.zoom << " " << c.width_twips;
    }
}

}  // namespace
}  // namespace ktv
