// The map feature search against a brute-force nearest-k over the same places,
// with and without the spatial pass; its ties, limits, slices of one name,
// duplicates, partial results on a tick count of the test's own, and aborts.
#include "control/search/map_feature_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/route_distances.h"
#include "control/search/tests/map_search_fixture.h"
#include "platform/timebase/timebase.h"
#include "testsupport/tick_source_probe.h"

namespace qp::testing {
namespace {

// Radians in one degree. Places are written in degrees while requests and the distance function
// take radians, so the tests multiply by this on the way in.
constexpr double kDegree = 0.017453292519943295;

// The tick count that paces the partial results: each reading moves it on by
// `step`; the reading numbered `abort_after` (from 0) aborts the search.
class SearchClock final : public platform::TickSource {
public:
    // Gives the count after the step, not before it: with a step of 1000 the first reading is
    // 1000. With the default step of 0 the clock stands still, so a test that leaves it alone sees
    // no time pass however long the search runs.
    [[nodiscard]] uint64_t Milliseconds() const override {
        // The load comes first so that a negative counter stays as it is and means no abort. From
        // 10, readings 0 to 9 count it down to 0, and reading 10 finds 0, sets the flag and leaves
        // -1, so the abort fires only once.
        if (abort_after.load() >= 0 && abort_after.fetch_sub(1) == 0) {
            FeatureSearchAbortFlag().store(1);
        }
        return now.fetch_add(step.load()) + step.load();
    }

    // Mutable because the overridden reading is const yet has to move the clock on.
    mutable std::atomic<uint32_t> now{0};
    std::atomic<uint32_t> step{0};
    mutable std::atomic<int32_t> abort_after{-1};
};

class MapFeatureSearchTest : public MapSearchTest {
protected:
    // The clock goes in after the base set-up and before a test body runs, so every test here
    // searches on the clock below.
    void SetUp() override {
        MapSearchTest::SetUp();
        platform::TickSourceProbe::Use(&clock);
    }
    void TearDown() override {
        // The pointer is withdrawn while the clock still exists: it is a member of the fixture and
        // dies with it.
        platform::TickSourceProbe::Use(nullptr);
        MapSearchTest::TearDown();
    }

    // Takes the position in degrees. Without a name the match flag keeps its default and the name
    // stays unset, which the tests use to search all places of the category.
    DRMapFeatureSearchRequest Request(double lat, double lon, uint16_t hits, const char* name = nullptr) {
        DRMapFeatureSearchRequest r;
        r.RequestID = 77;
        r.MajorName = Cells("Places");
        r.MinorName = Cells("Towns");
        r.MatchMinor = 1;
        if (name != nullptr) {
            r.FeatureName = Cells(name);
            r.MatchName = 1;
        }
        r.Position = {lat * kDegree, lon * kDegree};
        r.MaxHits = hits;
        // Results reads this same mailbox, so a request with another reply address would look
        // unanswered.
        r.Reply = MailboxAddress(*mailbox);
        return r;
    }

    SearchClock clock;

    // The results posted, in order; each must answer the request.
    std::vector<DRMapFeatureHitList> Results() {
        // Reading empties the mailbox, so a second call returns only what was posted since the
        // first. A message of another type fails the test and is left out of the list, while the
        // rest are still collected.
        std::vector<DRMapFeatureHitList> out;
        for (const CountedPtr<Message>& m : Received()) {
            const auto* result = dynamic_cast<const DRMapFeatureSearchResultMessage*>(m.Get());
            EXPECT_NE(result, nullptr);
            if (result != nullptr) {
                EXPECT_EQ(result->RequestID, 77);
                out.push_back(result->Hits);
            }
        }
        return out;
    }

    static std::vector<std::string> Names(const DRMapFeatureHitList& list) {
        std::vector<std::string> names;
        for (const DRMapFeatureHit& hit : list.hits) {
            names.push_back(Text(hit.Name));
        }
        return names;
    }
};

// The k nearest of the places named `name` (all without one), by the same
// great-circle distance, as (distance, name) pairs.
std::vector<std::pair<float, std::string>> BruteForce(const std::vector<TestPlace>& places, double lat, double lon,
                                                       size_t k, const char* name) {
    std::vector<std::pair<float, std::string>> all;
    GreatCircleLeg leg;
    for (const TestPlace& p : places) {
        // An exact comparison, unlike the search, which also accepts case variants. The callers'
        // places all carry the very spelling asked for, so both select the same ones.
        if (name != nullptr && p.name != name) {
            continue;
        }
        // The place takes the same route to whole map units as in the test library. Distances from
        // the unrounded degrees would differ slightly and break the exact comparison with the
        // hits.
        const maplib::Position at = TestPosition(p.lat, p.lon);
        // Longitudes past 180 degrees are read back wrapped.
        MPosition m{at.lat, at.lon};
        MPositionWrapLon(m);
        // Narrowed to float before sorting because the hits carry float distances, and these are
        // compared for equality.
        const float d =
            static_cast<float>(DRLegDistance(leg, {lat * kDegree, lon * kDegree}, RPositionFromMPosition(m)));
        all.emplace_back(d, p.name);
    }
    // Equal distances stay in the order of the places, whereas the search puts the later one
    // first. A case whose places tie would therefore not match by name.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With fewer places than k all of them are kept, since a plain resize to k would add empty
    // entries.
    all.resize(std::min(all.size(), k));
    return all;
}

// A fixed seed gives the same places on every run. Latitudes are clamped to 84 degrees, so around
// 80 with a spread of 6 those drawn above 84 all land on it. Longitudes are not: around 179 they
// reach 185 and rely on being wrapped later.
std::vector<TestPlace> RandomPlaces(size_t n, double lat, double lon, double spread, uint32_t seed,
                                    const char* same_name = nullptr) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-spread, spread);
    std::vector<TestPlace> places;
    for (size_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%05zu", i);
        places.push_back({same_name != nullptr ? same_name : name, std::clamp(lat + offset(random), -84.0, 84.0),
                          lon + offset(random)});
    }
    return places;
}

TEST_F(MapFeatureSearchTest, TheNearestEqualABruteForceScanWithAndWithoutTheSpatialPass) {
    struct Case {
        size_t places;
        const char* name;
        double lat;
        double lon;
        size_t others;
        // Whether the case expects the spatial pass to run. It decides if the place held only by
        // the map's cell belongs to the expected hits.
        bool spatial;
        // Places all around the pole instead of a square around the position.
        bool polar = false;
    };
    // The pairs sit on either side of the expected limits: 200 places against 201 without a name,
    // 1000 against 1001 with one. The 30 others in the named cases bring the total to 1030 with no
    // spatial pass expected, so only places of the name count.
    const Case cases[] = {
        {200, nullptr, 40.0, 10.0, 0, false},   {201, nullptr, 40.0, 10.0, 0, true},
        {1000, "Springfield", -30.0, 150.0, 30, false}, {1001, "Springfield", -30.0, 150.0, 30, true},
        {150, nullptr, 80.0, 0.0, 0, false},    {201, nullptr, 80.0, 0.0, 0, true},
        {150, nullptr, -83.0, 179.0, 0, false},
        // The nearest lie across the pole, far off in longitude.
        {180, nullptr, 88.0, 0.0, 0, false, true},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        (void)Received();
        // Each case must search its own library alone. AddLibrary derives the index and the
        // service's count from this list, so clearing it is enough to start again at 0.
        service->libraries.clear();
        std::vector<TestPlace> places = RandomPlaces(c.places, c.lat, c.lon, 6.0, seed++, c.name);
        // Only the positions are replaced; names and number stay as drawn.
        if (c.polar) {
            std::mt19937 random(seed);
            for (TestPlace& p : places) {
                p.lat = std::uniform_real_distribution<double>(86.0, 89.99)(random);
                p.lon = std::uniform_real_distribution<double>(-179.0, 179.0)(random);
            }
        }
        // These are named P00000 and so on, so a search for the case's name has to pass over them
        // although they lie in the same area.
        const std::vector<TestPlace> others = RandomPlaces(c.others, c.lat, c.lon, 6.0, seed++);
        places.insert(places.end(), others.begin(), others.end());
        TestLibraryLayout layout;
        layout.places = places;
        // Where the search stands, a place that only the map's cell holds:
        // only the spatial pass finds it.
        const TestPlace here{c.name != nullptr ? c.name : "Here", c.lat, c.lon};
        layout.cell_only = {here};
        AddLibrary(layout);
        std::vector<TestPlace> found = places;
        // At distance 0 it must then be the first hit. In the other cases it is left out here, so
        // finding it would fail the comparison.
        if (c.spatial) {
            found.push_back(here);
        }
        // One library serves a single hit, a short list and a longer one, so both replacing hits
        // in a full list and filling it are compared.
        for (const uint16_t k : {uint16_t{1}, uint16_t{12}, uint16_t{40}}) {
            DRSearchMapFeatures(*service, Request(c.lat, c.lon, k, c.name));
            const auto results = Results();
            ASSERT_EQ(results.size(), 1u) << c.places << " at " << c.lat;
            const auto expected = BruteForce(found, c.lat, c.lon, k, c.name);
            ASSERT_EQ(results[0].hits.size(), expected.size()) << c.places << " at " << c.lat;
            for (size_t i = 0; i < expected.size(); ++i) {
                const DRMapFeatureHit& hit = results[0].hits[i];
                // Equality without a tolerance holds because both sides measure between the same
                // rounded positions.
                EXPECT_EQ(hit.Distance, expected[i].first) << c.places << " at " << c.lat << " hit " << i;
                EXPECT_EQ(Text(hit.Name), expected[i].second) << c.places << " at " << c.lat << " hit " << i;
                EXPECT_FALSE(hit.Feature.IsEmpty());
                // Bearings are in radians from 0 up to a full turn, and 6.2832 is just above two
                // pi.
                EXPECT_GE(hit.Bearing, 0.0f);
                EXPECT_LT(hit.Bearing, 6.2832f);
            }
        }
    }
}

TEST_F(MapFeatureSearchTest, ACandidateNearThePoleFarOffInLongitudeIsNotPrunedAway) {
    // A and B fill the list; C, nearer than A, lies 76 degrees of longitude
    // off, beyond a quarter more than the circle's half-width at 88 degrees.
    TestLibraryLayout layout;
    // So close to the pole the sphere is nearly flat. From 88 degrees B is 1.0 degree away, A
    // 1.995 and C about 1.988, so C has to push A out by a very small margin.
    layout.places = {{"A", 86.005, 0.0}, {"B", 87.0, 0.0}, {"C", 89.95, 76.0}};
    AddLibrary(layout);
    (void)DRSearchMapFeatures(*service, Request(88.0, 0.0, 2));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Names(results[0]), (std::vector<std::string>{"B", "C"}));
}

TEST_F(MapFeatureSearchTest, WithoutALibraryOneResultWithoutHits) {
    DRSearchMapFeatures(*service, Request(0, 0, 5));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    // The requester still gets its answer, an empty one, and is not left waiting.
    EXPECT_TRUE(results[0].hits.empty());
}

TEST_F(MapFeatureSearchTest, OfTwoAtTheSameDistanceTheLaterGoesFirst) {
    TestLibraryLayout layout;
    // West comes after East in the scan, in layout order as well as by name, which makes it the
    // later of the two.
    layout.places = {{"East", 0.0, 1.0}, {"West", 0.0, -1.0}, {"Far", 0.0, 3.0}};
    AddLibrary(layout);
    (void)DRSearchMapFeatures(*service, Request(0, 0, 5));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Names(results[0]), (std::vector<std::string>{"West", "East", "Far"}));
    EXPECT_EQ(results[0].hits[0].Distance, results[0].hits[1].Distance);
    // Bearings turn clockwise from north, so west is 270 degrees, about 4.712 radians.
    EXPECT_NEAR(results[0].hits[0].Bearing, 3 * kDegree * 90, 1e-3) << "west";
}

TEST_F(MapFeatureSearchTest, HitLimitsFromAPeerAreBounded) {
    TestLibraryLayout layout;
    // More places than the cap, so the length of the list shows the cap and not a lack of places.
    layout.places = RandomPlaces(250, 10, 10, 3, 5);
    AddLibrary(layout);
    (void)DRSearchMapFeatures(*service, Request(10, 10, 0));
    auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].hits.empty()) << "a limit of 0 is answered at once";
    // Read as signed 16 bits this limit is negative.
    (void)DRSearchMapFeatures(*service, Request(10, 10, 40000));
    results = Results();
    ASSERT_EQ(results.size(), 1u);
    // As signed 16 bits 40000 would be -25536. A full list shows that it is taken as a large limit
    // and cut to the maximum.
    EXPECT_EQ(results[0].hits.size(), kDRMaxMapFeatureHits);
}

TEST_F(MapFeatureSearchTest, AFullListDropsFartherCandidatesWithoutAPost) {
    TestLibraryLayout layout;
    layout.places = {{"A", 0.0, 1.0}, {"B", 0.0, 2.0}, {"C", 0.0, 3.0}, {"D", 0.0, 0.5}};
    AddLibrary(layout);
    clock.step = 1000;
    DRSearchMapFeatures(*service, Request(0, 0, 2));
    const auto results = Results();
    // Clock: start 1000, insertions of A (2000: post), B (4000... ) and D.
    ASSERT_FALSE(results.empty());
    // A and B fill the two slots, C at 3 degrees cannot enter, and D at 0.5 displaces B. Only the
    // last result is checked, as earlier ones may be partial.
    EXPECT_EQ(Names(results.back()), (std::vector<std::string>{"D", "A"}));
}

TEST_F(MapFeatureSearchTest, ANameSelectsItsCaseVariantsButNotLongerNames) {
    TestLibraryLayout layout;
    // The names that must not match lie nearest, so a search by prefix would put them at the front
    // of the list.
    layout.places = {{"Bay", 0.0, 1.0},  {"BAY", 0.0, 2.0},  {"Bay Side", 0.0, 0.1},
                   {"Baya", 0.0, 0.2}, {"Ba", 0.0, 0.3},   {"bay", 0.0, 4.0}};
    AddLibrary(layout);
    (void)DRSearchMapFeatures(*service, Request(0, 0, 10, "bay"));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Names(results[0]), (std::vector<std::string>{"Bay", "BAY", "bay"}));
}

TEST_F(MapFeatureSearchTest, TheSameFeatureInTwoLibrariesIsOneHit) {
    TestLibraryLayout layout;
    // Twin and Other share one position, so merging duplicates by position alone would lose one of
    // them.
    layout.places = {{"Twin", 5.0, 5.0}, {"Other", 5.0, 5.0}, {"Far", 6.0, 6.0}};
    AddLibrary(layout);
    AddLibrary(layout);
    (void)DRSearchMapFeatures(*service, Request(4, 4, 10));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    auto names = Names(results[0]);
    // Twin and Other are equally far, and their order is not what this test is about.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Far", "Other", "Twin"}));
}

TEST_F(MapFeatureSearchTest, ResultsArePostedAboutEveryTwoSecondsWhileHitsAreAdded) {
    // Each place scanned is nearer than the one before, so every one is added.
    std::vector<TestPlace> places;
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%03d", i);
        // From P000 at 10 degrees down to P149 at 2.55. The zero padding makes the order by name
        // the order of number, so the sorted list runs from far to near.
        places.push_back({name, 0.0, 10.0 - i * 0.05});
    }
    TestLibraryLayout layout;
    layout.places = places;
    AddLibrary(layout);
    // At 100 ms a reading, 20 readings make up one posting interval.
    clock.step = 100;
    DRSearchMapFeatures(*service, Request(0, 0, 50));
    const auto results = Results();
    // The clock started at 0 and nothing has read it since the search, so this is the time of the
    // last reading.
    const uint32_t elapsed = clock.now.load();
    // One partial result per 2000 ms of hits added, and the final one.
    EXPECT_GE(results.size(), elapsed / 2000);
    EXPECT_LE(results.size(), elapsed / 2000 + 1);
    // Keeps the two bounds above from being met by a search too short to post partial results.
    EXPECT_GE(results.size(), 5u);
    // A list grows until it is full and then only exchanges hits, so no result may be shorter than
    // the one before.
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_GE(results[i].hits.size(), results[i - 1].hits.size());
    }
    EXPECT_EQ(results.back().hits.size(), 50u);
    EXPECT_EQ(Text(results.back().hits.front().Name), "P149");
}

TEST_F(MapFeatureSearchTest, AnAbortedSearchPostsNothingAndTheNextIsNormal) {
    TestLibraryLayout layout;
    layout.places = RandomPlaces(100, 0, 0, 3, 9);
    AddLibrary(layout);
    // At 1 ms a reading no partial result can fall due before the abort, so the mailbox must stay
    // empty.
    clock.step = 1;
    clock.abort_after = 10;
    DRSearchMapFeatures(*service, Request(0, 0, 5));
    EXPECT_TRUE(Results().empty()) << "not aborted";
    EXPECT_EQ(FeatureSearchAbortFlag().load(), 1) << "the flag stays set until the next search";
    // The counter stands at -1 by now, so nothing aborts this search; it has to clear the flag
    // left by the first.
    DRSearchMapFeatures(*service, Request(0, 0, 5));
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hits.size(), 5u);
}

TEST_F(MapFeatureSearchTest, AnAbortBeforeTheSearchIsForgottenWhenItStarts) {
    TestLibraryLayout layout;
    layout.places = RandomPlaces(10, 0, 0, 3, 9);
    AddLibrary(layout);
    // Sets the flag while no search is running. If the search did not clear it at its start, the
    // request below would get no answer.
    DRAbortFeatureSearch();
    // This request arrives as a message instead of a direct call. Both match flags are 0, so the
    // empty minor name and feature name restrict nothing.
    CountedPtr<Message> message = NewMessage<DRMapFeatureSearchMessage>(
        uint16_t{77}, Cells("Places"), CellString(), uint8_t{0}, CellString(), uint8_t{0}, RPosition{0.0, 0.0},
        uint16_t{3}, MailboxAddress(*mailbox));
    DRDispatch(message);
    const auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hits.size(), 3u);
}

}  // namespace
}  // namespace qp::testing
