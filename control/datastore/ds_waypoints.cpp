// Waypoint and icon operations. Both families are written through: every
// creation or change appends its record at once and every deletion erases it.
#include "control/datastore/ds_database.h"
#include "control/datastore/order_list.h"

namespace qp {

// Keeps waypoints in numbered slots and icons in a packed array, under one recursive lock that
// lets a public method call another. A waypoint's slot, its place in the order list, its charge on
// the size counter and its stored record belong together: CreateWaypoint picks a slot, SetWaypoint
// enters and stores it, and RemoveWaypoint undoes all four. Icons have no number of their own,
// only their present index, which can change when another icon is deleted.
uint32_t DSDatabase::GetNumWaypoints(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_waypoints_);
    return kOk;
}

uint32_t DSDatabase::GetWaypointNum(int16_t index, uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    return NumberAt(waypoint_order_, num_waypoints_, index, number);
}

uint32_t DSDatabase::GetWaypointIndex(int16_t number, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindWaypoint(number), index, [](const DSWaypointEntry& entry) { return entry.OrderIndex; });
}

uint32_t DSDatabase::GetWaypoint(int16_t number, DSWaypoint& waypoint) {
    RecursiveLockGuard guard(lock_);
    const DSWaypointEntry* entry = FindWaypoint(number);
    if (entry == nullptr) {
        waypoint.Position = {};
        waypoint.Altitude = 0;
        CellStringClear(waypoint.Name);
        waypoint.JulianTime = 0;
        waypoint.SymbolID = 0;
        waypoint.WaypointType = 0;
        return kNotFound;
    }
    waypoint = entry->Waypoint;
    return kOk;
}

uint32_t DSDatabase::CreateWaypoint(const DSWaypoint& waypoint, uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    // A failure answers number 0, which is also a valid slot, so only the status tells the two
    // apart.
    number = 0;
    // The lowest gap is reused: with 0, 1 and 3 taken, the new waypoint becomes number 2.
    const int32_t free = LowestFreeSlot(waypoints_, kMaxWaypoints);
    if (free < 0) {
        return kTableFull;
    }
    if (const uint32_t status = SetWaypoint(static_cast<int16_t>(free), waypoint, 1); status != kOk) {
        return status;
    }
    number = static_cast<uint16_t>(free);
    return kOk;
}

// Enters the waypoint when its slot is empty and overwrites it otherwise. With write 0 only memory
// changes and no record is written.
uint32_t DSDatabase::SetWaypoint(int16_t number, const DSWaypoint& waypoint, uint8_t write) {
    RecursiveLockGuard guard(lock_);
    if (number < 0 || number >= kMaxWaypoints) {
        return kBadNumber;
    }
    DSWaypointEntry* entry = waypoints_[number].Get();
    const bool entered = entry == nullptr;
    // A waypoint already present has paid its charge, so only the change in name length is taken:
    // going from length 5 to 8 takes 3.
    if (entered) {
        if (!EnterWaypoint(number, waypoint.Name)) {
            return kNoRoom;
        }
        entry = waypoints_[number].Get();
    } else if (!SizeCounterTake(CellStringLength(waypoint.Name) - CellStringLength(entry->Waypoint.Name),
                                kUserDataSizeLimit)) {
        return kNoRoom;
    }
    // Copied before the write, because a failed write may call RemoveWaypoint, which gives back
    // the length of the name held in the entry. That must be the name EnterWaypoint charged for.
    entry->Waypoint = waypoint;
    if (write != 0 && !WriteThrough(entry->RecordOffset, [&](int32_t& offset) {
            return WriteWaypointRecord(static_cast<uint16_t>(number), entry->Waypoint, offset);
        })) {
        // A waypoint that was there keeps its new values until the next start,
        // when its last stored record comes back.
        if (entered) {
            RemoveWaypoint(number);
        }
        return NotWritten();
    }
    return kOk;
}

// Expects the lock held and the slot empty. The name is used for its length only, so the caller
// must fill in the entry next.
bool DSDatabase::EnterWaypoint(int16_t number, const CellString& name) {
    if (!SizeCounterTake(kWaypointCharge + CellStringLength(name), kUserDataSizeLimit)) {
        return false;
    }
    // The slot is filled first because OrderListInsert sets OrderIndex through it.
    waypoints_[number] = CountedNew<DSWaypointEntry>();
    OrderListInsert(waypoint_order_, num_waypoints_, waypoints_, static_cast<uint16_t>(number));
    return true;
}

void DSDatabase::DeleteWaypoint(int16_t number) {
    RecursiveLockGuard guard(lock_);
    if (FindWaypoint(number) != nullptr) {
        RemoveWaypoint(number);
    }
}

// Expects the lock held and the entry present. The reference leads into the slot's object, so
// name, offset and order place are all used before the slot is emptied.
void DSDatabase::RemoveWaypoint(int16_t number) {
    const DSWaypointEntry& entry = *waypoints_[number];
    SizeCounterGiveBack(kWaypointCharge + CellStringLength(entry.Waypoint.Name));
    EraseRecord(entry.RecordOffset);
    OrderListRemove(waypoint_order_, num_waypoints_, waypoints_, entry.OrderIndex);
    waypoints_[number] = nullptr;
}

void DSDatabase::DeleteAllWaypoints() {
    RecursiveLockGuard guard(lock_);
    // Visits only taken slots by following the order list. The list is not shifted on the way, as
    // RemoveWaypoint would do, because entries would then move under i and be skipped; the zero
    // count below drops it whole.
    for (int32_t i = 0; i < num_waypoints_; ++i) {
        CountedPtr<DSWaypointEntry>& slot = waypoints_[waypoint_order_[i]];
        SizeCounterGiveBack(kWaypointCharge + CellStringLength(slot->Waypoint.Name));
        EraseRecord(slot->RecordOffset);
        slot = nullptr;
    }
    num_waypoints_ = 0;
}

uint32_t DSDatabase::GetNumIcons(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_icons_);
    return kOk;
}

uint32_t DSDatabase::GetIcon(int16_t index, DSIcon& icon) {
    RecursiveLockGuard guard(lock_);
    if (index < 0 || index >= num_icons_) {
        icon = DSIcon{};
        return kNotFound;
    }
    icon = icons_[index]->Icon;
    return kOk;
}

uint32_t DSDatabase::AddIcon(const DSIcon& icon, uint16_t& index, uint8_t write) {
    RecursiveLockGuard guard(lock_);
    index = 0;
    if (num_icons_ >= kMaxIcons) {
        return kTableFull;
    }
    if (!SizeCounterTake(kIconCharge, kUserDataSizeLimit)) {
        return kNoRoom;
    }
    // The entry joins the table only after its record is stored, so a failed write has just the
    // charge to give back.
    CountedPtr<DSIconEntry> entry = CountedNew<DSIconEntry>();
    entry->Icon = icon;
    if (write != 0 && WriteIconRecord(entry->Icon, entry->RecordOffset) != kRecordWritten) {
        SizeCounterGiveBack(kIconCharge);
        return NotWritten();
    }
    index = static_cast<uint16_t>(num_icons_);
    icons_[num_icons_++] = entry;
    return kOk;
}

void DSDatabase::DeleteIcon(int16_t index) {
    RecursiveLockGuard guard(lock_);
    if (index >= 0 && index < num_icons_) {
        RemoveIcon(index);
    }
}

// Fills the hole with the last icon instead of shifting: with icons 0 to 4, deleting 1 moves icon
// 4 to index 1. The record is erased first, while icons_[index] is still the icon being deleted.
void DSDatabase::RemoveIcon(int16_t index) {
    SizeCounterGiveBack(kIconCharge);
    EraseRecord(icons_[index]->RecordOffset);
    const int32_t last = num_icons_ - 1;
    if (index != last) {
        icons_[index] = icons_[last];
    }
    icons_[last] = nullptr;
    --num_icons_;
}

void DSDatabase::DeleteAllIcons() {
    RecursiveLockGuard guard(lock_);
    for (int32_t i = 0; i < num_icons_; ++i) {
        SizeCounterGiveBack(kIconCharge);
        EraseRecord(icons_[i]->RecordOffset);
        icons_[i] = nullptr;
    }
    num_icons_ = 0;
}

}  // namespace qp
