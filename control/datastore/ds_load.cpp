// The database rebuilt from the record log at start: every valid record that
// the log's scan finds is entered as the family's own operations would enter
// it, without writing, oldest first, so that of two records of one entry (left
// by a change or a compaction move that was cut short) the newer wins and the
// older is erased. Then each trail's chunks are put in sequence, the current
// modes, groups and windows are checked, and the families that option 85 asked
// to reset are deleted.
#include <algorithm>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"

namespace qp {

int32_t DSDatabase::Load(const std::string& path) {
    RecursiveLockGuard guard(lock_);
    const int32_t status = store_.Open(path, [this](int32_t offset, int32_t type) { ReplayRecord(offset, type); });
    // A replaced log is a working empty one: the start goes on as on a first.
    if (status != UserDataStore::kOpenOk && status != UserDataStore::kOpenReplaced) {
        return status;
    }
    FixTrailsAfterReplay();
    FixModesAfterReplay();
    ResetFamilies();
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
        case kModeRecord:
            ReplayMode(offset);
            break;
        case kGroupRecord:
            ReplayGroup(offset);
            break;
        case kOptionItemRecord:
            ReplayOptionItem(offset);
            break;
        case kModeDirectoryRecord:
            ApplyModeDirectory(offset);
            break;
        case kCategoryRecord:
            ApplyCategoryRecord(offset);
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
    const DSWaypointEntry* present = FindWaypoint(static_cast<int16_t>(number));
    const int32_t replaced = present != nullptr ? present->RecordOffset : -1;
    if (SetWaypoint(static_cast<int16_t>(number), waypoint, 0) == kOk) {
        EraseReplaced(replaced);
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

void DSDatabase::ReplayMode(int32_t offset) {
    ModeID mode = 0;
    DSMode stored;
    if (!ReadModeRecord(store_, mode, stored)) {
        return;
    }
    const DSMode* present = FindMode(mode);
    const int32_t replaced = present != nullptr ? present->RecordOffset : -1;
    if (SetModeName(mode, stored.ModeName, stored.ModeOrder, 0) == kOk) {
        EraseReplaced(replaced);
        modes_[mode]->RecordOffset = offset;
    }
}

// The group is rebuilt from the record as the group operations would build
// it, so that its windows come back at their indexes; its current window lives
// in the mode directory and is kept.
void DSDatabase::ReplayGroup(int32_t offset) {
    ModeID mode = 0;
    GroupID group = 0;
    DSGroup stored;
    if (!ReadGroupRecord(store_, mode, group, stored) || mode < 0 || mode >= kMaxModes || group < 0 ||
        group >= kMaxModeGroups) {
        return;
    }
    uint16_t current_window = kNoWindow;
    if (const DSGroup* present = FindGroup(mode, group)) {
        current_window = present->CurrentWindow;
        DeleteGroup(mode, group);
    }
    if (SetGroupName(mode, group, stored.GroupName, stored.GroupOrder) != kOk) {
        return;
    }
    for (int32_t i = 0; i < stored.NumWindows; ++i) {
        uint16_t index = 0;
        (void)AddWindow(mode, group, *stored.Windows[i], index);
    }
    DSGroup& entry = *FindGroup(mode, group);
    entry.CurrentWindow = current_window;
    entry.RecordOffset = offset;
    entry.Saved = 1;
}

// The item's earlier record is erased only once the later one is entered, so
// that an item keeps a record whenever it has one.
void DSDatabase::ReplayOptionItem(int32_t offset) {
    int32_t option_id = 0;
    int32_t item = 0;
    MemoryStream bytes;
    if (!ReadOptionItemRecord(store_, option_id, item, bytes) || option_id < 0 || option_id >= kMaxOptions ||
        item < 0 || item >= kMaxOptionItems) {
        return;
    }
    const DSOption* present = FindOption(option_id);
    const int32_t replaced = present != nullptr && item < present->NumItems ? present->Items[item].RecordOffset : -1;
    if (SetOptionItem(option_id, static_cast<int16_t>(item), bytes) != kOk) {
        return;
    }
    EraseReplaced(replaced);
    DSOptionItem& entry = options_[option_id]->Items[item];
    entry.RecordOffset = offset;
    entry.Saved = 1;
}

// Makes every mode and group that the directory names, with its current group
// or window. A directory that names an id outside the tables, or an entry the
// size counter cannot take, is not applied further and is ignored.
void DSDatabase::ApplyModeDirectory(int32_t offset) {
    ModeDirectory directory;
    if (!ReadModeDirectoryRecord(store_, directory)) {
        return;
    }
    current_mode_ = directory.CurrentMode;
    for (int32_t m = 0; m < directory.NumModes; ++m) {
        const ModeDirectoryMode& stored = directory.Modes[m];
        if (stored.Mode < 0 || stored.Mode >= kMaxModes) {
            return;
        }
        DSMode* mode = FindMode(stored.Mode);
        if (mode == nullptr && (mode = CreateMode(stored.Mode)) == nullptr) {
            return;
        }
        mode->CurrentGroup = stored.CurrentGroup;
        for (int32_t g = 0; g < stored.NumGroups; ++g) {
            const ModeDirectoryGroup& stored_group = stored.Groups[g];
            if (stored_group.Group < 0 || stored_group.Group >= kMaxModeGroups) {
                return;
            }
            DSGroup* group = mode->Groups[stored_group.Group].Get();
            if (group == nullptr && (group = CreateGroup(*mode, stored_group.Group)) == nullptr) {
                return;
            }
            group->CurrentWindow = stored_group.CurrentWindow;
        }
    }
    EraseRecord(mode_directory_record_offset_);
    mode_directory_record_offset_ = offset;
}

// The record replaces the tree whole; the charges of the tree it replaces are
// given back, so that a second record (left by an interrupted save) does not
// count the categories twice.
void DSDatabase::ApplyCategoryRecord(int32_t offset) {
    CountedList<DSMajorCategory> stored;
    if (!ReadCategoryRecord(store_, stored)) {
        return;
    }
    RemoveAllCategories();
    const auto take_flags = [](auto& entry, const auto& category) {
        entry.DrawCategory = category.DrawCategory;
        entry.CategoryPresent = category.CategoryPresent;
        entry.CategorySearchable = category.CategorySearchable;
    };
    bool whole = true;
    for (const DSMajorCategory* major = stored.First(); whole && major != nullptr; major = stored.Next(major)) {
        DSMajorCategory* entry = InsertMajorCategory(major->Name);
        if (entry == nullptr) {
            whole = false;
            break;
        }
        take_flags(*entry, *major);
        for (const DSMinorCategory* minor = major->Minors.First(); whole && minor != nullptr;
             minor = major->Minors.Next(minor)) {
            DSMinorCategory* minor_entry = InsertMinorCategory(*entry, minor->Name);
            whole = minor_entry != nullptr;
            if (whole) {
                take_flags(*minor_entry, *minor);
            }
        }
    }
    categories_saved_ = whole ? 1 : 0;
    EraseRecord(category_record_offset_);
    category_record_offset_ = offset;
}

void DSDatabase::EraseReplaced(int32_t offset) {
    if (offset != -1) {
        EraseRecord(offset);
    }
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

// The current mode, groups and windows come from the mode directory, which may
// name what the records no longer hold.
// The current mode and the current groups come back as they were stored,
// also when they name no entry: they are set without a check while the store
// runs, and a restart must not change what they answer.
void DSDatabase::FixModesAfterReplay() {
    for (int32_t m = 0; m < num_modes_; ++m) {
        DSMode& mode = *modes_[mode_order_[m]];
        for (int32_t g = 0; g < mode.NumGroups; ++g) {
            DSGroup& group = *mode.Groups[mode.GroupOrderList[g]];
            if (group.CurrentWindow >= group.NumWindows) {
                group.CurrentWindow = kNoWindow;
            }
        }
    }
}

void DSDatabase::ResetFamilies() {
    const uint16_t reset = family_reset_bits_;
    if ((reset & kResetOptions) != 0) {
        DeleteAllOptions();
    }
    if ((reset & kResetModes) != 0) {
        DeleteAllModes();
    }
    if ((reset & kResetWaypoints) != 0) {
        DeleteAllWaypoints();
    }
    if ((reset & kResetIcons) != 0) {
        DeleteAllIcons();
    }
    if ((reset & kResetRoutes) != 0) {
        DeleteAllRoutes();
    }
    if ((reset & kResetTrails) != 0) {
        DeleteAllTrails();
    }
    if ((reset & kResetCategories) != 0) {
        DeleteAllCategories();
    }
}

}  // namespace qp
