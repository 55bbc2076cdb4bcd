// The pieces of the master map's composition.
#include "program/custommap/map_paint.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/dynlib/bound_function.h"

#include "platform/conversions/numbers.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/twips.h"
#include "platform/gdi/raster_ops.h"
#include "program/custommap/master_view.h"
#include "program/data/mercator.h"
#include "program/editors/symbol_sets.h"
#include "program/shell/built_libraries.h"

namespace ktv {
namespace {

// The degree factor the view has always used.

}  // namespace

// Keeps the corner (X1, Y1) and grows the dragged rectangle to the shape of the surface, so that
// it covers the drag in both directions. A drag from (0, 0) to (100, 20) on a 400 by 200 surface
// gives H = max(20, 100 * 200 / 400) = 50 and W = 50 * 400 / 200 = 100. Top is the larger Y, as
// map rows grow upwards.
StretchRectangle StretchZoomRectangle(double X1, double Y1, double X2, double Y2, double SW, double SH) {
    // Both sizes are divisors below, SW for the height and SH for the width.
    if (SW == 0 || SH == 0) {
        throw std::domain_error("surface of no size");
    }
    StretchRectangle r;
    r.H = std::max(std::fabs(Y2 - Y1), std::fabs(X2 - X1) * SH / SW);
    if (Y1 < Y2) {
        r.Bottom = platform::CLng(Y1);
        // The far edge is measured from the edge already rounded, so the corner where the drag
        // began stays put. When Y1 equals Y2 the other branch runs and the rectangle extends down
        // from Y1.
        r.Top = platform::CLng(r.Bottom + r.H);
    } else {
        r.Top = platform::CLng(Y1);
        r.Bottom = platform::CLng(r.Top - r.H);
    }
    r.W = r.H * SW / SH;
    if (X1 < X2) {
        r.Left = platform::CLng(X1);
        r.Right = platform::CLng(r.Left + r.W);
    } else {
        r.Right = platform::CLng(X1);
        r.Left = platform::CLng(r.Right - r.W);
    }
    return r;
}

// A Mercator map stretches distances by one over the cosine of the latitude, so the width is
// multiplied by that cosine: at 60 degrees it is halved. The middle row stands for the whole
// rectangle.
double StretchZoomMiles(const StretchRectangle& rectangle) {
    // Added as doubles, so that the sum of two large edges cannot overflow an integer.
    const double row = (static_cast<double>(rectangle.Top) + rectangle.Bottom) / 2;
    return rectangle.W / kMapUnitsPerMile * std::cos(MercatorYToLatitude(row) * kDegreeFactor);
}

// Inverts pixels instead of painting them, so a second call with the same corners restores the
// picture, provided nothing was drawn there in between. The corners may come in either order;
// right and bottom lie just outside the outline.
void DrawFocusRect(platform::PictureBox& box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    if (right - left < 1 || bottom - top < 1) {
        return;
    }
    platform::HDC dc = box.hDC();
    const auto invert = [dc](int x, int y) {
        const platform::COLORREF c = platform::GetPixel(dc, x, y);
        // A pixel outside the clipping region reads as CLR_INVALID and is left alone.
        if (c != platform::CLR_INVALID) {
            (void)platform::SetPixelV(dc, x, y, ~c & 0x00FFFFFF);
        }
    };
    // Every other pixel round the outline, each pixel once.
    int phase = 0;
    // The phase runs on round the corners, so the dots stay evenly spaced. A rectangle 4 wide and
    // 3 high has 10 outline pixels, phases 0 to 9, and the 5 even ones are inverted.
    for (int x = left; x < right; ++x, ++phase) {
        if (phase % 2 == 0) {
            invert(x, top);
        }
    }
    for (int y = top + 1; y < bottom; ++y, ++phase) {
        if (phase % 2 == 0) {
            invert(right - 1, y);
        }
    }
    // Starts one pixel in, as the right edge has done the corner. In a rectangle one row high this
    // edge is the top edge again, and a second pass would undo its dots.
    for (int x = right - 2; x >= left && bottom - 1 > top; --x, ++phase) {
        if (phase % 2 == 0) {
            invert(x, bottom - 1);
        }
    }
    // Stops short of the top-left corner, which the first loop inverted, and is skipped when the
    // rectangle is a single column.
    for (int y = bottom - 2; y > top && right - 1 > left; --y, ++phase) {
        if (phase % 2 == 0) {
            invert(left, y);
        }
    }
}

// Draws the hourglass in the bottom left corner of the box. The cell height is in pixels and is
// converted to the box's own scale before it is subtracted.
void PaintHourglass(platform::PictureBox& box, const PictureClip& hourglass) {
    const auto place_y = [&box, &hourglass] {
        return box.ScaleTop() + box.ScaleHeight() -
               box.ScaleY(hourglass.CellHeight, platform::vbPixels, box.ScaleMode());
    };
    // The order matters. MERGEPAINT turns the box white where cell 1 is black and leaves it alone
    // where the cell is white; SRCAND then lays cell 0 on that white, and the white parts of cell
    // 0 keep the background.
    box.PaintPicture(hourglass.GraphicCell(1), box.ScaleLeft(), place_y(), platform::MERGEPAINT);
    box.PaintPicture(hourglass.GraphicCell(0), box.ScaleLeft(), place_y(), platform::SRCAND);
}

void PictureBoxDisplay::PaintPicture(const platform::Bitmap& picture, double x, double y, uint32_t rop) {
    box_.PaintPicture(picture, x, y, rop);
}
void PictureBoxDisplay::SetForeColor(platform::COLORREF colour) {
    box_.SetForeColor(colour);
}
void PictureBoxDisplay::SetFontTransparent(bool transparent) {
    box_.SetFontTransparent(transparent);
}
double PictureBoxDisplay::TextWidth(std::string_view text) const {
    return box_.TextWidth(text);
}
double PictureBoxDisplay::TextHeight(std::string_view text) const {
    return box_.TextHeight(text);
}
void PictureBoxDisplay::SetCurrentX(double x) {
    box_.SetCurrentX(x);
}
void PictureBoxDisplay::SetCurrentY(double y) {
    box_.SetCurrentY(y);
}
void PictureBoxDisplay::Print(std::string_view text) {
    box_.Print(text);
}
// The box's width is taken as twips, while the line drawing needs pixels.
int32_t PictureBoxDisplay::WidthPixels() const {
    return platform::TwipsToPixelsX(box_.Width());
}
int32_t PictureBoxDisplay::HeightPixels() const {
    return platform::TwipsToPixelsY(box_.Height());
}
platform::HDC PictureBoxDisplay::hDC() {
    return box_.hDC();
}

// The symbol number is also an output: without a symbol lookup it is set to 0 and an empty picture
// is returned.
SymbolObject MapDataWindow::GetWaypointPicture(int32_t& WaypointSymbol) const {
    if (symbols_) {
        return symbols_(WaypointSymbol);
    }
    WaypointSymbol = 0;
    return {};
}

// Takes a copy of the view's settings, scale and bounds, so it has to be called again after the
// view changes. The surface is kept as a pointer and must stay alive while this window draws on
// it.
void MapDataWindow::Follow(const MapWindowObject& view, Display* surface) {
    const ViewSettings& v = view.values;
    DrawTrails = v.DrawTrails;
    DrawIcons = v.DrawIcons;
    DrawRoutes = v.DrawRoutes;
    DrawOnlyEditingRoutes = view.DrawOnlyEditingRoutes;
    DrawWaypoints = v.DrawWaypoints;
    ShowWaypointNames = v.ShowWaypointNames;
    RouteColor = v.RouteColor;
    TrailColor = v.TrailColor;
    WaypointColor = v.WaypointColor;
    // Without a list of edited routes the copy is empty, so no list from an earlier call remains.
    EditingRouteList = editing_routes != nullptr ? *editing_routes : std::string();
    pix_per_unit_x = view.pix_per_unit_x;
    pix_per_unit_y = view.pix_per_unit_y;
    MinX = view.MinX;
    MinY = view.MinY;
    MaxX = view.MaxX;
    MaxY = view.MaxY;
    display = surface;
}

namespace {

// The first match wins: the given path, which is not checked, then the folder of the other map
// library, then the build's own copy. With "/maps/a.so" as the other library,
// "/maps/libPendrow.so" is tried.
std::string FindLineLibrary(const std::string& library, const std::string& carvel_library) {
    if (!library.empty()) {
        return library;
    }
    // With an error code, a folder that cannot be read counts as a missing file instead of
    // throwing.
    std::error_code ec;
    if (!carvel_library.empty()) {
        const std::filesystem::path beside = std::filesystem::path(carvel_library).parent_path() / "libPendrow.so";
        if (std::filesystem::exists(beside, ec)) {
            return beside.string();
        }
    }
    // A program run from the build.
    if (const std::string built = BuiltLineLibrary(); !built.empty() && std::filesystem::exists(built, ec)) {
        return built;
    }
    // A bare name leaves the search to the system's loader.
    return "libPendrow.so";
}

}  // namespace

// library_ is built from path_, so path_ must stay declared before it in the class.
MapLines::MapLines(const std::string& library, const std::string& carvel_library)
    : path_(FindLineLibrary(library, carvel_library)), library_(path_) {}

void MapLines::DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                           platform::COLORREF colour, platform::COLORREF second_colour,
                           const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right, int32_t width,
                           int32_t height, platform::HDC dc) {
    // If the library or its function cannot be bound, this line is left out and the caller goes on
    // drawing. Other exceptions pass through.
    try {
        library_.DrawAbsLine(points, count, line_type, pattern, colour, second_colour, lower_left, upper_right, width,
                             height, dc);
    } catch (const platform::BindError&) {
    }
}

void MapLines::DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end, int32_t line_type,
                                   int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                                   const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right,
                                   int32_t width, int32_t height, platform::HDC dc) {
    // A failed binding is handled as in DrawAbsLine: the map appears without this line.
    try {
        library_.DrawGreatCircleLine(start, end, line_type, pattern, colour, second_colour, lower_left, upper_right,
                                     width, height, dc);
    } catch (const platform::BindError&) {
    }
}

}  // namespace ktv
