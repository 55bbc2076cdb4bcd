// The writes of the crash test, numbered: the child process makes them in
// order through DSClient and reports each one that was answered with success;
// the test reads the record log afterwards and tells from the values which
// operation each entry last took. Every operation writes a value that names
// its own number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/datastore/ds_client.h"
#include "control/datastore/ds_database.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing::crash {

// Written through at once (waypoints, modes) or saved right after the change
// (option items, routes); every 50th operation saves everything.
enum class Family { kWaypoint, kOptionItem, kRoute, kMode, kSaveAll };
inline constexpr int32_t kFamilies = 4;
inline constexpr int32_t kRoutes = 10;

inline Family FamilyOf(uint32_t op) {
    return op % 50 == 49 ? Family::kSaveAll : static_cast<Family>(op % 4);
}

// The entry the operation writes: waypoint 0 to 39, option 10 to 14, route 0
// to 9, mode 0 to 14.
inline int32_t KeyOf(uint32_t op) {
    switch (FamilyOf(op)) {
        case Family::kWaypoint:
            return static_cast<int32_t>(op % 40);
        case Family::kOptionItem:
            return static_cast<int32_t>(10 + op % 5);
        case Family::kRoute:
            return static_cast<int32_t>(op % kRoutes);
        case Family::kMode:
            return static_cast<int32_t>(op % 15);
        case Family::kSaveAll:
            break;
    }
    return -1;
}

inline CellString NameOf(char family, uint32_t op) {
    const std::string name = family + std::to_string(op);
    return CellStringFromText(name.c_str(), -1);
}

// The operation's number from a name it wrote; none for another name.
inline std::optional<uint32_t> OpOfName(char family, const CellString& name) {
    const std::string text = CellStringToText(name).Get();
    if (text.size() < 2 || text[0] != family || text.find_first_not_of("0123456789", 1) != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(text.substr(1)));
}

// The routes that the operations rename; made by the child at its start.
inline bool MakeRoutes(DSClient& client) {
    uint16_t count = 0;
    while (client.GetNumRoutes(count) == 0 && count < kRoutes) {
        uint16_t number = 0;
        if (client.CreateRoute(number) != 0) {
            return false;
        }
    }
    return count == kRoutes;
}

// True when the data store answered every call of the operation with 0.
inline bool Apply(DSClient& client, uint32_t op) {
    const int32_t key = KeyOf(op);
    switch (FamilyOf(op)) {
        case Family::kWaypoint: {
            DSWaypoint waypoint;
            waypoint.Name = NameOf('w', op);
            waypoint.Position = {static_cast<int32_t>(op), -static_cast<int32_t>(op)};
            return client.SetWaypoint(static_cast<int16_t>(key), waypoint) == 0;
        }
        case Family::kOptionItem: {
            MemoryStream bytes;
            StreamWriteU32(bytes, op);
            return client.SetOptionItem(key, 0, bytes) == 0 && client.SaveOptions(key, 0) == 0;
        }
        case Family::kRoute:
            return client.SetRouteName(static_cast<int16_t>(key), NameOf('r', op)) == 0 &&
                   client.SaveRoute(static_cast<int16_t>(key)) == 0;
        case Family::kMode:
            return client.SetModeName(key, NameOf('m', op), static_cast<uint16_t>(op)) == 0;
        case Family::kSaveAll:
            return client.SaveAll() == 0;
    }
    return false;
}

// The operation whose value the entry holds: none for an absent entry, 0 for
// one that holds no operation's value (a route made but never renamed), -1 for
// a value that no operation writes.
inline int64_t HeldOp(DSDatabase& database, Family family, int32_t key) {
    const auto op_of = [](char tag, const CellString& name) -> int64_t {
        const std::optional<uint32_t> op = OpOfName(tag, name);
        if (op) {
            return *op;
        }
        return CellStringLength(name) == 0 ? 0 : -1;
    };
    switch (family) {
        case Family::kWaypoint: {
            const DSWaypointEntry* entry = DataStoreProbe::WaypointEntry(database, static_cast<int16_t>(key));
            if (entry == nullptr) {
                return 0;
            }
            const int64_t op = op_of('w', entry->Waypoint.Name);
            return op > 0 && entry->Waypoint.Position.MLat == op ? op : -1;
        }
        case Family::kOptionItem: {
            MemoryStream bytes;
            if (database.GetOptionItem(key, 0, bytes) != DSDatabase::kOk) {
                return 0;
            }
            uint32_t op = 0;
            StreamReadU32(bytes, op);
            return bytes.WritePosition() == 4 && !bytes.Failed() ? int64_t{op} : -1;
        }
        case Family::kRoute: {
            const DSRoute* route = DataStoreProbe::RouteEntry(database, static_cast<int16_t>(key));
            return route == nullptr ? 0 : op_of('r', route->Name);
        }
        case Family::kMode: {
            const DSMode* mode = DataStoreProbe::ModeEntry(database, key);
            if (mode == nullptr) {
                return 0;
            }
            const int64_t op = op_of('m', mode->ModeName);
            return op > 0 && mode->ModeOrder == static_cast<uint16_t>(op) ? op : -1;
        }
        case Family::kSaveAll:
            break;
    }
    return -1;
}

}  // namespace qp::testing::crash
