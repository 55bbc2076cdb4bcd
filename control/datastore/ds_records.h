// The data store's records that travel between modules and hosts and are
// written to user-data files: waypoints, icons, trail sections and the windows
// of a unit's screen groups, with their byte forms and equality.
#pragma once

#include <cstdint>

#include "control/datastore/unit_ids.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

struct DSWaypoint {
    // Only the low 16 bits of WaypointType survive the byte form.
    [[nodiscard]] bool IsEqual(const DSWaypoint& other) const;

    MPosition Position;
    // As the caller gives it; the data store does not interpret it.
    int32_t Altitude = 0;
    CellString Name;
    // Left empty by the control's own methods; records from other hosts or
    // from user-data files may carry it.
    CellString SecondText;
    // Seconds since 2000-01-01 00:00.
    uint32_t JulianTime = 0;
    uint32_t SymbolID = 0;
    int32_t WaypointType = 0;
};

struct DSIcon {
    [[nodiscard]] bool IsEqual(const DSIcon& other) const;

    MPosition Position;
    uint32_t SymbolID = 0;
};

inline constexpr int16_t kMaxTrailSectionPoints = 9999;

// A run of trail points. A point whose Continuous bit is 1 is joined to the
// point before it; 0 starts a new line.
class DSTrailSection {
public:
    [[nodiscard]] int16_t PointCount() const { return count_; }
    // With 1 <= n <= 9999: n points, all at (0, 0) and not continuous (earlier
    // points are not kept); any other n is ignored.
    void SetPointCount(int16_t n);
    // The arrays for n points (count n); n < 1 releases both (count 0).
    void Allocate(int16_t n);
    // The arrays for capacity points of which none is counted yet; Extend then
    // counts more of them without moving the points already held.
    void Reserve(int16_t capacity);
    // Counts n more points, each at (0, 0) and not continuous, up to the
    // capacity.
    void Extend(int16_t n);

    // Point indexes must lie below the point count.
    [[nodiscard]] MPosition& PositionAt(int16_t point);
    [[nodiscard]] const MPosition& PositionAt(int16_t point) const;
    [[nodiscard]] bool GetContinuous(int16_t point) const;
    void SetContinuous(int16_t point, uint8_t flag);
    // Copies n positions and their Continuous bits from source (from
    // source_index on) to this section (from destination on); both must
    // already hold the points.
    void CopyPoints(int16_t destination, const DSTrailSection& source, int16_t source_index, int16_t n);

    [[nodiscard]] bool IsEqual(const DSTrailSection& other) const;

private:
    friend struct DataStoreProbe;

    int16_t count_ = 0;
    // Points the arrays hold room for.
    int16_t capacity_ = 0;
    CountedPtr<MPosition> positions_;
    // Point i is bit i mod 32 of word i / 32.
    CountedPtr<uint32_t> continuous_;
};

// One window of a group.
struct DSWindow {
    WindowTypeId WindowType;
    int16_t X = 0;
    int16_t Y = 0;
    int16_t Width = 0;
    int16_t Height = 0;
    // Stored and answered unchanged.
    int16_t RemoteIndex = 0;
};

// Byte forms, little-endian. A text is the cell string's stream form.
// Waypoint: MLat, MLon, Altitude (u32 each), Name, SecondText, JulianTime,
// SymbolID (u32 each), WaypointType (u16).
BinaryStream& WriteWaypoint(BinaryStream& s, const DSWaypoint& waypoint);
BinaryStream& ReadWaypoint(BinaryStream& s, DSWaypoint& waypoint);
// Icon: MLat, MLon, SymbolID (u32 each).
BinaryStream& WriteIcon(BinaryStream& s, const DSIcon& icon);
BinaryStream& ReadIcon(BinaryStream& s, DSIcon& icon);
// Trail section: u16 point count n, then per point MLat, MLon (u32 each) and
// the Continuous bit (u8). A count of 0 leaves the section as it was; a count
// above 9999, or more points than the stream holds, is refused: the section
// stays as it was, nothing more is read and the stream is marked failed.
BinaryStream& WriteTrailSection(BinaryStream& s, const DSTrailSection& section);
BinaryStream& ReadTrailSection(BinaryStream& s, DSTrailSection& section);
// Window: WindowTypeId (3 x u32), then X, Y, Width, Height and RemoteIndex
// (u16 each, read back sign-extended).
BinaryStream& WriteWindow(BinaryStream& s, const DSWindow& window);
BinaryStream& ReadWindow(BinaryStream& s, DSWindow& window);

}  // namespace qp
