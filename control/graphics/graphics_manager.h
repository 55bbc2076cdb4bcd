// The graphics manager: the one process-wide object of the graphics module.
// Canvases account their pixels against its total and look up scheme colours
// and symbol libraries in it, all under its graphics lock.
#pragma once

#include <array>
#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_types.h"
#include "control/runtime/counted_ptr.h"
#include "control/runtime/recursive_lock.h"

namespace qp {

inline constexpr int32_t kSymbolLibraryCount = 1000;
inline constexpr int32_t kColorSchemeCount = 4;
inline constexpr int32_t kSchemeColorCount = 99;

struct SymbolEntry {
    CountedPtr<GRBitmap> bitmap;
    CountedPtr<GRImage> source;
    GRPoint centre;
    uint8_t mark_color = 0;
    uint16_t checksum = 0;
};

struct SymbolLibrary {
    int16_t symbol_count = 0;
    CountedPtr<SymbolEntry> symbols;
    uint16_t alias_count = 0;
    CountedPtr<uint32_t> aliases;
};

using ColorScheme = std::array<uint8_t, kSchemeColorCount>;

// The four colour schemes as they are at start; scheme 3, the user's, equals
// scheme 0.
[[nodiscard]] std::array<ColorScheme, kColorSchemeCount> StartColorSchemes();

struct GraphicsManager {
    std::array<SymbolLibrary, kSymbolLibraryCount> libraries;
    RecursiveLock lock;
    uint32_t backlight = 0;
    // Accounted sizes of all living canvases.
    uint32_t total = 0;
    uint32_t color_scheme = 0;
    std::array<ColorScheme, kColorSchemeCount> schemes = StartColorSchemes();
};

[[nodiscard]] GraphicsManager& TheGraphicsManager();

// Entry `color` of the current colour scheme; 0 for a colour outside 0 to 98.
// Taken under the graphics lock, and not passed through the palette map.
[[nodiscard]] uint8_t GetColorValue(int32_t color);

}  // namespace qp
