// The file manager's own field kinds: its records, its packets and the failure
// values of its file ids and type codes. The numbers, texts, blocks and
// addresses of its catalogue (fl_catalogue.h) are the shared kinds of
// field_kinds.h.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/byte_block.h"
#include "control/storage/fl_status.h"
#include "control/storage/storage_device.h"

namespace qp {

// A packet of FLWriteFileData and the data of an FLReadFile reply hold at most
// this many bytes when read from the wire.
inline constexpr uint32_t kFLPacketLimit = 20479;

// A file id; a failed call answers none (-1).
using FLHandle = FailsAs<WireU32, kNoFileId>;

// The file id of a copy: a copy that fails through a message leaves the
// caller's value as it was (the direct path answers -1 itself).
using FLCopyHandle = KeptOnFailure<WireU32>;

// A 32-bit type code that travels as its low 16 bits and is read back widened
// with its sign; a failed call answers none (-1).
using FLType16 = FailsAs<WireEnum16, -1>;

// A packet: u32 count and the bytes. A count read outside 1 to 20479 leaves the
// packet empty and reads no bytes.
struct FLPacket : FieldKind<ByteBlock> {
    static void Write(BinaryStream& s, const ByteBlock& v);
    static void Read(BinaryStream& s, ByteBlock& v);
    static void Empty(ByteBlock& v) { ByteBlockClear(v); }
};

// The records: their fields in wire order, walked by the writer and the reader
// alike.
struct FLDeviceStatusRecord : RecordKind<FLDeviceStatus, FLDeviceStatusRecord> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU32>(v.FlashDeviceType));
        f(FieldAs<WireU8>(v.Ready));
        f(FieldAs<WireU8>(v.Formatted));
        f(FieldAs<WireU32>(v.DeviceSize));
        f(FieldAs<WireU32>(v.BytesUsed));
        f(FieldAs<WireU16>(v.BlockSize));
        f(FieldAs<WireU16>(v.MaxNumFiles));
    }
    // No device type (0xFFFFFFFF), the rest 0.
    static void Empty(FLDeviceStatus& v);
};

// The card identification is walked only when Extended is non-zero; the reader
// has read Extended by then.
struct FLExtendedDeviceStatusRecord : RecordKind<FLExtendedDeviceStatus, FLExtendedDeviceStatusRecord> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU32>(v.Type));
        f(FieldAs<WireU8>(v.Ready));
        f(FieldAs<WireU8>(v.Formatted));
        f(FieldAs<WireU32>(v.TotalSize));
        f(FieldAs<WireU32>(v.BytesUsed));
        f(FieldAs<WireU16>(v.BlockSize));
        f(FieldAs<WireU16>(v.MaxFiles));
        f(FieldAs<WireU8>(v.Extended));
        if (v.Extended == 0) {
            return;
        }
        f(FieldAs<WireU32>(v.ManID));
        f(FieldAs<WireText>(v.ProdName));
        f(FieldAs<WireU16>(v.HWRev));
        f(FieldAs<WireU16>(v.FWRev));
        f(FieldAs<WireU32>(v.SerialNum));
        f(FieldAs<WireU16>(v.ManMonth));
        f(FieldAs<WireU16>(v.ManYear));
    }
    // No device type (0xFFFFFFFF), the rest 0.
    static void Empty(FLExtendedDeviceStatus& v);
};

struct FLFileStatusRecord : RecordKind<FLFileStatus, FLFileStatusRecord> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<FLHandle>(v.FileHandle));
        f(FieldAs<WireU32>(v.FileSize));
        f(FieldAs<WireU16>(v.DeviceID));
        f(FieldAs<WireU8>(v.OpenForWrite));
        f(FieldAs<WireU16>(v.Attributes));
        f(FieldAs<FLType16>(v.Type));
        f(FieldAs<WireText>(v.FileName));
        f(FieldAs<WireU32>(v.ModifiedDate));
    }
    // No file: id -1, device 65535, type -1; the file name stays as it was.
    static void Empty(FLFileStatus& v);
};

}  // namespace qp
