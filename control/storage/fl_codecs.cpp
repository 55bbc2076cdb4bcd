// The byte forms of the file manager's records and packets, and its row of the
// codec table.
#include "control/storage/fl_codecs.h"

#include "control/storage/fl_catalogue.h"

namespace qp {

// An empty block goes out as a count of 0 and no bytes. No limit is tested here, so callers keep
// their blocks within kFLPacketLimit for Read to accept them.
void FLPacket::Write(BinaryStream& s, const ByteBlock& v) {
    StreamWriteU32(s, v.size);
    for (uint32_t i = 0; i < v.size; ++i) {
        StreamWriteU8(s, v[i]);
    }
}

void FLPacket::Read(BinaryStream& s, ByteBlock& v) {
    ByteBlockClear(v);
    uint32_t count = 0;
    StreamReadU32(s, count);
    // Tested before the allocation, so that a count from the wire cannot ask for an oversized
    // block: 20479 passes, 20480 returns with v already cleared.
    if (count < 1 || count > kFLPacketLimit || !StreamCheckCount(s, count, 1)) {
        return;
    }
    v.data = CountedArrayNew<uint8_t>(count);
    v.size = count;
    StreamReadBytes(s, v.data.Get(), static_cast<int32_t>(count));
}

namespace {

// What a failed call answers as a device type.
constexpr uint32_t kNoDeviceType = 0xFFFFFFFF;

}  // namespace

void FLDeviceStatusRecord::Empty(FLDeviceStatus& v) {
    v = FLDeviceStatus();
    v.FlashDeviceType = kNoDeviceType;
}

void FLExtendedDeviceStatusRecord::Empty(FLExtendedDeviceStatus& v) {
    v = FLExtendedDeviceStatus();
    v.Type = kNoDeviceType;
}

void FLFileStatusRecord::Empty(FLFileStatus& v) {
    // Assigning the fresh record would wipe the name, so it is moved out first and back
    // afterwards.
    CellString name = std::move(v.FileName);
    v = FLFileStatus();
    v.FileHandle = kNoFileId;
    v.DeviceID = 0xFFFF;
    v.Type = -1;
    v.FileName = std::move(name);
}

// Each entry brings its comma in front; QP_DROP_FIRST takes off the empty element this leaves at
// the head of the list.
#define QP_FL_LIST_ONE_WAY(id, name, ...) , FL##name##Message
#define QP_FL_LIST_REPLY(id, name, ...) , FL##name##Reply
#define QP_FL_LIST_REQUEST(id, name, ...) , FL##name##Request

QP_CODEC_ROW(kFLModule, OneWayCodecs<QP_DROP_FIRST(QP_FL_ONE_WAY(QP_FL_LIST_ONE_WAY, QP_FL_LIST_REPLY))>,
             RequestCodecs<QP_DROP_FIRST(QP_FL_REQUESTS(QP_FL_LIST_REQUEST))>);

}  // namespace qp
