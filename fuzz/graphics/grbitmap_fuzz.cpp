// Any bytes as the byte form of bitmaps: the first byte sets the size of the
// chunks the stream hands out, then bitmaps are read one after another and
// each one read is drawn onto a small canvas. Nothing may crash, a bitmap read
// must hold exactly what its size says, and nothing may allocate more than the
// input holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/graphics/bitmap.h"
#include "control/graphics/canvas.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int32_t usage_before = qp::HeapUsage();
    {
        qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create({16, 16}, 0, 0);
        const int32_t canvas_usage = qp::HeapUsage() - usage_before;
        qp::ChunkedStream s(std::vector<uint8_t>(data + 1, data + size), data[0] % 16 + 1);
        while (s.ReadableBytes() > 0 && !s.Failed()) {
            qp::GRBitmap bitmap;
            qp::ReadGRBitmap(s, bitmap);
            Check(qp::HeapUsage() - usage_before - canvas_usage <= static_cast<int32_t>(size) + 64);
            if (s.Failed()) {
                Check(!bitmap.pixels && bitmap.width == 0 && bitmap.height == 0);
                break;
            }
            Check(bitmap.stride == bitmap.width);
            Check(static_cast<bool>(bitmap.pixels) == (bitmap.width != 0 && bitmap.height != 0));
            canvas->CopyArea(bitmap.width, bitmap.height, bitmap, 0, 0, -3, -3, true);
        }
    }
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
