// The street finders over written libraries: where the lines of two names
// cross, the places of the lines of a name and a house number on them, with
// their filters, repeats and capacities.
#include "control/search/oneway_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/search/tests/index_fixture.h"

namespace qp::testing {
namespace {

// Builds a library of named streets, hangs straight lines on their records and runs the finders
// for crossings, lines and house numbers over it. B is the base coordinate: lines are 1000 units
// long and mostly lie around (B, B), so expected positions can be read as offsets from it. Each
// line carries a left and a right label, and these labels give the places and label texts that the
// filters are tested against. A test first adds its streets, then calls a finder that fills a
// vector of hits, and checks how many there are, their order and their positions.
constexpr int32_t B = 1000000;

// Makes the category that a street part is drawn and stored under. Only label_bits differs between
// the two categories of a library: 0x080 is used for parts with two labels and 0x040 for parts
// with one.
maplib::Category LineCategory(uint16_t label_bits) {
    maplib::Category c;
    c.table_name = "ROAD";
    c.klass = maplib::kLine;
    c.major = "Roads";
    c.upper_scale = 1e6;
    c.layer = 420;
    c.second_layer = 420;
    c.feature_mask = static_cast<uint16_t>(0x020 | label_bits);
    c.prototype_fields = 0x010;
    c.geometry = {.mask = 0x21, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::DrawStyle> rule;
    rule.upper_scale = 1e6;
    c.prototype.line_rules = {rule};
    return c;
}

// A straight line with one numbered segment: left 1 to 11, right 2 to 12.
maplib::Feature Line(maplib::Position from, maplib::Position to, uint32_t left_label = 0, uint32_t right_label = 1) {
    maplib::Feature f;
    f.vertices.positions = {from, to};
    maplib::Segment numbers;
    numbers.kind = 1;
    numbers.span = 1;
    // The values are left start, left span, right start and right span. A number's place along the
    // line is its distance from the start divided by the span: 7 on the left gives (7 - 1) / 10 =
    // 0.6.
    numbers.second = {1, 10, 2, 10};
    f.vertices.segments = {numbers};
    f.value_pair = {left_label, right_label};
    // Both the pair and the single value are filled, so the same feature can go into the category
    // with two labels or the one with a single label. With one label, the left one is kept.
    f.value = left_label;
    return f;
}

// The line runs east, so its left side is north of it. Swapping the two ends would swap the sides
// and with them the house numbers.
maplib::Feature EastWest(int32_t lat, int32_t lon = B, uint32_t left = 0, uint32_t right = 1) {
    return Line({lat, lon}, {lat, lon + 1000}, left, right);
}
// The default latitude makes the line reach from B - 500 to B + 500, so it crosses an east-west
// line at B halfway along.
maplib::Feature NorthSouth(int32_t lon, int32_t lat = B - 500) {
    return Line({lat, lon}, {lat + 1000, lon});
}

// Says under which of the two categories a feature is stored. The flag and the feature belong
// together, since the category decides how many labels are read.
struct Part {
    bool two_labels = true;
    maplib::Feature feature;
};

class OnewaySearchTest : public IndexTest {
protected:
    // A library whose streets carry the given parts; labels 0 ("North", 7),
    // 1 ("South", 8) and 2 ("East", 9) with label texts "n", "s", "e".
    uint16_t AddStreets(const std::vector<std::pair<TestStreet, std::vector<Part>>>& streets) {
        IndexLibraryLayout layout;
        layout.name = "Town";
        for (const auto& [street, parts] : streets) {
            layout.streets.push_back(street);
        }
        WrittenIndexes w;
        maplib::Library library = MakeIndexLibrary(layout, w);
        // Taken before the two categories are added, this is the index of the first of them, with
        // two labels. The one with a single label must follow directly, because the parts below
        // refer to it as two + 1.
        const auto two = static_cast<uint16_t>(library.categories.size());
        library.categories.push_back(LineCategory(0x080));
        library.categories.push_back(LineCategory(0x040));
        const char* names[] = {"North", "South", "East"};
        const char* texts[] = {"n", "s", "e"};
        for (uint32_t k = 0; k < 3; ++k) {
            // The sizes are read before the texts are added, so each label points at the texts
            // that the next two lines append. Appending first would make every label point one too
            // far.
            library.label_index.push_back({static_cast<uint32_t>(library.label_texts.size()),
                                           static_cast<uint32_t>(library.four_texts.size())});
            library.label_texts.push_back(texts[k]);
            library.four_texts.push_back({{names[k], "", "", ""}, 7 + k});
        }
        for (const auto& [street, parts] : streets) {
            for (maplib::RoadName& road : library.road_names) {
                // All four fields are compared because records may share a first name and differ
                // in second text or codes. The road is searched for rather than taken by position,
                // so the order of the written records does not matter.
                if (road.first == street.name && road.second == street.second && road.prefix == street.code1 &&
                    road.suffix == street.code2) {
                    for (const Part& p : parts) {
                        road.parts.push_back({static_cast<uint16_t>(p.two_labels ? two : two + 1), p.feature, 0});
                    }
                }
            }
        }
        return AddLibrary(library);
    }

    // Lets every line pass, whatever its label. Tests that need a real filter clear one of the
    // flags, after which the matching value counts.
    static DRCompoundNameFilter Any() {
        DRCompoundNameFilter f;
        f.AnyNumber = 1;
        f.AnyText = 1;
        return f;
    }
};

TEST_F(OnewaySearchTest, CrossingOfTwoNames) {
    // Main runs along latitude B from B to B + 1000 and High along longitude B + 500, so they meet
    // at (B, B + 500).
    AddStreets({{{"Main"}, {{true, EastWest(B)}}}, {{"High"}, {{true, NorthSouth(B + 500)}}}});
    std::vector<DRTextSearchHit> hits;
    FindLineCrossings(*service, Cells("Main"), Cells("High"), Any(), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(Text(hits[0].First.Name), "Main");
    EXPECT_EQ(Text(hits[0].Second.Name), "High");
    EXPECT_EQ(hits[0].Crossing.MLat, B);
    EXPECT_EQ(hits[0].Crossing.MLon, B + 500);
    // The place is the first line's right label.
    EXPECT_EQ(Text(hits[0].Place.Text1), "South");
    EXPECT_EQ(hits[0].Place.Number, 8u);
    EXPECT_EQ(Text(hits[0].Label), "s");

    // The vector still holds the hit from the first search, so this also checks that a finder
    // empties it before it starts.
    FindLineCrossings(*service, Cells("Main"), Cells("Nowhere"), Any(), hits);
    EXPECT_TRUE(hits.empty());
    // A line and itself are collinear: no crossing.
    FindLineCrossings(*service, Cells("Main"), Cells("Main"), Any(), hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(OnewaySearchTest, FilterSemantics) {
    AddStreets({{{"Main"}, {{true, EastWest(B)}}}, {{"High"}, {{true, NorthSouth(B + 500)}}}});
    struct Case {
        const char* what;
        uint8_t any_number;
        uint32_t number;
        uint8_t any_text;
        const char* text;
        size_t hits;
    };
    // Main's right label is South, number 8, text "s", and that is the one the filter looks at.
    // Number 7 and text "n" belong to its left label and so find nothing. A value counts only when
    // its flag is 0, as the row for the label text shows with number 0.
    const Case cases[] = {
        {"anything", 1, 0, 1, "", 1},
        {"the label's number", 0, 8, 1, "", 1},
        {"another number", 0, 7, 1, "", 0},
        {"number 0 passes only unlabelled lines", 0, 0, 1, "", 0},
        {"the label text", 1, 0, 0, "s", 1},
        {"another text", 1, 0, 0, "n", 0},
        {"both", 0, 8, 0, "s", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DRCompoundNameFilter f;
        f.AnyNumber = c.any_number;
        f.Place.Number = c.number;
        f.AnyText = c.any_text;
        f.Text = Cells(c.text);
        std::vector<DRTextSearchHit> hits;
        FindLineCrossings(*service, Cells("Main"), Cells("High"), f, hits);
        EXPECT_EQ(hits.size(), c.hits);
        // The search by name applies the same filter to Main alone, so each row must give it the
        // same number of hits.
        std::vector<DRNameSearchHit> lines;
        FindLinesByName(*service, Street("Main"), f, lines);
        EXPECT_EQ(lines.size(), c.hits);
    }
}

TEST_F(OnewaySearchTest, CrossingsWithin2UnitsAreOne) {
    // Three north-south parts: 2 units apart (one hit), then 3 further (a
    // second hit).
    AddStreets({{{"Main"}, {{true, EastWest(B)}}},
                {{"High"}, {{true, NorthSouth(B + 500)}, {true, NorthSouth(B + 502)}, {true, NorthSouth(B + 505)}}}});
    std::vector<DRTextSearchHit> hits;
    FindLineCrossings(*service, Cells("Main"), Cells("High"), Any(), hits);
    ASSERT_EQ(hits.size(), 2u);
    // The first crossing found stands for its group and is not averaged with the one at B + 502,
    // which would move it to B + 501.
    EXPECT_EQ(hits[0].Crossing.MLon, B + 500);
    EXPECT_EQ(hits[1].Crossing.MLon, B + 505);
}

TEST_F(OnewaySearchTest, TenCrossingsAtMost) {
    // Four east-west parts and four north-south ones: 16 crossings, of which
    // the first ten in the walk's order are kept (B's parts outer, A's inner).
    std::vector<Part> grid;
    std::vector<Part> cross;
    for (int32_t k = 0; k < 4; ++k) {
        // The latitudes run from B - 200 to B + 100 and the longitudes from B + 100 to B + 700.
        // The steps of 100 and 200 are far over the 2 units within which crossings merge, so only
        // the limit of ten can drop any.
        grid.push_back({true, EastWest(B + 100 * k - 200)});
        cross.push_back({true, NorthSouth(B + 100 + 200 * k)});
    }
    AddStreets({{{"Grid"}, grid}, {{"Cross"}, cross}});
    std::vector<DRTextSearchHit> hits;
    FindLineCrossings(*service, Cells("Grid"), Cells("Cross"), Any(), hits);
    ASSERT_EQ(hits.size(), 10u);
    for (size_t h = 0; h < hits.size(); ++h) {
        // The parts of the second name form the outer loop. The last hit kept, h = 9, lies on
        // cross part 9 / 4 = 2 and grid part 9 % 4 = 1, at longitude B + 500 and latitude B - 100.
        EXPECT_EQ(hits[h].Crossing.MLon, B + 100 + 200 * static_cast<int32_t>(h / 4));
        EXPECT_EQ(hits[h].Crossing.MLat, B + 100 * static_cast<int32_t>(h % 4) - 200);
    }
}

TEST_F(OnewaySearchTest, LinesByNameOnePerPlace) {
    // Two parts in the same place and one in another: two hits.
    AddStreets({{{"Main", "St", 1, 2},
                 {{true, EastWest(B)}, {true, EastWest(B, B + 1000)}, {true, EastWest(B + 50, B, 2, 2)}}}});
    std::vector<DRNameSearchHit> hits;
    FindLinesByName(*service, Street("Main", "St", 1, 2), Any(), hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(Text(hits[0].Line.Name), "Main");
    EXPECT_EQ(Text(hits[0].Line.Second), "St");
    EXPECT_EQ(hits[0].Line.Code1, 1u);
    EXPECT_EQ(Text(hits[0].Place.Text1), "South");
    // The start is that of the first part in this place. The second part, which begins at B +
    // 1000, is also in South and adds nothing.
    EXPECT_EQ(hits[0].Start.MLat, B);
    EXPECT_EQ(hits[0].Start.MLon, B);
    EXPECT_EQ(Text(hits[1].Place.Text1), "East");
    EXPECT_EQ(hits[1].Start.MLat, B + 50);
    // Another second text or other codes name no record.
    FindLinesByName(*service, Street("Main", "", 1, 2), Any(), hits);
    EXPECT_TRUE(hits.empty());
    FindLinesByName(*service, Street("Main", "St", 1, 3), Any(), hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(OnewaySearchTest, NumberOnItsSide) {
    // Main's left label is North (7), its right South (8); High has one label.
    AddStreets({{{"Main"}, {{true, EastWest(B)}}}, {{"High"}, {{false, NorthSouth(B + 500)}}}});
    struct Case {
        const char* what;
        const char* street;
        uint32_t number;
        const char* place;
        uint32_t place_number;
        bool found;
        const char* label;
        const char* label_text;
    };
    // A given place must match the label of the side that holds the number: 7 is on the left, so
    // North finds it and South does not. Without a place the hit carries the right label, even for
    // 7 on the left.
    const Case cases[] = {
        {"left in its place", "Main", 7, "North", 7, true, "North", "n"},
        {"left, another place", "Main", 7, "South", 8, false, "", ""},
        {"right in its place", "Main", 8, "South", 8, true, "South", "s"},
        {"no place given", "Main", 7, "", 0, true, "South", "s"},
        {"one label, no label text", "High", 7, "North", 7, true, "North", ""},
        {"outside every range", "Main", 31, "", 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DRCompoundName place;
        place.Text1 = Cells(c.place);
        place.Number = c.place_number;
        std::vector<DRNumberSearchHit> hits;
        FindAddress(*service, c.number, Street(c.street), place, hits);
        ASSERT_EQ(hits.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(hits[0].Number, c.number);
            EXPECT_EQ(Text(hits[0].Line.Name), c.street);
            EXPECT_EQ(Text(hits[0].Place.Text1), c.label);
            EXPECT_EQ(Text(hits[0].Label), c.label_text);
        }
    }
    // 7 lies 0.6 along Main's left side, 20 units north of it.
    std::vector<DRNumberSearchHit> hits;
    // The fraction (7 - 1) / 10 of 1000 units gives B + 600, and the line runs east, so left is
    // north and adds to the latitude.
    FindAddress(*service, 7, Street("Main"), DRCompoundName(), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Located.MLat, B + 20);
    EXPECT_EQ(hits[0].Located.MLon, B + 600);
}

// Where a ground metre takes more Mercator units than 32 bits hold, the 20 m
// off the line saturate: a line running west there puts its left side (7) as
// far south and its right side (8) as far north as those units reach.
TEST_F(OnewaySearchTest, OffsetsBeyondTheCoordinateRangeStopAtItsEnds) {
    constexpr int32_t kFarNorth = 1000000000;
    AddStreets({{{"Main"}, {{true, Line({kFarNorth, B + 1000}, {kFarNorth, B})}}}});
    const struct {
        uint32_t number;
        int32_t offset;
    } cases[] = {{7, INT32_MIN}, {8, INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<DRNumberSearchHit> hits;
        FindAddress(*service, c.number, Street("Main"), DRCompoundName(), hits);
        ASSERT_EQ(hits.size(), 1u);
        // The sum is made in unsigned arithmetic because for number 8 it passes the signed range,
        // which would be undefined: 1000000000 + 2147483647 wraps to -1147483649.
        EXPECT_EQ(hits[0].Located.MLat,
                  static_cast<int32_t>(static_cast<uint32_t>(kFarNorth) + static_cast<uint32_t>(c.offset)));
        // Both numbers lie 0.6 along their side, 7 from 1 and 8 from 2. The line starts at B +
        // 1000 and runs west, so that is B + 1000 - 600.
        EXPECT_EQ(hits[0].Located.MLon, B + 400);
    }
}

TEST_F(OnewaySearchTest, SameNumberAtTheSamePlaceOnce) {
    AddStreets({{{"Main"}, {{true, EastWest(B)}, {true, EastWest(B)}, {true, EastWest(B + 100)}}}});
    std::vector<DRNumberSearchHit> hits;
    FindAddress(*service, 7, Street("Main"), DRCompoundName(), hits);
    // The two equal lines give the same point and count once. The third lies 100 units further
    // north, and with the 20 off the line its hit is at B + 120.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].Located.MLat, B + 120);
}

}  // namespace
}  // namespace qp::testing
