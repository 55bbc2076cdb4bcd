// The card image device: sectors of a host image file under the kernel lock.
#include "control/storage/card/card_image_device.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/host_file.h"

namespace qp {

// The tail overwrites as many characters as it has, then the digit overwrites the last one:
// "unit.fl0" with tail "abc" and instance 2 becomes "unit.ab2", with an empty tail "unit.fl2".
// Instance 12 also gives 2. The length check covers an empty name too, which has no last character
// to replace.
std::string EmulatorImageName(std::string_view tail, uint16_t instance) {
    std::string name = FlashImageFileName();
    if (name.size() < tail.size() + 1) {
        return {};
    }
    name.replace(name.size() - tail.size(), tail.size(), tail);
    name.back() = static_cast<char>('0' + instance % 10);
    return name;
}

FILE* OpenEmulatorImage(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    KernelLockGuard guard;
    // This mode needs an existing file and keeps its contents. The second mode empties the file,
    // so it may only follow a failed first try.
    FILE* file = std::fopen(path.c_str(), "rb+");
    return file != nullptr ? file : std::fopen(path.c_str(), "wb+");
}

CardImageFile::CardImageFile(uint16_t instance, uint16_t slot) : CardVolume(instance, slot) {
    device_type = kFlashDeviceCardImageFile;
}

CardImageFile::~CardImageFile() {
    HostFileClose(image_);
}

void CardImageFile::Mount() {
    // A remount keeps the image that is already open; the destructor closes it.
    if (image_ == nullptr && instance_number < kCardImageCards) {
        image_ = OpenEmulatorImage(EmulatorImageName("", instance_number));
    }
    CardVolume::Mount();
}

void CardImageFile::GetCardSize(uint32_t& card_capacity) {
    // Zero is the answer for "no card": CardVolume::Mount then marks the device not ready.
    card_capacity = 0;
    if (instance_number >= kCardImageCards || image_ == nullptr) {
        return;
    }
    card_capacity = kCardImageCapacity;
    block_size = kCardImageSectorSize;
    AllocateBlockBuffer(kCardImageSectorSize);
}

const uint8_t* CardImageFile::ReadSector(uint32_t address) {
    // A sector past the end of a short image reads as zeros.
    uint8_t* buffer = block_buffer.data.Get();
    return buffer != nullptr && address <= kCardImageCapacity - kCardImageSectorSize &&
                   HostFileReadAt(image_, address, buffer, kCardImageSectorSize)
               ? buffer
               : nullptr;
}

bool CardImageFile::WriteSector(uint32_t address, const uint8_t* data) {
    // Comparing with capacity less one sector avoids an overflow of address + 512; the last
    // accepted address is 0x7FFE00.
    if (address > kCardImageCapacity - kCardImageSectorSize ||
        !HostFileWriteAt(image_, address, data, kCardImageSectorSize)) {
        return false;
    }
    KernelLockGuard guard;
    return std::fflush(image_) == 0;
}

}  // namespace qp
