// The map text cache: the texts of the libraries' text tables (names, name
// parts, detail texts) that drawing and searches look up by number again and
// again, kept in 32 slots chosen by the low five bits of the text number.
// With it the composition of a point's label and detail texts from them.
//
// The cache has a lock of its own, taken inside the map database's library
// lock (which a lookup takes first), so that lookups from the drawing task,
// the database task and the searches, and the emptying at a category scan,
// never see a slot half written.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/map_read_budget.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr int32_t kMapTextCacheSlots = 32;
// The library index that stands for no library.
inline constexpr uint16_t kNoMapTextLibrary = 0xFFFF;

// Text n of the open library L (a copy), for the piece of work whose meter is
// given: reading it is charged to the meter, and a text found in the cache
// costs what reading it cost, so that what the work pays does not depend on
// what was read before it. No library, no text table in it, a number beyond
// its table, or a meter that cannot pay: the empty text. The blank of a
// leading "I- " (I, hyphen, blank) is dropped.
[[nodiscard]] CellString MapTextLookup(uint16_t library, uint32_t text_number, MapReadBudget& meter);
// Every slot empty, so that texts of closed libraries are not served again.
void MapTextCacheClear();

// Writes the label text (text10) and the detail text (text9) of the point
// resource. With selector >= -1 the label is text t1, the selector's decimal
// digits when it is not negative, and text t2, joined by blanks where both
// sides hold something; the detail is `value` as a telephone number
// "aaa-bbb-cccc", or empty when value is 0 or not a number. With selector -2
// the label is empty and the detail is the text numbered by `value`; below
// -2 the detail stays as it was.
void ComposeMapFeatureLabel(CountedPtr<FeatureResource> resource, double value, uint16_t library, uint32_t t1,
                            int32_t selector, uint32_t t2, MapReadBudget& meter);

// Puts the cache behind the map records' name composition and the map
// database's category scan (which empties it and stops a running map feature
// search); null hooks again with false.
void InstallMapTextHooks(bool install);

}  // namespace qp
