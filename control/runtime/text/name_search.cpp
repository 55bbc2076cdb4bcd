// Sorted name search and name entry over collation order.
#include "control/runtime/text/name_search.h"

#include "control/runtime/text/collation.h"

namespace qp {
namespace {

CellString NameAt(int32_t index, int32_t count, void* context, SortedNameReader reader) {
    CellString name;
    // An index outside the list never reaches the reader; the caller gets an empty name.
    if (index >= 0 && index < count) {
        reader(context, index, name);
    }
    return name;
}

// The name is longer than `at` cells and agrees with the prefix in its first `n`.
bool Continues(const CellString& name, const CellString& prefix, int32_t at, int32_t n) {
    // With n of 0 the comparison is equal, so at the first place any name that is not empty
    // continues the prefix.
    return name.length > at && CellStringCompare(name, prefix, n) == 0;
}

struct Found {
    int32_t low_index = -1;
    CellString low_name;
    int32_t high_index = 0;
    CellString high_name;
};

Found Search(const CellString& key, int32_t count, void* context, SortedNameReader reader) {
    Found f;
    SortedNameSearch(key, count, true, context, reader, f.low_index, f.low_name, f.high_index, f.high_name);
    return f;
}

}  // namespace

void SortedNameSearch(const CellString& key, int32_t count, bool wrap, void* context, SortedNameReader reader,
                      int32_t& low_index, CellString& low_name, int32_t& high_index, CellString& high_name) {
    // Entries up to lo are less than the key and entries from hi on are not. The starting values
    // -1 and count stand just outside the list and are not read by the loop.
    int32_t lo = -1;
    int32_t hi = count;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        // Moving hi down on equality too makes it settle on the first of several equal entries.
        if (CellStringCompare(NameAt(mid, count, context, reader), key, kCollateWhole) >= 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    if (wrap) {
        if (lo == -1) {
            lo = count - 1;
        }
        if (hi == count) {
            hi = 0;
        }
    }
    const CellString lo_name = NameAt(lo, count, context, reader);
    if (lo >= 0 && CellStringCompare(lo_name, key, kCollateWhole) == 0) {
        low_index = high_index = lo;
        low_name = high_name = lo_name;
        return;
    }
    const CellString hi_name = NameAt(hi, count, context, reader);
    // The index check matters for an empty key: a place beyond the list gives an empty name, which
    // would otherwise pass as a match.
    if (hi >= 0 && hi <= count - 1 && CellStringCompare(hi_name, key, kCollateWhole) == 0) {
        low_index = high_index = hi;
        low_name = high_name = hi_name;
        return;
    }
    low_index = lo;
    low_name = lo_name;
    high_index = hi;
    high_name = hi_name;
}

int32_t NameEntryStepChar(bool up, int32_t count, int32_t current, const CellString& name, int32_t cursor,
                          void* context, SortedNameReader reader) {
    if (cursor < 0) {
        return current;
    }
    CellString prefix = name;
    // A name that ends before the cursor is filled up with code 0, the lowest weight. Two cells
    // and cursor 4 take three more.
    if (prefix.length <= cursor) {
        CellStringInsertRun(prefix, prefix.length, cursor + 1 - prefix.length, {0, 0});
    }
    prefix = CellStringSub(prefix, 0, cursor);
    // A reference into the prefix, so each assignment to it changes the key of the next search.
    CharCell& at = *CellStringCellAt(prefix, cursor);

    Found choice;
    if (up) {
        at = NextCollatingChar(at);
        choice = Search(prefix, count, context, reader);
        // The high name may hold a later character than the one tried, as long as the cells before
        // the cursor agree. Otherwise the search restarts at code 0 and finds the lowest character
        // in use.
        if (!(CellStringCompare(choice.high_name, prefix, cursor + 1) == 0 ||
              Continues(choice.high_name, prefix, cursor, cursor))) {
            at = {0, 0};
            choice = Search(prefix, count, context, reader);
        }
    } else {
        at = PrevCollatingChar(at);
        choice = Search(prefix, count, context, reader);
        // No name has exactly this character, so the nearest lower one comes from the low name.
        // With ANNA, ANTON and AXEL and the cursor on 'X', "AW" gives ANTON as low, and searching
        // for "AN" then leads to ANNA.
        if (CellStringCompare(choice.high_name, prefix, cursor + 1) != 0) {
            if (!Continues(choice.low_name, prefix, cursor, cursor)) {
                // Code 1 outweighs every ordinary character, so the low name becomes the last one
                // with this beginning.
                at = {0, 1};
                choice = Search(prefix, count, context, reader);
            }
            if (choice.low_name.length > cursor) {
                // The character found is the low name's; its first name is the choice.
                choice = Search(CellStringSub(choice.low_name, 0, cursor), count, context, reader);
            } else {
                // This name ends before the cursor, so the check below turns it down and current
                // is returned.
                choice.high_index = choice.low_index;
                choice.high_name = choice.low_name;
            }
        }
    }
    return Continues(choice.high_name, prefix, cursor, cursor) ? choice.high_index : current;
}

}  // namespace qp
