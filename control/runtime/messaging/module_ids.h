// The firmware's module ids and, per module, how many one-way and request
// messages it has. The counts fix the size of each module's codec lists: one-way
// ids run from 0 to the one-way count - 1, request ids from 10000 to 10000 + the
// request count - 1.
#pragma once

#include <array>
#include <cstdint>

namespace qp {

enum ModuleId : uint32_t {
    kKernelModule = 0,  // the router's kernel results
    kCPModule = 1,      // component directory
    kALModule = 2,
    kSoundModule = 3,
    kDBModule = 4,
    kDRModule = 5,
    kDSModule = 6,
    kModule7 = 7,
    kFLModule = 8,
    kGPModule = 9,
    kGRModule = 10,  // direct calls only
    kGMModule = 11,
    kKYModule = 12,
    kModule13 = 13,
    kMSModule = 14,
    kNWModule = 15,  // network server
    kNVModule = 16,
    kPLModule = 17,
    kRMModule = 18,  // resource manager
    kSEModule = 19,
    kSNModule = 20,
    kModule21 = 21,
    kTEModule = 22,
    kWSModule = 23,
    kWFModule = 24,
    kEGModule = 25,
};

inline constexpr int32_t kModuleCount = 26;

struct ModuleMessageCounts {
    int16_t one_way = 0;
    int16_t requests = 0;
};

inline constexpr std::array<ModuleMessageCounts, kModuleCount> kModuleMessageCounts{{
    {1, 0},     // 0 kernel results
    {14, 4},    // 1 CP
    {2, 0},     // 2 AL
    {3, 1},     // 3 sound
    {16, 13},   // 4 DB
    {75, 30},   // 5 DR
    {114, 94},  // 6 DS
    {4, 2},     // 7
    {37, 24},   // 8 FL
    {31, 3},    // 9 GP
    {0, 0},     // 10 GR
    {24, 0},    // 11 GM
    {4, 0},     // 12 KY
    {3, 0},     // 13
    {7, 2},     // 14 MS
    {6, 0},     // 15 NW
    {10, 0},    // 16 NV
    {12, 1},    // 17 PL
    {2, 0},     // 18 resource manager
    {8, 1},     // 19 SE
    {52, 12},   // 20 SN
    {4, 0},     // 21
    {15, 11},   // 22 TE
    {6, 2},     // 23 WS
    {7, 3},     // 24 WF
    {47, 1},    // 25 EG
}};

// The counts of a module; none for an id outside 0 to 25.
[[nodiscard]] constexpr ModuleMessageCounts ModuleCounts(int64_t module) {
    return module >= 0 && module < kModuleCount ? kModuleMessageCounts[static_cast<size_t>(module)]
                                                : ModuleMessageCounts{};
}

}  // namespace qp
