// Window operations, the saving of a group with its windows, and the mode
// directory that keeps the current mode, groups and windows across a restart.
#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"

namespace qp {

// Serves the windows of a group from memory and stores their state in two separate records.
// AddWindow and DeleteWindow change memory only and mark the group unsaved; SaveGroup then writes
// the group with its windows. The current window is not in that record: SetCurrentWindow changes
// it in memory, and WriteModeDirectory stores it together with the current mode, the current
// groups and their order.
uint32_t DSDatabase::GetCurrentWindow(ModeID mode, GroupID group, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    const DSGroup* entry = FindGroup(mode, group);
    // A group without a current window answers like an absent group, with index 0, so the status
    // must be looked at before the index.
    if (entry == nullptr || entry->CurrentWindow == kNoWindow) {
        index = 0;
        return kNotFound;
    }
    index = entry->CurrentWindow;
    return kOk;
}

uint32_t DSDatabase::SetCurrentWindow(ModeID mode, GroupID group, uint16_t index) {
    RecursiveLockGuard guard(lock_);
    DSGroup* entry = FindGroup(mode, group);
    if (entry == nullptr) {
        return kAbsent;
    }
    // Saved stays as it is, because the group record does not hold the current window.
    entry->CurrentWindow = index;
    return kOk;
}

uint32_t DSDatabase::GetNumWindows(ModeID mode, GroupID group, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    const DSGroup* entry = FindGroup(mode, group);
    // An absent group counts as one with no windows and is no error here, unlike in GetWindow.
    count = entry == nullptr ? 0 : static_cast<uint16_t>(entry->NumWindows);
    return kOk;
}

uint32_t DSDatabase::GetWindow(ModeID mode, GroupID group, int16_t index, DSWindow& window) {
    RecursiveLockGuard guard(lock_);
    const DSGroup* entry = FindGroup(mode, group);
    if (entry == nullptr || index < 0 || index >= entry->NumWindows) {
        window = DSWindow{};
        return kNotFound;
    }
    window = *entry->Windows[index];
    return kOk;
}

void DSDatabase::DeleteWindow(ModeID mode, GroupID group, int16_t index) {
    RecursiveLockGuard guard(lock_);
    DSGroup* entry = FindGroup(mode, group);
    if (entry == nullptr || index < 0 || index >= entry->NumWindows) {
        return;
    }
    // The lowered count is also the last place, whose window fills the hole: with 4 windows,
    // deleting 1 moves window 3 to index 1.
    const int32_t last = --entry->NumWindows;
    if (index != last) {
        entry->Windows[index] = entry->Windows[last];
    }
    entry->Windows[last] = nullptr;
    SizeCounterGiveBack(kWindowCharge);
    entry->Saved = 0;
}

uint32_t DSDatabase::AddWindow(ModeID mode, GroupID group, const DSWindow& window, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    DSGroup* entry = nullptr;
    const uint32_t status = EnterGroup(mode, group, entry);
    if (status != kOk) {
        return status;
    }
    // Tested before the size is charged, so a refusal here has nothing to give back.
    if (entry->NumWindows >= kMaxGroupWindows) {
        index = 0;
        return kGroupFull;
    }
    if (!SizeCounterTake(kWindowCharge, kModeSizeLimit)) {
        return kNoRoom;
    }
    CountedPtr<DSWindow> added = CountedNew<DSWindow>();
    *added = window;
    index = static_cast<uint16_t>(entry->NumWindows);
    entry->Windows[entry->NumWindows++] = added;
    entry->Saved = 0;
    return kOk;
}

uint32_t DSDatabase::SaveGroup(ModeID mode, GroupID group) {
    RecursiveLockGuard guard(lock_);
    DSGroup* entry = FindGroup(mode, group);
    if (entry == nullptr) {
        return kBadNumber;
    }
    // AddWindow and DeleteWindow clear this mark, so repeated saves without a change between them
    // write nothing.
    if (entry->Saved != 0) {
        return kOk;
    }
    if (!WriteThrough(entry->RecordOffset,
                      [&](int32_t& offset) { return WriteGroupRecord(mode, group, *entry, offset); })) {
        return kNoRoom;
    }
    // Set only after the write succeeded, so the next call tries a failed save again.
    entry->Saved = 1;
    return kOk;
}

uint32_t DSDatabase::WriteModeDirectory() {
    RecursiveLockGuard guard(lock_);
    ModeDirectory directory;
    directory.CurrentMode = current_mode_;
    directory.NumModes = num_modes_;
    // Places in the directory follow the order lists, while modes_ and Groups are looked up by id:
    // if mode_order_[0] is 4, modes_[4] fills directory.Modes[0].
    for (int32_t m = 0; m < num_modes_; ++m) {
        const DSMode& mode = *modes_[mode_order_[m]];
        ModeDirectoryMode& stored = directory.Modes[m];
        stored.Mode = mode_order_[m];
        stored.NumGroups = mode.NumGroups;
        stored.CurrentGroup = mode.CurrentGroup;
        for (int32_t g = 0; g < mode.NumGroups; ++g) {
            stored.Groups[g].Group = mode.GroupOrderList[g];
            stored.Groups[g].CurrentWindow = mode.Groups[mode.GroupOrderList[g]]->CurrentWindow;
        }
    }
    // With 15 modes of 20 groups each the record takes 4 + 15 * (6 + 20 * 4) = 1294 bytes, so the
    // tables' limits keep it below the record limit.
    if (!WriteThrough(mode_directory_record_offset_, [&](int32_t& offset) {
            return RecordStatus(WriteModeDirectoryRecord(store_, directory, offset));
        })) {
        return kNoRoom;
    }
    return kOk;
}

}  // namespace qp
