// Raster operations of a copy onto a device context, whole copies that share
// their pixels until written, and text in a colour.
#include "platform/gdi/raster_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/gdi/pens.h"
#include "platform/gdi/tests/bitmap_probe.h"
#include "platform/gdi/text_out.h"
#include "platform/gdi/tests/gdi_picture.h"

namespace platform {
namespace {

TEST(RasterOps, EachOperationCombinesSourceAndDestinationBitByBit) {
    struct Case {
        uint32_t rop;
        COLORREF expected;
    };
    // The low bytes, 0x0F and 0xAA, already meet in all four pairs of bits, so no two of the
    // operations give the same result. SRCPAINT makes 0xFCF3AF of the two, SRCAND 0xC0300A and
    // SRCINVERT 0x3CC3A5.
    const COLORREF s = 0x00F0F00Fu;
    const COLORREF d = 0x00CC33AAu;
    // Inverting the source also sets the byte above the colour, which the mask takes off again:
    // MERGEPAINT gives 0xCF3FFA and not 0xFFCF3FFA.
    const Case cases[] = {
        {SRCCOPY, s}, {SRCPAINT, s | d}, {SRCAND, s & d}, {SRCINVERT, s ^ d}, {MERGEPAINT, (~s | d) & 0x00FFFFFFu},
    };
    for (const auto& c : cases) {
        // A new target for each case, since most operations read what the destination held before.
        Bitmap target(1, 1, d);
        DeviceContext dc(target);
        EXPECT_TRUE(BitBlt(dc.Handle(), 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, c.rop)) << c.rop;
        EXPECT_EQ(target.Pixel(0, 0), c.expected) << std::hex << c.rop;
    }
    Bitmap target(1, 1, d);
    DeviceContext dc(target);
    EXPECT_FALSE(BitBlt(dc.Handle(), 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, 0x12345678));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, SRCCOPY));
    // Neither refused call, the unknown operation or the null context, may change the pixel.
    EXPECT_EQ(target.Pixel(0, 0), d);
}

TEST(RasterOps, AMaskThenThePictureLeaveEverythingOutsideTheShapeAsItWas) {
    // The mask is black where the symbol is; the picture is the symbol on white.
    Bitmap mask(3, 3, kWhite);
    Bitmap symbol(3, 3, kWhite);
    // The shape is a plus sign: the middle row and the middle column.
    for (int i = 0; i < 3; ++i) {
        mask.SetPixel(i, 1, kBlack);
        mask.SetPixel(1, i, kBlack);
        symbol.SetPixel(i, 1, kRed);
        symbol.SetPixel(1, i, kRed);
    }
    Bitmap target(5, 4, kBlue);
    DeviceContext dc(target);
    // MERGEPAINT ors the inverted mask into the target: white inverts to 0 and leaves the blue,
    // black inverts to all ones and turns the shape white. SRCAND then keeps the blue under the
    // symbol's white and lets red through on the white shape. In the other order red and blue
    // would meet first as black, and the mask would then leave the shape white.
    EXPECT_TRUE(BitBlt(dc.Handle(), 1, 0, 3, 3, mask, 0, 0, MERGEPAINT));
    EXPECT_TRUE(BitBlt(dc.Handle(), 1, 0, 3, 3, symbol, 0, 0, SRCAND));
    EXPECT_RASTER(Picture(target), R"(
        bbrbb
        brrrb
        bbrbb
        bbbbb
    )");
}

TEST(RasterOps, CopiesAreClippedToBothSurfaces) {
    Bitmap source(2, 2, kBlack);
    Bitmap target(3, 3, kWhite);
    DeviceContext dc(target);
    // Of the 2 x 2 copy at (-1, 2) one pixel falls inside, (0, 2), and it comes from (1, 0) of the
    // source: what is cut off at the left moves the source start as well.
    EXPECT_TRUE(BitBlt(dc.Handle(), -1, 2, 2, 2, source, 0, 0, SRCCOPY));
    // From (1, 1) the source has a single pixel left, so the huge size draws (2, 0) and nothing
    // more.
    EXPECT_TRUE(BitBlt(dc.Handle(), 2, 0, 1000000, 1000000, source, 1, 1, SRCCOPY));
    // The rectangle ends at -2000000000 + 2000000000 = 0, just before the first column. A copy
    // that is clipped away completely still returns true.
    EXPECT_TRUE(BitBlt(dc.Handle(), -2000000000, -2000000000, 2000000000, 2000000000, source, 0, 0, SRCCOPY));
    EXPECT_RASTER(Picture(target), R"(
        ..#
        ...
        #..
    )");
}

TEST(RasterOps, ACopyInEachOperationMatchesItPixelByPixelWhereverItLies) {
    Bitmap source(7, 5, kWhite);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The channels change with the column, the row and their sum, so a pixel fetched from
            // the wrong place shows. The largest values, 180, 160 and 100, fit a byte.
            source.SetPixel(x, y, RGB(x * 30, y * 40, (x + y) * 10));
        }
    }
    // What the target holds before the copy, as a function, so that the expected picture can be
    // worked out without reading the target. Over the 6 x 4 pixels each channel stays within 0 to
    // 200.
    const auto under = [](int x, int y) { return RGB(200 - x * 25, 60 + y * 30, x * y * 9); };
    struct Operation {
        uint32_t rop;
        COLORREF (*combine)(COLORREF s, COLORREF d);
    };
    const Operation operations[] = {
        {SRCCOPY, [](COLORREF s, COLORREF) { return s; }},
        {SRCPAINT, [](COLORREF s, COLORREF d) { return s | d; }},
        {SRCAND, [](COLORREF s, COLORREF d) { return s & d; }},
        {SRCINVERT, [](COLORREF s, COLORREF d) { return s ^ d; }},
        {MERGEPAINT, [](COLORREF s, COLORREF d) { return (~s | d) & 0x00FFFFFFu; }},
    };
    struct Case {
        int x, y, w, h, sx, sy;
    };
    // In order: from corner to corner with a source larger than the target, a part inside both, a
    // start above and to the left, an end past the lower right, and an empty width. With {-3, -2,
    // 9, 9, 0, 0} source pixel (3, 2) lands on (0, 0), and the source runs out after target column
    // 3 and row 2.
    const Case cases[] = {{0, 0, 7, 5, 0, 0}, {2, 1, 3, 3, 1, 2}, {-3, -2, 9, 9, 0, 0}, {4, 3, 9, 9, 2, 1}, {1, 1, 0, 4, 0, 0}};
    for (const Operation& op : operations) {
        for (const Case& c : cases) {
            Bitmap target(6, 4);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    target.SetPixel(x, y, under(x, y));
                }
            }
            // Copied before the copy under test runs. Pixels outside the rectangle keep this value
            // and so are compared too.
            Bitmap expected = target;
            for (int j = 0; j < c.h; ++j) {
                for (int i = 0; i < c.w; ++i) {
                    // Both bounds are tested for each pixel, which is slow but leaves no clipping
                    // arithmetic to go wrong in the reference.
                    if (expected.Contains(c.x + i, c.y + j) && source.Contains(c.sx + i, c.sy + j)) {
                        expected.SetPixel(c.x + i, c.y + j,
                                          op.combine(source.Pixel(c.sx + i, c.sy + j), under(c.x + i, c.y + j)));
                    }
                }
            }
            DeviceContext dc(target);
            EXPECT_TRUE(BitBlt(dc.Handle(), c.x, c.y, c.w, c.h, source, c.sx, c.sy, op.rop));
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    ASSERT_EQ(target.Pixel(x, y), expected.Pixel(x, y))
                        << std::hex << op.rop << std::dec << " " << c.x << "," << c.y << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(RasterOps, AWholeCopySharesItsPixelsUntilEitherSideIsWritten) {
    // Four rows part as a whole; forty part a row at a time while few rows
    // are written.
    for (const int h : {4, 40}) {
        // Each call paints a new bitmap that shares nothing with the ones under test. Blue is 7 in
        // each pixel, so none is black and a black write makes a difference; the largest row, 39,
        // gives 39 * 6 = 234, still a byte.
        const auto painted = [h] {
            Bitmap b(6, h, kWhite);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < 6; ++x) {
                    b.SetPixel(x, y, RGB(x * 40, y * 6, 7));
                }
            }
            return b;
        };
        // Every way of reading gives the same pixels: one at a time, a row,
        // all the words, and a part and a whole copy made of it.
        const auto same = [](const Bitmap& a, const Bitmap& b) {
            if (a.Width() != b.Width() || a.Height() != b.Height()) {
                return false;
            }
            // Calls the test with each place and the colour that b has there, and stops at the
            // first one that fails.
            const auto each_pixel = [&b](const std::function<bool(int, int, COLORREF)>& is) {
                for (int y = 0; y < b.Height(); ++y) {
                    for (int x = 0; x < b.Width(); ++x) {
                        if (!is(x, y, b.Pixel(x, y))) {
                            return false;
                        }
                    }
                }
                return true;
            };
            const bool read = each_pixel([&a](int x, int y, COLORREF p) {
                // The colour with its red and blue bytes exchanged, as the words store it: RGB(40,
                // 6, 7) is 0x070628 as a colour and 0x280607 as a word.
                const uint32_t word = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
                return a.Pixel(x, y) == p && a.Line(y)[x] == word;
            });
            Bitmap part(a.Width(), a.Height(), kRed);
            // The rows land one lower than they were, so that the copy is not a whole one. Row y
            // of the source is therefore looked for in row y + 1 of the part, and the source's
            // last row is not there to compare.
            part.CopyPixels(a, 0, 0, 0, 1, a.Width(), a.Height() - 1);
            const bool copied_in_part = each_pixel([&part](int x, int y, COLORREF p) {
                return y == part.Height() - 1 || part.Pixel(x, y + 1) == p;
            });
            Bitmap whole(a.Width(), a.Height());
            // The full size onto a bitmap of the same size, the case in which pixels can be shared
            // instead of copied.
            whole.CopyPixels(a, 0, 0, 0, 0, a.Width(), a.Height());
            const bool copied = each_pixel([&whole](int x, int y, COLORREF p) { return whole.Pixel(x, y) == p; });
            // Bits() comes last because it can fold a bitmap's own rows into one block of pixels.
            // Called earlier, it would hide an error in how the other reads find such rows.
            return read && copied_in_part && copied &&
                   std::equal(a.Bits(), a.Bits() + a.Width() * a.Height(), b.Bits());
        };
        // Blue differs from each painted pixel, so copying it or inverting with it changes what it
        // covers. It outlives the writes, which hold it by reference.
        const Bitmap other(6, h, kBlue);
        struct Write {
            const char* name;
            std::function<void(Bitmap&)> write;
        };
        const Write writes[] = {
            {"a pixel", [h](Bitmap& b) { b.SetPixel(5, h - 1, kBlack); }},
            {"a row", [](Bitmap& b) { b.Row(1)[2] = 0; }},
            {"two pixels, a row apart", [h](Bitmap& b) {
                 // Rows h - 3 and h - 1 leave an untouched row between them, so rows that have
                 // parted need not be neighbours.
                 b.SetPixel(0, h - 3, kBlack);
                 b.SetPixel(1, h - 1, kBlack);
             }},
            {"a fill", [](Bitmap& b) { b.Fill(kBlack); }},
            {"part of a copy", [&other](Bitmap& b) {
                 DeviceContext dc(b);
                 (void)BitBlt(dc.Handle(), 1, 1, 2, 2, other, 0, 0, SRCCOPY);
             }},
            {"another whole copy", [&other, h](Bitmap& b) {
                 // This write replaces the shared pixels by those of a third bitmap, so the
                 // written side may now share with that one but no longer with the kept side.
                 DeviceContext dc(b);
                 (void)BitBlt(dc.Handle(), 0, 0, 6, h, other, 0, 0, SRCCOPY);
             }},
            {"an inverting copy", [&other, h](Bitmap& b) {
                 // Inverting needs the old pixels of the destination, so unlike a plain whole copy
                 // it cannot just take over the source's pixels.
                 DeviceContext dc(b);
                 (void)BitBlt(dc.Handle(), 0, 0, 6, h, other, 0, 0, SRCINVERT);
             }},
            {"a small inverting copy", [&other](Bitmap& b) {
                 DeviceContext dc(b);
                 (void)BitBlt(dc.Handle(), 2, 1, 3, 3, other, 0, 0, SRCINVERT);
             }},
            {"a line", [h](Bitmap& b) {
                 // The line touches each row but the last, 39 of 40 in the tall bitmap.
                 DeviceContext dc(b);
                 (void)MoveToEx(dc.Handle(), 0, 0, nullptr);
                 (void)LineTo(dc.Handle(), 5, h - 1);
             }},
        };
        for (const Write& w : writes) {
            // Sharing has no owner: the source must be as free to write as the copy, so each write
            // is tried on both sides.
            for (const bool write_the_copy : {true, false}) {
                Bitmap source = painted();
                // It starts white, so the painted pixels can only have come through the copy.
                Bitmap copy(6, h, kWhite);
                DeviceContext dc(copy);
                ASSERT_TRUE(BitBlt(dc.Handle(), 0, 0, 6, h, source, 0, 0, SRCCOPY));
                ASSERT_TRUE(BitmapProbe::SharePixels(copy, source));
                ASSERT_TRUE(same(copy, source));
                Bitmap& written = write_the_copy ? copy : source;
                Bitmap& kept = write_the_copy ? source : copy;
                w.write(written);
                EXPECT_FALSE(BitmapProbe::SharePixels(written, kept)) << w.name;
                // Compared with a new painting, because the source itself may be the side that was
                // written.
                EXPECT_TRUE(same(kept, painted())) << w.name << (write_the_copy ? " on the copy" : " on the source")
                                                   << ", " << h << " rows";
                EXPECT_FALSE(same(written, painted())) << w.name << ", " << h << " rows";
                // The kept side written too, where the other wrote and not.
                Bitmap expected = kept;
                expected.SetPixel(0, 1, kBlack);
                expected.SetPixel(5, h - 1, kRed);
                kept.SetPixel(0, 1, kBlack);
                kept.SetPixel(5, h - 1, kRed);
                EXPECT_TRUE(same(kept, expected)) << w.name << ", " << h << " rows";
            }
        }
    }
    // Only a copy of the whole onto a bitmap of its size shares.
    Bitmap source(6, 4, kWhite);
    // The black pixel lies in the last row, which the three-row copy below leaves out; the part
    // must stay white there.
    source.SetPixel(2, 3, kBlack);
    Bitmap larger(7, 4, kWhite);
    Bitmap part(6, 4, kWhite);
    DeviceContext larger_dc(larger);
    DeviceContext part_dc(part);
    EXPECT_TRUE(BitBlt(larger_dc.Handle(), 0, 0, 6, 4, source, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(part_dc.Handle(), 0, 0, 6, 3, source, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitmapProbe::SharePixels(larger, source));
    EXPECT_FALSE(BitmapProbe::SharePixels(part, source));
    EXPECT_EQ(part.Pixel(2, 3), kWhite);
}

TEST(RasterOps, AMarkOnASharedPageCopiesTheRowsItCoversAndNotThePage) {
    // A page of 80 rows shown through two others, as a map is through the
    // hidden page and the display.
    Bitmap page(50, 80, kWhite);
    page.SetPixel(10, 10, kRed);
    Bitmap hidden(50, 80);
    Bitmap display(50, 80);
    hidden.CopyPixels(page, 0, 0, 0, 0, 50, 80);
    // A copy of a copy: display takes its pixels through hidden, and all three then hold the
    // page's one set.
    display.CopyPixels(hidden, 0, 0, 0, 0, 50, 80);
    // A mark of eight rows on the display, as the hourglass is drawn.
    const Bitmap mark(6, 8, kBlack);
    DeviceContext dc(display);
    // The mark covers rows 71 to 78. MERGEPAINT with black makes them white and SRCAND with black
    // makes them black; the second step writes rows that are already the display's own, so the
    // count is 8 and not 16.
    ASSERT_TRUE(BitBlt(dc.Handle(), 0, 71, 6, 8, mark, 0, 0, MERGEPAINT));
    ASSERT_TRUE(BitBlt(dc.Handle(), 0, 71, 6, 8, mark, 0, 0, SRCAND));
    EXPECT_EQ(BitmapProbe::RowsOfItsOwn(display), 8);
    EXPECT_TRUE(BitmapProbe::SharePixels(hidden, page));
    EXPECT_EQ(display.Pixel(0, 71), kBlack);
    EXPECT_EQ(display.Pixel(10, 10), kRed);
    EXPECT_EQ(hidden.Pixel(0, 71), kWhite);
    // Read as all its words, the display puts its rows into pixels of its
    // own; the hidden page keeps what it had.
    EXPECT_EQ(display.Bits()[71 * 50], 0u);
    EXPECT_EQ(BitmapProbe::RowsOfItsOwn(display), 0);
    EXPECT_FALSE(BitmapProbe::SharePixels(display, hidden));
    EXPECT_EQ(hidden.Pixel(0, 71), kWhite);
    EXPECT_EQ(display.Pixel(10, 10), kRed);
    // The page drawn on again and copied through: the display's own rows go.
    page.Fill(kBlue);
    // The order matters: display copied before hidden would receive the old page.
    hidden.CopyPixels(page, 0, 0, 0, 0, 50, 80);
    display.CopyPixels(hidden, 0, 0, 0, 0, 50, 80);
    EXPECT_EQ(BitmapProbe::RowsOfItsOwn(display), 0);
    EXPECT_TRUE(BitmapProbe::SharePixels(display, page));
    EXPECT_EQ(display.Pixel(0, 71), kBlue);
    // Past an eighth of the rows, the display's pixels are its own as a whole.
    ASSERT_TRUE(MoveToEx(dc.Handle(), 0, 0, nullptr));
    // From row 0 to row 78 the line writes 79 rows, while an eighth of 80 is 10. The count goes
    // back to 0 because nothing is held row by row any more, not because the pixels are shared
    // again.
    ASSERT_TRUE(LineTo(dc.Handle(), 0, 79));
    EXPECT_EQ(BitmapProbe::RowsOfItsOwn(display), 0);
    EXPECT_FALSE(BitmapProbe::SharePixels(display, page));
    EXPECT_EQ(display.Pixel(0, 40), RGB(0, 0, 0));
    EXPECT_EQ(page.Pixel(0, 40), kBlue);
    // Rows of its own are folded back once no other holds the pixels.
    Bitmap alone(50, 80, kWhite);
    {
        // This copy is what makes the pixels shared, and it lives to the end of the block. The
        // write during its life costs one row of its own.
        const Bitmap shown = alone;
        alone.SetPixel(3, 3, kRed);
        EXPECT_EQ(BitmapProbe::RowsOfItsOwn(alone), 1);
    }
    // Word 3 * 50 + 3 is pixel (3, 3), with red in the high colour byte.
    EXPECT_EQ(alone.Bits()[3 * 50 + 3], 0x00FF0000u);
    EXPECT_EQ(BitmapProbe::RowsOfItsOwn(alone), 0);
}

TEST(RasterOps, AFillIsWhatEveryReadSeesUntilItIsOverwritten) {
    // Read as pixels, as words, or through a copy; kept around a pixel drawn
    // on it; gone where the whole bitmap is overwritten.
    Bitmap b(5, 3, kBlue);
    b.Fill(kWhite);
    EXPECT_EQ(b.Pixel(4, 2), kWhite);
    // The last word, 2 * 5 + 4 = 14, must already show the fill and not the blue from the
    // constructor.
    EXPECT_EQ(b.Bits()[14], 0x00FFFFFFu);
    const Bitmap copy = b;
    Bitmap shared(5, 3);
    DeviceContext dc(shared);
    ASSERT_TRUE(BitBlt(dc.Handle(), 0, 0, 5, 3, b, 0, 0, SRCCOPY));
    // Both copies were taken while the bitmap was white, so neither this fill nor the pixel after
    // it may reach them.
    b.Fill(kBlack);
    b.SetPixel(1, 1, kBlue);
    EXPECT_RASTER(Picture(b), R"(
        #####
        #b###
        #####
    )");
    EXPECT_EQ(Picture(copy), Picture(Bitmap(5, 3, kWhite)));
    EXPECT_EQ(Picture(shared), Picture(Bitmap(5, 3, kWhite)));

    // An overwrite parts the bitmap from those that share its pixels and
    // drops a fill not yet made.
    shared.Fill(kBlue);
    // Copied before the overwrite, this bitmap must keep the blue fill that shared drops.
    Bitmap other = shared;
    // Overwrite does not promise the old pixels, so the loop sets all 5 * 3 = 15 words before
    // anything reads them.
    uint32_t* rows = shared.Overwrite();
    for (int i = 0; i < 15; ++i) {
        rows[i] = 0;
    }
    EXPECT_EQ(Picture(shared), Picture(Bitmap(5, 3, kBlack)));
    EXPECT_EQ(Picture(other), Picture(Bitmap(5, 3, kBlue)));
    EXPECT_EQ(Picture(copy), Picture(Bitmap(5, 3, kWhite)));
}

TEST(TextOut, DrawsGlyphsInTheTextColourAndCellsInTheBackgroundWhenOpaque) {
    Bitmap target(13, 9, kBlue);
    DeviceContext dc(target);
    EXPECT_EQ(SetTextColor(dc.Handle(), kRed), kBlack);
    EXPECT_EQ(SetBkMode(dc.Handle(), TRANSPARENT), OPAQUE);
    // A refused mode leaves the old one in force: the next accepted call returns TRANSPARENT, not
    // 7.
    EXPECT_EQ(SetBkMode(dc.Handle(), 7), 0);
    // Drawn as a capital, in columns 0 to 4 and rows 1 to 7. The rest of its cell stays blue
    // because the mode is transparent.
    EXPECT_TRUE(TextOutA(dc.Handle(), 0, 0, "l"));
    EXPECT_EQ(SetBkMode(dc.Handle(), OPAQUE), TRANSPARENT);
    EXPECT_EQ(SetBkColor(dc.Handle(), kBlack), kWhite);
    // The font has no glyph for this character, so the open box appears in columns 6 to 10. Being
    // opaque, the cell fills its inside, column 11 and rows 0 and 8 with black; column 12 lies
    // past the cell.
    EXPECT_TRUE(TextOutA(dc.Handle(), 6, 0, "\x01"));
    EXPECT_RASTER(Picture(target), R"(
        bbbbbb######b
        rbbbbbrrrrr#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rrrrrbrrrrr#b
        bbbbbb######b
    )");
    // Two cells of 6 pixels; the height is that of one cell.
    EXPECT_EQ(GetTextExtentPoint("AB").cx, 12);
    EXPECT_EQ(GetTextExtentPoint("AB").cy, 9);
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "A"));
}

}  // namespace
}  // namespace platform
