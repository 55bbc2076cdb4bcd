// The native card layout: 8192-byte blocks, a card-wide directory of file slots
// kept twice (copy k in blocks k, k + 2, k + 4, ...), and a block map that
// chains each file's blocks. All numbers little-endian.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

inline constexpr uint32_t kNativeBlockSize = 8192;
inline constexpr uint16_t kNativeFormatWord = 0x0200;
inline constexpr uint16_t kNativeFormatterSlots = 30;
// The directory's slots that the in-memory tables hold; a directory with more
// is refused.
inline constexpr uint16_t kNativeSlotsMax = 64;
inline constexpr int32_t kNativeNameLength = 30;
inline constexpr uint32_t kNativeHeaderSize = 36;
inline constexpr uint32_t kNativeEntrySize = 44;
inline constexpr uint16_t kNativeDirectoryCopies = 2;
inline constexpr uint16_t kNativeDirectoryBlocksMax = 99;
// The directory image is sized in 16 bits: larger images cannot be placed.
inline constexpr uint32_t kNativeImageMax = 32767;
inline constexpr uint16_t kNativeNoBlock = 0xFFFF;

struct NativeDirectoryEntry {
    uint32_t size = 0;  // 0: a free slot
    uint16_t first_block = 0;
    uint16_t type = 0;
    uint16_t attributes = 0;
    uint8_t name[kNativeNameLength] = {};  // zero-padded, no terminator at 30 characters
    uint32_t date = 0;                     // JulianTime
};

// What one copy of the directory says.
struct NativeDirectory {
    uint16_t slot_count = 0;
    uint8_t volume_name[kNativeNameLength] = {};
    NativeDirectoryEntry entries[kNativeSlotsMax];
    // One entry per block of the card: 0 free, the block itself for a last
    // block, else the next block of the file.
    CountedPtr<uint16_t> map;
    uint32_t block_count = 0;
};

// 38 + 44 × slots + 2 × blocks.
[[nodiscard]] uint32_t NativeImageSize(uint16_t slot_count, uint32_t block_count);
// Blocks that one copy of the directory takes, 0 when the image cannot be
// placed (larger than 32,767 bytes, or more than 99 blocks).
[[nodiscard]] uint16_t NativeDirectoryBlocks(uint16_t slot_count, uint32_t block_count);
// The card block that holds block j of directory copy k.
[[nodiscard]] constexpr uint32_t NativeDirectoryBlock(uint32_t copy, uint32_t j) {
    return copy + kNativeDirectoryCopies * j;
}
// The checksum: the low 16 bits of the sum of the bytes.
[[nodiscard]] uint16_t NativeChecksum(const uint8_t* bytes, uint32_t n);

// The header of the directory's first block: false when it cannot be a
// directory for a card of `block_count` blocks (format word, slot count, size).
[[nodiscard]] bool NativeReadHeader(const uint8_t* first_block, uint32_t block_count, uint16_t& slot_count,
                                    uint16_t& directory_blocks);
// Parses a whole image of `directory_blocks` × 8192 bytes whose header passed
// NativeReadHeader; false when the checksum disagrees or the map cannot be held.
[[nodiscard]] bool NativeParseImage(const uint8_t* image, uint32_t block_count, NativeDirectory& directory);
// Writes the image of the directory into `image` (at least NativeImageSize
// bytes): format word, slot count, volume name, entries, map, checksum.
void NativeBuildImage(const NativeDirectory& directory, uint8_t* image);

// The blocks of one file slot, in file order.
struct NativeBlockList {
    // Appends a block, growing the array by 10 when it is full; false when the
    // heap cannot hold it.
    [[nodiscard]] bool Append(uint16_t block);
    // Drops the last `n` blocks.
    void Shrink(int16_t n);
    void Reset();
    [[nodiscard]] bool Empty() const { return count == 0; }
    [[nodiscard]] uint16_t Last() const { return blocks[count - 1]; }

    CountedPtr<uint16_t> blocks;
    int16_t device_slot = -1;
    int16_t count = 0;
    uint32_t file_id = 0xFFFFFFFF;
    int16_t capacity = 0;
};

// Follows every slot's chain through the map and builds its block list: a
// chain ends early at a block that maps to itself, and before a block outside
// the data blocks or one that a chain took already; a slot whose chain ends
// early keeps the size of the blocks it has. Then the map is rebuilt from the
// lists alone. Answers the blocks taken; false when the heap fails.
[[nodiscard]] bool NativeBuildChains(NativeDirectory& directory, uint32_t first_data_block, NativeBlockList* lists,
                                     uint32_t& blocks_taken);
// The map from the lists: their blocks chained, every other block free.
void NativeRebuildMap(NativeDirectory& directory, const NativeBlockList* lists);

// 0 when every character of the name has two cases or is in character set 0
// among " 0123456789_^$~!#%&-{}@'`" and "."; else 2.
inline constexpr uint32_t kNativeNameInvalid = 2;
[[nodiscard]] uint32_t NativeValidateFileName(const CellString& name);

// A name field of 30 bytes from a cell string (its first 30 characters) and back.
void NativeNameFromString(const CellString& name, uint8_t* field);
[[nodiscard]] CellString NativeNameToString(const uint8_t* field);

}  // namespace qp
