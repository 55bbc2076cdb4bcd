/*
 * Makes patterned host files for storage tests and reads back which live files the manager's table
 * holds for a slot.
 */
#include "control/storage/tests/storage_fixture.h"

#include <fstream>

namespace qp::testing {

std::string StorageTest::WritePatternFile(const std::string& name, uint32_t size) {
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(MemoryDevice::PatternByte(i));
    }
    const std::string path = dir.File(name);
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<uint32_t> StorageTest::FileIds(int16_t slot) {
    std::vector<uint32_t> ids;
    for (const FLFileTableEntry& entry : manager->file_table) {
        // A slot without live entries yields an empty list.
        if (entry.IsLive() && entry.device_slot == slot) {
            ids.push_back(entry.file_id);
        }
    }
    return ids;
}

}  // namespace qp::testing
