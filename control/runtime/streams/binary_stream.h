// Binary streams: a byte buffer with a read position, a write position and a
// capacity, and the little-endian readers and writers of every byte form in the
// firmware. A subclass supplies more data (Refill) or more room (Grow).
//
// A reader that finds no more data leaves its out value as it was and marks the
// stream failed; a writer whose value does not fit after Grow drops it and marks
// the stream failed. Readers of counts and lengths from outside check them with
// StreamCheckCount before they allocate.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qp {

class StreamBase {
public:
    virtual ~StreamBase() = default;
};

class BinaryStream : public StreamBase {
public:
    BinaryStream() = default;
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Makes more data readable (buffer, capacity and read position may change);
    // false when there is none.
    [[nodiscard]] virtual bool Refill() = 0;
    // Makes room for writing at least one more value.
    virtual void Grow() = 0;
    // Bytes that readers can still take, counting what Refill would bring.
    [[nodiscard]] virtual int64_t ReadableBytes() const = 0;

    [[nodiscard]] int32_t ReadPosition() const { return read_position_; }
    [[nodiscard]] int32_t WritePosition() const { return write_position_; }
    [[nodiscard]] int32_t Capacity() const { return capacity_; }
    [[nodiscard]] uint8_t* Buffer() const { return buffer_; }
    void SetReadPosition(int32_t position) { read_position_ = position; }
    void SetWritePosition(int32_t position) { write_position_ = position; }

    [[nodiscard]] bool Failed() const { return failed_; }
    void SetFailed() { failed_ = true; }
    void ClearFailed() { failed_ = false; }

    // Buffer and capacity set, both positions 0.
    void StreamAttach(uint8_t* buffer, int32_t capacity);
    // With a capacity already: buffer and capacity replaced, positions kept;
    // otherwise as StreamAttach.
    void StreamReattach(uint8_t* buffer, int32_t capacity);

protected:
    int32_t read_position_ = 0;
    int32_t write_position_ = 0;
    int32_t capacity_ = 0;
    uint8_t* buffer_ = nullptr;
    bool failed_ = false;
};

struct U16Pair {
    uint16_t first = 0;
    uint16_t second = 0;
};
struct U32Pair {
    uint32_t first = 0;
    uint32_t second = 0;
};
struct U16Quad {
    uint16_t a = 0, b = 0, c = 0, d = 0;
};
struct U32Quad {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

// True when count values of at least element_bytes bytes each can still be
// read; otherwise the stream is marked failed.
[[nodiscard]] bool StreamCheckCount(BinaryStream& s, uint64_t count, uint32_t element_bytes);

BinaryStream& StreamWriteU8(BinaryStream& s, uint8_t v);
BinaryStream& StreamWriteU16(BinaryStream& s, uint16_t v);
BinaryStream& StreamWriteU32(BinaryStream& s, uint32_t v);
BinaryStream& StreamWrite64(BinaryStream& s, double v);
// An enumeration or 32-bit id as its low 16 bits.
BinaryStream& WriteEnumU16(BinaryStream& s, int32_t v);
BinaryStream& WriteU16Pair(BinaryStream& s, const U16Pair& v);
BinaryStream& WriteU32Pair(BinaryStream& s, const U32Pair& v);
BinaryStream& WriteU16Quad(BinaryStream& s, const U16Quad& v);

BinaryStream& StreamReadU8(BinaryStream& s, uint8_t& v);
BinaryStream& StreamReadU8(BinaryStream& s, int8_t& v);
BinaryStream& StreamReadBool(BinaryStream& s, bool& v);
BinaryStream& StreamReadU16(BinaryStream& s, uint16_t& v);
BinaryStream& StreamReadU16(BinaryStream& s, int16_t& v);
BinaryStream& StreamReadU32(BinaryStream& s, uint32_t& v);
BinaryStream& StreamReadU32(BinaryStream& s, int32_t& v);
BinaryStream& StreamRead64(BinaryStream& s, double& v);
// A u32 count or length: false when the stream had none (the value is then left
// as it was), whatever the stream's failed mark was before.
[[nodiscard]] bool StreamReadCount(BinaryStream& s, uint32_t& v);
// A u16 widened with its sign into a 32-bit field.
BinaryStream& ReadEnumU16(BinaryStream& s, int32_t& v);
BinaryStream& ReadEnumU16(BinaryStream& s, uint32_t& v);
BinaryStream& ReadU16Pair(BinaryStream& s, U16Pair& v);
BinaryStream& ReadU32Pair(BinaryStream& s, U32Pair& v);
BinaryStream& ReadU16Quad(BinaryStream& s, U16Quad& v);
BinaryStream& ReadU32Quad(BinaryStream& s, U32Quad& v);
// Up to n bytes, refilling as needed; stops when no more data comes.
BinaryStream& StreamReadBytes(BinaryStream& s, void* destination, int32_t n);

// The compact integers of the map library format. Each needs room for its
// longest form before it reads.
BinaryStream& ReadCompactI16(BinaryStream& s, int16_t& v);
// A compact I16 at p, whose longest form (3 bytes) the caller knows to lie
// there; returns its length. Readers of long runs of them take them straight
// from the bytes.
inline int32_t DecodeCompactI16(const uint8_t* p, int16_t& v) {
    // Both forms read and one chosen: in map data the two alternate without a
    // pattern that a branch could learn.
    const bool wide = p[0] == 0x80;
    const auto word = static_cast<int16_t>(static_cast<uint16_t>(p[1] | p[2] << 8));
    const auto narrow = static_cast<int16_t>(static_cast<int8_t>(p[0]));
    v = wide ? word : narrow;
    return wide ? 3 : 1;
}
BinaryStream& ReadCompactU16(BinaryStream& s, uint16_t& v);
BinaryStream& ReadCompactI16Pair(BinaryStream& s, int16_t& x, int16_t& y);
BinaryStream& ReadCompactU32(BinaryStream& s, uint32_t& v);
BinaryStream& ReadCompactI32(BinaryStream& s, int32_t& v);

// Typed wrappers: an enumeration travels as the primitive of its width.
template <typename E>
requires std::is_enum_v<E> BinaryStream& StreamWriteU32(BinaryStream& s, E v) {
    return StreamWriteU32(s, static_cast<uint32_t>(v));
}
template <typename E>
requires std::is_enum_v<E> BinaryStream& StreamReadU32(BinaryStream& s, E& v) {
    uint32_t raw = static_cast<uint32_t>(v);
    StreamReadU32(s, raw);
    v = static_cast<E>(raw);
    return s;
}
template <typename E>
requires std::is_enum_v<E> BinaryStream& WriteEnumU16(BinaryStream& s, E v) {
    return WriteEnumU16(s, static_cast<int32_t>(v));
}
template <typename E>
requires std::is_enum_v<E> BinaryStream& ReadEnumU16(BinaryStream& s, E& v) {
    int32_t raw = static_cast<int32_t>(v);
    ReadEnumU16(s, raw);
    v = static_cast<E>(raw);
    return s;
}

// The first 16-bit halves of two consecutive 32-bit fields.
[[nodiscard]] U16Pair CopyU16Pair(const U32Pair& source);

}  // namespace qp
