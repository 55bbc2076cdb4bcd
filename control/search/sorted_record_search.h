// The bisection of one key in one library's sorted index, read entry by entry
// through a fetch operation: the record twin of SortedNameSearch.
#pragma once

#include <cstdint>

namespace qp {

// Finds where `key` stands among entries 0 to n - 1 that `fetch(index, record)`
// reads and `compare(a, b)` (-1, 0, +1) orders. When an entry equals the key,
// before and after are both its first occurrence with its record. Otherwise
// before is the last entry below the key (-1 with an empty record) and after
// the first entry above it (n, with an empty record, which is not read). With
// `wrap` a key below every entry gives before = n - 1 and one above every
// entry gives after = 0.
template <typename Record, typename Fetch, typename Compare>
void SortedRecordSearch(const Record& key, int32_t n, bool wrap, Fetch fetch, Compare compare, int32_t& before,
                        Record& before_record, int32_t& after, Record& after_record) {
    if (n < 0) {
        n = 0;
    }
    int32_t lo = -1;
    int32_t hi = n;
    Record record;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) >> 1;
        record = Record();
        fetch(mid, record);
        if (compare(record, key) < 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (wrap && n > 0) {
        if (lo == -1) {
            lo = n - 1;
        }
        if (hi == n) {
            hi = 0;
        }
    }
    before_record = Record();
    after_record = Record();
    if (lo >= 0) {
        fetch(lo, before_record);
        if (compare(before_record, key) == 0) {
            before = after = lo;
            after_record = before_record;
            return;
        }
    }
    if (hi >= 0 && hi <= n - 1) {
        fetch(hi, after_record);
        if (compare(after_record, key) == 0) {
            before = after = hi;
            before_record = after_record;
            return;
        }
    }
    before = lo;
    after = hi;
}

}  // namespace qp
