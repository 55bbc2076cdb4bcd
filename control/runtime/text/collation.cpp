// The collation weight table and the comparisons built on it.
#include "control/runtime/text/collation.h"

#include <algorithm>
#include <array>

namespace qp {
namespace {

// Three sets of 256 codes each, indexed as set * 256 + code.
constexpr int kCells = 768;

// Every cell starts without a weight, and the calls below give a place to those that have one.
// Base letters stand 10 apart, which leaves room for accented forms and set 2 letters between
// neighbours.
constexpr std::array<uint16_t, kCells> MakeWeights() {
    std::array<uint16_t, kCells> w{};
    w.fill(kCollateNoWeight);
    auto set = [&w](int set, int code, int weight) { w[set * 256 + code] = static_cast<uint16_t>(weight); };
    // Copies the weight held at that moment, so the source cell must be set before its copy.
    auto same_as = [&w](int set, int code, int other) { w[set * 256 + code] = w[set * 256 + other]; };

    set(0, 0, 0);
    set(0, 1, kCollateHighest);
    for (int c = 2; c <= 6; ++c) {
        set(0, c, c - 1);
    }
    // Line feed, carriage return and blank share one weight and so compare as equal.
    for (int c : {10, 13, 32}) {
        set(0, c, 10);
    }
    for (int c = 33; c <= 47; ++c) {
        set(0, c, (c - 31) * 10);
    }
    // Digits weigh 370 to 460: above the signs of set 0, whose ranges fill 20 to 360 in pieces,
    // and below 'A' at 470.
    for (int c = 48; c <= 57; ++c) {
        set(0, c, (c - 11) * 10);
    }
    for (int c = 58; c <= 64; ++c) {
        set(0, c, (c - 41) * 10);
    }
    for (int c = 65; c <= 78; ++c) {
        set(0, c, (c - 18) * 10);
    }
    for (int c = 79; c <= 90; ++c) {
        set(0, c, (c - 17) * 10);  // 610 is left for code 209
    }
    for (int c = 91; c <= 96; ++c) {
        set(0, c, (c - 67) * 10);
    }
    for (int c = 97; c <= 122; ++c) {
        same_as(0, c, c - 32);
    }
    for (int c = 123; c <= 126; ++c) {
        set(0, c, (c - 93) * 10);
    }
    set(0, 161, 340);
    set(0, 176, 350);
    set(0, 191, 360);
    // These forms of 'A' take 472 to 476, between 'A' at 470 and 'B' at 480.
    for (int c = 192; c <= 196; ++c) {
        set(0, c, 472 + (c - 192));
    }
    set(0, 197, 760);
    set(0, 198, 740);
    set(0, 199, 492);
    for (int c = 200; c <= 203; ++c) {
        set(0, c, 512 + (c - 200));
    }
    for (int c = 204; c <= 207; ++c) {
        set(0, c, 552 + (c - 204));
    }
    set(0, 208, 770);
    set(0, 209, 610);
    for (int c = 210; c <= 214; ++c) {
        set(0, c, 622 + (c - 210));
    }
    set(0, 216, 750);
    for (int c = 217; c <= 220; ++c) {
        set(0, c, 682 + (c - 217));
    }
    set(0, 221, 722);
    set(0, 223, 662);
    for (int c = 224; c <= 253; ++c) {
        if (c != 247) {
            same_as(0, c, c - 32);
        }
    }

    set(1, 33, 1740);
    set(1, 35, 1760);
    set(1, 36, 1770);
    set(1, 37, 1780);
    set(1, 38, 1800);
    // Codes 33, 64, 35, 36, 37, 94 and 38 weigh the same as codes 49 to 55, in that order: 1740 to
    // 1800, the highest ordinary weights.
    for (int c = 49; c <= 55; ++c) {
        set(1, c, 1740 + (c - 49) * 10);
    }
    set(1, 64, 1750);
    set(1, 94, 1790);
    for (int c = 65; c <= 78; ++c) {
        set(1, c, (c - 18) * 10 + 1000);
    }
    for (int c = 79; c <= 90; ++c) {
        set(1, c, (c - 17) * 10 + 1000);
    }
    for (int c = 97; c <= 122; ++c) {
        same_as(1, c, c - 32);
    }

    set(2, 0, 0);
    set(2, 1, kCollateHighest);
    set(2, 67, 499);
    set(2, 68, 509);
    set(2, 69, 519);
    set(2, 78, 609);
    set(2, 82, 659);
    set(2, 83, 669);
    set(2, 84, 679);
    set(2, 85, 689);
    set(2, 90, 739);
    // The capitals just set weigh one less than the next place in the order: 499 comes after 'C'
    // at 490 and code 199 at 492, but before 'D' at 500.
    for (int c : {99, 100, 101, 110, 114, 115, 116, 117, 122}) {
        same_as(2, c, c - 32);
    }
    return w;
}

constexpr std::array<uint16_t, kCells> kWeights = MakeWeights();

CharCell CellOf(int index) {
    return {static_cast<uint8_t>(index / 256), static_cast<uint8_t>(index % 256)};
}

// The first cell whose weight lies the smallest distance from w in one
// direction; a distance of 0 does not count.
template <typename Distance>
CharCell NearestCell(CharCell fallback, Distance distance) {
    // Stays the answer when no cell lies nearer than 32766.
    CharCell best = fallback;
    uint16_t best_distance = kCollateHighest;
    for (int i = 0; i < kCells; ++i) {
        // Distances are unsigned 16-bit values, so a weight on the wrong side wraps round to more
        // than 32766 and cannot win.
        uint16_t d = distance(kWeights[i]);
        if (d == 0) {
            d = kCollateHighest;
        }
        if (d < best_distance) {
            best_distance = d;
            best = CellOf(i);
            // No counted distance is smaller than 1, so the scan can end here.
            if (d == 1) {
                break;
            }
        }
    }
    return best;
}

struct DigitRun {
    int32_t first;   // first significant digit
    int32_t length;  // significant digits; a run of zeros counts as one '0'
    int32_t end;     // behind the run
};

// For "007" first is 2, length 1 and end 3, and "000" gives the same. With no digit at i, length
// is 0 and end stays at i.
DigitRun MeasureRun(const CellString& s, int32_t i) {
    const CharCell* cells = CellStringCellAt(s, 0);
    int32_t end = i;
    while (end < s.length && IsDigitCell(cells[end])) {
        ++end;
    }
    int32_t first = i;
    while (first < end && cells[first].code == '0') {
        ++first;
    }
    if (first == end && end > i) {
        first = end - 1;
    }
    return {first, end - first, end};
}

}  // namespace

uint16_t CollateWeight(CharCell cell) {
    // Sets from 3 up lie outside the table and must not index it.
    return cell.set < 3 ? kWeights[cell.set * 256 + cell.code] : kCollateNoWeight;
}

int32_t CollateCompare(const CharCell* a, const CharCell* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t wa = CollateWeight(a[i]);
        const uint16_t wb = CollateWeight(b[i]);
        if (wa != wb) {
            return wa < wb ? -1 : 1;
        }
    }
    return 0;
}

int32_t CellStringCompare(const CellString& a, const CellString& b, int32_t max_length) {
    const int32_t n = std::min({a.length, b.length, max_length});
    const int32_t r = n > 0 ? CollateCompare(CellStringCellAt(a, 0), CellStringCellAt(b, 0), n) : 0;
    // When max_length cells were compared, what follows does not count: "ab" and "abc" are equal
    // over 2 cells, but over 3 the shorter is less.
    if (r != 0 || n >= max_length) {
        return r;
    }
    if (a.length > n) {
        return 1;
    }
    if (b.length > n) {
        return -1;
    }
    return 0;
}

int32_t CellStringCompareNatural(const CellString& a, const CellString& b) {
    int32_t i = 0;
    int32_t j = 0;
    while (i < a.length && j < b.length) {
        const CharCell x = *CellStringCellAt(a, i);
        const CharCell y = *CellStringCellAt(b, j);
        // One digit is enough to enter. The other side then has a run of length 0 and is less, so
        // a letter comes before a digit here, against their weights.
        if (IsDigitCell(x) || IsDigitCell(y)) {
            const DigitRun ra = MeasureRun(a, i);
            const DigitRun rb = MeasureRun(b, j);
            // Without leading zeros the longer run is the greater number: "A9" comes before "A10".
            if (ra.length != rb.length) {
                return ra.length < rb.length ? -1 : 1;
            }
            const int32_t r = CollateCompare(CellStringCellAt(a, ra.first), CellStringCellAt(b, rb.first), ra.length);
            if (r != 0) {
                return r;
            }
            // Equal lengths mean both runs hold a digit, so both positions move on. Zeros in front
            // leave no trace: "A007" equals "A7".
            i = ra.end;
            j = rb.end;
            continue;
        }
        const uint16_t wx = CollateWeight(x);
        const uint16_t wy = CollateWeight(y);
        if (wx != wy) {
            return wx < wy ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i >= a.length) {
        return j < b.length ? -1 : 0;
    }
    return 1;
}

CharCell NextCollatingChar(CharCell cell) {
    uint16_t w = CollateWeight(cell);
    // A cell without a weight steps as if it weighed 1, so it goes on to weight 2.
    if (w == kCollateNoWeight) {
        w = 1;
    }
    return NearestCell(cell, [w](uint16_t candidate) { return static_cast<uint16_t>(candidate - w); });
}

CharCell PrevCollatingChar(CharCell cell) {
    uint16_t w = CollateWeight(cell);
    // Nothing lies below 0, so the step starts from the top and finds weight 1800, passing over
    // code 1 itself.
    if (w == 0) {
        w = kCollateHighest;
    }
    return NearestCell(cell, [w](uint16_t candidate) { return static_cast<uint16_t>(w - candidate); });
}

}  // namespace qp
