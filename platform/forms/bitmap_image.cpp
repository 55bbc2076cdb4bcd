/*
 * Copies pixels one by one between the drawing layer's bitmaps and Qt's 32-bit RGB images, after
 * settling empty input, so that a result shares no pixel memory with its source.
 */
#include "platform/forms/bitmap_image.h"

#include <cstring>

namespace platform {

QImage ToQImage(const Bitmap& bitmap) {
    if (bitmap.IsEmpty()) {
        return {};
    }
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    const uint32_t* from = bitmap.Bits();
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            // The bitmap's high byte is unused; an RGB32 image wants it full.
            to[x] = 0xFF000000u | (*from++ & 0x00FFFFFFu);
        }
    }
    return image;
}

Bitmap FromQImage(const QImage& image) {
    if (image.isNull()) {
        return Bitmap(0, 0);
    }
    Bitmap bitmap(image.width(), image.height());
    if (bitmap.IsEmpty()) {
        return bitmap;
    }
    // Images in other layouts, a palette image for one, become 32-bit pixels first, so that a row
    // can be read as uint32_t.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const uint32_t p = row[x];
            // A pixel 0xFF102030 becomes RGB(0x10, 0x20, 0x30).
            bitmap.SetPixel(x, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    }
    return bitmap;
}

}  // namespace platform
