// An 8-bit device-independent bitmap through a memory context onto another
// context, and the numbers by which contexts are named.
#include "platform/gdi/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/raster_ops.h"

namespace platform {
namespace {

// A 3 x 2 bitmap, top down or bottom up, rows padded to 4 bytes, three colours.
std::vector<uint8_t> Dib(bool top_down) {
    BITMAPINFOHEADER h;
    h.biWidth = 3;
    h.biHeight = top_down ? -2 : 2;
    h.biBitCount = 8;
    h.biClrUsed = 3;
    // The last 8 bytes are the pixels: two rows of 3 bytes, each padded to 4.
    std::vector<uint8_t> block(sizeof h + 3 * sizeof(RGBQUAD) + 8);
    std::memcpy(block.data(), &h, sizeof h);
    // The bytes of an RGBQUAD run blue, green, red, reserved, so index 1 is red and index 2 is
    // blue.
    const RGBQUAD colours[] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
    std::memcpy(block.data() + sizeof h, colours, sizeof colours);
    // The 0xEE bytes are row padding. A reader that stepped 3 bytes a row instead of 4 would take
    // one for a pixel and shift the second row.
    const uint8_t rows[] = {1, 2, 0, 0xEE, 2, 1, 7, 0xEE};
    std::memcpy(block.data() + sizeof h + sizeof colours, rows, sizeof rows);
    return block;
}

TEST(Dib, RowsReachTheContextThroughTheColourTable) {
    for (const bool top_down : {true, false}) {
        const std::vector<uint8_t> block = Dib(top_down);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(block.data());
        Bitmap target(5, 3, RGB(9, 9, 9));
        DeviceContext dc(target);
        // CBM_INIT asks for the pixels to be filled in at creation; they start behind the header
        // and the three table entries.
        HBITMAP bitmap = CreateDIBitmap(dc.Handle(), &info->bmiHeader, CBM_INIT,
                                        block.data() + sizeof(BITMAPINFOHEADER) + 3 * sizeof(RGBQUAD), info,
                                        DIB_RGB_COLORS);
        ASSERT_NE(bitmap, nullptr);
        HDC memory = CreateCompatibleDC(nullptr);
        HBITMAP old = SelectObject(memory, bitmap);
        ASSERT_NE(old, nullptr);
        EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
        // The copy covers columns 1 to 3 of rows 1 and 2 in a 5 x 3 target, which leaves a grey
        // border for the checks at the end of the loop.
        ASSERT_TRUE(BitBlt(dc.Handle(), 1, 1, 3, 2, memory, 0, 0, SRCCOPY));
        // The first bitmap has to go back before the deletes: SelectObject hands out the one it
        // displaces, and a bitmap can be deleted only once no context has it selected.
        EXPECT_EQ(SelectObject(memory, old), bitmap);
        EXPECT_TRUE(DeleteDC(memory));
        EXPECT_TRUE(DeleteObject(bitmap));
        const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), grey = RGB(9, 9, 9);
        // The first row in memory is the top one when the height is negative;
        // colour 7 lies past the table and reads as black.
        const COLORREF top[] = {red, blue, 0}, bottom[] = {blue, red, 0};
        for (int x = 0; x < 3; ++x) {
            // Top down, the indices 1, 2, 7 land on row 1 as red, blue, black and 2, 1, 7 on row
            // 2; bottom up, the two rows change places.
            EXPECT_EQ(target.Pixel(1 + x, 1), top_down ? top[x] : bottom[x]) << x;
            EXPECT_EQ(target.Pixel(1 + x, 2), top_down ? bottom[x] : top[x]) << x;
        }
        EXPECT_EQ(target.Pixel(0, 1), grey);
        EXPECT_EQ(target.Pixel(4, 1), grey);
        EXPECT_EQ(target.Pixel(1, 0), grey);
    }
}

TEST(Dib, OnlyWhatWasMadeHereIsSelectedOrDeleted) {
    Bitmap surface(2, 2);
    DeviceContext dc(surface);
    BITMAPINFOHEADER h;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biBitCount = 24;
    EXPECT_EQ(CreateDIBitmap(dc.Handle(), &h, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
    // The depth is made valid again so that the colour count alone can cause the next refusal: 257
    // is one more than an 8-bit index can name.
    h.biBitCount = 8;
    h.biClrUsed = 257;
    EXPECT_EQ(CreateDIBitmap(dc.Handle(), &h, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
    // The count is reset for the same reason, which leaves the zero width as the one bad field.
    h.biClrUsed = 0;
    h.biWidth = 0;
    EXPECT_EQ(CreateDIBitmap(dc.Handle(), &h, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
    // The surface has a fitting type but did not come from CreateDIBitmap, nor the context from
    // CreateCompatibleDC. Their owners are the local objects here, so selecting or deleting them
    // through handles is refused.
    EXPECT_EQ(SelectObject(dc.Handle(), &surface), nullptr);
    EXPECT_FALSE(DeleteDC(dc.Handle()));
    EXPECT_FALSE(DeleteObject(&surface));
}

TEST(DeviceContextNumbers, NameLivingContextsOnly) {
    Bitmap surface(1, 1);
    int32_t number = 0;
    {
        DeviceContext a(surface);
        DeviceContext b(surface);
        EXPECT_NE(a.Number(), 0);
        EXPECT_NE(a.Number(), b.Number());
        EXPECT_EQ(DeviceContextFromNumber(a.Number()), a.Handle());
        EXPECT_EQ(DeviceContextFromNumber(b.Number()), b.Handle());
        // The number is kept past the block in which its context dies, so that the lookup below
        // must give null and not a handle to a destroyed object.
        number = a.Number();
    }
    EXPECT_EQ(DeviceContextFromNumber(number), nullptr);
    EXPECT_EQ(DeviceContextFromNumber(0), nullptr);
    EXPECT_EQ(DeviceContextFromNumber(-5), nullptr);
}

}  // namespace
}  // namespace platform
