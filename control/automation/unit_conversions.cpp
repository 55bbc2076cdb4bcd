/*
 * Changes values between the form automation callers use and the form the unit's messages carry;
 * it sends nothing and keeps no state. Ping settings and colour tables are converted on the way to
 * a unit, symbol lists and range cells on the way back. Inputs are brought into range before they
 * are narrowed, copied or used as a length. The arrays made here are handed over to the Variant
 * that is returned.
 */
#include "control/automation/unit_conversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qp {

// Width and period keep their bits, so -1 is sent as 65535.
SonarPing SonarPingOf(int16_t enable, int16_t use_50khz, int16_t width, int16_t period, double voltage) {
    SonarPing ping;
    ping.enable = enable != 0 ? 1 : 0;
    ping.use_50khz = use_50khz != 0 ? 1 : 0;
    ping.width = static_cast<uint16_t>(width);
    ping.period = static_cast<uint16_t>(period);
    // Truncation toward zero, within what an integer can hold, then the low
    // 16 bits: no caller's double reaches a conversion it does not fit.
    const double whole = std::isnan(voltage) ? 0.0 : std::trunc(voltage);
    // Infinities end at the limits too, but a NaN would pass through the clamp, hence the test
    // above. For example 1e12 is held at 2147483647, whose low 16 bits are 65535.
    const double held = std::clamp(whole, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    ping.voltage = static_cast<uint16_t>(static_cast<int32_t>(held));
    return ping;
}

namespace {

// Element i of an array read 16 bits wide; the caller has checked its size.
uint8_t LowByteAt(const platform::SafeArray& array, size_t i) {
    // Copied out because the bytes may belong to elements of another type. An element of 0x01FF
    // gives 0xFF.
    int16_t element = 0;
    std::memcpy(&element, array.Data() + i * sizeof(element), sizeof(element));
    return static_cast<uint8_t>(element);
}

bool HoldsColorEntries(const platform::SafeArray* array) {
    // Measured in bytes, not elements: 512 are needed, which 128 four-byte elements also supply.
    return array != nullptr && array->ByteSize() >= kSonarColorEntries * sizeof(int16_t);
}

}  // namespace

bool SonarColorTableOf(int16_t blackline_width, int16_t blackline_color, int16_t no_echo_color,
                       const platform::SafeArray* red, const platform::SafeArray* green,
                       const platform::SafeArray* blue, SNColorTable& table) {
    if (!HoldsColorEntries(red) || !HoldsColorEntries(green) || !HoldsColorEntries(blue)) {
        return false;
    }
    table.BlacklineWidth = static_cast<uint16_t>(blackline_width);
    table.BlacklineColor = blackline_color;
    table.NoEchoColor = no_echo_color;
    for (size_t i = 0; i < kSonarColorEntries; ++i) {
        table.Entries[i] = {LowByteAt(*red, i), LowByteAt(*green, i), LowByteAt(*blue, i)};
    }
    return true;
}

platform::Variant SymbolArrayOf(const SymbolList& list) {
    // A negative count would be no valid array length.
    const int32_t count = std::max<int32_t>(list.NumSymbols, 0);
    std::unique_ptr<platform::SafeArray> array = platform::SafeArray::Create(platform::VT_I4, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        (void)array->Put(i, static_cast<int32_t>(SymbolListAt(list, i)));
    }
    return platform::Variant::Array(std::move(array));
}

platform::Variant RangeCellArrayOf(const SNRangeCells& cells) {
    // The negative count is raised to 0 before the cast, which would otherwise make it huge.
    const size_t count = std::min(static_cast<size_t>(std::max<int16_t>(cells.CellCount, 0)), cells.RangeCells.size());
    std::unique_ptr<platform::SafeArray> array =
        platform::SafeArray::Create(platform::VT_UI1, 0, static_cast<int32_t>(count));
    // An empty array may have no data to copy to.
    if (count > 0) {
        std::memcpy(array->Data(), cells.RangeCells.data(), count);
    }
    return platform::Variant::Array(std::move(array));
}

}  // namespace qp
