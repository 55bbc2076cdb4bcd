// What the tests of the drawing surfaces read of a bitmap's pixel store:
// whether two bitmaps hold one set of pixels, and how many rows a bitmap
// holds apart from the pixels that it shares. Neither shows in what is drawn;
// they tell that a copy cost nothing and that a mark copied only its rows.
#pragma once

#include "platform/gdi/bitmap.h"

namespace platform {

struct BitmapProbe {
    // Whether the two hold one set of pixels, which a write to either parts.
    [[nodiscard]] static bool SharePixels(const Bitmap& a, const Bitmap& b) {
        return a.bits_ != nullptr && a.bits_ == b.bits_ && a.own_rows_ == 0 && b.own_rows_ == 0;
    }
    [[nodiscard]] static int RowsOfItsOwn(const Bitmap& bitmap) { return bitmap.own_rows_; }
};

}  // namespace platform
