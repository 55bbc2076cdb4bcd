// Any bytes as a record log file loaded into the database: every record the
// scan finds is entered or ignored, and afterwards the tables hold together
// (order lists ascending with their order indexes, trails within their chunk
// places, the size counter equal to the charges of what is there), the usual
// operations work on what came back, and every entry is released at the end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/runtime/counted_heap.h"
#include "fuzz/datastore/log_image.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Walks the index-based queries of a numbered family and answers the charges
// of its names.
template <typename GetNum, typename GetIndex>
void CheckOrder(uint16_t count, int32_t capacity, GetNum get_num, GetIndex get_index) {
    Check(count <= capacity);
    int32_t previous = -1;
    for (int16_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        Check(get_num(i, number) == qp::DSDatabase::kOk);
        Check(number > previous && number < capacity);
        uint16_t index = 0;
        Check(get_index(static_cast<int16_t>(number), index) == qp::DSDatabase::kOk && index == i);
        previous = number;
    }
}

int32_t CheckTrail(qp::DSDatabase& db, int16_t number) {
    const qp::DSTrail& trail = *db.TrailEntry(number);
    Check(trail.NumChunks >= 0 && trail.NumChunks <= qp::kMaxTrailChunks);
    int32_t total = 0;
    for (int32_t i = 0; i < trail.NumChunks; ++i) {
        const int16_t points = trail.Chunks[i]->Section.PointCount();
        Check(points >= 1 && points <= qp::kTrailChunkPoints);
        total += points;
    }
    Check(trail.DroppedPoints >= 0 &&
          (trail.NumChunks == 0 ? trail.DroppedPoints == 0
                                : trail.DroppedPoints < trail.Chunks[0]->Section.PointCount()));
    uint16_t count = 0;
    Check(db.GetNumTrailPoints(number, count) == qp::DSDatabase::kOk && count == total - trail.DroppedPoints);
    qp::DSTrailSection section;
    const int16_t read = static_cast<int16_t>(count > qp::kMaxTrailSectionPoints ? qp::kMaxTrailSectionPoints : count);
    Check(db.GetTrailSection(number, static_cast<int16_t>(count - read), read, section) == qp::DSDatabase::kOk);
    Check(section.PointCount() == read);
    return qp::kTrailCharge + qp::CellStringLength(trail.Name) + qp::kTrailChunkCharge * trail.NumChunks;
}

void CheckTables(qp::DSDatabase& db) {
    int32_t charges = 0;
    uint16_t count = 0;
    Check(db.GetNumWaypoints(count) == qp::DSDatabase::kOk);
    CheckOrder(
        count, qp::kMaxWaypoints, [&](int16_t i, uint16_t& n) { return db.GetWaypointNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetWaypointIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxWaypoints; ++n) {
        if (const qp::DSWaypointEntry* entry = db.WaypointEntry(n)) {
            charges += qp::kWaypointCharge + qp::CellStringLength(entry->Waypoint.Name);
        }
    }
    Check(db.GetNumIcons(count) == qp::DSDatabase::kOk && count <= qp::kMaxIcons);
    charges += qp::kIconCharge * count;
    Check(db.GetNumRoutes(count) == qp::DSDatabase::kOk);
    CheckOrder(
        count, qp::kMaxRoutes, [&](int16_t i, uint16_t& n) { return db.GetRouteNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetRouteIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxRoutes; ++n) {
        if (const qp::DSRoute* route = db.RouteEntry(n)) {
            Check(route->NumRouteLegs <= qp::kMaxRouteLegs);
            charges += qp::kRouteCharge + qp::CellStringLength(route->Name);
        }
    }
    Check(db.GetNumTrails(count) == qp::DSDatabase::kOk);
    CheckOrder(
        count, qp::kMaxTrails, [&](int16_t i, uint16_t& n) { return db.GetTrailNum(i, n); },
        [&](int16_t n, uint16_t& i) { return db.GetTrailIndex(n, i); });
    for (int16_t n = 0; n < qp::kMaxTrails; ++n) {
        if (db.TrailEntry(n) != nullptr) {
            charges += CheckTrail(db, n);
        }
    }
    Check(db.SizeCounter() == charges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t usage_before = qp::HeapUsage();
    (void)qpfuzz::WriteLogImage(data, size);
    {
        qp::DSDatabase db;
        if (db.Load(qpfuzz::LogPath()) != qp::UserDataStore::kOpenOk) {
            Check(db.SizeCounter() == 0);
            return 0;
        }
        CheckTables(db);
        // What came back takes new points, saves and deletions.
        qp::DSTrailSection points;
        points.SetPointCount(250);
        for (int16_t n = 0; n < qp::kMaxTrails; ++n) {
            if (db.TrailEntry(n) != nullptr) {
                (void)db.AddTrailSection(n, points);
                (void)db.SaveTrail(n);
            }
        }
        for (int16_t n = 0; n < qp::kMaxRoutes; ++n) {
            (void)db.InsertRouteLeg(n, 0, 1);
            (void)db.SetRouteDirection(n, 1);
            (void)db.SaveRoute(n);
        }
        CheckTables(db);
        db.DeleteIcon(0);
        db.DeleteWaypoint(0);
        db.DeleteRoute(0);
        db.DeleteTrail(0);
        CheckTables(db);
    }
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
