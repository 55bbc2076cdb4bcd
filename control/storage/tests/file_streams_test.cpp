/*
 * Runs the file manager's input and output streams against a memory device that records its reads,
 * writes and recorded lengths. A test gets a device, adds files, polls so that they are mounted
 * and have ids, and then opens a stream by id or name. The reading tests fix what a stream gives
 * past the end, after a seek and after its file is gone. The writing tests fix when buffered bytes
 * reach the device, which happens in whole write units, and what length the close records.
 */
#include "control/storage/file_streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "control/storage/host_path.h"
#include "control/storage/registry_device.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

class FileStreamsTest : public StorageTest {
protected:
    // Gives the writing tests a unit of 2048 bytes, which is four blocks of 512. It does not set
    // card_, so a test does that itself.
    MemoryDevice& Card(uint16_t block, bool cached) {
        MemoryDevice& card = UseMemoryDevice(block, cached);
        card.write_unit = 2048;
        return card;
    }
    // Needs card_ to be set and the device to be polled first, since it reads the id from the
    // device's file entry.
    uint32_t IdOf(int16_t index) { return card_->files[static_cast<size_t>(index)].id; }
    // Creates a file "new" on slot 0 through the stream; answers its index.
    uint16_t CreateNew(FLOutputStream& out) {
        uint16_t index = kNoFileSlot;
        EXPECT_EQ(out.Create(0, HostPathToCells("new"), 0, 0, 0, 0, index), 0u);
        return index;
    }
    MemoryDevice* card_ = nullptr;
};

TEST_F(FileStreamsTest, ReadsPastTheEndGiveZerosAndCloseTheStream) {
    MemoryDevice& card = UseMemoryDevice(256, true);
    card_ = &card;
    const int16_t f = card.AddFile("f", 100);
    manager->Poll();
    FLInputStream in;
    ASSERT_TRUE(in.Open(IdOf(f), true));
    EXPECT_EQ(in.through_cache, 1);
    std::vector<uint8_t> bytes(100);
    StreamReadBytes(in, bytes.data(), 100);
    EXPECT_EQ(bytes[99], MemoryDevice::PatternByte(99));
    std::vector<uint8_t> padding(156);
    // 100 + 156 = 256 bytes is exactly one block, so these bytes come from the block already
    // fetched and the stream does not fail yet.
    StreamReadBytes(in, padding.data(), 156);
    EXPECT_EQ(padding[0], 0xEE) << "the device's own padding of the last block";
    EXPECT_FALSE(in.IsFailed());
    // Filled with ones, so the zeros found afterwards must have been written by the read.
    uint8_t beyond[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    StreamReadBytes(in, beyond, 10);
    EXPECT_EQ(std::vector<uint8_t>(beyond, beyond + 10), std::vector<uint8_t>(10, 0));
    EXPECT_TRUE(in.IsFailed()) << "the end of the file closed the stream";
    EXPECT_FALSE(in.Failed());
    // The position counts bytes asked for, not bytes that exist: 100 + 156 + 10 = 266.
    EXPECT_EQ(in.FilePosition(), 266u);
}

TEST_F(FileStreamsTest, SeekingMovesInsideTheBufferOrFetchesClampedToTheLastByte) {
    MemoryDevice& card = UseMemoryDevice(512, false);
    card_ = &card;
    const int16_t f = card.AddFile("f", 100);
    const int16_t empty = card.AddFile("e", 0);
    manager->Poll();
    FLInputStream in;
    ASSERT_TRUE(in.Open(IdOf(f), true));
    EXPECT_EQ(in.through_cache, 0) << "an uncached device reads directly";
    in.Seek(1000);
    // The file has 100 bytes, so a seek to 1000 is cut to its last byte, offset 99.
    EXPECT_EQ(in.FilePosition(), 99u);
    uint8_t byte = 0;
    StreamReadU8(in, byte);
    EXPECT_EQ(byte, MemoryDevice::PatternByte(99));
    card.reads.clear();
    // Offset 399 lies beyond the file's end but within the fetched 512-byte block, so it is not
    // clamped as the seek to 1000 was.
    in.Seek(99 + 300);
    EXPECT_EQ(in.FilePosition(), 399u) << "inside the buffer only the position moves";
    EXPECT_TRUE(card.reads.empty());

    ASSERT_TRUE(in.Open(IdOf(empty), true));
    in.Seek(5);
    EXPECT_TRUE(in.IsFailed()) << "an empty file has no byte to seek to";
    StreamReadU8(in, byte);
    EXPECT_EQ(byte, 0);
}

TEST_F(FileStreamsTest, AVanishedFileReadsAsZeros) {
    MemoryDevice& card = UseMemoryDevice(256, false);
    card_ = &card;
    const int16_t f = card.AddFile("f", 4096);
    manager->Poll();
    FLInputStream in;
    ASSERT_TRUE(in.Open(IdOf(f), true));
    uint32_t value = 0;
    StreamReadU32(in, value);
    // The poll sees another medium, so the id the open stream holds no longer names a file.
    card.serial = 5;
    manager->Poll();
    // After the 4 bytes already read, the last of these 300 is offset 303, outside the first
    // 256-byte block, so the stream has to fetch again.
    std::vector<uint8_t> rest(300, 1);
    StreamReadBytes(in, rest.data(), 300);
    EXPECT_EQ(rest[299], 0);
    EXPECT_TRUE(in.IsFailed());
}

TEST_F(FileStreamsTest, OpenByNameTakesTheFirstLiveFileOfThatName) {
    MemoryDevice& card = UseMemoryDevice(256, false);
    card_ = &card;
    card.AddFile("x", 10);
    const int16_t second = card.AddFile("same", 20);
    card.AddFile("same", 30);
    manager->Poll();
    uint32_t id = 0;
    ASSERT_TRUE(FLInputStream::FindByName(0, HostPathToCells("same"), id));
    EXPECT_EQ(id, IdOf(second));
    EXPECT_FALSE(FLInputStream::FindByName(2, HostPathToCells("same"), id));
    FLInputStream in;
    ASSERT_TRUE(in.OpenByName(0, HostPathToCells("same"), false));
    // The size tells the two files named "same" apart: 20 is the first one, 30 the second.
    EXPECT_EQ(in.file_size, 20u);
}

TEST_F(FileStreamsTest, OneFullUnitIsWrittenOnceAtClose) {
    MemoryDevice& card = Card(512, true);
    card_ = &card;
    manager->Poll();
    FLOutputStream out;
    const uint16_t index = CreateNew(out);
    EXPECT_EQ(out.error, 0u);
    for (uint32_t i = 0; i < 2048; ++i) {
        StreamWriteU8(out, static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(card.writes.empty()) << "a full buffer is written only when the next byte comes";
    EXPECT_TRUE(out.Close());
    // One unit of 2048 bytes goes out as four blocks of 512, the last at offset 1536.
    ASSERT_EQ(card.writes.size(), 4u);
    EXPECT_EQ(card.writes[3].offset, 1536u);
    ASSERT_EQ(card.end_writes.size(), 1u);
    EXPECT_EQ(card.end_writes[0].second, 2048u);
    EXPECT_FALSE(manager->IsOpenForWrite(IdOf(index)));
    // A closed stream reports an error too, so a non-zero error alone does not mean that a write
    // failed.
    EXPECT_EQ(out.error, 1u);
}

TEST_F(FileStreamsTest, ValuesInTheSlackArePushedOutAtClose) {
    MemoryDevice& card = Card(512, true);
    card_ = &card;
    manager->Poll();
    FLOutputStream out;
    const uint16_t index = CreateNew(out);
    // 513 values of 4 bytes are 2052 bytes, 4 more than a unit holds.
    for (uint32_t i = 0; i < 513; ++i) {
        StreamWriteU32(out, i);
    }
    EXPECT_EQ(card.writes.size(), 0u) << "the last value lies in the slack beyond the unit";
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(card.writes.size(), 8u) << "the full unit, then the rest padded to a unit";
    const std::vector<uint8_t>& bytes = card.files[index].bytes;
    // Two units of 4 blocks were written, 4096 bytes in all, but the recorded length cuts the
    // padding off again.
    ASSERT_EQ(bytes.size(), 2052u);
    for (uint32_t i = 0; i < 513; ++i) {
        // The values lie in the file with their low byte first.
        const uint32_t v = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | bytes[4 * i + 3] << 24;
        ASSERT_EQ(v, i);
    }
}

TEST_F(FileStreamsTest, ContinuingAFileReadsBackItsPartialLastUnit) {
    MemoryDevice& card = Card(512, true);
    card_ = &card;
    // Replaces the 2048 set by Card, so that the 10000-byte file ends inside its second unit:
    // 10000 - 8192 = 1808 bytes have to be read back.
    card.write_unit = 8192;
    const int16_t f = card.AddFile("f", 10000);
    manager->Poll();
    FLOutputStream out;
    ASSERT_TRUE(out.Continue(IdOf(f)));
    EXPECT_EQ(out.buffer_file_offset, 8192u);
    EXPECT_EQ(out.WritePosition(), 1808);
    EXPECT_EQ(out.write_buffer[1807], MemoryDevice::PatternByte(9999));
    EXPECT_TRUE(manager->IsOpenForWrite(IdOf(f)));

    FLOutputStream second;
    EXPECT_FALSE(second.Continue(IdOf(f))) << "the file is open for writing already";
    StreamWriteU8(out, 0xAB);
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(card.files[f].bytes.size(), 10001u);
    EXPECT_EQ(card.files[f].bytes[10000], 0xAB);
    EXPECT_EQ(card.files[f].bytes[9999], MemoryDevice::PatternByte(9999));
    EXPECT_TRUE(manager->IsOpenForWrite(IdOf(f))) << "a flush goes on appending";
    // The partial unit stays in the buffer after the flush, so the next byte follows at 1808 + 1 =
    // 1809.
    EXPECT_EQ(out.WritePosition(), 1809);
}

TEST_F(FileStreamsTest, AFullDeviceEndsWritingAtTheLastWholeUnit) {
    MemoryDevice& card = Card(512, true);
    card_ = &card;
    card.room_units = 1;
    manager->Poll();
    FLOutputStream out;
    const uint16_t index = CreateNew(out);
    for (uint32_t i = 0; i < 3 * 2048; ++i) {
        StreamWriteU8(out, 1);
    }
    EXPECT_EQ(out.error, 1u);
    EXPECT_FALSE(manager->IsOpenForWrite(IdOf(index)));
    ASSERT_EQ(card.end_writes.size(), 1u);
    // 6144 bytes were offered and 4096 are recorded, which is two whole units of 2048.
    EXPECT_EQ(card.end_writes[0].second, 4096u);
    const size_t writes = card.writes.size();
    StreamWriteU8(out, 1);
    EXPECT_FALSE(out.Close()) << "the close tells of what the full device did not take";
    EXPECT_EQ(card.writes.size(), writes) << "later writes and the close write nothing";
}

TEST_F(FileStreamsTest, AFileOnADeviceThatCannotGrowFilesCannotBeContinued) {
    const std::string path = WritePatternFile("a.qm7", 10);
    const std::string list_path = dir.File("list.txt");
    std::ofstream(list_path) << path << "\n";
    // Setting the list mounts the registry device on slot 1 at once, so no poll is needed before
    // its ids are read.
    SetRegistryFilename(HostPathToCells(list_path));
    const std::vector<uint32_t> ids = FileIds(1);
    ASSERT_EQ(ids.size(), 1u);
    FLOutputStream out;
    EXPECT_FALSE(out.Continue(ids[0]));
    // The refused stream must not leave the file marked as open for writing.
    EXPECT_FALSE(manager->IsOpenForWrite(ids[0]));
}

}  // namespace
}  // namespace qp::testing
