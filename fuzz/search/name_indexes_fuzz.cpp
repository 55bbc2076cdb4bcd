// Any bytes as the one map library of a map database, served as the data
// search serves its street name, label and address indexes: counts, first
// entries, ordinals, steps, pages and finds of each index, the address points
// of a name, the nearest one, the points around one, and an address point's
// details and key. Offset tables, records, counts and point references come
// from the bytes; nothing may be read outside them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/search/address_lookup.h"
#include "control/search/following_features.h"
#include "control/search/index_requests.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/one_library.h"

namespace {

using namespace qp;

// The caller passes whatever handle the details call left, so an empty one is skipped; any other
// gives its holder back to the registry by slot and sequence.
void Release(const ResourceHandle& handle) {
    if (!handle.IsEmpty()) {
        TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
    }
}

// Arbitrary bytes may make most of these calls fail, so their status is dropped, and a result is
// checked only after its call returned 0.
void ServeIndexes(DBService& service) {
    uint32_t count = 0;
    // The three counters share one signature, and counting must succeed whatever the bytes hold.
    for (uint32_t (*counter)(DBService&, uint32_t&) : {&DRIndexACount, &DRIndexBCount, &DRIndexCCount}) {
        qpfuzz::Check(counter(service, count) == 0);
    }
    DRIndexKey first;
    std::vector<DRIndexEntry> rows;
    std::vector<DRCompoundIndexEntry> labels;
    uint16_t total = 0;
    uint16_t row = 0;
    uint32_t ordinal = 0;
    DRIndexKey chosen;
    // Fixed keys that need not exist in the index: the second number goes from 0 and 1 to the
    // largest 32-bit value, and the last key changes the first number instead.
    const DRIndexKey positions[] = {{0, 0}, {0, 1}, {0, 0xFFFFFFFFu}, {1, 0}};
    for (const DRIndexKey& p : positions) {
        (void)DRIndexAOrdinal(service, p, ordinal);
        (void)DRIndexBOrdinal(service, p, ordinal);
        (void)DRIndexCOrdinal(service, p, ordinal);
        (void)DRIndexAStep(service, 1, p, 0, chosen);
        (void)DRIndexBStep(service, 0, p, 1, chosen);
        (void)DRIndexCStep(service, 1, p, 2, chosen);
        // A page that succeeds is never empty, since row < total fails when total is 0. The lists
        // are reused between calls, so the size check also catches entries left from an earlier
        // page.
        if (DRIndexAPage(service, p, 6, 2, rows, total, row) == 0) {
            qpfuzz::Check(rows.size() == total && row < total);
        }
        if (DRIndexBPage(service, p, 6, 5, labels, total, row) == 0) {
            qpfuzz::Check(labels.size() == total && row < total);
        }
        if (DRIndexCPage(service, p, 6, 0, rows, total, row) == 0) {
            qpfuzz::Check(rows.size() == total && row < total);
        }
    }
    // Here the keys come from the index itself: its first key opens a page, and each entry's key
    // is looked up again, in index C as well as A.
    if (DRIndexAFirst(service, first) == 0 && DRIndexAPage(service, first, 3, 1, rows, total, row) == 0) {
        for (const DRIndexEntry& e : rows) {
            (void)DRIndexAFind(service, e.Key, chosen);
            (void)DRIndexCFind(service, e.Key, chosen);
        }
    }
    if (DRIndexBFirst(service, first) == 0 && DRIndexBPage(service, first, 3, 1, labels, total, row) == 0) {
        for (const DRCompoundIndexEntry& e : labels) {
            (void)DRIndexBFind(service, e.Key, chosen);
        }
    }
    if (DRIndexCFirst(service, first) == 0 && DRIndexCPage(service, first, 3, 1, rows, total, row) == 0) {
        // The calls in this loop must not refill rows, which it is still walking.
        for (const DRIndexEntry& e : rows) {
            std::vector<DRFeatureEntry> points;
            qpfuzz::Check(DRListAddressPoints(service, e.Key, points) == 0);
            DRNearestAddress nearest;
            (void)DRNearestAddressPoint(service, {0, 0}, 1, 1.0, e.Key, nearest);
            for (const DRFeatureEntry& point : points) {
                std::vector<DRFeatureEntry> around;
                uint16_t place = 0;
                uint32_t all = 0;
                if (DRCollectFollowingFeatures(service, point.Key, 2, 2, around, place, all) == 0) {
                    // Two counts of 2 plus the point itself make at most 5, and place must index
                    // an entry of the list.
                    qpfuzz::Check(place < around.size() && around.size() <= 5);
                }
                DRFeatureDetails details;
                DRAddressPointDetails(service, point.Key, details);
                DRFeatureKey key;
                DRNameRecord name;
                DRAddressPointKey(service, details.Handle, key, name);
                // The key lookup above still uses the handle, so it is released last, once for
                // each point.
                Release(details.Handle);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qp::fuzzing::WithOneLibrary(data, size, [](DBService& service, MapLibraryFile& library) {
        // Set before any index is served, so that the input picks the mode: an extent of 1 gives
        // 0, an extent of 2 gives 1.
        service.sorted_index = library.sections[11].extent > 1 ? 1 : 0;
        ServeIndexes(service);
    });
}
