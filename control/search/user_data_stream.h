// The user-data stream: the byte form of waypoints, routes, icons and trails
// in ".usr" files and "Data.usr" on storage devices. The writer serialises the
// data store; the reader adds a stream to it, merging with what is stored, so
// that loading the same stream twice adds nothing. Both post their progress.
//
// Layout, little-endian and unpadded: u16 version 2, u16 0; waypoints (u16
// count, each u16 number and the waypoint record); routes (u16 count, each
// name, u16 leg count, u8 Reverse and one waypoint record per leg); icons (u16
// count, each icon record); trails (u16 count, each name, u8 Visible, u16
// point count, u16 MaxTrailSize and sections of at most 200 points that add up
// to the point count). Sections that DataTypes leaves out have count 0.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// DataTypes bits.
inline constexpr uint16_t kDRWaypoints = 1;
inline constexpr uint16_t kDRRoutes = 2;
inline constexpr uint16_t kDRIcons = 4;
inline constexpr uint16_t kDRTrails = 8;

inline constexpr uint16_t kUserDataVersion = 2;
// Points per trail section record that the writer produces.
inline constexpr int16_t kUserDataSectionPoints = 200;

// The most bytes the writer puts in a stream: a store filled to its
// capacities with every text at its longest, every route leg a whole
// waypoint record, and every trail at its most points, in sections of
// kUserDataSectionPoints. No stream this system writes is larger, so a file
// past it is refused before anything copies or reads it.
inline constexpr uint64_t kUserDataWaypointRecordBytes = 8 + 4 + 2 * (4 + kCellStringStreamLimit) + 4 + 4 + 2;
inline constexpr uint64_t kUserDataTrailPoints = uint64_t{kMaxTrailChunks} * kTrailChunkPoints;
inline constexpr uint64_t kMostUserDataStreamBytes =
    2 + 2 + 2 + uint64_t{kMaxWaypoints} * (2 + kUserDataWaypointRecordBytes) + 2 +
    uint64_t{kMaxRoutes} *
        (4 + kCellStringStreamLimit + 2 + 1 + uint64_t{kMaxRouteLegs} * kUserDataWaypointRecordBytes) +
    2 + uint64_t{kMaxIcons} * (8 + 4) + 2 +
    uint64_t{kMaxTrails} *
        (4 + kCellStringStreamLimit + 1 + 2 + 2 +
         (kUserDataTrailPoints + kUserDataSectionPoints - 1) / kUserDataSectionPoints * 2 + kUserDataTrailPoints * 9);

// Load results besides 0.
inline constexpr uint32_t kDRBadStream = 2;
inline constexpr uint32_t kDRStoreRefused = 3;
// The data store's own file would not take an item (a full disk, a file-size
// limit, an I/O error): no limit of the store's was reached.
inline constexpr uint32_t kDRStoreWriteFailed = 4;

// Writes the selected sections of the store and posts DRSaveUserDataUpdate
// for every waypoint, route leg, icon and trail section. Always 0: a stream
// that cannot take the bytes is the caller's to detect. A trail that the store
// hands out shorter than it reports goes out with the points it gave, so the
// point count always matches the sections that follow.
[[nodiscard]] uint32_t WriteUserDataStream(DSDatabase& store, uint16_t DataTypes, BinaryStream& s,
                                           const MessageAddress& progress);

// Reads a whole stream, stores the selected sections and posts
// DRLoadUserDataUpdate along the way. 0 done; 2 the stream is not version 2,
// ends early or is malformed (nothing is stored past the damage); 3 the store
// refused an item, 4 its own file refused one (what was stored before stays).
[[nodiscard]] uint32_t ReadUserDataStream(DSDatabase& store, uint16_t DataTypes, BinaryStream& s,
                                          const MessageAddress& progress);

// The merge's comparisons over the stored data.
[[nodiscard]] bool DRFindEqualWaypoint(DSDatabase& store, const DSWaypoint& waypoint, uint16_t& number);
[[nodiscard]] bool DRIconExists(DSDatabase& store, const DSIcon& icon);
// Another stored route of the same name, direction and leg waypoints.
[[nodiscard]] bool DRIsDuplicateRoute(DSDatabase& store, uint16_t number);
// Another stored trail of the same header and points.
[[nodiscard]] bool DRIsDuplicateTrail(DSDatabase& store, uint16_t number);

}  // namespace qp
