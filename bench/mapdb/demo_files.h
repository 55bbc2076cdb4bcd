// The demo map libraries as the map benchmarks read them: from build/demo-maps
// (./run or ./test make them) unless QP_DEMO_MAPS names another folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/program_files.h"

namespace qpbench {

inline std::string DemoMapPath(const char* name) {
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return std::string(dir != nullptr ? dir : QP_DEFAULT_DEMO_MAPS) + "/" + name;
}

// The file's bytes, read whole as a loader would.
inline bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    bytes.resize(static_cast<size_t>(size > 0 ? size : 0));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return read == bytes.size();
}

}  // namespace qpbench
