// The calling thread's id as the locks record it, kept per thread because every
// lock enter asks for it.
#pragma once

#include <cstdint>

#include "platform/thread/thread.h"

namespace qp {

[[nodiscard]] inline uint32_t CurrentThreadIdCached() {
    constinit thread_local uint32_t id = 0;
    if (id == 0) {
        id = platform::CurrentThreadId();
    }
    return id;
}

}  // namespace qp
