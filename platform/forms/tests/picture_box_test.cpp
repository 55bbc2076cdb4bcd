#include "platform/forms/picture_box.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/forms/twips.h"
#include "platform/gdi/tests/bitmap_probe.h"
#include "platform/gdi/text_out.h"
#include "testsupport/ascii_raster.h"
#include "testsupport/bitmap_png.h"

namespace platform {
namespace {

// 200 x 100 pixels.
void SizeBox(PictureBox& box) {
    box.SetWidth(3000);
    box.SetHeight(1500);
}

TEST(PictureBox, ScaleMapsCoordinatesToPixels) {
    const struct {
        const char* name;
        std::function<void(PictureBox&)> scale;
        double x, y;
        int32_t px, py;
    } cases[] = {
        {"twips by default", [](PictureBox&) {}, 1500, 750, 100, 50},
        {"pixels", [](PictureBox& b) { b.SetScaleMode(vbPixels); }, 37, 99, 37, 99},
        {"user, same as pixels", [](PictureBox& b) { b.Scale(0, 0, 200, 100); }, 50, 25, 50, 25},
        {"user, flipped: centre", [](PictureBox& b) { b.Scale(-1000, 500, 1000, -500); }, 0, 0, 100, 50},
        {"user, flipped: top left", [](PictureBox& b) { b.Scale(-1000, 500, 1000, -500); }, -1000, 500, 0, 0},
        {"user, flipped: bottom right", [](PictureBox& b) { b.Scale(-1000, 500, 1000, -500); }, 1000, -500, 200, 100},
        {"user, flipped: north is up", [](PictureBox& b) { b.Scale(-1000, 500, 1000, -500); }, 0, 400, 100, 10},
        {"map view", [](PictureBox& b) { b.Scale(1000, 5000, 3000, 4000); }, 2000, 4500, 100, 50},
        {"a half goes to the even pixel (1.5)", [](PictureBox& b) { b.Scale(1000, 5000, 3000, 4000); }, 1015, 4985,
         2, 2},
        {"a half goes to the even pixel (2.5)", [](PictureBox& b) { b.Scale(1000, 5000, 3000, 4000); }, 1025, 4975,
         2, 2},
        {"flipped x axis", [](PictureBox& b) { b.Scale(200, 0, 0, 100); }, 150, 0, 50, 0},
        {"outside the box", [](PictureBox& b) { b.Scale(0, 0, 200, 100); }, -10, 130, -10, 130},
        {"far outside clamps", [](PictureBox& b) { b.Scale(0, 0, 1, 1); }, 1e12, -1e12, INT32_MAX, INT32_MIN},
    };
    for (const auto& c : cases) {
        PictureBox box(nullptr, "picMapView");
        SizeBox(box);
        c.scale(box);
        EXPECT_EQ(box.PixelX(c.x), c.px) << c.name;
        EXPECT_EQ(box.PixelY(c.y), c.py) << c.name;
    }
}

TEST(PictureBox, ScaleValuesAndConversionsBetweenModes) {
    PictureBox box(nullptr, "picDisplay");
    SizeBox(box);
    EXPECT_EQ(box.Width(), 3000);
    EXPECT_EQ(box.Height(), 1500);
    EXPECT_EQ(box.ScaleMode(), vbTwips);
    EXPECT_EQ(box.ScaleWidth(), 3000);
    EXPECT_EQ(box.ScaleHeight(), 1500);
    EXPECT_EQ(box.ScaleX(15, vbTwips, vbPixels), 1);
    EXPECT_EQ(box.ScaleY(2, vbPixels, vbTwips), 30);

    box.Scale(1000, 5000, 3000, 4000);
    EXPECT_EQ(box.ScaleMode(), vbUser);
    EXPECT_EQ(box.ScaleLeft(), 1000);
    EXPECT_EQ(box.ScaleTop(), 5000);
    EXPECT_EQ(box.ScaleWidth(), 2000);
    EXPECT_EQ(box.ScaleHeight(), -1000);
    // Pixels per map unit, signed: what the map view keeps.
    EXPECT_DOUBLE_EQ(box.ScaleX(1, vbUser, vbPixels), 0.1);
    EXPECT_DOUBLE_EQ(box.ScaleY(1, vbUser, vbPixels), -0.1);
    EXPECT_DOUBLE_EQ(box.ScaleY(10, vbPixels, vbUser), -100);
    EXPECT_DOUBLE_EQ(box.ScaleX(150, vbTwips, vbUser), 100);
    EXPECT_EQ(box.ScaleX(1, vbUser, 42), 0);

    // A width or height of 0 would map nothing anywhere: refused.
    box.Scale(0, 0, 0, 10);
    EXPECT_EQ(box.ScaleWidth(), 2000);
    box.SetScaleMode(5);
    EXPECT_EQ(box.ScaleMode(), vbUser);

    // A user scale keeps its values when the box grows; its units stretch.
    box.SetWidth(6000);
    EXPECT_EQ(box.ScaleWidth(), 2000);
    EXPECT_DOUBLE_EQ(box.ScaleX(1, vbUser, vbPixels), 0.2);
    EXPECT_EQ(box.PixelX(2000), 200);

    // Setting pixels, then user, keeps the pixel scale as the user scale.
    box.SetScaleMode(vbPixels);
    EXPECT_EQ(box.ScaleWidth(), 400);
    box.SetScaleMode(vbUser);
    EXPECT_EQ(box.ScaleWidth(), 400);
    EXPECT_EQ(box.ScaleHeight(), 100);
    box.Scale();
    EXPECT_EQ(box.ScaleMode(), vbTwips);
    EXPECT_EQ(box.ScaleWidth(), 6000);
}

Bitmap Square(int size, COLORREF colour) {
    return Bitmap(size, size, colour);
}

TEST(PictureBox, DrawsInUserCoordinates) {
    PictureBox box(nullptr, "picMapView");
    box.SetWidth(24 * 15);
    box.SetHeight(12 * 15);
    // North up: y grows towards the top.
    box.Scale(0, 120, 240, 0);
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF blue = RGB(0, 0, 255);
    box.SetBackColor(white);
    box.Cls();
    box.PaintPicture(Square(3, red), 0, 120);   // upper-left corner
    box.PaintPicture(Square(3, blue), 210, 30);  // towards the lower right
    // A mask merged, then the picture ANDed: only the shape replaces what is
    // under it (the hourglass way).
    Bitmap mask(3, 3, RGB(255, 255, 255));
    mask.SetPixel(1, 0, RGB(0, 0, 0));
    mask.SetPixel(1, 1, RGB(0, 0, 0));
    mask.SetPixel(1, 2, RGB(0, 0, 0));
    Bitmap picture(3, 3, RGB(255, 255, 255));
    for (int y = 0; y < 3; ++y) {
        picture.SetPixel(1, y, RGB(0, 0, 0));
    }
    box.PaintPicture(mask, 110, 60, MERGEPAINT);
    box.PaintPicture(picture, 110, 60, SRCAND);
    if (const char* dir = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(box.Image(), std::string(dir) + "/picture_box_user_scale.png"));
    }
    const Bitmap& image = box.Image();
    const std::string drawn = testsupport::RenderAscii(image.Width(), image.Height(), [&](int x, int y) {
        const COLORREF p = image.Pixel(x, y);
        return p == white ? '.' : p == red ? 'r' : p == blue ? 'b' : '#';
    });
    EXPECT_RASTER(drawn, R"(
        rrr.....................
        rrr.....................
        rrr.....................
        ........................
        ........................
        ........................
        ............#...........
        ............#...........
        ............#...........
        .....................bbb
        .....................bbb
        .....................bbb
    )");
    // The box shows what its surface holds.
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(22, 10), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(12, 7), QColor(0, 0, 0));
}

TEST(PictureBox, PrintsTextAtTheCurrentPointAndMovesDownALine) {
    PictureBox box(nullptr, "picPrint");
    box.SetWidth(100 * 15);
    box.SetHeight(40 * 15);
    box.Scale(0, 40, 100, 0);
    box.Cls();
    EXPECT_DOUBLE_EQ(box.TextHeight("N"), -kTextCellHeight);
    EXPECT_DOUBLE_EQ(box.TextWidth("NORTH"), 5 * kTextCellWidth);
    // Each line in a colour of its own: the first at the point set, the
    // next at the left edge one line further down.
    const COLORREF first = RGB(0, 0, 128);
    const COLORREF next = RGB(128, 0, 0);
    box.SetForeColor(first);
    box.SetCurrentX(10);
    box.SetCurrentY(30);
    box.Print("NORTH");
    box.SetForeColor(next);
    box.Print("SOUTH");
    if (const char* dir = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(box.Image(), std::string(dir) + "/picture_box_print.png"));
    }
    struct Ink {
        int count = 0;
        QRect bounds;
    };
    const auto ink_of = [&box](COLORREF colour) {
        Ink ink;
        const Bitmap& image = box.Image();
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) {
                if (image.Pixel(x, y) == colour) {
                    ++ink.count;
                    ink.bounds |= QRect(x, y, 1, 1);
                }
            }
        }
        return ink;
    };
    // Each line lies in its five cells: the first below and right of
    // (10, 10), the next below and right of (0, 10 + one cell).
    const struct {
        COLORREF colour;
        QRect cells;
    } lines[] = {
        {first, QRect(10, 10, 5 * kTextCellWidth, kTextCellHeight)},
        {next, QRect(0, 10 + kTextCellHeight, 5 * kTextCellWidth, kTextCellHeight)},
    };
    for (const auto& line : lines) {
        const Ink ink = ink_of(line.colour);
        EXPECT_GT(ink.count, 20);
        EXPECT_TRUE(line.cells.contains(ink.bounds)) << ink.bounds.x() << "," << ink.bounds.y() << " "
                                                     << ink.bounds.width() << "x" << ink.bounds.height();
    }
    // Cls puts the point back at (0, 0): with the scale's origin at the
    // upper left, the next line starts in the first cell.
    box.SetCurrentX(50);
    box.SetCurrentY(20);
    box.Cls();
    box.Scale(0, 0, 100, 40);
    box.Print("CLS");
    const Ink after = ink_of(next);
    EXPECT_GT(after.count, 10);
    EXPECT_TRUE(QRect(0, 0, 3 * kTextCellWidth, kTextCellHeight).contains(after.bounds))
        << after.bounds.x() << "," << after.bounds.y() << " " << after.bounds.width() << "x" << after.bounds.height();
}

TEST(PictureBox, KeepsItsPictureWhenResizedAndCopiesByHandle) {
    PictureBox box(nullptr, "picHiddenPage");
    box.SetWidth(4 * 15);
    box.SetHeight(4 * 15);
    box.SetBackColor(RGB(0, 0, 0));
    box.Cls();
    box.SetScaleMode(vbPixels);
    box.PaintPicture(Square(2, RGB(0, 255, 0)), 1, 1);
    box.SetBackColor(RGB(255, 255, 255));
    box.SetWidth(6 * 15);
    const Bitmap& image = box.Image();
    ASSERT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Pixel(1, 1), RGB(0, 255, 0));
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(image.Pixel(5, 0), RGB(255, 255, 255));  // the new part
    // Block copies reach the surface through its device context.
    EXPECT_TRUE(BitBlt(box.hDC(), 4, 2, 2, 2, Square(2, RGB(9, 9, 9)), 0, 0, SRCCOPY));
    EXPECT_EQ(box.Image().Pixel(5, 3), RGB(9, 9, 9));
}

// What the box shows on screen: its own pixels where nothing covers it, at its
// place in the window, and the sibling over it and the window round it
// untouched; the same in the window's own picture and in a grab of it.
TEST(PictureBox, ShowsItsPixelsAtItsPlaceAndOnlyWhereItIsSeen) {
    QWidget window;
    window.resize(60, 50);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* box = new PictureBox(&window, "picDisplay");
    box->setGeometry(13, 7, 30, 20);
    box->SetScaleMode(vbPixels);
    const auto colour = [](int x, int y) { return RGB(x * 8, y * 12, 200); };
    Bitmap picture(30, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            picture.SetPixel(x, y, colour(x, y));
        }
    }
    auto* cover = new QWidget(&window);
    cover->setGeometry(35, 20, 10, 10);
    QPalette cover_palette = cover->palette();
    cover_palette.setColor(QPalette::Window, QColor(250, 0, 0));
    cover->setPalette(cover_palette);
    cover->setAutoFillBackground(true);
    window.show();
    QCoreApplication::processEvents();
    // A new picture shown once the window is on screen: the box alone is
    // painted again.
    box->PaintPicture(picture, 0, 0);
    box->Refresh();
    QCoreApplication::processEvents();
    // Then a mark over two rows of it, which the box holds apart from the
    // picture that it still shares.
    bool marked = false;
    const auto expected = [&](int x, int y) -> QRgb {
        if (QRect(35, 20, 10, 10).contains(x, y)) {
            return qRgb(250, 0, 0);
        }
        if (marked && QRect(13 + 4, 7 + 5, 6, 2).contains(x, y)) {
            return qRgb(0, 255, 0);
        }
        if (QRect(13, 7, 30, 20).contains(x, y)) {
            const COLORREF c = colour(x - 13, y - 7);
            return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                        static_cast<int>((c >> 16) & 0xFF));
        }
        return qRgb(10, 20, 30);
    };
    for (const bool mark : {false, true}) {
        if (mark) {
            box->PaintPicture(Bitmap(6, 2, RGB(0, 255, 0)), 4, 5);
            box->Refresh();
            QCoreApplication::processEvents();
            marked = true;
            ASSERT_EQ(BitmapProbe::RowsOfItsOwn(box->Image()), 2);
        }
        auto* store = window.backingStore() != nullptr
                          ? dynamic_cast<QImage*>(window.backingStore()->paintDevice())
                          : nullptr;
        ASSERT_NE(store, nullptr);
        const QImage grabbed = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 60; ++x) {
                ASSERT_EQ(store->pixel(x, y), expected(x, y)) << "on screen at " << x << "," << y;
                ASSERT_EQ(grabbed.pixel(x, y), expected(x, y)) << "grabbed at " << x << "," << y;
            }
        }
    }
}

TEST(PictureBox, PointerIconAndToolTip) {
    PictureBox box(nullptr, "picMapView");
    EXPECT_EQ(box.MousePointer(), vbDefault);
    box.SetMousePointer(vbCrosshair);
    EXPECT_EQ(box.MousePointer(), vbCrosshair);
    EXPECT_EQ(box.cursor().shape(), Qt::CrossCursor);
    auto icon = std::make_shared<const Bitmap>(16, 16, RGB(255, 0, 0));
    box.SetMouseIcon(icon);
    box.SetMousePointer(vbCustom);
    EXPECT_EQ(box.MouseIcon(), icon);
    EXPECT_EQ(box.cursor().shape(), Qt::BitmapCursor);
    box.SetMousePointer(vbHourglass);
    EXPECT_EQ(box.cursor().shape(), Qt::WaitCursor);
    box.SetMousePointer(12345);
    EXPECT_EQ(box.MousePointer(), 12345);
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    box.SetToolTipText("Lake Tahoe");
    EXPECT_EQ(box.toolTip().toStdString(), "Lake Tahoe") << "what Qt shows under the pointer";
}

}  // namespace
}  // namespace platform
