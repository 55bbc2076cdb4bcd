// The one call of the atlas binder and the records it is handed: the blocks
// that the borders cover, the chosen map layers and the files to read and
// write. The map-cutting library fills these and the binder reads them, so
// both take the layout from here.
#pragma once

#include <cstdint>

#define QM7MAPBIND_EXPORT __attribute__((visibility("default")))

extern "C" {

// Block levels: blocks of the caller's tile size, and of the coarse 240000.
inline constexpr uint8_t kBlockLevelFine = 3;
inline constexpr uint8_t kBlockLevelCoarse = 2;

// A rectangle of map units (x = MLon, y = MLat); 20 bytes, little-endian.
struct tBlockRecord {
    uint8_t level;
    uint8_t padding[3];
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t top;
};
static_assert(sizeof(tBlockRecord) == 20, "a block record is 20 bytes");

// A chosen layer: `first` a minor category name (or "*" for all of them),
// `second` its major category name.
struct tLayerPair {
    const char* first;
    const char* second;
};

// What BindMap is handed. The pointers are valid for the call only. Counts
// come before the arrays they count, as 32-bit integers; pointers are of the
// process's own width.
struct tBindAtlasHeader {
    const char* build_list_path;
    const char* definition_library_path;
    const char* output_path;
    int32_t pair_count;
    const tLayerPair* pairs;
    int32_t block_count;
    const tBlockRecord* blocks;
};

// Results of BindMap.
inline constexpr int32_t kBindMapDone = 1;
inline constexpr int32_t kBindMapFailed = 0;

// Writes the custom map of the blocks and layers at the output path; with
// the layer pair ("*", "Estimate") first, writes only the custom map's size
// in bytes as a 32-bit little-endian integer. kBindMapDone, or kBindMapFailed
// when the header, a list or a library is unusable or the output cannot be
// written (no output file is left behind then).
QM7MAPBIND_EXPORT int32_t BindMap(const tBindAtlasHeader* header);
}
