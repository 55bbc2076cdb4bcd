// Any bytes through every binary stream reader: the first byte sets the size of
// the chunks that the stream hands out, then each byte picks the next reader.
// Nothing may crash, and nothing read may allocate more than the input holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace {

// Aborts instead of using assert, so a broken condition also ends the run in builds that define
// NDEBUG, and the fuzzer records it as a crash.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte is needed for the chunk size and at least one more for the stream; data[0] below
    // must not be read from an empty input.
    if (size < 2) {
        return 0;
    }
    // The baseline is taken before the stream exists, so whatever the stream itself holds on the
    // counted heap shows in both later comparisons.
    const int32_t usage_before = qp::HeapUsage();
    // The result runs from 1 to 16, never 0: a first byte of 35 gives 35 % 16 + 1 = 4.
    const int32_t chunk = data[0] % 16 + 1;
    const std::vector<uint8_t> ops(data + 1, data + size);
    qp::ChunkedStream s(ops, chunk);
    // Room for a block of the whole input and the allocator's overhead.
    const int32_t allowance = static_cast<int32_t>(size) * 5 + 256;
    // Selectors and values come from the same stream, so what one reader consumes shifts which
    // byte selects the next. The step limit ends the loop even if readers stop consuming.
    for (int step = 0; step < 4096 && s.ReadableBytes() > 0; ++step) {
        // Starting at 0 keeps the switch defined, on case 0, should the read store nothing.
        uint8_t op = 0;
        qp::StreamReadU8(s, op);
        switch (op % 20) {
            case 0: {
                int8_t v;
                qp::StreamReadU8(s, v);
                break;
            }
            case 1: {
                bool v;
                qp::StreamReadBool(s, v);
                break;
            }
            case 2: {
                uint16_t v;
                qp::StreamReadU16(s, v);
                break;
            }
            case 3: {
                int32_t v;
                qp::StreamReadU32(s, v);
                break;
            }
            case 4: {
                double v;
                qp::StreamRead64(s, v);
                break;
            }
            case 5: {
                int32_t v;
                qp::ReadEnumU16(s, v);
                break;
            }
            case 6: {
                qp::U16Pair v;
                qp::ReadU16Pair(s, v);
                break;
            }
            case 7: {
                qp::U32Pair v;
                qp::ReadU32Pair(s, v);
                break;
            }
            case 8: {
                qp::U16Quad v;
                qp::ReadU16Quad(s, v);
                break;
            }
            case 9: {
                qp::U32Quad v;
                qp::ReadU32Quad(s, v);
                break;
            }
            case 10: {
                uint8_t bytes[40];
                // The length stays within the 40-byte array: the op bytes that get here are 10,
                // 30, 50 and so on up to 250, so 30 asks for 30 bytes and 50 for 50 % 41 = 9.
                qp::StreamReadBytes(s, bytes, op % 41);
                break;
            }
            case 11: {
                int16_t v;
                qp::ReadCompactI16(s, v);
                break;
            }
            case 12: {
                uint16_t v;
                qp::ReadCompactU16(s, v);
                break;
            }
            case 13: {
                int16_t x, y;
                qp::ReadCompactI16Pair(s, x, y);
                break;
            }
            case 14: {
                uint32_t v;
                qp::ReadCompactU32(s, v);
                break;
            }
            case 15: {
                int32_t v;
                qp::ReadCompactI32(s, v);
                break;
            }
            case 16: {
                qp::ByteBlock block;
                qp::ReadByteBlock(s, block);
                Check(block.size <= size);
                // Measured while the block is still alive, so its storage counts; a 100-byte input
                // may add at most 756.
                Check(qp::HeapUsage() - usage_before <= allowance);
                break;
            }
            case 17: {
                qp::CellString text;
                qp::ReadCellString(s, text);
                Check(text.length <= qp::kCellStringStreamLimit);
                break;
            }
            case 18: {
                uint32_t count = 0;
                // The count is checked only when it was read. The last argument depends on op: 18
                // passes 3 and 38 passes 7.
                if (qp::StreamReadCount(s, count)) {
                    (void)qp::StreamCheckCount(s, count, op % 8 + 1);
                }
                break;
            }
            default:
                // Only remainder 19 gets here. Clearing the failure mid-input lets later steps try
                // readers on a stream where an earlier one failed.
                s.ClearFailed();
                break;
        }
    }
    // Blocks and strings ended with their case scopes, but the stream is still alive, so it too
    // must hold nothing counted by now.
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
