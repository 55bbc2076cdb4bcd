// Fuzz input as a record log file: one in-memory file per process (a memfd),
// which the store opens by its path under /proc/self/fd like any log file, so
// that nothing reaches the temporary folder however the process ends. The
// file stays mapped, and each input rewrites only the pages that differ from
// what the file holds after the run before.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/datastore/user_data_store.h"
#include "fuzz/kept_heap_region.h"

namespace qpfuzz {

struct LogFile {
    int fd = -1;
    // The whole log's size, mapped; the file may be shorter.
    uint8_t* bytes = nullptr;
    size_t size = 0;
    std::string path;
};

inline LogFile& TheLogFile() {
    static LogFile file = [] {
        LogFile made;
        made.fd = memfd_create("qp-fuzz-log", MFD_CLOEXEC);
        if (made.fd < 0 || ftruncate(made.fd, qp::kUserDataStoreSize) != 0) {
            std::abort();
        }
        void* map = mmap(nullptr, qp::kUserDataStoreSize, PROT_READ | PROT_WRITE, MAP_SHARED, made.fd, 0);
        if (map == MAP_FAILED) {
            std::abort();
        }
        made.bytes = static_cast<uint8_t*>(map);
        made.size = qp::kUserDataStoreSize;
        made.path = "/proc/self/fd/" + std::to_string(made.fd);
        return made;
    }();
    return file;
}

inline const std::string& LogPath() {
    return TheLogFile().path;
}

// Erased records (zero bytes) or whole-page records of the type from count
// bytes at the end of the image on: a log that is full whatever its repeated
// part holds. A filler record carries zero data, which every reader takes, and
// the record at the end holds what is left of the log when that can still be
// a record.
inline void FillLogTail(std::vector<uint8_t>& image, size_t from, bool records, uint8_t type) {
    image.resize(qp::kUserDataStoreSize, 0x00);
    if (!records) {
        return;
    }
    constexpr size_t kEnvelope = qp::kRecordHeaderSize + qp::kRecordCheckSize;
    for (size_t at = from; at + kEnvelope <= image.size();) {
        const size_t length =
            std::min(static_cast<size_t>(qp::kRecordMaxDataLength), image.size() - at - kEnvelope);
        uint8_t* record = image.data() + at;
        record[0] = qp::kRecordMarker;
        record[1] = type;
        record[2] = static_cast<uint8_t>(length);
        record[3] = static_cast<uint8_t>(length >> 8);
        const size_t end = qp::kRecordHeaderSize + length;
        const uint16_t check = qp::UserDataStore::Checksum(record, static_cast<int32_t>(end));
        record[end] = static_cast<uint8_t>(check);
        record[end + 1] = static_cast<uint8_t>(check >> 8);
        at += end + qp::kRecordCheckSize;
    }
}

// The first input byte says how the rest becomes a file. Its low two bits
// give the mode: the rest followed by erased bytes, by erased records,
// repeated, or as it stands. A repeated input fills 1 to 4 pages (bits 2
// and 3) and the log goes on with erased bytes, erased records or records
// of whole pages (bits 4 and 5), whose type is that of the first record when
// the input starts with one. A log full of the input's own records would cost
// in proportion to their number, thousands of records where a few pages
// already take every path that a count of them takes; the whole-page records
// fill the log at the cost of a few dozen. One buffer serves every input, so
// that none pays for fresh pages.
inline const std::vector<uint8_t>& MakeLogImage(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> image;
    const uint8_t first = size > 0 ? data[0] : 3;
    const uint8_t mode = first % 4;
    image.assign(data + (size > 0 ? 1 : 0), data + size);
    if (mode == 3 || image.size() >= static_cast<size_t>(qp::kUserDataStoreSize)) {
        return image;
    }
    if (mode != 2 || image.empty()) {
        image.resize(qp::kUserDataStoreSize, mode == 1 ? 0x00 : 0xFF);
        return image;
    }
    const size_t period = image.size();
    const size_t filled = std::max(period, static_cast<size_t>(qp::kUserDataStorePageSize) * (1 + (first >> 2 & 3)));
    image.resize(std::min(filled, static_cast<size_t>(qp::kUserDataStoreSize)));
    for (size_t at = period; at < image.size(); at += period) {
        std::memcpy(image.data() + at, image.data(), std::min(period, image.size() - at));
    }
    const uint8_t tail = first >> 4 & 3;
    if (tail == 0) {
        image.resize(qp::kUserDataStoreSize, 0xFF);
    } else {
        const size_t from = image.size();
        const uint8_t type = period > 1 ? static_cast<uint8_t>(image[1] % qp::kRecordTypeCount) : 0;
        FillLogTail(image, from, tail >= 2, type);
    }
    return image;
}

// Makes the log file hold the image of the input, and answers the image
// (until the next input). The
// store reads and writes no byte beyond the log's size, so a longer image
// leaves the file at that size.
inline const std::vector<uint8_t>& WriteLogImage(const uint8_t* data, size_t size) {
    const std::vector<uint8_t>& image = MakeLogImage(data, size);
    LogFile& file = TheLogFile();
    const size_t wanted = std::min(image.size(), static_cast<size_t>(qp::kUserDataStoreSize));
    if (wanted != file.size) {
        if (ftruncate(file.fd, static_cast<off_t>(wanted)) != 0) {
            std::abort();
        }
        file.size = wanted;
    }
    constexpr size_t kPage = qp::kUserDataStorePageSize;
    for (size_t offset = 0; offset < wanted; offset += kPage) {
        const size_t count = std::min(kPage, wanted - offset);
        if (std::memcmp(file.bytes + offset, image.data() + offset, count) != 0) {
            std::memcpy(file.bytes + offset, image.data() + offset, count);
        }
    }
    return image;
}

// Makes the log file a whole log of erased pages, as a new log starts.
inline void WriteErasedLog() {
    // Mode 0 with no bytes of its own: erased bytes throughout.
    static const uint8_t kErasedBytesMode = 0;
    (void)WriteLogImage(&kErasedBytesMode, 1);
}

}  // namespace qpfuzz
