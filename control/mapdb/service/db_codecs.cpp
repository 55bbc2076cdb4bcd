// The map database's row of the codec table, and the failure value of its
// point record.
#include "control/mapdb/service/db_catalogue.h"

#include <cstring>

namespace qp {

void DBDouble::Write(BinaryStream& s, double v) {
    // The bit pattern goes out low half first: 1.0, whose bits are 0x3FF0000000000000, is written
    // as 0x00000000 and then 0x3FF00000.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    StreamWriteU32(s, static_cast<uint32_t>(bits));
    StreamWriteU32(s, static_cast<uint32_t>(bits >> 32));
}

void DBDouble::Read(BinaryStream& s, double& v) {
    uint32_t low = 0;
    uint32_t high = 0;
    StreamReadU32(s, low);
    StreamReadU32(s, high);
    // A stream that ends early leaves v as the caller had it, so no value is put together from one
    // half.
    if (s.Failed()) {
        return;
    }
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    const uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
    std::memcpy(&v, &bits, sizeof v);
}

void DBPointFeatureField::Empty(PointFeatureInfo& v) {
    CellStringClear(v.name);
    v.position = {};
    v.type_word = 0;
    v.symbol = 0xFFFFFFFFu;
    for (int32_t i = 0; i < 4; ++i) {
        CellStringClear(v.attributes[i]);
    }
}

// Each entry brings its own leading comma, so QP_DROP_FIRST takes the empty first argument off the
// joined list.
#define QP_DB_LIST_ONE_WAY(id, name, ...) , DB##name##Message
#define QP_DB_LIST_REPLY(id, name, ...) , DB##name##Reply
#define QP_DB_LIST_REQUEST(id, name, ...) , DB##name##Request

QP_CODEC_ROW(kDBModule, OneWayCodecs<QP_DROP_FIRST(QP_DB_ONE_WAY(QP_DB_LIST_ONE_WAY, QP_DB_LIST_REPLY))>,
             RequestCodecs<QP_DROP_FIRST(QP_DB_REQUESTS(QP_DB_LIST_REQUEST))>);

}  // namespace qp
