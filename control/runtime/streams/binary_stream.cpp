// The stream primitives: little-endian values, pairs, quads and the compact
// integers of the map library format.
#include "control/runtime/streams/binary_stream.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qp {
namespace {

// Moves values between typed variables and a stream's byte buffer. Readers get their bytes from
// PeekRoom, which refills at most once, or from TakeForRead, which also advances the read
// position; writers use TakeForWrite, which grows at most once. Failure comes back as a null
// pointer with the stream marked failed, and the value is then skipped. Compact readers peek room
// for their longest form and advance only by the length they decode. Fits adds in 64 bits so that
// a position near the int32 limit cannot overflow.
bool Fits(int32_t position, int32_t n, int32_t capacity) {
    return position >= 0 && static_cast<int64_t>(position) + n <= capacity;
}

// The n bytes at the read position, refilling once when they are not there;
// null (stream failed) when they cannot be had. A value is never joined from
// two buffers.
const uint8_t* PeekRoom(BinaryStream& s, int32_t n) {
    // Room is tested again after a successful Refill, which may still bring too little: 3 new
    // bytes cannot serve a 4-byte value.
    if (!Fits(s.ReadPosition(), n, s.Capacity()) && (!s.Refill() || !Fits(s.ReadPosition(), n, s.Capacity()))) {
        s.SetFailed();
        return nullptr;
    }
    assert(s.Buffer() != nullptr);
    return s.Buffer() + s.ReadPosition();
}

const uint8_t* TakeForRead(BinaryStream& s, int32_t n) {
    const uint8_t* at = PeekRoom(s, n);
    if (at != nullptr) {
        s.SetReadPosition(s.ReadPosition() + n);
    }
    return at;
}

// Room for n bytes at the write position, growing once when needed; null
// (stream failed, value dropped) when Grow made too little room.
uint8_t* TakeForWrite(BinaryStream& s, int32_t n) {
    if (!Fits(s.WritePosition(), n, s.Capacity())) {
        s.Grow();
        if (!Fits(s.WritePosition(), n, s.Capacity())) {
            s.SetFailed();
            return nullptr;
        }
    }
    assert(s.Buffer() != nullptr);
    // Taken only after Grow, which may have moved the buffer.
    uint8_t* at = s.Buffer() + s.WritePosition();
    s.SetWritePosition(s.WritePosition() + n);
    return at;
}

// Copies the value's bytes in host order, here for single bytes and doubles; the 16- and 32-bit
// writers order theirs by shifts. memcpy is needed because the position may be unaligned for T.
template <typename T>
BinaryStream& WriteValue(BinaryStream& s, T v) {
    if (uint8_t* at = TakeForWrite(s, sizeof v)) {
        std::memcpy(at, &v, sizeof v);
    }
    return s;
}

template <typename T>
BinaryStream& ReadValue(BinaryStream& s, T& v) {
    if (const uint8_t* at = TakeForRead(s, sizeof v)) {
        std::memcpy(&v, at, sizeof v);
    }
    return s;
}

uint32_t Le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// The compact 32-bit forms: the length from the low bits of the first byte;
// `sign` fills the bytes above the last one read with its top bit.
template <bool sign>
BinaryStream& ReadCompact32(BinaryStream& s, uint32_t& v) {
    const uint8_t* p = PeekRoom(s, 4);
    if (p == nullptr) {
        return s;
    }
    int32_t length;
    int32_t shift;
    uint32_t raw;
    // The lowest set bit among the first three picks the form: 1, 2 or 3 bytes carry 7, 14 or 21
    // value bits, and with none set 4 bytes carry 29. Bytes 06 01 have bit 1 set, so raw is 0x0106
    // and the value is 0x0106 >> 2 = 65.
    if (p[0] & 1) {
        length = 1;
        shift = 1;
        raw = p[0];
    } else if (p[0] & 2) {
        length = 2;
        shift = 2;
        raw = Le16(p);
    } else if (p[0] & 4) {
        length = 3;
        shift = 3;
        raw = Le16(p) | static_cast<uint32_t>(p[2]) << 16;
    } else {
        length = 4;
        shift = 3;
        raw = Le16(p) | Le16(p + 2) << 16;
    }
    int32_t word = static_cast<int32_t>(raw);
    // The top bit of the last byte read is moved to bit 31 and spread back down by the arithmetic
    // shift. A lone FF has 24 unused bits and becomes -1, which stays -1 after the final shift by
    // 1; without sign it gives 127.
    if (sign && length < 4) {
        const int unused = 32 - 8 * length;
        word = static_cast<int32_t>(raw << unused) >> unused;
    }
    v = static_cast<uint32_t>(word >> shift);
    s.SetReadPosition(s.ReadPosition() + length);
    return s;
}

}  // namespace

void BinaryStream::StreamAttach(uint8_t* buffer, int32_t capacity) {
    buffer_ = buffer;
    capacity_ = capacity;
    read_position_ = 0;
    write_position_ = 0;
}

void BinaryStream::StreamReattach(uint8_t* buffer, int32_t capacity) {
    // Capacity 0 means there is no earlier content, so positions restart. Otherwise they are kept,
    // and the new buffer must hold the same bytes at the same offsets.
    if (capacity_ == 0) {
        StreamAttach(buffer, capacity);
        return;
    }
    buffer_ = buffer;
    capacity_ = capacity;
}

bool StreamCheckCount(BinaryStream& s, uint64_t count, uint32_t element_bytes) {
    const uint64_t readable = static_cast<uint64_t>(std::max<int64_t>(s.ReadableBytes(), 0));
    // Divides instead of multiplying, so a huge count cannot overflow and pass. With 10 readable
    // bytes and 4-byte elements the limit is 2, so a count of 3 fails; an element size of 0 is
    // treated as 1.
    if (count <= readable / std::max<uint32_t>(element_bytes, 1)) {
        return true;
    }
    s.SetFailed();
    return false;
}

BinaryStream& StreamWriteU8(BinaryStream& s, uint8_t v) {
    return WriteValue(s, v);
}

BinaryStream& StreamWriteU16(BinaryStream& s, uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    if (uint8_t* at = TakeForWrite(s, 2)) {
        std::memcpy(at, bytes, 2);
    }
    return s;
}

BinaryStream& StreamWriteU32(BinaryStream& s, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    if (uint8_t* at = TakeForWrite(s, 4)) {
        std::memcpy(at, bytes, 4);
    }
    return s;
}

BinaryStream& StreamWrite64(BinaryStream& s, double v) {
    static_assert(sizeof v == 8);
    return WriteValue(s, v);
}

// ReadEnumU16 restores the sign, so values from -32768 to 32767 survive the round trip; 40000
// would come back as -25536.
BinaryStream& WriteEnumU16(BinaryStream& s, int32_t v) {
    return StreamWriteU16(s, static_cast<uint16_t>(v));
}

BinaryStream& WriteU16Pair(BinaryStream& s, const U16Pair& v) {
    StreamWriteU16(s, v.first);
    return StreamWriteU16(s, v.second);
}

BinaryStream& WriteU32Pair(BinaryStream& s, const U32Pair& v) {
    StreamWriteU32(s, v.first);
    return StreamWriteU32(s, v.second);
}

BinaryStream& WriteU16Quad(BinaryStream& s, const U16Quad& v) {
    StreamWriteU16(s, v.a);
    StreamWriteU16(s, v.b);
    StreamWriteU16(s, v.c);
    return StreamWriteU16(s, v.d);
}

BinaryStream& StreamReadU8(BinaryStream& s, uint8_t& v) {
    return ReadValue(s, v);
}

BinaryStream& StreamReadU8(BinaryStream& s, int8_t& v) {
    return ReadValue(s, v);
}

BinaryStream& StreamReadBool(BinaryStream& s, bool& v) {
    if (const uint8_t* at = TakeForRead(s, 1)) {
        // Compared with 0 instead of copied, since a bool must not hold a byte other than 0 or 1.
        v = *at != 0;
    }
    return s;
}

BinaryStream& StreamReadU16(BinaryStream& s, uint16_t& v) {
    if (const uint8_t* at = TakeForRead(s, 2)) {
        v = static_cast<uint16_t>(Le16(at));
    }
    return s;
}

BinaryStream& StreamReadU16(BinaryStream& s, int16_t& v) {
    if (const uint8_t* at = TakeForRead(s, 2)) {
        v = static_cast<int16_t>(Le16(at));
    }
    return s;
}

BinaryStream& StreamReadU32(BinaryStream& s, uint32_t& v) {
    if (const uint8_t* at = TakeForRead(s, 4)) {
        v = Le16(at) | Le16(at + 2) << 16;
    }
    return s;
}

BinaryStream& StreamReadU32(BinaryStream& s, int32_t& v) {
    if (const uint8_t* at = TakeForRead(s, 4)) {
        v = static_cast<int32_t>(Le16(at) | Le16(at + 2) << 16);
    }
    return s;
}

BinaryStream& StreamRead64(BinaryStream& s, double& v) {
    return ReadValue(s, v);
}

bool StreamReadCount(BinaryStream& s, uint32_t& v) {
    const uint8_t* at = TakeForRead(s, 4);
    if (at == nullptr) {
        return false;
    }
    v = Le16(at) | Le16(at + 2) << 16;
    return true;
}

BinaryStream& ReadEnumU16(BinaryStream& s, int32_t& v) {
    if (const uint8_t* at = TakeForRead(s, 2)) {
        v = static_cast<int16_t>(Le16(at));
    }
    return s;
}

BinaryStream& ReadEnumU16(BinaryStream& s, uint32_t& v) {
    if (const uint8_t* at = TakeForRead(s, 2)) {
        // The signed steps spread bit 15 upward before the value turns unsigned: 0xFFFE becomes
        // 0xFFFFFFFE.
        v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Le16(at))));
    }
    return s;
}

// The halves are read separately, so a pair may span a refill, and data that ends between them
// leaves first new and second old. The 32-bit pair and the quads behave likewise.
BinaryStream& ReadU16Pair(BinaryStream& s, U16Pair& v) {
    StreamReadU16(s, v.first);
    return StreamReadU16(s, v.second);
}

BinaryStream& ReadU32Pair(BinaryStream& s, U32Pair& v) {
    StreamReadU32(s, v.first);
    return StreamReadU32(s, v.second);
}

BinaryStream& ReadU16Quad(BinaryStream& s, U16Quad& v) {
    StreamReadU16(s, v.a);
    StreamReadU16(s, v.b);
    StreamReadU16(s, v.c);
    return StreamReadU16(s, v.d);
}

BinaryStream& ReadU32Quad(BinaryStream& s, U32Quad& v) {
    StreamReadU32(s, v.a);
    StreamReadU32(s, v.b);
    StreamReadU32(s, v.c);
    return StreamReadU32(s, v.d);
}

// Unlike a single value, a run may span several buffers. For 10 bytes with 4 left in the buffer,
// it copies 4, refills and copies up to 6 more. PeekRoom guarantees at least one byte per pass, so
// the loop advances; if data runs out, the rest of the destination is untouched and the stream is
// failed.
BinaryStream& StreamReadBytes(BinaryStream& s, void* destination, int32_t n) {
    auto* out = static_cast<uint8_t*>(destination);
    while (n > 0) {
        if (PeekRoom(s, 1) == nullptr) {
            break;
        }
        const int32_t chunk = std::min(n, s.Capacity() - s.ReadPosition());
        std::memcpy(out, s.Buffer() + s.ReadPosition(), static_cast<size_t>(chunk));
        s.SetReadPosition(s.ReadPosition() + chunk);
        out += chunk;
        n -= chunk;
    }
    return s;
}

BinaryStream& ReadCompactI16(BinaryStream& s, int16_t& v) {
    if (const uint8_t* p = PeekRoom(s, 3)) {
        s.SetReadPosition(s.ReadPosition() + DecodeCompactI16(p, v));
    }
    return s;
}

BinaryStream& ReadCompactU16(BinaryStream& s, uint16_t& v) {
    if (const uint8_t* p = PeekRoom(s, 3)) {
        // FF announces a two-byte value: FF 2C 01 gives 300 and takes 3 bytes, while 2C alone
        // gives 44 and takes 1. The value 255 itself therefore needs the long form.
        if (p[0] == 0xFF) {
            v = static_cast<uint16_t>(Le16(p + 1));
            s.SetReadPosition(s.ReadPosition() + 3);
        } else {
            v = p[0];
            s.SetReadPosition(s.ReadPosition() + 1);
        }
    }
    return s;
}

BinaryStream& ReadCompactI16Pair(BinaryStream& s, int16_t& x, int16_t& y) {
    // Six bytes cover two longest forms, so the second decode, starting at offset 1 or 3, stays
    // inside the peeked room.
    if (const uint8_t* p = PeekRoom(s, 6)) {
        int32_t length = DecodeCompactI16(p, x);
        length += DecodeCompactI16(p + length, y);
        s.SetReadPosition(s.ReadPosition() + length);
    }
    return s;
}

BinaryStream& ReadCompactU32(BinaryStream& s, uint32_t& v) {
    return ReadCompact32<false>(s, v);
}

BinaryStream& ReadCompactI32(BinaryStream& s, int32_t& v) {
    // Starts from the old value, so that a failed read writes it back unchanged.
    uint32_t raw = static_cast<uint32_t>(v);
    ReadCompact32<true>(s, raw);
    v = static_cast<int32_t>(raw);
    return s;
}

// Each field keeps its low 16 bits: 0x00012345 becomes 0x2345.
U16Pair CopyU16Pair(const U32Pair& source) {
    return {static_cast<uint16_t>(source.first), static_cast<uint16_t>(source.second)};
}

}  // namespace qp
