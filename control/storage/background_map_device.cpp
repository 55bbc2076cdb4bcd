// The Background Map device over its host image.
#include "control/storage/background_map_device.h"

#include <cstring>
#include <string>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/file_types.h"
#include "control/storage/host_file.h"
#include "control/storage/host_path.h"

namespace qp {

BackgroundMapDevice::BackgroundMapDevice(uint16_t instance, uint16_t slot) : HostFileDevice(instance, slot) {
    device_type = kFlashDeviceBackgroundMap;
    file_slot_count = 1;
    formatted = 1;
    block_size = kImageDeviceBlockSize;
    AllocateBlockBuffer(kImageDeviceBlockSize);
}

BackgroundMapDevice::~BackgroundMapDevice() {
    HostFileClose(file);
}

void BackgroundMapDevice::Mount() {
    KernelLockGuard guard;
    HostFileClose(file);
    const std::string image = FlashImageFileName();
    if (image.size() >= 3) {
        const std::string name = image.substr(0, image.size() - 3) + "sp" + static_cast<char>('0' + instance_number);
        const CellString path = HostPathToCells(name);
        const platform::DriveTable no_drives;
        file = HostFileOpen(path, no_drives, "rb+");
        if (file == nullptr) {
            file = HostFileOpen(path, no_drives, "wb+");
        }
    }
    ready = 1;
}

uint16_t BackgroundMapDevice::GetFileType(int16_t) {
    return kFileTypeBackgroundMap;
}

CellString BackgroundMapDevice::GetFileName(int16_t) {
    return CellStringFromText("Background Map", -1);
}

CellString BackgroundMapDevice::GetDeviceName() {
    return CellStringFromText("ROM", -1);
}

void BackgroundMapDevice::SetFileId(int16_t index, uint32_t id) {
    if (index == 0) {
        file_id = id;
    }
}

uint8_t* BackgroundMapDevice::ReadBlock(int16_t, uint32_t offset) {
    // Past the image's end the map reads zeros; an image that cannot be read
    // answers no block, so that its failure is not taken for the map.
    uint8_t* buffer = block_buffer.data.Get();
    return HostFileReadAt(file, offset, buffer, block_size) ? buffer : nullptr;
}

}  // namespace qp
