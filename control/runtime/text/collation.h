// Collation: names are ordered by a weight per character cell, not by code.
// Upper and lower case weigh the same, accented letters just above their base
// letter, and cells without a place in the order (weight 32767) after all else.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr uint16_t kCollateNoWeight = 32767;
// Code 1 of sets 0 and 2: above every ordinary weight.
inline constexpr uint16_t kCollateHighest = 32766;
// Compares whole strings.
inline constexpr int32_t kCollateWhole = 0x7FFFFFFF;

[[nodiscard]] uint16_t CollateWeight(CharCell cell);
// -1, 0 or 1: the first of the n positions whose weights differ decides.
[[nodiscard]] int32_t CollateCompare(const CharCell* a, const CharCell* b, int32_t n);
// -1, 0 or 1 over at most max_length cells; a proper prefix is less.
[[nodiscard]] int32_t CellStringCompare(const CellString& a, const CellString& b, int32_t max_length);
// As CellStringCompare, but runs of digits compare by their value.
[[nodiscard]] int32_t CellStringCompareNatural(const CellString& a, const CellString& b);
// The first cell (set 0, 1, 2 order) of the next higher / next lower weight;
// code 1 follows the highest ordinary weight and the lowest weight follows the
// highest ordinary weight downwards.
[[nodiscard]] CharCell NextCollatingChar(CharCell cell);
[[nodiscard]] CharCell PrevCollatingChar(CharCell cell);

}  // namespace qp
