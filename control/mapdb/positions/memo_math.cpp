// The memo cache and the cosine table.
#include "control/mapdb/positions/memo_math.h"

#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

// Three parallel arrays, zero (every slot empty) from load time on.
struct MemoCache {
    std::array<uint8_t, kMemoSlotCount> tags;
    std::array<double, kMemoSlotCount> arguments;
    std::array<double, kMemoSlotCount> results;
};
constinit MemoCache g_cache{};

template <typename Compute>
double MemoLookup(uint8_t tag, double x, Compute compute) {
    KernelLockGuard lock;
    const int32_t slot = MemoSlot(x);
    if (g_cache.tags[slot] == tag && g_cache.arguments[slot] == x) {
        return g_cache.results[slot];
    }
    const double result = compute(x);
    g_cache.tags[slot] = tag;
    g_cache.arguments[slot] = x;
    g_cache.results[slot] = result;
    return result;
}

constexpr int32_t kCosTableSize = 91;

const std::array<float, kCosTableSize>& CosTable() {
    static const std::array<float, kCosTableSize> table = [] {
        std::array<float, kCosTableSize> t{};
        for (int32_t d = 0; d < kCosTableSize - 1; ++d) {
            t[d] = static_cast<float>(std::cos(d * std::numbers::pi / 180.0));
        }
        // Exactly zero, so that the quadrants which negate it give -0.
        t[kCosTableSize - 1] = 0.0f;
        return t;
    }();
    return table;
}

}  // namespace

double MemoCos(double x) {
    return MemoLookup(kMemoTagCos, x, [](double v) { return std::cos(v); });
}
double MemoSin(double x) {
    return MemoLookup(kMemoTagSin, x, [](double v) { return std::sin(v); });
}
double MemoAcos(double x) {
    return MemoLookup(kMemoTagAcos, x, [](double v) { return std::acos(v); });
}
double MemoAsin(double x) {
    return MemoLookup(kMemoTagAsin, x, [](double v) { return std::asin(v); });
}
double MemoTan(double x) {
    return MemoLookup(kMemoTagTan, x, [](double v) { return std::tan(v); });
}
double MemoAtan(double x) {
    return MemoLookup(kMemoTagAtan, x, [](double v) { return std::atan(v); });
}
double MemoExp(double x) {
    return MemoLookup(kMemoTagExp, x, [](double v) { return std::exp(v); });
}
double MemoSqrt(double x) {
    return MemoLookup(kMemoTagSqrt, x, [](double v) { return std::sqrt(v); });
}

int32_t MemoSlot(double x) {
    const auto low = static_cast<uint32_t>(std::bit_cast<uint64_t>(x));
    return static_cast<int32_t>((low + 2u) % kMemoSlotCount);
}

double CosDeg(int16_t degrees) {
    int32_t d = degrees;
    if (d >= 360) {
        d %= 360;
    }
    if (d < 0) {
        d += ((359 - d) / 360) * 360;
    }
    const std::array<float, kCosTableSize>& t = CosTable();
    if (d <= 90) {
        return t[d];
    }
    if (d <= 180) {
        return -t[180 - d];
    }
    if (d <= 270) {
        return -t[d - 180];
    }
    return t[360 - d];
}

double SinDeg(int16_t degrees) {
    // Reduced before it is narrowed: below -32678 the shifted angle would
    // leave the 16-bit range and come back 65536 degrees (not a whole number
    // of turns) away.
    return CosDeg(static_cast<int16_t>((degrees - 90) % 360));
}

}  // namespace qp
