// The native card layout: directory images, the checksum, block chains and
// file names.
#include "control/storage/card/native_card_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "control/runtime/streams/checksum.h"
#include "control/storage/sector_fields.h"

namespace qp {

namespace {

using sector::Get16;
using sector::Get32;
using sector::Put16;
using sector::Put32;

// Converts a card's directory between its raw image and a NativeDirectory, and between the block
// map and one block list per file. The image holds a header, fixed-size entries, a 16-bit map word
// per block and a closing checksum. NativeReadHeader sizes the directory from its first block,
// NativeParseImage checks and unpacks it, and NativeBuildChains then follows the map into lists
// and cuts files whose chains are too short. NativeRebuildMap turns lists back into the map, which
// NativeBuildImage packs with the entries. In the map a block names its successor, the last block
// of a chain names itself, and a block in no list holds 0.
constexpr int16_t ListGrowth = 10;
constexpr std::string_view NameSymbols = " 0123456789_^$~!#%&-{}@'`.";

}  // namespace

uint32_t NativeImageSize(uint16_t slot_count, uint32_t block_count) {
    return kNativeHeaderSize + kNativeEntrySize * slot_count + 2 * block_count + 2;
}

uint16_t NativeDirectoryBlocks(uint16_t slot_count, uint32_t block_count) {
    // The same sum as NativeImageSize, but in 64 bits, so a huge block count cannot wrap round and
    // pass the limit below.
    const uint64_t size = kNativeHeaderSize + uint64_t{kNativeEntrySize} * slot_count + 2ull * block_count + 2;
    if (size > kNativeImageMax) {
        return 0;
    }
    // Rounds up: a size of exactly one block gives 1, one byte more gives 2.
    const auto blocks = static_cast<uint16_t>((size - 1) / kNativeBlockSize + 1);
    return blocks <= kNativeDirectoryBlocksMax ? blocks : 0;
}

// Keeps the low 16 bits of the 32-bit sum, as the image has one word for it.
uint16_t NativeChecksum(const uint8_t* bytes, uint32_t n) {
    return static_cast<uint16_t>(ByteSum32Alt(bytes, static_cast<int32_t>(n)));
}

bool NativeReadHeader(const uint8_t* first_block, uint32_t block_count, uint16_t& slot_count,
                      uint16_t& directory_blocks) {
    slot_count = Get16(first_block + 4);
    directory_blocks = NativeDirectoryBlocks(slot_count, block_count);
    // The directory copies together must take fewer blocks than the card has, so at least one
    // block is left for data. On failure both results are 0.
    if ((Get16(first_block) >> 8) > 2 || slot_count < 1 || slot_count > kNativeSlotsMax || directory_blocks == 0 ||
        uint32_t{kNativeDirectoryCopies} * directory_blocks >= block_count) {
        slot_count = 0;
        directory_blocks = 0;
        return false;
    }
    return true;
}

// The image must hold NativeImageSize bytes for its slot count. On false the directory is
// unchanged, since the checksum and the map's allocation come before the first store.
bool NativeParseImage(const uint8_t* image, uint32_t block_count, NativeDirectory& directory) {
    const uint16_t slot_count = Get16(image + 4);
    const uint32_t size = NativeImageSize(slot_count, block_count);
    // The slot count comes from the image itself, so its limit is tested first; otherwise a
    // damaged count would send the checksum read far past the buffer.
    if (slot_count > kNativeSlotsMax || Get16(image + size - 2) != NativeChecksum(image, size - 2)) {
        return false;
    }
    CountedPtr<uint16_t> map = CountedArrayTryNew<uint16_t>(block_count);
    if (!map) {
        return false;
    }
    directory.slot_count = slot_count;
    std::memcpy(directory.volume_name, image + 6, kNativeNameLength);
    for (uint16_t i = 0; i < kNativeSlotsMax; ++i) {
        NativeDirectoryEntry& entry = directory.entries[i];
        // Entries past the slot count are cleared as well, so nothing of an earlier directory
        // stays in them.
        entry = NativeDirectoryEntry{};
        if (i >= slot_count) {
            continue;
        }
        const uint8_t* field = image + kNativeHeaderSize + kNativeEntrySize * i;
        entry.size = Get32(field);
        entry.first_block = Get16(field + 4);
        entry.attributes = Get16(field + 6);
        entry.type = Get16(field + 8);
        std::memcpy(entry.name, field + 10, kNativeNameLength);
        entry.date = Get32(field + 40);
    }
    const uint8_t* map_bytes = image + kNativeHeaderSize + kNativeEntrySize * slot_count;
    for (uint32_t n = 0; n < block_count; ++n) {
        map[static_cast<int32_t>(n)] = Get16(map_bytes + 2 * n);
    }
    directory.map = map;
    directory.block_count = block_count;
    return true;
}

void NativeBuildImage(const NativeDirectory& directory, uint8_t* image) {
    const uint32_t size = NativeImageSize(directory.slot_count, directory.block_count);
    // Bytes that no field below covers, such as 2 and 3 of the header, are written as 0 and count
    // in the checksum.
    std::memset(image, 0, size);
    Put16(image, kNativeFormatWord);
    Put16(image + 4, directory.slot_count);
    std::memcpy(image + 6, directory.volume_name, kNativeNameLength);
    for (uint16_t i = 0; i < directory.slot_count && i < kNativeSlotsMax; ++i) {
        const NativeDirectoryEntry& entry = directory.entries[i];
        uint8_t* field = image + kNativeHeaderSize + kNativeEntrySize * i;
        Put32(field, entry.size);
        Put16(field + 4, entry.first_block);
        Put16(field + 6, entry.attributes);
        Put16(field + 8, entry.type);
        std::memcpy(field + 10, entry.name, kNativeNameLength);
        Put32(field + 40, entry.date);
    }
    uint8_t* map_bytes = image + kNativeHeaderSize + kNativeEntrySize * directory.slot_count;
    for (uint32_t n = 0; n < directory.block_count; ++n) {
        Put16(map_bytes + 2 * n, directory.map[static_cast<int32_t>(n)]);
    }
    // Must come last, as the sum covers everything before it.
    Put16(image + size - 2, NativeChecksum(image, size - 2));
}

bool NativeBlockList::Append(uint16_t block) {
    // Grows while one cell is still spare: after Reset the first append makes room for 10, and the
    // tenth finds count at 9 and grows to 20.
    if (count >= capacity - 1) {
        // Count and capacity are 16-bit signed. In steps of 10 the capacity stops at 32760, so a
        // list takes at most 32759 blocks.
        if (capacity > INT16_MAX - ListGrowth) {
            return false;
        }
        const auto grown = static_cast<int16_t>(capacity + ListGrowth);
        CountedPtr<uint16_t> larger = CountedArrayTryNew<uint16_t>(static_cast<uint32_t>(grown));
        if (!larger) {
            return false;
        }
        // An empty list may have no array yet, so there is nothing to copy from. The old array is
        // replaced only after the copy, and a failed allocation leaves the list intact.
        if (count > 0) {
            std::memcpy(larger.Get(), blocks.Get(), sizeof(uint16_t) * static_cast<size_t>(count));
        }
        blocks = larger;
        capacity = grown;
    }
    blocks[count++] = block;
    return true;
}

// Drops blocks from the end, stopping at an empty list; the array and its capacity stay for later
// appends.
void NativeBlockList::Shrink(int16_t n) {
    count = static_cast<int16_t>(std::max(0, count - n));
}

void NativeBlockList::Reset() {
    blocks = nullptr;
    count = 0;
    capacity = 0;
    file_id = 0xFFFFFFFF;
}

// Slots are handled in order, so a block claimed by two files stays with the lower slot. On false,
// some entries may already be cut while the map is not yet rebuilt.
bool NativeBuildChains(NativeDirectory& directory, uint32_t first_data_block, NativeBlockList* lists,
                       uint32_t& blocks_taken) {
    blocks_taken = 0;
    // Which blocks a chain holds already: a chain that runs into one (a loop,
    // or a block of another file) ends there.
    CountedPtr<uint8_t> taken = CountedArrayTryNew<uint8_t>(directory.block_count);
    if (!taken) {
        return false;
    }
    std::memset(taken.Get(), 0, directory.block_count);
    for (uint16_t i = 0; i < directory.slot_count && i < kNativeSlotsMax; ++i) {
        NativeDirectoryEntry& entry = directory.entries[i];
        NativeBlockList& list = lists[i];
        list.Reset();
        if (entry.size == 0) {
            continue;
        }
        // 64 bits wide, since whole blocks are added and the sum for a size near 4 GiB would wrap
        // in 32.
        uint64_t covered = 0;
        uint32_t block = entry.first_block;
        bool ended = false;
        while (covered < entry.size) {
            if (block < first_data_block || block >= directory.block_count || taken[static_cast<int32_t>(block)]) {
                ended = true;
                break;
            }
            if (!list.Append(static_cast<uint16_t>(block))) {
                return false;
            }
            taken[static_cast<int32_t>(block)] = 1;
            ++blocks_taken;
            covered += kNativeBlockSize;
            const uint16_t next = directory.map[static_cast<int32_t>(block)];
            // A block naming itself ends the chain, which is an early end only if the blocks so
            // far do not cover the size.
            if (next == block) {
                ended = covered < entry.size;
                break;
            }
            block = next;
        }
        if (ended) {
            // The file keeps what its chain really holds: a size of three blocks with only two
            // reachable becomes two blocks, and an unusable first block gives 0.
            entry.size = static_cast<uint32_t>(covered);
        }
        if (list.Empty()) {
            entry.first_block = 0;
        }
    }
    // Rebuilding from the lists clears the map words of blocks that no file kept, including any
    // chain tail beyond a file's size.
    NativeRebuildMap(directory, lists);
    return true;
}

void NativeRebuildMap(NativeDirectory& directory, const NativeBlockList* lists) {
    std::memset(directory.map.Get(), 0, sizeof(uint16_t) * directory.block_count);
    for (uint16_t i = 0; i < directory.slot_count && i < kNativeSlotsMax; ++i) {
        const NativeBlockList& list = lists[i];
        for (int16_t k = 0; k < list.count; ++k) {
            const uint16_t block = list.blocks[k];
            // A list of 5, 9, 7 gives map[5] = 9, map[9] = 7 and map[7] = 7. The index is not
            // checked, so listed blocks must lie below block_count.
            directory.map[block] = k + 1 < list.count ? list.blocks[k + 1] : block;
        }
    }
}

uint32_t NativeValidateFileName(const CellString& name) {
    for (int32_t i = 0; i < name.length; ++i) {
        const CharCell cell = *CellStringCellAt(name, i);
        // A cell that changes in either case conversion is a letter and passes in any character
        // set. Others must be in set 0 and listed in NameSymbols, so '+' is refused. An empty name
        // passes.
        const bool has_case = CharCellToUpper(cell) != cell || CharCellToLower(cell) != cell;
        if (!has_case && (cell.set != 0 || cell.code == 0 ||
                          NameSymbols.find(static_cast<char>(cell.code)) == std::string_view::npos)) {
            return kNativeNameInvalid;
        }
    }
    return 0;
}

// A shorter name is padded with zeros, while one that fills the field has no terminator;
// NativeNameToString therefore bounds its length by the field.
void NativeNameFromString(const CellString& name, uint8_t* field) {
    std::memset(field, 0, kNativeNameLength);
    const CountedPtr<char> text = CellStringToText(name);
    std::memcpy(field, text.Get(), strnlen(text.Get(), kNativeNameLength));
}

CellString NativeNameToString(const uint8_t* field) {
    return CellStringFromText(reinterpret_cast<const char*>(field),
                              static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(field), kNativeNameLength)));
}

}  // namespace qp
