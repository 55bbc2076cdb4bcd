// Numbers, sizes and angles as cell strings of set-0 cells, and numbers read
// back from typed cell strings. Rounding is half away from zero.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

// Decimal text; with `thousands`, a ',' between groups of three digits.
[[nodiscard]] CellString CellStringFromInt16(int16_t value, bool thousands);
[[nodiscard]] CellString CellStringFromInt(int32_t value, bool thousands);
// The value with `decimals` decimals (a negative value keeps its sign even when
// it rounds to zero: -0.001 with 2 decimals gives -0.00).
[[nodiscard]] CellString CellStringFromFloat(float value, int32_t decimals);
[[nodiscard]] CellString CellStringFromDouble(double value, int32_t decimals);

void CellStringAppendInt(CellString& s, int32_t value);
// Appends exactly `width` cells: the value right-aligned after pad cells (a '-'
// stays in front of them), or its first `width` cells when it is longer.
void CellStringAppendIntPadded(CellString& s, int32_t value, int32_t width, uint8_t pad);
// The value's text brought to exactly `width` cells by CellStringPadLeft.
[[nodiscard]] CellString CellStringFromIntPadded(int32_t value, int32_t width, uint8_t pad);
[[nodiscard]] CellString FormatIntPadded(int32_t value, int32_t width, uint8_t pad);
// The value's text brought to `width` cells, plus one for the point when there
// are decimals.
[[nodiscard]] CellString CellStringFromDoublePadded(double value, int32_t width, int32_t decimals, uint8_t pad);

// Reads at most 14 cells (25 for a double): blanks and signs before the first
// digit, ',' anywhere; stops at any other character or at a cell of another set.
// Negative when the first cell is '-'.
[[nodiscard]] int32_t CellStringToInt(const CellString& s);
[[nodiscard]] double CellStringToDouble(const CellString& s);

// Whole degrees 0 to 359 and the degree sign.
[[nodiscard]] CellString FormatBearingDegrees(double radians);
// The size in megabytes, kilobytes or bytes with the caller's unit text.
[[nodiscard]] CellString FormatByteSize(int32_t bytes, const CellString& megabytes, const CellString& kilobytes,
                                        const CellString& byte_unit);
// The value fitted to a field of 3, 4 or 5 integer digits (kinds 3, 4, 5): clamped,
// and with fewer decimals as it grows.
[[nodiscard]] CellString FormatDepthOrTemperature(double value, int16_t kind, int16_t decimals);

}  // namespace qp
