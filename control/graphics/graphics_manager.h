// The graphics manager: the one process-wide object of the graphics module.
// Canvases account their pixels against its total and look up scheme colours
// and symbol libraries in it, all under its graphics lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/canvas.h"
#include "control/graphics/graphics_types.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp {

inline constexpr int32_t kSymbolLibraryCount = 1000;
inline constexpr int32_t kColorSchemeCount = 4;
inline constexpr int32_t kSchemeColorCount = 99;

struct SymbolEntry {
    CountedPtr<GRBitmap> bitmap;
    // The pixels in scheme colours, kept only for symbols registered with
    // translation; the bitmap is made from them again when the scheme changes.
    CountedPtr<GRImage> source;
    GRPoint centre;
    uint8_t mark_color = 0;
    // Sum of the source bytes (of the bitmap's without a source), to find
    // identical symbols quickly.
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

// The brightness that no screen options have set yet.
inline constexpr uint16_t kNoBrightnessYet = 65535;

struct GraphicsManager {
    std::array<SymbolLibrary, kSymbolLibraryCount> libraries;
    RecursiveLock lock;
    uint32_t backlight = 0;
    // Accounted sizes of all living canvases.
    uint32_t total = 0;
    uint32_t color_scheme = 0;
    std::array<ColorScheme, kColorSchemeCount> schemes = StartColorSchemes();
    // The brightness of the last screen options applied.
    uint16_t last_brightness = kNoBrightnessYet;
    // Counts the changes to the symbol libraries (made under the lock), so
    // that a canvas may keep the symbol it resolved last while none happens.
    std::atomic<uint32_t> symbol_changes{0};
};

[[nodiscard]] GraphicsManager& TheGraphicsManager();

// Entry `color` of the current colour scheme; 0 for a colour outside 0 to 98.
// Taken under the graphics lock, and not passed through the palette map.
[[nodiscard]] uint8_t GetColorValue(int32_t color);

// Canvases. The accounted sizes of all living canvases stay within this.
inline constexpr uint64_t kCanvasBudget = 0x8000000;

// The canvas of a canvas request, before it is registered as a shared
// resource: null when a side is 0, when the canvas would pass the budget, or
// when its pixels cannot be allocated (nothing is then counted).
[[nodiscard]] CountedPtr<GRCanvas> CreateBudgetedCanvas(GRSize size, uint8_t support_polygons, uint32_t priority);

// A new canvas within the budget, registered as a shared resource that the
// handle names: 0, or 1 with the handle empty when the canvas was refused or
// could not be made or registered (nothing of it is then counted).
[[nodiscard]] int32_t RequestCanvas(GRSize size, uint8_t support_polygons, uint32_t priority, ResourceHandle& handle);
// The canvas that a handle names in this host's resource registry; null when
// the registration is gone or the handle names a resource of another kind.
[[nodiscard]] CountedPtr<GRCanvas> FindCanvas(const ResourceHandle& handle);
inline constexpr int32_t kNoSuchCanvas = 1;
// 1 and 65535 x 65535 when the handle names no canvas.
[[nodiscard]] int32_t GetCanvasSize(const ResourceHandle& handle, GRSize& size);
// Both do nothing when the handle names no canvas.
void DisplayCanvas(const ResourceHandle& handle);
void SetGraphicsPriority(const ResourceHandle& handle, uint32_t priority);

// Symbol libraries. Statuses as each call lists them.
inline constexpr int32_t kLibraryBadId = 1;
inline constexpr int32_t kSymbolBadSymbol = 1;
inline constexpr int32_t kSymbolBadLibrary = 2;
inline constexpr int32_t kAliasBadAlias = 1;
inline constexpr int32_t kAliasBadSymbol = 2;
inline constexpr int32_t kAliasBadLibrary = 3;
inline constexpr int32_t kSymbolAliasBase = 10000;

// Grows library `library_id` to at least the given table sizes, keeping what
// it holds; 1 for an id outside 0 to 999 or when the tables cannot be made.
[[nodiscard]] int32_t CreateSymbolLibrary(int32_t library_id, int32_t symbol_table_size,
                                          int32_t symbol_alias_table_size);
// Empties a library; an id outside 0 to 999 is ignored.
void DeleteSymbolLibrary(int32_t library_id);
// Stores the image, its colours passed through the palette map.
[[nodiscard]] int32_t RegisterSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image, GRPoint centre);
// Keeps the image in scheme colours and stores it translated by the current
// scheme; translated again whenever the scheme changes.
[[nodiscard]] int32_t RegisterAndTranslateSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image,
                                                 GRPoint centre);
[[nodiscard]] int32_t RegisterSymbolAlias(int32_t library_id, int32_t symbol_id, int32_t symbol_alias);
[[nodiscard]] int32_t GetSymbolSize(int32_t library_id, int32_t symbol_id, GRSize& size);
[[nodiscard]] int32_t GetSymbolSource(int32_t library_id, int32_t symbol_id, GRImage& image);

struct SymbolForDrawing {
    CountedPtr<GRBitmap> bitmap;
    GRPoint centre;
};
// The entry that a symbol id or alias names in a library, under the graphics
// lock; false for an id that names none. With `changes`, the manager's count
// of symbol library changes that the answer holds for.
[[nodiscard]] bool ResolveSymbol(const SymbolLibrary& library, int32_t symbol_id, SymbolForDrawing& symbol,
                                 uint32_t* changes = nullptr);

// Fonts: line height, top margin, cap height and halo margin; 1 for a bad or
// empty font id.
struct FontInfo {
    uint8_t line_height = 0;
    uint8_t top_margin = 0;
    uint8_t cap_height = 0;
    uint8_t halo = 0;
};
[[nodiscard]] int32_t GetFontInfo(int32_t font_id, FontInfo& info);

// The screen: the description that GRGetScreenInfo reports, the backlight,
// and the applying of screen options and of the user's colour scheme.
struct ScreenInfo {
    uint16_t screen_count = 1;
    uint16_t Colors = 64;
    GRSize size{640, 480};
    uint16_t MaxContrast = 10;
    uint16_t MaxBrightness = 10;
    double AspectRatio = 1.0;
};
[[nodiscard]] int32_t GetScreenInfo(ScreenInfo& info);
// The five u16 values, the size's two in their place, then the f64.
BinaryStream& WriteScreenInfo(BinaryStream& s, const ScreenInfo& info);
BinaryStream& ReadScreenInfo(BinaryStream& s, ScreenInfo& info);

void SetBacklight(uint32_t backlight_on);
[[nodiscard]] uint32_t GetBacklight();

struct ScreenOptions {
    uint16_t Contrast = 5;
    uint16_t Brightness = 10;
    uint32_t ColorScheme = 0;
    // Kept and stored; no graphics operation reads it.
    uint16_t fourth = 20;
    friend bool operator==(const ScreenOptions&, const ScreenOptions&) = default;
};
// Makes a scheme 0 to 3 current (translating every symbol with a source
// again when it changes), tells the display the contrast and brightness, and
// turns the backlight on when the brightness changes.
void ApplyScreenOptions(const ScreenOptions& options);
// Makes the bitmap of every symbol with a source again from it, by the current
// scheme; under the graphics lock.
void TranslateAllSymbols();

struct UserColorScheme {
    uint16_t NumColors = 0;
    std::array<uint8_t, kSchemeColorCount> colors{};
};
// Scheme 3 entries 0 to n - 1 := the colours, n at most 99.
void ApplyUserColorScheme(const UserColorScheme& scheme);

}  // namespace qp
