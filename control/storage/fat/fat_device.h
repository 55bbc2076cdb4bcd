// The FAT engine's only way to a card: the device that stands in the file
// manager's slot of the same number as the engine's drive, reached sector by
// sector through what the card volume offers.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

// Sector size of the cards and of every engine buffer.
inline constexpr uint32_t FatSectorSize = 512;

// Device type codes of the devices that hold a card (a card image file, the
// card in the parallel-port reader); any other device is not a card.
inline constexpr uint32_t FatCardImageDeviceType = 2;
inline constexpr uint32_t FatCardReaderDeviceType = 3;

// What the engine uses of a card volume.
class FatCard {
public:
    [[nodiscard]] virtual uint32_t GetDeviceType() = 0;
    // The device's ready byte: a card answered with a capacity.
    [[nodiscard]] virtual bool IsReady() = 0;
    // The card's sector size (its block size field) and capacity in bytes.
    [[nodiscard]] virtual uint32_t GetSectorSize() = 0;
    [[nodiscard]] virtual uint32_t GetCapacity() = 0;
    // One sector at a byte address into the card's own buffer; null on failure.
    [[nodiscard]] virtual const uint8_t* ReadSector(uint32_t address) = 0;
    [[nodiscard]] virtual bool WriteSector(uint32_t address, const uint8_t* data) = 0;
    // The card's identification text and serial number, when it tells them.
    [[nodiscard]] virtual bool GetIdentification(CellString& /*text*/, uint32_t& /*serial*/) { return false; }

protected:
    ~FatCard() = default;
};

// The owner of the device slots lends the engine the card of a slot for one
// transfer; the held reference keeps the device alive until it is given back.
class FatDeviceSlots {
public:
    // The device in slot `drive`, held; null when the slot is empty.
    [[nodiscard]] virtual FatCard* HoldDevice(uint16_t drive) = 0;
    virtual void ReleaseDevice(FatCard* card) = 0;

protected:
    ~FatDeviceSlots() = default;
};

// Installs the slot owner (null: no devices).
void FatSetDeviceSlots(FatDeviceSlots* slots);

struct FatGeometry {
    uint32_t sectors;
    uint16_t heads;
    uint16_t sectors_per_track;
    uint32_t cylinders;
};

// Media present: the slot holds a card device whose ready byte is set.
[[nodiscard]] bool FatMediaPresent(uint16_t drive);
// Whole sectors of the device (sector n at byte n × the card's sector size).
// A failure sets the engine's error word to 500.
[[nodiscard]] bool FatReadSectors(uint16_t drive, uint32_t first, uint8_t* buffer, uint32_t count);
[[nodiscard]] bool FatWriteSectors(uint16_t drive, uint32_t first, const uint8_t* data, uint32_t count);
// Two heads, 32 sectors per track, cylinders from the capacity.
[[nodiscard]] bool FatDeviceGeometry(uint16_t drive, FatGeometry& geometry);

struct FatDeviceInfo {
    FatGeometry geometry;
    // Empty and 0 for a card that does not tell them.
    CellString identification;
    uint32_t serial_number;
};
// The geometry with the card's identification text and serial number.
[[nodiscard]] bool FatDeviceInformation(uint16_t drive, FatDeviceInfo& info);

}  // namespace qp
