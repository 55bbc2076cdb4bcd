// The engine's device layer: sectors of the card in the device slot of the
// drive's number, each transfer holding the device.
#include "control/storage/fat/fat_device.h"

#include <cstring>

#include "control/storage/fat/fat_internal.h"

namespace qp {

namespace {

FatDeviceSlots* device_slots = nullptr;

// Holds the card of a slot for one call and gives it back.
class HeldCard {
public:
    explicit HeldCard(uint16_t drive) : card_(device_slots ? device_slots->HoldDevice(drive) : nullptr) {
        if (card_ != nullptr) {
            const uint32_t type = card_->GetDeviceType();
            is_card_ = type == FatCardImageDeviceType || type == FatCardReaderDeviceType;
        }
    }
    ~HeldCard() {
        if (card_ != nullptr) {
            device_slots->ReleaseDevice(card_);
        }
    }
    HeldCard(const HeldCard&) = delete;
    HeldCard& operator=(const HeldCard&) = delete;

    // The card, when the slot holds a ready one with sectors the engine can
    // use. A card that is not ready may have been changed since the mount.
    FatCard* Card() const {
        return is_card_ && card_->IsReady() && card_->GetSectorSize() == FatSectorSize ? card_ : nullptr;
    }
    bool IsCard() const { return is_card_; }
    FatCard* Device() const { return card_; }

private:
    FatCard* card_;
    bool is_card_ = false;
};

bool TransferFailed() {
    fat::SetError(FatErrorDeviceTransfer);
    return false;
}

// Moves `count` sectors from `first` on, one `step` (card, byte address, index)
// each, while the card holds them and their byte addresses fit 32 bits.
template <typename Step>
bool EachSector(uint16_t drive, uint32_t first, uint32_t count, Step step) {
    HeldCard held(drive);
    FatCard* card = held.Card();
    if (card == nullptr) {
        return TransferFailed();
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = (static_cast<uint64_t>(first) + i) * FatSectorSize;
        if (address > 0xFFFFFFFFu - (FatSectorSize - 1) || !step(*card, static_cast<uint32_t>(address), i)) {
            return TransferFailed();
        }
    }
    return true;
}

}  // namespace

void FatSetDeviceSlots(FatDeviceSlots* slots) {
    device_slots = slots;
}

bool FatMediaPresent(uint16_t drive) {
    HeldCard held(drive);
    return held.IsCard() && held.Device()->IsReady();
}

bool FatReadSectors(uint16_t drive, uint32_t first, uint8_t* buffer, uint32_t count) {
    return EachSector(drive, first, count, [buffer](FatCard& card, uint32_t address, uint32_t i) {
        const uint8_t* sector = card.ReadSector(address);
        if (sector != nullptr) {
            std::memcpy(buffer + static_cast<size_t>(i) * FatSectorSize, sector, FatSectorSize);
        }
        return sector != nullptr;
    });
}

bool FatWriteSectors(uint16_t drive, uint32_t first, const uint8_t* data, uint32_t count) {
    return EachSector(drive, first, count, [data](FatCard& card, uint32_t address, uint32_t i) {
        return card.WriteSector(address, data + static_cast<size_t>(i) * FatSectorSize);
    });
}

namespace {

void CardGeometry(FatCard& card, FatGeometry& geometry) {
    geometry.sectors = card.GetCapacity() / FatSectorSize;
    geometry.heads = 2;
    geometry.sectors_per_track = 32;
    geometry.cylinders = geometry.sectors / 64;
}

}  // namespace

bool FatDeviceGeometry(uint16_t drive, FatGeometry& geometry) {
    HeldCard held(drive);
    FatCard* card = held.Card();
    if (card == nullptr) {
        return false;
    }
    CardGeometry(*card, geometry);
    return true;
}

bool FatDeviceInformation(uint16_t drive, FatDeviceInfo& info) {
    HeldCard held(drive);
    FatCard* card = held.Card();
    if (card == nullptr) {
        return false;
    }
    CardGeometry(*card, info.geometry);
    if (!card->GetIdentification(info.identification, info.serial_number)) {
        info.identification = CellString();
        info.serial_number = 0;
    }
    return true;
}

}  // namespace qp
