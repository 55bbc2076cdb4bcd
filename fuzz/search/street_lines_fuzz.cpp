// Any bytes as the one map library of a map database, searched as the street
// finders of other hosts search it: the crossings of every street name with
// itself and the next, the lines of each name and house numbers along them.
// Street records, their parts, line features, segment records and labels come
// from the bytes; nothing may be read outside them and no list may grow past
// its capacity.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/mapdb/service/db_service.h"
#include "control/search/index_requests.h"
#include "control/search/oneway_search.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/one_library.h"

namespace {

using namespace qp;

void Search(DBService& service, MapLibraryFile& library) {
    const uint32_t count = StreetIndexCount(library);
    DRCompoundNameFilter any;
    any.AnyNumber = 1;
    any.AnyText = 1;
    DRNameRecord previous;
    // A few entries are enough to reach every reader; a file may claim many.
    for (uint32_t r = 0; r < count && r < 8; ++r) {
        DRNameRecord key;
        if (!ReadStreetIndexKey(library, r, key)) {
            continue;
        }
        std::vector<DRTextSearchHit> crossings;
        FindLineCrossings(service, key.Name, key.Name, any, crossings);
        qpfuzz::Check(crossings.size() <= kDRCrossingHits);
        FindLineCrossings(service, previous.Name, key.Name, DRCompoundNameFilter(), crossings);
        qpfuzz::Check(crossings.size() <= kDRCrossingHits);
        std::vector<DRNameSearchHit> lines;
        FindLinesByName(service, key, any, lines);
        qpfuzz::Check(lines.size() <= kDRLineHits);
        for (uint32_t number : {1u, 2u, 7u, 8u, 0xFFFFFFFFu}) {
            std::vector<DRNumberSearchHit> numbers;
            FindAddress(service, number, key, DRCompoundName(), numbers);
            qpfuzz::Check(numbers.size() <= kDRNumberHits);
        }
        previous = key;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qp::fuzzing::WithOneLibrary(data, size, &Search);
}
