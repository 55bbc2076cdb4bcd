// A rule a fuzz target holds its code to: broken, the run ends at once as a
// crash, which the fuzzer keeps with the input that broke it.
#pragma once

#include <cstdlib>

namespace qpfuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace qpfuzz
