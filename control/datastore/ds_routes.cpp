// Route operations. Routes live in memory; the record log holds each route as
// it was last saved, and deleting a route erases its record at once.
#include <algorithm>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/order_list.h"
#include "control/datastore/stored_records.h"

namespace qp {

// Keeps each route in a slot of routes_ under its number, while route_order_ lists the numbers in
// use and num_routes_ counts them. An edit looks the route up, changes it in memory and clears
// Saved; SaveRoute later writes it, or takes the stored state back when the write fails. Creating,
// renaming and deleting also move the shared size counter, so what was charged has to be given
// back in the same amount. AddRoute and RemoveRoute take no lock themselves and must run with
// lock_ held.
uint32_t DSDatabase::GetNumRoutes(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = static_cast<uint16_t>(num_routes_);
    return kOk;
}

uint32_t DSDatabase::GetRouteNum(int16_t index, uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    return NumberAt(route_order_, num_routes_, index, number);
}

uint32_t DSDatabase::GetRouteIndex(int16_t number, uint16_t& index) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindRoute(number), index, [](const DSRoute& route) { return route.OrderIndex; });
}

// The charge is taken first, so a refusal leaves the table, the order list and route untouched.
// The caller must pass a free number, since anything the slot held would be replaced without its
// charge being given back.
bool DSDatabase::AddRoute(int16_t number, CountedPtr<DSRoute>& route) {
    if (!SizeCounterTake(kRouteCharge, kUserDataSizeLimit)) {
        return false;
    }
    route = CountedNew<DSRoute>();
    routes_[number] = route;
    OrderListInsert(route_order_, num_routes_, routes_, static_cast<uint16_t>(number));
    return true;
}

uint32_t DSDatabase::CreateRoute(uint16_t& number) {
    RecursiveLockGuard guard(lock_);
    // Stays 0 on both failure returns, so callers must go by the result code.
    number = 0;
    const int32_t free = LowestFreeSlot(routes_, kMaxRoutes);
    if (free < 0) {
        return kTableFull;
    }
    CountedPtr<DSRoute> route;
    if (!AddRoute(static_cast<int16_t>(free), route)) {
        return kNoRoom;
    }
    number = static_cast<uint16_t>(free);
    return kOk;
}

uint32_t DSDatabase::SetRouteName(int16_t number, const CellString& name) {
    RecursiveLockGuard guard(lock_);
    DSRoute* route = FindRoute(number);
    if (route == nullptr) {
        return kBadNumber;
    }
    // Only the difference in length is charged: going from length 5 to length 12 takes 7, and
    // going back takes -7. A refusal comes before any change, so the old name stays.
    if (!SizeCounterTake(CellStringLength(name) - CellStringLength(route->Name), kUserDataSizeLimit)) {
        return kNoRoom;
    }
    // An equal name leaves Saved alone, which spares the log a rewrite at the next SaveRoute.
    if (CellStringNotEqual(name, route->Name)) {
        route->Name = name;
        route->Saved = 0;
    }
    return kOk;
}

uint32_t DSDatabase::GetRouteName(int16_t number, CellString& name) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindRoute(number), name, [](const DSRoute& route) { return route.Name; });
}

uint32_t DSDatabase::SetRouteDirection(int16_t number, uint8_t reverse) {
    RecursiveLockGuard guard(lock_);
    DSRoute* route = FindRoute(number);
    if (route == nullptr) {
        return kNotFound;
    }
    if (reverse != route->Reverse) {
        route->Reverse = reverse;
        route->Saved = 0;
        // The legs are turned round in place, so GetRouteLeg can read them without looking at
        // Reverse. Legs 4, 7, 9 become 9, 7, 4: the outer pair is swapped and the middle one
        // stays.
        for (int32_t i = 0, j = route->NumRouteLegs - 1; i < j; ++i, --j) {
            std::swap(route->Legs[i], route->Legs[j]);
        }
    }
    return kOk;
}

uint32_t DSDatabase::GetRouteDirection(int16_t number, uint8_t& reverse) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindRoute(number), reverse, [](const DSRoute& route) { return route.Reverse; });
}

void DSDatabase::DeleteRoute(int16_t number) {
    RecursiveLockGuard guard(lock_);
    if (FindRoute(number) != nullptr) {
        RemoveRoute(number);
    }
}

// The slot must be in use, as it is dereferenced unchecked. The reference points into the object
// that the slot holds, so the slot is cleared last, after the name, record offset and order index
// have been used.
void DSDatabase::RemoveRoute(int16_t number) {
    const DSRoute& route = *routes_[number];
    SizeCounterGiveBack(kRouteCharge + CellStringLength(route.Name));
    EraseRecord(route.RecordOffset);
    OrderListRemove(route_order_, num_routes_, routes_, route.OrderIndex);
    routes_[number] = nullptr;
}

void DSDatabase::DeleteAllRoutes() {
    RecursiveLockGuard guard(lock_);
    // The order list is only read here and emptied at the end through the count; removing entries
    // one by one would change it under the walk.
    for (int32_t i = 0; i < num_routes_; ++i) {
        CountedPtr<DSRoute>& slot = routes_[route_order_[i]];
        SizeCounterGiveBack(kRouteCharge + CellStringLength(slot->Name));
        EraseRecord(slot->RecordOffset);
        slot = nullptr;
    }
    num_routes_ = 0;
}

uint32_t DSDatabase::GetNumRouteLegs(int16_t number, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindRoute(number), count, [](const DSRoute& route) { return route.NumRouteLegs; });
}

uint32_t DSDatabase::GetRouteLeg(int16_t number, int16_t leg, uint16_t& waypoint_number) {
    RecursiveLockGuard guard(lock_);
    const DSRoute* route = FindRoute(number);
    if (route == nullptr || leg < 0 || leg >= route->NumRouteLegs) {
        waypoint_number = kNoLeg;
        return kNotFound;
    }
    waypoint_number = route->Legs[leg];
    return kOk;
}

uint32_t DSDatabase::InsertRouteLeg(int16_t number, int16_t leg, uint16_t waypoint_number) {
    RecursiveLockGuard guard(lock_);
    DSRoute* route = FindRoute(number);
    if (route == nullptr) {
        return kNotFound;
    }
    // A leg equal to the count is accepted and appends.
    if (leg < 0 || leg > route->NumRouteLegs) {
        return kBadNumber;
    }
    if (route->NumRouteLegs >= kMaxRouteLegs) {
        return kRouteFull;
    }
    // Works from the end down so that each leg is copied before its place is overwritten.
    // Inserting at 1 into 5, 6, 7 moves 7 to place 3 and 6 to place 2. The check for a full route
    // keeps the highest place written inside the array.
    for (int32_t i = route->NumRouteLegs; i > leg; --i) {
        route->Legs[i] = route->Legs[i - 1];
    }
    route->Legs[leg] = waypoint_number;
    ++route->NumRouteLegs;
    route->Saved = 0;
    return kOk;
}

void DSDatabase::DeleteRouteLeg(int16_t number, int16_t leg) {
    RecursiveLockGuard guard(lock_);
    DSRoute* route = FindRoute(number);
    if (route == nullptr || leg < 0 || leg >= route->NumRouteLegs) {
        return;
    }
    for (int32_t i = leg; i + 1 < route->NumRouteLegs; ++i) {
        route->Legs[i] = route->Legs[i + 1];
    }
    // The last place keeps its old number, but it now lies beyond the count, where GetRouteLeg
    // refuses it.
    --route->NumRouteLegs;
    route->Saved = 0;
}

uint32_t DSDatabase::SaveRoute(int16_t number) {
    RecursiveLockGuard guard(lock_);
    DSRoute* route = FindRoute(number);
    if (route == nullptr) {
        return kBadNumber;
    }
    if (route->Saved != 0) {
        return kOk;
    }
    if (WriteThrough(route->RecordOffset, [&](int32_t& offset) {
            return WriteRouteRecord(static_cast<uint16_t>(number), *route, offset);
        })) {
        route->Saved = 1;
        return kOk;
    }
    // The route falls back to what the log holds. One that the log has never
    // held stays as it is, unsaved, so that a full log loses no route.
    DSRoute stored;
    uint16_t stored_number = 0;
    if (ReadStoredRecord(route->RecordOffset, kRouteRecord,
                         [&](BinaryStream& s) { return ReadRouteRecord(s, stored_number, stored); })) {
        // Must come before the assignment, because it needs the old name to correct the charge.
        // OrderIndex and RecordOffset are not copied back: they belong to the live entry, not to
        // the stored contents.
        SizeCounterRename(route->Name, stored.Name);
        route->Name = stored.Name;
        route->Reverse = stored.Reverse;
        route->NumRouteLegs = stored.NumRouteLegs;
        std::copy(stored.Legs, stored.Legs + kMaxRouteLegs, route->Legs);
        route->Saved = 1;
    }
    return NotWritten();
}

}  // namespace qp
