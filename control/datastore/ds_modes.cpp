// Mode and group operations. A mode's name and order are written through at
// every change; a group reaches the log with its windows only when it is saved;
// deleting a mode or a group erases its records at once.
#include "control/datastore/ds_database.h"
#include "control/datastore/order_list.h"
#include "control/datastore/stored_records.h"

namespace qp {
namespace {

// The name and order of a mode or group; 2 with an empty name and order 0
// when there is none.
template <typename Entry>
uint32_t AnswerName(const Entry* entry, CellString Entry::*name_field, uint16_t Entry::*order_field, CellString& name,
                    uint16_t& order) {
    if (entry == nullptr) {
        CellStringClear(name);
        order = 0;
        return DSDatabase::kNotFound;
    }
    // The member pointers choose which fields to read, so this one body serves both DSMode and
    // DSGroup.
    name = entry->*name_field;
    order = entry->*order_field;
    return DSDatabase::kOk;
}

}  // namespace

uint32_t DSDatabase::GetCurrentMode(ModeID& mode) {
    RecursiveLockGuard guard(lock_);
    // -1 stands for no current mode. The caller then gets 0 as the mode, so only the status tells
    // this case from mode 0 being current.
    if (current_mode_ == -1) {
        mode = 0;
        return kNotFound;
    }
    mode = current_mode_;
    return kOk;
}

uint32_t DSDatabase::SetCurrentMode(ModeID mode) {
    RecursiveLockGuard guard(lock_);
    // The number is stored without a range check or a lookup, so the current mode need not exist
    // in modes_.
    current_mode_ = mode;
    return kOk;
}

uint32_t DSDatabase::GetNumModes(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_modes_);
    return kOk;
}

uint32_t DSDatabase::GetModeID(int16_t index, ModeID& mode) {
    RecursiveLockGuard guard(lock_);
    // index is a position in mode_order_, not a mode number; the number found at that position is
    // the answer.
    return NumberAt(mode_order_, num_modes_, index, mode);
}

uint32_t DSDatabase::GetModeIndex(ModeID mode, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    // The inverse of GetModeID. The position is kept in the entry itself, so the order list is not
    // searched.
    return Answer(FindMode(mode), index, [](const DSMode& entry) { return entry.OrderIndex; });
}

// Adds an empty mode, or returns null when its charge does not fit. The caller holds the lock and
// has checked that the number is in range and unused, since the assignment to modes_ would replace
// an existing entry.
DSMode* DSDatabase::CreateMode(ModeID mode) {
    // The charge is taken before anything is built, so a refusal leaves the table, the order list
    // and the count as they were.
    if (!SizeCounterTake(kModeCharge, kModeSizeLimit)) {
        return nullptr;
    }
    modes_[mode] = CountedNew<DSMode>();
    // The insertion is also given the table, so the new entry must already be in its slot.
    OrderListInsert(mode_order_, num_modes_, modes_, mode);
    return modes_[mode].Get();
}

// Works as CreateMode does, but in the group table and order list of the given mode; both draw on
// the same kModeSizeLimit.
DSGroup* DSDatabase::CreateGroup(DSMode& mode, GroupID group) {
    if (!SizeCounterTake(kGroupCharge, kModeSizeLimit)) {
        return nullptr;
    }
    mode.Groups[group] = CountedNew<DSGroup>();
    OrderListInsert(mode.GroupOrderList, mode.NumGroups, mode.Groups, group);
    return mode.Groups[group].Get();
}

uint32_t DSDatabase::SetModeName(ModeID mode, const CellString& name, uint16_t order, uint8_t write) {
    RecursiveLockGuard guard(lock_);
    if (mode < 0 || mode >= kMaxModes) {
        return kBadNumber;
    }
    DSMode* entry = FindMode(mode);
    // A mode comes into being the first time it is named. The assignment in the condition runs
    // only when the lookup found nothing, so null here means that there was no room.
    if (entry == nullptr && (entry = CreateMode(mode)) == nullptr) {
        return kNoRoom;
    }
    // Only the difference in length is charged, because the old name is already counted: going
    // from 5 to 8 characters takes 3. This comes before the assignment, so a refusal keeps the old
    // name and order.
    if (!SizeCounterTake(CellStringLength(name) - CellStringLength(entry->ModeName), kModeSizeLimit)) {
        return kNoRoom;
    }
    entry->ModeName = name;
    entry->ModeOrder = order;
    // With write at 0 only the entry in memory changes and its stored record stays as it was.
    if (write != 0 &&
        !WriteThrough(entry->RecordOffset, [&](int32_t& offset) { return WriteModeRecord(mode, *entry, offset); })) {
        return kNoRoom;
    }
    return kOk;
}

uint32_t DSDatabase::GetModeName(ModeID mode, CellString& name, uint16_t& order) {
    RecursiveLockGuard guard(lock_);
    return AnswerName<DSMode>(FindMode(mode), &DSMode::ModeName, &DSMode::ModeOrder, name, order);
}

// Gives back everything charged for the group and erases its record, but leaves the group in its
// mode's table and order list; unlinking it is up to the caller. A group with 3 windows and a
// 5-character name returns kGroupCharge + 3 * kWindowCharge + 5.
void DSDatabase::ReleaseGroup(const DSGroup& group) {
    SizeCounterGiveBack(kGroupCharge + kWindowCharge * group.NumWindows + CellStringLength(group.GroupName));
    EraseRecord(group.RecordOffset);
}

// The mode must exist, as both callers make sure. entry refers into modes_[mode], so that slot is
// cleared only after the last use of entry.
void DSDatabase::RemoveMode(ModeID mode) {
    const DSMode& entry = *modes_[mode];
    SizeCounterGiveBack(kModeCharge + CellStringLength(entry.ModeName));
    EraseRecord(entry.RecordOffset);
    // The groups are not unlinked one by one, because their table and order list go away with the
    // mode.
    for (int32_t i = 0; i < entry.NumGroups; ++i) {
        ReleaseGroup(*entry.Groups[entry.GroupOrderList[i]]);
    }
    OrderListRemove(mode_order_, num_modes_, modes_, entry.OrderIndex);
    modes_[mode] = nullptr;
}

void DSDatabase::DeleteMode(ModeID mode) {
    RecursiveLockGuard guard(lock_);
    if (FindMode(mode) != nullptr) {
        RemoveMode(mode);
    }
}

void DSDatabase::DeleteAllModes() {
    RecursiveLockGuard guard(lock_);
    // The current mode and the directory record are reset first, so neither refers to a mode that
    // the loop below removes.
    current_mode_ = -1;
    EraseRecord(mode_directory_record_offset_);
    mode_directory_record_offset_ = -1;
    // RemoveMode lowers num_modes_ through OrderListRemove, which is what ends this loop. Taking
    // the last position each time empties the list from its end.
    while (num_modes_ > 0) {
        RemoveMode(mode_order_[num_modes_ - 1]);
    }
}

uint32_t DSDatabase::GetCurrentGroup(ModeID mode, GroupID& group) {
    RecursiveLockGuard guard(lock_);
    const DSMode* entry = FindMode(mode);
    // A missing mode and a mode without a current group get the same answer, kNotFound with group
    // 0.
    if (entry == nullptr || entry->CurrentGroup == -1) {
        group = 0;
        return kNotFound;
    }
    group = entry->CurrentGroup;
    return kOk;
}

uint32_t DSDatabase::SetCurrentGroup(ModeID mode, GroupID group) {
    RecursiveLockGuard guard(lock_);
    DSMode* entry = FindMode(mode);
    if (entry == nullptr) {
        return kAbsent;
    }
    // The group number is stored unchecked; only the mode has to exist.
    entry->CurrentGroup = group;
    return kOk;
}

uint32_t DSDatabase::GetNumGroups(ModeID mode, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    const DSMode* entry = FindMode(mode);
    // A missing mode counts as having no groups and still answers kOk, so this call cannot be used
    // to test whether a mode exists.
    count = entry == nullptr ? 0 : static_cast<uint16_t>(entry->NumGroups);
    return kOk;
}

uint32_t DSDatabase::GetGroupID(ModeID mode, int16_t index, GroupID& group) {
    RecursiveLockGuard guard(lock_);
    const DSMode* entry = FindMode(mode);
    if (entry == nullptr) {
        group = 0;
        return kNotFound;
    }
    return NumberAt(entry->GroupOrderList, entry->NumGroups, index, group);
}

uint32_t DSDatabase::GetGroupIndex(ModeID mode, GroupID group, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindGroup(mode, group), index, [](const DSGroup& entry) { return entry.OrderIndex; });
}

// Finds the group and creates it, and its mode, when missing. It takes no lock itself, so the
// caller must hold it. entry is usable only when the result is kOk.
uint32_t DSDatabase::EnterGroup(ModeID mode, GroupID group, DSGroup*& entry) {
    // Both numbers are checked before anything is created, so a bad group number never leaves a
    // new mode behind.
    if (mode < 0 || mode >= kMaxModes) {
        return kBadNumber;
    }
    if (group < 0 || group >= kMaxModeGroups) {
        return kBadGroupID;
    }
    DSMode* mode_entry = FindMode(mode);
    if (mode_entry == nullptr && (mode_entry = CreateMode(mode)) == nullptr) {
        return kNoRoom;
    }
    entry = mode_entry->Groups[group].Get();
    if (entry == nullptr && (entry = CreateGroup(*mode_entry, group)) == nullptr) {
        return kNoRoom;
    }
    return kOk;
}

// The order is saved with the name, so a new order alone makes the stored
// record old as well.
uint32_t DSDatabase::SetGroupName(ModeID mode, GroupID group, const CellString& name, uint16_t order) {
    RecursiveLockGuard guard(lock_);
    DSGroup* entry = nullptr;
    const uint32_t status = EnterGroup(mode, group, entry);
    if (status != kOk) {
        return status;
    }
    if (!SizeCounterTake(CellStringLength(name) - CellStringLength(entry->GroupName), kModeSizeLimit)) {
        return kNoRoom;
    }
    // Only a real change clears Saved, so setting the same name and order again leaves a saved
    // group marked as saved.
    if (CellStringNotEqual(name, entry->GroupName) || order != entry->GroupOrder) {
        entry->GroupName = name;
        entry->GroupOrder = order;
        entry->Saved = 0;
    }
    return kOk;
}

uint32_t DSDatabase::GetGroupName(ModeID mode, GroupID group, CellString& name, uint16_t& order) {
    RecursiveLockGuard guard(lock_);
    return AnswerName<DSGroup>(FindGroup(mode, group), &DSGroup::GroupName, &DSGroup::GroupOrder, name, order);
}

void DSDatabase::DeleteGroup(ModeID mode, GroupID group) {
    RecursiveLockGuard guard(lock_);
    const DSGroup* entry = FindGroup(mode, group);
    if (entry == nullptr) {
        return;
    }
    ReleaseGroup(*entry);
    // Finding the group has already shown that its mode exists, so modes_[mode] can be
    // dereferenced here.
    DSMode& mode_entry = *modes_[mode];
    OrderListRemove(mode_entry.GroupOrderList, mode_entry.NumGroups, mode_entry.Groups, entry->OrderIndex);
    // Clearing the slot destroys the group, so it comes last: entry still supplies OrderIndex in
    // the line above.
    mode_entry.Groups[group] = nullptr;
}

}  // namespace qp
