// The database's shared machinery: construction, the size counter, the record
// writers and the write-through rule, and the look-ups of present entries.
#include "control/datastore/ds_database.h"

#include "control/datastore/stored_records.h"

namespace qp {
namespace {

// Supplies the steps that the database's operations share: finding entries, appending and erasing
// records, and keeping the size counter. Look-ups return a plain pointer that the table's slot
// still owns, so it must not be used after the entry is removed. Nothing here takes the lock;
// callers hold it.
template <typename Entry>
Entry* Lookup(const CountedPtr<Entry>* slots, int32_t capacity, int32_t number) {
    // Numbers arrive signed, so -1, the value for no current mode, must be refused as well as
    // those past the end.
    if (number < 0 || number >= capacity) {
        return nullptr;
    }
    return slots[number].Get();
}

}  // namespace

uint16_t FamilyResetBitsForOptionItem(int32_t option_id, const DSOptionItem& item) {
    // Both sizes are checked before the first byte is read, so an empty item sets no bits.
    if (option_id == kFamilyResetOption && item.Size >= 1 && item.Data.size >= 1 && item.Data[0] != 0) {
        return kResetAllFamilies;
    }
    return 0;
}

DSDatabase::DSDatabase() = default;

DSDatabase::~DSDatabase() = default;

int32_t DSDatabase::RecordStatus(int32_t append_status) {
    // Overwritten by every append, so NotWritten must be asked before another record is written.
    last_write_refused_ = append_status == UserDataStore::kAppendWriteFailed;
    return append_status == UserDataStore::kAppendOk ? kRecordWritten : kRecordNotWritten;
}

// The qp:: prefix is needed in these writers: without it the name would find the member itself,
// which hides the free function.
int32_t DSDatabase::WriteWaypointRecord(uint16_t number, const DSWaypoint& waypoint, int32_t& offset) {
    return RecordStatus(qp::WriteWaypointRecord(store_, number, waypoint, offset));
}

int32_t DSDatabase::WriteIconRecord(const DSIcon& icon, int32_t& offset) {
    return RecordStatus(qp::WriteIconRecord(store_, icon, offset));
}

int32_t DSDatabase::WriteRouteRecord(uint16_t number, const DSRoute& route, int32_t& offset) {
    return RecordStatus(qp::WriteRouteRecord(store_, number, route, offset));
}

int32_t DSDatabase::WriteTrailRecord(uint16_t number, const DSTrail& trail, int32_t& offset) {
    return RecordStatus(qp::WriteTrailRecord(store_, number, trail, offset));
}

int32_t DSDatabase::WriteTrailChunkRecord(uint16_t trail_number, const DSTrailSection& section,
                                          uint32_t sequence_number, int32_t& offset) {
    return RecordStatus(qp::WriteTrailChunkRecord(store_, trail_number, section, sequence_number, offset));
}

int32_t DSDatabase::WriteModeRecord(ModeID mode_id, const DSMode& mode, int32_t& offset) {
    return RecordStatus(qp::WriteModeRecord(store_, mode_id, mode, offset));
}

int32_t DSDatabase::WriteGroupRecord(ModeID mode_id, GroupID group_id, const DSGroup& group, int32_t& offset) {
    return RecordStatus(qp::WriteGroupRecord(store_, mode_id, group_id, group, offset));
}

int32_t DSDatabase::WriteOptionItemRecord(int32_t option_id, int16_t item_number, const DSOptionItem& item,
                                          int32_t& offset) {
    return RecordStatus(qp::WriteOptionItemRecord(store_, option_id, item_number, item, offset));
}

void DSDatabase::EraseRecord(int32_t offset) {
    (void)store_.Erase(offset);
    // Set whatever Erase answered, so a call with offset -1 wakes the compaction task too.
    EventFlagGroupSet(compaction_event_, kCompactionWakeBit);
}

bool DSDatabase::SizeCounterTake(int32_t amount, int32_t limit) {
    // The sum is made in 64 bits so that it cannot overflow. With the counter at 577,500 and the
    // user data limit of 577,536, a waypoint's 76 is refused, but the same amount passes under the
    // mode limit of 585,728.
    if (amount > 0 && static_cast<int64_t>(size_counter_) + amount > limit) {
        return false;
    }
    size_counter_ += amount;
    return true;
}

void DSDatabase::SizeCounterGiveBack(int32_t amount) {
    size_counter_ -= amount;
}

// Call this while the old name is still at hand: going from 4 cells to 7 adds 3, and a shorter
// name gives cells back.
void DSDatabase::SizeCounterRename(const CellString& old_name, const CellString& new_name) {
    size_counter_ += CellStringLength(new_name) - CellStringLength(old_name);
}

DSWaypointEntry* DSDatabase::FindWaypoint(int16_t number) const {
    return Lookup(waypoints_, kMaxWaypoints, number);
}

DSRoute* DSDatabase::FindRoute(int16_t number) const {
    return Lookup(routes_, kMaxRoutes, number);
}

DSTrail* DSDatabase::FindTrail(int16_t number) const {
    return Lookup(trails_, kMaxTrails, number);
}

DSMode* DSDatabase::FindMode(ModeID mode) const {
    return Lookup(modes_, kMaxModes, mode);
}

DSGroup* DSDatabase::FindGroup(ModeID mode, GroupID group) const {
    const DSMode* entry = FindMode(mode);
    // The groups belong to the mode's entry, so an absent mode must end the search before they are
    // touched.
    return entry == nullptr ? nullptr : Lookup(entry->Groups, kMaxModeGroups, group);
}

DSOption* DSDatabase::FindOption(int32_t option_id) const {
    return Lookup(options_, kMaxOptions, option_id);
}

}  // namespace qp
