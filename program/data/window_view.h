// What the user data needs of the master map's view: which kinds are drawn, the
// scales and edges of the view, the colours, the symbol pictures, and the
// drawing surface with its scale in map units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"

namespace ktv {

// The 16 colours of the user data on the map, by palette index.
[[nodiscard]] platform::COLORREF PaletteColour(int32_t index);

// One symbol of the symbol grid as drawing needs it: the picture, its mask
// (black where the symbol is, white elsewhere), the anchor and the label offset.
struct SymbolObject {
    std::shared_ptr<const platform::Bitmap> Picture;
    std::shared_ptr<const platform::Bitmap> ClearPicture;
    int16_t SymbolMidX = 0;
    int16_t SymbolMidY = 0;
    int16_t TextMidX = 0;
    int16_t TextMidY = 0;
    std::string IconName;
};

// The drawing surface of the master map, or the printer while printing.
// Positions are in the surface's scale, map units; text extents too.
class Display {
public:
    virtual ~Display() = default;
    // Paints the picture at its own size with its upper-left corner at (x, y).
    virtual void PaintPicture(const platform::Bitmap& picture, double x, double y, uint32_t rop) = 0;
    virtual void SetForeColor(platform::COLORREF colour) = 0;
    virtual void SetFontTransparent(bool transparent) = 0;
    [[nodiscard]] virtual double TextWidth(std::string_view text) const = 0;
    [[nodiscard]] virtual double TextHeight(std::string_view text) const = 0;
    virtual void SetCurrentX(double x) = 0;
    virtual void SetCurrentY(double y) = 0;
    virtual void Print(std::string_view text) = 0;
    [[nodiscard]] virtual int32_t WidthPixels() const = 0;
    [[nodiscard]] virtual int32_t HeightPixels() const = 0;
    [[nodiscard]] virtual platform::HDC hDC() = 0;
};

// The view of the master map that the user data draws in and is hit-tested in.
class WindowObject {
public:
    virtual ~WindowObject() = default;

    bool DrawTrails = true;
    bool DrawIcons = true;
    bool DrawRoutes = true;
    bool DrawWaypoints = true;
    bool ShowWaypointNames = true;
    bool DrawOnlyEditingRoutes = false;
    std::string EditingRouteList;
    float pix_per_unit_x = 1.0F;
    float pix_per_unit_y = -1.0F;
    int32_t MinX = 0;
    int32_t MinY = 0;
    int32_t MaxX = 0;
    int32_t MaxY = 0;
    int32_t RouteColor = 0;
    int32_t TrailColor = 0;
    int32_t WaypointColor = 0;
    Display* display = nullptr;

    // The symbol record of a symbol number; a number outside the symbol grid
    // gives symbol 0's record and is set to 0.
    [[nodiscard]] virtual SymbolObject GetWaypointPicture(int32_t& WaypointSymbol) const = 0;
};

// Symbol pictures cut from two grids of equal cells, the pictures and their
// masks, with a name per cell.
class SymbolGrid {
public:
    SymbolGrid(platform::Bitmap pictures, platform::Bitmap masks, int32_t columns, int32_t rows,
               std::vector<std::string> names);
    [[nodiscard]] int32_t CellCount() const { return columns_ * rows_; }
    // The record of `symbol`, which must lie inside the grid.
    [[nodiscard]] SymbolObject Symbol(int32_t symbol) const;

private:
    int32_t columns_;
    int32_t rows_;
    int32_t cell_width_;
    int32_t cell_height_;
    std::vector<SymbolObject> cells_;
};

// A view whose symbols come from a symbol grid.
class GridWindow : public WindowObject {
public:
    explicit GridWindow(std::shared_ptr<const SymbolGrid> symbols) : symbols_(std::move(symbols)) {}
    [[nodiscard]] SymbolObject GetWaypointPicture(int32_t& WaypointSymbol) const override;

private:
    std::shared_ptr<const SymbolGrid> symbols_;
};

// A surface over an in-memory bitmap whose upper-left pixel is map position
// (left, top) and whose pixels measure the given map units: the surface the
// tests and picture exports draw on.
class BitmapDisplay : public Display {
public:
    BitmapDisplay(platform::Bitmap& bitmap, double left, double top, double pix_per_unit_x, double pix_per_unit_y);
    void PaintPicture(const platform::Bitmap& picture, double x, double y, uint32_t rop) override;
    void SetForeColor(platform::COLORREF colour) override;
    void SetFontTransparent(bool transparent) override;
    [[nodiscard]] double TextWidth(std::string_view text) const override;
    [[nodiscard]] double TextHeight(std::string_view text) const override;
    void SetCurrentX(double x) override { current_x_ = x; }
    void SetCurrentY(double y) override { current_y_ = y; }
    void Print(std::string_view text) override;
    [[nodiscard]] int32_t WidthPixels() const override;
    [[nodiscard]] int32_t HeightPixels() const override;
    [[nodiscard]] platform::HDC hDC() override { return dc_.Handle(); }

private:
    [[nodiscard]] int PixelX(double x) const;
    [[nodiscard]] int PixelY(double y) const;

    platform::Bitmap* bitmap_;
    platform::DeviceContext dc_;
    double left_;
    double top_;
    double ppx_;
    double ppy_;
    double current_x_ = 0;
    double current_y_ = 0;
};

}  // namespace ktv
