// The database rebuilt from the record log at start: every valid record that
// the log's scan finds is entered as the family's own operations would enter
// it, without writing; then each trail's chunks are put in sequence.
#include <algorithm>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"

namespace qp {

int32_t DSDatabase::Load(const std::string& path) {
    RecursiveLockGuard guard(lock_);
    const int32_t status = store_.Open(path, [this](int32_t offset, int32_t type) { ReplayRecord(offset, type); });
    if (status != UserDataStore::kOpenOk) {
        return status;
    }
    FixTrailsAfterReplay();
    // Compaction runs once after every start.
    EventFlagGroupSet(compaction_event_, kCompactionWakeBit);
    return status;
}

// The record's data is in the store's stream until the store is used again, so
// each replay reads all of it before it erases or enters anything.
void DSDatabase::ReplayRecord(int32_t offset, int32_t type) {
    switch (type) {
        case kWaypointRecord:
            ReplayWaypoint(offset);
            break;
        case kIconRecord:
            ReplayIcon(offset);
            break;
        case kRouteRecord:
            ReplayRoute(offset);
            break;
        case kTrailRecord:
            ReplayTrail(offset);
            break;
        case kTrailChunkRecord:
            ReplayTrailChunk(offset);
            break;
        default:
            break;
    }
}

void DSDatabase::ReplayWaypoint(int32_t offset) {
    uint16_t number = 0;
    DSWaypoint waypoint;
    if (!ReadWaypointRecord(store_, number, waypoint) || number >= kMaxWaypoints) {
        return;
    }
    if (SetWaypoint(static_cast<int16_t>(number), waypoint, 0) == kOk) {
        waypoints_[number]->RecordOffset = offset;
    }
}

// An icon stored twice (an addition interrupted before its old record went)
// comes back once.
void DSDatabase::ReplayIcon(int32_t offset) {
    DSIcon icon;
    if (!ReadIconRecord(store_, icon)) {
        return;
    }
    for (int32_t i = num_icons_ - 1; i >= 0; --i) {
        if (icons_[i]->Icon.IsEqual(icon)) {
            RemoveIcon(static_cast<int16_t>(i));
        }
    }
    uint16_t index = 0;
    if (AddIcon(icon, index, 0) == kOk) {
        icons_[index]->RecordOffset = offset;
    }
}

// Of two records of one route or trail the later one wins and the earlier is
// erased. A record whose name the size counter cannot take is ignored before
// anything is erased, so that the entry keeps the record it holds.
template <typename Entry>
Entry* DSDatabase::ReplayTarget(uint16_t number, const CellString& name, CountedPtr<Entry>* slots,
                                bool (DSDatabase::*add)(int16_t, CountedPtr<Entry>&)) {
    CountedPtr<Entry> entry = slots[number];
    if (!entry && !(this->*add)(static_cast<int16_t>(number), entry)) {
        return nullptr;
    }
    if (!SizeCounterTake(CellStringLength(name) - CellStringLength(entry->Name), kUserDataSizeLimit)) {
        return nullptr;
    }
    EraseRecord(entry->RecordOffset);
    return entry.Get();
}

void DSDatabase::ReplayRoute(int32_t offset) {
    uint16_t number = 0;
    DSRoute stored;
    if (!ReadRouteRecord(store_, number, stored) || number >= kMaxRoutes) {
        return;
    }
    DSRoute* route = ReplayTarget(number, stored.Name, routes_, &DSDatabase::AddRoute);
    if (route == nullptr) {
        return;
    }
    route->Name = std::move(stored.Name);
    route->Reverse = stored.Reverse;
    route->NumRouteLegs = stored.NumRouteLegs;
    std::copy(stored.Legs, stored.Legs + kMaxRouteLegs, route->Legs);
    route->Saved = 1;
    route->RecordOffset = offset;
}

void DSDatabase::ReplayTrail(int32_t offset) {
    uint16_t number = 0;
    DSTrail stored;
    if (!ReadTrailRecord(store_, number, stored) || number >= kMaxTrails) {
        return;
    }
    DSTrail* trail = ReplayTarget(number, stored.Name, trails_, &DSDatabase::AddTrail);
    if (trail == nullptr) {
        return;
    }
    trail->Name = std::move(stored.Name);
    trail->MaxTrailSize = stored.MaxTrailSize;
    trail->Visible = stored.Visible;
    trail->Saved = 1;
    trail->RecordOffset = offset;
}

void DSDatabase::ReplayTrailChunk(int32_t offset) {
    uint16_t number = 0;
    uint32_t sequence_number = 0;
    DSTrailSection points;
    if (!ReadTrailChunkRecord(store_, number, sequence_number, points) || points.PointCount() == 0 ||
        number >= kMaxTrails) {
        return;
    }
    CountedPtr<DSTrail> trail = trails_[number];
    if (!trail && !AddTrail(static_cast<int16_t>(number), trail)) {
        return;
    }
    CountedPtr<DSTrailChunk> chunk;
    uint16_t position = 0;
    if (FindTrailChunk(static_cast<int16_t>(number), sequence_number, position)) {
        chunk = trail->Chunks[position];
        EraseRecord(chunk->RecordOffset);
    } else {
        if (!SizeCounterTake(kTrailChunkCharge, kUserDataSizeLimit)) {
            return;
        }
        if (trail->NumChunks == kMaxTrailChunks) {
            SizeCounterGiveBack(kTrailChunkCharge);
            EraseRecord(offset);
            return;
        }
        chunk = CountedNew<DSTrailChunk>();
        trail->Chunks[trail->NumChunks++] = chunk;
    }
    TakeChunkPoints(*chunk, points);
    chunk->Saved = 1;
    chunk->SequenceNumber = sequence_number;
    chunk->RecordOffset = offset;
}

void DSDatabase::FixTrailsAfterReplay() {
    for (int16_t number = 0; number < kMaxTrails; ++number) {
        DSTrail* trail = trails_[number].Get();
        if (trail == nullptr || trail->NumChunks == 0) {
            continue;
        }
        CountedPtr<DSTrailChunk>* chunks = trail->Chunks;
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (int32_t i = 0; i + 1 < trail->NumChunks; ++i) {
                if (chunks[i]->SequenceNumber > chunks[i + 1]->SequenceNumber) {
                    std::swap(chunks[i], chunks[i + 1]);
                    exchanged = true;
                }
            }
        }
        // A chunk lost between two others leaves a break in the line.
        for (int32_t i = 1; i < trail->NumChunks; ++i) {
            if (chunks[i]->SequenceNumber != chunks[i - 1]->SequenceNumber + 1) {
                chunks[i]->Section.SetContinuous(0, 0);
            }
        }
        if (trail->RecordOffset == -1) {
            trail->MaxTrailSize = static_cast<int16_t>(trail->NumChunks * kTrailChunkPoints);
        }
        trail->NextSequence = chunks[trail->NumChunks - 1]->SequenceNumber + 1;
        TrimTrail(number, 0);
    }
}

}  // namespace qp
