// PNG encoding with zlib: signature, IHDR, one IDAT, IEND.
#include "testsupport/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace testsupport {
namespace {

// PNG stores its numbers high byte first: 320 (0x140) becomes 0, 0, 1, 64.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, hence `start` is taken after the length is written.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

// Gives an empty vector for unusable arguments or failed compression, which WritePngRgb takes as
// failure. The stride may exceed the row's 3 * width bytes; the surplus is left out of the
// picture.
std::vector<uint8_t> EncodePngRgb(int width, int height, const uint8_t* rgb, size_t stride) {
    if (width <= 0 || height <= 0 || rgb == nullptr || stride < static_cast<size_t>(width) * 3) {
        return {};
    }
    std::vector<uint8_t> raw;
    // Each row takes one filter byte besides its pixels: 2 x 2 pixels make 2 * (6 + 1) = 14 bytes.
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* row = rgb + static_cast<size_t>(y) * stride;
        raw.insert(raw.end(), row, row + static_cast<size_t>(width) * 3);
    }
    // packed_size goes into compress2 as the room available and comes back as the bytes used, so
    // the buffer is cut to it afterwards.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    packed.resize(packed_size);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, size_t stride) {
    const std::vector<uint8_t> png = EncodePngRgb(width, height, rgb, stride);
    if (png.empty()) {
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes
    // buffered data, so its failure counts as a failed write.
    return (std::fclose(f) == 0) && written;
}

}  // namespace testsupport
