// Any bytes as a record log file loaded into the database: every record the
// scan finds is entered or ignored, and afterwards the tables hold together
// (order lists ascending with their order indexes, trails within their chunk
// places, groups within their window places, option items within their
// blocks, categories in name order, the size counter equal to the charges of
// what is there), the usual operations work on what came back, and every entry
// is released at the end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/runtime/memory/counted_heap.h"
#include "fuzz/check.h"
#include "fuzz/datastore/log_image.h"
#include "fuzz/kept_heap_region.h"

namespace {

// Walks the index-based queries of a numbered family: the numbers (ids) by
// index ascend within the table, and each gives its index back.
template <typename Number, typename GetNum, typename GetIndex>
void CheckOrder(uint16_t count, int32_t capacity, GetNum get_num, GetIndex get_index) {
    qpfuzz::Check(count <= capacity);
    // Starts below zero so that number 0 passes as the first. It is a signed 64-bit value because
    // Number may be unsigned, and comparing a uint32_t with -1 directly would turn the -1 into the
    // largest value.
    int64_t previous = -1;
    for (int16_t i = 0; i < count; ++i) {
        Number number = 0;
        qpfuzz::Check(get_num(i, number) == qp::DSDatabase::kOk);
        // Strictly greater, so a number listed twice fails as well as one out of order. The upper
        // bound is tested before the number goes into get_index below.
        qpfuzz::Check(static_cast<int64_t>(number) > previous && static_cast<int64_t>(number) < capacity);
        uint16_t index = 0;
        qpfuzz::Check(get_index(number, index) == qp::DSDatabase::kOk && index == i);
        previous = number;
    }
}

// Answers the charge of one trail for the caller's sum. The entry must be there: the pointer is
// dereferenced without a test, so CheckTables asks for it first.
int32_t CheckTrail(qp::DSDatabase& db, int16_t number) {
    const qp::DSTrail& trail = *qp::DataStoreProbe::TrailEntry(db, number);
    // Tested before the loop, which uses NumChunks to index Chunks.
    qpfuzz::Check(trail.NumChunks >= 0 && trail.NumChunks <= qp::kMaxTrailChunks);
    int32_t total = 0;
    for (int32_t i = 0; i < trail.NumChunks; ++i) {
        const int16_t points = trail.Chunks[i]->Section.PointCount();
        qpfuzz::Check(points >= 1 && points <= qp::kTrailChunkPoints);
        total += points;
    }
    // Dropped points are counted off the front of the first chunk and can never use it up: with 10
    // points in it, 0 to 9 may be dropped. A trail without chunks has nothing to drop from.
    qpfuzz::Check(trail.DroppedPoints >= 0 &&
                  (trail.NumChunks == 0 ? trail.DroppedPoints == 0
                                        : trail.DroppedPoints < trail.Chunks[0]->Section.PointCount()));
    uint16_t count = 0;
    // The count that callers see leaves out the dropped points: chunks of 10 and 4 points with 3
    // dropped must give 11.
    qpfuzz::Check(db.GetNumTrailPoints(number, count) == qp::DSDatabase::kOk && count == total - trail.DroppedPoints);
    qp::DSTrailSection section;
    // Reads the newest end of the trail, as many points as one section may hold. A trail without
    // points asks for 0 points from place 0, which must succeed too.
    const int16_t read = static_cast<int16_t>(count > qp::kMaxTrailSectionPoints ? qp::kMaxTrailSectionPoints : count);
    qpfuzz::Check(db.GetTrailSection(number, static_cast<int16_t>(count - read), read, section) == qp::DSDatabase::kOk);
    qpfuzz::Check(section.PointCount() == read);
    // Each chunk is charged at a flat rate, however many points it holds or has dropped.
    return qp::kTrailCharge + qp::CellStringLength(trail.Name) + qp::kTrailChunkCharge * trail.NumChunks;
}

int32_t CheckModes(qp::DSDatabase& db) {
    uint16_t count = 0;
    qpfuzz::Check(db.GetNumModes(count) == qp::DSDatabase::kOk);
    CheckOrder<qp::ModeID>(
        count, qp::kMaxModes, [&](int16_t i, qp::ModeID& n) { return db.GetModeID(i, n); },
        [&](qp::ModeID n, uint16_t& i) { return db.GetModeIndex(n, i); });
    int32_t charges = 0;
    // Goes over the table's places and not the order list, so that the charges are summed from the
    // entries themselves.
    for (qp::ModeID m = 0; m < qp::kMaxModes; ++m) {
        const qp::DSMode* mode = qp::DataStoreProbe::ModeEntry(db, m);
        if (mode == nullptr) {
            continue;
        }
        charges += qp::kModeCharge + qp::CellStringLength(mode->ModeName);
        // The count is used again here, now for the groups of mode m; the check of the mode order
        // is done with it.
        qpfuzz::Check(db.GetNumGroups(m, count) == qp::DSDatabase::kOk);
        CheckOrder<qp::GroupID>(
            count, qp::kMaxModeGroups, [&](int16_t i, qp::GroupID& n) { return db.GetGroupID(m, i, n); },
            [&](qp::GroupID n, uint16_t& i) { return db.GetGroupIndex(m, n, i); });
        for (qp::GroupID g = 0; g < qp::kMaxModeGroups; ++g) {
            const qp::DSGroup* group = qp::DataStoreProbe::GroupEntry(db, m, g);
            if (group == nullptr) {
                continue;
            }
            qpfuzz::Check(group->NumWindows >= 0 && group->NumWindows <= qp::kMaxGroupWindows);
            // Runs over all the places, not just the first NumWindows, so that a window left
            // behind the end is caught: with 2 windows, places 0 and 1 are filled and the others
            // must be empty.
            for (int32_t w = 0; w < qp::kMaxGroupWindows; ++w) {
                qpfuzz::Check(static_cast<bool>(group->Windows[w]) == (w < group->NumWindows));
            }
            charges +=
                qp::kGroupCharge + qp::CellStringLength(group->GroupName) + qp::kWindowCharge * group->NumWindows;
        }
    }
    return charges;
}

int32_t CheckOptions(qp::DSDatabase& db) {
    uint16_t count = 0;
    qpfuzz::Check(db.GetNumOptions(count) == qp::DSDatabase::kOk);
    // The cast to int32_t loses nothing, since CheckOrder has found the number below kMaxOptions
    // before it asks for the index.
    CheckOrder<uint32_t>(
        count, qp::kMaxOptions, [&](int16_t i, uint32_t& n) { return db.GetOptionID(i, n); },
        [&](uint32_t n, uint16_t& i) { return db.GetOptionIndex(static_cast<int32_t>(n), i); });
    int32_t charges = 0;
    for (int32_t id = 0; id < qp::kMaxOptions; ++id) {
        const qp::DSOption* option = qp::DataStoreProbe::OptionEntry(db, id);
        if (option == nullptr) {
            continue;
        }
        qpfuzz::Check(option->NumItems >= 1 && option->NumItems <= qp::kMaxOptionItems);
        // The same charge counts once for the option and once for each item, so 3 items cost 4
        // charges; the bytes of each item are added in the loop below.
        charges += qp::kOptionCharge * (1 + option->NumItems);
        for (int16_t item = 0; item < option->NumItems; ++item) {
            const qp::DSOptionItem& entry = option->Items[item];
            qpfuzz::Check(entry.Size >= 0 && static_cast<uint32_t>(entry.Size) <= entry.Data.size);
            charges += entry.Size;
            qp::MemoryStream out;
            const uint32_t status = db.GetOptionItem(id, item, out);
            // An item without bytes is answered as a bad number, and the stream must then stay
            // untouched, with position and capacity both 0. Otherwise the stream has room for
            // exactly the item's bytes and no more.
            qpfuzz::Check(status == (entry.Size > 0 ? qp::DSDatabase::kOk : qp::DSDatabase::kBadNumber));
            qpfuzz::Check(out.WritePosition() == entry.Size && out.Capacity() == entry.Size);
        }
    }
    return charges;
}

// Serves the major categories and the minor ones of each major alike, and answers the sum of their
// charges.
template <typename Category>
int32_t CheckCategoryList(const qp::CountedList<Category>& list, int32_t charge) {
    int32_t charges = 0;
    uint16_t count = 0;
    const Category* previous = nullptr;
    for (const Category* category = list.First(); category != nullptr; category = list.Next(category)) {
        // Only a name that sorts before its predecessor fails; equal names side by side pass.
        qpfuzz::Check(previous == nullptr || !qp::CellStringLess(category->Name, previous->Name));
        charges += charge + qp::CellStringLength(category->Name);
        previous = category;
        ++count;
    }
    qpfuzz::Check(count == list.Count());
    return charges;
}

int32_t CheckCategories(qp::DSDatabase& db) {
    const qp::CountedList<qp::DSMajorCategory>& majors = qp::DataStoreProbe::Categories(db);
    uint16_t count = 0;
    qpfuzz::Check(db.GetNumMajorCategories(count) == qp::DSDatabase::kOk && count == majors.Count());
    int32_t charges = CheckCategoryList(majors, qp::kMajorCategoryCharge);
    for (const qp::DSMajorCategory* major = majors.First(); major != nullptr; major = majors.Next(major)) {
        charges += CheckCategoryList(major->Minors, qp::kMinorCategoryCharge);
    }
    return charges;
}

// Adds up from nothing what every entry should cost and compares that with the counter the
// database keeps as it goes. A change that forgets to charge, or charges twice, shows up at the
// next call.
void CheckTables(qp::DSDatabase& db) {
    int32_t charges = 0;
    uint16_t count = 0;
    qpfuzz::Check(db.GetNumWaypoints(count) == qp::DSDatabase::kOk);
    CheckOrder<uint16_t>(
        count, qp::kMaxWaypoints, [&](int16_t i, uint16_t& n) { return db.GetWaypointNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetWaypointIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxWaypoints; ++n) {
        if (const qp::DSWaypointEntry* entry = qp::DataStoreProbe::WaypointEntry(db, n)) {
            charges += qp::kWaypointCharge + qp::CellStringLength(entry->Waypoint.Name);
        }
    }
    // Icons have a flat charge and no name, so their number is enough and no walk is needed.
    qpfuzz::Check(db.GetNumIcons(count) == qp::DSDatabase::kOk && count <= qp::kMaxIcons);
    charges += qp::kIconCharge * count;
    qpfuzz::Check(db.GetNumRoutes(count) == qp::DSDatabase::kOk);
    CheckOrder<uint16_t>(
        count, qp::kMaxRoutes, [&](int16_t i, uint16_t& n) { return db.GetRouteNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetRouteIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxRoutes; ++n) {
        if (const qp::DSRoute* route = qp::DataStoreProbe::RouteEntry(db, n)) {
            qpfuzz::Check(route->NumRouteLegs <= qp::kMaxRouteLegs);
            charges += qp::kRouteCharge + qp::CellStringLength(route->Name);
        }
    }
    qpfuzz::Check(db.GetNumTrails(count) == qp::DSDatabase::kOk);
    CheckOrder<uint16_t>(
        count, qp::kMaxTrails, [&](int16_t i, uint16_t& n) { return db.GetTrailNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetTrailIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxTrails; ++n) {
        if (qp::DataStoreProbe::TrailEntry(db, n) != nullptr) {
            charges += CheckTrail(db, n);
        }
    }
    charges += CheckModes(db) + CheckOptions(db) + CheckCategories(db);
    qpfuzz::Check(qp::DataStoreProbe::SizeCounter(db) == charges && charges <= qp::kSettingsSizeLimit);
}

// What came back takes changes of every family, saves and deletions.
void Exercise(qp::DSDatabase& db) {
    // Results are ignored throughout, since whether a call succeeds depends on what the input
    // loaded. What counts is that the tables still hold together afterwards.
    qp::DSTrailSection points;
    points.SetPointCount(250);
    for (int16_t n = 0; n < qp::kMaxTrails; ++n) {
        if (qp::DataStoreProbe::TrailEntry(db, n) != nullptr) {
            (void)db.AddTrailSection(n, points);
            (void)db.SaveTrail(n);
        }
    }
    // Every route number is tried, whether or not a route is there, unlike the trails above and
    // the groups below.
    for (int16_t n = 0; n < qp::kMaxRoutes; ++n) {
        (void)db.InsertRouteLeg(n, 0, 1);
        (void)db.SetRouteDirection(n, 1);
        (void)db.SaveRoute(n);
    }
    for (qp::ModeID m = 0; m < qp::kMaxModes; ++m) {
        for (qp::GroupID g = 0; g < qp::kMaxModeGroups; ++g) {
            if (qp::DataStoreProbe::GroupEntry(db, m, g) != nullptr) {
                uint16_t index = 0;
                (void)db.AddWindow(m, g, qp::DSWindow{}, index);
                (void)db.SetGroupName(m, g, qp::CellStringFromText("G", -1), 1);
                (void)db.SaveGroup(m, g);
            }
        }
    }
    (void)db.WriteModeDirectory();
    qp::MemoryStream bytes;
    qp::StreamWriteU8(bytes, 1);
    for (int32_t id = 0; id < qp::kMaxOptions; ++id) {
        if (qp::DataStoreProbe::OptionEntry(db, id) != nullptr) {
            (void)db.SetOptionItem(id, 1, bytes);
            (void)db.SaveOptions(id, 0);
            (void)db.SaveOptions(id, 1);
        }
    }
    (void)db.AddMinorCategory(qp::CellStringFromText("Land", -1), qp::CellStringFromText("Forest", -1), 1, 1);
    (void)db.SaveCategories();
    db.ClearCategoriesPresent();
    // Checked before anything is deleted, so that a wrong charge from the additions is not hidden
    // by a removal.
    CheckTables(db);
    // These numbers may have no entry; deleting one that is not there must leave the counter right
    // as well.
    db.DeleteIcon(0);
    db.DeleteWaypoint(0);
    db.DeleteRoute(0);
    db.DeleteTrail(0);
    db.DeleteGroup(1, 1);
    db.DeleteMode(0);
    db.DeleteOptions(0);
    if (const qp::DSMajorCategory* major = qp::DataStoreProbe::Categories(db).First()) {
        // Passes a CellString of its own rather than the entry's field, because the deletion
        // removes the entry that holds the name.
        db.DeleteMajorCategory(qp::CellString(major->Name));
    }
    CheckTables(db);
    // Whole families go while other tables may keep entries, so the counter must fall by just the
    // charges of what went.
    db.DeleteAllModes();
    db.DeleteAllOptions();
    db.DeleteAllCategories();
    CheckTables(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes before the usage is noted, so that any effect it has on the heap count is in both
    // readings.
    qpfuzz::KeepHeapRegion();
    const int32_t usage_before = qp::HeapUsage();
    (void)qpfuzz::WriteLogImage(data, size);
    {
        // The inner block ends the database's life before the usage is compared.
        qp::DSDatabase db;
        if (db.Load(qpfuzz::LogPath()) != qp::UserDataStore::kOpenOk) {
            // A file the database does not open must leave nothing charged.
            qpfuzz::Check(qp::DataStoreProbe::SizeCounter(db) == 0);
            return 0;
        }
        // Separates what loading got wrong from what the later operations break.
        CheckTables(db);
        Exercise(db);
    }
    qpfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
