// The file manager object: its devices, its file table and the device poll.
#include "control/storage/file_manager.h"

#include <optional>

#include "control/runtime/counted_heap.h"
#include "control/storage/registry_device.h"

namespace qp {
namespace {

std::optional<FLManager>& Storage() {
    static std::optional<FLManager>* const manager = new std::optional<FLManager>;
    return *manager;
}

bool EvictCachedBlock() {
    FLManager* manager = TheFLManager();
    return manager != nullptr && manager->cache.EvictOne();
}

bool IsLive(const FLFileTableEntry& entry) {
    return entry.device_slot >= 0 && entry.file_slot_index >= 0;
}

}  // namespace

FLManager* TheFLManager() {
    std::optional<FLManager>& manager = Storage();
    return manager ? &*manager : nullptr;
}

BlockCache* FLBlockCache() {
    FLManager* manager = TheFLManager();
    return manager != nullptr ? &manager->cache : nullptr;
}

void FLManagerLoad() {
    FLManagerUnload();
    RegistryResetShared();
    Storage().emplace();
    HeapSetEvictHook(&EvictCachedBlock);
}

void FLManagerUnload() {
    if (!Storage()) {
        return;
    }
    HeapSetEvictHook(nullptr);
    Storage().reset();
    RegistryResetShared();
}

FLManager::FLManager() {
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        devices[slot] = StorageDevice::Create(slot, static_cast<uint16_t>(slot));
    }
}

FLManager::~FLManager() = default;

CountedPtr<StorageDevice> FLManager::Device(int16_t device_slot) {
    if (device_slot < 0 || device_slot >= kFLDeviceSlots) {
        return nullptr;
    }
    return devices[device_slot];
}

StorageDevice* FLManager::ReadyDevice(int16_t device_slot) {
    if (device_slot < 0 || device_slot >= kFLDeviceSlots || !devices[device_slot] || !devices[device_slot]->ready) {
        return nullptr;
    }
    return devices[device_slot].Get();
}

void FLManager::Poll() {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    if (polling_suspended) {
        return;
    }
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        StorageDevice* device = devices[slot].Get();
        if (device == nullptr || !device->ready || device->GetSerialNumber() == serial_numbers[slot]) {
            continue;
        }
        // The medium was exchanged or removed.
        device->ResetFileBuffers();
        RemoveDeviceFiles(slot);
        device->ready = 0;
        device->formatted = 0;
        device->free_bytes = 0;
    }
    PollDevices();
}

void FLManager::PollDevices() {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    for (const CountedPtr<StorageDevice>& device : devices) {
        if (device && !device->ready) {
            device->StartDetect();
        }
    }
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        StorageDevice* device = devices[slot].Get();
        if (device == nullptr || device->ready) {
            continue;
        }
        if (device->PollPresent()) {
            device->Mount();
        }
        if (!device->ready) {
            continue;
        }
        const uint32_t serial = device->GetSerialNumber();
        if (serial == kNoSerialNumber) {
            // Ready without file ids: the next poll drops and mounts it again.
            serial_numbers[slot] = 0;
            continue;
        }
        serial_numbers[slot] = serial;
        AssignFileIds(slot);
    }
}

void FLManager::AssignFileIds(int16_t device_slot) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    StorageDevice* device = devices[device_slot].Get();
    // Entries before the last one taken stay taken while the lock is held.
    int32_t free = 0;
    for (uint16_t i = 0; i < device->file_slot_count && i <= 0x7FFF; ++i) {
        const auto index = static_cast<int16_t>(i);
        if (!device->FileExists(index)) {
            continue;
        }
        free = FindFreeEntryFrom(free);
        if (free < 0) {
            break;
        }
        device->SetFileId(index, next_file_id);
        file_table[free] = FLFileTableEntry{next_file_id, device_slot, index, 0};
        ++next_file_id;
    }
}

void FLManager::FreeEntry(FLFileTableEntry& entry) {
    entry.file_id = next_file_id++;
    entry.device_slot = -1;
    entry.file_slot_index = -1;
    entry.open_for_write = 0;
}

void FLManager::RemoveDeviceFiles(int16_t device_slot) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    bool freed = false;
    for (FLFileTableEntry& entry : file_table) {
        if (entry.device_slot != device_slot) {
            continue;
        }
        FreeEntry(entry);
        freed = true;
    }
    if (freed) {
        cache.Clear();
    }
}

int16_t FLManager::FindFileId(uint32_t file_id, int16_t& device_slot, int16_t& index) {
    RecursiveLockGuard guard(manager_lock);
    for (int32_t i = 0; i < kFLFileTableEntries; ++i) {
        const FLFileTableEntry& entry = file_table[i];
        if (entry.file_id == file_id && IsLive(entry)) {
            device_slot = entry.device_slot;
            index = entry.file_slot_index;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

bool FLManager::IsFileIdKnown(uint32_t file_id, int16_t& device_slot, int16_t& index) {
    return FindFileId(file_id, device_slot, index) >= 0;
}

int16_t FLManager::FindFreeEntry() {
    return FindFreeEntryFrom(0);
}

int16_t FLManager::FindFreeEntryFrom(int32_t start) {
    RecursiveLockGuard guard(manager_lock);
    for (int32_t i = start; i < kFLFileTableEntries; ++i) {
        if (file_table[i].device_slot == -1) {
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

void FLManager::DropFile(uint32_t file_id) {
    RecursiveLockGuard guard(manager_lock);
    int16_t slot;
    int16_t index;
    const int16_t entry = FindFileId(file_id, slot, index);
    if (entry < 0) {
        return;
    }
    FreeEntry(file_table[entry]);
}

bool FLManager::IsOpenForWrite(uint32_t file_id) {
    RecursiveLockGuard guard(manager_lock);
    int16_t slot;
    int16_t index;
    const int16_t entry = FindFileId(file_id, slot, index);
    return entry >= 0 && file_table[entry].open_for_write != 0;
}

void FLManager::SetOpenForWrite(uint32_t file_id, uint8_t mark) {
    RecursiveLockGuard guard(manager_lock);
    int16_t slot;
    int16_t index;
    const int16_t entry = FindFileId(file_id, slot, index);
    if (entry >= 0) {
        file_table[entry].open_for_write = mark;
    }
}

void FLManager::SetPollingSuspended(uint8_t value) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    polling_suspended = value;
}

}  // namespace qp
