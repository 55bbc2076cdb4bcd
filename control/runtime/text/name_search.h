// Binary search over a sorted list of names read through a callback, and name
// entry by up and down keys: the character at the cursor steps to the next or
// previous character that some name with the same beginning has at that place.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

// Gives the name at index 0 to count - 1 of a list sorted by CellStringCompare.
using SortedNameReader = void (*)(void* context, int32_t index, CellString& name);

// Finds where `key` stands: high is the first entry not less than the key, low
// the one before it; both are the entry that equals the key when there is one.
// With `wrap`, a key below every entry gives low = count - 1 and one above every
// entry gives high = 0. A name beyond the list is empty.
void SortedNameSearch(const CellString& key, int32_t count, bool wrap, void* context, SortedNameReader reader,
                      int32_t& low_index, CellString& low_name, int32_t& high_index, CellString& high_name);

// Steps the character at `cursor` of `name` up or down and returns the index of
// the first entry spelled that way, or `current` when none is.
[[nodiscard]] int32_t NameEntryStepChar(bool up, int32_t count, int32_t current, const CellString& name, int32_t cursor,
                                        void* context, SortedNameReader reader);

}  // namespace qp
