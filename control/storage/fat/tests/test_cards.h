// Cards for the FAT engine's tests, benchmark and fuzz target: one over a host
// image file, one over sectors in memory, and a slot table holding one card.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "control/storage/fat/fat_device.h"

namespace qp::fat_testing {

// A card over a host image file; the capacity is the file's size.
class FileCard final : public FatCard {
public:
    explicit FileCard(const std::string& path);
    ~FileCard();
    FileCard(const FileCard&) = delete;
    FileCard& operator=(const FileCard&) = delete;

    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    uint32_t GetDeviceType() override { return FatCardImageDeviceType; }
    bool IsReady() override { return fd_ >= 0; }
    uint32_t GetSectorSize() override { return FatSectorSize; }
    uint32_t GetCapacity() override { return capacity_; }
    const uint8_t* ReadSector(uint32_t address) override;
    bool WriteSector(uint32_t address, const uint8_t* data) override;

    uint64_t reads = 0;
    uint64_t writes = 0;

private:
    int fd_ = -1;
    uint32_t capacity_ = 0;
    uint8_t buffer_[FatSectorSize] = {};
};

// A card of `sectors` sectors held in memory; sectors never written read as
// zeros. Transfers can be made to fail from a given count on.
class MemoryCard final : public FatCard {
public:
    explicit MemoryCard(uint32_t sectors) : sectors_(sectors) {}

    uint32_t GetDeviceType() override { return device_type; }
    bool IsReady() override { return ready; }
    uint32_t GetSectorSize() override { return sector_size; }
    uint32_t GetCapacity() override { return sectors_ * FatSectorSize; }
    const uint8_t* ReadSector(uint32_t address) override;
    bool WriteSector(uint32_t address, const uint8_t* data) override;
    bool GetIdentification(CellString& text, uint32_t& serial) override {
        if (identification == nullptr) {
            return false;
        }
        text = CellStringFromText(identification, -1);
        serial = serial_number;
        return true;
    }

    // Direct access for building and checking images.
    uint8_t* Sector(uint32_t sector);
    [[nodiscard]] bool HasSector(uint32_t sector) const { return data_.count(sector) != 0; }

    uint32_t device_type = FatCardImageDeviceType;
    uint32_t sector_size = FatSectorSize;
    bool ready = true;
    const char* identification = nullptr;
    uint32_t serial_number = 0;
    uint64_t transfers = 0;
    uint64_t fail_after = UINT64_MAX;  // transfers that succeed before every further one fails
    uint64_t outside = 0;              // transfers asked for past the card's end

private:
    bool Reachable(uint32_t address);

    uint32_t sectors_;
    std::map<uint32_t, std::array<uint8_t, FatSectorSize>> data_;
    uint8_t buffer_[FatSectorSize] = {};
};

// The device slots with one card in slot 0; counts what is held.
class OneCardSlots final : public FatDeviceSlots {
public:
    explicit OneCardSlots(FatCard* card) : card_(card) { FatSetDeviceSlots(this); }
    ~OneCardSlots() { FatSetDeviceSlots(nullptr); }
    OneCardSlots(const OneCardSlots&) = delete;
    OneCardSlots& operator=(const OneCardSlots&) = delete;

    FatCard* HoldDevice(uint16_t drive) override;
    void ReleaseDevice(FatCard* card) override;

    int held = 0;        // references now held
    int most_held = 0;   // the most ever held at once
    uint64_t holds = 0;  // references handed out

private:
    FatCard* card_;
};

}  // namespace qp::fat_testing
