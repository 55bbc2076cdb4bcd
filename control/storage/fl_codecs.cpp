// The byte forms of the file manager's records and packets, and its row of the
// codec table.
#include "control/storage/fl_codecs.h"

#include "control/runtime/messaging/message_fields.h"
#include "control/storage/fl_catalogue.h"

namespace qp {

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

// Each record's fields in wire order, walked by the writer and the reader
// alike.
template <typename Walk, typename Status>
void DeviceStatusFields(Walk& f, Status& v) {
    f(FLAs<FLU32>(v.FlashDeviceType));
    f(FLAs<FLU8>(v.Ready));
    f(FLAs<FLU8>(v.Formatted));
    f(FLAs<FLU32>(v.DeviceSize));
    f(FLAs<FLU32>(v.BytesUsed));
    f(FLAs<FLU16>(v.BlockSize));
    f(FLAs<FLU16>(v.MaxNumFiles));
}

// The identification is walked only when Extended is non-zero; the reader has
// read Extended by then.
template <typename Walk, typename Status>
void ExtendedDeviceStatusFields(Walk& f, Status& v) {
    f(FLAs<FLU32>(v.Type));
    f(FLAs<FLU8>(v.Ready));
    f(FLAs<FLU8>(v.Formatted));
    f(FLAs<FLU32>(v.TotalSize));
    f(FLAs<FLU32>(v.BytesUsed));
    f(FLAs<FLU16>(v.BlockSize));
    f(FLAs<FLU16>(v.MaxFiles));
    f(FLAs<FLU8>(v.Extended));
    if (v.Extended == 0) {
        return;
    }
    f(FLAs<FLU32>(v.ManID));
    f(FLAs<FLText>(v.ProdName));
    f(FLAs<FLU16>(v.HWRev));
    f(FLAs<FLU16>(v.FWRev));
    f(FLAs<FLU32>(v.SerialNum));
    f(FLAs<FLU16>(v.ManMonth));
    f(FLAs<FLU16>(v.ManYear));
}

template <typename Walk, typename Status>
void FileStatusFields(Walk& f, Status& v) {
    f(FLAs<FLHandle>(v.FileHandle));
    f(FLAs<FLU32>(v.FileSize));
    f(FLAs<FLU16>(v.DeviceID));
    f(FLAs<FLU8>(v.OpenForWrite));
    f(FLAs<FLU16>(v.Attributes));
    f(FLAs<FLType16>(v.Type));
    f(FLAs<FLText>(v.FileName));
    f(FLAs<FLU32>(v.ModifiedDate));
}

}  // namespace

void FLDeviceStatusRecord::Write(BinaryStream& s, const FLDeviceStatus& v) {
    FieldWriter writer(s);
    DeviceStatusFields(writer, v);
}

void FLDeviceStatusRecord::Read(BinaryStream& s, FLDeviceStatus& v) {
    FieldReader reader(s);
    DeviceStatusFields(reader, v);
}

void FLDeviceStatusRecord::Empty(FLDeviceStatus& v) {
    v = FLDeviceStatus();
    v.FlashDeviceType = kNoDeviceType;
}

void FLExtendedDeviceStatusRecord::Write(BinaryStream& s, const FLExtendedDeviceStatus& v) {
    FieldWriter writer(s);
    ExtendedDeviceStatusFields(writer, v);
}

void FLExtendedDeviceStatusRecord::Read(BinaryStream& s, FLExtendedDeviceStatus& v) {
    FieldReader reader(s);
    ExtendedDeviceStatusFields(reader, v);
}

void FLExtendedDeviceStatusRecord::Empty(FLExtendedDeviceStatus& v) {
    v = FLExtendedDeviceStatus();
    v.Type = kNoDeviceType;
}

void FLFileStatusRecord::Write(BinaryStream& s, const FLFileStatus& v) {
    FieldWriter writer(s);
    FileStatusFields(writer, v);
}

void FLFileStatusRecord::Read(BinaryStream& s, FLFileStatus& v) {
    FieldReader reader(s);
    FileStatusFields(reader, v);
}

void FLFileStatusRecord::Empty(FLFileStatus& v) {
    CellString name = std::move(v.FileName);
    v = FLFileStatus();
    v.FileHandle = kNoFileId;
    v.DeviceID = 0xFFFF;
    v.Type = -1;
    v.FileName = std::move(name);
}

#define QP_FL_LIST_ONE_WAY(id, name, ...) , FL##name##Message
#define QP_FL_LIST_REPLY(id, name, ...) , FL##name##Reply
#define QP_FL_LIST_REQUEST(id, name, ...) , FL##name##Request

QP_CODEC_ROW(kFLModule, OneWayCodecs<QP_FL_DROP_FIRST(QP_FL_ONE_WAY(QP_FL_LIST_ONE_WAY, QP_FL_LIST_REPLY))>,
             RequestCodecs<QP_FL_DROP_FIRST(QP_FL_REQUESTS(QP_FL_LIST_REQUEST))>);

}  // namespace qp
