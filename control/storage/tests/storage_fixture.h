// A loaded file manager for each test, torn down afterwards with no counted
// block left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/file_manager.h"
#include "control/storage/tests/memory_device.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clients ask this host's directory, which the process keeps for good.
        (void)TheComponentDirectory();
        heap_before_ = HeapUsage();
        FLManagerLoad();
        manager = TheFLManager();
    }
    void TearDown() override {
        FLManagerUnload();
        EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked";
    }

    // Puts a memory device into slot 0, where the card reader would be.
    MemoryDevice& UseMemoryDevice(uint16_t block_size, bool cached) {
        CountedPtr<MemoryDevice> device = CountedNew<MemoryDevice>(0, block_size, cached);
        manager->devices[0] = device;
        return *device;
    }

    // Writes a host file of `size` pattern bytes and answers its path.
    std::string WritePatternFile(const std::string& name, uint32_t size);

    // The live file ids of a slot in table order.
    std::vector<uint32_t> FileIds(int16_t slot);

    FLManager* manager = nullptr;
    testsupport::TempDir dir;

private:
    int32_t heap_before_ = 0;
};

}  // namespace qp::testing
