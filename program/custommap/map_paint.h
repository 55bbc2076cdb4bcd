// The pieces of the master map's composition that stand on their own: the
// stretch-zoom rectangle and its width in miles, the dotted focus rectangle,
// the hourglass, and the surface and view through which the user data draws
// itself onto the map page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "program/data/user_services.h"
#include "program/data/window_view.h"

namespace platform {
class PictureBox;
}

namespace ktv {

class MapWindowObject;
struct PictureClip;

// The rectangle a stretch zoom takes, map units: it has the surface's aspect
// ratio, holds the dragged one and grows from the anchor (X1, Y1) towards the
// moving corner (X2, Y2). SW and SH are the surface's width and height; a
// surface of no size throws (the step that asks is skipped).
struct StretchRectangle {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    double W = 0;
    double H = 0;
};
[[nodiscard]] StretchRectangle StretchZoomRectangle(double X1, double Y1, double X2, double Y2, double SW, double SH);
// The rectangle's width in statute miles at the latitude of its middle row.
[[nodiscard]] double StretchZoomMiles(const StretchRectangle& rectangle);

// The system's focus rectangle: a dotted outline drawn by inverting every
// other pixel, so that drawing it twice takes it away. Pixels, right and
// bottom outside; any corner order.
void DrawFocusRect(platform::PictureBox& box, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The hourglass into the lower-left corner of the box: cell 1 (the mask)
// merged, then cell 0 (the picture) ANDed, one cell height above the corner.
void PaintHourglass(platform::PictureBox& box, const PictureClip& hourglass);

// A picture box as the surface the user data draws on, in its scale.
class PictureBoxDisplay : public Display {
public:
    explicit PictureBoxDisplay(platform::PictureBox& box) : box_(box) {}
    void PaintPicture(const platform::Bitmap& picture, double x, double y, uint32_t rop) override;
    void SetForeColor(platform::COLORREF colour) override;
    void SetFontTransparent(bool transparent) override;
    [[nodiscard]] double TextWidth(std::string_view text) const override;
    [[nodiscard]] double TextHeight(std::string_view text) const override;
    void SetCurrentX(double x) override;
    void SetCurrentY(double y) override;
    void Print(std::string_view text) override;
    [[nodiscard]] int32_t WidthPixels() const override;
    [[nodiscard]] int32_t HeightPixels() const override;
    [[nodiscard]] platform::HDC hDC() override;
    [[nodiscard]] platform::PictureBox& Box() const { return box_; }

private:
    platform::PictureBox& box_;
};

// The view the user data draws in: the master map's view state (its edges,
// scale, colours and which kinds are shown) with the symbol pictures in force.
class MapDataWindow : public WindowObject {
public:
    using SymbolLookup = std::function<SymbolObject(int32_t& symbol)>;
    explicit MapDataWindow(SymbolLookup symbols) : symbols_(std::move(symbols)) {}
    [[nodiscard]] SymbolObject GetWaypointPicture(int32_t& WaypointSymbol) const override;
    // Takes the view's state and draws on `surface` from now on.
    void Follow(const MapWindowObject& view, Display* surface);
    // The routes that have an open route editor; null: none.
    const std::string* editing_routes = nullptr;

private:
    SymbolLookup symbols_;
};

// The line-drawing library that routes and trails draw with: the one named,
// else the one beside the map-cutting library `carvel_library`, else the
// build's own. A library that cannot be bound draws no lines, so that a frame
// still shows the rest of the user data.
class MapLines : public LineLibrary {
public:
    MapLines(const std::string& library, const std::string& carvel_library);
    void DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                     platform::COLORREF colour, platform::COLORREF second_colour, const pendrow::MapPoint* lower_left,
                     const pendrow::MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc) override;
    void DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end, int32_t line_type,
                             int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                             const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right, int32_t width,
                             int32_t height, platform::HDC dc) override;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
    PendrowLibrary library_;
};

}  // namespace ktv
