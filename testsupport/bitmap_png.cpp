/*
 * Unpacks the bitmap's 32-bit words into 3-byte pixels, rows packed without padding, and leaves
 * encoding and writing to WritePngRgb.
 */
#include "testsupport/bitmap_png.h"

#include <cstdint>
#include <vector>

#include "testsupport/png_writer.h"

namespace testsupport {

bool WriteBitmapPng(const platform::Bitmap& bitmap, const std::string& path) {
    if (bitmap.IsEmpty()) {
        return false;
    }
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 3);
    const uint32_t* word = bitmap.Bits();
    for (int64_t i = 0; i < int64_t{bitmap.Width()} * bitmap.Height(); ++i, ++word) {
        // Red is in bits 16 to 23, green in 8 to 15, blue in the low byte; the top byte is
        // dropped: 0x00FF8040 gives 255, 128, 64.
        rgb.push_back(static_cast<uint8_t>(*word >> 16));
        rgb.push_back(static_cast<uint8_t>(*word >> 8));
        rgb.push_back(static_cast<uint8_t>(*word));
    }
    return WritePngRgb(path, bitmap.Width(), bitmap.Height(), rgb.data(), static_cast<size_t>(bitmap.Width()) * 3);
}

}  // namespace testsupport
