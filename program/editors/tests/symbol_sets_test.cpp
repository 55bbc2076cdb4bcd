// The three symbol sets, the choice of the set in force and the symbol records.
#include "program/editors/symbol_sets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "platform/forms/bitmap_image.h"
#include "platform/gdi/gdi_types.h"

namespace ktv {
namespace {

// Checks the symbol tables shared through FrmIcons::Instance(), the cutting of cells out of a grid
// picture, and the records built from those cells. One zero-based number, counted row by row,
// picks the same symbol in the name list, both image lists, the picture grid and the mask grid, so
// these must stay equally long and in the same order. SymbolSetInForce sits on top: a symbol count
// picks one of the three sets, and names, pictures and records are then answered from it. Two
// tests also draw contact sheets, which are saved only when QP_PNG_DIR is set.
TEST(SymbolSets, HaveTheirGridsSizesAndNames) {
    struct Case {
        int k;
        int rows, cols, small;
        const char* first;
        const char* last;
    };
    const Case cases[] = {{0, 1, 15, 13, "Symbol A", "Tracks"},
                          {1, 1, 28, 13, "Marker", "Flag"},
                          {2, 4, 11, 17, "Symbol 1", "Temporary"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const SymbolSet& set = FrmIcons::Instance().Set(c.k);
        EXPECT_EQ(set.pccIcons.Rows, c.rows);
        EXPECT_EQ(set.pccIcons.Cols, c.cols);
        EXPECT_EQ(set.pccIcons.Picture.Width(), c.cols * 25);
        EXPECT_EQ(set.pccIcons.Picture.Height(), c.rows * 25);
        EXPECT_EQ(set.pccIconsErase.Picture.Width(), c.cols * 25);
        EXPECT_EQ(set.pccSmallIcons.CellWidth, c.small);
        // The sizes are asserted rather than expected because front(), back() and index 0 below
        // need lists that are not empty. The products are 15, 28 and 44.
        ASSERT_EQ(static_cast<int>(set.lstIcons.size()), c.rows * c.cols);
        ASSERT_EQ(static_cast<int>(set.imlIcons.size()), c.rows * c.cols);
        ASSERT_EQ(static_cast<int>(set.imlSmallIcons.size()), c.rows * c.cols);
        EXPECT_EQ(set.lstIcons.front(), c.first);
        EXPECT_EQ(set.lstIcons.back(), c.last);
        EXPECT_EQ(set.imlSmallIcons[0].width(), c.small);
        EXPECT_EQ(set.imlIcons[0].width(), 25);
    }
    // The spelling is exact: this name has no space, while symbol 0 of the same set is "Symbol 1".
    // With 11 columns, index 11 below is the first cell of the second row.
    EXPECT_EQ(FrmIcons::Instance().Set(2).lstIcons[2], "Symbol3");
    EXPECT_EQ(FrmIcons::Instance().Set(2).lstIcons[11], "Fork & Spoon");
}

TEST(SymbolSets, LayerPicturesHourglassAndPointers) {
    const FrmIcons& icons = FrmIcons::Instance();
    ASSERT_EQ(icons.imlLayerIcons.size(), 2u);
    EXPECT_EQ(icons.imlLayerIcons[0].size(), QSize(13, 13));
    EXPECT_EQ(icons.pccHourGlass.GraphicCell(1).Height(), 22);
    // Each 32-pixel pointer gets a 34-pixel slot with a margin of one. The pointers start at x =
    // 1, 35, 69 and 103, so the last ends inside the 136-pixel sheet.
    QImage sheet(4 * 34, 34, QImage::Format_RGB32);
    sheet.fill(QColor(170, 210, 240));
    QPainter painter(&sheet);
    int x = 1;
    for (const QImage* pointer : {&icons.imgArrowWpt, &icons.imgArrowRte, &icons.imgArrowIcn, &icons.imgArrowPoly}) {
        EXPECT_EQ(pointer->size(), QSize(32, 32));
        // The tip is the hot spot; the far corner shows what lies under it.
        EXPECT_NE(qAlpha(pointer->pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(pointer->pixel(31, 0)), 0);
        painter.drawImage(x, 1, *pointer);
        x += 34;
    }
    // Painting has to be finished before the image is scaled and saved.
    painter.end();
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(sheet.scaled(sheet.size() * 3).save(QString(folder) + "/map_pointers.png"));
    }
}

TEST(SymbolSets, TheSetInForceFollowsTheUnitsSymbolCount) {
    // Of these counts only 15 and 28 have a set of their own. The rest, zero and negative ones
    // included, fall to set 2, so 20 is not rounded to a nearby set.
    const std::pair<int, int> cases[] = {{15, 0}, {28, 1}, {44, 2}, {20, 2}, {0, 2}, {-1, 2}, {100, 2}};
    for (const auto& [count, set] : cases) {
        EXPECT_EQ(SymbolSetForCount(count), set) << count;
    }
    // Before any count is given, the set of 28 symbols is in force. The later count of 20 must
    // replace the 15-symbol set rather than leave it standing.
    SymbolSetInForce inForce;
    EXPECT_EQ(inForce.lstIconNames().size(), 28u);
    inForce.UseSetForCount(15);
    EXPECT_EQ(inForce.lstIconNames().size(), 15u);
    inForce.UseSetForCount(20);
    EXPECT_EQ(inForce.lstIconNames().size(), 44u);
}

TEST(SymbolSets, ACellIsItsPartOfThePictureAndBlackWhereThePictureEnds) {
    // Two rows of three cells of 4 x 3, on a picture a column and a row short.
    PictureClip clip;
    clip.Rows = 2;
    clip.Cols = 3;
    clip.CellWidth = 4;
    clip.CellHeight = 3;
    clip.Picture = platform::Bitmap(11, 5);
    // Gives each picture pixel a colour of its own without overflowing a byte: x reaches 10 and y
    // reaches 4, so red stops at 200 and green at 160. The constant blue keeps picture pixels
    // distinct from the black filling.
    const auto colour = [](int x, int y) { return platform::RGB(x * 20, y * 40, 90); };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 11; ++x) {
            clip.Picture.SetPixel(x, y, colour(x, y));
        }
    }
    for (int32_t n = 0; n < 6; ++n) {
        const platform::Bitmap cell = clip.GraphicCell(n);
        ASSERT_EQ(cell.Width(), 4);
        ASSERT_EQ(cell.Height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                // For n = 5 the cell is column 2, row 1. Its last pixel (3, 2) maps to (11, 5),
                // past the 11 x 5 picture both ways, so black is expected there.
                const int px = (n % 3) * 4 + x;
                const int py = (n / 3) * 3 + y;
                EXPECT_EQ(cell.Pixel(x, y), px < 11 && py < 5 ? colour(px, py) : platform::RGB(0, 0, 0))
                    << "cell " << n << " at " << x << "," << y;
            }
        }
    }
    // Six cells are numbered 0 to 5. A number on either side gives an empty bitmap, not the
    // nearest cell.
    EXPECT_TRUE(clip.GraphicCell(6).IsEmpty());
    EXPECT_TRUE(clip.GraphicCell(-1).IsEmpty());
}

// Every picture is white wherever its mask is white, and every non-white
// picture pixel is black in the mask; each symbol has pixels of its own.
TEST(SymbolSets, PicturesAreWhiteOutsideTheirMasks) {
    for (int k = 0; k < 3; ++k) {
        const SymbolSet& set = FrmIcons::Instance().Set(k);
        for (int32_t n = 0; n < set.Count(); ++n) {
            SCOPED_TRACE(set.lstIcons[static_cast<size_t>(n)]);
            const platform::Bitmap picture = set.pccIcons.GraphicCell(n);
            const platform::Bitmap mask = set.pccIconsErase.GraphicCell(n);
            int symbol_pixels = 0;
            for (int y = 0; y < 25; ++y) {
                for (int x = 0; x < 25; ++x) {
                    // Black in the mask marks the symbol's pixels. Any shade besides pure black
                    // and white would mix bits of the background into the drawn symbol.
                    const bool in_mask = mask.Pixel(x, y) == platform::RGB(0, 0, 0);
                    EXPECT_TRUE(in_mask || mask.Pixel(x, y) == platform::RGB(255, 255, 255));
                    if (!in_mask) {
                        EXPECT_EQ(picture.Pixel(x, y), platform::RGB(255, 255, 255));
                    }
                    symbol_pixels += in_mask ? 1 : 0;
                }
            }
            // The limits rule out a nearly blank mask and one that fills the whole cell, which
            // would leave no background visible.
            EXPECT_GT(symbol_pixels, 30);
            EXPECT_LT(symbol_pixels, 25 * 25);
        }
    }
}

// GetWaypointPicture takes the number by reference and writes back the one it used. 27 is the last
// symbol of this set and stays; 28 and -1 lie just outside and come back as 0, with the name and
// picture of symbol 0.
TEST(SymbolSets, SymbolsOutsideTheSetBecomeSymbolZero) {
    const SymbolSet& set = FrmIcons::Instance().Set(1);
    struct Case {
        int32_t asked;
        int32_t becomes;
        const char* name;
    };
    const Case cases[] = {{28, 0, "Marker"}, {-1, 0, "Marker"}, {27, 27, "Flag"}, {5, 5, "Car"}};
    for (const Case& c : cases) {
        int32_t symbol = c.asked;
        const SymbolObject record = GetWaypointPicture(set, symbol);
        EXPECT_EQ(symbol, c.becomes);
        EXPECT_EQ(record.IconName, c.name);
        EXPECT_EQ(record.SymbolMidX, 12);
        EXPECT_EQ(record.SymbolMidY, 12);
        EXPECT_EQ(record.TextMidX, 0);
        EXPECT_EQ(record.TextMidY, 6);
        ASSERT_TRUE(record.Picture);
        ASSERT_TRUE(record.ClearPicture);
        const platform::Bitmap cell = set.pccIcons.GraphicCell(c.becomes);
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 25; ++x) {
                ASSERT_EQ(record.Picture->Pixel(x, y), cell.Pixel(x, y));
            }
        }
    }
}

// With the 15-symbol set in force (a unit of 15 symbols linked) a record may
// still hold a symbol of the widest set: it keeps its number and shows as the
// unit shows it, with symbol 0's picture and name.
TEST(SymbolSets, ASymbolBeyondTheSetInForceShowsAsTheUnitShowsIt) {
    SymbolSetInForce inForce;
    inForce.UseSetForCount(15);
    struct Case {
        int32_t asked;
        int32_t shown;  // the symbol whose picture shows
        int32_t set;
        const char* name;
    };
    // 14 is the last symbol of this set and 15 the first beyond it. 43 is the last of the
    // 44-symbol set, and 44 lies outside all three sets; both show as symbol 0.
    const Case cases[] = {{3, 3, 0, "Symbol D"},  {14, 14, 0, "Tracks"},  {15, 0, 0, "Symbol A"},
                          {20, 0, 0, "Symbol A"}, {43, 0, 0, "Symbol A"}, {44, 0, 0, "Symbol A"},
                          {-1, 0, 0, "Symbol A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const SymbolSet& set = FrmIcons::Instance().Set(c.set);
        EXPECT_EQ(inForce.Name(c.asked), c.name);
        // The picture lookups count from 1, while Name and GetWaypointPicture count from 0. Symbol
        // 14 is therefore asked for as 15, and -1 as 0.
        EXPECT_EQ(inForce.SmallPicture(c.asked + 1), set.imlSmallIcons.at(static_cast<size_t>(c.shown)));
        EXPECT_EQ(inForce.LargePicture(c.asked + 1), set.imlIcons.at(static_cast<size_t>(c.shown)));
        // Works on a copy, because the call overwrites it: 20 comes back as 0 while the asked
        // number stays available.
        int32_t symbol = c.asked;
        const SymbolObject record = inForce.GetWaypointPicture(symbol);
        EXPECT_EQ(symbol, c.shown);
        EXPECT_EQ(record.IconName, c.name);
        ASSERT_TRUE(record.Picture);
        EXPECT_EQ(platform::ToQImage(*record.Picture), set.imlIcons.at(static_cast<size_t>(c.shown)));
    }
}

// With no rows there is not even a symbol 0 to fall back on. The number still becomes 0, but the
// name is empty and both pictures are unset, so code using a record must test them before
// dereferencing.
TEST(SymbolSets, AnEmptySetGivesARecordWithoutPictures) {
    SymbolSet empty;
    empty.pccIcons.Rows = 0;
    int32_t symbol = 3;
    const SymbolObject record = GetWaypointPicture(empty, symbol);
    EXPECT_EQ(symbol, 0);
    EXPECT_FALSE(record.Picture);
    EXPECT_FALSE(record.ClearPicture);
    EXPECT_EQ(record.IconName, "");
}

// Drawn as the map draws them: the mask merged in, then the picture ANDed,
// over a coloured background; written as PNG for a look.
TEST(SymbolSets, DrawnOverAMapTheBackgroundShowsAroundThem) {
    // Eleven slots of 30 pixels across hold 25-pixel cells with a gap of 5. The three sets need 2,
    // 3 and 4 rows, hence nine rows.
    QImage sheet(11 * 30 + 10, 9 * 30 + 10, QImage::Format_RGB32);
    sheet.fill(QColor(170, 210, 240));
    int row = 0;
    for (int k = 0; k < 3; ++k) {
        const SymbolSet& set = FrmIcons::Instance().Set(k);
        for (int32_t n = 0; n < set.Count(); ++n) {
            const int col = n % 11;
            const int r = row + n / 11;
            const QImage picture = platform::ToQImage(set.pccIcons.GraphicCell(n));
            const QImage mask = platform::ToQImage(set.pccIconsErase.GraphicCell(n));
            for (int y = 0; y < 25; ++y) {
                for (int x = 0; x < 25; ++x) {
                    const int sx = 5 + col * 30 + x;
                    const int sy = 5 + r * 30 + y;
                    uint32_t d = sheet.pixel(sx, sy) & 0xFFFFFFu;
                    // The inverted mask turns the symbol's pixels white and leaves the others
                    // alone. This must come before the AND: in the other order the symbol would
                    // end up white.
                    d |= ~mask.pixel(x, y) & 0xFFFFFFu;
                    // On the whitened pixels the AND yields the picture's own colour. Elsewhere
                    // the picture is white, so the background passes through unchanged.
                    d &= picture.pixel(x, y) & 0xFFFFFFu;
                    sheet.setPixel(sx, sy, 0xFF000000u | d);
                }
            }
        }
        // Rounds up to whole rows: 15 symbols give 25 / 11 = 2, so the next set does not draw over
        // a partly filled row.
        row += (set.Count() + 10) / 11;
    }
    // A corner of symbol 0 of set 0 keeps the background.
    EXPECT_EQ(sheet.pixel(5, 5) & 0xFFFFFFu, 0xAAD2F0u);
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(sheet.scaled(sheet.size() * 2).save(QString(folder) + "/symbol_sets.png"));
    }
}

}  // namespace
}  // namespace ktv
