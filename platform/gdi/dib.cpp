/*
 * Turns 8-bit palette bitmaps into Bitmaps of colour words, and makes memory contexts through
 * which BitBlt can copy them elsewhere. One registry behind a mutex owns both kinds of object, and
 * a handle is simply the object's address. DeleteDC and DeleteObject look the handle up there
 * before they touch what it points at. A bitmap must be selected out of its memory context, or
 * that context deleted, before DeleteObject will take it.
 */
#include "platform/gdi/dib.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/raster_ops.h"

namespace platform {
namespace {

// The order of the members matters: `dc` refers to `own`, so `own` is built first and destroyed
// last.
struct MemoryContext {
    Bitmap own{1, 1};
    DeviceContext dc{own};
};

// What CreateCompatibleDC and CreateDIBitmap made: only these are deleted,
// selected or counted, so a handle of something else is refused.
struct MadeObjects {
    std::mutex mutex;
    std::unordered_map<HDC, std::unique_ptr<MemoryContext>> contexts;
    std::unordered_map<HBITMAP, std::unique_ptr<Bitmap>> bitmaps;
};

MadeObjects& Made() {
    static MadeObjects made;
    return made;
}

}  // namespace

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, uint32_t init, const void* bits, const BITMAPINFO* info,
                       uint32_t usage) {
    // INT32_MIN is refused because the height is negated further down, and its positive
    // counterpart does not fit an int32_t.
    if (header == nullptr || header->biBitCount != 8 || header->biCompression != BI_RGB || header->biWidth <= 0 ||
        header->biHeight == 0 || header->biHeight == INT32_MIN || header->biClrUsed > 256 ||
        usage != DIB_RGB_COLORS) {
        return nullptr;
    }
    const int width = header->biWidth;
    const bool top_down = header->biHeight < 0;
    const int height = top_down ? -header->biHeight : header->biHeight;
    auto bitmap = std::make_unique<Bitmap>(width, height);
    if (bitmap->IsEmpty()) {
        return nullptr;
    }
    if ((init & CBM_INIT) != 0) {
        if (bits == nullptr || info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
            return nullptr;
        }
        // A count of 0 stands for the full 256 entries. This count comes from `info`, not from the
        // `header` checked above, so the loop also stops at the size of `words`.
        const uint32_t colours = info->bmiHeader.biClrUsed != 0 ? info->bmiHeader.biClrUsed : 256;
        // The colour table follows the header in the caller's block; an index
        // past it is black.
        const auto* table = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
        std::array<uint32_t, 256> words{};
        for (uint32_t i = 0; i < colours && i < words.size(); ++i) {
            // Copied bytewise because the table starts wherever biSize puts it, which need not
            // suit an RGBQUAD pointer.
            RGBQUAD c;
            std::memcpy(&c, table + sizeof(RGBQUAD) * i, sizeof(RGBQUAD));
            words[i] = DibWord(c);
        }
        const auto* source = static_cast<const uint8_t*>(bits);
        // Rounds the row up to a multiple of 4 bytes: a width of 5 gives 8 / 4 * 4 = 8.
        const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
        for (int row = 0; row < height; ++row) {
            const uint8_t* line = source + stride * static_cast<size_t>(row);
            // Bottom-up bits begin with the lowest row: with a height of 3, source row 0 goes to
            // row 2 of the bitmap.
            uint32_t* out = bitmap->Row(top_down ? row : height - 1 - row);
            for (int x = 0; x < width; ++x) {
                out[x] = words[line[x]];
            }
        }
    }
    MadeObjects& made = Made();
    std::lock_guard<std::mutex> guard(made.mutex);
    // Taken before the move below empties the pointer; the Bitmap itself stays at this address.
    HBITMAP handle = bitmap.get();
    made.bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

HDC CreateCompatibleDC(HDC) {
    auto context = std::make_unique<MemoryContext>();
    HDC handle = context->dc.Handle();
    MadeObjects& made = Made();
    std::lock_guard<std::mutex> guard(made.mutex);
    made.contexts.emplace(handle, std::move(context));
    return handle;
}

bool DeleteDC(HDC dc) {
    // Declared before the guard, so it is destroyed after the guard has let go: the context's
    // destructor, which takes the lock of the number table, then runs outside this one.
    std::unique_ptr<MemoryContext> gone;
    MadeObjects& made = Made();
    std::lock_guard<std::mutex> guard(made.mutex);
    const auto found = made.contexts.find(dc);
    if (found == made.contexts.end()) {
        return false;
    }
    gone = std::move(found->second);
    made.contexts.erase(found);
    return true;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    MadeObjects& made = Made();
    std::lock_guard<std::mutex> guard(made.mutex);
    const auto found = made.contexts.find(dc);
    if (bitmap == nullptr || found == made.contexts.end()) {
        return nullptr;
    }
    // The first selection answers the context's own 1 x 1 bitmap. It can be selected back, but
    // DeleteObject refuses it because it is not in `bitmaps`.
    return &dc->SelectSurface(*bitmap);
}

bool DeleteObject(HBITMAP bitmap) {
    MadeObjects& made = Made();
    std::lock_guard<std::mutex> guard(made.mutex);
    const auto found = made.bitmaps.find(bitmap);
    if (found == made.bitmaps.end()) {
        return false;
    }
    // SelectObject takes the same lock, so no memory context can pick the bitmap up between this
    // search and the erase.
    for (const auto& [handle, context] : made.contexts) {
        if (&context->dc.Surface() == bitmap) {
            return false;
        }
    }
    made.bitmaps.erase(found);
    return true;
}

bool BitBlt(HDC dc, int x, int y, int w, int h, HDC source, int sx, int sy, uint32_t rop) {
    return source != nullptr && BitBlt(dc, x, y, w, h, source->Surface(), sx, sy, rop);
}

}  // namespace platform
