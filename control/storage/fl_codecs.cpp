// The byte forms of the file manager's records and packets, and its row of the
// codec table.
#include "control/storage/fl_codecs.h"

#include "control/storage/fl_catalogue.h"

namespace qp {
namespace {

// What a failed call answers as a device type.
constexpr uint32_t kNoDeviceType = 0xFFFFFFFF;

}  // namespace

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

void FLDeviceStatusRecord::Write(BinaryStream& s, const FLDeviceStatus& v) {
    StreamWriteU32(s, v.FlashDeviceType);
    StreamWriteU8(s, v.Ready);
    StreamWriteU8(s, v.Formatted);
    StreamWriteU32(s, v.DeviceSize);
    StreamWriteU32(s, v.BytesUsed);
    StreamWriteU16(s, v.BlockSize);
    StreamWriteU16(s, v.MaxNumFiles);
}

void FLDeviceStatusRecord::Read(BinaryStream& s, FLDeviceStatus& v) {
    StreamReadU32(s, v.FlashDeviceType);
    StreamReadU8(s, v.Ready);
    StreamReadU8(s, v.Formatted);
    StreamReadU32(s, v.DeviceSize);
    StreamReadU32(s, v.BytesUsed);
    StreamReadU16(s, v.BlockSize);
    StreamReadU16(s, v.MaxNumFiles);
}

void FLDeviceStatusRecord::Empty(FLDeviceStatus& v) {
    v = FLDeviceStatus();
    v.FlashDeviceType = kNoDeviceType;
}

void FLExtendedDeviceStatusRecord::Write(BinaryStream& s, const FLExtendedDeviceStatus& v) {
    FLDeviceStatusRecord::Write(s, {v.Type, v.Ready, v.Formatted, v.TotalSize, v.BytesUsed, v.BlockSize, v.MaxFiles});
    StreamWriteU8(s, v.Extended);
    if (v.Extended == 0) {
        return;
    }
    StreamWriteU32(s, v.ManID);
    WriteCellString(s, v.ProdName);
    StreamWriteU16(s, v.HWRev);
    StreamWriteU16(s, v.FWRev);
    StreamWriteU32(s, v.SerialNum);
    StreamWriteU16(s, v.ManMonth);
    StreamWriteU16(s, v.ManYear);
}

void FLExtendedDeviceStatusRecord::Read(BinaryStream& s, FLExtendedDeviceStatus& v) {
    FLDeviceStatus basic;
    FLDeviceStatusRecord::Read(s, basic);
    v.Type = basic.FlashDeviceType;
    v.Ready = basic.Ready;
    v.Formatted = basic.Formatted;
    v.TotalSize = basic.DeviceSize;
    v.BytesUsed = basic.BytesUsed;
    v.BlockSize = basic.BlockSize;
    v.MaxFiles = basic.MaxNumFiles;
    StreamReadU8(s, v.Extended);
    if (v.Extended == 0) {
        return;
    }
    StreamReadU32(s, v.ManID);
    ReadCellString(s, v.ProdName);
    StreamReadU16(s, v.HWRev);
    StreamReadU16(s, v.FWRev);
    StreamReadU32(s, v.SerialNum);
    StreamReadU16(s, v.ManMonth);
    StreamReadU16(s, v.ManYear);
}

void FLExtendedDeviceStatusRecord::Empty(FLExtendedDeviceStatus& v) {
    v = FLExtendedDeviceStatus();
    v.Type = kNoDeviceType;
}

void FLFileStatusRecord::Write(BinaryStream& s, const FLFileStatus& v) {
    StreamWriteU32(s, v.FileHandle);
    StreamWriteU32(s, v.FileSize);
    StreamWriteU16(s, v.DeviceID);
    StreamWriteU8(s, v.OpenForWrite);
    StreamWriteU16(s, v.Attributes);
    FLType16::Write(s, v.Type);
    WriteCellString(s, v.FileName);
    StreamWriteU32(s, v.ModifiedDate);
}

void FLFileStatusRecord::Read(BinaryStream& s, FLFileStatus& v) {
    StreamReadU32(s, v.FileHandle);
    StreamReadU32(s, v.FileSize);
    StreamReadU16(s, v.DeviceID);
    StreamReadU8(s, v.OpenForWrite);
    StreamReadU16(s, v.Attributes);
    FLType16::Read(s, v.Type);
    ReadCellString(s, v.FileName);
    StreamReadU32(s, v.ModifiedDate);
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
