// The graphics manager object, its colour schemes, the canvas budget, font
// information, the screen and the backlight.
#include "control/graphics/graphics_manager.h"

#include <algorithm>

#include "control/graphics/display_hooks.h"
#include "control/graphics/font_table.h"

namespace qp {
namespace {

// Holds the graphics module's shared state in one manager object and guards it with one recursive
// lock. Canvas requests are checked against a byte budget, then registered, and later calls find
// the canvas again through its resource handle. Colour lookups read the current scheme, which the
// screen options select and the user's colours can partly replace. The order of locks matters:
// registry calls are made without the graphics lock, and found canvases are let go only after it
// is left.
constexpr ColorScheme kScheme0 = {
    255, 15, 0,  7,  8,  15, 7,  0,  15, 15,  // 0-9
    1,   14, 0,  15, 8,  8,  15, 8,  7,  7,   // 10-19
    8,   7,  0,  15, 7,  8,  12, 15, 15, 0,   // 20-29
    7,   9,  10, 12, 1,  1,  0,  7,  15, 7,   // 30-39
    0,   5,  13, 12, 4,  2,  2,  19, 21, 16,  // 40-49
    9,   9,  20, 19, 8,  9,  6,  16, 13, 17,  // 50-59
    4,   4,  14, 0,  16, 0,  15, 15, 0,  0,   // 60-69
    12,  1,  15, 0,  12, 3,  12, 12, 15, 0,   // 70-79
    15,  6,  14, 9,  1,  0,  7,  0,  0,  0,   // 80-89
    10,  2,  14, 6,  12, 4,  0,  1,  4,       // 90-98
};

struct SchemeChange {
    uint8_t color;
    uint8_t value;
};

// Copies scheme 0 and overwrites the listed entries, so a later edit of scheme 0 also reaches
// schemes 1 and 2 wherever they list no change. With {1, 7}, colour 1 goes from 15 to 7. Each
// index must stay below 99, as the loop does not check it.
template <size_t N>
constexpr ColorScheme SchemeFrom0(const SchemeChange (&changes)[N]) {
    ColorScheme scheme = kScheme0;
    for (const SchemeChange& change : changes) {
        scheme[change.color] = change.value;
    }
    return scheme;
}

constexpr SchemeChange kScheme1Changes[] = {{1, 7}, {6, 15}, {16, 255}, {37, 15}};
constexpr SchemeChange kScheme2Changes[] = {
    {5, 0},  {6, 0},   {7, 15},  {8, 0},   {10, 9},  {16, 255}, {17, 7},  {19, 8},
    {34, 9}, {35, 9},  {37, 0},  {71, 9},  {73, 15}, {75, 11},  {78, 0},  {79, 15},
    {80, 0}, {81, 12}, {82, 10}, {83, 10}, {84, 12}, {85, 15},  {87, 15}, {89, 15},
};

}  // namespace

// The order is the scheme number that ScreenOptions::ColorScheme selects. The last one is a full
// copy, so the user's scheme has usable colours before any are set.
std::array<ColorScheme, kColorSchemeCount> StartColorSchemes() {
    return {kScheme0, SchemeFrom0(kScheme1Changes), SchemeFrom0(kScheme2Changes), kScheme0};
}

GraphicsManager& TheGraphicsManager() {
    // Built on the first call, which the language makes safe when several threads arrive at once.
    static GraphicsManager manager;
    return manager;
}

uint8_t GetColorValue(int32_t color) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    if (color < 0 || color >= kSchemeColorCount) {
        return 0;
    }
    // The scheme index needs no check here, because ApplyScreenOptions stores only numbers below
    // 4. Colour 5, for example, gives 15 in scheme 0 and 0 in scheme 2.
    return manager.schemes[manager.color_scheme][color];
}

CountedPtr<GRCanvas> CreateBudgetedCanvas(GRSize size, uint8_t support_polygons, uint32_t priority) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // A canvas may fill the budget exactly: with 134000000 already counted, an accounted size of
    // 217728 still fits and 217729 is refused. The lock is held from this check through the
    // creation, so two requests cannot both take the same remaining room.
    if (size.width == 0 || size.height == 0 ||
        manager.total + GRCanvas::AccountedSize(size, support_polygons) > kCanvasBudget) {
        return nullptr;
    }
    CountedPtr<GRCanvas> canvas = GRCanvas::Create(size, support_polygons, priority);
    // A canvas whose pixels could not be had counts nothing; dropping it here
    // leaves the heap as it was.
    if (canvas->accounted_size == 0) {
        return nullptr;
    }
    return canvas;
}

int32_t RequestCanvas(GRSize size, uint8_t support_polygons, uint32_t priority, ResourceHandle& handle) {
    // Released first, so that a handle still empty at the end means failure, whichever step
    // refused; the status below rests on this.
    handle.ResourceHandleRelease();
    CountedPtr<GRCanvas> canvas = CreateBudgetedCanvas(size, support_polygons, priority);
    // Registered without the graphics lock: the registry destroys the canvases
    // it frees with its own lock held, and a canvas takes the graphics lock as
    // it goes, so the graphics lock is never held while the registry's is
    // taken. A canvas that cannot be registered goes with this reference.
    if (canvas) {
        (void)RMRegisterResource(canvas, handle);
    }
    return handle.IsEmpty() ? kNoSuchCanvas : 0;
}

CountedPtr<GRCanvas> FindCanvas(const ResourceHandle& handle) {
    CountedPtr<SharedResource> resource;
    if (RMLookupResource(handle, resource) != 0) {
        return nullptr;
    }
    // The cast gives null for a resource that is not a canvas. The result is built before the
    // local resource reference is dropped.
    return CountedPtr<GRCanvas>(dynamic_cast<GRCanvas*>(resource.Get()));
}

int32_t GetCanvasSize(const ResourceHandle& handle, GRSize& size) {
    const CountedPtr<GRCanvas> canvas = FindCanvas(handle);
    if (!canvas) {
        size = {65535, 65535};
        return kNoSuchCanvas;
    }
    size = canvas->Size();
    return 0;
}

// The canvases below are found before the graphics lock is taken and let go
// after it is left, for the lock order of RequestCanvas.
void DisplayCanvas(const ResourceHandle& handle) {
    const CountedPtr<GRCanvas> canvas = FindCanvas(handle);
    if (canvas) {
        RecursiveLockGuard guard(TheGraphicsManager().lock);
        canvas->DisplayCanvas();
    }
}

void SetGraphicsPriority(const ResourceHandle& handle, uint32_t priority) {
    const CountedPtr<GRCanvas> canvas = FindCanvas(handle);
    if (canvas) {
        // The guard's block ends before the canvas reference goes, so if that is the last
        // reference, the canvas is destroyed without this lock held.
        RecursiveLockGuard guard(TheGraphicsManager().lock);
        canvas->graphics_priority = priority;
    }
}

int32_t GetFontInfo(int32_t font_id, FontInfo& info) {
    const GRFont* font = FontTableEntry(font_id);
    // Slot 7, for example, is empty and gives status 1 with all four values 0.
    if (font == nullptr) {
        info = FontInfo{};
        return 1;
    }
    info = {font->line_height, font->top_margin, font->cap_height, font->halo};
    return 0;
}

int32_t GetScreenInfo(ScreenInfo& info) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // Reports the fixed defaults of ScreenInfo, 640 x 480 with 64 colours, whatever options have
    // been applied.
    info = ScreenInfo{};
    return 0;
}

BinaryStream& WriteScreenInfo(BinaryStream& s, const ScreenInfo& info) {
    StreamWriteU16(s, info.screen_count);
    StreamWriteU16(s, info.Colors);
    StreamWriteU16(s, info.size.width);
    StreamWriteU16(s, info.size.height);
    StreamWriteU16(s, info.MaxContrast);
    StreamWriteU16(s, info.MaxBrightness);
    return StreamWrite64(s, info.AspectRatio);
}

// Must read the fields in the order WriteScreenInfo writes them; a field added to one belongs at
// the same place in the other.
BinaryStream& ReadScreenInfo(BinaryStream& s, ScreenInfo& info) {
    StreamReadU16(s, info.screen_count);
    StreamReadU16(s, info.Colors);
    StreamReadU16(s, info.size.width);
    StreamReadU16(s, info.size.height);
    StreamReadU16(s, info.MaxContrast);
    StreamReadU16(s, info.MaxBrightness);
    return StreamRead64(s, info.AspectRatio);
}

void SetBacklight(uint32_t backlight_on) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // Compared before the new value is stored. The first hook runs on every call, the applying one
    // only on a change, so a first call with 0 runs just the first hook.
    const bool changed = manager.backlight != backlight_on;
    manager.backlight = backlight_on;
    DisplayHookBacklight(backlight_on);
    if (changed) {
        DisplayHookApplyBacklight(backlight_on);
    }
}

uint32_t GetBacklight() {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    return manager.backlight;
}

void ApplyScreenOptions(const ScreenOptions& options) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // A scheme number of 4 or more leaves the current scheme, but the contrast and brightness are
    // still applied. The new number is stored before the symbols are translated, since they are
    // made by the current scheme.
    if (options.ColorScheme < kColorSchemeCount && options.ColorScheme != manager.color_scheme) {
        manager.color_scheme = options.ColorScheme;
        TranslateAllSymbols();
    }
    DisplayHookContrast(options.Contrast);
    DisplayHookBrightness(options.Brightness);
    // The first options applied never count as a change: brightness 10 at start leaves the
    // backlight alone, 10 again does too, and 7 after that turns it on. SetBacklight takes the
    // lock again, which the recursive lock allows.
    if (manager.last_brightness != kNoBrightnessYet && manager.last_brightness != options.Brightness) {
        SetBacklight(1);
    }
    manager.last_brightness = options.Brightness;
}

void ApplyUserColorScheme(const UserColorScheme& scheme) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // The cap keeps the copy inside both 99-entry arrays. With NumColors 10, entries 0 to 9 are
    // replaced and 10 to 98 keep what they held; with 0 nothing changes.
    const int32_t n = std::min<int32_t>(scheme.NumColors, kSchemeColorCount);
    std::copy_n(scheme.colors.begin(), n, manager.schemes[3].begin());
}

}  // namespace qp
