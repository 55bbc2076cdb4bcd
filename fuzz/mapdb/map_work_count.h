// The work that reading map libraries costs, counted where it is done and not
// where a reader's budget is charged: the bytes that the stream readers take
// from a stream, and the heap held, counted and system, above what was held
// when the count started. A program that links this counts through the
// linker's wrappers of the readers and the counted heap's allocators (see
// fuzz/mapdb/CMakeLists.txt) and, under a sanitizer, its allocator's hooks;
// the fuzz targets of the map reader fail an input whose work passes a fixed
// multiple of its size, and the tests measure crafted libraries by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::fuzzing {

struct MapWork {
    // Bytes taken by the stream readers (each value read counts its bytes).
    int64_t bytes_read = 0;
    // The most counted heap held at once above the start.
    int64_t counted_heap = 0;
    // The most system heap held at once above the start; 0 without a
    // sanitizer's allocator.
    int64_t system_heap = 0;
    // Bytes of heap taken, counted and system, all told (each made, written
    // and given back); the system's 0 without a sanitizer's allocator.
    int64_t heap_taken = 0;
};

// Starts counting from zero.
void StartCountingMapWork();
[[nodiscard]] MapWork MapWorkSoFar();

// The most work an input of `size` bytes may cost a target that loads it,
// draws or searches it a few times (`pieces` pieces of work): reading its
// bytes and holding heap each a fixed multiple of its size, with room for
// the small fixed costs of a target's views and requests. A file whose work
// grows with the square of its size passes it from a few kilobytes on.
inline constexpr int64_t kMapWorkReadsPerByte = 24;
inline constexpr int64_t kMapWorkHeldPerByte = 96;
inline constexpr int64_t kMapWorkAtLeast = 1 << 20;
[[nodiscard]] inline bool MapWorkWithinBound(const MapWork& work, size_t size, int64_t pieces) {
    const auto bytes = static_cast<int64_t>(size);
    return work.bytes_read <= pieces * (kMapWorkReadsPerByte * bytes) + kMapWorkAtLeast &&
           work.counted_heap <= kMapWorkHeldPerByte * bytes + kMapWorkAtLeast &&
           work.system_heap <= kMapWorkHeldPerByte * bytes + kMapWorkAtLeast;
}
// Stops the process with the work counted when it passes the bound: a fuzz
// target's finding.
void CheckMapWork(size_t size, int64_t pieces);

}  // namespace qp::fuzzing
