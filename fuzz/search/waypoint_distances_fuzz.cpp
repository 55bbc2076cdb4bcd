// Any bytes as the payload of the nearest-waypoints answer (request id, then
// the counted entries), read in chunks: the reader keeps no more entries than
// the bytes could hold, a failed read keeps none, and what it kept writes and
// reads back the same.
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

std::vector<uint8_t> Write(const qp::DRWaypointDistancesMessage& m) {
    ByteOutput out;
    qp::FieldWriter writer(out);
    qp::DRWaypointDistancesMessage::Fields(writer, m);
    return out.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks how many bytes each refill brings.
    const int32_t chunk = size > 0 ? 1 + data[0] % 29 : 8;
    const std::vector<uint8_t> bytes(data + (size > 0 ? 1 : 0), data + size);
    const int32_t heap_before = qp::HeapUsage();
    {
        qp::DRWaypointDistancesMessage answer;
        qp::ChunkedStream in(bytes, chunk);
        qp::FieldReader reader(in);
        qp::DRWaypointDistancesMessage::Fields(reader, answer);
        const size_t entries = answer.Waypoints.entries.size();
        // An entry takes at least 14 bytes.
        Check(entries * 14 + 4 <= bytes.size() || entries == 0);
        if (in.Failed()) {
            Check(entries == 0);
        } else {
            const std::vector<uint8_t> written = Write(answer);
            qp::DRWaypointDistancesMessage again;
            qp::ChunkedStream back(written, 5);
            qp::FieldReader reader_back(back);
            qp::DRWaypointDistancesMessage::Fields(reader_back, again);
            Check(!back.Failed());
            Check(again.Waypoints.entries.size() == entries);
            Check(Write(again) == written);
        }
    }
    Check(qp::HeapUsage() == heap_before);
    return 0;
}
