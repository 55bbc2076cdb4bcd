// The two small settings records of the time and units options, kept as item 0
// of data-store options 4 and 18 on a host. Values are 16-bit on the wire and
// held widened with their sign.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr uint32_t kUnitsOption = 4;
inline constexpr uint32_t kOption18 = 18;

// Option 4: the speed unit first (0 miles per hour, 1 knots, 2 kilometres per
// hour), then five values that the drawing code reads.
struct Option4Record {
    std::array<int32_t, 6> values{0, 0, 0, 0, 0, 1};
    friend bool operator==(const Option4Record&, const Option4Record&) = default;
};

struct Option18Record {
    std::array<int32_t, 2> values{0, 0};
    friend bool operator==(const Option18Record&, const Option18Record&) = default;
};

// The six values as u16, then ten u16 zeros: 32 bytes.
BinaryStream& WriteOption4(BinaryStream& s, const Option4Record& record);
// The six values; those that are not there keep what the record held.
BinaryStream& ReadOption4(BinaryStream& s, Option4Record& record);
// The two values as u16: 4 bytes.
BinaryStream& WriteOption18(BinaryStream& s, const Option18Record& record);
BinaryStream& ReadOption18(BinaryStream& s, Option18Record& record);

// The host's record; when none is stored, the defaults, which are then stored.
void ReadOption4Record(const MessageAddress& host, Option4Record& record);
// The data store's status.
[[nodiscard]] int32_t WriteOption4Record(const MessageAddress& host, const Option4Record& record);
[[nodiscard]] int32_t WriteOption18Record(const MessageAddress& host, const Option18Record& record);

}  // namespace qp
