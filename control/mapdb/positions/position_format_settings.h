// The position-format settings of a unit: item 0 of data-store option 17 on a
// host, read with its defaults written back when the host has none.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr uint32_t kPositionFormatOption = 17;

struct PositionFormatSettings {
    int32_t Format = 1;
    // Stored and read back; nothing in the control reads it.
    int32_t Reserved = 3;
    int32_t DatumRow = 0;
    MPosition MapFixReference;
    // The chart scale's denominator; below 1 there is no Map Fix.
    int32_t MapFixScale = 0;
    uint16_t LoranGRI = 9610;
    uint8_t LoranSecondary1 = 'X';
    uint8_t LoranSecondary2 = 'Y';
};

// 22 bytes: u16 format, u16 reserved, u16 datum row, u32 MLat, u32 MLon,
// u32 chart scale, u16 GRI, u8 secondary 1, u8 secondary 2.
BinaryStream& WritePositionFormatSettings(BinaryStream& s, const PositionFormatSettings& settings);
// The u16 fields are widened with their sign; fields that are not there keep
// what the record held.
BinaryStream& ReadPositionFormatSettings(BinaryStream& s, PositionFormatSettings& settings);

// The host's settings; when it has none, the defaults, which are then stored
// there (a failure to store them is not reported).
void GetPositionFormatSettings(const MessageAddress& host, PositionFormatSettings& settings);

}  // namespace qp
