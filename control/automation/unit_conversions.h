// The value conversions of the unit methods and events between the automation
// side and the unit modules' messages, kept apart from the calls so that each
// can be checked case by case.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "control/clients/sn_records.h"
#include "control/clients/window_records.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/variant.h"

namespace qp {

// A unit's 16-bit revision number as the long of the automation side: read as
// a signed 16-bit value and widened (40000 is -25536).
[[nodiscard]] constexpr int32_t RevisionOf(uint16_t revision) {
    return static_cast<int16_t>(revision);
}

// The values of a ping configuration as the sonar takes them.
struct SonarPing {
    uint8_t enable = 0;
    uint8_t use_50khz = 0;
    uint16_t width = 0;
    uint16_t period = 0;
    uint16_t voltage = 0;
};
// The four values that every ping configuration carries after the voltage.
inline constexpr std::array<uint16_t, 4> kSonarPingTrailer{0, 0, 20, 100};
// Flags as 0 or 1; the voltage truncated toward zero and sent in 16 bits (12.9
// is 12, -1.5 is 65535). A voltage that is no number, or beyond what 32 bits
// hold, is taken as 0 and as the nearest end.
[[nodiscard]] SonarPing SonarPingOf(int16_t enable, int16_t use_50khz, int16_t width, int16_t period, double voltage);

// The entries a sonar colour table has, and what each caller's array must
// hold: this many 16-bit elements.
inline constexpr size_t kSonarColorEntries = std::tuple_size_v<decltype(SNColorTable::Entries)>;
// A user colour table from its three arrays: entry i takes the low byte of
// element i of each array, read 16 bits an element whatever the array's own
// type. False, with the table untouched, when an array is missing or holds
// fewer than 256 such elements.
[[nodiscard]] bool SonarColorTableOf(int16_t blackline_width, int16_t blackline_color, int16_t no_echo_color,
                                     const platform::SafeArray* red, const platform::SafeArray* green,
                                     const platform::SafeArray* blue, SNColorTable& table);

// The symbols of a list as an array of longs, lower bound 0; as many elements
// as the list's count, none for a count below 1.
[[nodiscard]] platform::Variant SymbolArrayOf(const SymbolList& list);

// The range cells of a notice as an array of bytes, lower bound 0: the cells
// that its count names and it carries.
[[nodiscard]] platform::Variant RangeCellArrayOf(const SNRangeCells& cells);

}  // namespace qp
