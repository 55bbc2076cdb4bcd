// MapDataStream: the reading stream over the bytes of a map library, or over
// one range of them. Every offset, count and length in a library comes from
// the file, so the stream knows where its bytes end: a seek or a read beyond
// them marks it bad instead of reading something else.
//
// Over a library's bytes the stream is the only way to them: it hands its
// readers the bytes a window at a time and charges each byte they take to the
// meter of the piece of work that reads (MapReadBudget), with a fetch for
// each window. Once the meter is spent it hands out nothing more, and its
// readers fail as they do at the end of the data.
#pragma once

#include <cstdint>

#include "control/mapdb/library/map_read_budget.h"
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

// What a window's fetch costs besides its bytes: a seek and a read.
inline constexpr uint64_t kMapFetchCost = 8;

class MapDataStream : public BinaryStream {
public:
    MapDataStream() = default;
    // Over bytes that are not an open library's (a record of a message, a
    // file a tool makes): nothing is charged.
    explicit MapDataStream(const MapBytes& bytes) { Attach(bytes); }
    // Over a library's bytes [start, start + size), positions counted from
    // start; every byte taken is charged to the meter, which outlives the
    // stream.
    MapDataStream(const MapBytes& bytes, uint32_t start, uint32_t size, MapReadBudget& meter);
    MapDataStream(const MapDataStream&) = delete;
    MapDataStream& operator=(const MapDataStream&) = delete;
    ~MapDataStream() override { Settle(); }

    void Attach(const MapBytes& bytes);
    // Positions the next read; an offset past the end marks the stream bad.
    void Seek(uint64_t offset);
    [[nodiscard]] uint32_t Position() const { return static_cast<uint32_t>(read_position_); }
    [[nodiscard]] uint32_t Size() const { return size_; }
    // True once a read or seek went past the end of the data.
    [[nodiscard]] bool Bad() const { return Failed() || static_cast<uint32_t>(read_position_) > size_; }
    // The meter charged, or null.
    [[nodiscard]] MapReadBudget* Meter() const { return meter_; }

    // The next window of bytes, charged; false when the data or the meter has
    // none.
    [[nodiscard]] bool Refill() override;
    void Grow() override {}
    // Negative once a read has run into the padding.
    [[nodiscard]] int64_t ReadableBytes() const override { return static_cast<int64_t>(size_) - read_position_; }

    // For the readers that take a long run of values straight from the bytes:
    // makes up to `bytes` bytes from the position readable at once and
    // answers where they end (the padding behind the data, and behind any
    // range within the library's bytes, stays readable too). Fewer when the
    // data or the meter has fewer. The reader then sets the position where
    // it stopped, at most there.
    [[nodiscard]] uint32_t ReadableRun(uint32_t bytes);
    // Sets the position after a run taken straight from the bytes; past the
    // run's end it marks the stream failed.
    void EndRun(uint32_t position);

    // The bytes [start, end) were paid for as a whole (a block charged as if
    // read, whether its records are read or found in what the library keeps
    // of them): reading them charges the meter nothing more, so that what a
    // piece of work pays does not depend on what earlier ones kept. Until
    // ClearPaid.
    void Paid(uint32_t start, uint32_t end);
    void ClearPaid() { Paid(0, 0); }

private:
    // Charges what the readers took from the window.
    void Settle();

    MapBytes bytes_;
    uint32_t start_ = 0;
    uint32_t size_ = 0;
    // The bytes the buffer holds from its start: the range, and the rest of
    // the library's bytes with the padding behind them.
    uint32_t held_ = 0;
    MapReadBudget* meter_ = nullptr;
    // Where the window the readers take from began.
    uint32_t window_start_ = 0;
    // The range already paid for.
    uint32_t paid_start_ = 0;
    uint32_t paid_end_ = 0;
};

// True when the stream failed or ran past its data.
[[nodiscard]] inline bool MapStreamBad(const BinaryStream& s) {
    return s.Failed() || s.ReadableBytes() < 0;
}

// The counted heap could not hold what a reader needed: the stream fails, and
// the meter of a library's stream ends out of memory, so that what failed is
// not taken for a fault of the file.
void MapStreamOutOfMemory(BinaryStream& s);

}  // namespace qp
