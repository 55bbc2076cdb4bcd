// The pictures of the drawing layer (platform/gdi bitmaps) as Qt images, for
// showing them on screen and handing them to the clipboard.
#pragma once

#include <QImage>

#include "platform/gdi/bitmap.h"

namespace platform {

// An opaque copy; an empty bitmap gives a null image.
[[nodiscard]] QImage ToQImage(const Bitmap& bitmap);
// The image's colours without alpha; a null image, or one larger than a
// bitmap may be, gives an empty bitmap.
[[nodiscard]] Bitmap FromQImage(const QImage& image);

}  // namespace platform
