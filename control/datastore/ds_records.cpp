// Waypoints, icons, trail sections and windows: byte forms and equality.
#include "control/datastore/ds_records.h"

#include <cassert>
#include <cstring>

namespace qp {
namespace {

// Rounds up to whole 32-bit words of flags: 32 points need 1 word, 33 need 2, and 0 need none.
int32_t BitWords(int16_t points) {
    return (points + 31) / 32;
}

}  // namespace

// Three 32-bit values, 12 bytes in all. ReadWindowTypeId must take them in the same order.
BinaryStream& WriteWindowTypeId(BinaryStream& s, const WindowTypeId& id) {
    StreamWriteU32(s, id.WindowFamily);
    StreamWriteU32(s, id.Project);
    return StreamWriteU32(s, id.ProjectWindowType);
}

BinaryStream& ReadWindowTypeId(BinaryStream& s, WindowTypeId& id) {
    StreamReadU32(s, id.WindowFamily);
    StreamReadU32(s, id.Project);
    return StreamReadU32(s, id.ProjectWindowType);
}

BinaryStream& WriteWindow(BinaryStream& s, const DSWindow& window) {
    WriteWindowTypeId(s, window.WindowType);
    // The casts keep the 16-bit pattern, so a negative value such as -1 travels as 65535.
    WriteU16Quad(s, {static_cast<uint16_t>(window.X), static_cast<uint16_t>(window.Y),
                     static_cast<uint16_t>(window.Width), static_cast<uint16_t>(window.Height)});
    return StreamWriteU16(s, static_cast<uint16_t>(window.RemoteIndex));
}

// The fields carry no tags, so their order and widths here must match WriteWindow exactly.
BinaryStream& ReadWindow(BinaryStream& s, DSWindow& window) {
    ReadWindowTypeId(s, window.WindowType);
    StreamReadU16(s, window.X);
    StreamReadU16(s, window.Y);
    StreamReadU16(s, window.Width);
    StreamReadU16(s, window.Height);
    return StreamReadU16(s, window.RemoteIndex);
}

// Compares the same seven fields that WriteWaypoint stores. A field added to the record belongs in
// both, or a change to it would go unnoticed here.
bool DSWaypoint::IsEqual(const DSWaypoint& other) const {
    return MPositionEquals(Position, other.Position) && Altitude == other.Altitude &&
           CellStringEqual(Name, other.Name) && CellStringEqual(SecondText, other.SecondText) &&
           JulianTime == other.JulianTime && SymbolID == other.SymbolID && WaypointType == other.WaypointType;
}

bool DSIcon::IsEqual(const DSIcon& other) const {
    return MPositionEquals(Position, other.Position) && SymbolID == other.SymbolID;
}

void DSTrailSection::SetPointCount(int16_t n) {
    // A count out of range is ignored and leaves the section as it was. A valid one replaces all
    // points with n zeroed ones.
    if (n >= 1 && n <= kMaxTrailSectionPoints) {
        Allocate(n);
    }
}

void DSTrailSection::Allocate(int16_t n) {
    Reserve(n);
    // The count is taken from capacity_ rather than n, because Reserve turns any n below 1 into a
    // capacity of 0.
    count_ = capacity_;
}

// Drops the points held so far and makes room for new ones without counting them yet; Extend then
// brings them into use. A capacity below 1 releases both arrays.
void DSTrailSection::Reserve(int16_t capacity) {
    count_ = 0;
    if (capacity < 1) {
        positions_ = nullptr;
        continuous_ = nullptr;
        capacity_ = 0;
        return;
    }
    positions_ = CountedArrayNew<MPosition>(static_cast<uint32_t>(capacity));
    continuous_ = CountedArrayNew<uint32_t>(static_cast<uint32_t>(BitWords(capacity)));
    // Both arrays are zeroed because Extend exposes points without setting them: a point not yet
    // written has a zero position and is not continuous.
    std::memset(static_cast<void*>(positions_.Get()), 0, sizeof(MPosition) * static_cast<size_t>(capacity));
    std::memset(continuous_.Get(), 0, sizeof(uint32_t) * static_cast<size_t>(BitWords(capacity)));
    capacity_ = capacity;
}

// Brings reserved points into use without allocating. After Reserve(10), Extend(4) and Extend(6)
// fill the section, and one more point would break the assertion.
void DSTrailSection::Extend(int16_t n) {
    assert(n >= 0 && count_ + n <= capacity_);
    count_ = static_cast<int16_t>(count_ + n);
}

MPosition& DSTrailSection::PositionAt(int16_t point) {
    // The bound is count_, not capacity_, so a reserved point can be reached only after Extend has
    // counted it.
    assert(point >= 0 && point < count_);
    return positions_[point];
}

const MPosition& DSTrailSection::PositionAt(int16_t point) const {
    assert(point >= 0 && point < count_);
    return positions_[point];
}

bool DSTrailSection::GetContinuous(int16_t point) const {
    assert(point >= 0 && point < count_);
    // The flags are packed 32 to a word, lowest bit first: point 37 is bit 5 of word 1.
    return (continuous_[point / 32] >> (point % 32) & 1) != 0;
}

void DSTrailSection::SetContinuous(int16_t point, uint8_t flag) {
    assert(point >= 0 && point < count_);
    const uint32_t bit = 1u << (point % 32);
    if (flag != 0) {
        continuous_[point / 32] |= bit;
    } else {
        continuous_[point / 32] &= ~bit;
    }
}

// Overwrites points that the destination already counts; it never grows the section, so Allocate
// or Extend must come first.
void DSTrailSection::CopyPoints(int16_t destination, const DSTrailSection& source, int16_t source_index, int16_t n) {
    assert(n >= 0 && destination >= 0 && source_index >= 0 && destination + n <= count_ &&
           source_index + n <= source.count_);
    // The points are copied upwards, so when a section is copied onto itself and the ranges
    // overlap, destination must not lie above source_index.
    for (int16_t i = 0; i < n; ++i) {
        const int16_t from = static_cast<int16_t>(source_index + i);
        const int16_t to = static_cast<int16_t>(destination + i);
        PositionAt(to) = source.PositionAt(from);
        // Flags go one at a time because the same point can sit at different bits in the two
        // sections: from 30 to 2 changes both the word and the bit.
        SetContinuous(to, source.GetContinuous(from) ? 1 : 0);
    }
}

bool DSTrailSection::IsEqual(const DSTrailSection& other) const {
    // Only counted points matter; sections with different capacities can be equal. Equal counts
    // also keep other's index in range below.
    if (count_ != other.count_) {
        return false;
    }
    for (int16_t i = 0; i < count_; ++i) {
        if (!MPositionEquals(PositionAt(i), other.PositionAt(i)) || GetContinuous(i) != other.GetContinuous(i)) {
            return false;
        }
    }
    return true;
}

// ReadWaypoint must read these fields in the same order, since nothing in the stream marks where
// one ends.
BinaryStream& WriteWaypoint(BinaryStream& s, const DSWaypoint& waypoint) {
    WriteMPosition(s, waypoint.Position);
    StreamWriteU32(s, static_cast<uint32_t>(waypoint.Altitude));
    WriteCellString(s, waypoint.Name);
    WriteCellString(s, waypoint.SecondText);
    StreamWriteU32(s, waypoint.JulianTime);
    StreamWriteU32(s, waypoint.SymbolID);
    return WriteEnumU16(s, waypoint.WaypointType);
}

BinaryStream& ReadWaypoint(BinaryStream& s, DSWaypoint& waypoint) {
    ReadMPosition(s, waypoint.Position);
    StreamReadU32(s, waypoint.Altitude);
    ReadCellString(s, waypoint.Name);
    ReadCellString(s, waypoint.SecondText);
    StreamReadU32(s, waypoint.JulianTime);
    StreamReadU32(s, waypoint.SymbolID);
    return ReadEnumU16(s, waypoint.WaypointType);
}

BinaryStream& WriteIcon(BinaryStream& s, const DSIcon& icon) {
    WriteMPosition(s, icon.Position);
    return StreamWriteU32(s, icon.SymbolID);
}

BinaryStream& ReadIcon(BinaryStream& s, DSIcon& icon) {
    ReadMPosition(s, icon.Position);
    return StreamReadU32(s, icon.SymbolID);
}

// A 16-bit count, then 9 bytes a point: the position and one byte for its flag. Three points take
// 2 + 27 = 29 bytes.
BinaryStream& WriteTrailSection(BinaryStream& s, const DSTrailSection& section) {
    StreamWriteU16(s, static_cast<uint16_t>(section.PointCount()));
    for (int16_t i = 0; i < section.PointCount(); ++i) {
        WriteMPosition(s, section.PositionAt(i));
        StreamWriteU8(s, section.GetContinuous(i) ? 1 : 0);
    }
    return s;
}

BinaryStream& ReadTrailSection(BinaryStream& s, DSTrailSection& section) {
    uint16_t n = 0;
    StreamReadU16(s, n);
    // A count of 0 returns without touching the section.
    if (n < 1) {
        return s;
    }
    // The size of one point as WriteTrailSection lays it out; the two must change together.
    constexpr uint32_t kPointBytes = 9;
    // Checked before the cast to int16_t, where a count such as 40000 would turn negative.
    // SetPointCount would silently ignore a count that is too large, so the stream is marked as
    // failed here.
    if (n > kMaxTrailSectionPoints) {
        s.SetFailed();
        return s;
    }
    // Comes before SetPointCount, so a count that this check refuses allocates nothing. For 100
    // points it is asked about 900 bytes.
    if (!StreamCheckCount(s, n, kPointBytes)) {
        return s;
    }
    section.SetPointCount(static_cast<int16_t>(n));
    for (int16_t i = 0; i < section.PointCount(); ++i) {
        ReadMPosition(s, section.PositionAt(i));
        bool continuous = false;
        StreamReadBool(s, continuous);
        // SetContinuous needs the point to be counted already, which SetPointCount has done for
        // all n points.
        section.SetContinuous(i, continuous ? 1 : 0);
    }
    return s;
}

}  // namespace qp
