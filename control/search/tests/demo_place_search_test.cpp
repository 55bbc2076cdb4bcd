// The map searches over the demo libraries' real place names: a search by
// name finds the same places, nearest first, as a scan of every place of the
// maps themselves; a search without one finds the nearest places as that scan
// does, through the spatial pass; and a selection window lists the names of
// the category in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/runtime/text/collation.h"
#include "control/search/dr_catalogue.h"
#include "control/search/map_feature_search.h"
#include "control/search/map_text_cache.h"
#include "control/search/route_distances.h"
#include "control/search/selection_lists.h"
#include "control/search/tests/demo_places.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

constexpr double kDegree = 0.017453292519943295;

std::string DemoDir() {
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return dir != nullptr ? dir : "build/demo-maps";
}

class DemoPlaceSearchTest : public MapSearchTest {
protected:
    void SetUp() override {
        MapSearchTest::SetUp();
        if (!OpenDemoPlaces(*service, DemoDir(), places_)) {
            GTEST_SKIP() << "no demo maps in " << DemoDir() << " (made by ./test and ./run)";
        }
        ASSERT_GT(places_.size(), 50000u);
    }

    DRMapFeatureSearchRequest Request(double lat, double lon, uint16_t hits, const char* name) {
        DRMapFeatureSearchRequest r;
        r.RequestID = 5;
        r.MajorName = Cells("Cities");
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
        for (const DemoPlace& p : places_) {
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

    // Which ways a search took to its hits: through the maps' cells (the
    // spatial pass), through the category's lists (the record scan).
    struct Ways {
        bool cells = false;
        bool lists = false;
        [[nodiscard]] size_t Taken() const { return (cells ? 1 : 0) + (lists ? 1 : 0); }
    };

    // The hits of a search, without those of two places (of the name, any
    // name without one) that a library of the test's own puts beside the demo
    // libraries, nearer than any of theirs, for as long as the search runs:
    // one only in its map's cell, which only the spatial pass finds, and one
    // only in its list, which only the record scan reads.
    std::vector<std::pair<float, std::string>> Search(double lat, double lon, uint16_t k, const char* name,
                                                      Ways& ways) {
        const std::string marked = name != nullptr ? name : "Marker";
        const TestPlace in_cell{marked, lat + 0.001, lon};
        const TestPlace in_list{marked, lat + 0.002, lon};
        TestLibraryLayout markers;
        markers.major = "Cities";
        markers.cell_only = {in_cell};
        markers.list_only = {in_list};
        AddLibrary(markers);
        DRSearchMapFeatures(*service, Request(lat, lon, k, name));
        service->libraries.pop_back();
        MapTextCacheClear();

        const auto distance = [&](const TestPlace& p) {
            const maplib::Position at = TestPosition(p.lat, p.lon);
            GreatCircleLeg leg;
            return static_cast<float>(
                DRLegDistance(leg, {lat * kDegree, lon * kDegree}, RPositionFromMPosition({at.lat, at.lon})));
        };
        std::vector<std::pair<float, std::string>> hits;
        ways = {};
        const auto received = Received();
        EXPECT_FALSE(received.empty());
        if (received.empty()) {
            return hits;
        }
        const auto* result = dynamic_cast<const DRMapFeatureSearchResultMessage*>(received.back().Get());
        EXPECT_NE(result, nullptr);
        for (const DRMapFeatureHit& hit : result->Hits.hits) {
            if (Text(hit.Name) == marked && hit.Distance == distance(in_cell)) {
                ways.cells = true;
            } else if (Text(hit.Name) == marked && hit.Distance == distance(in_list)) {
                ways.lists = true;
            } else {
                hits.emplace_back(hit.Distance, Text(hit.Name));
            }
        }
        return hits;
    }

    std::vector<DemoPlace> places_;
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
        Ways ways;
        const auto hits = Search(c.lat, c.lon, 60, c.name, ways);
        EXPECT_FALSE(ways.cells) << c.name;
        ExpectSameHits(hits, Nearest(c.lat, c.lon, 60 - ways.Taken(), c.name), c.name);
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
    // The last two lie beside corners where crowded cells of the maps meet.
    for (const Case& c : {Case{48.85, 2.35, 10}, Case{40.7, -74.0, 25}, Case{-33.9, 151.2, 5}, Case{64.1, -21.9, 8},
                          Case{37.19, 9.80, 10}, Case{51.0, 10.2, 10}}) {
        Ways ways;
        const auto hits = Search(c.lat, c.lon, c.k, nullptr, ways);
        EXPECT_TRUE(ways.cells);
        ExpectSameHits(hits, Nearest(c.lat, c.lon, c.k - ways.Taken(), nullptr), std::to_string(c.lat));
    }
}

// Wherever the position lies, however far from the nearest place and
// whatever scales the libraries draw their places at, the spatial pass finds
// the nearest places by itself, without reading every record of the lists.
TEST_F(DemoPlaceSearchTest, TheNearestPlacesAreFoundFarFromAnyPlaceToo) {
    struct Case {
        const char* where;
        double lat;
        double lon;
    };
    for (const Case& c : {Case{"Tibet", 33.5, 87.9}, Case{"off Pemba", -5.8, 44.5}, Case{"near Tokelau", -8.5, -160.5},
                          Case{"the South Atlantic", -35.0, -20.0}, Case{"the Southern Ocean", -66.0, -100.0},
                          Case{"the Arctic Ocean", 86.0, 30.0}}) {
        Ways ways;
        const auto hits = Search(c.lat, c.lon, 10, nullptr, ways);
        EXPECT_TRUE(ways.cells) << c.where;
        EXPECT_FALSE(ways.lists) << c.where << ": the lists were read";
        ExpectSameHits(hits, Nearest(c.lat, c.lon, 10 - ways.Taken(), nullptr), c.where);
    }
}

TEST_F(DemoPlaceSearchTest, ASelectionWindowListsTheCategorysNamesInOrder) {
    std::vector<CellString> names;
    for (const DemoPlace& p : places_) {
        names.push_back(p.name);
    }
    std::sort(names.begin(), names.end(),
              [](const CellString& a, const CellString& b) { return CellStringCompare(a, b, kCollateWhole) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const CellString& a, const CellString& b) { return CellStringCompare(a, b, kCollateWhole) == 0; }),
                names.end());
    const DRSelectionResult window =
        DRSelectionWindow(*service, Cells("Cities"), CellString(), 0, Cells("Springfield"), 9, 4);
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
    for (const DemoPlace& p : places_) {
        springfields += CellStringCompare(p.name, Cells("Springfield"), kCollateWhole) == 0 ? 1 : 0;
    }
    EXPECT_EQ(window.list.entries[window.selected].Count, springfields);
}

}  // namespace
}  // namespace qp::testing
