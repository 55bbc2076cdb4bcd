// Lookups in the address index (index C): all address points of a street name
// over all libraries (request 10025), the street with addresses at a position
// (10026), the address point of a street nearest to a position or ahead of a
// moving unit (10027), and the details of one address point and the way back
// from its shared resource to its key (kinds 54 and 57).
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/message_address.h"
#include "control/search/dr_records.h"

namespace qp {

// Half-width in Mercator units of the street search around a position.
inline constexpr int32_t kDRStreetSearchHalfWidth = 240000;

inline constexpr uint32_t kDRAddressFound = 0;
inline constexpr uint32_t kDRAddressNoName = 1;
inline constexpr uint32_t kDRAddressNoPoint = 2;

// Request 10025: the points of the name in ascending order value; a value in
// several libraries is given once, the first library's. Always 0.
[[nodiscard]] uint32_t DRListAddressPoints(DBService& service, const DRNameRecord& name,
                                           std::vector<DRFeatureEntry>& list);

// Request 10026: the name of the street found near the position; 0, or 1 with
// an empty name.
[[nodiscard]] uint32_t DRStreetNameAtPosition(DBService& service, const MPosition& position, DRNameRecord& name);

// What request 10027 answers.
struct DRNearestAddress {
    DRFeatureKey key;
    CellString text1;
    CellString text2;
    CellString number;
    uint8_t against = 0;
};
// Request 10027: 0 with the answer, 2 when the name exists but no library has
// a point of it, 1 when no library has the name (answer empty).
[[nodiscard]] uint32_t DRNearestAddressPoint(DBService& service, const MPosition& from, uint8_t use_heading,
                                             double heading, const DRNameRecord& name, DRNearestAddress& answer);

// The shared resource of an address point (feature type 8): where it came
// from, so that its key can be found again.
class AddressPointResource : public FeatureResource {
public:
    uint32_t street_slot = 0;
    uint32_t file_offset = 0;
};

// Kind 54's details; empty (and no resource registered) for a key that names
// no point.
void DRAddressPointDetails(DBService& service, const DRFeatureKey& key, DRFeatureDetails& details);
// Kind 57's key and street name; both empty for a handle that names no address
// point resource or whose point is no longer found.
void DRAddressPointKey(DBService& service, const ResourceHandle& handle, DRFeatureKey& key, DRNameRecord& name);

// The two one-way requests: each posts exactly one answer (kinds 58 and 59).
void DRDescribeAddressPoint(DBService* service, uint16_t request_id, const DRFeatureKey& key,
                            const MessageAddress& reply);
void DRKeyOfAddressPoint(DBService* service, uint16_t request_id, const ResourceHandle& handle,
                         const MessageAddress& reply);

}  // namespace qp
