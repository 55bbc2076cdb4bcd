// The firmware's one random generator: an additive feedback generator over 31
// state words, started from the published initial table of the BSD generator of
// type 3. Every draw runs under the kernel lock.
#pragma once

#include <cstdint>

namespace qp {

// Puts the generator back to its load-time state (done while the library loads).
void RandomInit();
// Reseeds from the seed and one draw of the current state, then discards 310
// values.
void RandomSeed(uint32_t seed);
// The next value, in -2^30 .. 2^30 - 1.
[[nodiscard]] int32_t RandomNext();

}  // namespace qp
