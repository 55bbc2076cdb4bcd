// The device factory: one instance counter per kind, and the kinds that this
// build can make.
#include <algorithm>
#include <iterator>

#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/background_map_device.h"
#include "control/storage/card/card_image_device.h"
#include "control/storage/card/internal_flash_device.h"
#include "control/storage/card/parallel_port_card_reader.h"
#include "control/storage/map_directory_device.h"
#include "control/storage/registry_device.h"
#include "control/storage/single_file_device.h"
#include "control/storage/storage_device.h"

namespace qp {
namespace {

// Makes the storage device for a slot and numbers the devices of each kind. Create turns the slot
// into a kind, hands MakeDevice that kind's counter as the instance number, and raises the counter
// afterwards. The counters belong to the whole process and do not fall when a device goes away;
// RestartInstanceNumbers sets them back to 0.
uint16_t g_instances[kFlashDeviceKinds] = {};

CountedPtr<StorageDevice> MakeDevice(uint32_t kind, uint16_t instance, uint16_t slot_index) {
    switch (kind) {
        case kFlashDeviceBackgroundMap:
            return CountedNew<BackgroundMapDevice>(instance, slot_index);
        case kFlashDeviceMapDirectory:
            return CountedNew<MapDirectoryDevice>(instance, slot_index);
        case kFlashDeviceInternalFlash:
            return CountedNew<InternalFlashDevice>(instance, slot_index);
        case kFlashDeviceCardImageFile:
            return CountedNew<CardImageFile>(instance, slot_index);
        case kFlashDeviceCardReader:
            return CountedNew<ParallelPortCardReader>(instance, slot_index);
        case kFlashDeviceRegistry:
            return CountedNew<RegistryDevice>(instance, slot_index);
        case kFlashDeviceSingleFile:
            return CountedNew<SingleFileDevice>(instance, slot_index);
        default:
            return nullptr;
    }
}

}  // namespace

CountedPtr<StorageDevice> StorageDevice::Create(int16_t device_slot, uint16_t slot_index) {
    // The slot's range is tested first because it indexes FLSlotKinds; the kind is tested next
    // because it indexes g_instances.
    if (device_slot < 0 || device_slot >= kFLDeviceSlots || FLSlotKinds[device_slot] >= kFlashDeviceKinds) {
        return nullptr;
    }
    const uint32_t kind = FLSlotKinds[device_slot];
    CountedPtr<StorageDevice> device = MakeDevice(kind, g_instances[kind], slot_index);
    // A kind that MakeDevice does not know uses up no number, so the devices made of one kind are
    // numbered 0, 1, 2 without gaps.
    if (device) {
        ++g_instances[kind];
    }
    return device;
}

void StorageDevice::RestartInstanceNumbers() {
    std::fill(std::begin(g_instances), std::end(g_instances), uint16_t{0});
}

}  // namespace qp
