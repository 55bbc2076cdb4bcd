// The master map's view state.
#include "program/custommap/master_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/conversions/number_format.h"
#include "platform/conversions/numbers.h"
#include "platform/dynlib/bound_function.h"
#include "platform/forms/picture_box.h"
#include "platform/gdi/bitmap.h"
#include "program/data/mercator.h"

namespace ktv {
namespace {

// The surface's size is read in twips, 15 to the pixel.
constexpr double kTwipsPerPixel = 15;
constexpr double kMilesPerNauticalMile = 1.15078;
// Block sizes are whole multiples of this, and one such block is the smallest; TavoSetDrawFlags
// does the rounding.
constexpr int32_t kBlockQuantum = 24000;
// Applied by SetCorridorWidth only, so a width that reaches the settings another way is not held
// to it.
constexpr int32_t kMinCorridorWidth = 1000;
// Block boundaries are drawn only while fewer blocks than this span the view.
constexpr double kMaxBlocksAcross = 50;

// Reaches the border functions of a library by name. Each override passes its arguments on
// unchanged through Call, and the result is the library's own, or 0 when the function could not be
// bound.
class CarvelView : public BorderView {
public:
    explicit CarvelView(const std::string& library)
        : range_(library, "TSetRange"),
          select_width_(library, "TSetSelectWidth"),
          node_size_(library, "TSetNodeSize"),
          block_size_(library, "TSetBlockSize"),
          layers_(library, "TSetLayers"),
          corridor_width_(library, "TSetCorridorWidth"),
          block_attributes_(library, "TSetBlockAttributes"),
          select_attributes_(library, "TSetSelectAttributes"),
          corridor_attributes_(library, "TSetCorridorAttributes"),
          node_attributes_(library, "TSetNodeAttributes"),
          connection_attributes_(library, "TSetConnectionAttributes"),
          draw_(library, "TDraw") {}

    int32_t TSetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) override {
        return Call(range_, x0, y0, x1, y1, width, height);
    }
    int32_t TSetSelectWidth(int32_t width) override { return Call(select_width_, width); }
    int32_t TSetNodeSize(int32_t size) override { return Call(node_size_, size); }
    int32_t TSetBlockSize(int32_t block_size) override { return Call(block_size_, block_size); }
    int32_t TSetLayers(int32_t row, int32_t flags) override { return Call(layers_, row, flags); }
    int32_t TSetCorridorWidth(int32_t width) override { return Call(corridor_width_, width); }
    int32_t TSetBlockAttributes(int32_t block_size, int32_t style, int32_t width, int32_t colour) override {
        return Call(block_attributes_, block_size, style, width, colour);
    }
    int32_t TSetSelectAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) override {
        return Call(select_attributes_, row, size, style, width, colour);
    }
    int32_t TSetCorridorAttributes(int32_t row, int32_t half_width, int32_t style, int32_t width,
                                   int32_t colour) override {
        return Call(corridor_attributes_, row, half_width, style, width, colour);
    }
    int32_t TSetNodeAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) override {
        return Call(node_attributes_, row, size, style, width, colour);
    }
    int32_t TSetConnectionAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) override {
        return Call(connection_attributes_, row, size, style, width, colour);
    }
    int32_t TDraw(platform::HDC dc, int32_t flag) override { return Call(draw_, dc, flag); }

private:
    // A BindError becomes the result 0, so the view code can issue its whole series of settings
    // without testing for the library. A caller cannot tell this 0 from one that the function
    // itself returned.
    template <typename Function, typename... Args>
    static int32_t Call(const Function& function, Args... args) {
        try {
            return function(args...);
        } catch (const platform::BindError&) {
            return 0;
        }
    }
    using Int1 = platform::BoundFunction<int32_t(int32_t)>;
    using Int2 = platform::BoundFunction<int32_t(int32_t, int32_t)>;
    using Int4 = platform::BoundFunction<int32_t(int32_t, int32_t, int32_t, int32_t)>;
    using Int5 = platform::BoundFunction<int32_t(int32_t, int32_t, int32_t, int32_t, int32_t)>;
    using Int6 = platform::BoundFunction<int32_t(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;
    Int6 range_;
    Int1 select_width_;
    Int1 node_size_;
    Int1 block_size_;
    Int2 layers_;
    Int1 corridor_width_;
    Int4 block_attributes_;
    Int5 select_attributes_;
    Int5 corridor_attributes_;
    Int5 node_attributes_;
    Int5 connection_attributes_;
    platform::BoundFunction<int32_t(platform::HDC, int32_t)> draw_;
};

}  // namespace

std::unique_ptr<BorderView> MakeCarvelView(const std::string& library) {
    return std::make_unique<CarvelView>(library);
}

std::string FormatZoom(double value) {
    try {
        return platform::Format(value, "#####0.0#");
    } catch (const std::exception&) {
        return {};
    }
}

MapWindowObject::MapWindowObject(ViewSettings& settings, BorderView* borders) : values(settings), borders_(borders) {}

// In twips, and 0 while there is no display. Code that divides by the size has to test for 0
// first, as SetZoomRange and StretchZoom do.
double MapWindowObject::SurfaceWidth() const {
    return display_ != nullptr ? display_->Width() : 0.0;
}

double MapWindowObject::SurfaceHeight() const {
    return display_ != nullptr ? display_->Height() : 0.0;
}

// The cosine of the centre's latitude. Mercator stretches distances by its inverse, so at 60
// degrees a mile on the ground covers twice the map units it does at the equator. Because it reads
// MidY, the same range in miles gives another width in units once the centre moves north or south.
double MapWindowObject::LatitudeCorrection() const {
    return std::cos(MercatorYToLatitude(values.MidY) * kDegreeFactor);
}

// The range at which one pixel shows one map unit: a surface of 9000 twips is 600 pixels, so the
// narrowest view is 600 units wide, turned into miles at the centre's latitude.
double MapWindowObject::MinZoomRange() const {
    return SurfaceWidth() / kTwipsPerPixel / 1.0 / kMapUnitsPerMile * LatitudeCorrection();
}

// The range at which a map unit shrinks to kMinPixelsPerUnit pixels, but never wider than
// kMaxViewWidth. It depends on the surface's width and the centre's latitude, so it has to be
// asked for again after either changes.
double MapWindowObject::MaxZoomRange() const {
    double w = SurfaceWidth() / kTwipsPerPixel / kMinPixelsPerUnit;
    if (w >= kMaxViewWidth) {
        w = kMaxViewWidth;
    }
    return w / kMapUnitsPerMile * LatitudeCorrection();
}

// Marks a range as already applied, so that SetZoomRange, given exactly this value next, does not
// hold it to the limits of the window's present size. A range at the widest view is not marked;
// the margin of one part in 10^9 keeps rounding from letting it through.
void MapWindowObject::KeepRangeInForce(double range) {
    const double widest = kMaxViewWidth / kMapUnitsPerMile * LatitudeCorrection();
    if (range < widest * (1 - 1e-9)) {
        applied_range_ = range;
    }
}

// Turns a range in miles into the view: range held to its limits, width and height in map units,
// centre pulled inside the world, bounds, display scale, then the border library. Each stage reads
// what the one before it stored. MidX and MidY must be set before the call, since the conversion
// uses the centre's latitude.
void MapWindowObject::SetZoomRange(double NewValue) {
    const double surface_width = SurfaceWidth();
    const double surface_height = SurfaceHeight();
    // Stays 0 for a surface without width, which gives a view of no height and avoids the
    // division.
    double aspect = 0;
    if (surface_width != 0) {
        aspect = surface_height / surface_width;
    }
    // The range in force applied again (after a resize, a new centre or new
    // drawing options) stays as it is: only a new range is held to the limits
    // of the window's size. A window arranged narrower and then wider again
    // shows the range it showed before.
    const bool again = applied_range_ && NewValue == *applied_range_;
    values.ZoomRange = NewValue;
    // The width the range asks for, in whole map units; one too wide for a
    // Long is wider than any view, and the bounds below hold it as they hold
    // any other.
    double width = values.ZoomRange * kMapUnitsPerMile / LatitudeCorrection();
    if (std::fabs(width) < 2147483647.0) {
        width = platform::CLng(width);
    }
    // Raises a new range that would show less than one map unit to the pixel.
    if (!again && values.ZoomRange < MinZoomRange()) {
        values.ZoomRange = MinZoomRange();
    } else if (!again && width != 0 && surface_width / kTwipsPerPixel / width < kMinPixelsPerUnit) {
        // The flag outlasts this call: while it is set, each later call shows the widest range for
        // the window's size at that time, whatever range it is given. ZoomIn and StretchZoom clear
        // it.
        values.ZoomedOutCompletely = true;
    }
    if (values.ZoomedOutCompletely) {
        values.ZoomRange = MaxZoomRange();
    } else if (width > kMaxViewWidth) {
        // No view is wider than the widest the map is drawn at, whatever
        // size the range was kept from: a range in miles widens as the
        // centre moves from the equator, and a view past that width is blank.
        values.ZoomRange = kMaxViewWidth / kMapUnitsPerMile * LatitudeCorrection();
    }
    // Worked out again because the limits above may have replaced the range that the first width
    // came from.
    Skippable([&] { width = platform::CLng(values.ZoomRange * kMapUnitsPerMile / LatitudeCorrection()); });
    double height = 0;
    Skippable([&] { height = platform::CLng(width * aspect); });
    // A centre pulled in from an edge is rounded away from it: rounding half
    // to even could leave an odd-sized view one unit beyond the world.
    Skippable([&] {
        // With an edge at 1000 and a width of 101, floor(949.5) puts the centre at 949 and the
        // right side at 999.5. A centre of 950 would put that side at 1000.5, outside the world.
        if (values.MidX + width / 2 > kWorldEast) {
            values.MidX = platform::CLng(std::floor(kWorldEast - width / 2));
        }
    });
    Skippable([&] {
        if (values.MidY + height / 2 > kWorldNorth) {
            values.MidY = platform::CLng(std::floor(kWorldNorth - height / 2));
        }
    });
    Skippable([&] {
        if (values.MidX - width / 2 < -kWorldEast) {
            values.MidX = platform::CLng(std::ceil(width / 2 - kWorldEast));
        }
    });
    Skippable([&] {
        // Tested after the north edge, so for a view taller than the world this result stands and
        // the south edge is the one held.
        if (values.MidY - height / 2 < kWorldSouth) {
            values.MidY = platform::CLng(std::ceil(height / 2 + kWorldSouth));
        }
    });
    Skippable([&] { MinX = platform::CLng(values.MidX - width / 2); });
    Skippable([&] { MinY = platform::CLng(values.MidY - height / 2); });
    Skippable([&] { MaxX = platform::CLng(values.MidX + width / 2); });
    Skippable([&] { MaxY = platform::CLng(values.MidY + height / 2); });
    // MaxY is passed as the top, so that y grows upwards on the display as it does on the map. A
    // view of no width or height leaves the former scale in place.
    if (display_ != nullptr && MaxX != MinX && MaxY != MinY) {
        display_->Scale(MinX, MaxY, MaxX, MinY);
    }
    // A third of the view, so that a Pan keeps two thirds of the former picture in sight.
    step_x_ = width / 3;
    step_y_ = height / 3;
    if (display_ != nullptr) {
        // Read only after Scale, because the pixels in one unit follow from the scale just set.
        pix_per_unit_x = static_cast<float>(display_->ScaleX(1, display_->ScaleMode(), platform::vbPixels));
        pix_per_unit_y = static_cast<float>(display_->ScaleY(1, display_->ScaleMode(), platform::vbPixels));
    }
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
    Skippable([&] { pixel_width = platform::CLng(pix_per_unit_x * width); });
    Skippable([&] { pixel_height = platform::CLng(pix_per_unit_y * height); });
    if (borders_ != nullptr) {
        borders_->TSetRange(MinX, MinY, MaxX, MaxY, pixel_width, pixel_height);
        Skippable([&] { borders_->TSetSelectWidth(platform::CLng(pix_per_unit_x * values.CorridorWidth)); });
    }
    // Stores the range after the limits, so applying values.ZoomRange again counts as a repeat and
    // is not limited a second time.
    applied_range_ = values.ZoomRange;
    // Comes last because it reads the new MinX, MaxX and pix_per_unit_x.
    TavoSetDrawFlags();
}

void MapWindowObject::Center(int32_t NewMidX, int32_t NewMidY) {
    values.MidX = NewMidX;
    values.MidY = NewMidY;
    Apply();
}

// Directions run clockwise from north: 0 up, 1 right, 2 down, 3 left; other values do nothing. The
// steps are those of the last SetZoomRange.
void MapWindowObject::Pan(int16_t Direction) {
    const int32_t x = values.MidX;
    const int32_t y = values.MidY;
    switch (Direction) {
        case 0:
            Center(x, platform::CLng(y + step_y_));
            break;
        case 1:
            Center(platform::CLng(x + step_x_), y);
            break;
        case 2:
            Center(x, platform::CLng(y - step_y_));
            break;
        case 3:
            Center(platform::CLng(x - step_x_), y);
            break;
        default:
            break;
    }
}

namespace {

// Zooming in divides by the factor that zooming out multiplies by, so the two undo each other: at
// 50 percent, 30 becomes 20 and then 30 again.
double ScaleByPercent(double value, double percent, bool zoom_in) {
    return zoom_in ? value / (1 + percent / 100) : value * (1 + percent / 100);
}

}  // namespace

bool MapWindowObject::ZoomIn() {
    const double old = values.ZoomRange;
    // Cleared before the new range is set, or SetZoomRange would put the widest range back in its
    // place.
    values.ZoomedOutCompletely = false;
    SetZoomRange(ScaleByPercent(old, values.dblZoomPercent, true));
    // False at the narrowest range, where the limit brings the smaller value back to the old one.
    return values.ZoomRange != old;
}

bool MapWindowObject::ZoomOut() {
    const double old = values.ZoomRange;
    // Wider than this window's size allows already (kept from a wider one).
    if (!values.ZoomedOutCompletely && old > MaxZoomRange()) {
        return false;
    }
    SetZoomRange(ScaleByPercent(old, values.dblZoomPercent, false));
    return values.ZoomRange != old;
}

// Widens the dragged rectangle to the surface's proportions, keeping the corner where the drag
// began. On a surface of 9000 by 6000, a drag of 300 by 100 units becomes 300 by 200.
void MapWindowObject::StretchZoom() {
    const double h = std::fabs(StretchZoomY2 - StretchZoomY1);
    const double w = std::fabs(StretchZoomX2 - StretchZoomX1);
    const double surface_width = SurfaceWidth();
    const double surface_height = SurfaceHeight();
    if (surface_width == 0 || surface_height == 0) {
        return;
    }
    const double H = std::max(w * surface_height / surface_width, h);
    const double W = surface_width * H / surface_height;
    // MidY is set before LatitudeCorrection is read below, so the range is worked out for the new
    // centre's latitude.
    values.MidY = platform::CLng(StretchZoomY1 < StretchZoomY2 ? StretchZoomY1 + H / 2 : StretchZoomY1 - H / 2);
    values.MidX = platform::CLng(StretchZoomX1 < StretchZoomX2 ? StretchZoomX1 + W / 2 : StretchZoomX1 - W / 2);
    values.ZoomedOutCompletely = false;
    SetZoomRange(W / kMapUnitsPerMile * LatitudeCorrection());
}

// True within 10 pixels of the press both ways; at 0.5 pixels to the unit that is 20 units. The y
// scale is negative because y grows upwards, hence the -10. Without a scale nothing counts as a
// click.
bool MapWindowObject::ClickDistance(float X, float Y) const {
    if (pix_per_unit_x == 0 || pix_per_unit_y == 0) {
        return false;
    }
    return std::fabs(X - MouseDownX) < 10 / pix_per_unit_x && std::fabs(Y - MouseDownY) < -10 / pix_per_unit_y;
}

// Setting the mode already in force does nothing, so the mode kept for RevertMode survives.
// OnModeChange is called last, when the mode and the pointer are already the new ones.
void MapWindowObject::SetMode(int32_t NewValue) {
    if (NewValue == values.Mode) {
        return;
    }
    old_mode_ = values.Mode;
    values.Mode = NewValue;
    if (display_ != nullptr) {
        display_->SetToolTipText("");
        switch (NewValue) {
            case kModeCenter:
                display_->SetMousePointer(platform::vbCrosshair);
                break;
            case kModeCreateBorder:
            case kModeDropWaypoints:
            case kModeDropRouteWaypoints:
            case kModeDropIcons:
                if (ModeCursor) {
                    // Without a picture for the mode, the pointer stays as it was.
                    if (std::shared_ptr<const platform::Bitmap> picture = ModeCursor(NewValue)) {
                        display_->SetMouseIcon(std::move(picture));
                        display_->SetMousePointer(platform::vbCustom);
                    }
                }
                break;
            case kModeMoveWaypoint:
            case kModeMoveIcon:
                display_->SetMousePointer(platform::vbDefault);
                break;
            default:
                break;
        }
    }
    if (OnModeChange) {
        OnModeChange();
    }
}

void MapWindowObject::RevertMode() {
    SetMode(old_mode_);
    // SetMode has just kept the mode being left; overwriting it makes a second RevertMode do
    // nothing instead of switching back.
    old_mode_ = values.Mode;
}

void MapWindowObject::SetUseHighDetail(bool NewUseHighDetail) {
    if (NewUseHighDetail == values.UseHighDetail && detail_valid_) {
        return;
    }
    values.UseHighDetail = NewUseHighDetail;
    detail_valid_ = true;
    if (ReadLibraries && ReadLibraries() == 0) {
        // When the libraries read as 0 the setting counts as not carried out, so asking for the
        // same detail again makes another attempt instead of returning early.
        detail_valid_ = false;
    }
}

void MapWindowObject::SetDrawBlockBoundaries(bool NewValue) {
    values.DrawBlockBoundaries = NewValue;
    TavoSetDrawFlags();
}

void MapWindowObject::SetDrawBorderHotspots(bool NewValue) {
    values.DrawBorderHotspots = NewValue;
    TavoSetDrawFlags();
}

void MapWindowObject::SetCorridorWidth(int32_t NewValue) {
    values.CorridorWidth = NewValue < kMinCorridorWidth ? kMinCorridorWidth : NewValue;
    TavoSetDrawFlags();
}

// Sends the drawing settings to the border library. It runs after every change of range, corridor
// width or drawing option, since the block size, layers and select size depend on them.
void MapWindowObject::TavoSetDrawFlags() {
    // Whole blocks of 24000 units that hold the corridor; never less than one.
    const int64_t rounded =
        (static_cast<int64_t>(values.CorridorWidth) + kBlockQuantum - 1) / kBlockQuantum * kBlockQuantum;
    // A corridor of 24000 gives 24000, one of 24001 gives 48000. A width of 0 or less, or one
    // whose blocks pass 32 bits, falls back to a single block. The size is kept even when there is
    // no border library.
    block_size_ = rounded < kBlockQuantum || rounded > INT32_MAX ? kBlockQuantum : static_cast<int32_t>(rounded);
    if (borders_ == nullptr) {
        return;
    }
    borders_->TSetBlockSize(block_size_);
    int32_t open_mask = 4;
    int32_t closed_mask = 1;
    // With blocks of 24000, the boundaries show while the view is narrower than 1200000 units. The
    // subtraction is done in doubles so that it cannot overflow.
    if (values.DrawBlockBoundaries && (static_cast<double>(MaxX) - MinX) / block_size_ < kMaxBlocksAcross) {
        // Bit 8 added to each mask turns the block boundaries on, as bit 16 below does the
        // hotspots.
        closed_mask = 9;
        open_mask = 12;
    }
    if (values.DrawBorderHotspots) {
        closed_mask |= 16;
        open_mask |= 16;
    }
    // Row 0 takes the mask for open borders and row 1 the one for closed borders; the loop below
    // gives both rows the same attributes.
    borders_->TSetLayers(0, open_mask);
    borders_->TSetLayers(1, closed_mask);
    borders_->TSetCorridorWidth(values.CorridorWidth);
    borders_->TSetBlockSize(block_size_);
    const int32_t black = static_cast<int32_t>(platform::RGB(0, 0, 0));
    const int32_t magenta = static_cast<int32_t>(platform::RGB(255, 0, 255));
    const int32_t green = static_cast<int32_t>(platform::RGB(0, 255, 0));
    borders_->TSetBlockAttributes(block_size_, 2, 1, black);
    int32_t select_size = 0;
    // The block size in pixels at the present scale.
    Skippable([&] { select_size = platform::CLng(pix_per_unit_x * static_cast<double>(block_size_)); });
    for (int32_t row = 0; row < 2; ++row) {
        borders_->TSetSelectAttributes(row, select_size, 0, 2, magenta);
        borders_->TSetCorridorAttributes(row, values.CorridorWidth, 0, 2, magenta);
        borders_->TSetNodeAttributes(row, 5, 0, 2, black);
        borders_->TSetConnectionAttributes(row, block_size_, 0, 2, green);
    }
}

double MapWindowObject::DistanceToMiles(double Distance) const {
    switch (DistanceUnits) {
        case kUnitMiles:
            return Distance;
        case kUnitNautical:
            return Distance * kMilesPerNauticalMile;
        case kUnitKilometres:
            // A kilometre is a ground distance, so no latitude correction applies;
            // kMapUnitsPerMile serves here as the metres in a mile.
            return Distance / kMapUnitsPerMile * 1000;
        case kUnitMapUnits:
            // Map units are stretched by the projection, so this conversion alone depends on the
            // centre's latitude.
            return Distance / kMapUnitsPerMile * LatitudeCorrection();
        default:
            return 0;
    }
}

// The inverse of DistanceToMiles for each unit; a change to one has to be made in the other as
// well. An unknown unit gives 0 in both.
double MapWindowObject::MilesToDistance(double Distance) const {
    switch (DistanceUnits) {
        case kUnitMiles:
            return Distance;
        case kUnitNautical:
            return Distance / kMilesPerNauticalMile;
        case kUnitKilometres:
            return Distance * kMapUnitsPerMile / 1000;
        case kUnitMapUnits:
            return Distance * kMapUnitsPerMile / LatitudeCorrection();
        default:
            return 0;
    }
}

std::string MapWindowObject::FormatDistance(double Miles) const {
    // Indexed by DistanceUnits, so the order has to follow the unit constants. A unit outside 0 to
    // 3 gets the number without a suffix.
    static const char* const kUnitTexts[] = {" miles", " nm", " km", " mm"};
    std::string text = FormatZoom(MilesToDistance(Miles));
    if (DistanceUnits >= 0 && DistanceUnits <= 3) {
        text += kUnitTexts[DistanceUnits];
    }
    return text;
}

}  // namespace ktv
