// Fuzz input as a record log file: one temporary file per process, written
// from the input before each run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/datastore/user_data_store.h"
#include "fuzz/scratch_file.h"

namespace qpfuzz {

inline const std::string& LogPath() {
    return ScratchPath();
}

// The first input byte says how the rest becomes a file: followed by erased
// bytes, by erased records, repeated to the log's size, or as it stands.
inline std::vector<uint8_t> MakeLogImage(const uint8_t* data, size_t size) {
    const uint8_t mode = size > 0 ? data[0] % 4 : 3;
    std::vector<uint8_t> image(data + (size > 0 ? 1 : 0), data + size);
    if (mode == 3 || image.size() >= static_cast<size_t>(qp::kUserDataStoreSize)) {
        return image;
    }
    if (mode == 2 && !image.empty()) {
        const size_t period = image.size();
        while (image.size() < static_cast<size_t>(qp::kUserDataStoreSize)) {
            image.push_back(image[image.size() - period]);
        }
        return image;
    }
    image.resize(qp::kUserDataStoreSize, mode == 0 ? 0xFF : 0x00);
    return image;
}

// Writes the image of the input to LogPath and answers it.
inline std::vector<uint8_t> WriteLogImage(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = MakeLogImage(data, size);
    FILE* file = std::fopen(LogPath().c_str(), "wb");
    if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file) != image.size()) {
        std::abort();
    }
    std::fclose(file);
    return image;
}

}  // namespace qpfuzz
