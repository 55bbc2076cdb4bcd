// Host file transfers, each under the kernel lock.
#include "control/storage/host_file.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstring>

#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/host_path.h"

namespace qp {

FILE* HostFileOpen(const CellString& path, const platform::DriveTable& drives, const char* mode) {
    const std::string resolved = ResolveHostPath(HostPathFromCells(path), drives);
    if (resolved.empty()) {
        return nullptr;
    }
    KernelLockGuard guard;
    // The guard is released only after fopen has returned, as the return value is computed first.
    return std::fopen(resolved.c_str(), mode);
}

// Leaves the file positioned at its end, which is harmless to HostFileReadAt and HostFileWriteAt
// because they seek first. An empty file and a failure both give 0.
uint32_t HostFileSize(FILE* file) {
    KernelLockGuard guard;
    if (file == nullptr || fseeko(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const off_t size = ftello(file);
    return size < 0 || size > static_cast<off_t>(UINT32_MAX) ? 0 : static_cast<uint32_t>(size);
}

uint32_t HostPathFileSize(const CellString& path, const platform::DriveTable& drives) {
    FILE* file = HostFileOpen(path, drives, "rb");
    // A failed open needs no test here: HostFileSize answers 0 for null and HostFileClose ignores
    // it.
    const uint32_t size = HostFileSize(file);
    HostFileClose(file);
    return size;
}

bool HostFileReadAt(FILE* file, uint32_t offset, uint8_t* buffer, uint32_t n) {
    // One guard covers both the seek and the read, so no other holder of the lock can move the
    // position between them.
    KernelLockGuard guard;
    if (file == nullptr || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    const size_t got = std::fread(buffer, 1, n, file);
    // A short read at the file's end is no error. After a real one the flag is cleared, or a later
    // short read would be taken for a failure.
    if (got < n && std::ferror(file)) {
        std::clearerr(file);
        return false;
    }
    // With 10000 bytes in the file, reading 8192 at offset 8192 gets 1808 bytes and zeros the
    // other 6384.
    std::memset(buffer + got, 0, n - got);
    return true;
}

bool HostFileWriteAt(FILE* file, uint32_t offset, const uint8_t* data, uint32_t n) {
    KernelLockGuard guard;
    if (file == nullptr || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    // True means that stdio took all the bytes; they may still be in its buffer until a flush.
    return std::fwrite(data, 1, n, file) == n;
}

bool HostFileTruncate(FILE* file, uint32_t length) {
    KernelLockGuard guard;
    // The flush comes first because ftruncate works beneath the stdio buffer: bytes written out
    // later could lengthen the file again.
    return file != nullptr && std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
}

void HostFileClose(FILE*& file) {
    if (file == nullptr) {
        return;
    }
    KernelLockGuard guard;
    // The Single File Device flushes what it wrote, and reports a failure of
    // it, when the file's writing ends (EndWrite), before any close.
    (void)std::fclose(file);
    // Clears the caller's own pointer, so closing it a second time does nothing.
    file = nullptr;
}

}  // namespace qp
