// Any bytes through the data store's record readers, as they come from a peer
// or a file: the first byte sets the size of the chunks that the stream hands
// out, then each byte picks the next reader. Nothing may crash, and nothing
// read may allocate out of proportion to the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "fuzz/datastore/record_readers.h"
#include "fuzz/kept_heap_region.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    qpfuzz::KeepHeapRegion();
    const int32_t usage_before = qp::HeapUsage();
    // Every kept object stands for some bytes of input: cells of texts, points
    // of a section, categories of at least nine bytes each.
    const int32_t allowance = static_cast<int32_t>(size) * 16 + 8192;
    {
        qp::ChunkedStream s(std::vector<uint8_t>(data + 1, data + size), data[0] % 16 + 1);
        qpfuzz::RecordReaders readers;
        for (int step = 0; step < 4096 && s.ReadableBytes() > 0; ++step) {
            uint8_t kind = 0;
            qp::StreamReadU8(s, kind);
            s.ClearFailed();
            readers.Read(kind % qpfuzz::RecordReaders::kKinds, s);
            Check(qp::HeapUsage() - usage_before <= allowance);
        }
    }
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
