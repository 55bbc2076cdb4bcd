// Map feature searches: the hit test of a window's map under a pixel, the
// feature of a known name at a known position, the features whose names
// match a text in widening squares around a position, and the nearest named
// line. They run the feature-layer walk with the request in search mode, in
// which the renderers measure and keep the best feature instead of drawing;
// a feature found is registered as a FeatureResource.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/service/feature_search_state.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

class DBService;
struct DrawRequest;

// Position searches read the maps within this many Mercator units of the
// position, through a view of this many pixels.
inline constexpr int32_t kPositionSearchMargin = 500;
inline constexpr int16_t kSearchViewWidth = 641;
inline constexpr int16_t kSearchViewHeight = 481;
// Position searches measure lines against the position's own pixel with this
// limit in pixels, as a hit test there would with this line limit.
inline constexpr int16_t kPositionSearchLineLimit = 3;
// Text searches widen from 0.3 nautical miles, doubling, to at most this (a
// box that holds the whole world), until every place nearer than the
// collector's last result has been offered.
inline constexpr double kTextSearchFarthest = 21566.215357613164;

// The hit test. The caller has made the request with the window, its view
// and language and the marked features in view, and holds the window's lock.
void FindFeatureAtPixel(DBService& service, DrawRequest& request, const MPosition& position, int16_t point_limit,
                        int16_t line_limit, uint8_t& found, ResourceHandle& handle, CellString& text);
// The nearest marked feature of the request within the point distance.
void HitMarkedFeature(DrawRequest& request, uint8_t& found, ResourceHandle& handle, CellString& text);
// The feature named `text` at the position (a point exactly there; a line or
// area through its pixel). The caller holds the library lock.
void FindFeatureAtPosition(DBService& service, DrawRequest& request, const MPosition& position,
                           const CellString& text, uint8_t& found, ResourceHandle& handle);
// Every point whose category takes part in searches goes to the collector
// (with `match`, only those named `text`), in squares widening around the
// centre until the collector's result or the farthest step is reached, or
// the request's abort flag is set. The library lock is let go between steps.
void SearchFeaturesByText(DBService& service, DrawRequest& request, const RPosition& centre_r,
                          const MPosition& centre_m, const CellString& text, const CellString& second,
                          const CellString& third, uint8_t match, FeatureCollector collector, void* context);
// The nearest line within `distance` Mercator units of the position whose
// category takes part in the nearest-line search: its value and text indexes.
void BeginFeatureSearch(DBService& service, DrawRequest& request, const MPosition& position, int32_t distance,
                        uint8_t& found, uint16_t& value, U32List& texts);

// A marked feature of the request lies exactly at the position with this name.
[[nodiscard]] bool IsMarkedFeature(const DrawRequest& request, const MPosition& position, const CellString& name);
// Label k of the library: its text and its four-text record, read for the
// work whose meter is given. False when the library does not hold them, or
// the meter cannot pay for them.
[[nodiscard]] bool ReadFeatureLabelRecord(const MapLibraryFile& library, uint32_t label, CellString& text,
                                          FourTextRecord& record, MapReadBudget& meter);

// What the renderers share in search mode.
[[nodiscard]] bool SearchAborted(const DrawRequest& request);
// The search's meter of the library, made the first time the search reads
// it; every map, grid, cell, list and block it reads of the library is
// charged to it.
[[nodiscard]] MapReadBudget& SearchReading(DrawRequest& request, const MapLibraryFile& library);
// A name as searches compare it: carriage returns and line breaks as blanks.
[[nodiscard]] CellString SearchName(const CellString& name);
// The same, made of a name no longer needed, without copying its cells.
[[nodiscard]] CellString SearchName(CellString&& name);
// The squared pixel distance of a pixel from a segment drawn `width` pixels
// wide, measured across the segment's minor axis (or from its nearer end).
[[nodiscard]] int64_t SegmentHitDistance(PixelPoint pixel, PixelPoint from, PixelPoint to, int32_t width);
// The point's resource: type, name, position, symbol, style and texts, its
// name composed and its label read for the work whose meter is given.
[[nodiscard]] CountedPtr<FeatureResource> NewPointResource(const DrawRequest& request, MapLibraryFile& library,
                                                           const CategoryTemplate& category, PointFeature& point,
                                                           const PointDrawRule& rule, const MPosition& position,
                                                           uint32_t index, MapReadBudget& meter);

}  // namespace qp
