// What a BindMap call asks for, taken out of the caller's header with every
// count and pointer checked, and the build list of map libraries to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outside/atlasbinder/bind_map.h"

namespace atlasbinder {

// Bounds of what a header may hand over: more layers than any category
// table holds, and more blocks than the nameable tiles make.
inline constexpr int32_t kMaxLayerPairs = 10000;
inline constexpr int32_t kMaxBlocks = 4000000;
inline constexpr size_t kMaxPathLength = 4096;
// A build list holds at most this many lines of at most this many characters:
// a line is a path, as long as the host takes one.
inline constexpr size_t kMaxBuildListLines = 10000;
inline constexpr size_t kMaxBuildListLine = kMaxPathLength - 1;

// The layer pair by which the caller asks for an estimate.
inline constexpr const char* kEstimateLayer = "Estimate";

struct BindRequest {
    std::string build_list_path;
    std::string definition_library_path;
    std::string output_path;
    // (minor category or "*", major category), the estimate pair left out.
    std::vector<std::pair<std::string, std::string>> layers;
    std::vector<tBlockRecord> blocks;
    bool estimate = false;
};

// False for a null header, a count out of bounds, a null array with a
// non-zero count, a missing output path or a path beyond kMaxPathLength.
[[nodiscard]] bool ReadBindHeader(const tBindAtlasHeader* header, BindRequest& request);

// The library paths of a build list: one per line, lines ended by CR LF or
// LF, blank lines skipped. False for more or longer lines than allowed or a
// line holding a zero byte.
[[nodiscard]] bool ParseBuildList(std::string_view text, std::vector<std::string>& paths);

}  // namespace atlasbinder
