// Record log images for tests: records built byte by byte, images written to
// and read from host files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "control/datastore/tests/record_streams.h"
#include "control/datastore/user_data_store.h"

namespace qp::testing {

// A record as the log stores it; the check word is computed here, apart from
// the store, so that a wrong checksum in the store shows.
inline Bytes MakeRecord(uint8_t type, const Bytes& data) {
    // Sized once: an optimising compiler misreads the bounds of a grown copy.
    const size_t end = kRecordHeaderSize + data.size();
    Bytes record(end + kRecordCheckSize);
    record[0] = kRecordMarker;
    record[1] = type;
    record[2] = static_cast<uint8_t>(data.size());
    record[3] = static_cast<uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), record.begin() + kRecordHeaderSize);
    uint32_t sum = 0;
    for (size_t i = 0; i < end; ++i) {
        sum += record[i];
    }
    const uint32_t check = 0xFFFF - sum % 65536;
    record[end] = static_cast<uint8_t>(check);
    record[end + 1] = static_cast<uint8_t>(check >> 8);
    return record;
}

// A whole log image of one byte value.
inline Bytes FilledImage(uint8_t value) {
    return Bytes(kUserDataStoreSize, value);
}

inline void Fill(Bytes& image, int32_t from, int32_t to, uint8_t value) {
    std::fill(image.begin() + from, image.begin() + to, value);
}

inline void Put(Bytes& image, int32_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace qp::testing
