// The demo map libraries as they are drawn: which base map draws at which
// scale, and how many place names a frame over a crowded region shows, and
// whether they keep apart, measured from the place records the frame draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/graphics/font_table.h"
#include "control/graphics/text_layout.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/draw_request.h"
#include "testsupport/demo_maps.h"

namespace qp::testing {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A place as the frame draws it: its position and name and the style list of
// its category.
struct DrawnPlace {
    MPosition at;
    uint8_t rank = 0;
    bool has_rank = false;
    CellString name;
    CountedPtr<PointDrawRule> rules;
    int16_t rule_count = 0;
};

class DemoMapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapLoaderBeginScan();
        for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
            const std::string path = testsupport::DemoMapPath(name);
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                GTEST_SKIP() << "no demo map " << path << " (made by ./test and ./run)";
            }
            const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            MapBytes data;
            ASSERT_TRUE(MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size())));
            CountedPtr<MapLibraryFile> library =
                MapLoaderOpenLibraryBytes(data, 4, static_cast<uint32_t>(libraries_.size() + 1), CellStringFromText(name, -1));
            ASSERT_TRUE(library) << name;
            ASSERT_EQ(library->maps.size(), 1u) << name;
            libraries_.push_back(library);
        }
    }
    void TearDown() override {
        libraries_.clear();
        MapLoaderBeginScan();
    }

    const MapDescriptor& Map(size_t library) const { return libraries_[library]->maps[0]; }

    // The places of the detail libraries as the frames draw them.
    std::vector<DrawnPlace> DrawnPlaces() const;

    std::vector<CountedPtr<MapLibraryFile>> libraries_;
};

bool InExtendedRange(const MapDescriptor& map, double scale) {
    return map.ExtendedMinScale < scale && scale <= map.ExtendedMaxScale;
}

// Where the world's base map and its detail map both drew, every coast was
// drawn twice: at any scale one of them draws, never both.
TEST_F(DemoMapsTest, TheWorldsTwoMapsHandOverAtOneScale) {
    const MapDescriptor& base = Map(0);
    const MapDescriptor& detail = Map(1);
    const MapDescriptor& states = Map(2);
    EXPECT_EQ(base.NormalMinScale, detail.NormalMaxScale);
    EXPECT_EQ(base.ExtendedMinScale, detail.ExtendedMaxScale);
    EXPECT_LE(states.ExtendedMaxScale, base.ExtendedMinScale) << "the states' map draws beside the detail map only";
    std::string both_or_neither;
    for (double scale = 1.0; scale < 1e7; scale *= 1.5) {
        if (InExtendedRange(base, scale) == InExtendedRange(detail, scale)) both_or_neither += " " + std::to_string(scale);
    }
    EXPECT_EQ(both_or_neither, "") << "scales at which both maps or neither draw";
}


// The style that draws at the scale: the first whose range holds it, each
// later style bounded above by the earlier one's lower scale.
const PointDrawRule* StyleAt(const DrawnPlace& place, double scale) {
    double upper = place.rule_count > 0 ? place.rules[0].upper_scale : 0.0;
    for (int16_t i = 0; i < place.rule_count; ++i) {
        const PointDrawRule& rule = place.rules[i];
        if (rule.lower_scale < scale && scale <= upper) return &rule;
        if (i + 1 < place.rule_count && place.rules[i + 1].level <= rule.level) upper = rule.lower_scale;
    }
    return nullptr;
}

struct Box {
    int64_t left, top, right, bottom;
};

// At most this many names in a frame of 640 x 480, and two labels overlap by
// at most this share of the smaller.
constexpr size_t kMostLabels = 90;
constexpr double kMostOverlap = 0.05;

std::vector<DrawnPlace> DemoMapsTest::DrawnPlaces() const {
    std::vector<DrawnPlace> places;
    for (size_t l = 1; l < libraries_.size(); ++l) {
        const MapWalkResult walked = MapLibraryWalkFeatures(*libraries_[l], [&](const MapFeatureVisit& visit) {
            if (visit.category_template->klass != kCategoryPoint) return true;
            const auto& point = static_cast<const PointFeature&>(*visit.feature);
            for (uint32_t i = 0; i < point.parts.vertex_count && i < 1; ++i) {
                DrawnPlace place;
                const MPosition stored = point.parts.positions[0];
                place.at = {stored.MLat * point.parts.scale, stored.MLon * point.parts.scale};
                place.has_rank = static_cast<bool>(point.parts.bytes_b);
                place.rank = place.has_rank ? point.parts.bytes_b[0] : 0;
                place.name = point.name;
                place.rules = point.rules;
                place.rule_count = point.rule_count;
                places.push_back(std::move(place));
            }
            return true;
        });
        EXPECT_TRUE(walked.complete);
    }
    return places;
}

// The labels of a frame of 640 x 480 pixels centred on the position at the
// scale (ground metres per pixel): their boxes and names.
struct FrameLabel {
    Box box;
    std::string name;
};
std::vector<FrameLabel> FrameLabels(const std::vector<DrawnPlace>& places, double lat, double lon, double scale) {
    const MPosition centre = MPositionFromRPosition({lat * kDegree, lon * kDegree});
    const double units_per_pixel = scale / std::cos(lat * kDegree);
    std::vector<FrameLabel> labels;
    for (const DrawnPlace& place : places) {
        const double x = 320.0 + (place.at.MLon - centre.MLon) / units_per_pixel;
        const double y = 240.0 - (place.at.MLat - centre.MLat) / units_per_pixel;
        if (x < 0.0 || x >= 640.0 || y < 0.0 || y >= 480.0) continue;
        const PointDrawRule* style = StyleAt(place, scale);
        if (style == nullptr || style->part.label_flags == 0) continue;
        if (place.has_rank && place.rank < style->part.minimum_level) continue;
        const GRFont* font = FontTableEntry(LabelFont(style->part.font_size));
        if (font == nullptr) continue;
        const TextExtent extent = MeasureText(*font, place.name);
        int64_t left = static_cast<int64_t>(x) + style->part.label_offset_x;
        int64_t top = static_cast<int64_t>(y) + style->part.label_offset_y;
        DrawRequest request;
        AlignText(*font, SelectLabelStyle(request, style->part, -1).text_style, extent, left, top);
        std::string name;
        for (int32_t c = 0; c < place.name.length; ++c) {
            name += static_cast<char>(place.name.cells[c].code);
        }
        labels.push_back({{left, top, left + extent.width, top + extent.height}, name});
    }
    return labels;
}


TEST_F(DemoMapsTest, FramesOverCrowdedRegionsShowLabelsThatKeepApart) {
    const std::vector<DrawnPlace> places = DrawnPlaces();
    ASSERT_GT(places.size(), 150000u) << "every place is still in the maps";
    const struct {
        const char* name;
        double lat, lon;
    } regions[] = {{"Boston", 42.358, -71.060}, {"the Netherlands", 52.2, 5.3}};
    // Continent, country, region, town and city (ground metres per pixel).
    const double scales[] = {10000.0, 3000.0, 1000.0, 300.0, 60.0};
    for (const auto& region : regions) {
        for (const double scale : scales) {
            std::vector<Box> boxes;
            for (const FrameLabel& label : FrameLabels(places, region.lat, region.lon, scale)) {
                boxes.push_back(label.box);
            }
            const std::string frame = std::string(region.name) + " at " + std::to_string(static_cast<int>(scale)) + " m per pixel";
            std::printf("%s: %zu labels\n", frame.c_str(), boxes.size());
            EXPECT_LE(boxes.size(), kMostLabels) << frame;
            EXPECT_GE(boxes.size(), 3u) << frame << ": a frame over a crowded region names some places";
            size_t overlapping = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                for (size_t j = i + 1; j < boxes.size(); ++j) {
                    const Box& a = boxes[i];
                    const Box& b = boxes[j];
                    const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
                    const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                    if (w <= 0 || h <= 0) continue;
                    const int64_t smaller = std::min((a.right - a.left) * (a.bottom - a.top), (b.right - b.left) * (b.bottom - b.top));
                    if (static_cast<double>(w * h) > kMostOverlap * static_cast<double>(smaller)) ++overlapping;
                }
            }
            EXPECT_EQ(overlapping, 0u) << frame << ": pairs of labels drawn over each other, of " << boxes.size();
        }
    }
}

// The cities a user looks for are named in the frames where they lie, before
// the towns and villages around them: the places are ranked by how many
// people live in them.
TEST_F(DemoMapsTest, FramesNameTheCitiesAUserLooksFor) {
    const std::vector<DrawnPlace> places = DrawnPlaces();
    ASSERT_GT(places.size(), 150000u) << "every place is still in the maps";
    const struct {
        const char* frame;
        double lat, lon, scale;
        std::vector<std::string> cities;
    } frames[] = {
        {"Europe", 50.0, 10.0, 4000.0,
         {"London", "Paris", "Berlin", "Rome", "Amsterdam", "Warsaw", "Prague", "Copenhagen", "Budapest", "Brussels"}},
        // Wider, the capitals whose labels fit: Vienna's west of its dot, as
        // Budapest's stands east of it, and Brussels' below its dot, as
        // London's stands east and west of it at 6,000 metres per pixel.
        {"Europe at 5.6 km per pixel", 50.0, 10.0, 5600.0,
         {"London", "Paris", "Berlin", "Rome", "Amsterdam", "Warsaw", "Prague", "Copenhagen", "Budapest", "Madrid",
          "Stockholm", "Oslo", "Dublin", "Vienna", "Zagreb", "Brussels"}},
        // A suburb's label never keeps its city's out.
        {"New England", 43.5, -70.5, 1268.0, {"Boston", "Portland", "Manchester", "Providence"}},
        {"Austria", 47.8, 15.0, 1500.0, {"Vienna", "Budapest", "Graz"}},
        {"the north-east of the United States", 41.0, -78.0, 3000.0, {"New York City", "Boston", "Chicago", "Toronto"}},
        {"Massachusetts", 42.358, -71.060, 1000.0, {"Boston"}},
    };
    for (const auto& frame : frames) {
        const std::vector<FrameLabel> labels = FrameLabels(places, frame.lat, frame.lon, frame.scale);
        std::string named;
        for (const FrameLabel& label : labels) {
            named += (named.empty() ? "" : ", ") + label.name;
        }
        for (const std::string& city : frame.cities) {
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const FrameLabel& l) { return l.name == city; }))
                << city << " is not named in the frame of " << frame.frame << ", which names " << named;
        }
    }
}

}  // namespace
}  // namespace qp::testing
