// The file manager object: its devices, its file table and the device poll.
#include "control/storage/file_manager.h"

#include <optional>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/flash_programmer_task.h"
#include "control/storage/flash_task.h"
#include "control/storage/registry_device.h"

namespace qp {
namespace {

// Owns the single file manager and keeps its file table in step with the media in the slots.
// Loading builds the manager, then hooks it into the heap, the firmware calls and the task table;
// unloading undoes this in reverse. Poll frees the entries of a device whose serial number
// changed; PollDevices then mounts what is not ready and has AssignFileIds list the files. File
// ids come from one growing counter. Where both locks are needed, the device lock is taken first.
// The holder below is never deleted, so its destructor does not run at exit.
std::optional<FLManager>& Storage() {
    static std::optional<FLManager>* const manager = new std::optional<FLManager>;
    return *manager;
}

bool EvictCachedBlock() {
    FLManager* manager = TheFLManager();
    return manager != nullptr && manager->cache.EvictOne();
}

void RequestDevicePoll() {
    if (FLManager* manager = TheFLManager()) {
        manager->RequestPoll();
    }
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
    // Unloading first lets a second load start afresh; emplace would otherwise destroy the old
    // manager while the hooks are still installed.
    FLManagerUnload();
    RegistryResetShared();
    StorageDevice::RestartInstanceNumbers();
    Storage().emplace();
    HeapSetEvictHook(&EvictCachedBlock);
    SetFirmwareCall(FirmwareCall::DevicePoll, &RequestDevicePoll);
    SetWakeGroup(WakeGroup::FileManager, &TheFLManager()->programmer_wakeup);
    SetTaskEntry(kFlashTask, &FlashTask);
    SetTaskEntry(kFlashProgrammerTask, &FlashProgrammerTask);
}

void FLManagerUnload() {
    if (!Storage()) {
        return;
    }
    SetTaskEntry(kFlashProgrammerTask, nullptr);
    SetTaskEntry(kFlashTask, nullptr);
    SetWakeGroup(WakeGroup::FileManager, nullptr);
    SetFirmwareCall(FirmwareCall::DevicePoll, nullptr);
    HeapSetEvictHook(nullptr);
    // The wake group held a raw pointer to programmer_wakeup inside the manager, so it had to be
    // cleared before this destroys it.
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
    bool freed = false;
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        StorageDevice* device = devices[slot].Get();
        if (device == nullptr || !device->ready || device->GetSerialNumber() == serial_numbers[slot]) {
            continue;
        }
        // The medium was exchanged or removed.
        device->ResetFileBuffers();
        // The call stands left of ||, so it runs for every changed slot even when an earlier one
        // has already set freed.
        freed = FreeDeviceEntries(slot) || freed;
        // Clearing ready is what makes PollDevices below detect and mount this slot again within
        // the same poll.
        device->ready = 0;
        device->formatted = 0;
        device->free_bytes = 0;
        NotifyDeviceRemoved(slot);
    }
    // A remount tells of the files once for both the old and the new medium.
    if (!PollDevices() && freed) {
        NotifyFilesChanged();
    }
}

bool FLManager::PollDevices() {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    // Detection is started on all waiting devices before the loop below asks the first one whether
    // a medium is present.
    for (const CountedPtr<StorageDevice>& device : devices) {
        if (device && !device->ready) {
            device->StartDetect();
        }
    }
    bool files_changed = false;
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        StorageDevice* device = devices[slot].Get();
        if (device == nullptr || device->ready) {
            continue;
        }
        if (device->PollPresent()) {
            device->Mount();
        }
        // Success is read from ready, so an absent medium and a failed mount both end here and are
        // tried again at the next poll.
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
        NotifyNewDeviceReady(slot);
        AssignFileIds(slot);
        files_changed = true;
    }
    if (files_changed) {
        NotifyFilesChanged();
    }
    return files_changed;
}

// The slot must hold a device. Files are taken in index order and get consecutive ids, the same id
// going to the device and to the table entry.
void FLManager::AssignFileIds(int16_t device_slot) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    StorageDevice* device = devices[device_slot].Get();
    // Entries before the last one taken stay taken while the lock is held.
    int32_t free = 0;
    table_unlisted[device_slot] = 0;
    for (uint16_t i = 0; i < device->file_slot_count && i <= 0x7FFF; ++i) {
        const auto index = static_cast<int16_t>(i);
        if (!device->FileExists(index)) {
            continue;
        }
        if (free >= 0) {
            // The search resumes at the last entry taken: with only entries 0 to 4 in use, the
            // first file gets 5, and the next search starts at 5, finds it taken and gives 6. Once
            // it answers -1 it is not repeated, and the remaining files are only counted.
            free = FindFreeEntryFrom(free);
        }
        if (free < 0) {
            // Counted, so that a listing can say what it leaves out.
            ++table_unlisted[device_slot];
            continue;
        }
        device->SetFileId(index, next_file_id);
        file_table[free] = FLFileTableEntry{next_file_id, device_slot, index, 0};
        ++next_file_id;
    }
}

void FLManager::FreeEntry(FLFileTableEntry& entry) {
    // Freeing uses up an id as well: with next_file_id at 12, the entry keeps 12 and the counter
    // moves to 13.
    entry.file_id = next_file_id++;
    entry.device_slot = -1;
    entry.file_slot_index = -1;
    entry.open_for_write = 0;
}

bool FLManager::FreeDeviceEntries(int16_t device_slot) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    bool freed = false;
    table_unlisted[device_slot] = 0;
    for (FLFileTableEntry& entry : file_table) {
        if (entry.device_slot != device_slot) {
            continue;
        }
        // The row must be looked up before FreeEntry, which overwrites the index and file id it is
        // found by.
        int32_t row = FindOpenWrite(entry.file_slot_index, entry.file_id);
        if (row >= 0) {
            SubscriberTableRemoveAt(open_write, row);
        }
        FreeEntry(entry);
        freed = true;
    }
    if (freed) {
        cache.Clear();
    }
    return freed;
}

void FLManager::RemoveDeviceFiles(int16_t device_slot) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    if (FreeDeviceEntries(device_slot)) {
        NotifyFilesChanged();
    }
}

int32_t FLManager::FindOpenWrite(int16_t index, uint32_t file_id) {
    RecursiveLockGuard guard(FLDeviceLock());
    for (int32_t row = 0; row < SubscriberTableCount(open_write); ++row) {
        // The index alone is not enough, since files on two devices can share it; the file id
        // settles which one is meant.
        if (SubscriberTableRowAt(open_write, row).id == static_cast<uint32_t>(index) &&
            OpenWriteStream(row)->file_id == file_id) {
            return row;
        }
    }
    return -1;
}

CountedPtr<FLOutputStream> FLManager::OpenWriteStream(int32_t row) {
    // The cast is unchecked, so every row added to open_write must carry an FLOpenWrite.
    return static_cast<FLOpenWrite*>(SubscriberTableRowAt(open_write, row).attachment.Get())->stream;
}

int16_t FLManager::FindFileId(uint32_t file_id, int16_t& device_slot, int16_t& index) {
    RecursiveLockGuard guard(manager_lock);
    for (int32_t i = 0; i < kFLFileTableEntries; ++i) {
        const FLFileTableEntry& entry = file_table[i];
        // A free entry also holds a file id, so a matching id counts only when the entry is live.
        // Without a match the out parameters are left untouched, so callers must test the result
        // first.
        if (entry.file_id == file_id && entry.IsLive()) {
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
    NotifyFilesChanged();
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
    // Taking both locks makes this wait for a Poll running in another task, and the next Poll sees
    // the new value. PollDevices called directly does not look at it.
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    polling_suspended = value;
}

}  // namespace qp
