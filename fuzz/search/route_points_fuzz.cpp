// Any bytes as the payload of a route from a trail (request id, then the
// counted points), read in chunks: the reader keeps no more points than the
// bytes held, a failed read keeps none, and what it kept writes back as the
// bytes it came from.
#include <algorithm>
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks how many bytes each refill brings.
    const int32_t chunk = size > 0 ? 1 + data[0] % 29 : 8;
    const std::vector<uint8_t> bytes(data + (size > 0 ? 1 : 0), data + size);
    const int32_t heap_before = qp::HeapUsage();
    {
        qp::DRRouteCreatedFromTrailMessage notice;
        qp::ChunkedStream in(bytes, chunk);
        qp::FieldReader reader(in);
        qp::DRRouteCreatedFromTrailMessage::Fields(reader, notice);
        const size_t points = notice.Points.positions.size();
        Check(points * 8 + 4 <= bytes.size() || points == 0);
        if (in.Failed()) {
            Check(points == 0);
        } else {
            ByteOutput out;
            qp::FieldWriter writer(out);
            qp::DRRouteCreatedFromTrailMessage::Fields(writer, notice);
            const std::vector<uint8_t> written = out.Take();
            // A count of 0 or less reads as no point and writes back as 0.
            if (points > 0) {
                Check(written.size() == 4 + points * 8);
                Check(std::equal(written.begin(), written.end(), bytes.begin()));
            }
        }
    }
    Check(qp::HeapUsage() == heap_before);
    return 0;
}
