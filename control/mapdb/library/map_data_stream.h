// MapDataStream: the reading stream over the bytes of a map library, or over
// one block of them. Every offset, count and length in a library comes from
// the file, so the stream knows where its bytes end: a seek or a read beyond
// them marks it bad instead of reading something else.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// Zero bytes kept after the data so that the compact readers, which look at
// their longest form before they read, can take a short value at the very end.
inline constexpr uint32_t kMapDataPadding = 8;

// A counted copy of map library bytes with the zero padding behind them.
struct MapBytes {
    CountedPtr<uint8_t> data;
    uint32_t size = 0;
};

// A copy of `size` bytes; false (bytes empty) when the heap cannot hold them.
[[nodiscard]] bool MapBytesFromData(MapBytes& bytes, const void* data, uint32_t size);
// The bytes [offset, offset + size) of another copy; false when they do not
// lie inside it or cannot be held.
[[nodiscard]] bool MapBytesSlice(MapBytes& slice, const MapBytes& from, uint32_t offset, uint32_t size);

class MapDataStream : public BinaryStream {
public:
    MapDataStream() = default;
    explicit MapDataStream(const MapBytes& bytes) { Attach(bytes); }

    void Attach(const MapBytes& bytes);
    // Positions the next read; an offset past the end marks the stream bad.
    void Seek(uint64_t offset);
    [[nodiscard]] uint32_t Position() const { return static_cast<uint32_t>(read_position_); }
    [[nodiscard]] uint32_t Size() const { return bytes_.size; }
    // True once a read or seek went past the end of the data.
    [[nodiscard]] bool Bad() const { return Failed() || static_cast<uint32_t>(read_position_) > bytes_.size; }

    // All data is in the buffer from the start.
    [[nodiscard]] bool Refill() override { return false; }
    void Grow() override {}
    // Negative once a read has run into the padding.
    [[nodiscard]] int64_t ReadableBytes() const override {
        return static_cast<int64_t>(bytes_.size) - read_position_;
    }

private:
    MapBytes bytes_;
};

// True when the stream failed or ran past its data.
[[nodiscard]] inline bool MapStreamBad(const BinaryStream& s) {
    return s.Failed() || s.ReadableBytes() < 0;
}

}  // namespace qp
