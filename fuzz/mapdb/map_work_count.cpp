// The count of the work of reading map libraries: the linker hands every call
// of a stream reader and of the counted heap's allocators made from outside
// their own library to the wrappers here first.
#include "fuzz/mapdb/map_work_count.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/binary_stream.h"
#include "platform/sanitizers.h"

#if defined(QP_ADDRESS_SANITIZER) || defined(QP_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
// Only these sanitizer runtimes offer the allocator hooks used below; without this macro
// CountingSystemHeap answers false and MapWorkSoFar reports 0 for system heap.
#define QP_COUNT_SYSTEM_HEAP 1
#endif

namespace qp::fuzzing {
namespace {

std::atomic<int64_t> g_bytes_read{0};
std::atomic<int64_t> g_counted_base{0};
std::atomic<int64_t> g_counted_peak{0};
// A running total kept by the hooks and not reset by a new count. Blocks made before the hooks
// were installed are subtracted when freed, so only its difference from g_system_base has meaning.
std::atomic<int64_t> g_system_held{0};
std::atomic<int64_t> g_system_base{0};
std::atomic<int64_t> g_system_peak{0};
std::atomic<int64_t> g_heap_taken{0};

// Lifts the peak without a lock. A failed exchange reloads `seen`, so the loop ends once another
// thread has stored something at least as high: with value 150 against a seen 100, a rival store
// of 200 makes the exchange fail, `seen` becomes 200 and 200 stays.
void Raise(std::atomic<int64_t>& peak, int64_t value) {
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Called after the real allocator returns, so that HeapUsage is sampled with the new block in
// place. Sampling only on allocation is enough for a peak.
void NoteCountedHeap(uint32_t taken) {
    g_heap_taken.fetch_add(taken, std::memory_order_relaxed);
    Raise(g_counted_peak, HeapUsage());
}

#ifdef QP_COUNT_SYSTEM_HEAP
// Runs inside the system allocator, so it must not allocate itself, or it would re-enter; it
// touches atomics only.
void CountAllocation(const volatile void*, size_t size) {
    g_heap_taken.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    // fetch_add returns the total before the addition, so the size is added again to get what is
    // held now.
    const int64_t held =
        g_system_held.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
    Raise(g_system_peak, held);
}

void CountFree(const volatile void* p) {
    if (p != nullptr) {
        // A free passes no size, so the allocator is asked for it; the hook runs before the block
        // is released, while the answer still exists.
        g_system_held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
                                std::memory_order_relaxed);
    }
}

bool CountingSystemHeap() {
    // The static makes the installation happen once however often this is called; a second pair of
    // hooks would count each block twice. Zero means that the hooks were refused.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &CountFree) != 0;
    return installed;
}
#else
bool CountingSystemHeap() {
    return false;
}
#endif

// What a reader took from the stream: how far its read position moved.
struct ReadCount {
    explicit ReadCount(const BinaryStream& s) : s_(s), before_(s.ReadPosition()) {}
    // Runs after the wrapped reader has returned, so a position moving from 10 to 14 adds 4. A
    // position that moved back adds 0 rather than lowering the total.
    ~ReadCount() { g_bytes_read.fetch_add(std::max(s_.ReadPosition() - before_, 0), std::memory_order_relaxed); }
    ReadCount(const ReadCount&) = delete;
    ReadCount& operator=(const ReadCount&) = delete;
    const BinaryStream& s_;
    int32_t before_;
};

}  // namespace

// The hooks go in first, so that the system baseline is taken with counting already on. Each peak
// starts at its baseline, so earlier use doesn't show. The stores are separate steps: work on
// another thread during the call may land on either side of the start.
void StartCountingMapWork() {
    (void)CountingSystemHeap();
    g_bytes_read.store(0);
    g_heap_taken.store(0);
    g_counted_base.store(HeapUsage());
    g_counted_peak.store(HeapUsage());
    g_system_base.store(g_system_held.load());
    g_system_peak.store(g_system_held.load());
}

// For 1000 bytes and 2 pieces the limits are 2 * 24 * 1000 + 1048576 = 1096576 bytes read and 96 *
// 1000 + 1048576 = 1144576 bytes held of each heap. heap_taken is not part of the test.
void CheckMapWork(size_t size, int64_t pieces) {
    const MapWork work = MapWorkSoFar();
    if (!MapWorkWithinBound(work, size, pieces)) {
        std::fprintf(stderr,
                     "the work of an input of %zu bytes passed its bound: %lld bytes read, %lld bytes of counted heap "
                     "and %lld of system heap held\n",
                     size, static_cast<long long>(work.bytes_read), static_cast<long long>(work.counted_heap),
                     static_cast<long long>(work.system_heap));
        std::abort();
    }
}

MapWork MapWorkSoFar() {
    MapWork work;
    work.bytes_read = g_bytes_read.load();
    work.counted_heap = std::max<int64_t>(g_counted_peak.load() - g_counted_base.load(), 0);
    work.system_heap = CountingSystemHeap() ? std::max<int64_t>(g_system_peak.load() - g_system_base.load(), 0) : 0;
    work.heap_taken = g_heap_taken.load();
    return work;
}

}  // namespace qp::fuzzing

using qp::BinaryStream;
using qp::fuzzing::ReadCount;

// Each wrapper counts what its reader took from the stream and calls it:
// QP_COUNTED_READER(symbol, (parameters after the stream), (their names)).
#define QP_COUNTED_READER(symbol, parameters, names)                                          \
    extern "C" BinaryStream* __real_##symbol(BinaryStream& s, QP_UNPARENTHESIZE parameters);  \
    extern "C" BinaryStream* __wrap_##symbol(BinaryStream& s, QP_UNPARENTHESIZE parameters) { \
        const ReadCount count(s);                                                             \
        return __real_##symbol(s, QP_UNPARENTHESIZE names);                                   \
    }
// Strips the parentheses that let a list with commas pass as one macro argument: (to, n) becomes
// to, n.
#define QP_UNPARENTHESIZE(...) __VA_ARGS__

// The symbols are the mangled C++ names that the linker redirects. The parameter types must agree
// with each name's ending (h is uint8_t, a is int8_t), since extern "C" leaves a mismatch
// unnoticed at link time.
QP_COUNTED_READER(_ZN2qp12StreamReadU8ERNS_12BinaryStreamERh, (uint8_t & v), (v))
QP_COUNTED_READER(_ZN2qp12StreamReadU8ERNS_12BinaryStreamERa, (int8_t & v), (v))
QP_COUNTED_READER(_ZN2qp13StreamReadU16ERNS_12BinaryStreamERt, (uint16_t & v), (v))
QP_COUNTED_READER(_ZN2qp13StreamReadU16ERNS_12BinaryStreamERs, (int16_t & v), (v))
QP_COUNTED_READER(_ZN2qp13StreamReadU32ERNS_12BinaryStreamERj, (uint32_t & v), (v))
QP_COUNTED_READER(_ZN2qp13StreamReadU32ERNS_12BinaryStreamERi, (int32_t & v), (v))
QP_COUNTED_READER(_ZN2qp14ReadCompactU32ERNS_12BinaryStreamERj, (uint32_t & v), (v))
QP_COUNTED_READER(_ZN2qp14ReadCompactI32ERNS_12BinaryStreamERi, (int32_t & v), (v))
QP_COUNTED_READER(_ZN2qp14ReadCompactU16ERNS_12BinaryStreamERt, (uint16_t & v), (v))
QP_COUNTED_READER(_ZN2qp14ReadCompactI16ERNS_12BinaryStreamERs, (int16_t & v), (v))
QP_COUNTED_READER(_ZN2qp18ReadCompactI16PairERNS_12BinaryStreamERsS2_, (int16_t & x, int16_t& y), (x, y))
QP_COUNTED_READER(_ZN2qp15StreamReadBytesERNS_12BinaryStreamEPvi, (void* to, int32_t n), (to, n))

extern "C" void* __real__ZN2qp16HeapAllocCountedEj(uint32_t n);
extern "C" void* __wrap__ZN2qp16HeapAllocCountedEj(uint32_t n) {
    void* block = __real__ZN2qp16HeapAllocCountedEj(n);
    // A refused allocation adds no bytes, though the peak is still sampled.
    qp::fuzzing::NoteCountedHeap(block != nullptr ? n : 0);
    return block;
}
extern "C" void* __real__ZN2qp19HeapTryAllocCountedEj(uint32_t n);
extern "C" void* __wrap__ZN2qp19HeapTryAllocCountedEj(uint32_t n) {
    void* block = __real__ZN2qp19HeapTryAllocCountedEj(n);
    qp::fuzzing::NoteCountedHeap(block != nullptr ? n : 0);
    return block;
}
