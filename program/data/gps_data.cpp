/*
 * Holds a document of numbered waypoints, routes, icons and trails, and tells subscribed observers
 * what happens to them. Records are shared objects that point back to their document; the Add,
 * Delete and SetMax methods change the four collections, mark the document dirty where that
 * applies and pass events on through Raise. Routes name waypoints by number only, so whatever
 * removes a waypoint first or afterwards takes its legs out of the routes. Opening an older-format
 * file fills a second document made by NewForRead, and TakeData moves its contents here only after
 * the read has succeeded. The unit's limits decide which numbers are free for new records, and
 * lowering one trims what no longer fits.
 */
#include "program/data/gps_data.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <utility>

#include "platform/conversions/text.h"
#include "program/data/old_format_file.h"
#include "program/data/text_functions.h"

namespace ktv {
namespace {

// The C library counts years from 1900 and months from 0, so a tm_year of 124 and a tm_mon of 0
// become 2024 and 1.
platform::Date Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return platform::DateFromParts(platform::DateParts{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                       local.tm_hour, local.tm_min, local.tm_sec});
}

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

bool RouteHolds(const RouteObject& route, int16_t number) {
    const auto& list = route.Waypoints();
    return std::find(list.begin(), list.end(), number) != list.end();
}

}  // namespace

// Passes file errors and warnings from a document being read on to the observers of the document
// that asked for the read. Its other events stay with the temporary document. It keeps a
// reference, so the target must outlive it.
class GPSData::ReadMessages : public GPSDataObserver {
public:
    explicit ReadMessages(GPSData& to) : to_(to) {}
    void FileError(const std::string& message) override { to_.RaiseFileError(message); }
    void Warning(const std::string& message) override { to_.RaiseWarning(message); }

private:
    GPSData& to_;
};

// Setting the symbol count first fills the validity table with 28 valid entries; no observer can
// hear that event yet. The result of reading the ini file is dropped, so construction goes on
// whether or not the units could be read.
GPSData::GPSData(const std::string& gps_ini_path) {
    SetMaxNumGPSIconSymbols(28);
    blnDirty_ = false;
    if (!gps_ini_path.empty()) {
        (void)ReadGPSIni(gps_ini_path, units_);
    }
}

GPSData::~GPSData() {
    // The editing route is shared and may outlive this document, so it must not keep a pointer to
    // it as an observer.
    if (editing_route_) {
        editing_route_->Unsubscribe(this);
    }
}

// Observers are not owned and must leave before they are destroyed. Adding one twice makes it hear
// each event twice; Unsubscribe removes every entry of it at once.
void GPSData::Subscribe(GPSDataObserver* observer) {
    observers_.push_back(observer);
}

void GPSData::Unsubscribe(GPSDataObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename F>
void GPSData::Raise(F&& event) const {
    // A handler may subscribe or leave while the event runs.
    const auto observers = observers_;
    // Since the loop walks the copy, an observer that leaves during the event may still be called
    // by it, and must stay alive until the event has ended.
    for (GPSDataObserver* observer : observers) {
        event(*observer);
    }
}

void GPSData::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) const {
    // Without a notifier the message is dropped silently.
    if (notifier != nullptr) {
        notifier->ShowMessage(text, title, icon);
    }
}

// Unsubscribes from the old route before letting go of it, so the document listens to one editing
// route at most. Null ends the editing; setting the same route again leaves a single subscription.
void GPSData::SetEditingRoute(std::shared_ptr<RouteObject> route) {
    if (editing_route_) {
        editing_route_->Unsubscribe(this);
    }
    editing_route_ = std::move(route);
    if (editing_route_) {
        editing_route_->Subscribe(this);
    }
}

// Expects an editing route to be set, since the pointer is used without a check.
void GPSData::RecordRemoved() {
    blnDirty_ = true;
    // The route is still being removed; release it after its event has run.
    editing_route_->Unsubscribe(this);
    // The route outlives this reset only because the code removing it holds a reference too:
    // DeleteRoute, for one, keeps it in a local variable until Delete returns.
    editing_route_.reset();
}

// The event is raised even when the code is unchanged, and the document is not marked dirty, as
// the format is no part of its records.
void GPSData::SetPositionFormat(int32_t code) {
    PositionFormat_ = code;
    Raise([](GPSDataObserver& o) { o.PositionFormatChanged(); });
}

// The folder of the current file with its closing separator, or path_ while there is no file name.
// "E:\Maps\trip.txt" gives "E:\Maps\", and a bare "trip.txt" gives the empty text. Both kinds of
// slash count as separators.
std::string GPSData::Path() const {
    if (file_name_.empty()) {
        return path_;
    }
    const size_t slash = file_name_.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file_name_.substr(0, slash + 1);
}

// ---------------------------------------------------------------- notifications

void GPSData::RecordEvent(void (GPSDataObserver::*event)(int16_t), int16_t n) {
    // Set before the event, so a handler that asks already finds the document dirty.
    blnDirty_ = true;
    Raise([&](GPSDataObserver& o) { (o.*event)(n); });
}

// This and the next seven functions differ only in the observer method they hand to RecordEvent,
// which marks the document dirty and calls that method with the record's number.
void GPSData::FireWaypointChanged(int16_t n) {
    RecordEvent(&GPSDataObserver::WaypointChanged, n);
}
void GPSData::FireRouteChanged(int16_t n) {
    RecordEvent(&GPSDataObserver::RouteChanged, n);
}
void GPSData::FireTrailChanged(int16_t n) {
    RecordEvent(&GPSDataObserver::TrailChanged, n);
}
void GPSData::FireIconChanged(int16_t n) {
    RecordEvent(&GPSDataObserver::IconChanged, n);
}
void GPSData::FireWaypointRemoved(int16_t n) {
    RecordEvent(&GPSDataObserver::WaypointRemoved, n);
}
void GPSData::FireRouteRemoved(int16_t n) {
    RecordEvent(&GPSDataObserver::RouteRemoved, n);
}
void GPSData::FireTrailRemoved(int16_t n) {
    RecordEvent(&GPSDataObserver::TrailRemoved, n);
}
void GPSData::FireIconRemoved(int16_t n) {
    RecordEvent(&GPSDataObserver::IconRemoved, n);
}
// The four list events, unlike the record events above, leave the dirty flag alone; Replace sets
// it before its callers raise them.
void GPSData::RaiseWaypointListModified() {
    Raise([](GPSDataObserver& o) { o.WaypointListModified(); });
}
void GPSData::RaiseRouteListModified() {
    Raise([](GPSDataObserver& o) { o.RouteListModified(); });
}
void GPSData::RaiseTrailListModified() {
    Raise([](GPSDataObserver& o) { o.TrailListModified(); });
}
void GPSData::RaiseIconListModified() {
    Raise([](GPSDataObserver& o) { o.IconListModified(); });
}
void GPSData::RaiseFileError(const std::string& message) {
    Raise([&](GPSDataObserver& o) { o.FileError(message); });
}
void GPSData::RaiseWarning(const std::string& message) {
    Raise([&](GPSDataObserver& o) { o.Warning(message); });
}

// The document keeps one record per number: a renumbered record takes its new
// key, and a different record that held that number leaves the document.
void GPSData::RekeyWaypoint(const WaypointObject* record, int16_t from, int16_t to) {
    // Rekey hands back a record only when another one had to give way. The shared pointer keeps
    // that record alive while Delete runs.
    if (auto displaced = waypoints_.Rekey(record, from, to)) {
        displaced->Delete();
    }
}
void GPSData::RekeyRoute(const RouteObject* record, int16_t from, int16_t to) {
    if (auto displaced = routes_.Rekey(record, from, to)) {
        displaced->Delete();
    }
}
void GPSData::RekeyIcon(const IconObject* record, int16_t from, int16_t to) {
    if (auto displaced = icons_.Rekey(record, from, to)) {
        displaced->Delete();
    }
}
void GPSData::RekeyTrail(const TrailObject* record, int16_t from, int16_t to) {
    if (auto displaced = trails_.Rekey(record, from, to)) {
        displaced->Delete();
    }
}

// ---------------------------------------------------------------- deleting

void GPSData::DeleteWaypoint(int16_t n) {
    // Legs go before the waypoint itself, so no handler of the removal finds a route naming a
    // missing waypoint. Positions in a collection start at 1, legs in a route at 0.
    for (int32_t position = 1; position <= routes_.Count(); ++position) {
        RouteObject& route = *routes_.At(position);
        // The same waypoint may occur several times in a route, and each removal changes the list,
        // so the search starts afresh. Deleting 3 from 3, 5, 3 removes leg 0, then leg 1 of the
        // remaining 5, 3, and ends with 5.
        for (;;) {
            const auto& list = route.Waypoints();
            const auto it = std::find(list.begin(), list.end(), n);
            if (it == list.end()) {
                break;
            }
            route.RemoveLeg(static_cast<int16_t>(it - list.begin()));
        }
    }
    if (auto waypoint = waypoints_.Remove(n)) {
        blnDirty_ = true;
        waypoint->Delete();
    }
}

// Remove hands the record over, which keeps it alive until Delete has run. A number that is not in
// use changes nothing and leaves the dirty flag as it was; DeleteIcon and DeleteTrail work the
// same way.
void GPSData::DeleteRoute(int16_t n) {
    if (auto route = routes_.Remove(n)) {
        blnDirty_ = true;
        route->Delete();
    }
}

void GPSData::DeleteIcon(int16_t n) {
    if (auto icon = icons_.Remove(n)) {
        blnDirty_ = true;
        icon->Delete();
    }
}

void GPSData::DeleteTrail(int16_t n) {
    if (auto trail = trails_.Remove(n)) {
        blnDirty_ = true;
        trail->Delete();
    }
}

// Leaves the dirty flag to its callers, and does not touch route legs; DeleteWaypoints clears
// those before it calls this.
template <typename Record>
void GPSData::DeleteAll(RecordCollection<Record>& collection) {
    // Every record reports its removal while it is still in the collection.
    for (const auto& record : collection.Records()) {
        record->Delete();
    }
    collection = RecordCollection<Record>();
}

void GPSData::DeleteWaypoints(std::optional<int16_t> First, std::optional<int16_t> Last) {
    const int16_t first = First.value_or(0);
    // Both ends are included and a missing one means the end of the allowed range: with a limit of
    // 500 the default is 0 to 499.
    const int32_t last = Last.value_or(static_cast<int16_t>(MaxNumGPSWaypoints_ - 1));
    // A range that covers every allowed number empties the whole collection, including records
    // numbered above the limit. With a limit of 0 the default last is -1 and this branch is still
    // taken.
    if (first <= 0 && last >= MaxNumGPSWaypoints_ - 1) {
        // Route legs that name the deleted waypoints go first, as when one
        // waypoint is deleted, so no route is left naming a missing waypoint.
        std::set<int16_t> numbers;
        for (const auto& entry : waypoints_.Entries()) {
            numbers.insert(entry.first);
        }
        for (int32_t position = 1; position <= routes_.Count(); ++position) {
            RouteObject& route = *routes_.At(position);
            // From the last leg to the first, so a removal does not shift the legs still to be
            // checked.
            for (int32_t leg = route.NumWaypoints() - 1; leg >= 0; --leg) {
                if (numbers.count(route.Waypoints()[static_cast<size_t>(leg)]) != 0) {
                    route.RemoveLeg(static_cast<int16_t>(leg));
                }
            }
        }
        DeleteAll(waypoints_);
    } else {
        // The counter is wider than the numbers because last may be 32767, which a 16-bit counter
        // could never pass.
        for (int32_t n = first; n <= last; ++n) {
            DeleteWaypoint(static_cast<int16_t>(n));
        }
    }
    // Set even when there was nothing to delete, unlike in DeleteWaypoint.
    blnDirty_ = true;
}

void GPSData::DeleteRoutes(std::optional<int16_t> First, std::optional<int16_t> Last) {
    const int16_t first = First.value_or(0);
    const int32_t last = Last.value_or(static_cast<int16_t>(MaxNumGPSRoutes_ - 1));
    // The same rule as for waypoints: the full range clears the collection in one go, a narrower
    // one deletes number by number and skips those not in use.
    if (first <= 0 && last >= MaxNumGPSRoutes_ - 1) {
        DeleteAll(routes_);
    } else {
        for (int32_t n = first; n <= last; ++n) {
            DeleteRoute(static_cast<int16_t>(n));
        }
    }
    blnDirty_ = true;
}

void GPSData::DeleteIcons() {
    DeleteAll(icons_);
    blnDirty_ = true;
}

void GPSData::DeleteTrails(std::optional<int16_t> First, std::optional<int16_t> Last) {
    const int16_t first = First.value_or(0);
    const int32_t last = Last.value_or(static_cast<int16_t>(MaxNumGPSTrails_ - 1));
    // Nothing else refers to a trail by number, so no legs need clearing here.
    if (first <= 0 && last >= MaxNumGPSTrails_ - 1) {
        DeleteAll(trails_);
    } else {
        for (int32_t n = first; n <= last; ++n) {
            DeleteTrail(static_cast<int16_t>(n));
        }
    }
    blnDirty_ = true;
}

// ---------------------------------------------------------------- adding

template <typename Record>
std::pair<Record*, bool> GPSData::Slot(RecordCollection<Record>& collection, int16_t n) {
    // A number already in use yields its existing record, so the Add methods overwrite that record
    // instead of making a second one. The flag tells the caller which case it was.
    if (Record* existing = collection.Find(n)) {
        return {existing, false};
    }
    auto record = std::make_shared<Record>(this);
    // Taken before the move, which leaves the local pointer empty.
    Record* raw = record.get();
    collection.Add(n, std::move(record));
    return {raw, true};
}

// Only a new record is given its number here; one found under n has it already.
WaypointObject* GPSData::WaypointSlot(int16_t n) {
    auto [waypoint, created] = Slot(waypoints_, n);
    if (created) {
        waypoint->InitializeIndex(n);
    }
    return waypoint;
}

// Fills the record for the number, new or existing, before raising WaypointAdded, so handlers see
// it complete. The event comes in both cases. The pointer returned is not owned by the caller.
WaypointObject* GPSData::AddWaypoint(int16_t WptIndex, int32_t X, int32_t Y, int32_t Altitude, const std::string& Name,
                                     int32_t Symbol, platform::Date DateModified, int32_t WaypointType) {
    WaypointObject* waypoint = WaypointSlot(WptIndex);
    waypoint->SetX(X);
    waypoint->SetY(Y);
    waypoint->Altitude = Altitude;
    waypoint->SetWptName(UnitNameFilter(Name));
    waypoint->SetDateModified(DateModified);
    waypoint->SetWptSymbol(Symbol);
    waypoint->SetWaypointType(WaypointType);
    blnDirty_ = true;
    Raise([WptIndex](GPSDataObserver& o) { o.WaypointAdded(WptIndex); });
    return waypoint;
}

// The shared part of the two file variants below, which differ only in how they set the position.
// Unlike AddWaypoint it neither marks the document dirty nor raises WaypointAdded itself, since
// reading a file is not an edit by the user.
template <typename Position>
WaypointObject* GPSData::FileWaypoint(int16_t WptIndex, Position position, const std::string& Name, int32_t Symbol,
                                      int32_t FileDate, const std::string& Comment, int32_t WaypointType) {
    WaypointObject* waypoint = WaypointSlot(WptIndex);
    position(*waypoint);
    waypoint->SetWptName(UnitNameFilter(Name));
    waypoint->SetFileDate(FileDate);
    waypoint->SetWptSymbol(Symbol);
    waypoint->Comment = Comment;
    waypoint->SetWaypointType(WaypointType);
    return waypoint;
}

WaypointObject* GPSData::AddFileWaypoint(int16_t WptIndex, double Latitude, double Longitude, const std::string& Name,
                                         int32_t Symbol, int32_t FileDate, const std::string& Comment,
                                         int32_t WaypointType) {
    const auto position = [&](WaypointObject& waypoint) {
        waypoint.SetLatitude(Latitude);
        waypoint.SetLongitude(Longitude);
    };
    return FileWaypoint(WptIndex, position, Name, Symbol, FileDate, Comment, WaypointType);
}

WaypointObject* GPSData::AddNewFileWaypoint(int16_t WptIndex, int32_t X, int32_t Y, const std::string& Name,
                                            int32_t Symbol, int32_t FileDate, const std::string& Comment,
                                            int32_t WaypointType) {
    const auto position = [&](WaypointObject& waypoint) {
        waypoint.SetX(X);
        waypoint.SetY(Y);
    };
    return FileWaypoint(WptIndex, position, Name, Symbol, FileDate, Comment, WaypointType);
}

// An existing route under the number is renamed and reused.
RouteObject* GPSData::AddRoute(int16_t RteIndex, const std::string& Name, int16_t NumWaypoints,
                               const std::vector<int16_t>& RouteWaypoints) {
    RouteObject* route = Slot(routes_, RteIndex).first;
    route->SetRteIndex(RteIndex);
    route->SetRteName(UnitNameFilter(Name));
    // Takes no more than the list holds: a count of 5 with 3 numbers given uses 3. A count of 0 or
    // less leaves the waypoints of an existing route as they are.
    if (NumWaypoints > 0) {
        const size_t n = std::min(RouteWaypoints.size(), static_cast<size_t>(NumWaypoints));
        route->SetWaypoints(std::vector<int16_t>(RouteWaypoints.begin(), RouteWaypoints.begin() + n));
    }
    blnDirty_ = true;
    Raise([RteIndex](GPSDataObserver& o) { o.RouteAdded(RteIndex); });
    return route;
}

RouteObject* GPSData::AddRouteWithCollection(int16_t RteIndex, const std::string& Name, std::vector<int16_t> list) {
    RouteObject* route = Slot(routes_, RteIndex).first;
    route->SetRteIndex(RteIndex);
    route->SetRteName(UnitNameFilter(Name));
    // The whole list replaces the old one, so an empty list empties an existing route, which
    // AddRoute would leave alone.
    route->SetWaypointsCollection(std::move(list));
    blnDirty_ = true;
    Raise([RteIndex](GPSDataObserver& o) { o.RouteAdded(RteIndex); });
    return route;
}

IconObject* GPSData::AddWendleIcon(int16_t IcnIndex, int32_t Symbol, int32_t X, int32_t Y) {
    IconObject* icon = Slot(icons_, IcnIndex).first;
    icon->SetIcnIndex(IcnIndex);
    icon->SetIcnSymbol(Symbol);
    icon->SetX(X);
    icon->SetY(Y);
    blnDirty_ = true;
    Raise([IcnIndex](GPSDataObserver& o) { o.IconAdded(IcnIndex); });
    return icon;
}

// The variant for file reading: it takes degrees instead of X and Y, and sets no dirty flag and
// raises no IconAdded, in line with FileWaypoint.
IconObject* GPSData::AddFileIcon(int16_t IcnIndex, int32_t Symbol, double Latitude, double Longitude) {
    IconObject* icon = Slot(icons_, IcnIndex).first;
    icon->SetIcnIndex(IcnIndex);
    icon->SetIcnSymbol(Symbol);
    icon->SetLatitude(Latitude);
    icon->SetLongitude(Longitude);
    return icon;
}

TrailObject* GPSData::AddTrail(int16_t TrlIndex, const std::string& Name, int32_t X, int32_t Y,
                               const std::vector<int32_t>& XDeltas, const std::vector<int32_t>& YDeltas,
                               const std::vector<int16_t>* Continuous) {
    TrailObject* trail = Slot(trails_, TrlIndex).first;
    trail->SetTrlIndex(TrlIndex);
    // Without flags the vectors are offsets from the start X, Y. With flags they are handed over
    // as the points themselves, and X and Y are not used.
    if (Continuous == nullptr) {
        trail->SetDeltas(X, Y, XDeltas, YDeltas);
    } else {
        trail->SetPoints(XDeltas, YDeltas, *Continuous);
    }
    // The name is stored as given; waypoint and route names pass through UnitNameFilter first.
    trail->SetTrlName(Name);
    blnDirty_ = true;
    Raise([TrlIndex](GPSDataObserver& o) { o.TrailAdded(TrlIndex); });
    return trail;
}

template <typename Record>
std::optional<int16_t> GPSData::LowestFree(const RecordCollection<Record>& collection, int16_t limit) const {
    // Numbers run from 0 to limit - 1. With 0, 1 and 3 in use and a limit of 10 the answer is 2; a
    // full range, or a limit of 0 or less, gives none.
    for (int32_t n = 0; n < limit; ++n) {
        if (collection.Find(static_cast<int16_t>(n)) == nullptr) {
            return static_cast<int16_t>(n);
        }
    }
    return std::nullopt;
}

std::string GPSData::UnableToCreateText(const std::string& kind) {
    const char* article = kind == "icon" ? "an" : "a";
    return "Unable to create a new " + kind + ".\r\nDelete " + article + " " + kind + " and try again.";
}

// Common path of the four AddNew methods: find a number, make the record, let fill set its fields,
// then raise the event, so handlers see a finished record. Returns null when no number is free,
// with a message only if ShowError is set.
template <typename Record, typename Added, typename Fill>
Record* GPSData::AddNew(RecordCollection<Record>& collection, int16_t limit, bool ShowError, const char* kind,
                        Added added, Fill fill) {
    const auto n = LowestFree(collection, limit);
    if (!n) {
        if (ShowError) {
            ShowMessage(UnableToCreateText(kind), "Error", MessageIcon::Information);
        }
        return nullptr;
    }
    Record* record = Slot(collection, *n).first;
    fill(*record, *n);
    blnDirty_ = true;
    const int16_t number = *n;
    Raise([&](GPSDataObserver& o) { (o.*added)(number); });
    return record;
}

WaypointObject* GPSData::AddNewWaypoint(bool ShowError) {
    return AddNew(waypoints_, MaxNumGPSWaypoints_, ShowError, "waypoint", &GPSDataObserver::WaypointAdded,
                  [this](WaypointObject& waypoint, int16_t n) {
                      // The number is set first, as the record is made without one.
                      waypoint.InitializeIndex(n);
                      waypoint.SetWptName(AutoName("Wpt", n));
                      waypoint.SetX(0);
                      waypoint.SetY(0);
                      waypoint.SetDateModified(Now());
                      waypoint.SetWptSymbol(CurrentSymbol);
                      waypoint.SetWaypointType(0);
                  });
}

RouteObject* GPSData::AddNewRoute(bool ShowError) {
    return AddNew(routes_, MaxNumGPSRoutes_, ShowError, "route", &GPSDataObserver::RouteAdded,
                  [](RouteObject& route, int16_t n) {
                      route.SetRteIndex(n);
                      route.SetRteName(AutoName("Rte", n));
                  });
}

IconObject* GPSData::AddNewIcon(bool ShowError) {
    return AddNew(icons_, MaxNumGPSIcons_, ShowError, "icon", &GPSDataObserver::IconAdded,
                  [this](IconObject& icon, int16_t n) {
                      icon.SetIcnIndex(n);
                      icon.SetX(0);
                      icon.SetY(0);
                      icon.SetIcnSymbol(CurrentSymbol);
                  });
}

TrailObject* GPSData::AddNewTrail(bool ShowError) {
    return AddNew(trails_, MaxNumGPSTrails_, ShowError, "trail", &GPSDataObserver::TrailAdded,
                  [](TrailObject& trail, int16_t n) {
                      trail.SetTrlIndex(n);
                      trail.SetTrlName(AutoName("Trl", n));
                  });
}

// Numbers count from 0 but are shown from 1, padded to three digits: "Wpt" with 4 gives "Wpt
// 005*". Larger numbers simply take more digits, for which the buffer has room.
std::string GPSData::AutoName(const std::string& prefix, int16_t n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n + 1);
    return prefix + " " + digits + "*";
}

// ---------------------------------------------------------------- whole collections

template <typename Record>
bool GPSData::Replace(RecordCollection<Record>& collection, std::optional<RecordCollection<Record>> records) {
    // Nothing given means an emptied collection, with no dirty flag, and false tells the caller to
    // raise no list event.
    if (!records) {
        collection = RecordCollection<Record>();
        return false;
    }
    // The old records are let go without Delete, so they report no removal; observers learn of the
    // change from the list event alone.
    collection = std::move(*records);
    // The records may come from another document, as in TakeData, and would otherwise keep
    // pointing to it after it is destroyed.
    for (const auto& record : collection.Records()) {
        record->SetDocument(this);
    }
    blnDirty_ = true;
    return true;
}

void GPSData::SetWaypoints(std::optional<WaypointCollection> NewWaypoints) {
    if (Replace(waypoints_, std::move(NewWaypoints))) {
        RaiseWaypointListModified();
    }
}

void GPSData::SetRoutes(std::optional<RouteCollection> NewRoutes) {
    if (Replace(routes_, std::move(NewRoutes))) {
        RaiseRouteListModified();
    }
}

void GPSData::SetIcons(std::optional<IconCollection> NewIcons) {
    if (Replace(icons_, std::move(NewIcons))) {
        RaiseIconListModified();
    }
}

void GPSData::SetTrails(std::optional<TrailCollection> NewTrails) {
    if (Replace(trails_, std::move(NewTrails))) {
        RaiseTrailListModified();
    }
}

// ---------------------------------------------------------------- queries

int16_t GPSData::WaypointCollectionIndex(int16_t WptIndex) const {
    // A missing waypoint gives position 0 here, while FindWaypoint gives -1; positions in use
    // start at 1.
    return static_cast<int16_t>(waypoints_.PositionOf(WptIndex));
}

int16_t GPSData::FindWaypoint(int16_t WptIndex) const {
    const int32_t position = waypoints_.PositionOf(WptIndex);
    return position == 0 ? int16_t{-1} : static_cast<int16_t>(position);
}

// The sum is kept in 16 bits, so the result is in range only up to 32767; a total of 40000 comes
// back as -25536.
int16_t GPSData::CountRouteWpts() const {
    uint16_t total = 0;
    for (const auto& entry : routes_.Entries()) {
        total = static_cast<uint16_t>(total + entry.second->NumWaypoints());
    }
    return static_cast<int16_t>(total);
}

// Only waypoints of type 1 are considered, and one goes only when no route names it.
void GPSData::DeleteUnusedTemporaryWaypoints() {
    for (const auto& waypoint : waypoints_.Records()) {
        if (waypoint->WaypointType() != 1) {
            continue;
        }
        const int16_t number = waypoint->WptIndex();
        bool used = false;
        for (const auto& entry : routes_.Entries()) {
            used = used || RouteHolds(*entry.second, number);
        }
        if (!used) {
            DeleteWaypoint(number);
        }
    }
}

// Called without a range, each method clears its whole collection. Limits, product and path stay,
// and the document is left dirty, which TakeData corrects at its end.
void GPSData::NewGPSDataFile() {
    DeleteWaypoints();
    DeleteRoutes();
    DeleteTrails();
    DeleteIcons();
}

std::unique_ptr<GPSData> GPSData::NewForRead() {
    // Made without an ini path; the units already read are copied instead.
    auto read = std::make_unique<GPSData>();
    read->units_ = units_;
    read->notifier = notifier;
    read->PositionFormat_ = PositionFormat_;
    read->path_ = path_;
    read->ProductName = ProductName;
    read->ProductID_ = ProductID_;
    // The limits are copied straight into the fields, as the setters would trim, warn and raise
    // events, and the one for symbols would reset the validity table.
    read->MaxNumGPSWaypoints_ = MaxNumGPSWaypoints_;
    read->MaxNumGPSRoutes_ = MaxNumGPSRoutes_;
    read->MaxNumGPSTrails_ = MaxNumGPSTrails_;
    read->MaxNumGPSIcons_ = MaxNumGPSIcons_;
    read->MaxNumGPSIconSymbols_ = MaxNumGPSIconSymbols_;
    read->MaxNumGPSWptsPerRoute_ = MaxNumGPSWptsPerRoute_;
    read->MaxNumGPSRouteWaypoints_ = MaxNumGPSRouteWaypoints_;
    read->MaxNumGPSTrailDeltas_ = MaxNumGPSTrailDeltas_;
    read->valid_symbols_ = valid_symbols_;
    // The new document owns the forwarder, which refers to this one, so it must not outlive this
    // document.
    read->read_messages_ = std::make_unique<ReadMessages>(*this);
    read->Subscribe(read->read_messages_.get());
    return read;
}

// Empties this document, takes over product, limits and symbols, then moves the lists in, leaving
// the read document without records.
void GPSData::TakeData(GPSData& read) {
    NewGPSDataFile();
    ProductName = read.ProductName;
    ProductID_ = read.ProductID_;
    // Stored without the setters, so no limit trims or warns while the new records are on their
    // way.
    StoreCapacities(read.MaxNumGPSWaypoints_, read.MaxNumGPSRoutes_, read.MaxNumGPSTrails_, read.MaxNumGPSIcons_,
                    read.MaxNumGPSWptsPerRoute_, read.MaxNumGPSRouteWaypoints_, read.MaxNumGPSTrailDeltas_);
    // Compared before the count is overwritten; the event waits until both the count and the
    // validity table are new.
    const bool symbols_changed = MaxNumGPSIconSymbols_ != read.MaxNumGPSIconSymbols_;
    MaxNumGPSIconSymbols_ = read.MaxNumGPSIconSymbols_;
    valid_symbols_ = read.valid_symbols_;
    if (symbols_changed) {
        Raise([](GPSDataObserver& o) { o.NumIconSymbolsChanged(); });
    }
    const bool dirty = read.Dirty();
    // The lists in the order the reader of the older format raises them.
    SetIcons(std::exchange(read.icons_, {}));
    SetRoutes(std::exchange(read.routes_, {}));
    SetTrails(std::exchange(read.trails_, {}));
    SetWaypoints(std::exchange(read.waypoints_, {}));
    // Clearing and replacing the lists has marked this document dirty, so the state the reader
    // left is put back last.
    SetDirty(dirty);
}

bool GPSData::OpenFile(const std::string& file, bool CurrentlyConnected) {
    // Letter case does not matter, so "TRIP.USR" goes to the handler too. True then means only
    // that the handler was called; without one the answer is false and nothing changes.
    if (platform::LCase(file).find(".usr") != std::string::npos) {
        if (usr_files == nullptr) {
            return false;
        }
        usr_files->OpenUsrFile(*this, file);
        return true;
    }
    // A read that fails part way spoils only this temporary document, and the user's data stays as
    // it was.
    const std::unique_ptr<GPSData> read = NewForRead();
    if (!OpenOldFormatFile(*read, file, CurrentlyConnected)) {
        return false;
    }
    TakeData(*read);
    return true;
}

bool GPSData::SaveFile(const std::string& file) {
    // The same choice as in OpenFile, so a file is written by the kind of handler that would read
    // it.
    if (platform::LCase(file).find(".usr") != std::string::npos) {
        if (usr_files == nullptr) {
            return false;
        }
        usr_files->SaveUsrFile(*this, file);
        return true;
    }
    return SaveOldFormatFile(*this, file);
}

// ---------------------------------------------------------------- unit limits

void GPSData::StoreCapacities(std::optional<int16_t> waypoints, std::optional<int16_t> routes,
                              std::optional<int16_t> trails, std::optional<int16_t> icons,
                              std::optional<int16_t> per_route, std::optional<int16_t> route_waypoints,
                              std::optional<int16_t> trail_points) {
    // A missing value keeps the current limit. Existing records are not checked against the new
    // ones; the SetMax methods do that.
    MaxNumGPSWaypoints_ = waypoints.value_or(MaxNumGPSWaypoints_);
    MaxNumGPSRoutes_ = routes.value_or(MaxNumGPSRoutes_);
    MaxNumGPSTrails_ = trails.value_or(MaxNumGPSTrails_);
    MaxNumGPSIcons_ = icons.value_or(MaxNumGPSIcons_);
    MaxNumGPSWptsPerRoute_ = per_route.value_or(MaxNumGPSWptsPerRoute_);
    MaxNumGPSRouteWaypoints_ = route_waypoints.value_or(MaxNumGPSRouteWaypoints_);
    MaxNumGPSTrailDeltas_ = trail_points.value_or(MaxNumGPSTrailDeltas_);
}

void GPSData::SetMaxNumGPSWaypoints(int16_t v) {
    MaxNumGPSWaypoints_ = v;
    // Backwards, because RemoveAt moves the later positions down.
    for (int32_t position = waypoints_.Count(); position >= 1; --position) {
        // A shared pointer of its own keeps the record alive through Delete and its removal from
        // the collection.
        const auto waypoint = waypoints_.SharedAt(position);
        const int16_t n = waypoint->WptIndex();
        // Numbers start at 0, so a limit of 100 keeps 99 and removes 100, which the warning calls
        // number 101.
        if (n < v) {
            continue;
        }
        RaiseWarning("Maximum number of waypoints decreased to " + Decimal(v) + ".\r\nWaypoint number " +
                     Decimal(n + 1) + " has been deleted.");
        waypoint->Delete();
        (void)waypoints_.RemoveAt(position);
        // No route may go on naming a waypoint that is gone.
        for (int32_t r = 1; r <= routes_.Count(); ++r) {
            RouteObject& route = *routes_.At(r);
            for (int32_t leg = route.NumWaypoints() - 1; leg >= 0; --leg) {
                if (route.Waypoints()[static_cast<size_t>(leg)] == n) {
                    route.RemoveLeg(static_cast<int16_t>(leg));
                }
            }
        }
    }
}

// kind is 0 for routes, 1 for trails and 2 for icons; it also indexes the words, so no other value
// may be passed.
void GPSData::LowerRecordCount(int kind, int16_t v) {
    const char* const words[3][2] = {{"routes", "Route"}, {"trails", "Trail"}, {"icons", "Icon"}};
    const auto warn = [&](int16_t n) {
        RaiseWarning(std::string("Maximum number of ") + words[kind][0] + " decreased to " + Decimal(v) + ".\r\n" +
                     words[kind][1] + " number " + Decimal(n + 1) + " has been deleted.");
    };
    // Generic because the collections differ in type and each record type has its own name for its
    // number. Like the waypoint version it runs backwards and warns before each deletion.
    const auto lower = [&](auto& collection, auto number_of) {
        for (int32_t position = collection.Count(); position >= 1; --position) {
            const auto record = collection.SharedAt(position);
            const int16_t n = number_of(*record);
            if (n >= v) {
                warn(n);
                record->Delete();
                (void)collection.RemoveAt(position);
            }
        }
    };
    if (kind == 0) {
        lower(routes_, [](const RouteObject& r) { return r.RteIndex(); });
    } else if (kind == 1) {
        lower(trails_, [](const TrailObject& t) { return t.TrlIndex(); });
    } else {
        lower(icons_, [](const IconObject& i) { return i.IcnIndex(); });
    }
}

void GPSData::SetMaxNumGPSRoutes(int16_t v) {
    MaxNumGPSRoutes_ = v;
    LowerRecordCount(0, v);
}

void GPSData::SetMaxNumGPSTrails(int16_t v) {
    MaxNumGPSTrails_ = v;
    LowerRecordCount(1, v);
}

void GPSData::SetMaxNumGPSIcons(int16_t v) {
    MaxNumGPSIcons_ = v;
    LowerRecordCount(2, v);
}

void GPSData::SetMaxNumGPSWptsPerRoute(int16_t v) {
    MaxNumGPSWptsPerRoute_ = v;
    // For a negative limit the trimming must stop at 0 legs; comparing with the limit itself would
    // never end.
    const int32_t keep = std::max<int32_t>(v, 0);
    for (int32_t position = routes_.Count(); position >= 1; --position) {
        RouteObject& route = *routes_.At(position);
        if (route.NumWaypoints() <= v) {
            continue;
        }
        RaiseWarning("Maximum number of route legs decreased to " + Decimal(v) + ".\r\nTrailing legs in route number " +
                     Decimal(route.RteIndex() + 1) + " have been deleted.");
        // Legs go from the end: 20 legs under a limit of 15 lose the last five. A route emptied
        // this way stays in the document.
        while (route.NumWaypoints() > keep) {
            route.RemoveLeg(static_cast<int16_t>(route.NumWaypoints() - 1));
        }
    }
}

void GPSData::SetMaxNumGPSRouteWaypoints(int16_t v) {
    MaxNumGPSRouteWaypoints_ = v;
    int32_t total = CountRouteWpts();
    if (total <= v) {
        return;
    }
    RaiseWarning("Maximum number of route waypoints decreased to " + Decimal(v) +
                 ".\r\nRoute waypoints after this have been deleted.");
    // Route waypoints go from the last routes first. A route that was empty
    // before removes nothing and stays; one that the trimming empties goes.
    int32_t position = routes_.Count();
    // With routes of 4, 0 and 3 waypoints and a limit of 3, the total is 7: the last route loses
    // all 3 and goes, the empty one is passed over, and the first loses one leg, leaving 3.
    while (total > v && position >= 1) {
        const auto route = routes_.SharedAt(position);
        if (route->NumWaypoints() == 0) {
            --position;
            continue;
        }
        route->RemoveLeg(static_cast<int16_t>(route->NumWaypoints() - 1));
        --total;
        if (route->NumWaypoints() == 0) {
            route->Delete();
            (void)routes_.RemoveAt(position);
            --position;
        }
    }
    RaiseRouteListModified();
}

void GPSData::SetMaxNumGPSTrailDeltas(int16_t v) {
    MaxNumGPSTrailDeltas_ = v;
    for (int32_t position = 1; position <= trails_.Count(); ++position) {
        TrailObject& trail = *trails_.At(position);
        if (trail.NumPoints() <= v) {
            continue;
        }
        RaiseWarning("Maximum number of trail points decreased to " + Decimal(v) + ".\r\nTrail number " +
                     Decimal(trail.TrlIndex() + 1) + " has been truncated.");
        trail.TrimPoints(v);
        const int16_t n = trail.TrlIndex();
        // The number is copied for the handler, and the event is raised directly, not through
        // FireTrailChanged, so this step does not set the dirty flag.
        Raise([n](GPSDataObserver& o) { o.TrailChanged(n); });
    }
}

void GPSData::SetMaxNumGPSIconSymbols(int16_t n) {
    MaxNumGPSIconSymbols_ = n;
    // Every symbol counts as valid again, so a restricted set has to be given after the count. A
    // negative count makes an empty table.
    valid_symbols_.assign(static_cast<size_t>(std::max<int16_t>(n, 0)), true);
    Raise([](GPSDataObserver& o) { o.NumIconSymbolsChanged(); });
}

void GPSData::SetProductID(int32_t p) {
    // The same id again does not reapply the unit's limits, so limits set by hand since then
    // survive.
    if (p == ProductID_) {
        return;
    }
    ProductID_ = p;
    // Ids beyond 16 bits have no entry of their own in the units table.
    const bool fits = p >= INT16_MIN && p <= INT16_MAX;
    // Such ids ask for entry -1 instead; a plain cast would wrap, turning 65536 into 0 and picking
    // another unit's entry.
    const GPSUnit& unit = units_.GetGPSUnit(fits ? static_cast<int16_t>(p) : int16_t{-1});
    // These setters trim existing routes and trails at once, with warnings, if the new unit holds
    // less.
    SetMaxNumGPSRouteWaypoints(unit.NumRouteWpts);
    SetMaxNumGPSTrailDeltas(unit.NumDeltas);
}

// An id of -1 or one beyond 16 bits has no text; the range is checked before the cast, which would
// otherwise wrap to another unit.
std::string GPSData::UpdatePostfix() const {
    if (ProductID_ == -1 || ProductID_ < INT16_MIN || ProductID_ > INT16_MAX) {
        return "";
    }
    return units_.GetGPSUnit(static_cast<int16_t>(ProductID_)).UpdatePostfix;
}

float GPSData::CurrentSoftwareVersion() const {
    // The same ids as in UpdatePostfix have no version, and 0 stands for that.
    if (ProductID_ == -1 || ProductID_ < INT16_MIN || ProductID_ > INT16_MAX) {
        return 0.0F;
    }
    return units_.GetGPSUnit(static_cast<int16_t>(ProductID_)).CurrentVersion;
}

void GPSData::SetValidSymbols(const std::vector<bool>& NewValidSymbols) {
    // The table is taken at whatever length it has; ValidSymbol treats indexes past its end as not
    // valid.
    valid_symbols_ = NewValidSymbols;
}

bool GPSData::ValidSymbol(int16_t index) const {
    return index >= 0 && static_cast<size_t>(index) < valid_symbols_.size() &&
           valid_symbols_[static_cast<size_t>(index)];
}

void GPSData::SetValidSymbol(int16_t index, bool Valid) {
    // An index outside the table is ignored; the table never grows here.
    if (index >= 0 && static_cast<size_t>(index) < valid_symbols_.size()) {
        valid_symbols_[static_cast<size_t>(index)] = Valid;
    }
}

int32_t GPSData::UnitSymbol(int32_t symbol) const {
    // The range is checked before the cast to 16 bits, which would turn 65537 into 1. With 28
    // symbols, 27 is kept if it is valid, while 28 becomes 0.
    const bool shown = symbol >= 0 && symbol < MaxNumGPSIconSymbols_ && ValidSymbol(static_cast<int16_t>(symbol));
    return shown ? symbol : 0;
}

}  // namespace ktv
