/*
 * Keeps the files of a test device in a vector and answers the storage device interface from it,
 * with switches that force failures and lists that record the traffic. A file's index is its place
 * in the vector and stays valid because erasing only marks the entry; formatting alone empties the
 * vector. Most methods go through File, which turns an index into an entry or null. Writing
 * follows the path CreateFile, ExtendFile for room, WriteBlock for whole blocks and EndWrite for
 * the exact length.
 */
#include "control/storage/tests/memory_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control/storage/host_path.h"

namespace qp::testing {

// The write unit starts out as one block. The single block buffer allocated here serves every
// ReadBlock, so a returned block lasts only until the next read.
MemoryDevice::MemoryDevice(uint16_t slot, uint16_t block, bool is_cached)
    : StorageDevice(0, slot), cached(is_cached), write_unit(block) {
    device_type = kFlashDeviceCardImageFile;
    block_size = block;
    AllocateBlockBuffer(block);
}

// Erased files are found too, since `exists` is not looked at, and of several files with the same
// id the first wins. The reference points into the vector and must not be kept across adding a
// file.
const MemoryFile& MemoryDevice::FileWithId(uint32_t id) const {
    for (const MemoryFile& file : files) {
        if (file.id == id) {
            return file;
        }
    }
    // Static, so that the reference returned for an unknown id outlives the call.
    static const MemoryFile none;
    ADD_FAILURE() << "no file " << id;
    return none;
}

int16_t MemoryDevice::AddFile(const std::string& name, uint32_t size) {
    MemoryFile file;
    file.name = name;
    file.bytes.resize(size);
    for (uint32_t i = 0; i < size; ++i) {
        file.bytes[i] = PatternByte(i);
    }
    files.push_back(std::move(file));
    // Updated here as well as in Mount, so a file added to a mounted device has its slot at once.
    file_slot_count = static_cast<uint16_t>(files.size() + phantom_files);
    return static_cast<int16_t>(files.size() - 1);
}

// Leaves the stored files and their ids alone. Capacity and free bytes are fixed figures that do
// not follow the content; room for growth is governed by room_units.
void MemoryDevice::Mount() {
    ++mounts;
    ready = 1;
    formatted = 1;
    capacity = 1u << 24;
    free_bytes = 1u << 23;
    file_slot_count = static_cast<uint16_t>(files.size() + phantom_files);
}

// Null for a negative index, one past the stored files, or an erased file. Phantom files have no
// entry and give null as well.
MemoryFile* MemoryDevice::File(int16_t index) {
    if (index < 0 || static_cast<size_t>(index) >= files.size() || !files[static_cast<size_t>(index)].exists) {
        return nullptr;
    }
    return &files[static_cast<size_t>(index)];
}

bool MemoryDevice::FileExists(int16_t index) {
    // With 2 stored files and 3 phantoms there are 5 slots: indexes 2 to 4 exist here, though
    // their size is 0 and their name empty, and index 5 does not.
    return File(index) != nullptr || (index >= static_cast<int16_t>(files.size()) && index < file_slot_count);
}

uint32_t MemoryDevice::GetFileSize(int16_t index) {
    MemoryFile* file = File(index);
    return file ? static_cast<uint32_t>(file->bytes.size()) : 0;
}

uint16_t MemoryDevice::GetFileType(int16_t index) {
    MemoryFile* file = File(index);
    return file ? file->type : 0;
}

CellString MemoryDevice::GetFileName(int16_t index) {
    MemoryFile* file = File(index);
    return file ? HostPathToCells(file->name) : CellString();
}

CellString MemoryDevice::GetDeviceName() {
    return CellStringFromText("Memory", -1);
}

uint32_t MemoryDevice::FormatDevice(const CellString&) {
    files.clear();
    // Phantoms survive a format, so a table made full by them stays full.
    file_slot_count = phantom_files;
    return 0;
}

uint32_t MemoryDevice::EraseFile(int16_t index) {
    MemoryFile* file = File(index);
    if (file == nullptr) {
        return 9;
    }
    // The entry stays in the vector, so the indexes of later files do not shift and the slot count
    // does not fall.
    file->exists = false;
    return 0;
}

uint32_t MemoryDevice::RenameFile(int16_t index, const CellString& name) {
    MemoryFile* file = File(index);
    if (file == nullptr) {
        return 9;
    }
    if (on_rename) {
        // The hook runs while the file still has its old name, and a refusal leaves that name in
        // place.
        if (const uint32_t refused = on_rename(file->name, HostPathFromCells(name)); refused != 0) {
            return refused;
        }
    }
    file->name = HostPathFromCells(name);
    return 0;
}

// Always appends: slots of erased files are not used again, and a name already present is not
// refused. Date, attributes and planned size are ignored, and the file starts empty.
uint32_t MemoryDevice::CreateFile(uint32_t file_id, const CellString& name, uint32_t, uint16_t, uint16_t type, uint32_t,
                                  uint16_t& index) {
    if (create_status != 0) {
        index = kNoFileSlot;
        return create_status;
    }
    MemoryFile file;
    file.name = HostPathFromCells(name);
    file.id = file_id;
    file.type = type;
    files.push_back(std::move(file));
    file_slot_count = static_cast<uint16_t>(files.size() + phantom_files);
    index = static_cast<uint16_t>(files.size() - 1);
    return 0;
}

// Takes one unit from a pool shared by all files, whatever the index. The file's size does not
// change here; WriteBlock does that.
bool MemoryDevice::ExtendFile(int16_t) {
    if (room_units == 0) {
        return false;
    }
    --room_units;
    return true;
}

void MemoryDevice::EndWrite(int16_t index, uint32_t length) {
    end_writes.emplace_back(index, length);
    if (MemoryFile* file = File(index)) {
        // Blocks are written whole, so 10 bytes written through a 512 byte block leave 512 stored
        // until this cuts them to 10.
        file->bytes.resize(length);
    }
}

bool MemoryDevice::IsFileId(int16_t index, uint32_t file_id) {
    MemoryFile* file = File(index);
    return file != nullptr && file->id == file_id;
}

void MemoryDevice::SetFileId(int16_t index, uint32_t file_id) {
    if (MemoryFile* file = File(index)) {
        file->id = file_id;
    }
}

uint32_t MemoryDevice::GetFileId(int16_t index) {
    MemoryFile* file = File(index);
    return file ? file->id : kNoFileId;
}

uint8_t* MemoryDevice::ReadBlock(int16_t index, uint32_t offset) {
    MemoryFile* file = File(index);
    // A refused read is not recorded, so `reads` lists only blocks that were delivered.
    if (file == nullptr || fail_reads) {
        return nullptr;
    }
    reads.push_back(offset);
    uint8_t* out = block_buffer.data.Get();
    // The filler marks what lies beyond the file, so a caller that takes it for content or zeros
    // is noticed. For 700 bytes and a block of 512, the read at 512 gives 188 bytes of content and
    // 324 of 0xEE; a read past the end gives filler only and does not fail.
    std::memset(out, 0xEE, block_size);
    if (offset < file->bytes.size()) {
        const size_t n = std::min<size_t>(block_size, file->bytes.size() - offset);
        std::memcpy(out, file->bytes.data() + offset, n);
    }
    return out;
}

void MemoryDevice::WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) {
    // Runs before the write is recorded and before the file is looked up, so it is called for a
    // missing file too.
    if (on_write) {
        on_write();
    }
    writes.push_back(BlockWrite{index, offset});
    MemoryFile* file = File(index);
    if (file == nullptr) {
        return;
    }
    // Grows to the end of the block: writing 512 bytes at 512 into a file of 700 makes it 1024
    // long. `data` must hold a full block.
    if (file->bytes.size() < offset + block_size) {
        file->bytes.resize(offset + block_size);
    }
    std::memcpy(file->bytes.data() + offset, data, block_size);
}

}  // namespace qp::testing
