// Allocation and byte form of images and bitmaps.
#include "control/graphics/bitmap.h"

#include <utility>

namespace qp {
namespace {

// Widening one side first keeps the product unsigned. The largest, 65535 x 65535 = 4294836225,
// still fits in 32 bits.
uint32_t PixelCount(GRSize size) {
    return static_cast<uint32_t>(size.width) * size.height;
}

}  // namespace

bool GRImageMake(GRImage& image, GRSize size) {
    // The old block is let go before the new one is requested, and a failed request leaves the
    // image empty.
    image = GRImage{};
    // An empty size such as 5 x 0 keeps its sides and succeeds, so success does not imply a block.
    if (PixelCount(size) == 0) {
        image.width = size.width;
        image.height = size.height;
        return true;
    }
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(PixelCount(size));
    if (!block) {
        return false;
    }
    GRImageShare(image, size, std::move(block));
    return true;
}

void GRImageShare(GRImage& image, GRSize size, CountedPtr<uint8_t> block) {
    image.pixels = std::move(block);
    image.width = size.width;
    image.height = size.height;
}

bool GRBitmapSetSize(GRBitmap& bitmap, GRSize size) {
    if (PixelCount(size) == 0) {
        GRBitmapSetSize(bitmap, size, nullptr);
        return true;
    }
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(PixelCount(size));
    if (!block) {
        GRBitmapSetSize(bitmap, GRSize{}, nullptr);
        return false;
    }
    GRBitmapSetSize(bitmap, size, std::move(block));
    return true;
}

// Setting the stride to the width means rows without padding, which lets ReadGRBitmap fill the
// block in one read.
void GRBitmapSetSize(GRBitmap& bitmap, GRSize size, CountedPtr<uint8_t> block) {
    bitmap.pixels = std::move(block);
    bitmap.width = size.width;
    bitmap.height = size.height;
    bitmap.stride = size.width;
    bitmap.row_length = size.width;
}

BinaryStream& WriteGRBitmap(BinaryStream& s, const GRBitmap& bitmap) {
    StreamWriteU16(s, bitmap.width);
    StreamWriteU16(s, bitmap.height);
    // Rows are fetched through Row, so bytes between the width and a larger stride stay out of the
    // stream.
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < bitmap.width; ++x) {
            StreamWriteU8(s, row[x]);
        }
    }
    return s;
}

BinaryStream& ReadGRBitmap(BinaryStream& s, GRBitmap& bitmap) {
    GRSize size;
    StreamReadU16(s, size.width);
    StreamReadU16(s, size.height);
    // The order matters: the pixel count is checked against the stream before GRBitmapSetSize
    // allocates for it.
    if (s.Failed() || !StreamCheckCount(s, PixelCount(size), 1) || !GRBitmapSetSize(bitmap, size)) {
        GRBitmapSetSize(bitmap, GRSize{}, nullptr);
        s.SetFailed();
        return s;
    }
    if (PixelCount(size) != 0) {
        StreamReadBytes(s, bitmap.pixels.Get(), static_cast<int32_t>(PixelCount(size)));
    }
    return s;
}

}  // namespace qp
