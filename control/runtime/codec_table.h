// The codec table: per module id, the writer and reader of each message that can
// cross a link. A module installs its row before its messages travel; a module
// without a row has no codecs, so its messages neither leave nor enter the host.
#pragma once

#include <cstdint>

#include "control/runtime/binary_stream.h"
#include "control/runtime/counted_ptr.h"
#include "control/runtime/message.h"

namespace qp {

inline constexpr int32_t kModuleCount = 26;

// Writes the message's parameters after the header that the router wrote.
using MessageWriter = void (*)(const Message& message, BinaryStream& stream);
// Makes the concrete message and reads its parameters into it; leaves out null
// when it cannot. The router sets module, id and reply address afterwards.
using MessageReader = void (*)(CountedPtr<Message>& out, BinaryStream& stream);

struct MessageCodec {
    MessageWriter writer = nullptr;
    MessageReader reader = nullptr;
};

// One-way codecs indexed by message id, request codecs by id - 10000.
struct CodecTableRow {
    int16_t one_way_count = 0;
    const MessageCodec* one_way = nullptr;
    int16_t request_count = 0;
    const MessageCodec* requests = nullptr;
};

// Installs a module's row, or removes it with null. The row and its lists must
// live as long as the process. Module 0's row, the kernel result, is built in.
void CodecTableSetRow(uint32_t module, const CodecTableRow* row);

// The codec of a message id, or null when the module is outside 0 to 25 or its
// row has no codec for the id. Ids from 10000 are looked up among the requests.
[[nodiscard]] const MessageCodec* FindMessageCodec(int32_t module, uint16_t id);

}  // namespace qp
