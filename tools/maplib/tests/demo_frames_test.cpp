// Frames of the demo map libraries as ./test and ./run make them, drawn as the
// drawing task draws them and written as PNG pictures: the coast up close,
// the lakes and the labels' halos.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/demo_maps.h"
#include "tools/maplib/tests/demo_frame.h"

namespace qp::testing {
namespace {

class DemoFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = testsupport::DemoMapPath("");
        dir.pop_back();
        std::string problem;
        if (!frame_.Open(dir, problem)) {
            GTEST_SKIP() << problem << " (made by ./test and ./run)";
        }
    }

    // Land and water pixels in the box below the position (where a place's
    // label does not reach).
    void LandAndWaterBelow(double lat, double lon, int& land, int& water) const {
        int32_t x = 0;
        int32_t y = 0;
        ASSERT_TRUE(frame_.PixelOf(lat, lon, x, y));
        land = frame_.CountIn(x - 6, y + 3, x + 6, y + 9, kDemoLand);
        water = frame_.CountIn(x - 6, y + 3, x + 6, y + 9, kDemoWater);
    }

    DemoFrame frame_;
};

struct FramePlace {
    const char* name;
    double lat, lon;
};

// Towns of the coast of New England and the Bay of Fundy lie on land or on
// the coast in frames of the region: from 4,000 metres per pixel down, the
// coast comes from Natural Earth's 1:10m data, not the 1:50m data that put
// them in the sea, and in the United States from OpenStreetMap's finer land,
// which has the spits of Hull and Nahant that the 1:10m data leave out.
TEST_F(DemoFramesTest, TownsOfTheCoastLieOnLand) {
    const struct {
        const char* name;
        double lat, lon, scale;
    } towns[] = {
        {"Saint John", 45.2727, -66.0677, 1268.0}, {"Yarmouth", 43.8375, -66.1174, 1268.0},
        {"Jonesport", 44.5329, -67.5989, 1268.0},  {"Vinalhaven", 44.0481, -68.8317, 1268.0},
        {"Portland", 43.6574, -70.2589, 1268.0},   {"Boston", 42.3584, -71.0598, 300.0},
        {"Gloucester", 42.6159, -70.6620, 300.0},  {"Provincetown", 42.0584, -70.1786, 300.0},
        {"Hull", 42.30204, -70.90782, 77.0},       {"Nahant", 42.42649, -70.91894, 77.0},
        {"Winthrop", 42.3751, -70.98283, 77.0},    {"Hull", 42.30204, -70.90782, 25.6},
        {"Nahant", 42.42649, -70.91894, 25.6},     {"Winthrop", 42.3751, -70.98283, 25.6},
    };
    frame_.ShowPoints(false);
    for (const auto& town : towns) {
        frame_.Draw(town.lat, town.lon, town.scale,
                    std::string("demo_coast_") + town.name + "_" + std::to_string(static_cast<int>(town.scale)));
        EXPECT_NE(frame_.DistanceTo(town.lat, town.lon, kDemoLand, 1), -1)
            << town.name << " at " << town.scale << " m per pixel lies "
            << frame_.DistanceTo(town.lat, town.lon, kDemoLand, 100) << " pixels off the land";
    }
    frame_.ShowPoints(true);
}

// County borders, whose data have a coast of their own, end at the coast
// that the map draws: no pixel of theirs lies two pixels or more off the
// land (lakes are land here), around Boston Harbor from the region's scale down to the streets'.
TEST_F(DemoFramesTest, CountyBordersEndAtTheCoast) {
    const struct {
        double lat, lon, scale;
        const char* name;
    } frames[] = {{42.33, -70.98, 1268.0, "demo_coast_boston_harbor_1268"},
                  {42.33, -70.98, 77.0, "demo_coast_boston_harbor_77"},
                  {42.3751, -70.9828, 25.6, "demo_coast_winthrop_25"}};
    for (const auto& f : frames) {
        // Without the places, whose labels' halos have the borders' colour,
        // and the lakes, across which borders run.
        frame_.ShowPoints(false);
        frame_.ShowMajor("Lakes", false);
        frame_.Draw(f.lat, f.lon, f.scale, std::string(f.name) + "_borders");
        frame_.ShowMajor("Lakes", true);
        int borders = 0;
        int at_sea = 0;
        for (int32_t y = 0; y < kDemoFrameSize.height; ++y) {
            for (int32_t x = 0; x < kDemoFrameSize.width; ++x) {
                if (frame_.Pixel(x, y) != kDemoCountyBorder) continue;
                ++borders;
                if (frame_.CountIn(x - 2, y - 2, x + 2, y + 2, kDemoLand) == 0) ++at_sea;
            }
        }
        EXPECT_GT(borders, 0) << f.name;
        EXPECT_EQ(at_sea, 0) << f.name << ": county border pixels in the sea, of " << borders;
        // The frame with its places, to be looked at.
        frame_.ShowPoints(true);
        frame_.Draw(f.lat, f.lon, f.scale, f.name);
    }
}

// The Great Lakes are water on the base map and on the detail map.
TEST_F(DemoFramesTest, TheGreatLakesAreWater) {
    const FramePlace lakes[] = {
        {"Lake Superior", 47.6, -87.6}, {"Lake Michigan", 43.5, -87.0}, {"Lake Huron", 45.0, -82.2},
        {"Lake Erie", 42.1, -81.3},     {"Lake Ontario", 43.6, -77.6},
    };
    for (const double scale : {14000.0, 3000.0}) {
        frame_.Draw(44.5, -83.0, scale, "demo_great_lakes_" + std::to_string(static_cast<int>(scale)));
        for (const FramePlace& lake : lakes) {
            // Erie and Ontario are a few pixels wide on the base map.
            if (scale > 12000.0 && (lake.lat < 43.0 || lake.lon > -79.0)) continue;
            // Borders run through the lakes, and names over them.
            int32_t x = 0;
            int32_t y = 0;
            ASSERT_TRUE(frame_.PixelOf(lake.lat, lake.lon, x, y));
            EXPECT_GT(frame_.CountIn(x - 2, y - 2, x + 2, y + 2, kDemoWater), 12) << lake.name << " at " << scale << " m per pixel";
            EXPECT_EQ(frame_.CountIn(x - 2, y - 2, x + 2, y + 2, kDemoLand), 0) << lake.name << " at " << scale << " m per pixel";
        }
        EXPECT_EQ(frame_.ColourAt(44.0, -85.0), kDemoLand) << "Michigan";
    }
}

// Names stand in a halo, so that a coast or a border does not run through
// their letters; east of their dots, or west where only that side has room
// (Vienna's, east of which Budapest's stands).
TEST_F(DemoFramesTest, LabelsStandInAHalo) {
    frame_.Draw(50.0, 10.0, 5600.0, "demo_europe_5600");
    const struct {
        const char* name;
        double lat, lon;
        bool west;
    } inland[] = {{"Paris", 48.8534, 2.3488, false},
                  {"Berlin", 52.5244, 13.4105, false},
                  {"Madrid", 40.4165, -3.7026, false},
                  {"Vienna", 48.2085, 16.3721, true}};
    for (const auto& place : inland) {
        int32_t x = 0;
        int32_t y = 0;
        ASSERT_TRUE(frame_.PixelOf(place.lat, place.lon, x, y));
        // The label's box, beside the dot on its side.
        const int32_t left = place.west ? x - 50 : x - 10;
        const int32_t right = place.west ? x + 10 : x + 50;
        const int text = frame_.CountIn(left, y - 25, right, y - 4, kDemoText);
        const int halo = frame_.CountIn(left - 2, y - 27, right + 2, y - 2, kDemoHalo);
        EXPECT_GT(text, 30) << place.name << "'s label";
        EXPECT_GT(halo, text) << place.name << "'s halo";
    }
}

}  // namespace
}  // namespace qp::testing
