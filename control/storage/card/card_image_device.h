// CardImageFile: a memory card emulated by a host image file of 512-byte
// sectors, 8 MiB long; numbers 0 to 2 are cards, later numbers empty positions.
// Also the image files of the emulated devices, named after the host program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "control/storage/card/card_volume.h"

namespace qp {

inline constexpr uint32_t kCardImageCapacity = 0x800000;
inline constexpr uint16_t kCardImageSectorSize = 512;
inline constexpr uint16_t kCardImageCards = 3;

// The emulator's image path that the firmware start derived (the host
// program's path without its extension, and ".fl0") with its end replaced by
// `tail` and then its last character by the digit of the instance; empty
// before the firmware started.
[[nodiscard]] std::string EmulatorImageName(std::string_view tail, uint16_t instance);
// Opens an image for reading and updating, creating it empty when it is
// missing; null when neither works (or for no path). Under the kernel lock.
[[nodiscard]] FILE* OpenEmulatorImage(const std::string& path);

class CardImageFile : public CardVolume {
public:
    CardImageFile(uint16_t instance, uint16_t slot);
    ~CardImageFile() override;

    void Mount() override;
    [[nodiscard]] bool PollPresent() override { return instance_number < kCardImageCards; }
    // A card image never changes.
    [[nodiscard]] uint32_t GetSerialNumber() override { return 0; }
    void GetCardSize(uint32_t& card_capacity) override;
    [[nodiscard]] const uint8_t* ReadSector(uint32_t address) override;
    [[nodiscard]] bool WriteSector(uint32_t address, const uint8_t* data) override;

private:
    FILE* image_ = nullptr;
};

}  // namespace qp
