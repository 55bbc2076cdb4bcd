// The byte forms of the data store's message fields, and its row of the codec
// table.
#include <algorithm>
#include <bit>
#include <cstring>

#include "control/datastore/ds_catalogue.h"
#include "control/datastore/memory_stream_block.h"

namespace qp {

void DSBool::Read(BinaryStream& s, uint8_t& v) {
    bool flag = v != 0;
    StreamReadBool(s, flag);
    v = flag ? 1 : 0;
}

void DSI16::Read(BinaryStream& s, int16_t& v) {
    uint16_t raw = static_cast<uint16_t>(v);
    StreamReadU16(s, raw);
    v = static_cast<int16_t>(raw);
}

void DSFloat::Write(BinaryStream& s, float v) {
    StreamWriteU32(s, std::bit_cast<uint32_t>(v));
}

void DSFloat::Read(BinaryStream& s, float& v) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    StreamReadU32(s, bits);
    v = std::bit_cast<float>(bits);
}

void DSFlagsField::Write(BinaryStream& s, const DSCategoryFlags& v) {
    StreamWriteU8(s, v.DrawCategory);
    StreamWriteU8(s, v.CategoryPresent);
    StreamWriteU8(s, v.CategorySearchable);
}

void DSFlagsField::Read(BinaryStream& s, DSCategoryFlags& v) {
    StreamReadU8(s, v.DrawCategory);
    StreamReadU8(s, v.CategoryPresent);
    StreamReadU8(s, v.CategorySearchable);
}

void DSBlock::Write(BinaryStream& s, const MemoryStream& v) {
    WriteMemoryStreamBlock(s, v);
}

void DSBlock::Read(BinaryStream& s, MemoryStream& v) {
    ReadMemoryStreamBlock(s, v);
}

void DSBlock::Give(MemoryStream& into, const MemoryStream& from) {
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

#define QP_DS_CODEC_OF_CONSTANT(kind, name, ...) , DS##name##Reply
#define QP_DS_CODEC_OF_REQUEST(kind, name, ...) , DS##name##Reply
#define QP_DS_CODEC_OF_ONE_WAY(kind, name, ...) , DS##name##Message
#define QP_DS_REQUEST_CODEC(kind, name, ...) , DS##name##Request
#define QP_DS_NO_CODEC(...)

QP_CODEC_ROW(kDSModule,
             OneWayCodecs<QP_DROP_FIRST(QP_DS_KINDS(QP_DS_CODEC_OF_CONSTANT, QP_DS_CODEC_OF_REQUEST,
                                                    QP_DS_CODEC_OF_REQUEST, QP_DS_CODEC_OF_ONE_WAY))>,
             RequestCodecs<QP_DROP_FIRST(QP_DS_KINDS(QP_DS_REQUEST_CODEC, QP_DS_REQUEST_CODEC, QP_DS_REQUEST_CODEC,
                                                     QP_DS_NO_CODEC))>);

}  // namespace qp
