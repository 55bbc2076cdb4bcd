// The Internal Flash device: whole-file writes into slot buffers that reach the
// image at the end of the write, behind the write guard.
#include "control/storage/card/internal_flash_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/card/card_image_device.h"
#include "control/storage/file_manager.h"
#include "control/storage/file_types.h"
#include "control/storage/host_file.h"

namespace qp {

// Each slot of the fixed table takes a whole file in memory, and only EndWrite carries it to the
// host image. EnableWrite has to lift the guard first, and Mount has to open the image. CreateFile
// then picks the slot by file type and allocates its buffer, WriteBlock fills that buffer,
// ExtendFile moves the slot's write position on, and EndWrite stores the bytes and drops the
// buffer. Reads take another path: ReadBlock goes straight to the image, so data still in a slot
// buffer is not seen there.
InternalFlashDevice::InternalFlashDevice(uint16_t instance, uint16_t slot) : StorageDevice(instance, slot) {
    // file_ids_ has no initializer in the class, and CreateFile drops the old file of a slot whose
    // id is not kNoFileId, so the ids must start at that value.
    std::fill(std::begin(file_ids_), std::end(file_ids_), kNoFileId);
    device_type = kFlashDeviceInternalFlash;
    file_slot_count = kInternalFlashSlots;
    free_bytes = kInternalFlashSize;
    capacity = kInternalFlashSize;
    block_size = kInternalFlashBlockSize;
    formatted = 1;
    AllocateBlockBuffer(kInternalFlashBlockSize);
}

InternalFlashDevice::~InternalFlashDevice() {
    HostFileClose(image_);
}

void InternalFlashDevice::Mount() {
    // A second mount keeps the handle that is already open; the destructor closes it.
    if (image_ == nullptr) {
        image_ = OpenEmulatorImage(EmulatorImageName("am0", instance_number));
    }
    ready = 1;
}

// The size is the slot's whole region, not the length last written.
uint32_t InternalFlashDevice::GetFileSize(int16_t index) {
    return IsSlot(index) ? kInternalFlashTable[index].region_size : 0;
}

uint16_t InternalFlashDevice::GetFileType(int16_t index) {
    return IsSlot(index) ? static_cast<uint16_t>(kInternalFlashTable[index].file_type) : 0;
}

CellString InternalFlashDevice::GetFileName(int16_t index) {
    return IsSlot(index) ? CellStringFromText(kInternalFlashTable[index].name, -1) : CellString{};
}

CellString InternalFlashDevice::GetDeviceName() {
    return CellStringFromText("Internal Flash", -1);
}

uint32_t InternalFlashDevice::CreateFile(uint32_t file_id, const CellString&, uint32_t, uint16_t, uint16_t type,
                                         uint32_t planned_size, uint16_t& index) {
    // Set before any check, so every refusal leaves the caller without a slot.
    index = kNoFileSlot;
    if (write_guard_) {
        return kInternalFlashGuarded;
    }
    for (int16_t slot = 0; slot < kInternalFlashSlots; ++slot) {
        if (type == kFileTypeSonarLog || kInternalFlashTable[slot].file_type != type) {
            continue;
        }
        // Allocated before the slot's state changes: when memory runs out, the slot keeps its
        // previous file id and buffer.
        CountedPtr<uint8_t> buffer = CountedArrayTryNew<uint8_t>(kInternalFlashTable[slot].region_size);
        if (!buffer) {
            return kInternalFlashGuarded;
        }
        buffers_[slot] = buffer;
        write_positions_[slot] = 0;
        announced_[slot] = planned_size;
        write_failed_[slot] = false;
        // The file manager drops the file that held this slot before the new id replaces the old
        // one.
        if (FLManager* manager = TheFLManager(); manager != nullptr && file_ids_[slot] != kNoFileId) {
            manager->DropFile(file_ids_[slot]);
        }
        file_ids_[slot] = file_id;
        index = static_cast<uint16_t>(slot);
        return 0;
    }
    return kInternalFlashGuarded;
}

// The position must stay below the region's end: in a region of 16384 bytes it goes 0, 4096, 8192,
// 12288, and the next call is refused because 12288 + 4096 reaches the end.
bool InternalFlashDevice::ExtendFile(int16_t index) {
    if (write_guard_ || !IsSlot(index) ||
        uint64_t{write_positions_[index]} + kInternalFlashWriteUnit >= kInternalFlashTable[index].region_size) {
        return false;
    }
    write_positions_[index] += kInternalFlashWriteUnit;
    return true;
}

void InternalFlashDevice::WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) {
    // A block that would run past the slot's region is dropped.
    if (write_guard_ || !IsSlot(index) || !buffers_[index] ||
        uint64_t{offset} + kInternalFlashBlockSize > kInternalFlashTable[index].region_size) {
        return;
    }
    // Copies a full block whatever the file's length, so data must hold 512 bytes.
    std::memcpy(buffers_[index].Get() + offset, data, kInternalFlashBlockSize);
}

void InternalFlashDevice::EndWrite(int16_t index, uint32_t length) {
    if (write_guard_ || !IsSlot(index)) {
        return;
    }
    // Only a write of exactly the size announced to CreateFile reaches the image; with another
    // length the buffer is dropped and the image stays as it was.
    if (buffers_[index] && length == announced_[index] && length > 0) {
        const uint32_t bytes = std::min(length, kInternalFlashTable[index].region_size);
        bool written = true;
        for (uint32_t at = 0; written && at < bytes; at += kInternalFlashBlockSize) {
            // The last piece may be short: 1300 bytes go out as 512, 512 and 276.
            written = HostFileWriteAt(image_, at, buffers_[index].Get() + at,
                                      std::min<uint32_t>(kInternalFlashBlockSize, bytes - at));
        }
        // stdio may still hold the bytes, so a failed flush counts as a failed write too.
        if (bytes > 0 && written) {
            KernelLockGuard guard;
            written = std::fflush(image_) == 0;
        }
        write_failed_[index] = !written;
    }
    buffers_[index] = nullptr;
    announced_[index] = 0;
}

bool InternalFlashDevice::IsFileId(int16_t index, uint32_t file_id) {
    return IsSlot(index) && file_ids_[index] == file_id;
}

void InternalFlashDevice::SetFileId(int16_t index, uint32_t file_id) {
    if (IsSlot(index)) {
        file_ids_[index] = file_id;
    }
}

uint32_t InternalFlashDevice::GetFileId(int16_t index) {
    return IsSlot(index) ? file_ids_[index] : kNoFileId;
}

uint32_t InternalFlashDevice::EnableWrite(uint32_t value) {
    if (value != kInternalFlashWriteKey) {
        return kInternalFlashWrongKey;
    }
    write_guard_ = 0;
    return 0;
}

// The result points into the device's one block buffer, which the next call overwrites. It is
// cleared first so that nothing of an earlier block remains.
uint8_t* InternalFlashDevice::ReadBlock(int16_t, uint32_t offset) {
    uint8_t* buffer = block_buffer.data.Get();
    std::memset(buffer, 0, kInternalFlashBlockSize);
    return HostFileReadAt(image_, offset, buffer, kInternalFlashBlockSize) ? buffer : nullptr;
}

}  // namespace qp
