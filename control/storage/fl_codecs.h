// The byte forms of the file manager's message fields. Every field of the
// catalogue (fl_catalogue.h) names a kind: the C++ type a message holds, how it
// is written and read, and the value a client's output gets when a call fails.
// A kind travels as a message field through FLWire, which the writer and the
// reader of message_fields.h find by argument-dependent lookup.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/messaging/message_address.h"
#include "control/storage/fl_status.h"
#include "control/storage/storage_device.h"

namespace qp {

// A packet of FLWriteFileData and the data of an FLReadFile reply hold at most
// this many bytes when read from the wire.
inline constexpr uint32_t kFLPacketLimit = 20479;

struct FLU8 {
    using type = uint8_t;
    static void Write(BinaryStream& s, uint8_t v) { StreamWriteU8(s, v); }
    static void Read(BinaryStream& s, uint8_t& v) { StreamReadU8(s, v); }
    static void Empty(uint8_t& v) { v = 0; }
};

struct FLU16 {
    using type = uint16_t;
    static void Write(BinaryStream& s, uint16_t v) { StreamWriteU16(s, v); }
    static void Read(BinaryStream& s, uint16_t& v) { StreamReadU16(s, v); }
    static void Empty(uint16_t& v) { v = 0; }
};

// Counts, sizes, dates, values and the 32-bit enumerations (statuses, layout
// codes) alike.
struct FLU32 {
    using type = uint32_t;
    static void Write(BinaryStream& s, uint32_t v) { StreamWriteU32(s, v); }
    static void Read(BinaryStream& s, uint32_t& v) { StreamReadU32(s, v); }
    static void Empty(uint32_t& v) { v = 0; }
};

// A file id; a failed call answers none (-1).
struct FLHandle : FLU32 {
    static void Empty(uint32_t& v) { v = kNoFileId; }
};

// The file id of a copy: a copy that fails through a message leaves the
// caller's value as it was (the direct path answers -1 itself).
struct FLCopyHandle : FLU32 {
    static void Empty(uint32_t&) {}
};

// A 32-bit type code that travels as its low 16 bits and is read back widened
// with its sign.
struct FLType16 {
    using type = int32_t;
    static void Write(BinaryStream& s, int32_t v) { WriteEnumU16(s, v); }
    static void Read(BinaryStream& s, int32_t& v) { ReadEnumU16(s, v); }
    static void Empty(int32_t& v) { v = -1; }
};

struct FLText {
    using type = CellString;
    static void Write(BinaryStream& s, const CellString& v) { WriteCellString(s, v); }
    static void Read(BinaryStream& s, CellString& v) { ReadCellString(s, v); }
    static void Empty(CellString& v) { v = CellString(); }
};

// A packet: u32 count and the bytes. A count read outside 1 to 20479 leaves the
// packet empty and reads no bytes.
struct FLPacket {
    using type = ByteBlock;
    static void Write(BinaryStream& s, const ByteBlock& v);
    static void Read(BinaryStream& s, ByteBlock& v);
    static void Empty(ByteBlock& v) { ByteBlockClear(v); }
};

// A byte block in its own stream form (a device's identification bytes).
struct FLBlock {
    using type = ByteBlock;
    static void Write(BinaryStream& s, const ByteBlock& v) { WriteByteBlock(s, v); }
    static void Read(BinaryStream& s, ByteBlock& v) { ReadByteBlock(s, v); }
    static void Empty(ByteBlock& v) { ByteBlockClear(v); }
};

struct FLAddress {
    using type = MessageAddress;
    static void Write(BinaryStream& s, const MessageAddress& v) { WriteMessageAddress(s, v); }
    static void Read(BinaryStream& s, MessageAddress& v) { ReadMessageAddress(s, v); }
    static void Empty(MessageAddress& v) { v = kNullMessageAddress; }
};

struct FLDeviceStatusRecord {
    using type = FLDeviceStatus;
    static void Write(BinaryStream& s, const FLDeviceStatus& v);
    static void Read(BinaryStream& s, FLDeviceStatus& v);
    static void Empty(FLDeviceStatus& v);
};

// The card identification travels only when Extended is non-zero.
struct FLExtendedDeviceStatusRecord {
    using type = FLExtendedDeviceStatus;
    static void Write(BinaryStream& s, const FLExtendedDeviceStatus& v);
    static void Read(BinaryStream& s, FLExtendedDeviceStatus& v);
    static void Empty(FLExtendedDeviceStatus& v);
};

// A failed call leaves the file name as it was.
struct FLFileStatusRecord {
    using type = FLFileStatus;
    static void Write(BinaryStream& s, const FLFileStatus& v);
    static void Read(BinaryStream& s, FLFileStatus& v);
    static void Empty(FLFileStatus& v);
};

// A field of kind K as message_fields.h walks it; T is the member's type, const
// while the message is written.
template <typename K, typename T>
struct FLWire {
    T& value;
};
template <typename K, typename T>
[[nodiscard]] FLWire<K, T> FLAs(T& value) {
    return {value};
}
template <typename K, typename T>
void WriteField(BinaryStream& s, const FLWire<K, T>& field) {
    K::Write(s, field.value);
}
template <typename K, typename T>
void ReadField(BinaryStream& s, const FLWire<K, T>& field) {
    K::Read(s, field.value);
}

}  // namespace qp
