// The Single File Device over one host file.
#include "control/storage/single_file_device.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/file_types.h"
#include "control/storage/host_file.h"

namespace qp {

// Presents one host file as slot 0 of a device. SetFileName opens the file, and the size, read,
// write and flush calls share that handle until another path is named or the device is destroyed.
// A write starts with CreateFile or BeginWrite, which clear write_failed, goes through WriteBlock
// and finishes with EndWrite; failures on the way are collected in that flag.
SingleFileDevice::SingleFileDevice(uint16_t instance, uint16_t slot) : HostFileDevice(instance, slot) {
    device_type = kFlashDeviceSingleFile;
    block_size = kHostFileBlockSize;
    AllocateBlockBuffer(kHostFileBlockSize);
}

SingleFileDevice::~SingleFileDevice() {
    HostFileClose(file);
}

void SingleFileDevice::SetFileName(const CellString& path) {
    KernelLockGuard guard;
    if (CellStringEqual(path, file_name)) {
        return;
    }
    file_name = path;
    HostFileClose(file);
    if (CellStringLength(path) > 0) {
        const platform::DriveTable drives = platform::CurrentDrives();
        // "rb+" keeps the contents but fails when the file does not exist. "wb+" creates it but
        // would empty an existing one, so it comes second.
        file = HostFileOpen(path, drives, "rb+");
        if (file == nullptr) {
            file = HostFileOpen(path, drives, "wb+");
        }
    }
    file_type = kFileTypeUnknown;
    if (file != nullptr) {
        file_slot_count = 1;
        file_type = FileTypeFromName(path, FileTypeExtensions::HostFile);
    } else {
        file_slot_count = 0;
    }
}

void SingleFileDevice::Mount() {
    // The slot counts even while no file is open; Valid still refuses it until there is a handle.
    file_slot_count = 1;
    free_bytes = 0;
    formatted = 1;
    ready = 1;
    file_type = kFileTypeUnknown;
}

uint32_t SingleFileDevice::GetFileSize(int16_t index) {
    return Valid(index) ? HostFileSize(file) : 0;
}

uint16_t SingleFileDevice::GetFileType(int16_t index) {
    return Valid(index) ? static_cast<uint16_t>(file_type) : kFileTypeUnknown;
}

CellString SingleFileDevice::GetFileName(int16_t index) {
    return Valid(index) ? file_name : CellString();
}

CellString SingleFileDevice::GetDeviceName() {
    return CellStringFromText("Single File Device", -1);
}

uint32_t SingleFileDevice::CreateFile(uint32_t id, const CellString&, uint32_t, uint16_t, uint16_t type, uint32_t,
                                      uint16_t& index) {
    file_id = id;
    file_type = type;
    index = 0;
    write_failed = false;
    return 0;
}

void SingleFileDevice::CloseFile(int16_t index) {
    if (Valid(index)) {
        KernelLockGuard guard;
        // Written bytes may still sit in the stream's buffer, so a full disk may show only at this
        // flush. The handle stays open for later calls.
        if (std::fflush(file) != 0) {
            write_failed = true;
        }
    }
}

bool SingleFileDevice::BeginWrite(int16_t) {
    write_failed = false;
    return true;
}

void SingleFileDevice::EndWrite(int16_t index, uint32_t length) {
    // Tested from left to right: after a failed write the file is not cut, and the failure stays
    // set.
    if (!Valid(index) || write_failed || !HostFileTruncate(file, length)) {
        write_failed = true;
    }
}

uint8_t* SingleFileDevice::ReadBlock(int16_t index, uint32_t offset) {
    if (!Valid(index) || !HostFileReadAt(file, offset, block_buffer.data.Get(), block_size)) {
        return nullptr;
    }
    return block_buffer.data.Get();
}

void SingleFileDevice::WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) {
    // Writes a whole block, so data must hold block_size bytes. The last block may reach past the
    // end of the contents until EndWrite cuts the file.
    if (!Valid(index) || !HostFileWriteAt(file, offset, data, block_size)) {
        write_failed = true;
    }
}

}  // namespace qp
