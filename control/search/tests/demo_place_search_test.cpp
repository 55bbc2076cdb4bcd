// The map searches over the demo libraries' real place names: a search by
// name finds the same places, nearest first, as a scan of every place of the
// maps themselves; a search without one finds the nearest places as that scan
// does, through the spatial pass; and a selection window lists the names of
// the category in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/text/collation.h"
#include "control/search/dr_catalogue.h"
#include "control/search/map_feature_search.h"
#include "control/search/route_distances.h"
#include "control/search/selection_lists.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

constexpr double kDegree = 0.017453292519943295;

std::string DemoPath(const char* name) {
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return std::string(dir != nullptr ? dir : "build/demo-maps") + "/" + name;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return read == bytes.size();
}

struct Place {
    CellString name;
    MPosition position;
};

class DemoPlaceSearchTest : public MapSearchTest {
protected:
    void SetUp() override {
        MapSearchTest::SetUp();
        for (const char* name : {"world_detail.qm7", "us_detail.qm7"}) {
            std::vector<uint8_t> bytes;
            if (!ReadWhole(DemoPath(name), bytes)) {
                GTEST_SKIP() << "no demo map " << DemoPath(name) << " (made by ./test and ./run)";
            }
            MapBytes data;
            ASSERT_TRUE(MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size())));
            CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(
                data, 4, static_cast<uint32_t>(service->libraries.size() + 1), Cells(name));
            ASSERT_TRUE(library);
            library->library_index = static_cast<uint16_t>(service->libraries.size());
            service->libraries.push_back(library);
        }
        service->library_count = static_cast<int16_t>(service->libraries.size());
        // Every place of the maps themselves.
        for (const CountedPtr<MapLibraryFile>& library : service->libraries) {
            (void)MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit& visit) {
                if (visit.category_template->klass != kCategoryPoint ||
                    !CellStringEqual(visit.category_template->major_name, Cells("Places"))) {
                    return true;
                }
                auto& point = static_cast<PointFeature&>(*visit.feature);
                if (point.parts.vertex_count == 0 || !point.parts.positions) {
                    return true;
                }
                const MPosition stored = point.parts.positions[0];
                MPosition at{static_cast<int32_t>(int64_t{stored.MLat} * point.parts.scale),
                             static_cast<int32_t>(int64_t{stored.MLon} * point.parts.scale)};
                MPositionWrapLon(at);
                places_.push_back({SearchName(PointFeatureNameText(point)), at});
                return true;
            });
        }
        ASSERT_GT(places_.size(), 50000u);
    }

    DRMapFeatureSearchRequest Request(double lat, double lon, uint16_t hits, const char* name) {
        DRMapFeatureSearchRequest r;
        r.RequestID = 5;
        r.MajorName = Cells("Places");
        if (name != nullptr) {
            r.FeatureName = Cells(name);
            r.MatchName = 1;
        }
        r.Position = {lat * kDegree, lon * kDegree};
        r.MaxHits = hits;
        r.Reply = MailboxAddress(*mailbox);
        return r;
    }

    // The nearest k places (of the name, when given) by the same distance.
    std::vector<std::pair<float, std::string>> Nearest(double lat, double lon, size_t k, const char* name) {
        std::vector<std::pair<float, std::string>> found;
        GreatCircleLeg leg;
        const CellString key = name != nullptr ? Cells(name) : CellString();
        for (const Place& p : places_) {
            if (name != nullptr && CellStringCompare(p.name, key, kCollateWhole) != 0) {
                continue;
            }
            const float d = static_cast<float>(
                DRLegDistance(leg, {lat * kDegree, lon * kDegree}, RPositionFromMPosition(p.position)));
            found.emplace_back(d, Text(p.name));
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        found.resize(std::min(found.size(), k));
        return found;
    }

    std::vector<std::pair<float, std::string>> Search(double lat, double lon, uint16_t k, const char* name,
                                                      bool& spatial) {
        spatial = DRSearchMapFeatures(*service, Request(lat, lon, k, name)).spatial_pass;
        std::vector<std::pair<float, std::string>> hits;
        const auto received = Received();
        EXPECT_FALSE(received.empty());
        if (received.empty()) {
            return hits;
        }
        const auto* result = dynamic_cast<const DRMapFeatureSearchResultMessage*>(received.back().Get());
        EXPECT_NE(result, nullptr);
        for (const DRMapFeatureHit& hit : result->Hits.hits) {
            hits.emplace_back(hit.Distance, Text(hit.Name));
        }
        return hits;
    }

    std::vector<Place> places_;
};

// Distances must agree; names too, except among places at one distance.
void ExpectSameHits(const std::vector<std::pair<float, std::string>>& hits,
                    const std::vector<std::pair<float, std::string>>& expected, const std::string& what) {
    ASSERT_EQ(hits.size(), expected.size()) << what;
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].first, expected[i].first) << what << " hit " << i;
        const bool tied = (i > 0 && expected[i - 1].first == expected[i].first) ||
                          (i + 1 < expected.size() && expected[i + 1].first == expected[i].first);
        if (!tied) {
            EXPECT_EQ(hits[i].second, expected[i].second) << what << " hit " << i;
        }
    }
}

TEST_F(DemoPlaceSearchTest, ANameFindsThePlacesThatTheMapsHold) {
    int found = 0;
    size_t most = 0;
    struct Case {
        const char* name;
        double lat;
        double lon;
    };
    for (const Case& c : {Case{"Springfield", 40.0, -90.0}, Case{"springfield", -33.9, 151.2},
                          Case{"Paris", 48.85, 2.35}, Case{"San Jose", 10.0, -84.0}, Case{"London", 51.5, -0.1},
                          Case{"Victoria", 0.0, 0.0}, Case{"No such place at all", 0.0, 0.0}}) {
        bool spatial = true;
        const auto hits = Search(c.lat, c.lon, 60, c.name, spatial);
        EXPECT_FALSE(spatial) << c.name;
        ExpectSameHits(hits, Nearest(c.lat, c.lon, 60, c.name), c.name);
        found += hits.empty() ? 0 : 1;
        most = std::max(most, hits.size());
    }
    EXPECT_EQ(found, 6);
    EXPECT_GT(most, 10u) << "some name is carried by many places";
}

TEST_F(DemoPlaceSearchTest, TheNearestPlacesWithoutANameComeFromTheSpatialPass) {
    struct Case {
        double lat;
        double lon;
        uint16_t k;
    };
    for (const Case& c : {Case{48.85, 2.35, 10}, Case{40.7, -74.0, 25}, Case{-33.9, 151.2, 5}, Case{64.1, -21.9, 8}}) {
        bool spatial = false;
        const auto hits = Search(c.lat, c.lon, c.k, nullptr, spatial);
        EXPECT_TRUE(spatial);
        ExpectSameHits(hits, Nearest(c.lat, c.lon, c.k, nullptr), std::to_string(c.lat));
    }
}

TEST_F(DemoPlaceSearchTest, ASelectionWindowListsTheCategorysNamesInOrder) {
    std::vector<CellString> names;
    for (const Place& p : places_) {
        names.push_back(p.name);
    }
    std::sort(names.begin(), names.end(),
              [](const CellString& a, const CellString& b) { return CellStringCompare(a, b, kCollateWhole) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const CellString& a, const CellString& b) { return CellStringCompare(a, b, kCollateWhole) == 0; }),
                names.end());
    const DRSelectionResult window =
        DRSelectionWindow(*service, Cells("Places"), CellString(), 0, Cells("Springfield"), 9, 4);
    ASSERT_EQ(window.list.entries.size(), 9u);
    EXPECT_EQ(Text(window.list.entries[window.selected].Name), "Springfield");
    const auto at = std::lower_bound(names.begin(), names.end(), Cells("Springfield"),
                                     [](const CellString& a, const CellString& b) {
                                         return CellStringCompare(a, b, kCollateWhole) < 0;
                                     });
    const auto first = at - window.selected;
    for (size_t i = 0; i < window.list.entries.size(); ++i) {
        EXPECT_EQ(CellStringCompare(window.list.entries[i].Name, first[static_cast<std::ptrdiff_t>(i)], kCollateWhole),
                  0)
            << i;
    }
    size_t springfields = 0;
    for (const Place& p : places_) {
        springfields += CellStringCompare(p.name, Cells("Springfield"), kCollateWhole) == 0 ? 1 : 0;
    }
    EXPECT_EQ(window.list.entries[window.selected].Count, springfields);
}

}  // namespace
}  // namespace qp::testing
