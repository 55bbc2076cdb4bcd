// Scripts that drive a data store through DSClient, kind by kind, and write
// every status and result into a transcript: two data stores that answer alike
// give the same transcript.
#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "control/datastore/ds_client.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp::testing {

// Collects one text line per call, so that two runs can be compared line by line. Show has an
// overload for each structured type; a type without one falls to the template, which has to be
// able to cast it to an integer.
class Transcript {
public:
    // Values are taken by reference for a reason: callers pass a call and the variable it fills,
    // as in Add("CreateRoute", c.CreateRoute(number), number). The order in which arguments are
    // evaluated is not fixed, but the reference is read only in here, after the call has finished.
    // Taken by value, number could be copied before it is filled. The fold then shows the values
    // from left to right.
    template <typename... Values>
    void Add(const char* what, const Values&... values) {
        std::ostringstream line;
        line << what;
        ((line << ' ', Show(line, values)), ...);
        lines.push_back(line.str());
    }

    std::vector<std::string> lines;

private:
    // Statuses, counts and one-byte flags come through here. The cast makes a uint8_t of 9 print
    // as 9 and not as a tab character, and int64_t holds a full uint32_t unchanged.
    template <typename T>
    static void Show(std::ostringstream& s, const T& v) {
        s << static_cast<int64_t>(v);
    }
    // Shown as its bit pattern, so that two floats match only when they are identical and no
    // rounding in the output hides a difference; -1 appears as 3212836864.
    static void Show(std::ostringstream& s, float v) { s << std::bit_cast<uint32_t>(v); }
    // The quotes make an empty string visible and mark where a text ends.
    static void Show(std::ostringstream& s, const CellString& v) { s << '"' << CellStringToText(v).Get() << '"'; }
    static void Show(std::ostringstream& s, const DSWaypoint& v) {
        s << v.Position.MLat << ',' << v.Position.MLon << ',' << v.Altitude << ',';
        Show(s, v.Name);
        Show(s, v.SecondText);
        s << ',' << v.JulianTime << ',' << v.SymbolID << ',' << v.WaypointType;
    }
    static void Show(std::ostringstream& s, const DSIcon& v) {
        s << v.Position.MLat << ',' << v.Position.MLon << ',' << v.SymbolID;
    }
    // Writes the count, then the points; a "|" follows each point that is not marked continuous,
    // so a break in the trail shows in the transcript.
    static void Show(std::ostringstream& s, const DSTrailSection& v) {
        s << v.PointCount() << ':';
        for (int16_t i = 0; i < v.PointCount(); ++i) {
            s << ' ' << v.PositionAt(i).MLat << ',' << v.PositionAt(i).MLon << (v.GetContinuous(i) ? "" : "|");
        }
    }
    static void Show(std::ostringstream& s, const DSWindow& v) {
        s << v.WindowType.WindowFamily << ',' << v.WindowType.Project << ',' << v.WindowType.ProjectWindowType << ','
          << v.X << ',' << v.Y << ',' << v.Width << ',' << v.Height << ',' << v.RemoteIndex;
    }
    // The int conversions keep one-byte flags from being printed as characters.
    static void Show(std::ostringstream& s, const DSCategoryFlags& v) {
        s << int{v.DrawCategory} << int{v.CategoryPresent} << int{v.CategorySearchable};
    }
    // Shows only the bytes up to the write position, not the reserved room: 1, 2, 3 gives "[ 1 2 3
    // ]" and an empty stream "[ ]".
    static void Show(std::ostringstream& s, const MemoryStream& v) {
        s << '[';
        for (int32_t i = 0; i < v.WritePosition(); ++i) {
            s << ' ' << int{v.Buffer()[i]};
        }
        s << " ]";
    }
};

// Fills every family through the client: waypoints, icons, routes, trails,
// modes with groups and windows, option items and categories, saving what is
// saved only on request; and asks every query that does not list a family,
// failures included.
inline void FillEveryFamily(DSClient& c, Transcript& t) {
    uint16_t constant = 0;
    // These queries share one signature and return no status, so one loop over member pointers
    // covers them. The variable is not reset between them: a query that left it alone would repeat
    // the line before.
    for (void (DSClient::*query)(uint16_t&) :
         {&DSClient::GetMaxWaypoints, &DSClient::GetMaxIcons, &DSClient::GetMaxRoutes,
          &DSClient::GetMaxWaypointsPerRoute, &DSClient::GetMaxTrails, &DSClient::GetMaxTrailSizeLimit,
          &DSClient::GetMaxModes, &DSClient::GetMaxGroupsPerMode, &DSClient::GetMaxWindowsPerGroup,
          &DSClient::GetMaxOptions, &DSClient::GetMaxOptionItems, &DSClient::GetLimit11, &DSClient::GetLimit12}) {
        (c.*query)(constant);
        t.Add("constant", constant);
    }

    // Reused as a result by several calls below. When a call fails without writing it, the
    // transcript shows the previous value, so two stores must also agree on whether a failure
    // touches its results.
    uint16_t number = 0;
    for (const char* name : {"001", "Home", "Quay"}) {
        t.Add("CreateWaypoint", c.CreateWaypoint(Waypoint(name, 100, -200), number), number);
    }
    // Stored under a number chosen here instead of one handed out by CreateWaypoint, with a second
    // text and a negative type to carry through the client.
    DSWaypoint seventh = Waypoint("Seventh", -5, 6);
    seventh.SecondText = Text("from a unit");
    seventh.WaypointType = -1;
    t.Add("SetWaypoint", c.SetWaypoint(7, seventh));
    t.Add("SetWaypoint 1000", c.SetWaypoint(1000, seventh));
    DSWaypoint waypoint;
    t.Add("GetWaypoint 500", c.GetWaypoint(500, waypoint), waypoint);
    // One-way calls like this return nothing to record; their effect shows only when the families
    // are listed.
    c.DeleteWaypoint(1);

    uint16_t index = 0;
    for (int32_t i = 0; i < 3; ++i) {
        t.Add("AddIcon", c.AddIcon(Icon(i * 10, static_cast<uint32_t>(i)), index), index);
    }
    c.DeleteIcon(2);
    DSIcon icon;
    t.Add("GetIcon 9", c.GetIcon(9, icon), icon);

    for (int32_t r = 0; r < 2; ++r) {
        t.Add("CreateRoute", c.CreateRoute(number), number);
    }
    t.Add("SetRouteName", c.SetRouteName(1, Text("Coast")));
    // The legs are given 0, 2 and 4. With leg 0 deleted again at most two remain, which puts the
    // insert at 9 well past the end.
    for (int16_t leg = 0; leg < 3; ++leg) {
        t.Add("InsertRouteLeg", c.InsertRouteLeg(1, leg, static_cast<uint16_t>(leg * 2)));
    }
    c.DeleteRouteLeg(1, 0);
    t.Add("InsertRouteLeg 9", c.InsertRouteLeg(1, 9, 1));
    t.Add("SetRouteDirection", c.SetRouteDirection(1, 1));
    t.Add("SaveRoute", c.SaveRoute(1));
    t.Add("SaveRoute 50", c.SaveRoute(50));

    t.Add("CreateTrail", c.CreateTrail(number), number);
    t.Add("SetTrailName", c.SetTrailName(0, Text("Track")));
    // The two sections below ask for 300 and 250 points, 550 together, so the second one runs into
    // this limit of 500.
    t.Add("SetMaxTrailSize", c.SetMaxTrailSize(0, 500));
    t.Add("AddTrailSection", c.AddTrailSection(0, NumberedPoints(0, 300, 75)));
    t.Add("AddTrailSection", c.AddTrailSection(0, NumberedPoints(300, 250)));
    t.Add("SetTrailVisible", c.SetTrailVisible(0, 0));
    t.Add("SaveTrail", c.SaveTrail(0));

    t.Add("SetModeName", c.SetModeName(2, Text("Chart"), 5));
    t.Add("SetModeName 15", c.SetModeName(15, Text("None"), 5));
    t.Add("SetCurrentMode", c.SetCurrentMode(2));
    t.Add("SetGroupName", c.SetGroupName(2, 3, Text("Main"), 1));
    t.Add("SetGroupName", c.SetGroupName(2, 0, Text("Spare"), 2));
    // The windows differ only in their family, 1 to 3, which tells them apart in a listing after
    // one has been deleted.
    for (uint32_t family = 1; family <= 3; ++family) {
        t.Add("AddWindow", c.AddWindow(2, 3, DSWindow{{family, 2, 3}, 10, 20, 300, 200, -1}, index), index);
    }
    t.Add("SetCurrentGroup", c.SetCurrentGroup(2, 3));
    t.Add("SetCurrentWindow", c.SetCurrentWindow(2, 3, 1));
    t.Add("SetCurrentWindow absent", c.SetCurrentWindow(4, 3, 1));
    t.Add("SaveGroup", c.SaveGroup(2, 3));

    MemoryStream bytes;
    Fill(bytes, {1, 2, 3});
    t.Add("SetOptionItem", c.SetOptionItem(17, 0, bytes));
    MemoryStream other;
    Fill(other, {9, 8, 7, 6});
    // Only item 2 of option 40 is given bytes; the save of its item 0 further down therefore asks
    // for one that was never set.
    t.Add("SetOptionItem", c.SetOptionItem(40, 2, other));
    t.Add("SetOptionItem 40000", c.SetOptionItem(40000, 0, bytes));
    t.Add("SaveOptions", c.SaveOptions(17, 0));
    t.Add("SaveOptions empty", c.SaveOptions(40, 0));

    t.Add("AddMajorCategory", c.AddMajorCategory(Text("Roads"), 1, 1));
    t.Add("AddMinorCategory", c.AddMinorCategory(Text("Roads"), Text("Highway"), 1, 0));
    // Lakes and Reservoir are named only in drawn calls, without an add before them, so creation
    // through the setters is part of the script.
    t.Add("SetMajorCategoryDrawn", c.SetMajorCategoryDrawn(Text("Lakes"), 0));
    t.Add("SetMinorCategoryDrawn", c.SetMinorCategoryDrawn(Text("Lakes"), Text("Reservoir"), 0));
    t.Add("SaveCategories", c.SaveCategories());

    t.Add("GetExtraWaypoint", c.GetExtraWaypoint(1, waypoint, number), waypoint, number);
    t.Add("SetExtraWaypoint", c.SetExtraWaypoint(1, seventh, number), number);
    CellString name;
    t.Add("GetDefaultWaypointName", c.GetDefaultWaypointName(0, name), name);
    t.Add("GetDefaultRouteName", c.GetDefaultRouteName(0, name), name);
    t.Add("GetDefaultTrailName", c.GetDefaultTrailName(0, name), name);

    t.Add("SaveAll", c.SaveAll());
    c.CompactIfNecessary();
    // 9 and, below, -1 are starting values that would show up if a call left its result unwritten.
    uint8_t low = 9;
    t.Add("CheckForLowStorage", c.CheckForLowStorage(low), low);
    float usage = -1;
    t.Add("GetStorageUsage", c.GetStorageUsage(usage), usage);
}

// Lists every family in full through the client's queries.
inline void ListEveryFamily(DSClient& c, Transcript& t) {
    // The variable count bounds the outer loops, so nested counts need variables of their own;
    // number and index are overwritten freely.
    uint16_t count = 0;
    uint16_t number = 0;
    uint16_t index = 0;
    t.Add("GetNumWaypoints", c.GetNumWaypoints(count), count);
    for (int16_t i = 0; i < count; ++i) {
        DSWaypoint waypoint;
        // Goes from index to number and back again. The result is recorded, not checked: a wrong
        // answer shows up only as a difference between two transcripts.
        t.Add("GetWaypointNum", c.GetWaypointNum(i, number), number);
        t.Add("GetWaypointIndex", c.GetWaypointIndex(static_cast<int16_t>(number), index), index);
        t.Add("GetWaypoint", c.GetWaypoint(static_cast<int16_t>(number), waypoint), waypoint);
    }
    t.Add("GetNumIcons", c.GetNumIcons(count), count);
    for (int16_t i = 0; i < count; ++i) {
        DSIcon icon;
        t.Add("GetIcon", c.GetIcon(i, icon), icon);
    }
    CellString name;
    uint8_t flag = 0;
    t.Add("GetNumRoutes", c.GetNumRoutes(count), count);
    for (int16_t i = 0; i < count; ++i) {
        t.Add("GetRouteNum", c.GetRouteNum(i, number), number);
        // Kept apart because GetRouteLeg below writes number, which would change the route being
        // listed halfway through.
        const auto route = static_cast<int16_t>(number);
        t.Add("GetRouteIndex", c.GetRouteIndex(route, index), index);
        t.Add("GetRouteName", c.GetRouteName(route, name), name);
        t.Add("GetRouteDirection", c.GetRouteDirection(route, flag), flag);
        uint16_t legs = 0;
        t.Add("GetNumRouteLegs", c.GetNumRouteLegs(route, legs), legs);
        // Runs one step past the last leg on purpose, so the status for a missing leg is recorded
        // for each route.
        for (int16_t leg = 0; leg <= legs; ++leg) {
            t.Add("GetRouteLeg", c.GetRouteLeg(route, leg, number), number);
        }
    }
    t.Add("GetNumTrails", c.GetNumTrails(count), count);
    for (int16_t i = 0; i < count; ++i) {
        t.Add("GetTrailNum", c.GetTrailNum(i, number), number);
        const auto trail = static_cast<int16_t>(number);
        t.Add("GetTrailIndex", c.GetTrailIndex(trail, index), index);
        t.Add("GetTrailName", c.GetTrailName(trail, name), name);
        t.Add("GetTrailVisible", c.GetTrailVisible(trail, flag), flag);
        t.Add("GetMaxTrailSize", c.GetMaxTrailSize(trail, number), number);
        uint16_t points = 0;
        t.Add("GetNumTrailPoints", c.GetNumTrailPoints(trail, points), points);
        // Reads the trail in pieces of at most 200 points: 500 points are fetched as 200, 200 and
        // 100. The query after the loop starts exactly at the count, where no point is left.
        for (int16_t start = 0; start < points; start += 200) {
            DSTrailSection section;
            const auto n = static_cast<int16_t>(std::min<int32_t>(200, points - start));
            t.Add("GetTrailSection", c.GetTrailSection(trail, start, n, section), section);
        }
        DSTrailSection past;
        t.Add("GetTrailSection past the end", c.GetTrailSection(trail, static_cast<int16_t>(points), 1, past), past);
    }

    ModeID mode = 0;
    GroupID group = 0;
    t.Add("GetCurrentMode", c.GetCurrentMode(mode), mode);
    t.Add("GetNumModes", c.GetNumModes(count), count);
    for (int16_t m = 0; m < count; ++m) {
        // Declared inside the loop, as count still bounds it and must not be overwritten by the
        // number of groups.
        uint16_t order = 0;
        uint16_t groups = 0;
        t.Add("GetModeID", c.GetModeID(m, mode), mode);
        t.Add("GetModeIndex", c.GetModeIndex(mode, index), index);
        t.Add("GetModeName", c.GetModeName(mode, name, order), name, order);
        t.Add("GetCurrentGroup", c.GetCurrentGroup(mode, group), group);
        t.Add("GetNumGroups", c.GetNumGroups(mode, groups), groups);
        for (int16_t g = 0; g < groups; ++g) {
            uint16_t windows = 0;
            t.Add("GetGroupID", c.GetGroupID(mode, g, group), group);
            t.Add("GetGroupIndex", c.GetGroupIndex(mode, group, index), index);
            t.Add("GetGroupName", c.GetGroupName(mode, group, name, order), name, order);
            t.Add("GetCurrentWindow", c.GetCurrentWindow(mode, group, index), index);
            t.Add("GetNumWindows", c.GetNumWindows(mode, group, windows), windows);
            // As with route legs, the last round asks for a window just past the end.
            for (int16_t w = 0; w <= windows; ++w) {
                DSWindow window;
                t.Add("GetWindow", c.GetWindow(mode, group, w, window), window);
            }
        }
    }
    uint16_t order = 0;
    // Mode 9 is not set by these scripts. The variable name still holds the last name listed, so
    // the line shows whether a failed lookup clears it.
    t.Add("GetModeName absent", c.GetModeName(9, name, order), name, order);

    uint32_t option = 0;
    t.Add("GetNumOptions", c.GetNumOptions(count), count);
    for (int16_t o = 0; o < count; ++o) {
        uint16_t items = 0;
        t.Add("GetOptionID", c.GetOptionID(o, option), option);
        const auto id = static_cast<int32_t>(option);
        t.Add("GetOptionIndex", c.GetOptionIndex(id, index), index);
        t.Add("GetNumOptionItems", c.GetNumOptionItems(id, items), items);
        for (int16_t item = 0; item < items; ++item) {
            // A fresh stream for each item, so bytes of one item cannot turn up in the line of the
            // next.
            MemoryStream bytes;
            t.Add("GetOptionItem", c.GetOptionItem(id, item, bytes), bytes);
        }
    }

    DSCategoryFlags flags;
    t.Add("GetNumMajorCategories", c.GetNumMajorCategories(count), count);
    for (int16_t m = 0; m < count; ++m) {
        CellString major;
        uint16_t minors = 0;
        t.Add("GetMajorCategoryByIndex", c.GetMajorCategoryByIndex(m, major, flags), major, flags);
        // Asks by name for what was just read by index; the two lines must show the same flags if
        // both ways reach the same category.
        t.Add("GetMajorCategory", c.GetMajorCategory(major, flags), flags);
        t.Add("GetNumMinorCategories", c.GetNumMinorCategories(major, minors), minors);
        for (int16_t n = 0; n < minors; ++n) {
            CellString minor;
            t.Add("GetMinorCategoryByIndex", c.GetMinorCategoryByIndex(major, n, minor, flags), minor, flags);
            t.Add("GetMinorCategory", c.GetMinorCategory(major, minor, flags), flags);
        }
        // A missing minor under a major that exists, once for each major. It takes a different
        // path from a lookup under an unknown major.
        t.Add("GetMinorCategory absent", c.GetMinorCategory(major, Text("none"), flags), flags);
    }
}

// Deletes through every one-way kind that deletes, listing what is left after
// each family.
inline void DeleteEveryFamily(DSClient& c, Transcript& t) {
    // The numbers and names are those used by FillEveryFamily, which has to run first on the same
    // store. This first round removes single members, or a whole family for icons, so that the
    // listing shows what stays behind.
    c.DeleteWaypoint(7);
    c.DeleteAllIcons();
    c.DeleteRoute(0);
    c.DeleteTrail(0);
    // Removes the window in front of the one made current, so the listing also records what
    // becomes of the current window.
    c.DeleteWindow(2, 3, 0);
    c.DeleteGroup(2, 0);
    c.DeleteOptions(40);
    c.DeleteMinorCategory(Text("Roads"), Text("Highway"));
    c.DeleteMajorCategory(Text("Lakes"));
    // Changes flags but removes no category, so it has to come before the listing and the final
    // deletions to be seen.
    c.ClearCategoriesPresent();
    ListEveryFamily(c, t);
    c.DeleteAllWaypoints();
    c.DeleteAllRoutes();
    c.DeleteAllTrails();
    // The mode goes by its number first, then the call for all modes runs over whatever is left.
    c.DeleteMode(2);
    c.DeleteAllModes();
    c.DeleteAllOptions();
    c.DeleteAllCategories();
    // With the families deleted, the loops above have little left to visit, and the line for the
    // absent mode is still written.
    ListEveryFamily(c, t);
}

}  // namespace qp::testing
