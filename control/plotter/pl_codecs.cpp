// The byte forms of the plotter's own fields, and its row of the codec table.
#include "control/plotter/pl_catalogue.h"

namespace qp {

void PLWaypoints::Write(BinaryStream& s, const MarkedWaypointList& v) {
    const uint16_t count = v.numbers ? v.count : 0;
    StreamWriteU16(s, count);
    for (uint16_t i = 0; i < count; ++i) {
        StreamWriteU16(s, v.numbers.Get()[i]);
    }
}

void PLWaypoints::Read(BinaryStream& s, MarkedWaypointList& v) {
    v = MarkedWaypointList{};
    uint16_t raw = 0;
    if (StreamReadU16(s, raw).Failed()) {
        return;
    }
    const int16_t count = static_cast<int16_t>(raw);
    // A peer's count is believed only as far as its message holds numbers.
    if (count <= 0 || !StreamCheckCount(s, static_cast<uint64_t>(count), 2)) {
        return;
    }
    CountedPtr<uint16_t> numbers = CountedArrayTryNew<uint16_t>(static_cast<uint32_t>(count));
    if (!numbers) {
        return;
    }
    for (int16_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        StreamReadU16(s, number);
        numbers.Get()[i] = number;
    }
    if (s.Failed()) {
        return;
    }
    v.numbers = std::move(numbers);
    v.count = static_cast<uint16_t>(count);
}

#define QP_PL_LIST_ONE_WAY(id, name, ...) , PL##name##Message
#define QP_PL_LIST_REPLY(id, name, ...) , PL##name##ReplyMessage
#define QP_PL_LIST_REQUEST(id, name, ...) , PL##name##Request

QP_CODEC_ROW(kPLModule, OneWayCodecs<QP_DROP_FIRST(QP_PL_ONE_WAY(QP_PL_LIST_ONE_WAY, QP_PL_LIST_REPLY))>,
             RequestCodecs<QP_DROP_FIRST(QP_PL_REQUESTS(QP_PL_LIST_REQUEST))>);

}  // namespace qp
