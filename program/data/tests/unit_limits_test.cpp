// The units file, the capacities with their trimming and warnings, the product
// id and the symbol table.
#include <gtest/gtest.h>

#include <fstream>

#include "program/data/gps_data.h"
#include "program/data/tests/recording_observer.h"
#include "program/data/tests/same_unit.h"
#include "program/data/units_file.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using testing::RecordingObserver;
using Events = std::vector<std::string>;

TEST(UnitsFile, Entries) {
    struct Case {
        const char* name;
        std::string text;
        // The reader's return value. False does not mean an empty table: entries finished before
        // the reader stopped are kept.
        bool whole;
        std::vector<GPSUnit> units;  // besides the default entry
    };
    // The character after "=" is passed over, so "id=12" yields 2. A version is read as far as it
    // makes sense ("2,5" gives 2, "x" gives 0), but a bad or too large whole number ends the
    // reading. A repeated id also ends it, and the first entry with that id keeps its values.
    // Postfixes are lowered to "_x2".
    const Case cases[] = {
        {"an entry", "[unit]\nid = 12\nroutewpts = 500\nupdate = _X2\n", true, {{12, 500, 3000, 0.0F, "_x2"}}},
        {"no blank after =", "[u]\nid=12\n", true, {{2, 2000, 3000, 0.0F, ""}}},
        {"versions",
         "[a]\nid = 1\nversion = 2.10\n\n[b]\nid = 2\nversion = 2,5\n\n[c]\nid = 3\nversion = x\n",
         true,
         {{1, 2000, 3000, 2.1F, ""}, {2, 2000, 3000, 2.0F, ""}, {3, 2000, 3000, 0.0F, ""}}},
        {"an entry without id repeats the id before",
         "[a]\nid = 12\n\n[b]\ndeltas = 5\n",
         false,
         {{12, 2000, 3000, 0.0F, ""}}},
        {"first entry without id is 0", "[a]\ndeltas = 5\n", true, {{0, 2000, 5, 0.0F, ""}}},
        {"a bad number stops", "[a]\nid = 4\n\n[b]\nid = 5\nroutewpts = many\n", false, {{4, 2000, 3000, 0.0F, ""}}},
        {"out of 16 bits", "[a]\nid = 40000\n", false, {}},
        {"a header as last line", "[a]\nid = 4\n\n[b]", false, {{4, 2000, 3000, 0.0F, ""}}},
        {"lines outside entries, other keys, lines without =",
         "junk\nid = 9\n[a]\nid = 7\nfoo = 1\nbare\n=x\n",
         true,
         {{7, 2000, 3000, 0.0F, ""}}},
        {"CR LF lines and upper case keys", "[A]\r\nID = 8\r\nDELTAS = 100\r\n", true, {{8, 2000, 100, 0.0F, ""}}},
    };
    for (const auto& c : cases) {
        GPSUnitTable table;
        EXPECT_EQ(ReadGPSIniText(c.text, table), c.whole) << c.name;
        // One more than the listed units, for the default entry that a table starts with under id
        // -1.
        EXPECT_EQ(table.Count(), c.units.size() + 1) << c.name;
        // Reading a file must leave the default entry as constructed, since ids that are not in
        // the table fall back on it.
        EXPECT_EQ(table.GetGPSUnit(-1), GPSUnit{}) << c.name;
        for (const auto& unit : c.units) {
            EXPECT_EQ(table.GetGPSUnit(unit.Id), unit) << c.name << " " << unit.Id;
        }
    }
}

TEST(UnitsFile, MissingFileLeavesTheDefaultEntry) {
    GPSUnitTable table;
    // The reader reports the failure, yet the table stays usable with its default entry.
    EXPECT_FALSE(ReadGPSIni("/nonexistent/GPS.INI", table));
    EXPECT_EQ(table.Count(), 1u);
}

// A document built from a units file on disk, with an observer attached. Members are made in the
// order they are declared, so `dir` has to stay ahead of `doc`, whose initialiser writes the file
// into that folder.
struct Limits : ::testing::Test {
    Limits() : doc(WriteIni()) { doc.Subscribe(&events); }
    std::string WriteIni() {
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is handed to the document.
        std::ofstream(dir.File("GPS.INI")) << "[unit]\nid = 12\nroutewpts = 500\nversion = 3.5\nupdate = _x2\n";
        return dir.File("GPS.INI");
    }
    testsupport::TempDir dir;
    GPSData doc;
    RecordingObserver events;
};

TEST_F(Limits, DefaultsAndTheUnitTable) {
    EXPECT_EQ(doc.MaxNumGPSWaypoints(), 999);
    EXPECT_EQ(doc.MaxNumGPSRoutes(), 99);
    EXPECT_EQ(doc.MaxNumGPSTrails(), 2);
    EXPECT_EQ(doc.MaxNumGPSIcons(), 999);
    EXPECT_EQ(doc.MaxNumGPSIconSymbols(), 28);
    EXPECT_EQ(doc.MaxNumGPSWptsPerRoute(), 99);
    EXPECT_EQ(doc.MaxNumGPSRouteWaypoints(), 2000);
    EXPECT_EQ(doc.MaxNumGPSTrailDeltas(), 3000);
    // Product -1 is the default entry, so the capacities above come from there and not from unit
    // 12 of the file.
    EXPECT_EQ(doc.ProductID(), -1);
    EXPECT_FALSE(doc.Dirty());
    EXPECT_EQ(doc.UpdatePostfix(), "");
    EXPECT_EQ(doc.CurrentSoftwareVersion(), 0.0F);
    // Symbols count from 0, so a capacity of 28 makes 27 the last valid one.
    EXPECT_TRUE(doc.ValidSymbol(27));
    EXPECT_FALSE(doc.ValidSymbol(28));
}

TEST_F(Limits, ProductIdSetsTheRouteWaypointAndTrailCapacities) {
    for (int16_t r = 0; r < 6; ++r) {
        // Waypoint 1 is never added; the legs count toward the total all the same. Six routes of
        // 99 make 594, and the next one adds 6.
        doc.AddRoute(r, "r", 99, std::vector<int16_t>(99, 1));
    }
    doc.AddRoute(6, "r", 6, std::vector<int16_t>(6, 1));  // 600 in all
    events.events.clear();
    // The limit falls to 500, so 100 legs must go, taken from the last route backwards: 6 from
    // route 6, then 94 of the 99 in route 5, leaving 5. The whole cut gives a single warning.
    doc.SetProductID(12);
    EXPECT_EQ(doc.MaxNumGPSRouteWaypoints(), 500);
    EXPECT_EQ(doc.CountRouteWpts(), 500);
    EXPECT_EQ(events.Starting("Warning").size(), 1u);
    EXPECT_EQ(doc.CountRoutes(), 6);  // route 6 emptied and deleted, route 5 cut to 5
    EXPECT_EQ(doc.Route(5)->NumWaypoints(), 5);
    EXPECT_EQ(doc.UpdatePostfix(), "_x2");
    EXPECT_EQ(doc.CurrentSoftwareVersion(), 3.5F);
    events.events.clear();
    doc.SetProductID(12);
    // Setting the id that is already set causes no events.
    EXPECT_TRUE(events.events.empty());
    // The file has no unit 77, so the default capacities return and the postfix is empty again.
    doc.SetProductID(77);
    EXPECT_EQ(doc.MaxNumGPSRouteWaypoints(), 2000);
    EXPECT_EQ(doc.MaxNumGPSTrailDeltas(), 3000);
    EXPECT_EQ(doc.UpdatePostfix(), "");
    doc.SetProductID(100000);  // beyond the table's 16-bit ids: the default entry
    EXPECT_EQ(doc.MaxNumGPSRouteWaypoints(), 2000);
}

TEST_F(Limits, LoweringTheWaypointCountDeletesFromTheEndAndTheirLegs) {
    for (int16_t n : {3, 9, 10, 25}) {
        doc.AddWaypoint(n, 0, 0, 0, "w", 0, {}, 0);
    }
    doc.AddRoute(0, "r", 4, {3, 10, 25, 9});
    events.events.clear();
    // Numbers count from 0, so a capacity of 10 keeps 0 to 9: waypoint 9 stays and 10 goes.
    // Deletion runs from the highest number down, and the warnings show the number plus one, hence
    // 26 and 11.
    doc.SetMaxNumGPSWaypoints(10);
    EXPECT_EQ(events.Starting("Warning"),
              (Events{"Warning Maximum number of waypoints decreased to 10.\r\nWaypoint number 26 has been deleted.",
                      "Warning Maximum number of waypoints decreased to 10.\r\nWaypoint number 11 has been deleted."}));
    EXPECT_EQ(events.Starting("WaypointRemoved"), (Events{"WaypointRemoved 25", "WaypointRemoved 10"}));
    EXPECT_EQ(doc.CountWaypoints(), 2);
    // The legs through the deleted waypoints are gone and the rest keep their order.
    EXPECT_EQ(doc.Route(0)->Waypoints(), (std::vector<int16_t>{3, 9}));
}

TEST_F(Limits, LoweringTheOtherCounts) {
    doc.AddRoute(0, "a", 0, {});
    doc.AddRoute(5, "b", 0, {});
    doc.AddWendleIcon(3, 0, 0, 0);
    doc.AddTrail(1, "t", 0, 0, {}, {}, nullptr);
    events.events.clear();
    // With room for 5 routes the last number is 4, so route 5 goes although there are just two
    // routes: the limit is on the number, not on how many exist.
    doc.SetMaxNumGPSRoutes(5);
    doc.SetMaxNumGPSIcons(0);
    doc.SetMaxNumGPSTrails(1);
    EXPECT_EQ(events.Starting("Warning"),
              (Events{"Warning Maximum number of routes decreased to 5.\r\nRoute number 6 has been deleted.",
                      "Warning Maximum number of icons decreased to 0.\r\nIcon number 4 has been deleted.",
                      "Warning Maximum number of trails decreased to 1.\r\nTrail number 2 has been deleted."}));
    EXPECT_EQ(doc.CountRoutes(), 1);
    EXPECT_EQ(doc.CountIcons(), 0);
    EXPECT_EQ(doc.CountTrails(), 0);
}

TEST_F(Limits, LoweringRouteCapacities) {
    struct Case {
        const char* name;
        std::vector<int16_t> sizes;  // of routes 0, 1, ...
        int16_t per_route;
        int16_t total;
        std::vector<int16_t> expected;  // sizes of the routes left, in order
        size_t warnings;
    };
    // A per-route cut warns once for each shortened route and keeps a route cut to nothing. A cut
    // of the total warns once and deletes the routes it empties, but passes over those already
    // empty. For {4, 0, 4, 0} and a total of 3, route 2 is emptied and deleted and route 0 drops
    // to 3, leaving {3, 0, 0}.
    const Case cases[] = {
        {"per route", {7, 3}, 5, 2000, {5, 3}, 1},
        {"per route, none longer", {5, 3}, 5, 2000, {5, 3}, 0},
        {"per route 0 empties", {2, 1}, 0, 2000, {0, 0}, 2},
        {"total from the last routes", {4, 4, 4}, 99, 6, {4, 2}, 1},
        {"an empty last route is no removed waypoint", {4, 4, 0}, 99, 6, {4, 2, 0}, 1},
        {"empty routes between", {4, 0, 4, 0}, 99, 3, {3, 0, 0}, 1},
        {"a negative total ends", {2, 0}, 99, -5, {0}, 1},
        {"within the total", {2, 2}, 99, 4, {2, 2}, 0},
    };
    for (const auto& c : cases) {
        // Each case gets its own document, as lowered limits and trimmed routes would carry over
        // to the next.
        GPSData d;
        RecordingObserver e;
        d.Subscribe(&e);
        for (size_t r = 0; r < c.sizes.size(); ++r) {
            d.AddRoute(static_cast<int16_t>(r), "r", c.sizes[r],
                       std::vector<int16_t>(static_cast<size_t>(c.sizes[r]), 1));
        }
        e.events.clear();
        // The limit that a case is not about is given its default, 99 or 2000, and so trims
        // nothing in these routes.
        d.SetMaxNumGPSWptsPerRoute(c.per_route);
        d.SetMaxNumGPSRouteWaypoints(c.total);
        std::vector<int16_t> sizes;
        for (const auto& entry : d.Routes().Entries()) {
            sizes.push_back(entry.second->NumWaypoints());
        }
        EXPECT_EQ(sizes, c.expected) << c.name;
        EXPECT_EQ(e.Starting("Warning").size(), c.warnings) << c.name;
        // A negative total cannot be met by any count, so the most that can be asked for then is
        // no legs at all.
        EXPECT_LE(d.CountRouteWpts(), std::max<int16_t>(c.total, 0)) << c.name;
        // A total below 2000 marks the cases that trim by total; there the list event must come
        // last, after the routes have been cut.
        if (c.total < 2000 && c.warnings > 0) {
            EXPECT_EQ(e.events.back(), "RouteListModified") << c.name;
        }
    }
}

TEST_F(Limits, LoweringTrailPoints) {
    doc.AddTrail(0, "t", 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, nullptr);
    events.events.clear();
    doc.SetMaxNumGPSTrailDeltas(3);
    // The trail is shortened by one point and not deleted, so the observer gets a change event and
    // no removal. The warning comes first and calls trail 0 number 1.
    EXPECT_EQ(doc.Trail(0)->NumPoints(), 3);
    EXPECT_EQ(events.events,
              (Events{"Warning Maximum number of trail points decreased to 3.\r\nTrail number 1 has been truncated.",
                      "TrailChanged 0"}));
}

// The unit's symbol count and valid symbols keep the records' own symbols;
// the unit's symbol for each is its first for one it lacks.
TEST_F(Limits, SymbolCountAndValidSymbolsKeepTheRecordsSymbols) {
    doc.AddWaypoint(1, 0, 0, 0, "w", 12, {}, 0);
    doc.AddWendleIcon(2, 15, 0, 0);
    doc.AddWaypoint(3, 0, 0, 0, "w", 5, {}, 0);
    doc.AddWaypoint(4, 0, 0, 0, "w", 4, {}, 0);
    events.events.clear();
    // Symbols 12 and 15 now lie outside the unit's range, yet the records keep them. The single
    // event expected below also shows that switching symbol 4 on and off reports nothing.
    doc.SetMaxNumGPSIconSymbols(10);
    doc.SetValidSymbol(4, true);
    doc.SetValidSymbol(4, false);
    EXPECT_FALSE(doc.ValidSymbol(4));
    EXPECT_EQ(events.events, (Events{"NumIconSymbolsChanged"}));
    EXPECT_EQ(doc.Waypoint(1)->WptSymbol(), 12);
    EXPECT_EQ(doc.Icon(2)->IcnSymbol(), 15);
    EXPECT_EQ(doc.Waypoint(4)->WptSymbol(), 4);
    const struct {
        int32_t symbol;
        int32_t unit;
    } kCases[] = {{12, 0}, {10, 0}, {9, 9}, {5, 5}, {4, 0}, {0, 0}, {-1, 0}, {40000, 0}};
    // With 10 symbols, 9 is the last that passes unchanged, while 10 and 12 become 0. Symbol 4 is
    // in range but switched off, so it becomes 0 as well. 40000 would not fit 16 bits and must
    // still be treated as too large.
    for (const auto& c : kCases) {
        EXPECT_EQ(doc.UnitSymbol(c.symbol), c.unit) << c.symbol;
    }
}

TEST_F(Limits, ValidSymbols) {
    // The list is shorter than the symbol count; symbols past its end, such as 5, count as not
    // valid, as does a negative number.
    doc.SetValidSymbols({true, false});
    EXPECT_FALSE(doc.ValidSymbol(1));
    EXPECT_FALSE(doc.ValidSymbol(5));
    EXPECT_FALSE(doc.ValidSymbol(-1));
}

}  // namespace
}  // namespace ktv
