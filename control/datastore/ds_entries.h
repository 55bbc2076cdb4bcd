// The entries that the data store's database keeps in its tables, each in the
// counted heap and owned by its table slot. RecordOffset is the offset of the
// entry's stored record in the record log (-1: none); Saved is 1 while that
// record equals the entry in memory.
#pragma once

#include <cstdint>

#include "control/datastore/ds_records.h"
#include "control/datastore/unit_ids.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// The capacities of the database's tables.
inline constexpr int32_t kMaxWaypoints = 1000;
inline constexpr int32_t kMaxIcons = 1000;
inline constexpr int32_t kMaxRoutes = 100;
inline constexpr int32_t kMaxRouteLegs = 100;
inline constexpr int32_t kMaxTrails = 100;
inline constexpr int32_t kMaxTrailChunks = 51;
inline constexpr int32_t kTrailChunkPoints = 200;
// The largest point limit a trail may be given.
inline constexpr int32_t kMaxTrailSizeLimit = 10000;
inline constexpr int32_t kMaxModes = 15;
inline constexpr int32_t kMaxModeGroups = 20;
inline constexpr int32_t kMaxGroupWindows = 30;
inline constexpr int32_t kMaxOptions = 200;
inline constexpr int32_t kMaxOptionItems = 15;
inline constexpr uint16_t kNoWindow = 65535;
inline constexpr uint16_t kOrderNotSet = 65535;

struct DSWaypointEntry {
    // The entry's place in the waypoint order list.
    uint16_t OrderIndex = 0;
    DSWaypoint Waypoint;
    int32_t RecordOffset = -1;
};

struct DSIconEntry {
    DSIcon Icon;
    int32_t RecordOffset = -1;
};

struct DSRoute {
    uint16_t OrderIndex = 0;
    CellString Name;
    uint8_t Reverse = 0;
    uint16_t NumRouteLegs = 0;
    // Waypoint numbers.
    uint16_t Legs[kMaxRouteLegs] = {};
    uint8_t Saved = 0;
    int32_t RecordOffset = -1;
};

// Up to 200 points of a trail, stored as one trail chunk record.
struct DSTrailChunk {
    DSTrailSection Section;
    uint8_t Saved = 0;
    uint32_t SequenceNumber = 0;
    int32_t RecordOffset = -1;
};

struct DSTrail {
    uint16_t OrderIndex = 0;
    CellString Name;
    // Point limit.
    int16_t MaxTrailSize = 0;
    uint8_t Visible = 1;
    // Sequence number of the next chunk.
    uint32_t NextSequence = 0;
    uint8_t Saved = 0;
    // Oldest points hidden by the point limit.
    int16_t DroppedPoints = 0;
    int16_t NumChunks = 0;
    // Oldest first.
    CountedPtr<DSTrailChunk> Chunks[kMaxTrailChunks];
    int32_t RecordOffset = -1;
};

struct DSGroup {
    uint16_t OrderIndex = 0;
    uint16_t CurrentWindow = kNoWindow;
    int16_t NumWindows = 0;
    // Dense: windows 0 to NumWindows - 1.
    CountedPtr<DSWindow> Windows[kMaxGroupWindows];
    CellString GroupName;
    uint16_t GroupOrder = kOrderNotSet;
    int32_t RecordOffset = -1;
    uint8_t Saved = 0;
};

struct DSMode {
    uint16_t OrderIndex = 0;
    // -1: none.
    GroupID CurrentGroup = -1;
    int16_t NumGroups = 0;
    // Indexed by GroupID.
    CountedPtr<DSGroup> Groups[kMaxModeGroups];
    // The present group ids, ascending.
    GroupID GroupOrderList[kMaxModeGroups] = {};
    CellString ModeName;
    uint16_t ModeOrder = kOrderNotSet;
    int32_t RecordOffset = -1;
};

struct DSOptionItem {
    // Bytes held; an item of size 0 is empty.
    int16_t Size = 0;
    ByteBlock Data;
    int32_t RecordOffset = -1;
    uint8_t Saved = 0;
};

struct DSOption {
    uint16_t OrderIndex = 0;
    int16_t NumItems = 0;
    // One per item number below NumItems.
    CountedPtr<DSOptionItem> Items;
};

// The three flags of a category as the category queries answer them.
struct DSCategoryFlags {
    uint8_t DrawCategory = 0;
    uint8_t CategoryPresent = 0;
    uint8_t CategorySearchable = 0;
};

struct DSMinorCategory : CountedListLinks<DSMinorCategory> {
    CellString Name;
    uint8_t DrawCategory = 1;
    uint8_t CategoryPresent = 1;
    uint8_t CategorySearchable = 0;
};

struct DSMajorCategory : CountedListLinks<DSMajorCategory> {
    CellString Name;
    uint8_t DrawCategory = 1;
    uint8_t CategoryPresent = 1;
    uint8_t CategorySearchable = 0;
    // Ascending by name.
    CountedList<DSMinorCategory> Minors;
};

}  // namespace qp
