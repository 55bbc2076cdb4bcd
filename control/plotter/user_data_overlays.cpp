// The icon, waypoint, marked-waypoint and trail overlays.
#include "control/plotter/user_data_overlays.h"

#include <algorithm>

#include "control/clients/eg_client.h"
#include "control/datastore/ds_client.h"
#include "control/graphics/canvas.h"
#include "control/graphics/graphics_handle.h"
#include "control/plotter/overlay_job.h"

namespace qp {
namespace {

constexpr int32_t kUserSymbolLibrary = 0;
constexpr int32_t kLabelTextScheme = 65;
constexpr int32_t kLabelBackgroundScheme = 66;
constexpr int32_t kWaypointNameFont = 12;
// The name under the symbol, or on the position when there is no symbol.
constexpr int16_t kNameBelowSymbol = 14;
constexpr uint16_t kNameUnderSymbolStyle = 0xc01;
constexpr uint16_t kNameOnPositionStyle = 0x403;
constexpr int32_t kTrailScheme = 41;
constexpr int32_t kHighlightedTrailScheme = 42;
constexpr int32_t kTrailDotRadius = 3;
constexpr int32_t kFilledCircle = 2;
// The window that shows only the highlighted trail.
constexpr uint16_t kHighlightWindow = 2;

MessageAddress HostOf(const OverlayJob& job) {
    // Only the host is kept and the rest of the address stays empty, so the clients made from it
    // read the data of the requester's host, which may differ from this one.
    return MessageAddress{job.requester.host, {}};
}

bool Cancelled(const OverlayJob& job) {
    return job.cancelled.load() != 0;
}

void UseLabelColours(GraphicsHandle& g) {
    g.SetSchemeColor(1, kLabelTextScheme);
    g.SetSchemeColor(2, kLabelBackgroundScheme);
    g.SetSymbolLibrary(kUserSymbolLibrary);
}

}  // namespace

// The caller sets colours and symbol library first, through UseLabelColours. With symbols on and
// the position at y 100, the symbol is drawn there and the name at 114; with symbols off the name
// is drawn at 100 in the other style. A position that is not near the view draws nothing.
void DrawUserDataLabel(OverlayJob& job, const DSWaypoint& waypoint) {
    GRPoint pixel;
    if (!job.graphics || !MapViewPositionToPixelIfNear(job.view, waypoint.Position, pixel)) {
        return;
    }
    GraphicsHandle& g = *job.graphics;
    int32_t text_y = pixel.y;
    uint16_t style = kNameOnPositionStyle;
    if (job.options.WaypointSymbolsOn != 0) {
        g.DrawSymbol(pixel.x, pixel.y, static_cast<int32_t>(waypoint.SymbolID), true, false);
        text_y += kNameBelowSymbol;
        style = kNameUnderSymbolStyle;
    }
    if (job.options.WaypointNamesOn != 0) {
        g.SetFont(kWaypointNameFont);
        g.DrawText(pixel.x, text_y, style, 0, waypoint.Name);
    }
}

void DrawIconOverlay(OverlayJob& job) {
    if (!job.graphics || job.options.IconsOn == 0) {
        return;
    }
    GraphicsHandle& g = *job.graphics;
    g.SetSymbolLibrary(kUserSymbolLibrary);
    DSClient store(HostOf(job));
    uint16_t count = 0;
    if (store.GetNumIcons(count) != 0) {
        count = 0;
    }
    for (uint16_t i = 0; i < count && !Cancelled(job); ++i) {
        DSIcon icon;
        if (store.GetIcon(static_cast<int16_t>(i), icon) != 0) {
            continue;
        }
        GRPoint pixel;
        if (MapViewPositionToPixelIfNear(job.view, icon.Position, pixel)) {
            g.DrawSymbol(pixel.x, pixel.y, static_cast<int32_t>(icon.SymbolID), true, false);
        }
    }
}

void DrawWaypointOverlay(OverlayJob& job) {
    if (!job.graphics || job.options.WaypointsOn == 0) {
        return;
    }
    UseLabelColours(*job.graphics);
    DSClient store(HostOf(job));
    uint16_t count = 0;
    if (store.GetNumWaypoints(count) != 0) {
        count = 0;
    }
    // Records are read by number, not by index: the index gives the number, and the number gives
    // the waypoint. A record that cannot be read, or whose type is not 0, is skipped and the loop
    // goes on.
    for (uint16_t i = 0; i < count && !Cancelled(job); ++i) {
        uint16_t number = 0;
        DSWaypoint waypoint;
        // Without its number the index names no record to read.
        if (store.GetWaypointNum(static_cast<int16_t>(i), number) != 0 ||
            store.GetWaypoint(static_cast<int16_t>(number), waypoint) != 0 || waypoint.WaypointType != 0) {
            continue;
        }
        DrawUserDataLabel(job, waypoint);
    }
}

// Unlike the waypoint overlay, this one does not look at WaypointsOn or at the type; the numbers
// kept with the job decide. The symbol and name options still apply, inside DrawUserDataLabel.
void DrawMarkedWaypoints(OverlayJob& job) {
    if (!job.graphics) {
        return;
    }
    UseLabelColours(*job.graphics);
    DSClient store(HostOf(job));
    for (uint16_t i = 0; i < job.kept.count && job.kept.numbers; ++i) {
        DSWaypoint waypoint;
        if (store.GetWaypoint(static_cast<int16_t>(job.kept.numbers[i]), waypoint) == 0) {
            DrawUserDataLabel(job, waypoint);
        }
    }
}

void ReadTrailSections(DSClient& store, uint16_t trail, uint16_t count,
                       void (*visit)(void* context, const DSTrailSection& section), void* context) {
    // The start moves on by the points that came, not by the number asked for: with 10 left and 4
    // delivered, the next read begins 4 further on. An empty section ends the reading, since the
    // start would not move and the loop would never end.
    for (uint32_t start = 0; start < count;) {
        const auto n = static_cast<int16_t>(std::min<uint32_t>(kTrailSectionPoints, count - start));
        DSTrailSection section;
        if (store.GetTrailSection(static_cast<int16_t>(trail), static_cast<int16_t>(start), n, section) != 0 ||
            section.PointCount() <= 0) {
            return;
        }
        visit(context, section);
        start += static_cast<uint32_t>(section.PointCount());
    }
}

void TrailPen::DotAt(const MPosition& position) {
    GRPoint pixel;
    if (MapViewPositionToPixelIfNear(view_, position, pixel)) {
        Dot(pixel);
    }
}

void TrailPen::AddSection(const DSTrailSection& section) {
    // For points A, B, C and D with a break before C, an ordinary trail gets a dot at A, a line A
    // to B, dots at C and B, and a line C to D; Finish adds the dot at D. So each unbroken stretch
    // is marked at both ends.
    for (int16_t j = 0; j < section.PointCount(); ++j) {
        const MPosition& p = section.PositionAt(j);
        if (!any_) {
            DotAt(p);
            any_ = true;
        } else if (section.GetContinuous(j)) {
            GRPoint from;
            GRPoint to;
            // At j 0 the line joins this section to the last point of the one before. Such a
            // joining line is left out when both ends fall on the same pixel.
            const bool across = j == 0;
            if (MapViewSegmentToPixels(view_, last_, p, from, to) &&
                (!across || from.x != to.x || from.y != to.y)) {
                Line(from, to);
            }
        } else {
            DotAt(p);
            DotAt(last_);
        }
        // Updated even when nothing was drawn, so a segment that enters the view from outside
        // still has its true start.
        last_ = p;
    }
}

void TrailPen::Finish() {
    // A trail without points has no last point to mark, and a highlighted trail gets no closing
    // dot.
    if (any_ && !highlighted_) {
        DotAt(last_);
    }
}

void TrailPenOnCanvas::Dot(GRPoint pixel) {
    graphics_.DrawCircle(pixel.x, pixel.y, kTrailDotRadius, kFilledCircle);
}

void TrailPenOnCanvas::Line(GRPoint from, GRPoint to) {
    graphics_.DrawLine(from.x, from.y, to.x, to.y, kLineStyleTriple, false);
}

void DrawTrailOverlay(OverlayJob& job) {
    if (!job.graphics || job.options.TrailsOn == 0) {
        return;
    }
    uint16_t highlighted = kNoHighlightedTrail;
    {
        EGClient events(HostOf(job));
        events.GetOption33(highlighted);
    }
    GraphicsHandle& g = *job.graphics;
    if (job.options.TrailsOnSecondCanvas != 0) {
        // If the second canvas is missing or cannot be bound, nothing is drawn; going on would put
        // the trails on a canvas the options did not choose.
        if (job.second_canvas.IsEmpty() || g.BindCanvas(job.second_canvas) != 0) {
            return;
        }
    }
    DSClient store(HostOf(job));
    uint16_t trails = 0;
    if (store.GetNumTrails(trails) != 0) {
        trails = 0;
    }
    for (uint16_t i = 0; i < trails; ++i) {
        uint16_t number = 0;
        if (store.GetTrailNum(static_cast<int16_t>(i), number) != 0) {
            continue;
        }
        const bool is_highlighted = number == highlighted;
        if (job.MapInstance == kHighlightWindow && !is_highlighted) {
            continue;
        }
        uint8_t visible = 0;
        if (store.GetTrailVisible(static_cast<int16_t>(number), visible) != 0 || visible == 0) {
            continue;
        }
        const int32_t scheme = is_highlighted ? kHighlightedTrailScheme : kTrailScheme;
        g.SetSchemeColor(kColorPen, scheme);
        g.SetSchemeColor(kColorFill, scheme);
        uint16_t count = 0;
        if (store.GetNumTrailPoints(static_cast<int16_t>(number), count) != 0) {
            count = 0;
        }
        // A new pen for each trail starts with no last point, so no line joins the end of one
        // trail to the start of the next.
        TrailPenOnCanvas pen(g, job.view, is_highlighted);
        ReadTrailSections(
            store, number, count,
            [](void* context, const DSTrailSection& section) { static_cast<TrailPen*>(context)->AddSection(section); },
            &pen);
        pen.Finish();
    }
}

}  // namespace qp
