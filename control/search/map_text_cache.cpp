/*
 * Looks up library texts by number through a small direct-mapped cache and composes a point's
 * label and detail from them. A lookup takes the library lock, then the cache's own lock, and
 * tests the one slot the number can occupy. On a miss it reads through ReadText and stores the
 * text with what it cost the meter. The composition uses the same lookup, so its texts are charged
 * to the caller's meter as well.
 */
#include "control/search/map_text_cache.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/search/data_search_task.h"

namespace qp {
namespace {

// The same index in all four arrays describes one slot, and the lock guards them together. The key
// 0xFFFFFFFF marks a slot as empty.
struct MapTextCacheState {
    std::mutex lock;
    uint32_t keys[kMapTextCacheSlots];
    int32_t libraries[kMapTextCacheSlots] = {};
    CellString texts[kMapTextCacheSlots];
    // What reading each text cost its work's meter.
    uint64_t costs[kMapTextCacheSlots] = {};

    MapTextCacheState() {
        for (uint32_t& key : keys) {
            key = 0xFFFFFFFFu;
        }
    }
};

MapTextCacheState& Cache() {
    static MapTextCacheState cache;
    return cache;
}

// The map database's library lock for the length of a lookup, when there is
// a database.
class LibraryLock {
public:
    explicit LibraryLock(DBService* service) : service_(service) {
        if (service_ != nullptr) {
            RecursiveLockEnter(service_->library_lock);
        }
    }
    ~LibraryLock() {
        if (service_ != nullptr) {
            RecursiveLockLeave(service_->library_lock);
        }
    }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

private:
    DBService* service_;
};

constexpr CharCell kCellI{0, 73};
constexpr CharCell kCellHyphen{0, 45};
constexpr CharCell kCellBlank{0, 32};

bool SameCell(const CharCell* cell, CharCell expected) {
    return cell != nullptr && *cell == expected;
}

// "I- 95" reads "I-95".
void DropBlankAfterIHyphen(CellString& text) {
    if (CellStringLength(text) > 2 && SameCell(CellStringCellAt(text, 0), kCellI) &&
        SameCell(CellStringCellAt(text, 1), kCellHyphen) && SameCell(CellStringCellAt(text, 2), kCellBlank)) {
        CellStringErase(text, 2, 2);
    }
}

// The text, read on the meter; false when the meter could not pay for it (and
// the text is not known).
bool ReadText(DBService* service, uint16_t library, uint32_t number, MapReadBudget& meter, CellString& text) {
    // A missing library or an unreadable text counts as a known empty text and returns true, so
    // the caller may cache it. Only a read that failed with the meter ended returns false, because
    // other work with more left could still read that text.
    text = CellString();
    if (service == nullptr || library >= service->libraries.size() || !service->libraries[library]) {
        return true;
    }
    if (!MapLibraryReadText(*service->libraries[library], number, text, meter)) {
        text = CellString();
        return !meter.Ended();
    }
    DropBlankAfterIHyphen(text);
    return true;
}

// Integer part of a value, when it has one that an i64 holds.
bool IntegerPart(double v, int64_t& out) {
    // The negated test also turns away NaN, and 9.0e18 lies below the i64 limit of about 9.22e18,
    // so the cast cannot overflow.
    if (!(std::fabs(v) < 9.0e18)) {
        return false;
    }
    out = static_cast<int64_t>(std::trunc(v));
    return true;
}

void AppendPadded(CellString& text, int64_t value, int32_t digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", digits, static_cast<long long>(value));
    CellStringAppend(text, CellStringFromText(buffer, -1));
}

// For 2025550123 the parts are 202, then 202555 reduced to 555 by the remainder, then 123 padded
// to 0123, which gives 202-555-0123.
CellString TelephoneText(double v) {
    int64_t first = 0;
    int64_t second = 0;
    int64_t third = 0;
    if (v == 0.0 || !IntegerPart(v * 1e-7, first) || !IntegerPart(v * 0.0001, second) ||
        !IntegerPart(std::fmod(v, 10000.0), third)) {
        return CellString();
    }
    CellString text;
    AppendPadded(text, first, 3);
    CellStringAppendChar(text, '-');
    AppendPadded(text, second % 1000, 3);
    CellStringAppendChar(text, '-');
    AppendPadded(text, third, 4);
    return text;
}

void ResetForScan() {
    MapTextCacheClear();
    DRAbortFeatureSearch();
}

CellString LookupForRecords(uint16_t library, uint32_t number, MapReadBudget& meter) {
    return MapTextLookup(library, number, meter);
}

}  // namespace

CellString MapTextLookup(uint16_t library, uint32_t text_number, MapReadBudget& meter) {
    DBService* const service = TheDBService();
    const LibraryLock database(service);
    MapTextCacheState& cache = Cache();
    const std::lock_guard<std::mutex> guard(cache.lock);
    // The mask makes texts 5 and 37 share slot 5 and displace each other, as do texts of the same
    // number in two libraries.
    const uint32_t slot = text_number & (kMapTextCacheSlots - 1);
    // 0xFFFF becomes -1 here, which no slot holds, because a lookup without a library returns
    // before anything is stored.
    const int32_t key_library = static_cast<int16_t>(library);
    if (cache.keys[slot] == text_number && cache.libraries[slot] == key_library) {
        if (!meter.Spend(cache.costs[slot])) {
            return CellString();
        }
        return CellStringCopy(cache.texts[slot]);
    }
    if (library == kNoMapTextLibrary || meter.Ended()) {
        return CellString();
    }
    const uint64_t before = meter.Left();
    CellString text;
    if (!ReadText(service, library, text_number, meter, text)) {
        return CellString();
    }
    // Reached only with a known text, so a read the meter could not pay for leaves the slot's
    // former text in place.
    cache.texts[slot] = std::move(text);
    cache.costs[slot] = before - meter.Left();
    cache.keys[slot] = text_number;
    cache.libraries[slot] = key_library;
    return CellStringCopy(cache.texts[slot]);
}

void MapTextCacheClear() {
    MapTextCacheState& cache = Cache();
    const std::lock_guard<std::mutex> guard(cache.lock);
    // Only the keys are reset; the old texts and costs stay in memory until a new read overwrites
    // the slot.
    for (uint32_t& key : cache.keys) {
        key = 0xFFFFFFFFu;
    }
}

void ComposeMapFeatureLabel(CountedPtr<FeatureResource> resource, double value, uint16_t library, uint32_t t1,
                            int32_t selector, uint32_t t2, MapReadBudget& meter) {
    if (!resource) {
        return;
    }
    PointFeatureInfo& point = resource->point;
    point.text10 = CellString();
    if (selector >= -1) {
        point.text10 = MapTextLookup(library, t1, meter);
        if (selector >= 0) {
            // Without text t1 the label begins with the digits; with "Exit" and selector 12 it
            // reads "Exit 12".
            if (CellStringLength(point.text10) > 0) {
                CellStringAppendChar(point.text10, ' ');
            }
            CellStringAppend(point.text10, CellStringFromText(std::to_string(selector).c_str(), -1));
        }
        const CellString second = MapTextLookup(library, t2, meter);
        if (CellStringLength(second) > 0) {
            CellStringAppendChar(point.text10, ' ');
            CellStringAppend(point.text10, second);
        }
        point.text9 = TelephoneText(value);
    } else if (selector == -2) {
        // The fraction is cut off, so 17.9 names text 17. The range is tested before the cast
        // because -1 would otherwise wrap to 4294967295.
        int64_t number = 0;
        // A value that names no text number gives the empty text.
        point.text9 = IntegerPart(value, number) && number >= 0 && number <= 0xFFFFFFFFll
                          ? MapTextLookup(library, static_cast<uint32_t>(number), meter)
                          : CellString();
    }
}

void InstallMapTextHooks(bool install) {
    SetMapTextLookup(install ? &LookupForRecords : nullptr);
    SetMapSearchReset(install ? &ResetForScan : nullptr);
}

}  // namespace qp
