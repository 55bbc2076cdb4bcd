// The map layers that are not feature layers: the base map (layer 0: which
// maps a window shows, their cells in view and the area they cover), the map
// outlines (279 and 399), and the on-map messages with the marked features
// (1400). Each runs on the drawing task under the window lock of the request's
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "control/graphics/gr_point.h"
#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {

// Fill colour of the area the base maps cover, and of a window whose base map
// has not been drawn since the libraries were opened.
inline constexpr int32_t kMapCoverageScheme = 48;
inline constexpr int32_t kMapNotDrawnScheme = 38;
inline constexpr int32_t kMapOutlineScheme = 69;
inline constexpr int32_t kMarkedFeatureScheme = 70;
// Cells recorded per map (or per nested grid) at most: as many as its count
// holds.
inline constexpr size_t kMapCellLimit = UINT16_MAX;
// The over-zoom message.
inline constexpr int32_t kMessageFont = 9;
inline constexpr uint16_t kMessageTextStyle = 0xC00;
inline constexpr int16_t kMessageX = 5;
inline constexpr int16_t kMessageY = 5;

// The window of the request; the request's map instance is checked before.
[[nodiscard]] MapWindowState& RequestWindow(DBService& service, const DrawRequest& request);

// The grid of the region node at the position, read once per library and
// kept for the drawing and the searches, an unreadable one too; null when the
// node cannot be read or the budget cannot pay for it. A frame or search pays
// for the whole record the first time it reads it, and one read each time
// after.
[[nodiscard]] std::shared_ptr<const RegionGrid> MapLibraryRegionGrid(MapLibraryFile& library, uint64_t position,
                                                                     MapReadBudget& budget);
void DrawBaseMapLayer(DBService& service, DrawRequest& request);
// The reading of the library by the window's frame, made when the frame
// first reads it.
[[nodiscard]] FrameReading& FrameReadingOf(MapWindowState& window, const MapLibraryFile& library);
// The window's read status from its frame's readings so far; a library that
// the frame read in part is told to the user, once.
void NoteFrameReading(DBService& service, MapWindowState& window);
void ChooseVisibleMaps(DBService& service, DrawRequest& request);
void BuildCellIndex(DBService& service, DrawRequest& request);
void FillMapCoverage(DBService& service, DrawRequest& request);
void DrawMapOutlineLayer(DBService& service, DrawRequest& request);
void CollectMarkedFeatures(DrawRequest& request, const MarkedFeatureList& list);
void DrawMessageLayer(DBService& service, DrawRequest& request);
void DrawMarkedFeature(DrawRequest& request, const ResourceHandle& feature, GRPoint offset, uint8_t highlight);

// Row 0 of the on-map message table (the over-zoom message) in the language;
// a language beyond the table's columns takes the first.
[[nodiscard]] const char* OverZoomMessage(uint32_t language);

}  // namespace qp
