#include "control/automation/canvas_copy.h"

#include <cstring>

#include "control/graphics/palette.h"
#include "control/runtime/sync/recursive_lock.h"
#include "platform/gdi/raster_ops.h"

namespace qp {

std::vector<uint8_t> CanvasDib(GRCanvas& canvas) {
    // The plotter writes a frame into its canvas under this lock, so the copy
    // holds either the frame before or the whole new one.
    RecursiveLockGuard guard(canvas.lock);
    const GRBitmap& bitmap = canvas.bitmap;
    const int32_t w = bitmap.width;
    const int32_t h = bitmap.height;
    if (w == 0 || h == 0 || !bitmap.pixels) {
        return {};
    }
    const int32_t stride = DibStride(w);
    std::vector<uint8_t> block(kDibPixelOffset + static_cast<size_t>(stride) * static_cast<size_t>(h));
    platform::BITMAPINFOHEADER header;
    header.biWidth = w;
    header.biHeight = -h;
    header.biBitCount = 8;
    header.biCompression = platform::BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(stride) * static_cast<uint32_t>(h);
    header.biClrUsed = kPaletteSize;
    std::memcpy(block.data(), &header, sizeof header);
    static_assert(sizeof(PaletteEntry) == sizeof(platform::RGBQUAD));
    std::memcpy(block.data() + sizeof header, GraphicsPalette().data(), kPaletteSize * sizeof(PaletteEntry));
    uint8_t* rows = block.data() + kDibPixelOffset;
    if (stride == w && bitmap.stride == w) {
        std::memcpy(rows, bitmap.Row(0), static_cast<size_t>(stride) * static_cast<size_t>(h));
    } else {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(rows + static_cast<size_t>(stride) * static_cast<size_t>(y), bitmap.Row(y),
                        static_cast<size_t>(w));
        }
    }
    return block;
}

bool CopyCanvasToContext(GRCanvas& canvas, platform::HDC dc, int16_t x, int16_t y) {
    const std::vector<uint8_t> block = CanvasDib(canvas);
    if (block.empty() || dc == nullptr) {
        return false;
    }
    platform::BITMAPINFOHEADER header;
    std::memcpy(&header, block.data(), sizeof header);
    const auto* info = reinterpret_cast<const platform::BITMAPINFO*>(block.data());
    platform::HBITMAP bitmap = platform::CreateDIBitmap(dc, &header, platform::CBM_INIT,
                                                        block.data() + kDibPixelOffset, info,
                                                        platform::DIB_RGB_COLORS);
    if (bitmap == nullptr) {
        return false;
    }
    platform::HDC memory = platform::CreateCompatibleDC(nullptr);
    platform::HBITMAP previous = platform::SelectObject(memory, bitmap);
    const bool copied =
        platform::BitBlt(dc, x, y, header.biWidth, -header.biHeight, memory, 0, 0, platform::SRCCOPY);
    (void)platform::SelectObject(memory, previous);
    (void)platform::DeleteDC(memory);
    (void)platform::DeleteObject(bitmap);
    return copied;
}

}  // namespace qp
