// Host files of the host-file devices: opened through host paths, read and
// written in whole blocks under the kernel lock.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/runtime/text/cell_string.h"
#include "platform/drives/drive_table.h"

namespace qp {

// The block size and write unit of the devices over host files.
inline constexpr uint16_t kHostFileBlockSize = 8192;
// The block size of the devices over emulator images and map folders.
inline constexpr uint16_t kImageDeviceBlockSize = 512;

// Opens the file a host path names (drive letters through the drive table)
// with an fopen mode; null when it cannot be opened.
[[nodiscard]] FILE* HostFileOpen(const CellString& path, const platform::DriveTable& drives, const char* mode);
// The size of an open file, from its end; 0 when it cannot be found (or does
// not fit 32 bits).
[[nodiscard]] uint32_t HostFileSize(FILE* file);
// The size of the file a host path names; 0 when it cannot be opened.
[[nodiscard]] uint32_t HostPathFileSize(const CellString& path, const platform::DriveTable& drives);
// n bytes at an offset into the buffer; what lies past the file's end reads as
// zeros. False when the file cannot be positioned or read.
[[nodiscard]] bool HostFileReadAt(FILE* file, uint32_t offset, uint8_t* buffer, uint32_t n);
[[nodiscard]] bool HostFileWriteAt(FILE* file, uint32_t offset, const uint8_t* data, uint32_t n);
// Writes out what is buffered and cuts the file to the length.
[[nodiscard]] bool HostFileTruncate(FILE* file, uint32_t length);
void HostFileClose(FILE*& file);

}  // namespace qp
