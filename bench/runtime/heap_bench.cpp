// The counted heap against malloc/free: the same mixed sizes (16 to 4096 bytes)
// allocated and released in the same order, with a working set of live blocks
// as the firmware keeps them. The kernel lock is on, as while the firmware runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "bench/bench_main.h"
#include "control/runtime/memory/counted_array.h"
#include "control/runtime/memory/counted_heap.h"
#include "testsupport/runtime_state_scope.h"

namespace {

constexpr size_t kLive = 1024;
constexpr size_t kSizes = 4096;

// A fixed pseudo-random size sequence, the same for both benchmarks.
const std::array<uint32_t, kSizes>& Sizes() {
    static const std::array<uint32_t, kSizes> sizes = [] {
        std::array<uint32_t, kSizes> s{};
        uint32_t x = 2463534242u;
        for (auto& size : s) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            size = 16 + x % (4096 - 16 + 1);
        }
        return s;
    }();
    return sizes;
}

void BM_CountedHeap(benchmark::State& state) {
    testsupport::RuntimeStateScope runtime;
    std::array<void*, kLive> live{};
    size_t next = 0;
    for (auto _ : state) {
        void*& slot = live[next % kLive];
        qp::HeapRelease(slot, &qp::CountedArrayDelete<uint8_t>);
        slot = qp::HeapAllocCounted(Sizes()[next % kSizes]);
        qp::HeapAddRef(slot);
        benchmark::DoNotOptimize(slot);
        ++next;
    }
    for (void* p : live) {
        qp::HeapRelease(p, &qp::CountedArrayDelete<uint8_t>);
    }
}
BENCHMARK(BM_CountedHeap);

void BM_Malloc(benchmark::State& state) {
    std::array<void*, kLive> live{};
    size_t next = 0;
    for (auto _ : state) {
        void*& slot = live[next % kLive];
        std::free(slot);
        slot = std::malloc(Sizes()[next % kSizes]);
        benchmark::DoNotOptimize(slot);
        ++next;
    }
    for (void* p : live) {
        std::free(p);
    }
}
BENCHMARK(BM_Malloc);

QP_BENCH_RATIO("counted heap vs malloc", "BM_CountedHeap", "BM_Malloc", qpbench::AtMost(2.0));

}  // namespace
