// Number formatting and parsing in cell strings.
#include "control/runtime/text/number_text.h"

#include <algorithm>
#include <string>

#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// The longest grouped text, "-2,147,483,648", has 14 cells; for 16 bits "-32,768" has 7.
constexpr int32_t kIntCells = 14;
constexpr int32_t kInt16Cells = 7;
constexpr int32_t kIntScanCells = 14;
constexpr int32_t kDoubleScanCells = 25;
constexpr uint8_t kDegreeSign = 176;

// Digits written right to left, then moved to the front of a string.
class Scratch {
public:
    void Push(char c) { reversed_.push_back(c); }
    // The digits of n from the right, at least one.
    void Digits(uint64_t n, bool thousands) {
        int32_t written = 0;
        // The body runs before the test, so 0 still gives one digit. The comma is pushed just
        // before the fourth, seventh and later digits, which keeps it from leading the text.
        do {
            if (thousands && written > 0 && written % 3 == 0) {
                Push(',');
            }
            Push(static_cast<char>('0' + n % 10));
            n /= 10;
            ++written;
        } while (n != 0);
    }
    // Exactly `count` digits of n from the right; returns what is left of n.
    uint64_t LowDigits(uint64_t n, int32_t count) {
        // Zeros fill the count: 5 with a count of 3 gives "005" and returns 0, while 1234 with a
        // count of 2 gives "34" and returns 12.
        for (int32_t i = 0; i < count; ++i) {
            Push(static_cast<char>('0' + n % 10));
            n /= 10;
        }
        return n;
    }
    // The text in a string of at least `capacity` cells.
    [[nodiscard]] CellString ToCells(int32_t capacity) const {
        CellString s;
        CellStringReserve(s, std::max(capacity, static_cast<int32_t>(reversed_.size())));
        for (auto it = reversed_.rbegin(); it != reversed_.rend(); ++it) {
            CellStringAppendCell(s, {0, static_cast<uint8_t>(*it)});
        }
        return s;
    }

private:
    std::string reversed_;
};

CellString IntegerText(int64_t value, bool thousands, int32_t capacity) {
    Scratch scratch;
    // Negating after the change to unsigned also works for the lowest 64-bit value, whose
    // magnitude has no signed form.
    scratch.Digits(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), thousands);
    if (value < 0) {
        scratch.Push('-');
    }
    return scratch.ToCells(capacity);
}

// The rounded scaled magnitude as an integer: values past 64 bits saturate,
// NaN gives 0.
uint64_t ScaledMagnitude(double rounded) {
    // Written as a negated comparison because NaN fails every ordering test and so lands here.
    if (!(rounded >= 0.0)) {
        return 0;
    }
    // The literal rounds to 2 to the power 64 as a double. Converting that or more to uint64_t is
    // undefined, so it must be caught first.
    if (rounded >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(rounded);
}

bool IsSet0(CharCell c, uint8_t code) {
    return c.set == 0 && c.code == code;
}

bool StartsWithMinus(const CellString& s) {
    return s.length > 0 && IsSet0(*CellStringCellAt(s, 0), '-');
}

// Drops a trailing '0' of a decimal text, and the point when it then ends it.
bool DropTrailingZero(CellString& s, bool with_point) {
    if (s.length == 0 || !IsSet0(*CellStringCellAt(s, s.length - 1), '0')) {
        return false;
    }
    // Shortens only the length; the buffer stays. With the point, "10.0" becomes "10"; without it,
    // "2.00" becomes "2.0".
    --s.length;
    if (with_point && s.length > 0 && IsSet0(*CellStringCellAt(s, s.length - 1), '.')) {
        --s.length;
    }
    return true;
}

}  // namespace

CellString CellStringFromInt16(int16_t value, bool thousands) {
    return IntegerText(value, thousands, kInt16Cells);
}

CellString CellStringFromInt(int32_t value, bool thousands) {
    return IntegerText(value, thousands, kIntCells);
}

CellString CellStringFromFloat(float value, int32_t decimals) {
    return CellStringFromDouble(static_cast<double>(value), decimals);
}

CellString CellStringFromDouble(double value, int32_t decimals) {
    decimals = std::max(decimals, 0);
    for (int32_t i = 0; i < decimals; ++i) {
        value *= 10.0;
    }
    // The sign is taken before rounding, which is why it survives a result of zero.
    const bool negative = value < 0.0;
    // Adding 0.5 to the magnitude and cutting off the fraction rounds: 12.25 with 1 decimal
    // becomes 122.5, then 123, and prints as "12.3".
    uint64_t n = ScaledMagnitude(negative ? 0.5 - value : value + 0.5);
    Scratch scratch;
    if (decimals > 0) {
        // The scratch fills from the right, so the decimals go in before the point and the whole
        // part. For 0.05 with 2 decimals, 5 gives "05" and leaves 0 for the whole part.
        n = scratch.LowDigits(n, decimals);
        scratch.Push('.');
    }
    scratch.Digits(n, false);
    if (negative) {
        scratch.Push('-');
    }
    return scratch.ToCells(decimals + 15);
}

void CellStringAppendInt(CellString& s, int32_t value) {
    // Reserve can also make a buffer smaller, so it is called only when the room is too small.
    if (s.capacity < s.length + kIntCells) {
        CellStringReserve(s, s.length + kIntCells);
    }
    CellStringAppend(s, IntegerText(value, false, 0));
}

void CellStringAppendIntPadded(CellString& s, int32_t value, int32_t width, uint8_t pad) {
    width = std::max(width, 0);
    // Room for the whole text even when width is smaller, since the text is appended in full and
    // cut afterwards.
    const int32_t room = s.length + std::max(width, kIntCells);
    if (s.capacity < room) {
        CellStringReserve(s, room);
    }
    const CellString text = IntegerText(value, false, 0);
    const int32_t start = s.length;
    CellStringAppend(s, text);
    if (text.length < width) {
        // Padding goes in behind the sign: -7 in 4 cells with pad '0' gives "-007".
        const int32_t sign = value < 0 ? 1 : 0;
        CellStringInsertRun(s, start + sign, width - text.length, {0, pad});
    }
    // Cuts a text that is too long: 12345 in 3 cells leaves "123". A padded text already has this
    // length.
    s.length = start + width;
}

CellString CellStringFromIntPadded(int32_t value, int32_t width, uint8_t pad) {
    CellString s = CellStringFromInt(value, false);
    CellStringPadLeft(s, width, {0, pad});
    return s;
}

CellString FormatIntPadded(int32_t value, int32_t width, uint8_t pad) {
    return CellStringFromIntPadded(value, width, pad);
}

CellString CellStringFromDoublePadded(double value, int32_t width, int32_t decimals, uint8_t pad) {
    CellString s = CellStringFromDouble(value, decimals);
    // Width counts digits but not the point: 3.14159 with width 4, 2 decimals and pad '0' gives
    // "03.14".
    CellStringPadLeft(s, width + (decimals >= 1 ? 1 : 0), {0, pad});
    return s;
}

// The first pass finds where the number ends, and the second adds up its digits from the right, so
// each place value is known without counting digits beforehand.
int32_t CellStringToInt(const CellString& s) {
    int32_t end = 0;
    bool digit_seen = false;
    for (int32_t i = 0; i < std::min(s.length, kIntScanCells); ++i) {
        const CharCell c = *CellStringCellAt(s, i);
        if (c.set != 0) {
            break;
        }
        if (IsDigitCell(c)) {
            digit_seen = true;
        } else if (c.code == ',' || (!digit_seen && (c.code == '-' || c.code == '+' || c.code == ' '))) {
            // passed over
        } else {
            break;
        }
        end = i + 1;
    }
    // Places beyond 1,000,000,000 do not fit 32 bits; at that place only the
    // digits 0 to 2 count.
    uint32_t total = 0;
    // 64 bits wide because the place after 1,000,000,000 would not fit 32 bits, and the loop needs
    // that value to stop.
    uint64_t place = 1;
    for (int32_t i = end - 1; i >= 0 && place <= 1000000000u; --i) {
        const CharCell c = *CellStringCellAt(s, i);
        if (!IsDigitCell(c)) {
            continue;
        }
        const uint32_t digit = c.code - '0';
        if (place < 1000000000u || digit <= 2) {
            total += digit * static_cast<uint32_t>(place);
        }
        place *= 10;
    }
    // Negating as unsigned lets "-2147483648" through, whose magnitude does not fit int32_t.
    return static_cast<int32_t>(StartsWithMinus(s) ? 0 - total : total);
}

// For "1,234.5" the scan gives point 5 and end 7. The whole part is summed leftwards from the
// point to 1234, then the fraction rightwards adds 0.5.
double CellStringToDouble(const CellString& s) {
    int32_t end = 0;
    int32_t point = -1;
    bool digit_seen = false;
    for (int32_t i = 0; i < std::min(s.length, kDoubleScanCells); ++i) {
        const CharCell c = *CellStringCellAt(s, i);
        if (c.set != 0) {
            break;
        }
        if (IsDigitCell(c)) {
            digit_seen = true;
        } else if (c.code == '.') {
            if (point >= 0) {
                break;
            }
            point = i;
        } else if (c.code == ',') {
            if (point >= 0) {
                break;
            }
        } else if (digit_seen || (c.code != '-' && c.code != '+' && c.code != ' ')) {
            break;
        }
        end = i + 1;
    }
    double total = 0.0;
    double place = 1.0;
    // Without a point the whole part runs to the end of the scan, and the fraction loop below does
    // not run.
    for (int32_t i = (point >= 0 ? point : end) - 1; i >= 0; --i) {
        const CharCell c = *CellStringCellAt(s, i);
        if (IsDigitCell(c)) {
            total += (c.code - '0') * place;
            place *= 10.0;
        }
    }
    place = 1.0;
    for (int32_t i = point + 1; point >= 0 && i < end; ++i) {
        const CharCell c = *CellStringCellAt(s, i);
        if (IsDigitCell(c)) {
            place /= 10.0;
            total += (c.code - '0') * place;
        }
    }
    return StartsWithMinus(s) ? -total : total;
}

CellString FormatBearingDegrees(double radians) {
    auto degrees = static_cast<int16_t>(RoundDoubleToInt(radians * 57.29577951308232));
    // The remainder spares a long run of additions for far negative angles. It keeps its sign, so
    // -800 becomes -80 and the loop below brings it to 280.
    if (degrees < -720) {
        degrees = static_cast<int16_t>(degrees % 360);
    }
    while (degrees < 0) {
        degrees = static_cast<int16_t>(degrees + 360);
    }
    // Runs on whole degrees, so an angle that came out as 360 shows as 0.
    while (degrees >= 360) {
        degrees = static_cast<int16_t>(degrees - 360);
    }
    CellString s = CellStringFromInt16(degrees, false);
    CellStringAppendCell(s, {0, kDegreeSign});
    return s;
}

CellString FormatByteSize(int32_t bytes, const CellString& megabytes, const CellString& kilobytes,
                          const CellString& byte_unit) {
    float v;
    const CellString* unit;
    // Both limits belong to the smaller unit: 1048576 bytes show as 1,024 kilobytes, and 1024
    // bytes stay bytes.
    if (bytes > 1048576) {
        v = static_cast<float>(bytes) * 9.536743e-7f;
        unit = &megabytes;
    } else if (bytes < 1025) {
        v = static_cast<float>(bytes);
        unit = &byte_unit;
    } else {
        v = static_cast<float>(bytes) * 0.0009765625f;
        unit = &kilobytes;
    }
    CellString s;
    // The decimals shrink as the value grows, from two below 10 to one below 100 and none from
    // there on.
    if (v >= 100.0f) {
        s = CellStringFromInt(static_cast<int32_t>(static_cast<double>(v) + 0.5), true);
    } else if (v >= 10.0f) {
        s = CellStringFromFloat(v, 1);
        DropTrailingZero(s, true);
    } else {
        s = CellStringFromFloat(v, 2);
        // The point may go only after both decimals were zeros: 1536 bytes give "1.50" and then
        // "1.5", while 2048 give "2.00", "2.0" and then "2".
        if (DropTrailingZero(s, false)) {
            DropTrailingZero(s, true);
        }
    }
    CellStringAppend(s, *unit);
    return s;
}

CellString FormatDepthOrTemperature(double value, int16_t kind, int16_t decimals) {
    struct Field {
        double low, high, whole_above, whole_below, one_above, one_below;
    };
    // One row for each of the kinds 3 to 5. The low limits have one digit less than the high ones
    // because the '-' takes a cell.
    static constexpr Field kFields[] = {
        {-99, 999, 99.9, -9.9, 9.99, -0.99},
        {-999, 9999, 999.9, -99.9, 99.99, -9.99},
        {-9999, 99999, 9999.9, -999.9, 999.99, -99.99},
    };
    // Other kinds are printed as they come, without clamping.
    if (kind < 3 || kind > 5) {
        return CellStringFromDouble(value, decimals);
    }
    const Field& f = kFields[kind - 3];
    const double v = std::clamp(value, f.low, f.high);
    // For kind 3, 123.4 is above 99.9 and loses its decimals, giving "123"; 50.25 with 2 decimals
    // is above 9.99 and keeps one, giving "50.3".
    if (decimals >= 1 && (v > f.whole_above || v < f.whole_below)) {
        decimals = 0;
    } else if (decimals >= 2 && (v > f.one_above || v < f.one_below)) {
        decimals = 1;
    }
    return CellStringFromDouble(v, decimals);
}

}  // namespace qp
