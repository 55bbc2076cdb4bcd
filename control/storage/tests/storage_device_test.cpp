/*
 * Checks what the storage device base class does for every kind of device: fetching blocks with or
 * without the manager's cache, writing blocks while keeping that cache true, and creating devices
 * by kind and slot. The fetch and write tests run on a MemoryDevice, whose patterned files and
 * record of reads and writes show where bytes came from and how often the device was asked. The
 * cache belongs to the manager and outlives a single device, so tests that change devices have to
 * mind what it still holds.
 */
#include "control/storage/storage_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/storage/card/parallel_port_card_reader.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

class StorageDeviceTest : public StorageTest {};

struct FetchCase {
    uint16_t device_block;
    bool through_cache;
    uint32_t offset;
    uint16_t prefix_length;
    uint32_t expected_length;
};

TEST_F(StorageDeviceTest, FetchBlockAnswersThePrefixThenTheRestOfTheBlock) {
    // Cached fetches end at a 256 byte border even though the device's block is 512: offset 100
    // leaves 156 bytes, and 263 leaves 512 - 263 = 249. Direct fetches end at the device's own
    // block: 8197 leaves 16384 - 8197 = 8187. The prefix is added to the length, so 10 bytes
    // before 156 make 166.
    const FetchCase cases[] = {
        {512, true, 0, 0, 256},       {512, true, 100, 0, 156},         {512, true, 100, 10, 166},
        {512, true, 256 + 7, 0, 249}, {8192, false, 8192 + 5, 0, 8187}, {8192, false, 0, 3, 8195},
    };
    const uint8_t prefix[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device_block << (c.through_cache ? " cached @" : " direct @") << c.offset
                                          << " +" << c.prefix_length);
        MemoryDevice& device = UseMemoryDevice(c.device_block, c.through_cache);
        // Longer than the 16384 bytes the cases reach, so no fetch runs into the device's filler
        // past the end.
        const int16_t f = device.AddFile("f", 20000);
        CountedPtr<uint8_t> buffer;
        uint32_t length = 0;
        ASSERT_TRUE(device.FetchBlock(f, c.offset, prefix, c.prefix_length, buffer, length, c.through_cache));
        ASSERT_EQ(length, c.expected_length);
        EXPECT_EQ(std::memcmp(buffer.Get(), prefix, c.prefix_length), 0);
        for (uint32_t i = c.prefix_length; i < length; ++i) {
            // The byte after the prefix is the one at `offset`. The pattern also adds the number
            // of the 256 byte block, so byte 0 is 0 and byte 256 is 1, and data from the
            // neighbouring block would not match.
            ASSERT_EQ(buffer[static_cast<int32_t>(i)], MemoryDevice::PatternByte(c.offset + i - c.prefix_length))
                << "byte " << i;
        }
        // The next case has a new device but the same manager, and must not be answered from
        // blocks that this one left behind.
        manager->cache.Clear();
    }
}

TEST_F(StorageDeviceTest, AnAlignedCachedFetchSharesTheCachedBlock) {
    MemoryDevice& device = UseMemoryDevice(512, true);
    const int16_t f = device.AddFile("f", 4096);
    CountedPtr<uint8_t> first;
    CountedPtr<uint8_t> second;
    uint32_t length = 0;
    ASSERT_TRUE(device.FetchBlock(f, 1024, nullptr, 0, first, length, true));
    ASSERT_TRUE(device.FetchBlock(f, 1024, nullptr, 0, second, length, true));
    // Equal pointers mean that no copy was made: the caller holds the cache's own block and must
    // not write into it.
    EXPECT_EQ(first.Get(), second.Get());
    // Blocks are spread by their number: 1024 / 256 is 4. The single recorded read shows that the
    // second fetch did not reach the device.
    EXPECT_EQ(first.Get(), manager->cache.buckets[4].entries[0].block.Get());
    EXPECT_EQ(device.reads, std::vector<uint32_t>{1024});
}

TEST_F(StorageDeviceTest, AFailedFetchLeavesTheCallersBufferAlone) {
    for (const bool cached : {true, false}) {
        MemoryDevice& device = UseMemoryDevice(512, cached);
        const int16_t f = device.AddFile("f", 4096);
        device.fail_reads = true;
        // A buffer and a length that no successful fetch would produce, so any change made before
        // the failure is noticed would show.
        CountedPtr<uint8_t> buffer = CountedArrayNew<uint8_t>(4);
        uint8_t* before = buffer.Get();
        uint32_t length = 77;
        EXPECT_FALSE(device.FetchBlock(f, 0, nullptr, 0, buffer, length, cached));
        EXPECT_EQ(buffer.Get(), before);
        EXPECT_EQ(length, 77u);
    }
}

TEST_F(StorageDeviceTest, WriteBlocksWritesWholeBlocksAfterEmptyingTheCachedRange) {
    MemoryDevice& device = UseMemoryDevice(512, true);
    const int16_t f = device.AddFile("f", 4096);
    CountedPtr<uint8_t> buffer;
    uint32_t length = 0;
    // Five fetches, at 0, 256, 512, 768 and 1024, put one block into each of the buckets 0 to 4.
    for (uint32_t offset = 0; offset < 1280; offset += 256) {
        ASSERT_TRUE(device.FetchBlock(f, offset, nullptr, 0, buffer, length, true));
    }
    const std::vector<uint8_t> data(1024, 0x42);
    // The range 0 to 1023 covers buckets 0 to 3 and two device blocks. Their cached copies must
    // go, or a later fetch would answer the old bytes; bucket 4 starts at 1024, just past the
    // range, and keeps its block.
    device.WriteBlocks(f, 0, data.data(), 1024);
    ASSERT_EQ(device.writes.size(), 2u);
    EXPECT_EQ(device.writes[0].offset, 0u);
    EXPECT_EQ(device.writes[1].offset, 512u);
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(manager->cache.buckets[b].count, 0u) << "bucket " << b;
    }
    EXPECT_EQ(manager->cache.buckets[4].count, 1u);
    EXPECT_EQ(device.files[static_cast<size_t>(f)].bytes[700], 0x42);
}

TEST_F(StorageDeviceTest, TheFactoryNumbersInstancesPerKindAndRefusesBadSlots) {
    // The first argument is the kind and the second the slot. Refused calls give an empty pointer.
    EXPECT_FALSE(StorageDevice::Create(3, 3));
    EXPECT_FALSE(StorageDevice::Create(-1, 0));
    CountedPtr<StorageDevice> first = StorageDevice::Create(2, 2);
    CountedPtr<StorageDevice> second = StorageDevice::Create(2, 7);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->device_type, kFlashDeviceSingleFile);
    // Numbers are compared with each other and not with fixed values, because the manager has
    // already made devices of its own.
    EXPECT_EQ(second->instance_number, first->instance_number + 1);
    EXPECT_EQ(second->device_slot, 7);
    CountedPtr<StorageDevice> registry = StorageDevice::Create(1, 1);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->device_type, kFlashDeviceRegistry);
    // The two single file devices made in between do not advance the registry's count.
    EXPECT_EQ(registry->instance_number, manager->devices[1]->instance_number + 1);
}

TEST_F(StorageDeviceTest, AFileManagerLoadedAgainMakesItsDevicesAsTheFirstLoadDid) {
    const uint16_t first_reader = manager->devices[0]->instance_number;
    const uint16_t first_registry = manager->devices[1]->instance_number;
    // Unloading ends the life of the old manager and its devices, so the numbers were copied out
    // before and `manager` is fetched again after the load; the fixture goes on using that
    // pointer. Equal numbers mean that counting starts over with each load.
    FLManagerUnload();
    FLManagerLoad();
    manager = TheFLManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->devices[0]->instance_number, first_reader);
    EXPECT_EQ(manager->devices[1]->instance_number, first_registry);
    // The reader on the first card position still: chip select 2.
    ASSERT_EQ(manager->devices[0]->device_type, kFlashDeviceCardReader);
    EXPECT_EQ(static_cast<ParallelPortCardReader&>(*manager->devices[0]).chip_select, 2);
}

}  // namespace
}  // namespace qp::testing
