// The master map's view state: the map mode, the centre and zoom range with
// the view rectangle and screen scale derived from them, the border-drawing
// options handed to the map-cutting library, and the distance units in which
// the user reads ranges and lengths.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gdi/device_context.h"
#include "program/shell/settings_file.h"

namespace platform {
class Bitmap;
class PictureBox;
}  // namespace platform

namespace ktv {

// Map units per statute mile.
inline constexpr double kMapUnitsPerMile = 1609.344;
// The degree factor the view has always used; not the full-precision pi/180.
inline constexpr double kDegreeFactor = 0.017453292;
// The world's edges in map units; the south edge stops short of the north's.
inline constexpr int32_t kWorldEast = 19970325;
inline constexpr int32_t kWorldNorth = 12921975;
inline constexpr int32_t kWorldSouth = -12920000;
// The widest view: 0.000055 pixels per map unit, and never wider than this.
inline constexpr double kMinPixelsPerUnit = 0.000055;
inline constexpr int32_t kMaxViewWidth = 17570325;

// Map modes.
inline constexpr int32_t kModeCenter = 0;
inline constexpr int32_t kModeCreateBorder = 1;
inline constexpr int32_t kModePolyline = 2;
inline constexpr int32_t kModeDropWaypoints = 3;
inline constexpr int32_t kModeDropRouteWaypoints = 4;
inline constexpr int32_t kModeDropIcons = 5;
inline constexpr int32_t kModeMoveWaypoint = 6;
inline constexpr int32_t kModeMoveIcon = 7;
inline constexpr int32_t kModeStretchZoom = 8;

// Distance units.
inline constexpr int32_t kUnitMiles = 0;
inline constexpr int32_t kUnitNautical = 1;
inline constexpr int32_t kUnitKilometres = 2;
inline constexpr int32_t kUnitMapUnits = 3;

// The map-cutting library's calls that follow the view.
class BorderView {
public:
    virtual ~BorderView() = default;
    virtual int32_t TSetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) = 0;
    virtual int32_t TSetSelectWidth(int32_t width) = 0;
    virtual int32_t TSetNodeSize(int32_t size) = 0;
    virtual int32_t TSetBlockSize(int32_t block_size) = 0;
    virtual int32_t TSetLayers(int32_t row, int32_t flags) = 0;
    virtual int32_t TSetCorridorWidth(int32_t width) = 0;
    virtual int32_t TSetBlockAttributes(int32_t block_size, int32_t style, int32_t width, int32_t colour) = 0;
    virtual int32_t TSetSelectAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) = 0;
    virtual int32_t TSetCorridorAttributes(int32_t row, int32_t half_width, int32_t style, int32_t width,
                                           int32_t colour) = 0;
    virtual int32_t TSetNodeAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) = 0;
    virtual int32_t TSetConnectionAttributes(int32_t row, int32_t size, int32_t style, int32_t width,
                                             int32_t colour) = 0;
    // Draws the borders into the context (flag 1: the tile squares too unless
    // a drag is under way).
    virtual int32_t TDraw(platform::HDC /*dc*/, int32_t /*flag*/) { return 0; }
};

// The library named, bound at the first call; without it every call answers 0.
[[nodiscard]] std::unique_ptr<BorderView> MakeCarvelView(const std::string& library);

// The view state. Its stored values (centre, zoom range, the pin at the widest
// zoom, mode, corridor width and drawing options) are the ViewSettings that
// the settings file keeps; what follows from them lives here.
class MapWindowObject {
public:
    // `borders` may be null (no library calls).
    MapWindowObject(ViewSettings& values, BorderView* borders);

    ViewSettings& values;

    // The drawing surface; null until the master map has one.
    void SetDisplay(platform::PictureBox* display) { display_ = display; }
    [[nodiscard]] platform::PictureBox* Display() const { return display_; }

    // Derived by every change of zoom or centre.
    float pix_per_unit_x = 0;
    float pix_per_unit_y = 0;
    int32_t MinX = 0;
    int32_t MinY = 0;
    int32_t MaxX = 0;
    int32_t MaxY = 0;
    // Written by the master-map window's mouse handlers.
    float StretchZoomX1 = 0;
    float StretchZoomY1 = 0;
    float StretchZoomX2 = 0;
    float StretchZoomY2 = 0;
    float MouseDownX = 0;
    float MouseDownY = 0;
    int32_t DistanceUnits = kUnitMiles;
    // Draw only the routes open in route editors (and the one being built);
    // not kept in the settings, so every run starts with it off.
    bool DrawOnlyEditingRoutes = false;

    // Map mode.
    [[nodiscard]] int32_t Mode() const { return values.Mode; }
    void SetMode(int32_t NewValue);
    [[nodiscard]] int32_t OldMode() const { return old_mode_; }
    void ClearOldMode() { old_mode_ = values.Mode; }
    void RevertMode();

    // Zoom and centre.
    [[nodiscard]] double ZoomRange() const { return values.ZoomRange; }
    void SetZoomRange(double NewValue);
    // Takes `range` as the range in force, as the last session left it: its
    // next application keeps it at any size of the window, as a range applied
    // again does. A range as wide as any view is drawn is the view zoomed out
    // completely, which follows the window's size as before.
    void KeepRangeInForce(double range);
    // Applies the stored range again: after the surface, the centre or the
    // drawing options changed. The range that the last application left
    // stays as it is, even where the surface has become too narrow for it.
    void Apply() { SetZoomRange(values.ZoomRange); }
    [[nodiscard]] double MaxZoomRange() const;
    [[nodiscard]] double MinZoomRange() const;
    bool ZoomIn();
    bool ZoomOut();
    void StretchZoom();
    void Pan(int16_t Direction);
    void Center(int32_t NewMidX, int32_t NewMidY);
    [[nodiscard]] bool ClickDistance(float X, float Y) const;
    // cos of the centre's latitude, with the program's degree factor.
    [[nodiscard]] double LatitudeCorrection() const;

    // Detail level; `ReadLibraries` builds the library list (0: failed).
    [[nodiscard]] bool UseHighDetail() const { return values.UseHighDetail; }
    void SetUseHighDetail(bool NewUseHighDetail);
    [[nodiscard]] bool DetailValid() const { return detail_valid_; }
    std::function<int16_t()> ReadLibraries;

    // Border-drawing options.
    void SetDrawBlockBoundaries(bool NewValue);
    void SetDrawBorderHotspots(bool NewValue);
    void SetCorridorWidth(int32_t NewValue);
    void TavoSetDrawFlags();
    [[nodiscard]] int32_t BlockSize() const { return block_size_; }

    // Distances, held in statute miles.
    [[nodiscard]] double DistanceToMiles(double Distance) const;
    [[nodiscard]] double MilesToDistance(double Distance) const;
    [[nodiscard]] std::string FormatDistance(double Miles) const;

    // Events.
    std::function<void()> OnModeChange;
    // The custom pointer of modes 1, 3, 4 and 5; null keeps the surface's.
    std::function<std::shared_ptr<const platform::Bitmap>(int32_t mode)> ModeCursor;

private:
    [[nodiscard]] double SurfaceWidth() const;
    [[nodiscard]] double SurfaceHeight() const;

    BorderView* borders_;
    platform::PictureBox* display_ = nullptr;
    int32_t old_mode_ = 0;
    bool detail_valid_ = false;
    int32_t block_size_ = 24000;
    double step_x_ = 0;
    double step_y_ = 0;
    // The range in force since the last application; none before the first.
    std::optional<double> applied_range_;
};

// A step of a recomputation or a composition: one that fails (a surface not
// ready, a missing object, a number out of range) is skipped and the next one
// runs.
template <typename Step>
void Skippable(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// "#####0.0#": ranges and distances as the zoom box shows them.
[[nodiscard]] std::string FormatZoom(double value);

}  // namespace ktv
