// The record log as a whole: the save of everything, the space queries, and
// compaction with the entries following their moved records.
#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {

uint32_t DSDatabase::SaveAll() {
    RecursiveLockGuard guard(lock_);
    bool whole = true;
    const auto part = [&whole](bool written) { whole = whole && written; };
    for (int32_t m = 0; m < num_modes_; ++m) {
        const ModeID mode = mode_order_[m];
        const DSMode& entry = *modes_[mode];
        for (int32_t g = 0; g < entry.NumGroups; ++g) {
            part(SaveGroup(mode, entry.GroupOrderList[g]) == kOk);
        }
    }
    for (int32_t o = 0; o < num_options_; ++o) {
        const int32_t option_id = option_order_[o];
        for (int16_t item = 0; item < options_[option_id]->NumItems; ++item) {
            // An empty item has nothing to write.
            part(SaveOptions(option_id, item) != kOptionLogFull);
        }
    }
    // A route or trail whose save fails takes its stored state back but stays
    // in its place, so the order lists do not change under the walk.
    for (int32_t r = 0; r < num_routes_; ++r) {
        part(SaveRoute(static_cast<int16_t>(route_order_[r])) == kOk);
    }
    for (int32_t t = 0; t < num_trails_; ++t) {
        part(SaveTrail(static_cast<int16_t>(trail_order_[t])) == kOk);
    }
    part(SaveCategories() == kOk);
    part(WriteModeDirectory() == kOk);
    return whole ? kOk : kNoRoom;
}

uint32_t DSDatabase::CheckForLowStorage(uint8_t& low) {
    RecursiveLockGuard guard(lock_);
    low = size_counter_ > kLowStorageSize || store_.IsLow() ? 1 : 0;
    return kOk;
}

uint32_t DSDatabase::GetStorageUsage(float& usage) {
    RecursiveLockGuard guard(lock_);
    usage = store_.GetUsage();
    return kOk;
}

// The lock is given up between steps, so that other callers go on while a long
// compaction works page by page.
void DSDatabase::CompactIfNecessary() {
    for (bool done = false; !done && !ShutdownFlagIsSet();) {
        RecursiveLockGuard guard(lock_);
        platform::CriticalSection& step = compaction_step_guard_;
        step.Enter();
        done = store_.CompactStep([this](int32_t new_offset, int32_t type, int32_t old_offset) {
            RecordMoved(new_offset, type, old_offset);
        });
        step.Leave();
    }
}

namespace {

// The number that leads a waypoint, route or trail record; one beyond the
// tables finds no entry.
int16_t ReadNumber(BinaryStream& s) {
    uint16_t number = 0;
    StreamReadU16(s, number);
    return static_cast<int16_t>(number);
}

template <typename Entry>
int32_t* RecordOffsetOf(Entry* entry) {
    return entry != nullptr ? &entry->RecordOffset : nullptr;
}

}  // namespace

void DSDatabase::RecordMoved(int32_t new_offset, int32_t type, int32_t old_offset) {
    BinaryStream& s = store_;
    int32_t* owner = nullptr;
    // Only an entry found by its key proves the copy stale.
    bool keyed = true;
    switch (type) {
        case kWaypointRecord:
            owner = RecordOffsetOf(FindWaypoint(ReadNumber(s)));
            break;
        case kIconRecord:
            keyed = false;
            for (int32_t i = 0; i < num_icons_ && owner == nullptr; ++i) {
                if (icons_[i]->RecordOffset == old_offset) {
                    owner = &icons_[i]->RecordOffset;
                }
            }
            break;
        case kRouteRecord:
            owner = RecordOffsetOf(FindRoute(ReadNumber(s)));
            break;
        case kTrailRecord:
            owner = RecordOffsetOf(FindTrail(ReadNumber(s)));
            break;
        case kTrailChunkRecord: {
            const int16_t number = ReadNumber(s);
            uint32_t sequence_number = 0;
            StreamReadU32(s, sequence_number);
            uint16_t position = 0;
            if (FindTrailChunk(number, sequence_number, position)) {
                owner = &trails_[number]->Chunks[position]->RecordOffset;
            }
            break;
        }
        case kModeRecord: {
            ModeID mode = 0;
            ReadEnumU16(s, mode);
            owner = RecordOffsetOf(FindMode(mode));
            break;
        }
        case kGroupRecord: {
            ModeID mode = 0;
            GroupID group = 0;
            ReadEnumU16(s, mode);
            ReadEnumU16(s, group);
            owner = RecordOffsetOf(FindGroup(mode, group));
            break;
        }
        case kOptionItemRecord: {
            int32_t option_id = 0;
            uint16_t item = 0;
            ReadEnumU16(s, option_id);
            StreamReadU16(s, item);
            DSOption* option = FindOption(option_id);
            if (option != nullptr && item < option->NumItems) {
                owner = &option->Items[item].RecordOffset;
            }
            break;
        }
        case kModeDirectoryRecord:
            keyed = false;
            owner = &mode_directory_record_offset_;
            break;
        case kCategoryRecord:
            keyed = false;
            owner = &category_record_offset_;
            break;
        default:
            break;
    }
    if (owner != nullptr && *owner == old_offset) {
        *owner = new_offset;
    } else if (owner != nullptr && keyed) {
        EraseRecord(new_offset);
    }
}

}  // namespace qp
