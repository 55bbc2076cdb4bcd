// Test helpers for records: streams filled with and read as byte strings, and
// trail sections given point by point.
#pragma once

#include <cstdint>
#include <vector>

#include "control/datastore/ds_records.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/stream_bytes.h"

namespace qp::testing {

// The next length bytes that the stream reads.
inline Bytes StreamData(BinaryStream& s, int32_t length) {
    Bytes data(static_cast<size_t>(length));
    StreamReadBytes(s, data.data(), length);
    return data;
}

struct Point {
    int32_t lat;
    int32_t lon;
    bool continuous;
};

inline DSTrailSection Section(const std::vector<Point>& points) {
    DSTrailSection section;
    section.SetPointCount(static_cast<int16_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        section.PositionAt(static_cast<int16_t>(i)) = {points[i].lat, points[i].lon};
        section.SetContinuous(static_cast<int16_t>(i), points[i].continuous ? 1 : 0);
    }
    return section;
}

}  // namespace qp::testing
