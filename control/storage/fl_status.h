// The file manager's status records, fields in the order in which they travel.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

struct FLDeviceStatus {
    uint32_t FlashDeviceType = 0;
    uint8_t Ready = 0;
    uint8_t Formatted = 0;
    uint32_t DeviceSize = 0;
    uint32_t BytesUsed = 0;
    uint16_t BlockSize = 0;
    uint16_t MaxNumFiles = 0;
};

struct FLExtendedDeviceStatus {
    uint32_t Type = 0;
    uint8_t Ready = 0;
    uint8_t Formatted = 0;
    uint32_t TotalSize = 0;
    uint32_t BytesUsed = 0;
    uint16_t BlockSize = 0;
    uint16_t MaxFiles = 0;
    // Non-zero when the card identification below is filled.
    uint8_t Extended = 0;
    uint32_t ManID = 0;
    CellString ProdName;
    uint16_t HWRev = 0;
    uint16_t FWRev = 0;
    uint32_t SerialNum = 0;
    uint16_t ManMonth = 0;
    uint16_t ManYear = 0;
};

struct FLFileStatus {
    uint32_t FileHandle = 0;
    uint32_t FileSize = 0;
    uint16_t DeviceID = 0;
    uint8_t OpenForWrite = 0;
    uint16_t Attributes = 0;
    // Held as 32 bits; travels as its low 16 bits.
    int32_t Type = 0;
    CellString FileName;
    // JulianTime.
    uint32_t ModifiedDate = 0;
};

}  // namespace qp
