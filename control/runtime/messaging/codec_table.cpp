// The 26 rows of the codec table and the kernel result's codec.
#include "control/runtime/messaging/codec_table.h"

#include <array>
#include <atomic>
#include <cassert>

namespace qp {
namespace {

void WriteKernelResult(const Message& message, BinaryStream& stream) {
    const auto* result = dynamic_cast<const KernelResultMessage*>(&message);
    WriteEnumU16(stream, result ? result->result : 0);
}

// The code travels as u16 and comes back as a signed 16-bit value, so -1 and the
// codes 10000 to 10300 survive the link.
void ReadKernelResult(CountedPtr<Message>& out, BinaryStream& stream) {
    int32_t code = 0;
    ReadEnumU16(stream, code);
    out = CountedNew<KernelResultMessage>(code);
}

constexpr MessageCodec kKernelResultCodecs[] = {{WriteKernelResult, ReadKernelResult}};

constexpr CodecTableRow kKernelRow{1, kKernelResultCodecs, 0, nullptr};

// Rows are installed while the control loads and read by any thread later; the
// atomic pointer hands a whole row over.
std::array<std::atomic<const CodecTableRow*>, kModuleCount> g_rows{&kKernelRow};

}  // namespace

void CodecTableSetRow(uint32_t module, const CodecTableRow* row) {
    // A row never reaches beyond the module's ids.
    assert(row == nullptr ||
           (row->one_way_count <= ModuleCounts(module).one_way && row->request_count <= ModuleCounts(module).requests));
    if (module < static_cast<uint32_t>(kModuleCount)) {
        g_rows[module].store(row, std::memory_order_release);
    }
}

const CodecTableRow* CodecTableRowOf(int32_t module) {
    return module >= 0 && module < kModuleCount ? g_rows[static_cast<size_t>(module)].load(std::memory_order_acquire)
                                                : nullptr;
}

const MessageCodec* FindMessageCodec(int32_t module, uint16_t id) {
    const CodecTableRow* row = CodecTableRowOf(module);
    if (row == nullptr) {
        return nullptr;
    }
    const bool request = id >= kFirstRequestId;
    const int32_t index = request ? id - kFirstRequestId : id;
    const int32_t count = request ? row->request_count : row->one_way_count;
    const MessageCodec* list = request ? row->requests : row->one_way;
    if (list == nullptr || index >= count) {
        return nullptr;
    }
    const MessageCodec* codec = &list[index];
    return codec->writer != nullptr && codec->reader != nullptr ? codec : nullptr;
}

}  // namespace qp
