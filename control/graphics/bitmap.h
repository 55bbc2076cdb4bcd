// The pixel records of the graphics module: GRImage, the form in which callers
// hand pixels in (rows without padding), and GRBitmap, the pixels of a canvas
// or of a registered symbol (rows a stride apart). Both keep their pixels in a
// counted block of one palette index per pixel.
#pragma once

#include <cstdint>

#include "control/graphics/graphics_types.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

struct GRImage {
    CountedPtr<uint8_t> pixels;
    uint16_t width = 0;
    uint16_t height = 0;

    [[nodiscard]] GRSize Size() const { return {width, height}; }
};

// A new block of width x height bytes (not cleared); an empty size leaves the
// block null. False, with the image left empty, when the heap cannot hold it.
[[nodiscard]] bool GRImageMake(GRImage& image, GRSize size);
// Shares a block that holds at least width x height bytes.
void GRImageShare(GRImage& image, GRSize size, CountedPtr<uint8_t> block);

struct GRBitmap {
    CountedPtr<uint8_t> pixels;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t stride = 0;
    int32_t row_length = 0;

    [[nodiscard]] GRSize Size() const { return {width, height}; }
    [[nodiscard]] uint8_t* Row(int32_t y) const { return pixels.Get() + y * stride; }
};

// A new block of width x height bytes, or none when either is 0. False, with
// the bitmap left empty (0 x 0, no block), when the heap cannot hold it.
[[nodiscard]] bool GRBitmapSetSize(GRBitmap& bitmap, GRSize size);
// Adopts a block that holds at least width x height bytes.
void GRBitmapSetSize(GRBitmap& bitmap, GRSize size, CountedPtr<uint8_t> block);

// Byte form: u16 width, u16 height, then the pixels row by row.
BinaryStream& WriteGRBitmap(BinaryStream& s, const GRBitmap& bitmap);
// A size whose pixels the stream does not hold, or that the heap cannot hold,
// leaves the bitmap empty and marks the stream failed.
BinaryStream& ReadGRBitmap(BinaryStream& s, GRBitmap& bitmap);

}  // namespace qp
