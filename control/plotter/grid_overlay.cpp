// The grid overlay.
#include "control/plotter/grid_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format.h"
#include "control/plotter/overlay_job.h"

namespace qp {
namespace {

constexpr double kMinute = kDegree / 60.0;
constexpr double kSecond = kMinute / 60.0;
// Cannot be mistaken for a step, as all steps are positive. The longest row has 17 steps in 18
// places, so each row has room for at least one end mark.
constexpr double kEndOfRow = -1.0;

// Each row descending and ended by -1.
constexpr std::array<std::array<double, 18>, kGridStepRowCount> kGridSteps{{
    {60 * kDegree, 30 * kDegree, 15 * kDegree, 10 * kDegree, 5 * kDegree, 2 * kDegree, 1 * kDegree, 0.5 * kDegree,
     0.2 * kDegree, 0.1 * kDegree, 0.05 * kDegree, 0.02 * kDegree, 0.01 * kDegree, 0.005 * kDegree, 0.002 * kDegree,
     0.001 * kDegree, kEndOfRow, kEndOfRow},
    {60 * kDegree, 30 * kDegree, 15 * kDegree, 10 * kDegree, 5 * kDegree, 2 * kDegree, 1 * kDegree, 30 * kMinute,
     15 * kMinute, 10 * kMinute, 5 * kMinute, 2 * kMinute, 1 * kMinute, 0.5 * kMinute, 0.2 * kMinute, 0.1 * kMinute,
     kEndOfRow, kEndOfRow},
    {60 * kDegree, 30 * kDegree, 15 * kDegree, 10 * kDegree, 5 * kDegree, 2 * kDegree, 1 * kDegree, 30 * kMinute,
     15 * kMinute, 10 * kMinute, 5 * kMinute, 2 * kMinute, 1 * kMinute, 30 * kSecond, 15 * kSecond, 10 * kSecond,
     5 * kSecond, kEndOfRow},
    {60 * kDegree, 30 * kDegree, 12 * kDegree, 6 * kDegree, 3 * kDegree, 1 * kDegree, 30 * kMinute, 15 * kMinute,
     10 * kMinute, 5 * kMinute, 2 * kMinute, 1 * kMinute, 30 * kSecond, 15 * kSecond, 10 * kSecond, 5 * kSecond,
     kEndOfRow, kEndOfRow},
}};

// The drawing state of the grid.
constexpr uint32_t kSolidPattern = 0xFFFFFFFFu;
constexpr int32_t kSolidPatternLength = 32;
constexpr int32_t kGridLineScheme = 45;
constexpr int32_t kGridTextScheme = 65;
constexpr int32_t kGridTextBackgroundScheme = 66;
constexpr int32_t kGridFont = 9;
constexpr uint16_t kGridLabelStyle = 0x609;

double WrapLon(double lon) {
    RPosition p{0.0, lon};
    RPositionWrapLon(p);
    return p.RLon;
}

// A grid point of the grid's datum on the view.
MPosition GridPoint(double lat, double lon, int32_t datum_row) {
    // The longitude is wrapped first because callers add offsets that can run past the date line.
    // The shift to WGS84 is the counterpart of DatumFromWGS84 in PlanGrid.
    RPosition p{lat, WrapLon(lon)};
    DatumToWGS84(datum_row, p);
    return MPositionFromRPosition(p);
}

uint8_t CodeAt(const CellString& s, int32_t i) {
    // Gives 0 outside the text, which equals neither the digit '0' nor a blank, so the tests in
    // TrimNumberLabel simply fail on a short label.
    return i >= 0 && i < CellStringLength(s) ? CellStringCellAt(s, i)->code : 0;
}

}  // namespace

// Chooses the step row, the label format and the trim kind together, so that steps fall on round
// values of the labels. UTM still gets a grid of latitudes and longitudes, labelled in degrees,
// minutes and seconds.
GridFormat GridFormatOf(int32_t position_format) {
    switch (position_format) {
        case kFormatDegrees:
            return {0, kFormatDegrees, 0};
        case kFormatDegreesMinutes:
            return {1, kFormatDegreesMinutes, 1};
        case kFormatUTM:
            return {3, kFormatDegMinSec, 2};
        default:
            return {2, kFormatDegMinSec, 2};
    }
}

// Takes the largest step that does not exceed the target: in row 0 a target of 0.3 degrees gives
// 0.2. A target below the finest step gives the finest, and an unknown row falls back to row 2.
double GridStep(int32_t row, double target) {
    const auto& steps = kGridSteps[static_cast<size_t>(row >= 0 && row < kGridStepRowCount ? row : 2)];
    double last = steps[0];
    for (double step : steps) {
        if (step == kEndOfRow) {
            break;
        }
        if (step <= target) {
            return step;
        }
        last = step;
    }
    return last;
}

bool GridWanted(const PlotOptions& options, const MapView& view) {
    return options.GridOn != 0 && view.ExtentLon < kGridMaxExtentLon;
}

// Turns angles above 90 by half turns into -89 to 90, so that labels do not stand on their heads:
// 90 stays, 91 becomes -89 and 270 becomes 90. Angles of 90 or less are returned unchanged.
int16_t GridLabelAngle(int32_t degrees) {
    if (degrees > 90) {
        degrees -= 180 * ((degrees + 89) / 180);
    }
    return static_cast<int16_t>(degrees);
}

GridPlan PlanGrid(const MapView& view, int32_t step_row, int32_t datum_row) {
    GridPlan plan;
    const RPosition low = RPositionFromMPosition({view.MinLat, view.MinLon});
    const RPosition high = RPositionFromMPosition({view.MaxLat, view.MaxLon});
    const double d_lat = high.RLat - low.RLat;
    // Wrapping the difference gives the right width across the date line: from 179 to -179 degrees
    // it is -358, which wraps to 2.
    const double d_lon = WrapLon(high.RLon - low.RLon);
    const double w = view.PixelWidth + 1.0;
    const double h = view.PixelHeight + 1.0;
    // Relates the spacing to a width of 640 pixels: at 320 the factor is 2 and the steps get
    // coarser. The factor w / h in the latitude target converts the height's span to the width, so
    // both directions aim at a similar spacing in pixels.
    const double f = static_cast<float>(640.0 / w);
    plan.lat_target = d_lat * f * w / h * 2.0 / 3.0;
    plan.lon_target = d_lon * f * 2.0 / 3.0;
    const double s = GridStep(step_row, plan.lat_target);
    const double t = GridStep(step_row, plan.lon_target);
    plan.lat_step = s;
    plan.lon_step = t;

    MPosition a{view.NearBounds.MinLat, view.NearBounds.MinLon};
    MPosition b{view.NearBounds.MaxLat, view.NearBounds.MaxLon};
    MapViewFromRelative(view, a);
    MapViewFromRelative(view, b);
    RPosition ra = RPositionFromMPosition(a);
    RPosition rb = RPositionFromMPosition(b);
    // Corners are moved into the grid's datum before rounding, so that the lines lie on round
    // values of the coordinates the user reads.
    DatumFromWGS84(datum_row, ra);
    DatumFromWGS84(datum_row, rb);

    // Rounds outwards to whole steps. With a step of 5 degrees and corners at 12 and 27, the start
    // is 10 and the end 10 + 4 * 5 = 30. Latitudes are held between the poles; longitudes are
    // counted from the start, so the range may cross the date line.
    plan.start_lat = std::max(std::floor(ra.RLat / s) * s, -kHalfPi);
    plan.start_lon = WrapLon(std::floor(ra.RLon / t) * t);
    plan.end_lat = std::min(plan.start_lat + std::ceil((rb.RLat - plan.start_lat) / s) * s, kHalfPi);
    plan.end_lon = WrapLon(plan.start_lon + std::ceil(WrapLon(rb.RLon - plan.start_lon) / t) * t);
    plan.lon_span = WrapLon(plan.end_lon - plan.start_lon);
    plan.lat_label_angle = GridLabelAngle(view.RotateDegrees);
    plan.lon_label_angle = GridLabelAngle(view.RotateDegrees + 90);
    return plan;
}

CellString TrimNumberLabel(const CellString& label, int32_t kind) {
    CellString s = CellStringCopy(label);
    auto is_zero = [&](int32_t i) { return CodeAt(s, i) == '0'; };
    // A text shorter than the layout loses only the cells it has.
    auto remove = [&](int32_t first, int32_t last) {
        // Without this limit a short text would be erased past its end.
        last = std::min(last, CellStringLength(s) - 1);
        if (first <= last) {
            CellStringErase(s, first, last);
        }
    };
    // Works by fixed cell positions. For kind 0, cells 6 to 10 are the decimals and cell 5 the
    // point: decimals 50000 leave 5, and 00000 takes the point away too. Kinds 1 and 2 drop
    // minutes or seconds that are all zero together with the mark behind them.
    switch (kind) {
        case 0:
            if (is_zero(10)) {
                if (!is_zero(9)) {
                    remove(10, 10);
                } else if (!is_zero(8)) {
                    remove(9, 10);
                } else if (!is_zero(7)) {
                    remove(8, 10);
                } else if (!is_zero(6)) {
                    remove(7, 10);
                } else {
                    remove(5, 10);
                }
            }
            break;
        case 1:
            if (is_zero(11)) {
                if (!is_zero(10)) {
                    remove(11, 11);
                } else if (!is_zero(9)) {
                    remove(10, 11);
                } else if (is_zero(6) && is_zero(7)) {
                    remove(6, 12);
                } else {
                    remove(8, 11);
                }
            }
            break;
        default:
            if (is_zero(12)) {
                if (is_zero(9) && is_zero(10)) {
                    if (is_zero(6) && is_zero(7)) {
                        remove(6, 13);
                    } else {
                        remove(9, 13);
                    }
                } else {
                    remove(11, 12);
                }
            }
            break;
    }
    // The front is cut last because the positions above count from the untouched start. Cells 0
    // and 1 always go, along with the blanks that pad the degrees in cells 2 and 3.
    const bool blank2 = CodeAt(s, 2) == ' ';
    const bool blank3 = CodeAt(s, 3) == ' ';
    if (blank2 && blank3) {
        remove(0, 3);
    } else if (blank2) {
        remove(0, 2);
    } else {
        remove(0, 1);
    }
    return s;
}

void DrawGridOverlay(OverlayJob& job) {
    if (!job.graphics || !GridWanted(job.options, job.view)) {
        return;
    }
    GraphicsHandle& g = *job.graphics;
    g.SetLinePattern(kSolidPattern, kSolidPatternLength);
    g.SetSchemeColor(0, kGridLineScheme);
    g.SetSchemeColor(1, kGridTextScheme);
    g.SetSchemeColor(2, kGridTextBackgroundScheme);
    g.SetFont(kGridFont);

    PositionFormatSettings settings;
    GetPositionFormatSettings(MessageAddress{job.requester.host, {}}, settings);
    const GridFormat format = GridFormatOf(settings.Format);
    const int32_t datum = settings.DatumRow;
    const MapView& view = job.view;
    const GridPlan plan = PlanGrid(view, format.step_row, datum);
    const double s = plan.lat_step;
    const double t = plan.lon_step;
    // Both loops advance by these steps and would not end with a step of zero. The negated
    // comparison also stops on a NaN.
    if (!(s > 0.0) || !(t > 0.0)) {
        return;
    }

    PositionFormatState labels;
    labels.Format = format.label_format;
    // The positions to be labelled are already in the grid's datum, so the formatter is given row
    // 0 here and not settings.DatumRow.
    labels.DatumRow = 0;
    labels.Language = static_cast<int32_t>(job.language);
    // Pads with blanks, which TrimNumberLabel looks for at the front of the text. The first line
    // of the formatted position supplies the latitude, the second the longitude.
    auto label_of = [&](double lat, double lon, bool latitude) {
        CellString line1;
        CellString line2;
        CellString line3;
        uint8_t north = 0;
        (void)FormatPosition(labels, RPosition{lat, WrapLon(lon)}, line1, line2, line3, north, ' ');
        return TrimNumberLabel(latitude ? line1 : line2, format.trim_kind);
    };
    auto draw_segment = [&](double lat1, double lon1, double lat2, double lon2) {
        GRPoint from;
        GRPoint to;
        if (MapViewSegmentToPixels(view, GridPoint(lat1, lon1, datum), GridPoint(lat2, lon2, datum), from, to)) {
            g.DrawLine(from.x, from.y, to.x, to.y, kLineStyleThin, false);
        }
    };
    auto draw_label = [&](double lat, double lon, int16_t angle, const CellString& text) {
        GRPoint pixel;
        if (MapViewPositionToPixelIfNear(view, GridPoint(lat, lon, datum), pixel)) {
            g.DrawText(pixel.x, pixel.y, kGridLabelStyle, angle, text);
        }
    };

    const double L = plan.lon_span;
    // The outermost lines are left out: from 10 to 30 degrees in steps of 5, lines are drawn at
    // 15, 20 and 25. Labels sit half a step off the crossing lines, and one text serves the whole
    // line since its latitude is constant.
    for (double lat = plan.start_lat + s; lat < plan.end_lat; lat += s) {
        draw_segment(lat, plan.start_lon, lat, plan.end_lon);
        const CellString text = label_of(lat, plan.start_lon + t / 2, true);
        for (double offset = t / 2; offset < L; offset += t) {
            draw_label(lat, plan.start_lon + offset, plan.lat_label_angle, text);
        }
    }
    // Counts steps against the span because the wrapped longitude cannot be compared with the end.
    // From 179 degrees with a step of 1 and a span of 3, k runs over 1 and 2, giving the lines at
    // 180 and -179.
    for (int32_t k = 1; k * t < L; ++k) {
        const double lon = WrapLon(plan.start_lon + k * t);
        draw_segment(plan.start_lat, lon, plan.end_lat, lon);
        const CellString text = label_of(plan.start_lat + s / 2, lon, false);
        for (double lat = plan.start_lat + s / 2; lat < plan.end_lat; lat += s) {
            draw_label(lat, lon, plan.lon_label_angle, text);
        }
    }
}

}  // namespace qp
