/*
 * Checks the names proposed for a new waypoint, route or trail. The helpers of DefaultNameTest
 * empty the tables, create one entry for each given name, ask for a proposal and return it in
 * escaped form, so that a case can compare it with a plain string. The cases show the common rule:
 * the proposal carries the lowest number from 1 up that no counted name holds, and most of them
 * probe which names count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::Escaped;
using testing::Text;
using testing::Waypoint;

class DefaultNameTest : public testing::DatabaseTest {
protected:
    std::string WaypointName(const std::vector<const char*>& names) {
        db_->DeleteAllWaypoints();
        for (const char* name : names) {
            uint16_t number = 0;
            EXPECT_EQ(db_->CreateWaypoint(Waypoint(name), number), DSDatabase::kOk);
        }
        // Only language 0 is asked for here; the waypoint cases expect bare digits without a word.
        CellString proposal;
        EXPECT_EQ(db_->GetDefaultWaypointName(0, proposal), DSDatabase::kOk);
        return Escaped(proposal);
    }

    // The proposal of the route or trail family whose entries bear the names.
    std::string FamilyName(uint32_t (DSDatabase::*create)(uint16_t&),
                           uint32_t (DSDatabase::*set_name)(int16_t, const CellString&),
                           uint32_t (DSDatabase::*propose)(int32_t, CellString&), const std::vector<const char*>& names,
                           int32_t language) {
        // Both families are emptied whichever one is under test, since the member pointers do not
        // tell which it is. Entries left by an earlier case would otherwise take numbers.
        db_->DeleteAllRoutes();
        db_->DeleteAllTrails();
        for (const char* name : names) {
            uint16_t number = 0;
            EXPECT_EQ(((*db_).*create)(number), DSDatabase::kOk);
            EXPECT_EQ(((*db_).*set_name)(static_cast<int16_t>(number), Text(name)), DSDatabase::kOk);
        }
        CellString proposal;
        EXPECT_EQ(((*db_).*propose)(language, proposal), DSDatabase::kOk);
        return Escaped(proposal);
    }

    std::string RouteName(const std::vector<const char*>& names, int32_t language = 0) {
        return FamilyName(&DSDatabase::CreateRoute, &DSDatabase::SetRouteName, &DSDatabase::GetDefaultRouteName, names,
                          language);
    }

    std::string TrailName(const std::vector<const char*>& names, int32_t language = 0) {
        return FamilyName(&DSDatabase::CreateTrail, &DSDatabase::SetTrailName, &DSDatabase::GetDefaultTrailName, names,
                          language);
    }
};

// The names are created in the order given, so {"002", "001"} also checks that the order of the
// entries does not matter.
struct Case {
    std::vector<const char*> names;
    const char* proposal;
};

// A name counts when it has three characters that begin with a number above 0: "01a" takes 1 and "
// 12" takes 12, which moves the proposal on to 013. "1" and "0001" have the wrong length, "000"
// and "-01" give no number from 1 up, and a name marked with |1| does not count either.
TEST_F(DefaultNameTest, Waypoints) {
    for (const Case& c :
         {Case{{}, "001"}, Case{{"001", "002", "004"}, "003"}, Case{{"003"}, "001"}, Case{{"002", "001"}, "003"},
          Case{{"1", "0001", "000", "-01", "abc"}, "001"}, Case{{"01a"}, "002"},
          Case{{" 12", "001", "002", "003", "004", "005", "006", "007", "008", "009", "010", "011"}, "013"},
          Case{{"|1|001"}, "001"}}) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        EXPECT_EQ(WaypointName(c.names), c.proposal);
    }
}

TEST_F(DefaultNameTest, AThousandWaypoints) {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= 999; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%03d", i);
        names.emplace_back(name);
    }
    names.emplace_back("Dock");
    // The pointers are taken only once all names are in place. A growing vector moves its strings,
    // and a short string can keep its characters inside itself, so pointers taken earlier could
    // dangle.
    std::vector<const char*> texts;
    for (const std::string& name : names) {
        texts.push_back(name.c_str());
    }
    // 999 numbered names and "Dock" fill the table to its last place. No three-digit number is
    // free, so the proposal grows to four digits.
    EXPECT_EQ(WaypointName(texts), "1000");
    // Entries are numbered from 0 and names from 1, so entry 41 bears "042", which becomes the
    // lowest free name.
    db_->DeleteWaypoint(41);
    CellString proposal;
    ASSERT_EQ(db_->GetDefaultWaypointName(0, proposal), DSDatabase::kOk);
    EXPECT_EQ(Escaped(proposal), "042");
}

TEST_F(DefaultNameTest, Routes) {
    // The word, its case and the blank must match: "Route1", "Routes 2", "route 1" and "Route"
    // mark nothing. A leading zero is read over, so "Route 01" takes 1. A |1| mark on the digit
    // keeps a name from counting, but on the blank it does not.
    for (const Case& c : {Case{{}, "Route 1"}, Case{{"Route 1", "Route 3"}, "Route 2"},
                          Case{{"Route1", "Routes 2", "route 1", "Route"}, "Route 1"}, Case{{"Route 01"}, "Route 2"},
                          Case{{"Route 50"}, "Route 1"}, Case{{"Route 2", "Route 1"}, "Route 3"},
                          Case{{"Route |1|1"}, "Route 1"}, Case{{"Route|1| |0|1"}, "Route 2"}}) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        EXPECT_EQ(RouteName(c.names), c.proposal);
    }
}

// Each language has its words; a name made with another language's word marks
// nothing.
TEST_F(DefaultNameTest, WordsOfTheLanguage) {
    struct LanguageCase {
        int32_t language;
        std::vector<const char*> names;
        const char* route;
        const char* trail;
    };
    // The same names are given to the routes and then to the trails. In language 1 "Trail 1" does
    // not count and the trail proposal is "Trace 1". In language 11 the words are empty, so a
    // proposal is a blank and a number. Languages 7, 12 and -1 use the same words as 0.
    for (const LanguageCase& c :
         {LanguageCase{0, {"Trail 1", "Route 1"}, "Route 2", "Trail 2"},
          LanguageCase{1, {"Route 1", "Trail 1"}, "Route 2", "Trace 1"},
          LanguageCase{3, {"Ruta 1", "Rastro 1"}, "Ruta 2", "Rastro 2"}, LanguageCase{6, {}, "Rutt 1", "Sp\xE5r 1"},
          LanguageCase{7, {"Route 1", "Trail 1"}, "Route 2", "Trail 2"},
          LanguageCase{11, {" 1", "Route 1"}, " 2", " 2"},
          LanguageCase{12, {"Route 1", "Trail 1"}, "Route 2", "Trail 2"},
          LanguageCase{-1, {"Trail 1"}, "Route 1", "Trail 2"}}) {
        SCOPED_TRACE(::testing::Message() << "language " << c.language);
        EXPECT_EQ(RouteName(c.names, c.language), c.route);
        EXPECT_EQ(TrailName(c.names, c.language), c.trail);
    }
}

// Both calls must overwrite the 9 with 0, leave the caller's waypoint as it was and add nothing to
// the waypoint table.
TEST_F(DefaultNameTest, TheExtraWaypointIsNotHeld) {
    DSWaypoint waypoint = Waypoint("Kept", 5, 6);
    uint16_t number = 9;
    EXPECT_EQ(db_->GetExtraWaypoint(3, waypoint, number), DSDatabase::kNotSupported);
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(waypoint.IsEqual(Waypoint("Kept", 5, 6)));
    number = 9;
    EXPECT_EQ(db_->SetExtraWaypoint(3, waypoint, number), DSDatabase::kNotSupported);
    EXPECT_EQ(number, 0);
    uint16_t count = 9;
    ASSERT_EQ(db_->GetNumWaypoints(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qp
