/*
 * Sends text, numbered byte formats and a picture through Clipboard and reads them back. Clipboard
 * is one shared state with static calls, so each test begins with Clear to drop what an earlier
 * one left.
 */
#include "platform/forms/clipboard.h"

#include <gtest/gtest.h>

#include "testsupport/clipboard_picture.h"

namespace platform {
namespace {

TEST(Clipboard, TextRoundTrip) {
    Clipboard::Clear();
    EXPECT_FALSE(Clipboard::GetFormat(vbCFText));
    EXPECT_EQ(Clipboard::GetText(), "");
    // The tabs, CR LF pairs and the two-byte UTF-8 letter must come back byte for byte, with no
    // line-end conversion.
    const std::string records = "Wpt\t1\tCAMP*\r\nWpt\t2\tL\xC3\xA4ke\r\n";
    Clipboard::SetText(records);
    EXPECT_TRUE(Clipboard::GetFormat(vbCFText));
    EXPECT_EQ(Clipboard::GetText(), records);
    Clipboard::SetText("");
    EXPECT_EQ(Clipboard::GetText(), "");
}

TEST(Clipboard, OwnFormatRoundTripBesideText) {
    Clipboard::Clear();
    // Bytes as they stand: 8-bit text, a zero inside, no terminator added.
    const std::vector<uint8_t> bytes = {'W', 'p', 't', 0, 0xE9, ' ', ' '};
    EXPECT_TRUE(Clipboard::SetData(1002, bytes));
    // Setting text after the bytes must add to the clipboard, not replace it: both are read back
    // below.
    Clipboard::SetText("caption");
    EXPECT_TRUE(Clipboard::GetFormat(1002));
    EXPECT_FALSE(Clipboard::GetFormat(1008));
    EXPECT_EQ(Clipboard::GetData(1002), bytes);
    EXPECT_TRUE(Clipboard::GetData(1008).empty());
    EXPECT_EQ(Clipboard::GetText(), "caption");
    // The system's numbers are not the program's to fill.
    EXPECT_FALSE(Clipboard::SetData(vbCFText, bytes));
    EXPECT_FALSE(Clipboard::SetData(-1, bytes));
    EXPECT_TRUE(Clipboard::GetData(vbCFText).empty());
    EXPECT_NE(OwnFormatMimeType(1002), OwnFormatMimeType(1006));
    Clipboard::Clear();
    EXPECT_FALSE(Clipboard::GetFormat(1002));
}

TEST(Clipboard, APictureAndItsCaptionTogether) {
    Clipboard::Clear();
    Bitmap map(3, 2, RGB(10, 20, 30));
    // The corner opposite (0, 0) in a 3 by 2 picture, so a flipped or shifted copy fails the pixel
    // checks below.
    map.SetPixel(2, 1, RGB(200, 100, 0));
    Clipboard::SetPicture(map);
    Clipboard::SetText("Master Map");
    EXPECT_TRUE(Clipboard::GetFormat(vbCFBitmap));
    EXPECT_EQ(Clipboard::GetText(), "Master Map");
    const Bitmap back = testsupport::ClipboardPicture();
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    EXPECT_EQ(back.Pixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(back.Pixel(2, 1), RGB(200, 100, 0));
    Clipboard::Clear();
    EXPECT_TRUE(testsupport::ClipboardPicture().IsEmpty());
}

}  // namespace
}  // namespace platform
