// Runs the reader of a stored record type, or of a wire record, over a stream,
// keeping what it reads until the next call.
#pragma once

#include <cstdint>

#include "control/datastore/ds_records.h"
#include "control/datastore/memory_stream_block.h"
#include "control/datastore/stored_records.h"

namespace qpfuzz {

// Turns a kind number and a stream into one call of the matching reader, with the object's own
// fields as that reader's targets. Kinds that read the same type share a field: the stored
// waypoint and kind 10 both fill waypoint_. A later Read on the same object therefore starts from
// targets that may already hold data. What the readers return is dropped, so a caller learns the
// outcome from the stream.
class RecordReaders {
public:
    // Kinds 0 to 9 are the stored record types; 10 to 13 the wire records and
    // the memory-stream block.
    static constexpr int32_t kKinds = 14;

    // The stream is left where the reader stopped, so a caller that wants the record again must
    // restore the position and clear the failure itself.
    void Read(int32_t kind, qp::BinaryStream& s) {
        switch (kind) {
            case qp::kWaypointRecord:
                (void)qp::ReadWaypointRecord(s, number_, waypoint_);
                break;
            case qp::kIconRecord:
                (void)qp::ReadIconRecord(s, icon_);
                break;
            case qp::kRouteRecord:
                (void)qp::ReadRouteRecord(s, number_, route_);
                break;
            case qp::kTrailRecord:
                (void)qp::ReadTrailRecord(s, number_, trail_);
                break;
            case qp::kTrailChunkRecord:
                (void)qp::ReadTrailChunkRecord(s, number_, sequence_, section_);
                break;
            case qp::kModeRecord:
                (void)qp::ReadModeRecord(s, mode_id_, mode_);
                break;
            case qp::kGroupRecord:
                (void)qp::ReadGroupRecord(s, mode_id_, group_id_, group_);
                break;
            case qp::kOptionItemRecord:
                (void)qp::ReadOptionItemRecord(s, option_id_, item_number_, bytes_);
                break;
            case qp::kModeDirectoryRecord:
                (void)qp::ReadModeDirectoryRecord(s, directory_);
                break;
            case qp::kCategoryRecord:
                (void)qp::ReadCategoryRecord(s, majors_);
                break;
            // These four kinds are plain numbers just above the stored types. A new stored type
            // numbered 10 would collide with this case label and must move them and kKinds.
            case 10:
                qp::ReadWaypoint(s, waypoint_);
                break;
            case 11:
                qp::ReadIcon(s, icon_);
                break;
            case 12:
                qp::ReadTrailSection(s, section_);
                break;
            // Takes kind 13, and also any number no case names, such as -1 or 14.
            default:
                qp::ReadMemoryStreamBlock(s, bytes_);
                break;
        }
    }

private:
    uint16_t number_ = 0;
    uint32_t sequence_ = 0;
    qp::ModeID mode_id_ = 0;
    qp::GroupID group_id_ = 0;
    int32_t option_id_ = 0;
    int32_t item_number_ = 0;
    qp::DSWaypoint waypoint_;
    qp::DSIcon icon_;
    qp::DSRoute route_;
    qp::DSTrail trail_;
    qp::DSTrailSection section_;
    qp::DSMode mode_;
    qp::DSGroup group_;
    qp::MemoryStream bytes_;
    qp::ModeDirectory directory_;
    qp::CountedList<qp::DSMajorCategory> majors_;
};

}  // namespace qpfuzz
