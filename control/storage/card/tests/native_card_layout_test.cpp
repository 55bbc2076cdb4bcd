// The native card layout: sizes, directory image bytes, header checks, chains
// and names.
#include "control/storage/card/native_card_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/storage/sector_fields.h"

namespace qp {
namespace {

using sector::Get16;
using sector::Get32;

// An image takes 36 header bytes, 44 per slot, 2 per map entry and a 2-byte sum, so 30 slots and
// 1,024 blocks give 36 + 1,320 + 2,048 + 2 = 3,406. Dividing by 8,192 and rounding up gives the
// directory blocks, and 0 stands for a layout that cannot be used.
TEST(NativeLayout, ImageSizeAndDirectoryBlocks) {
    EXPECT_EQ(NativeImageSize(30, 1024), 3406u);
    EXPECT_EQ(NativeDirectoryBlocks(30, 1024), 1);
    EXPECT_EQ(NativeDirectoryBlocks(30, 3400), 1);  // 38 + 1,320 + 6,800 = 8,158 bytes
    EXPECT_EQ(NativeDirectoryBlocks(30, 3500), 2);
    EXPECT_EQ(NativeDirectoryBlocks(30, 15704), 4);  // 32,766 bytes
    EXPECT_EQ(NativeDirectoryBlocks(30, 15705), 0);  // beyond 32,767
    EXPECT_EQ(NativeDirectoryBlocks(999, 1024), 0);
    // Two directory copies interleave on the card: the block is twice the second argument plus the
    // first, so (0, 2) is 4 and (1, 3) is 7.
    EXPECT_EQ(NativeDirectoryBlock(0, 0), 0u);
    EXPECT_EQ(NativeDirectoryBlock(1, 0), 1u);
    EXPECT_EQ(NativeDirectoryBlock(0, 2), 4u);
    EXPECT_EQ(NativeDirectoryBlock(1, 3), 7u);
}

class NativeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory_.slot_count = 30;
        directory_.block_count = 1024;
        directory_.map = CountedArrayNew<uint16_t>(1024);
        std::memset(directory_.map.Get(), 0, 2048);
        // The terminator is not copied, so the 0 that ImageBytes expects after the name comes from
        // the field's initial state.
        std::memcpy(directory_.volume_name, "Card", 4);
    }
    // The fixture's members outlive this method, so the map and the lists are released by hand
    // before the heap is expected to be empty.
    void TearDown() override {
        directory_.map = nullptr;
        for (NativeBlockList& list : lists_) {
            list.Reset();
        }
        EXPECT_EQ(HeapUsage(), 0);
    }

    // A file in slot i over the blocks, chained in the map.
    void AddFile(uint16_t i, uint32_t size, const std::vector<uint16_t>& blocks) {
        NativeDirectoryEntry& entry = directory_.entries[i];
        entry.size = size;
        entry.first_block = blocks.front();
        // Each block maps to the next and the last to itself: {2, 3, 5} sets map[2] = 3, map[3] =
        // 5 and map[5] = 5. The list must not be empty, since its front becomes the first block.
        for (size_t k = 0; k < blocks.size(); ++k) {
            directory_.map[blocks[k]] = k + 1 < blocks.size() ? blocks[k + 1] : blocks[k];
        }
    }

    std::vector<uint16_t> ListOf(uint16_t i) const {
        return std::vector<uint16_t>(lists_[i].blocks.Get(), lists_[i].blocks.Get() + lists_[i].count);
    }

    NativeDirectory directory_;
    NativeBlockList lists_[kNativeSlotsMax];
};

TEST_F(NativeDirectoryTest, ImageBytes) {
    NativeDirectoryEntry& entry = directory_.entries[1];
    entry.size = 0x12345;
    entry.first_block = 7;
    entry.attributes = 0x21;
    entry.type = 10;
    std::memcpy(entry.name, "Chart.qm7", 9);
    entry.date = 0x01020304;
    directory_.map[7] = 9;
    directory_.map[9] = 9;
    // Ten spare bytes of 0xEE follow the image, so a write past its 3,406 bytes shows at index
    // 3406.
    std::vector<uint8_t> image(3406 + 10, 0xEE);
    NativeBuildImage(directory_, image.data());

    const std::vector<uint8_t> header = {0x00, 0x02, 0, 0, 30, 0, 'C', 'a', 'r', 'd', 0};
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 11), header);
    // Slot 1 starts at 36 + 44 = 80. Within a slot the size is at 0, the first block at 4, the
    // attributes at 6, the type at 8, the name at 10 and the date at 40, with low bytes first.
    const uint8_t* slot1 = image.data() + 36 + 44;
    const std::vector<uint8_t> fields = {0x45, 0x23, 0x01, 0, 7, 0, 0x21, 0, 10, 0, 'C', 'h', 'a', 'r', 't'};
    EXPECT_EQ(std::vector<uint8_t>(slot1, slot1 + 15), fields);
    EXPECT_EQ(Get32(slot1 + 40), 0x01020304u);
    EXPECT_EQ(slot1[10 + 9], 0);
    const uint8_t* map = image.data() + 36 + 44 * 30;
    // Map entries are two bytes wide, so offset 14 is block 7 and offset 18 is block 9.
    EXPECT_EQ(Get16(map + 14), 9);
    EXPECT_EQ(Get16(map + 18), 9);
    uint32_t sum = 0;
    // The sum covers everything before its own two bytes, 3,406 - 2 = 3,404, and keeps the low 16
    // bits.
    for (uint32_t i = 0; i < 3404; ++i) {
        sum += image[i];
    }
    EXPECT_EQ(Get16(image.data() + 3404), sum & 0xFFFF);
    EXPECT_EQ(image[3406], 0xEE);

    NativeDirectory parsed;
    ASSERT_TRUE(NativeParseImage(image.data(), 1024, parsed));
    EXPECT_EQ(parsed.slot_count, 30);
    EXPECT_EQ(parsed.entries[1].size, 0x12345u);
    EXPECT_EQ(parsed.entries[1].type, 10);
    EXPECT_EQ(parsed.entries[1].attributes, 0x21);
    EXPECT_EQ(parsed.map[7], 9);

    // Flipping the lowest bit moves the byte sum by one, so it cannot match the stored sum.
    image[200] ^= 1;
    EXPECT_FALSE(NativeParseImage(image.data(), 1024, parsed));
}

TEST(NativeLayout, HeaderChecks) {
    struct Case {
        uint16_t format;
        uint16_t slots;
        uint32_t blocks;
        bool accepted;
    };
    // The rows sit at the limits: format 0x02FF passes and 0x0300 does not, and 1 and 64 slots
    // pass while 0 and 65 do not. A card of 2 blocks would be filled by the two directory copies.
    const Case cases[] = {
        {0x0200, 30, 1024, true},   {0x02FF, 1, 1024, true},  {0x0000, 64, 1024, true},
        {0x0300, 30, 1024, false},  {0x0200, 0, 1024, false}, {0x0200, 65, 1024, false},
        {0x0200, 999, 1024, false}, {0x0200, 30, 2, false},   {0x0200, 30, 40000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 1000 + c.slots);
        uint8_t block[8] = {static_cast<uint8_t>(c.format), static_cast<uint8_t>(c.format >> 8), 0, 0,
                            static_cast<uint8_t>(c.slots),  static_cast<uint8_t>(c.slots >> 8)};
        // Both outputs start at 7, so a refused header has to set them to 0 itself to pass.
        uint16_t slots = 7;
        uint16_t blocks = 7;
        EXPECT_EQ(NativeReadHeader(block, c.blocks, slots, blocks), c.accepted);
        EXPECT_EQ(slots, c.accepted ? c.slots : 0);
        EXPECT_EQ(blocks != 0, c.accepted);
    }
}

TEST_F(NativeDirectoryTest, ChainsFollowTheMapAndEndAtBadLinks) {
    AddFile(0, 3 * 8192, {2, 3, 5});
    // The size claims three blocks but the chain has two, so the size is expected to be cut to 2 *
    // 8192.
    AddFile(1, 3 * 8192, {10, 11});  // ends (maps to itself) one block early
    AddFile(2, 2 * 8192, {20});
    directory_.map[20] = 2000;  // runs out of the card
    AddFile(3, 4 * 8192, {30, 31});
    directory_.map[31] = 30;  // loops back
    directory_.entries[4].size = 2 * 8192;
    directory_.entries[4].first_block = 40;
    // File 0 comes first and already holds block 3, so file 4 keeps block 40 alone.
    directory_.map[40] = 3;  // crosses into file 0
    AddFile(5, 0, {50});     // a free slot
    directory_.entries[6].size = 100;
    directory_.entries[6].first_block = 1;  // a directory block
    directory_.map[60] = 61;                // held by no file
    uint32_t taken = 0;
    // The 2 keeps blocks 0 and 1 for the directory, which is why file 6, starting at block 1,
    // loses its contents.
    ASSERT_TRUE(NativeBuildChains(directory_, 2, lists_, taken));
    EXPECT_EQ(taken, 3u + 2 + 1 + 2 + 1);
    EXPECT_EQ(ListOf(0), (std::vector<uint16_t>{2, 3, 5}));
    EXPECT_EQ(directory_.entries[0].size, 3u * 8192);
    EXPECT_EQ(ListOf(1), (std::vector<uint16_t>{10, 11}));
    EXPECT_EQ(directory_.entries[1].size, 2u * 8192);
    EXPECT_EQ(ListOf(2), (std::vector<uint16_t>{20}));
    EXPECT_EQ(directory_.entries[2].size, 8192u);
    EXPECT_EQ(ListOf(3), (std::vector<uint16_t>{30, 31}));
    EXPECT_EQ(directory_.entries[3].size, 2u * 8192);
    EXPECT_EQ(ListOf(4), (std::vector<uint16_t>{40}));
    EXPECT_TRUE(lists_[5].Empty());
    EXPECT_TRUE(lists_[6].Empty());
    EXPECT_EQ(directory_.entries[6].size, 0u);
    // The map holds the lists alone.
    EXPECT_EQ(directory_.map[5], 5);
    EXPECT_EQ(directory_.map[20], 20);
    EXPECT_EQ(directory_.map[31], 31);
    EXPECT_EQ(directory_.map[40], 40);
    // AddFile had linked block 50 to itself, but a file of size 0 holds no blocks, so the entry is
    // cleared like the orphan at 60.
    EXPECT_EQ(directory_.map[50], 0);
    EXPECT_EQ(directory_.map[60], 0);
}

TEST(NativeLayout, BlockListsGrowByTen) {
    NativeBlockList list;
    for (uint16_t b = 0; b < 25; ++b) {
        ASSERT_TRUE(list.Append(b));
    }
    EXPECT_EQ(list.count, 25);
    EXPECT_EQ(list.capacity, 30);
    EXPECT_EQ(list.Last(), 24);
    // The argument is how many blocks to drop, not how many to keep: 25 - 5 leaves 20, and the
    // last is 19.
    list.Shrink(5);
    EXPECT_EQ(list.Last(), 19);
    list.Reset();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.file_id, 0xFFFFFFFFu);
    // The list is still in scope here, so Reset and not the destructor must have freed the memory.
    EXPECT_EQ(HeapUsage(), 0);
}

TEST(NativeLayout, FileNames) {
    struct Case {
        const char* name;
        uint32_t status;
    };
    const Case cases[] = {
        {"", 0},
        {"Chart 01.qm7", 0},
        {"a_^$~!#%&-{}@'`.txt", 0},
        {"\xE9t\xE9.usr", 0},  // letters with case in character set 0
        {"bad/name", 2},
        {"bad\\name", 2},
        {"what?", 2},
        {"star*", 2},
        {"plus+", 2},
        {"|1|\x01", 2},  // a character of set 1 without case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NativeValidateFileName(CellStringFromText(c.name, -1)), c.status);
    }
}

TEST(NativeLayout, NameFieldsHoldThirtyCharacters) {
    uint8_t field[kNativeNameLength];
    NativeNameFromString(CellStringFromText("A name that is longer than thirty.txt", -1), field);
    // A full field has no terminator, so the length is given explicitly, and NativeNameToString
    // must also stop at 30.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), 30), "A name that is longer than thi");
    EXPECT_TRUE(CellStringEqual(NativeNameToString(field), CellStringFromText("A name that is longer than thi", -1)));
    // The field still holds the long name, so the 0 at index 5 is what ends the shorter one.
    NativeNameFromString(CellStringFromText("Short", -1), field);
    EXPECT_EQ(field[5], 0);
    EXPECT_TRUE(CellStringEqual(NativeNameToString(field), CellStringFromText("Short", -1)));
}

}  // namespace
}  // namespace qp
