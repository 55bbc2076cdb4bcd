// Any bytes as the payload of a map search's answer or of a window to move:
// the map feature hits (kind 22), a selection window (kind 63) or the
// request that moves one (10029), read in chunks. The reader keeps no more
// entries than the bytes could hold, and what a read that did not fail kept
// writes and reads back the same. (A message whose read failed, in its list
// or in a field after it, is dropped whole by the router.)
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/message_fields.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/search/dr_catalogue.h"
#include "fuzz/search/dr_fuzz_support.h"

using qpfuzz::ByteOutput;
using qpfuzz::Check;

namespace {

template <typename Class>
std::vector<uint8_t> Write(const Class& m) {
    ByteOutput out;
    qp::FieldWriter writer(out);
    Class::Fields(writer, m);
    return out.Take();
}

// Reads the payload; `entries` counts what the reader kept, `least` is the
// fewest bytes one of them takes.
template <typename Class, typename Count>
void ReadBack(const std::vector<uint8_t>& bytes, int32_t chunk, Count entries, size_t least) {
    Class message;
    qp::ChunkedStream in(bytes, chunk);
    qp::FieldReader reader(in);
    Class::Fields(reader, message);
    const size_t kept = entries(message);
    Check(kept * least <= bytes.size() || kept == 0);
    if (in.Failed()) {
        return;
    }
    const std::vector<uint8_t> written = Write(message);
    Class again;
    qp::ChunkedStream back(written, 7);
    qp::FieldReader reader_back(back);
    Class::Fields(reader_back, again);
    Check(!back.Failed());
    Check(entries(again) == kept);
    Check(Write(again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the payload and how many bytes each refill brings.
    const uint8_t pick = size > 0 ? data[0] : 0;
    const int32_t chunk = 1 + (pick >> 2) % 29;
    const std::vector<uint8_t> bytes(data + (size > 0 ? 1 : 0), data + size);
    const int32_t heap_before = qp::HeapUsage();
    switch (pick % 3) {
        case 0:
            ReadBack<qp::DRMapFeatureSearchResultMessage>(
                bytes, chunk, [](const auto& m) { return m.Hits.hits.size(); }, 28);
            break;
        case 1:
            ReadBack<qp::DRSelectionListMessage>(
                bytes, chunk, [](const auto& m) { return m.Selection.entries.size(); }, 33);
            break;
        default:
            ReadBack<qp::DRExtendSelectionListRequest>(
                bytes, chunk, [](const auto& m) { return m.Selection.entries.size(); }, 33);
            break;
    }
    Check(qp::HeapUsage() == heap_before);
    return 0;
}
