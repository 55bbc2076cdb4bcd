// The data of the record log's record types 0 to 9: writers that build a record
// in the store and append it, and readers that take one from the store's
// stream. A writer answers the store's Append status (0 stored, the offset
// set; otherwise nothing stored and the offset unchanged); a record whose data
// would pass 4090 bytes fails like a full log. A reader answers false when the
// record is cut short or holds more than the tables take (more than 100 legs,
// 200 chunk points, 30 windows, 15 modes or 20 groups a mode): such a record is
// not entered.
#pragma once

#include <cstdint>

#include "control/datastore/ds_entries.h"
#include "control/datastore/ds_records.h"
#include "control/datastore/unit_ids.h"
#include "control/datastore/user_data_store.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {

enum StoredRecordType : int32_t {
    kWaypointRecord = 0,
    kIconRecord = 1,
    kRouteRecord = 2,
    kTrailRecord = 3,
    kTrailChunkRecord = 4,
    kModeRecord = 5,
    kGroupRecord = 6,
    kOptionItemRecord = 7,
    kModeDirectoryRecord = 8,
    kCategoryRecord = 9,
};

// The current modes, groups and windows as the mode directory record holds
// them: the modes in mode order, each with its groups in group order.
struct ModeDirectoryGroup {
    GroupID Group = -1;
    uint16_t CurrentWindow = kNoWindow;
};
struct ModeDirectoryMode {
    ModeID Mode = -1;
    int16_t NumGroups = 0;
    GroupID CurrentGroup = -1;
    ModeDirectoryGroup Groups[kMaxModeGroups];
};
struct ModeDirectory {
    ModeID CurrentMode = -1;
    int16_t NumModes = 0;
    ModeDirectoryMode Modes[kMaxModes];
};

// 0: u16 number; MLat, MLon, Altitude; Name, SecondText; MLat, MLon again;
// JulianTime, SymbolID; u16 WaypointType. The reader keeps the second position.
[[nodiscard]] int32_t WriteWaypointRecord(UserDataStore& store, uint16_t number, const DSWaypoint& waypoint,
                                          int32_t& offset);
[[nodiscard]] bool ReadWaypointRecord(BinaryStream& s, uint16_t& number, DSWaypoint& waypoint);

// 1: the icon's byte form.
[[nodiscard]] int32_t WriteIconRecord(UserDataStore& store, const DSIcon& icon, int32_t& offset);
[[nodiscard]] bool ReadIconRecord(BinaryStream& s, DSIcon& icon);

// 2: u16 number; Name; u8 Reverse; u16 leg count n; n u16 waypoint numbers.
[[nodiscard]] int32_t WriteRouteRecord(UserDataStore& store, uint16_t number, const DSRoute& route, int32_t& offset);
// Sets Name, Reverse, NumRouteLegs and the legs.
[[nodiscard]] bool ReadRouteRecord(BinaryStream& s, uint16_t& number, DSRoute& route);

// 3: u16 number; Name; u16 MaxTrailSize; u8 Visible.
[[nodiscard]] int32_t WriteTrailRecord(UserDataStore& store, uint16_t number, const DSTrail& trail, int32_t& offset);
// Sets Name, MaxTrailSize and Visible.
[[nodiscard]] bool ReadTrailRecord(BinaryStream& s, uint16_t& number, DSTrail& trail);

// 4: u16 trail number; u32 sequence number; u16 point count n; n points, each
// either 4 bytes (i16 dLon, i16 dLat from the point before, the longitude
// difference wrapped into the world's width; continuous) or 12 bytes (u16
// 0x8000, u16 flag 1 continuous / 0 a new line, u32 MLat, u32 MLon). Points
// that are not continuous, the first point, and steps beyond ±32,767 take the
// long form.
[[nodiscard]] int32_t WriteTrailChunkRecord(UserDataStore& store, uint16_t trail_number, const DSTrailSection& section,
                                            uint32_t sequence_number, int32_t& offset);
// A chunk of no points leaves the section as it was.
[[nodiscard]] bool ReadTrailChunkRecord(BinaryStream& s, uint16_t& trail_number, uint32_t& sequence_number,
                                        DSTrailSection& section);

// 5: u16 ModeID; ModeName; u16 ModeOrder.
[[nodiscard]] int32_t WriteModeRecord(UserDataStore& store, ModeID mode_id, const DSMode& mode, int32_t& offset);
// Sets ModeName and ModeOrder.
[[nodiscard]] bool ReadModeRecord(BinaryStream& s, ModeID& mode_id, DSMode& mode);

// 6: u16 ModeID; u16 GroupID; GroupName; u16 GroupOrder; u16 window count n;
// n windows: WindowFamily, Project, ProjectWindowType (u32 each), X, Y, Width,
// Height, RemoteIndex (u16 each).
[[nodiscard]] int32_t WriteGroupRecord(UserDataStore& store, ModeID mode_id, GroupID group_id, const DSGroup& group,
                                       int32_t& offset);
// Sets GroupName, GroupOrder, NumWindows and new windows 0 to NumWindows - 1.
[[nodiscard]] bool ReadGroupRecord(BinaryStream& s, ModeID& mode_id, GroupID& group_id, DSGroup& group);

// 7: u16 option id; u16 item number; u16 byte count n; n bytes.
[[nodiscard]] int32_t WriteOptionItemRecord(UserDataStore& store, int32_t option_id, int32_t item_number,
                                            const DSOptionItem& item, int32_t& offset);
// The bytes become the stream's content: write position n, read position 0.
[[nodiscard]] bool ReadOptionItemRecord(BinaryStream& s, int32_t& option_id, int32_t& item_number, MemoryStream& bytes);

// 8: u16 mode count m; u16 current mode; m modes: u16 ModeID, u16 group count
// g, u16 current group, then g groups: u16 GroupID, u16 current window.
[[nodiscard]] int32_t WriteModeDirectoryRecord(UserDataStore& store, const ModeDirectory& directory, int32_t& offset);
[[nodiscard]] bool ReadModeDirectoryRecord(BinaryStream& s, ModeDirectory& directory);

// 9: u16 major count; per major: Name, u8 DrawCategory, u8 CategoryPresent,
// u8 CategorySearchable, u16 minor count, then per minor: Name and its three
// flags.
[[nodiscard]] int32_t WriteCategoryRecord(UserDataStore& store, const CountedList<DSMajorCategory>& majors,
                                          int32_t& offset);
// Replaces the list's content with the record's majors and their minors; on
// false the list is left empty.
[[nodiscard]] bool ReadCategoryRecord(BinaryStream& s, CountedList<DSMajorCategory>& majors);

}  // namespace qp
