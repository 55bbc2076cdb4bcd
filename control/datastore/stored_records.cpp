// Writers and readers of the stored record types.
#include "control/datastore/stored_records.h"

#include <cassert>
#include <cstdint>

namespace qp {
namespace {

// Turns database entries into log records and back, one writer and one reader for each record
// type. The writers pass their fields through WriteRecord, which frames them between the store's
// BeginRecord and Append. The readers take the same fields in the same order, so a change to one
// side must be made on the other too. Where a record carries a count, the reader puts it through
// CountFits before filling a table or list. A reader that answers false may already have set some
// of its outputs, so the caller must not use them.
constexpr uint16_t kAbsolutePoint = 0x8000;
// One short of the full 16-bit range on purpose: a difference of -32768 would be written as 0x8000
// and be taken for kAbsolutePoint.
constexpr int32_t kDeltaLimit = 32767;
// The shortest stored forms, for bounding counts before anything is made.
constexpr uint32_t kLegBytes = 2;
// Three u32 and five u16 fields: 12 + 10.
constexpr uint32_t kWindowBytes = 22;
// Three u16 fields: the mode, its group count and its current group. A mode with no groups has
// nothing more.
constexpr uint32_t kDirectoryModeBytes = 6;
constexpr uint32_t kDirectoryGroupBytes = 4;
constexpr uint32_t kDeltaPointBytes = 4;
// Three flag bytes and the u16 minor count take 5, which leaves 4 for the shortest name. A minor
// category has no count of its own, hence 7 below.
constexpr uint32_t kCategoryBytes = 9;
constexpr uint32_t kMinorCategoryBytes = 7;

// Runs write_fields between BeginRecord and Append, with the store itself as the stream that takes
// the fields. The offset is handed to Append alone, so the field writers cannot disturb it.
template <typename WriteFields>
int32_t WriteRecord(UserDataStore& store, StoredRecordType type, int32_t& offset, WriteFields write_fields) {
    store.BeginRecord(type);
    write_fields(static_cast<BinaryStream&>(store));
    return store.Append(offset);
}

// A count that fits the table and whose entries the stream can still hold.
bool CountFits(BinaryStream& s, uint16_t count, int32_t table_size, uint32_t entry_bytes) {
    // The failure test comes first, since a count from a failed read means nothing. For windows, a
    // count of 31 is over the table, and a count of 3 needs at least 66 bytes still to come.
    return !s.Failed() && count <= table_size && StreamCheckCount(s, count, entry_bytes);
}

// Two's-complement sums and differences: positions from outside may be any
// 32-bit values.
int32_t Wrapping(int64_t value) {
    // Going through uint32_t keeps the low 32 bits: 2147483647 + 1, summed in 64 bits by the
    // caller, comes out as -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Undoes the MercatorLonDelta of the chunk writer: after the step the longitude is wrapped back
// into the world's width, so a trail can cross the edge in a short step.
int32_t LonStep(int32_t lon, int32_t step) {
    MPosition moved{0, Wrapping(static_cast<int64_t>(lon) + step)};
    return MPositionWrapLon(moved);
}

// Serves major and minor categories alike, as both have these four fields. The minor count of a
// major category is written by the caller, right after them.
template <typename Category>
void WriteCategory(BinaryStream& s, const Category& category) {
    WriteCellString(s, category.Name);
    StreamWriteU8(s, category.DrawCategory);
    StreamWriteU8(s, category.CategoryPresent);
    StreamWriteU8(s, category.CategorySearchable);
}

template <typename Category>
void ReadCategory(BinaryStream& s, Category& category) {
    ReadCellString(s, category.Name);
    StreamReadU8(s, category.DrawCategory);
    StreamReadU8(s, category.CategoryPresent);
    StreamReadU8(s, category.CategorySearchable);
}

}  // namespace

int32_t WriteWaypointRecord(UserDataStore& store, uint16_t number, const DSWaypoint& waypoint, int32_t& offset) {
    return WriteRecord(store, kWaypointRecord, offset, [&](BinaryStream& s) {
        StreamWriteU16(s, number);
        WriteMPosition(s, waypoint.Position);
        StreamWriteU32(s, static_cast<uint32_t>(waypoint.Altitude));
        WriteCellString(s, waypoint.Name);
        WriteCellString(s, waypoint.SecondText);
        // The second copy has to stay as long as the reader expects it: without it JulianTime and
        // the fields after it would be read from the wrong bytes.
        WriteMPosition(s, waypoint.Position);
        StreamWriteU32(s, waypoint.JulianTime);
        StreamWriteU32(s, waypoint.SymbolID);
        WriteEnumU16(s, waypoint.WaypointType);
    });
}

bool ReadWaypointRecord(BinaryStream& s, uint16_t& number, DSWaypoint& waypoint) {
    StreamReadU16(s, number);
    ReadMPosition(s, waypoint.Position);
    StreamReadU32(s, waypoint.Altitude);
    ReadCellString(s, waypoint.Name);
    ReadCellString(s, waypoint.SecondText);
    ReadMPosition(s, waypoint.Position);
    StreamReadU32(s, waypoint.JulianTime);
    StreamReadU32(s, waypoint.SymbolID);
    ReadEnumU16(s, waypoint.WaypointType);
    // One test after the last field covers the whole record, so after a false answer the waypoint
    // may be partly filled.
    return !s.Failed();
}

int32_t WriteIconRecord(UserDataStore& store, const DSIcon& icon, int32_t& offset) {
    return WriteRecord(store, kIconRecord, offset, [&](BinaryStream& s) { WriteIcon(s, icon); });
}

bool ReadIconRecord(BinaryStream& s, DSIcon& icon) {
    ReadIcon(s, icon);
    return !s.Failed();
}

int32_t WriteRouteRecord(UserDataStore& store, uint16_t number, const DSRoute& route, int32_t& offset) {
    // The count is stored as it stands, and ReadRouteRecord refuses one above the table, so a
    // route must keep this limit to be readable again.
    assert(route.NumRouteLegs <= kMaxRouteLegs);
    return WriteRecord(store, kRouteRecord, offset, [&](BinaryStream& s) {
        StreamWriteU16(s, number);
        WriteCellString(s, route.Name);
        StreamWriteU8(s, route.Reverse);
        StreamWriteU16(s, route.NumRouteLegs);
        for (int32_t i = 0; i < route.NumRouteLegs && i < kMaxRouteLegs; ++i) {
            StreamWriteU16(s, route.Legs[i]);
        }
    });
}

bool ReadRouteRecord(BinaryStream& s, uint16_t& number, DSRoute& route) {
    StreamReadU16(s, number);
    ReadCellString(s, route.Name);
    StreamReadU8(s, route.Reverse);
    uint16_t legs = 0;
    StreamReadU16(s, legs);
    // Tested before NumRouteLegs is set, so a refused count never reaches the route, although its
    // Name and Reverse are already replaced.
    if (!CountFits(s, legs, kMaxRouteLegs, kLegBytes)) {
        return false;
    }
    route.NumRouteLegs = legs;
    for (int32_t i = 0; i < legs; ++i) {
        StreamReadU16(s, route.Legs[i]);
    }
    return !s.Failed();
}

// Holds the trail's settings only. Its points go into trail chunk records that carry the same
// trail number.
int32_t WriteTrailRecord(UserDataStore& store, uint16_t number, const DSTrail& trail, int32_t& offset) {
    return WriteRecord(store, kTrailRecord, offset, [&](BinaryStream& s) {
        StreamWriteU16(s, number);
        WriteCellString(s, trail.Name);
        StreamWriteU16(s, static_cast<uint16_t>(trail.MaxTrailSize));
        StreamWriteU8(s, trail.Visible);
    });
}

bool ReadTrailRecord(BinaryStream& s, uint16_t& number, DSTrail& trail) {
    StreamReadU16(s, number);
    ReadCellString(s, trail.Name);
    StreamReadU16(s, trail.MaxTrailSize);
    StreamReadU8(s, trail.Visible);
    return !s.Failed();
}

// Writes a point as a step from the one before it where that is possible. From MLat 1000, MLon
// 2000 to MLat 990, MLon 2050 the step is 50 and -10, written as the words 50 and 65526. A full
// chunk of 200 long points takes 8 + 200 * 12 = 2408 bytes, which still fits one record.
int32_t WriteTrailChunkRecord(UserDataStore& store, uint16_t trail_number, const DSTrailSection& section,
                              uint32_t sequence_number, int32_t& offset) {
    return WriteRecord(store, kTrailChunkRecord, offset, [&](BinaryStream& s) {
        StreamWriteU16(s, trail_number);
        StreamWriteU32(s, sequence_number);
        StreamWriteU16(s, static_cast<uint16_t>(section.PointCount()));
        for (int16_t i = 0; i < section.PointCount(); ++i) {
            const MPosition& point = section.PositionAt(i);
            const bool continuous = section.GetContinuous(i);
            // The short form has no room for a flag and is read back as continuous, so a point
            // that starts a new line cannot use it.
            if (i > 0 && continuous) {
                const MPosition& previous = section.PositionAt(static_cast<int16_t>(i - 1));
                const int32_t d_lon = MercatorLonDelta(point.MLon, previous.MLon);
                // Taken in 64 bits, as two far latitudes can differ by more than 32 bits hold.
                // Unlike the longitude it is not wrapped.
                const int64_t d_lat = static_cast<int64_t>(point.MLat) - previous.MLat;
                if (d_lon >= -kDeltaLimit && d_lon <= kDeltaLimit && d_lat >= -kDeltaLimit && d_lat <= kDeltaLimit) {
                    StreamWriteU16(s, static_cast<uint16_t>(d_lon));
                    StreamWriteU16(s, static_cast<uint16_t>(d_lat));
                    continue;
                }
            }
            StreamWriteU16(s, kAbsolutePoint);
            // A continuous point also lands here when it is first in the chunk or too far from the
            // last one, so the flag has to be stored and cannot be assumed 0.
            StreamWriteU16(s, continuous ? 1 : 0);
            WriteMPosition(s, point);
        }
    });
}

bool ReadTrailChunkRecord(BinaryStream& s, uint16_t& trail_number, uint32_t& sequence_number, DSTrailSection& section) {
    StreamReadU16(s, trail_number);
    StreamReadU32(s, sequence_number);
    uint16_t n = 0;
    StreamReadU16(s, n);
    // Counts each point at its shortest, so long points can still run past the end of the record;
    // the test after the loop catches that.
    if (!CountFits(s, n, kTrailChunkPoints, kDeltaPointBytes)) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    section.SetPointCount(static_cast<int16_t>(n));
    MPosition previous;
    for (int16_t i = 0; i < section.PointCount(); ++i) {
        MPosition& point = section.PositionAt(i);
        uint16_t first = 0;
        StreamReadU16(s, first);
        // The first word decides the form: this value means a long point, and any other is the
        // longitude step of a short one.
        if (first == kAbsolutePoint) {
            uint16_t flag = 0;
            StreamReadU16(s, flag);
            ReadMPosition(s, point);
            section.SetContinuous(i, flag == 1 ? 1 : 0);
        } else {
            uint16_t d_lat = 0;
            StreamReadU16(s, d_lat);
            // The casts to int16_t bring the sign back: 65526 becomes -10, so a latitude of 1000
            // turns into 990.
            point.MLon = LonStep(previous.MLon, static_cast<int16_t>(first));
            point.MLat = Wrapping(static_cast<int64_t>(previous.MLat) + static_cast<int16_t>(d_lat));
            section.SetContinuous(i, 1);
        }
        // Steps are relative to the point just rebuilt, in whichever form it came, so this must
        // run for long points too.
        previous = point;
    }
    return !s.Failed();
}

// Holds the name and order only; the groups of a mode have records of their own.
int32_t WriteModeRecord(UserDataStore& store, ModeID mode_id, const DSMode& mode, int32_t& offset) {
    return WriteRecord(store, kModeRecord, offset, [&](BinaryStream& s) {
        WriteEnumU16(s, mode_id);
        WriteCellString(s, mode.ModeName);
        StreamWriteU16(s, mode.ModeOrder);
    });
}

bool ReadModeRecord(BinaryStream& s, ModeID& mode_id, DSMode& mode) {
    ReadEnumU16(s, mode_id);
    ReadCellString(s, mode.ModeName);
    StreamReadU16(s, mode.ModeOrder);
    return !s.Failed();
}

int32_t WriteGroupRecord(UserDataStore& store, ModeID mode_id, GroupID group_id, const DSGroup& group,
                         int32_t& offset) {
    // The windows are dereferenced below, so places 0 to NumWindows - 1 must all be filled.
    assert(group.NumWindows >= 0 && group.NumWindows <= kMaxGroupWindows);
    return WriteRecord(store, kGroupRecord, offset, [&](BinaryStream& s) {
        WriteEnumU16(s, mode_id);
        WriteEnumU16(s, group_id);
        WriteCellString(s, group.GroupName);
        StreamWriteU16(s, group.GroupOrder);
        StreamWriteU16(s, static_cast<uint16_t>(group.NumWindows));
        for (int32_t i = 0; i < group.NumWindows && i < kMaxGroupWindows; ++i) {
            WriteWindow(s, *group.Windows[i]);
        }
    });
}

bool ReadGroupRecord(BinaryStream& s, ModeID& mode_id, GroupID& group_id, DSGroup& group) {
    ReadEnumU16(s, mode_id);
    ReadEnumU16(s, group_id);
    ReadCellString(s, group.GroupName);
    StreamReadU16(s, group.GroupOrder);
    uint16_t windows = 0;
    StreamReadU16(s, windows);
    if (!CountFits(s, windows, kMaxGroupWindows, kWindowBytes)) {
        return false;
    }
    // The loop does not stop at a failed read, so each place below this count gets a window object
    // even if the record turns out to be cut short.
    group.NumWindows = static_cast<int16_t>(windows);
    for (int32_t i = 0; i < windows; ++i) {
        CountedPtr<DSWindow> window = CountedNew<DSWindow>();
        ReadWindow(s, *window);
        group.Windows[i] = window;
    }
    return !s.Failed();
}

int32_t WriteOptionItemRecord(UserDataStore& store, int32_t option_id, int32_t item_number, const DSOptionItem& item,
                              int32_t& offset) {
    // Size is the number of bytes in use and may be smaller than the buffer behind it; only those
    // bytes are stored.
    assert(item.Size >= 0 && static_cast<uint32_t>(item.Size) <= item.Data.size);
    return WriteRecord(store, kOptionItemRecord, offset, [&](BinaryStream& s) {
        WriteEnumU16(s, option_id);
        StreamWriteU16(s, static_cast<uint16_t>(item_number));
        StreamWriteU16(s, static_cast<uint16_t>(item.Size));
        for (uint32_t i = 0; i < static_cast<uint32_t>(item.Size) && i < item.Data.size; ++i) {
            StreamWriteU8(s, item.Data[i]);
        }
    });
}

bool ReadOptionItemRecord(BinaryStream& s, int32_t& option_id, int32_t& item_number, MemoryStream& bytes) {
    ReadEnumU16(s, option_id);
    uint16_t item = 0;
    StreamReadU16(s, item);
    uint16_t n = 0;
    StreamReadU16(s, n);
    if (!CountFits(s, n, kRecordMaxDataLength, 1)) {
        return false;
    }
    item_number = item;
    // The buffer must be made large enough before Buffer() is handed to the read.
    bytes.Reserve(n);
    StreamReadBytes(s, bytes.Buffer(), n);
    bytes.SetReadPosition(0);
    bytes.SetWritePosition(n);
    // Clears the failure mark of the receiving stream only. Whether the record was whole is still
    // answered by s.
    bytes.ClearFailed();
    return !s.Failed();
}

int32_t WriteModeDirectoryRecord(UserDataStore& store, const ModeDirectory& directory, int32_t& offset) {
    assert(directory.NumModes >= 0 && directory.NumModes <= kMaxModes);
    return WriteRecord(store, kModeDirectoryRecord, offset, [&](BinaryStream& s) {
        StreamWriteU16(s, static_cast<uint16_t>(directory.NumModes));
        WriteEnumU16(s, directory.CurrentMode);
        for (int32_t m = 0; m < directory.NumModes && m < kMaxModes; ++m) {
            const ModeDirectoryMode& mode = directory.Modes[m];
            assert(mode.NumGroups >= 0 && mode.NumGroups <= kMaxModeGroups);
            WriteEnumU16(s, mode.Mode);
            StreamWriteU16(s, static_cast<uint16_t>(mode.NumGroups));
            WriteEnumU16(s, mode.CurrentGroup);
            for (int32_t g = 0; g < mode.NumGroups && g < kMaxModeGroups; ++g) {
                WriteEnumU16(s, mode.Groups[g].Group);
                StreamWriteU16(s, mode.Groups[g].CurrentWindow);
            }
        }
    });
}

bool ReadModeDirectoryRecord(BinaryStream& s, ModeDirectory& directory) {
    uint16_t modes = 0;
    StreamReadU16(s, modes);
    ReadEnumU16(s, directory.CurrentMode);
    // Tested after the current mode is read, so that the bytes still to come are those of the mode
    // entries alone.
    if (!CountFits(s, modes, kMaxModes, kDirectoryModeBytes)) {
        return false;
    }
    directory.NumModes = static_cast<int16_t>(modes);
    for (int32_t m = 0; m < modes; ++m) {
        ModeDirectoryMode& mode = directory.Modes[m];
        ReadEnumU16(s, mode.Mode);
        uint16_t groups = 0;
        StreamReadU16(s, groups);
        ReadEnumU16(s, mode.CurrentGroup);
        // A refusal here comes after NumModes and earlier modes were set, so the directory is then
        // only partly filled and must be dropped.
        if (!CountFits(s, groups, kMaxModeGroups, kDirectoryGroupBytes)) {
            return false;
        }
        mode.NumGroups = static_cast<int16_t>(groups);
        for (int32_t g = 0; g < groups; ++g) {
            ReadEnumU16(s, mode.Groups[g].Group);
            StreamReadU16(s, mode.Groups[g].CurrentWindow);
        }
    }
    return !s.Failed();
}

int32_t WriteCategoryRecord(UserDataStore& store, const CountedList<DSMajorCategory>& majors, int32_t& offset) {
    return WriteRecord(store, kCategoryRecord, offset, [&](BinaryStream& s) {
        // Counts go in front of their entries because the reader knows the end of a list only by
        // its count.
        StreamWriteU16(s, majors.Count());
        for (const DSMajorCategory* major = majors.First(); major != nullptr; major = majors.Next(major)) {
            WriteCategory(s, *major);
            StreamWriteU16(s, major->Minors.Count());
            for (const DSMinorCategory* minor = major->Minors.First(); minor != nullptr;
                 minor = major->Minors.Next(minor)) {
                WriteCategory(s, *minor);
            }
        }
    });
}

bool ReadCategoryRecord(BinaryStream& s, CountedList<DSMajorCategory>& majors) {
    majors.Clear();
    uint16_t major_count = 0;
    StreamReadU16(s, major_count);
    // The lists have no fixed table, so only the remaining bytes limit the count: 100 majors need
    // at least 900.
    bool whole = CountFits(s, major_count, UINT16_MAX, kCategoryBytes);
    for (int32_t i = 0; whole && i < major_count; ++i) {
        CountedPtr<DSMajorCategory> major = CountedNew<DSMajorCategory>();
        ReadCategory(s, *major);
        uint16_t minor_count = 0;
        StreamReadU16(s, minor_count);
        // A count that does not fit ends both loops through whole. The unfinished major is still
        // appended below, but the final test then clears the list.
        whole = CountFits(s, minor_count, UINT16_MAX, kMinorCategoryBytes);
        for (int32_t j = 0; whole && j < minor_count; ++j) {
            CountedPtr<DSMinorCategory> minor = CountedNew<DSMinorCategory>();
            ReadCategory(s, *minor);
            major->Minors.Append(minor.Get());
        }
        majors.Append(major.Get());
        whole = whole && !s.Failed();
    }
    if (!whole || s.Failed()) {
        majors.Clear();
        return false;
    }
    return true;
}

}  // namespace qp
