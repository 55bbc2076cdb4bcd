// The Registry Device over the files of a list.
#include "control/storage/registry_device.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/file_manager.h"

namespace qp {

// Shows the host files named in a list as the slots of a device. SetRegistryFilename stores the
// list's name in state shared by the process and has the manager poll; Mount reads the list into a
// new table and records which volumes hold its files. Later calls find their entry in that table
// by slot index, and a slot must be opened before ReadBlock can read it. GetSerialNumber compares
// the volumes found now with the identity stored before, which a new list or a failed read
// deliberately puts out of step.
RegistryShared& TheRegistryShared() {
    static RegistryShared* const shared = new RegistryShared;
    return *shared;
}

void RegistryResetShared() {
    RegistryShared& shared = TheRegistryShared();
    CellStringClear(shared.list_file_name);
    shared.list_file_name = CellString();
    for (uint16_t i = 0; i < shared.roots.count; ++i) {
        shared.roots.roots[i].clear();
    }
    shared.roots.count = 0;
    shared.volume_identity = kNoSerialNumber;
}

void SetRegistryFilename(const CellString& path) {
    {
        RecursiveLockGuard guard(FLDeviceLock());
        RegistryShared& shared = TheRegistryShared();
        shared.list_file_name = path;
        // kNoSerialNumber marks that no identity has been seen yet; counting it up would turn the
        // mark into an ordinary number.
        if (shared.volume_identity != kNoSerialNumber) {
            ++shared.volume_identity;
        }
    }
    // The inner block has ended, so this function no longer holds the device lock when it polls.
    if (FLManager* manager = TheFLManager()) {
        manager->Poll();
    }
}

RegistryDevice::RegistryDevice(uint16_t instance, uint16_t slot) : HostFileDevice(instance, slot) {
    device_type = kFlashDeviceRegistry;
    formatted = 1;
    block_size = kHostFileBlockSize;
    AllocateBlockBuffer(kHostFileBlockSize);
}

void RegistryDevice::Mount() {
    RegistryShared& shared = TheRegistryShared();
    if (CellStringLength(shared.list_file_name) == 0) {
        return;
    }
    KernelLockGuard guard;
    drives = platform::CurrentDrives();
    FILE* list = HostFileOpen(shared.list_file_name, drives, "rb");
    file_slot_count = 0;
    // RegistryListRead adds to the roots it is given, so those of the last mount must go first.
    for (uint16_t i = 0; i < shared.roots.count; ++i) {
        shared.roots.roots[i].clear();
    }
    shared.roots.count = 0;
    // A new table starts with fresh file ids and open counts. Once nothing refers to the old one,
    // the destructor of its entries closes their host files.
    table = CountedArrayNew<RegistryEntry>(kRegistryEntries);
    // A list that cannot be opened still mounts, as a device without files; with no roots, its
    // identity is 0.
    if (list != nullptr) {
        file_slot_count = RegistryListRead(list, table.Get(), kRegistryEntries, shared.roots);
        HostFileClose(list);
    }
    // The medium now mounted is the volume of these roots: the serial number
    // answers it from now on, until a new list or a failed read changes it
    // again. Left as it was (a new list's mark when the device was not
    // mounted before), the first answer would differ from the next and the
    // poll after the mount would take the registry for an exchanged medium.
    shared.volume_identity = RegistryVolumeIdentity(shared.roots, drives);
    free_bytes = 0;
    formatted = 1;
    ready = 1;
}

uint32_t RegistryDevice::GetFileSize(int16_t index) {
    return Valid(index) ? HostPathFileSize(table[index].path, drives) : 0;
}

uint16_t RegistryDevice::GetFileType(int16_t index) {
    return Valid(index) ? static_cast<uint16_t>(table[index].file_type) : 0;
}

CellString RegistryDevice::GetFileName(int16_t index) {
    return Valid(index) ? table[index].path : CellString();
}

CellString RegistryDevice::GetDeviceName() {
    return CellStringFromText("Registry Device", -1);
}

bool RegistryDevice::OpenFile(int16_t index) {
    if (!Valid(index)) {
        return false;
    }
    RegistryEntry& entry = table[index];
    // Only the first open touches the host. If it fails, the count stays 0 and the next call tries
    // again.
    if (entry.open_count == 0) {
        entry.file = HostFileOpen(entry.path, drives, "rb");
        if (entry.file == nullptr) {
            return false;
        }
    }
    ++entry.open_count;
    return true;
}

void RegistryDevice::CloseFile(int16_t index) {
    // A close without a matching open is ignored, so the count cannot fall below 0.
    if (!Valid(index) || table[index].open_count <= 0) {
        return;
    }
    RegistryEntry& entry = table[index];
    if (--entry.open_count == 0) {
        HostFileClose(entry.file);
    }
}

bool RegistryDevice::IsFileId(int16_t index, uint32_t file_id) {
    return Valid(index) && table[index].file_id == file_id;
}

void RegistryDevice::SetFileId(int16_t index, uint32_t file_id) {
    if (Valid(index)) {
        table[index].file_id = file_id;
    }
}

uint32_t RegistryDevice::GetFileId(int16_t index) {
    return Valid(index) ? table[index].file_id : kNoFileId;
}

uint8_t* RegistryDevice::ReadBlock(int16_t index, uint32_t offset) {
    if (Valid(index) && table[index].file != nullptr &&
        HostFileReadAt(table[index].file, offset, block_buffer.data.Get(), block_size)) {
        return block_buffer.data.Get();
    }
    KernelLockGuard guard;
    ++TheRegistryShared().volume_identity;
    return nullptr;
}

uint32_t RegistryDevice::GetSerialNumber() {
    KernelLockGuard guard;
    RegistryShared& shared = TheRegistryShared();
    // Uses the drives as they are now, not those kept at the mount, so pointing a drive letter at
    // another volume shows as a change.
    const uint32_t identity = RegistryVolumeIdentity(shared.roots, platform::CurrentDrives());
    if (shared.volume_identity == kNoSerialNumber) {
        shared.volume_identity = identity;
        return identity;
    }
    // For example, with 40 stored, a failed read makes it 41. This call finds 40, stores 40 and
    // answers 41; the next call answers 40 again.
    if (identity != shared.volume_identity) {
        shared.volume_identity = identity;
        return identity + 1;
    }
    return identity;
}

}  // namespace qp
