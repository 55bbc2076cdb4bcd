// The address points of the address index (index C): reading one point of an
// entry, the entry form that the lists hand out, and the listing of the points
// before and after one of them in the order of their order value, over the
// entries of the same street name in all libraries (request 10028).
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/service/db_service.h"
#include "control/search/dr_records.h"
#include "control/search/named_lists.h"

namespace qp {

// Point `index` of the entry whose references begin at `references`: its
// category and point feature. False (record empty) when the reference or its
// record does not lie in the library or is not a point.
[[nodiscard]] bool ReadIndexCFeature(MapLibraryFile& library, uint32_t references, uint32_t index,
                                     NamedListRecord& record, uint32_t* file_offset = nullptr);
// The point of a record read by ReadIndexCFeature; null when there is none.
[[nodiscard]] PointFeature* IndexCPoint(const NamedListRecord& record);
// The order value of an address point (its label's second number); 0 when
// there is no point.
[[nodiscard]] uint32_t AddressOrderValue(const NamedListRecord& record);

// Key, the label's two texts and its first number as decimal text.
void FillFeatureEntry(DRFeatureEntry& entry, uint16_t library, uint32_t index_entry, uint32_t feature,
                      const NamedListRecord& record);

inline constexpr uint32_t kDRFollowingDone = 0;
inline constexpr uint32_t kDRFollowingBadKey = 1;

// Request 10028: up to `before` points before the key's point and up to
// `after` after it, in ascending order value, equal values from several
// libraries given once; key_position is the number before. 0, or 1 with
// everything empty when the key names no readable point or a count is
// negative.
[[nodiscard]] uint32_t DRCollectFollowingFeatures(DBService& service, const DRFeatureKey& key, int16_t before,
                                                  int16_t after, std::vector<DRFeatureEntry>& list,
                                                  uint16_t& key_position, uint32_t& total);

}  // namespace qp
