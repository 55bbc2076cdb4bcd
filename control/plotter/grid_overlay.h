// The latitude/longitude grid overlay: parallels and meridians laid out in
// the datum of the host's position format, at a step chosen from the view's
// size so that about one and a half grid intervals fall on 640 pixels, each
// line labelled midway between its crossings with the others.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/position_format_settings.h"
#include "control/plotter/plot_settings.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

struct OverlayJob;

// The view's width in Mercator units from which no grid is drawn: an eighth
// of the world.
inline constexpr int32_t kGridMaxExtentLon = 4992582;

// The step rows (radians, descending) and the label formats of the position
// formats.
inline constexpr int32_t kGridStepRowCount = 4;
struct GridFormat {
    int32_t step_row = 2;
    int32_t label_format = 2;
    // The layout TrimNumberLabel shortens: 0 Degrees, 1 Degrees/Minutes,
    // 2 Deg/Min/Sec.
    int32_t trim_kind = 2;
};
[[nodiscard]] GridFormat GridFormatOf(int32_t position_format);
// The first step of the row not greater than the target; the row's smallest
// when every step is greater.
[[nodiscard]] double GridStep(int32_t row, double target);

[[nodiscard]] bool GridWanted(const PlotOptions& options, const MapView& view);

// Where the grid's lines lie, in radians of the grid's datum.
struct GridPlan {
    double lat_target = 0.0;
    double lon_target = 0.0;
    double lat_step = 0.0;  // s
    double lon_step = 0.0;  // t
    double start_lat = 0.0;
    double start_lon = 0.0;
    double end_lat = 0.0;
    double end_lon = 0.0;
    // The wrapped longitude span from start_lon to end_lon.
    double lon_span = 0.0;
    // Degrees of the labels of parallels and of meridians.
    int16_t lat_label_angle = 0;
    int16_t lon_label_angle = 90;
};
[[nodiscard]] GridPlan PlanGrid(const MapView& view, int32_t step_row, int32_t datum_row);

// A label angle brought into (-90, 90].
[[nodiscard]] int16_t GridLabelAngle(int32_t degrees);

// Shortens a position text of the fixed layouts: trailing zero decimals (or
// zero minutes and seconds) and the hemisphere letter with the blanks that
// pad the degrees.
[[nodiscard]] CellString TrimNumberLabel(const CellString& label, int32_t kind);

// Draws the grid of the job's view with the job's graphics.
void DrawGridOverlay(OverlayJob& job);

}  // namespace qp
