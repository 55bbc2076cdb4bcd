// Memoised transcendental functions and the whole-degree cosine table. Map
// drawing and position conversion ask for the same few arguments (the same
// latitudes, the same rotation, the same view corners) again and again; one
// process-wide cache of 4096 slots answers the repeats.
#pragma once

#include <cstdint>

namespace qp {

inline constexpr int32_t kMemoSlotCount = 4096;

// Tags of the cache slots, one per function; 0 marks an empty slot.
inline constexpr uint8_t kMemoTagEmpty = 0;
inline constexpr uint8_t kMemoTagCos = 1;
inline constexpr uint8_t kMemoTagSin = 2;
inline constexpr uint8_t kMemoTagAcos = 3;
inline constexpr uint8_t kMemoTagAsin = 4;
inline constexpr uint8_t kMemoTagTan = 5;
inline constexpr uint8_t kMemoTagAtan = 6;
inline constexpr uint8_t kMemoTagExp = 8;
inline constexpr uint8_t kMemoTagSqrt = 9;

// Each lookup holds the kernel lock. A slot keeps one function's result for one
// argument; arguments compare as doubles, so +0 and -0 share an entry and a NaN
// never matches. Out-of-domain arguments give NaN, which is cached like any
// other result.
[[nodiscard]] double MemoCos(double x);
[[nodiscard]] double MemoSin(double x);
[[nodiscard]] double MemoAcos(double x);
[[nodiscard]] double MemoAsin(double x);
[[nodiscard]] double MemoTan(double x);
[[nodiscard]] double MemoAtan(double x);
[[nodiscard]] double MemoExp(double x);
[[nodiscard]] double MemoSqrt(double x);

// The slot of an argument: the low 32 bits of its bit pattern plus 2, modulo
// the slot count.
[[nodiscard]] int32_t MemoSlot(double x);

// Cosine and sine of whole degrees (any value) from a table of 91 floats, with
// cos(90) exactly 0: the quadrants that negate it give a negative zero.
[[nodiscard]] double CosDeg(int16_t degrees);
[[nodiscard]] double SinDeg(int16_t degrees);

}  // namespace qp
