// A scripted control and window set for the link tests: hosts with their
// limits, symbols and cards, a log of every call with the host current at the
// time, and the card list as a plain vector.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/link/connection.h"

namespace ktv::linktest {

// One card in a host's list; its position in that list is the device number. Sizes are in bytes.
// The defaults give a ready, formatted card of the listed type, so a test sets only what should
// differ.
struct FakeCard {
    int32_t type = Connection::kCardSlotDevice;
    bool ready = true;
    bool formatted = true;
    int32_t size = 0;
    int32_t used = 0;
    std::string name;
};

// Everything a scripted host answers from. Counts with a -1 default follow their list unless a
// test sets them, which lets a unit claim a number its list does not bear out.
struct FakeHost {
    int16_t max_waypoints = 500;
    int16_t max_routes = 20;
    int16_t max_trails = 10;
    int16_t max_icons = 250;
    int16_t max_per_route = 50;
    int16_t symbol_count = -1;  // -1: the size of `symbols`
    std::vector<int32_t> symbols = {10000, 10001};
    std::string product = "Unit";
    int32_t major = 3;
    int32_t minor = 5;
    // The counts of waypoints, routes and trails are fixed answers. They do not follow the maps
    // below, so a test that fills a map and reads the count must set both.
    int16_t num_waypoints = 7;
    int16_t num_routes = 3;
    int16_t num_trails = 2;
    int16_t num_icons = -1;  // -1: the size of `icons`
    int16_t num_devices = -1;  // -1: the size of `cards`
    std::vector<FakeCard> cards;
    // Trails by number, with their names; a status to give from one call.
    std::map<int16_t, std::pair<std::string, std::vector<TrailPoint>>> trails;
    // The exact name of the one call that fails on this host; another host's calls are not
    // touched. Only calls that look at Status, or name it themselves, can be made to fail this
    // way.
    std::string failing_call;
    // The default 1 also means "no special status": calls that go through Failed then give their
    // own refusal code.
    int32_t failing_status = 1;
    struct FakeIcon {
        int32_t mlat, mlon, symbol;
    };
    // An icon's index is its place in this list, in the order of adding.
    std::vector<FakeIcon> icons;
    int16_t trail_point_count = -1;  // -1: the trail's own count
    size_t section_limit = 100000;   // the most points one section read gives
    // Waypoints and routes by number, as a data store keeps them.
    std::map<int16_t, LinkControl::WaypointRecord> waypoints;
    struct FakeRoute {
        std::string name;
        // Waypoint numbers in the route's present direction: turning the route reverses the list
        // itself.
        std::vector<int16_t> legs;
        bool reverse = false;
        // Set by a save and cleared by a new name or an inserted leg, so a test can see whether a
        // save followed the last of these changes. Removing a leg or turning the route leaves it
        // alone.
        bool saved = false;
    };
    std::map<int16_t, FakeRoute> routes;
    // An insert into a route that already has this many legs is refused with status 4.
    size_t max_route_legs = 100;
    int16_t route_leg_count = -1;  // -1: the route's own count
};

// Civil dates and seconds since 2000-01-01, as the control converts them.
inline int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Gives days since 1970-01-01; callers subtract the value for 2000-01-01, which is 10957.
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at a year's end.
    y -= m <= 2 ? 1 : 0;
    // Integer division rounds towards zero, so negative years are shifted by 399 first to round
    // down: year -1 gives era -1 and not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March. The fraction yields the lengths of the months before: April, month 1 in
    // this count, gives (153 + 2) / 5 = 31. For 1 January it is (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to
    // 1970-01-01. For 2000-01-01: 4 * 146097 + 146037 - 719468 = 10957.
    return era * 146097 + doe - 719468;
}

// Answers each data call from the host that is current, as the real control does, so a link that
// forgets to select the unit reads host 0's values. Logged calls are logged before their arguments
// are checked, so refused ones appear in the log too.
class FakeControl : public LinkControl {
public:
    // The host is the one current when the call came in. The argument is whichever one the call
    // chose to log, a port, number, size or symbol, and 0 where it logs none.
    struct Call {
        std::string name;
        int16_t host;
        int32_t arg;
    };

    int16_t current = 0;
    // Only the program's own host 0 exists at first; a test adds a unit by assigning to its
    // number.
    std::map<int16_t, FakeHost> hosts = {{0, FakeHost{}}};
    std::vector<Call> calls;
    // Ports that are not in this list refuse to open, so by default each attempt fails.
    std::vector<int16_t> openable_ports;
    int16_t lpt_result = 0;

    // Indexing a map creates what is missing, so a current host that was set by hand without an
    // entry gets a default one here. SelectHost cannot lead to that, as it takes known hosts only.
    FakeHost& Host() { return hosts[current]; }
    void Log(const std::string& name, int32_t arg = 0) { calls.push_back({name, current, arg}); }
    // The logged arguments of one call, in calling order and with repeats, so a test can compare
    // both the values and how often the call was made.
    [[nodiscard]] std::vector<int32_t> Args(const std::string& name) const {
        std::vector<int32_t> out;
        for (const Call& c : calls) {
            if (c.name == name) {
                out.push_back(c.arg);
            }
        }
        return out;
    }
    [[nodiscard]] int Count(const std::string& name) const { return static_cast<int>(Args(name).size()); }

    void TimeToJulian(int16_t y, int16_t mo, int16_t d, int16_t h, int16_t mi, int16_t sec,
                      int32_t& julian) override {
        // Worked in 64 bits and narrowed at the end. 2000-01-02 01:00:00 gives 86400 + 3600 =
        // 90000. The 32-bit result has room for dates up to January 2068.
        const int64_t t = (DaysFromCivil(y, mo, d) - DaysFromCivil(2000, 1, 1)) * 86400 + h * 3600 + mi * 60 + sec;
        julian = static_cast<int32_t>(t);
    }
    void JulianToTime(int32_t julian, int16_t& y, int16_t& mo, int16_t& d, int16_t& h, int16_t& mi,
                      int16_t& sec) override {
        // Times before 2000 are not represented: a negative value reads as 2000-01-01 00:00:00.
        const int64_t t = julian < 0 ? 0 : julian;
        // Days since 0000-03-01, the base of the March-based years. It cannot be negative here, so
        // the era below needs no rounding correction.
        int64_t z = t / 86400 + DaysFromCivil(2000, 1, 1) + 719468;
        const int64_t era = z / 146097;
        const int64_t doe = z - era * 146097;
        // Takes out the leap days before dividing by 365. For 2000-01-01 doe is 146037, and
        // (146037 - 100 + 3 - 0) / 365 gives 399, the last year of the era.
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Turns the day of the year back into a month counted from March: day 306 gives (1530 + 2)
        // / 153 = 10, which is January.
        const int64_t mp = (5 * doy + 2) / 153;
        d = static_cast<int16_t>(doy - (153 * mp + 2) / 5 + 1);
        mo = static_cast<int16_t>(mp < 10 ? mp + 3 : mp - 9);
        // January and February close the March-based year, so they belong to the next calendar
        // year: 399 + 1600 + 1 = 2000. The month has to be known before this line.
        y = static_cast<int16_t>(yoe + era * 400 + (mo <= 2 ? 1 : 0));
        h = static_cast<int16_t>(t % 86400 / 3600);
        mi = static_cast<int16_t>(t % 3600 / 60);
        sec = static_cast<int16_t>(t % 60);
    }

    int16_t SelectHost(int16_t host) override {
        // Logged before the switch, so the entry's host is the one being left and its argument the
        // one asked for.
        Log("SelectHost", host);
        // An unknown host is refused by leaving the current one in place. The caller learns of it
        // only from the returned number, which then differs from what it asked for.
        if (hosts.count(host) != 0) {
            current = host;
        }
        return current;
    }
    // Not logged, so a test that compares the number of calls need not count how often the link
    // looks at the current host.
    int16_t GetCurrentHost() override { return current; }
    void CPRequestNewComponentUpdate() override { Log("CPRequestNewComponentUpdate"); }
    void NWRequestNewHostUpdate() override { Log("NWRequestNewHostUpdate"); }
    void NWRequestHostRemovedUpdate() override { Log("NWRequestHostRemovedUpdate"); }
    // Keeps no state of what is open: the same port can be opened again and again, and freeing it
    // changes nothing but the log.
    bool OpenComPort(int16_t port) override {
        Log("OpenComPort", port);
        for (const int16_t p : openable_ports) {
            if (p == port) {
                return true;
            }
        }
        return false;
    }
    void NetworkRemoveComPort(int16_t port) override { Log("NetworkRemoveComPort", port); }
    void NetworkDisconnect() override { Log("NetworkDisconnect"); }
    void CloseHostLink(int16_t host) override { Log("CloseHostLink", host); }
    int16_t FLOpenLptPort(int16_t port) override {
        Log("FLOpenLptPort", port);
        // The scripted result is given for whatever port is asked.
        return lpt_result;
    }
    void FLCloseLptPort() override { Log("FLCloseLptPort"); }
    void FLRequestFlashFilesChangeUpdate(int16_t r) override { Log("FLRequestFlashFilesChangeUpdate", r); }
    void FLRequestNewDeviceReadyUpdate(int16_t r) override { Log("FLRequestNewDeviceReadyUpdate", r); }
    int32_t FLGetNumDevices(int16_t* count) override {
        Log("FLGetNumDevices");
        // A failing call still writes a count, so a link that ignores the status would go on to
        // list three devices.
        if (Status("FLGetNumDevices") != 0) {
            *count = 3;  // what a failed call leaves is no count
            return Status("FLGetNumDevices");
        }
        *count = Host().num_devices >= 0 ? Host().num_devices : static_cast<int16_t>(Host().cards.size());
        return 0;
    }
    int32_t FLGetDeviceStatus(int16_t device, DeviceStatus* status) override {
        Log("FLGetDeviceStatus", device);
        // A device without a card is refused and the caller's status record is left as it was.
        // With a claimed count above the number of cards, the excess devices end up here.
        if (device < 0 || static_cast<size_t>(device) >= Host().cards.size()) {
            return 1;
        }
        const FakeCard& c = Host().cards[static_cast<size_t>(device)];
        status->FlashDeviceType = c.type;
        status->Ready = c.ready;
        status->Formatted = c.formatted;
        status->DeviceSize = c.size;
        status->BytesUsed = c.used;
        return 0;
    }
    int32_t FLGetDeviceName(int16_t device, std::string* name) override {
        Log("FLGetDeviceName", device);
        // The leftover name begins with a control byte that no scripted card name has, so a test
        // can tell it from a real one.
        if (Status("FLGetDeviceName") != 0) {
            *name = "\x01garbage";
            return Status("FLGetDeviceName");
        }
        // A device number without a card leaves the name untouched and still returns 0; only the
        // scripted failure gives a status.
        if (device >= 0 && static_cast<size_t>(device) < Host().cards.size()) {
            *name = Host().cards[static_cast<size_t>(device)].name;
        }
        return 0;
    }
    int32_t TEGetProductInfo(std::string* name, int32_t* major, int32_t* minor) override {
        Log("TEGetProductInfo");
        // Nothing is written on failure, so the caller keeps whatever it had put in its variables.
        if (Status("TEGetProductInfo") != 0) {
            return Status("TEGetProductInfo");
        }
        *name = Host().product;
        *major = Host().major;
        *minor = Host().minor;
        return 0;
    }
    // The limit calls return no status, so a unit that is of no use is scripted through the value
    // itself, such as a limit of 0.
    void DSGetMaxWaypoints(int16_t* v) override {
        Log("DSGetMaxWaypoints");
        *v = Host().max_waypoints;
    }
    void DSGetMaxRoutes(int16_t* v) override {
        Log("DSGetMaxRoutes");
        *v = Host().max_routes;
    }
    void DSGetMaxTrails(int16_t* v) override {
        Log("DSGetMaxTrails");
        *v = Host().max_trails;
    }
    void DSGetMaxIcons(int16_t* v) override {
        Log("DSGetMaxIcons");
        *v = Host().max_icons;
    }
    void DSGetMaxWaypointsPerRoute(int16_t* v) override {
        Log("DSGetMaxWaypointsPerRoute");
        *v = Host().max_per_route;
    }
    // List and count are given separately. With the defaults they agree at 2; setting symbol_count
    // makes the unit claim more or fewer than it sends.
    int32_t WFGetWaypointSymbolsUsed(int16_t* count, std::vector<int32_t>* symbols) override {
        Log("WFGetWaypointSymbolsUsed");
        *symbols = Host().symbols;
        *count = Host().symbol_count >= 0 ? Host().symbol_count : static_cast<int16_t>(symbols->size());
        return 0;
    }
    int32_t DSGetNumWaypoints(int16_t* v) override {
        Log("DSGetNumWaypoints");
        *v = Host().num_waypoints;
        return 0;
    }
    int32_t DSGetNumRoutes(int16_t* v) override {
        Log("DSGetNumRoutes");
        *v = Host().num_routes;
        return 0;
    }
    int32_t DSGetNumTrails(int16_t* v) override {
        Log("DSGetNumTrails");
        *v = Host().num_trails;
        return 0;
    }
    int32_t DSGetNumIcons(int16_t* v) override {
        Log("DSGetNumIcons");
        *v = Host().num_icons >= 0 ? Host().num_icons : static_cast<int16_t>(Host().icons.size());
        return 0;
    }
    // The scripted status if this is the current host's failing call, else 0 for success.
    int32_t Status(const std::string& name) { return Host().failing_call == name ? Host().failing_status : 0; }
    // The status of a failed call: the scripted one when it is the failing
    // call and the status is not the default, else the call's own refusal.
    int32_t Failed(const std::string& name, int32_t own) {
        // With the default status 1, a failing DSSetWaypoint gives its own 2; with a lost host
        // scripted, it gives that status. A scripted 1 therefore cannot be told from the default.
        return Host().failing_call == name && Host().failing_status != 1 ? Host().failing_status : own;
    }
    void DSDeleteAllIcons() override {
        Log("DSDeleteAllIcons");
        Host().icons.clear();
    }
    int32_t DSAddIcon(int32_t mlat, int32_t mlon, int32_t symbol, int16_t* index) override {
        Log("DSAddIcon", symbol);
        // A refused icon is not stored and the index is not written.
        if (Status("DSAddIcon") != 0) {
            return Failed("DSAddIcon", 1);
        }
        Host().icons.push_back({mlat, mlon, symbol});
        *index = static_cast<int16_t>(Host().icons.size() - 1);
        return 0;
    }
    int32_t DSGetIcon(int16_t index, int32_t* mlat, int32_t* mlon, int32_t* symbol) override {
        Log("DSGetIcon", index);
        // The range check comes before the scripted failure: a wrong index gives 1 and leaves the
        // outputs alone, while the scripted failure overwrites them with zeros.
        if (index < 0 || static_cast<size_t>(index) >= Host().icons.size()) {
            return 1;
        }
        if (const int32_t status = Status("DSGetIcon"); status != 0) {
            // A failed call leaves values behind, which are not the icon's.
            *mlat = 0;
            *mlon = 0;
            *symbol = 0;
            return status;
        }
        const auto& i = Host().icons[static_cast<size_t>(index)];
        *mlat = i.mlat;
        *mlon = i.mlon;
        *symbol = i.symbol;
        return 0;
    }
    void DSDeleteAllTrails() override {
        Log("DSDeleteAllTrails");
        Host().trails.clear();
    }
    int32_t DSCreateTrail(int16_t* trail) override {
        Log("DSCreateTrail");
        *trail = 0;
        // The number has been set to 0 by now, which is also a valid trail number, so the status
        // alone tells whether a trail was made.
        if (Status("DSCreateTrail") != 0) {
            return Failed("DSCreateTrail", 3);
        }
        int16_t n = 0;
        // Takes the lowest free number: with trails 0, 1 and 3 the new one is 2. Deleted numbers
        // are thus used again.
        while (Host().trails.count(n) != 0) {
            ++n;
        }
        // Indexing alone puts the empty trail into the map, so that naming it and adding points
        // find it.
        Host().trails[n];
        *trail = n;
        return 0;
    }
    // The size is only logged and does not limit what DSAddTrailSection takes.
    int32_t DSSetMaxTrailSize(int16_t trail, int16_t size) override {
        Log("DSSetMaxTrailSize", size);
        (void)trail;
        return Status("DSSetMaxTrailSize");
    }
    int32_t DSSetTrailName(int16_t trail, const std::string& name) override {
        Log("DSSetTrailName", trail);
        if (Host().trails.count(trail) == 0) {
            return 3;
        }
        // The name is stored before the scripted status is looked at, so a failing call here
        // leaves its change behind.
        Host().trails[trail].first = name;
        return Status("DSSetTrailName");
    }
    int32_t DSAddTrailSection(int16_t trail, const std::vector<TrailPoint>& points) override {
        Log("DSAddTrailSection", static_cast<int32_t>(points.size()));
        if (Host().trails.count(trail) == 0) {
            return 3;
        }
        // Sections are appended in calling order. A scripted failure comes after this, so the
        // points stay even when the call reports one.
        auto& t = Host().trails[trail].second;
        t.insert(t.end(), points.begin(), points.end());
        return Status("DSAddTrailSection");
    }
    int32_t DSSaveTrail(int16_t trail) override {
        Log("DSSaveTrail", trail);
        return Status("DSSaveTrail");
    }
    int32_t DSGetTrailNum(int16_t position, int16_t* trail) override {
        Log("DSGetTrailNum", position);
        int16_t i = 0;
        // The map is sorted by number, so a position counts in ascending order: with trails 2, 5
        // and 9, position 1 gives 5. A position beyond the end or below 0 matches nothing.
        for (const auto& [num, t] : Host().trails) {
            if (i++ == position) {
                *trail = num;
                return 0;
            }
        }
        return 1;
    }
    int32_t DSGetTrailIndex(int16_t trail, int16_t* position) override {
        Log("DSGetTrailIndex", trail);
        *position = 0;
        // Only the status says whether the trail is there; the position is 0 in both cases.
        return Host().trails.count(trail) != 0 ? 0 : 1;
    }
    int32_t DSGetNumTrailPoints(int16_t trail, int16_t* count) override {
        // Counting an unknown trail gives 0 and adds it to the map as an empty one, because of the
        // indexing, unless a count is scripted.
        Log("DSGetNumTrailPoints", trail);
        *count = Host().trail_point_count >= 0 ? Host().trail_point_count
                                               : static_cast<int16_t>(Host().trails[trail].second.size());
        return 0;
    }
    int32_t DSGetTrailName(int16_t trail, std::string* name) override {
        Log("DSGetTrailName", trail);
        *name = Host().trails[trail].first;
        return 0;
    }
    void DSDeleteTrail(int16_t trail) override {
        Log("DSDeleteTrail", trail);
        Host().trails.erase(trail);
    }
    int32_t DSGetTrailSection(int16_t trail, int16_t start, int16_t count, std::vector<TrailPoint>* points) override {
        Log("DSGetTrailSection", count);
        const auto& t = Host().trails[trail].second;
        points->clear();
        // Stops at the trail's end, the count asked for or the host's limit, whichever comes
        // first. From a trail of 250 points, start 200 and count 100 give 50, or 40 with a limit
        // of 40. A short section still returns 0, so the caller has to look at how many came.
        for (size_t i = static_cast<size_t>(start);
             i < t.size() && points->size() < static_cast<size_t>(count) && points->size() < Host().section_limit;
             ++i) {
            points->push_back(t[i]);
        }
        return 0;
    }

    // Waypoints.
    void DSDeleteAllWaypoints() override {
        Log("DSDeleteAllWaypoints");
        Host().waypoints.clear();
    }
    int32_t DSSetWaypoint(int16_t number, const WaypointRecord& record) override {
        Log("DSSetWaypoint", number);
        // Numbers run from 0 to 999. This refusal takes precedence over a scripted failure, which
        // is looked at next.
        if (number < 0 || number > 999) {
            return 3;
        }
        if (Status("DSSetWaypoint") != 0) {
            return Failed("DSSetWaypoint", 2);
        }
        // Replaces a waypoint that already has this number.
        Host().waypoints[number] = record;
        return 0;
    }
    void DSDeleteWaypoint(int16_t number) override {
        Log("DSDeleteWaypoint", number);
        Host().waypoints.erase(number);
    }
    int32_t DSGetWaypointNum(int16_t position, int16_t* number) override {
        Log("DSGetWaypointNum", position);
        return NumberAt(Host().waypoints, position, number);
    }
    int32_t DSGetWaypointIndex(int16_t number, int16_t* position) override {
        Log("DSGetWaypointIndex", number);
        return PositionOf(Host().waypoints, number, position);
    }
    int32_t DSGetWaypoint(int16_t number, WaypointRecord* record) override {
        Log("DSGetWaypoint", number);
        const auto it = Host().waypoints.find(number);
        // A missing waypoint and a scripted failure look alike by default: an empty record and
        // status 2. A special status shows through in either case.
        if (it == Host().waypoints.end() || Status("DSGetWaypoint") != 0) {
            *record = WaypointRecord{};
            return Failed("DSGetWaypoint", 2);
        }
        *record = it->second;
        return 0;
    }

    // Routes.
    using FakeRoute = FakeHost::FakeRoute;
    // Looks up without creating, unlike indexing the map, so asking for an unknown route leaves
    // the list as it is. The pointer holds until that route is erased.
    FakeRoute* Route(int16_t number) {
        const auto it = Host().routes.find(number);
        return it == Host().routes.end() ? nullptr : &it->second;
    }
    void DSDeleteAllRoutes() override {
        Log("DSDeleteAllRoutes");
        Host().routes.clear();
    }
    void DSDeleteRoute(int16_t number) override {
        Log("DSDeleteRoute", number);
        Host().routes.erase(number);
    }
    int32_t DSCreateRoute(int16_t* number) override {
        Log("DSCreateRoute");
        *number = 0;
        if (Status("DSCreateRoute") != 0) {
            return Failed("DSCreateRoute", 3);
        }
        // Lowest free number, as for trails.
        int16_t n = 0;
        while (Host().routes.count(n) != 0) {
            ++n;
        }
        Host().routes[n];
        *number = n;
        return 0;
    }
    int32_t DSSetRouteName(int16_t number, const std::string& name) override {
        Log("DSSetRouteName", number);
        FakeRoute* r = Route(number);
        // Unlike a trail's name, a route's name is left unchanged when the call fails.
        if (r == nullptr || Status("DSSetRouteName") != 0) {
            return Failed("DSSetRouteName", 3);
        }
        r->name = name;
        r->saved = false;
        return 0;
    }
    int32_t DSGetRouteName(int16_t number, std::string* name) override {
        Log("DSGetRouteName", number);
        FakeRoute* r = Route(number);
        *name = r != nullptr ? r->name : "";
        return r != nullptr ? 0 : 2;
    }
    int32_t DSSetRouteDirection(int16_t number, bool reverse) override {
        Log("DSSetRouteDirection", reverse ? 1 : 0);
        FakeRoute* r = Route(number);
        if (r == nullptr || Status("DSSetRouteDirection") != 0) {
            return Failed("DSSetRouteDirection", 2);
        }
        // The legs are turned only when the direction really changes, so setting the same one
        // twice does not undo it: 1, 2, 3 becomes 3, 2, 1 and stays so.
        if (r->reverse != reverse) {
            r->reverse = reverse;
            std::reverse(r->legs.begin(), r->legs.end());
        }
        return 0;
    }
    int32_t DSGetNumRouteLegs(int16_t number, int16_t* count) override {
        Log("DSGetNumRouteLegs", number);
        FakeRoute* r = Route(number);
        *count = r == nullptr                  ? int16_t{0}
                 : Host().route_leg_count >= 0 ? Host().route_leg_count
                                               : static_cast<int16_t>(r->legs.size());
        return r != nullptr ? 0 : 2;
    }
    int32_t DSGetRouteLeg(int16_t number, int16_t leg, int16_t* waypoint) override {
        Log("DSGetRouteLeg", leg);
        FakeRoute* r = Route(number);
        // A leg that does not exist gives waypoint -1 along with the status, since 0 is a valid
        // waypoint number.
        if (r == nullptr || leg < 0 || static_cast<size_t>(leg) >= r->legs.size()) {
            *waypoint = -1;
            return 2;
        }
        *waypoint = r->legs[static_cast<size_t>(leg)];
        return 0;
    }
    int32_t DSInsertRouteLeg(int16_t number, int16_t leg, int16_t waypoint) override {
        Log("DSInsertRouteLeg", waypoint);
        FakeRoute* r = Route(number);
        if (r == nullptr) {
            return 2;
        }
        // A leg equal to the present count is allowed and appends. The checks run in a set order,
        // so an unknown route gives 2, a wrong position 3 and a full route 4.
        if (leg < 0 || static_cast<size_t>(leg) > r->legs.size()) {
            return 3;
        }
        if (r->legs.size() >= Host().max_route_legs) {
            return 4;
        }
        // Later legs move up by one. The waypoint itself is not looked up, so a route may name one
        // that the host does not have.
        r->legs.insert(r->legs.begin() + leg, waypoint);
        r->saved = false;
        return 0;
    }
    void DSDeleteRouteLeg(int16_t number, int16_t leg) override {
        Log("DSDeleteRouteLeg", leg);
        FakeRoute* r = Route(number);
        // The call returns no status, so a scripted failure shows only in the leg still being
        // there. It is matched by name here because there is no code to give back.
        if (r != nullptr && leg >= 0 && static_cast<size_t>(leg) < r->legs.size() &&
            Host().failing_call != "DSDeleteRouteLeg") {
            r->legs.erase(r->legs.begin() + leg);
        }
    }
    int32_t DSSaveRoute(int16_t number) override {
        Log("DSSaveRoute", number);
        FakeRoute* r = Route(number);
        if (r == nullptr || Status("DSSaveRoute") != 0) {
            return Failed("DSSaveRoute", 2);
        }
        // Reached only on success, so a failed save leaves the mark as it was.
        r->saved = true;
        return 0;
    }
    int32_t DSGetRouteNum(int16_t position, int16_t* number) override {
        Log("DSGetRouteNum", position);
        return NumberAt(Host().routes, position, number);
    }
    int32_t DSGetRouteIndex(int16_t number, int16_t* position) override {
        Log("DSGetRouteIndex", number);
        return PositionOf(Host().routes, number, position);
    }

    // A family's number at a position of its ascending list, and back.
    template <typename Map>
    static int32_t NumberAt(const Map& family, int16_t position, int16_t* number) {
        *number = 0;
        // The position counts from 0 in ascending number order: for numbers 3, 7 and 20, position
        // 2 gives 20. Beyond the end the number stays 0 and the status is 2.
        int16_t i = 0;
        for (const auto& entry : family) {
            if (i++ == position) {
                *number = entry.first;
                return 0;
            }
        }
        return 2;
    }
    template <typename Map>
    static int32_t PositionOf(const Map& family, int16_t number, int16_t* position) {
        *position = 0;
        // The reverse way: for numbers 3, 7 and 20, number 7 gives position 1. An unknown number
        // leaves position 0 with status 2, so the status must be read first.
        int16_t i = 0;
        for (const auto& entry : family) {
            if (entry.first == number) {
                *position = i;
                return 0;
            }
            ++i;
        }
        return 2;
    }
};

// Keeps the card list with its selection and records the rest, so a test can read what the user
// would have seen. Nothing here calls back into the link.
class FakeView : public LinkView {
public:
    struct Entry {
        std::string text;
        int32_t key;
    };
    std::vector<Entry> devices;
    // Row number, or -1 for none.
    int selected = -1;
    int clicks = 0;
    int files_cleared = 0;
    int frames_shown = 0;
    int enables = 0;
    std::vector<int> redraws;
    std::vector<std::string> status;
    struct Box {
        std::string text;
        int style;
        std::string title;
    };
    std::vector<Box> boxes;
    bool watchdog = false;

    int DeviceCount() override { return static_cast<int>(devices.size()); }
    // at() throws for a row that is not there, so a link that walks past the end of the list fails
    // the test at once.
    int32_t DeviceKey(int i) override { return devices.at(static_cast<size_t>(i)).key; }
    void RemoveDevice(int i) override {
        devices.erase(devices.begin() + i);
        // The selection stays with its row: with row 3 selected, removing row 1 makes it 2, and
        // removing the selected row leaves none.
        if (selected == i) {
            selected = -1;
        } else if (selected > i) {
            --selected;
        }
    }
    // New rows go to the end and are not sorted by key, and the selection does not move.
    void AddDevice(const std::string& text, int32_t key) override { devices.push_back({text, key}); }
    int SelectedDevice() override { return selected; }
    // Selecting does not count as a click, so tests can tell a restored selection from a call to
    // DevicesClick.
    void SelectDevice(int i) override { selected = i; }
    void DevicesClick() override { ++clicks; }
    void ClearFiles() override { ++files_cleared; }
    void ShowCardFrames() override { ++frames_shown; }
    void RedrawMap(int ms) override { redraws.push_back(ms); }
    void EnableButtons() override { ++enables; }
    void StatusText(const std::string& t) override { status.push_back(t); }
    void MessageBox(const std::string& t, int style, const std::string& title) override {
        // Returns at once, with no answer from a user to wait for.
        boxes.push_back({t, style, title});
    }
    void SetWatchdog(bool on) override { watchdog = on; }
    std::vector<float> progress;
    void ProgressMade(float p) override { progress.push_back(p); }
};

// Each event is kept with its arguments in a list of its own, and most also add a fixed number to
// one shared list, which shows the order across kinds of events.
class RecordingEvents : public ConnectionEvents {
public:
    // The numbers are this class's own labels for its handlers, 1 for a status change, 2 for an
    // error and so on. UnitLost adds none and is only counted.
    std::vector<int> order;
    std::vector<int16_t> errors;
    std::vector<ProductInformationArgs> infos;
    std::vector<std::pair<std::string, float>> names;
    void ConnectedStatusChanged() override { order.push_back(1); }
    int units_lost = 0;
    void UnitLost() override { ++units_lost; }
    void WendleError(int16_t code) override {
        order.push_back(2);
        errors.push_back(code);
    }
    void ProductInformation(const ProductInformationArgs& args) override {
        order.push_back(3);
        infos.push_back(args);
    }
    void ProductName(const std::string& name, float version) override {
        order.push_back(4);
        names.emplace_back(name, version);
    }
    struct IconRead {
        int16_t index, symbol;
        int32_t x, y;
        // Lets tests compare whole lists of icons with one EXPECT_EQ.
        friend bool operator==(const IconRead&, const IconRead&) = default;
    };
    std::vector<IconRead> icons;
    std::vector<std::pair<int16_t, bool>> icons_sent;
    std::vector<int16_t> icon_counts;
    void Icon(int16_t index, int16_t symbol, int32_t x, int32_t y) override {
        order.push_back(11);
        icons.push_back({index, symbol, x, y});
    }
    void IconSent(int16_t index, bool accepted) override {
        order.push_back(12);
        icons_sent.emplace_back(index, accepted);
    }
    void NumIcons(int16_t n) override {
        order.push_back(13);
        icon_counts.push_back(n);
    }
    void NumIconsSent() override { order.push_back(14); }
    std::vector<std::pair<int16_t, bool>> waypoints_sent;
    std::vector<WaypointArgs> waypoints;
    void WaypointSent(int16_t index, bool accepted) override {
        order.push_back(7);
        waypoints_sent.emplace_back(index, accepted);
    }
    void Waypoint(const WaypointArgs& args) override {
        order.push_back(8);
        waypoints.push_back(args);
    }
    std::vector<std::pair<int16_t, bool>> routes_sent;
    struct RouteRead {
        int16_t route;
        std::string name;
        std::vector<int16_t> waypoints;
        friend bool operator==(const RouteRead&, const RouteRead&) = default;
    };
    std::vector<RouteRead> routes;
    // Called while a route is reported, as the main window reads its waypoints.
    std::function<void(const RouteRead&)> on_route;
    void RouteSent(int16_t index, bool accepted) override {
        order.push_back(9);
        routes_sent.emplace_back(index, accepted);
    }
    void Route(int16_t index, const std::string& name, const std::vector<int16_t>& legs) override {
        order.push_back(10);
        // Stored before the callback runs, so the callback gets the record kept here. That
        // reference is good only until another route is added to the list.
        routes.push_back({index, name, legs});
        // Calling an empty std::function throws, so the callback is optional only because of this
        // check.
        if (on_route) {
            on_route(routes.back());
        }
    }
    std::vector<std::pair<int16_t, bool>> trails_sent;
    void TrailSent(int16_t trail, bool accepted) override {
        order.push_back(15);
        trails_sent.emplace_back(trail, accepted);
    }
    struct TrailRead {
        int16_t trail;
        std::string name;
        bool has_points;
        std::vector<TrailPoint> points;
    };
    std::vector<TrailRead> trails;
    // The two unnamed numbers are not recorded; a test cannot check them through this class.
    void Trail(int16_t trail, const std::string& name, int32_t, int32_t, bool has_points,
               const std::vector<TrailPoint>& points) override {
        order.push_back(17);
        trails.push_back({trail, name, has_points, points});
    }
};

// The events of card writing, counted.
class CardEvents : public RecordingEvents {
public:
    int started = 0;
    std::vector<bool> sent;
    void ProgrammingStarted() override { ++started; }
    void ProgramFlashMemorySent(bool success) override { sent.push_back(success); }
    // What the main window does when the unit goes: it ends the transfer.
    std::function<void()> unit_lost;
    void UnitLost() override {
        // Counted first, so the count already includes this loss when the callback looks at it.
        RecordingEvents::UnitLost();
        if (unit_lost) {
            unit_lost();
        }
    }
};

// A connection whose unit, host 2, has come in.
class LinkedFixture : public ::testing::Test {
protected:
    // The order list is emptied at the end so that tests see only the events they cause. The
    // control's log and the view still hold the traces of RequestUpdates and NWNewHost.
    LinkedFixture() {
        control.hosts[2] = FakeHost{};
        link.RequestUpdates();
        link.NWNewHost(2);
        events.order.clear();
    }
    FakeControl control;
    FakeView view;
    RecordingEvents events;
    // Must stay below the three members it refers to. It has no program data, as that argument is
    // left out.
    Connection link{control, view, events};
};

}  // namespace ktv::linktest
