// The byte form of the data store's option items, and its row of the codec
// table.
#include <algorithm>
#include <cstring>

#include "control/datastore/ds_catalogue.h"
#include "control/datastore/memory_stream_block.h"

namespace qp {

// Copies, empties and serializes the memory streams that carry option items, then registers the
// codecs of the module's messages. Write and Read leave the byte form to the memory stream block
// functions, while Give and Empty work on streams in memory.
void DSBlock::Write(BinaryStream& s, const MemoryStream& v) {
    WriteMemoryStreamBlock(s, v);
}

void DSBlock::Read(BinaryStream& s, MemoryStream& v) {
    ReadMemoryStreamBlock(s, v);
}

void DSBlock::Give(MemoryStream& into, const MemoryStream& from) {
    // Limits the copy to bytes the source really has: write position 12 with capacity 8 copies 8,
    // a negative position none.
    const int32_t n = std::max(0, std::min(from.WritePosition(), from.Capacity()));
    into.Reserve(static_cast<uint16_t>(n));
    if (n > 0) {
        std::memcpy(into.Buffer(), from.Buffer(), static_cast<size_t>(n));
    }
    into.SetReadPosition(0);
    into.SetWritePosition(n);
    into.ClearFailed();
}

void DSBlock::Empty(MemoryStream& v) {
    v.Reserve(0);
    v.SetReadPosition(0);
    v.SetWritePosition(0);
}

// Each entry starts with a comma, so QP_DROP_FIRST must remove the empty first element.
#define QP_DS_CODEC_OF_CONSTANT(kind, name, ...) , DS##name##Reply
#define QP_DS_CODEC_OF_REQUEST(kind, name, ...) , DS##name##Reply
#define QP_DS_CODEC_OF_ONE_WAY(kind, name, ...) , DS##name##Message
#define QP_DS_REQUEST_CODEC(kind, name, ...) , DS##name##Request
#define QP_DS_NO_CODEC(...)

// Replies are listed with the one-way messages, and only requests go into the second list.
QP_CODEC_ROW(kDSModule,
             OneWayCodecs<QP_DROP_FIRST(QP_DS_KINDS(QP_DS_CODEC_OF_CONSTANT, QP_DS_CODEC_OF_REQUEST,
                                                    QP_DS_CODEC_OF_REQUEST, QP_DS_CODEC_OF_ONE_WAY))>,
             RequestCodecs<QP_DROP_FIRST(QP_DS_KINDS(QP_DS_REQUEST_CODEC, QP_DS_REQUEST_CODEC, QP_DS_REQUEST_CODEC,
                                                     QP_DS_NO_CODEC))>);

}  // namespace qp
