// The printed master map: its scale line, the page it prints (read back with
// the PDF tools and looked at as a picture), the PDF file that prints go to
// without a printer, and the menu command with the set-up's orientation.
#include "program/shell/map_print.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/forms/dialogs.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;

TEST(MapPrint, ScaleLine) {
    struct Case {
        const char* zoom;
        double width_twips;
        int32_t units;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        // A picture one inch wide covers the whole zoom range.
        {"20", 1440, 0, "Map Scale = 20 miles per inch."},
        {"12.5", 1440, 2, "Map Scale = 12.5 kilometers per inch."},
        {"10", 2880, 1, "Map Scale = 5 nautical miles per inch."},
        {"0.96", 1440, 0, "Map Scale = 1 miles per inch."},
        {"0.94", 1440, 0, "Map Scale = 1 inch is less than a mile."},
        {"0.5", 1440, 2, "Map Scale = 1 inch is less than a kilometer."},
        {"300", 14400, 3, "Map Scale = 30 map units per inch."},
        {"0", 1440, 0, std::nullopt},
        {"-5", 1440, 0, std::nullopt},
        {"wide", 1440, 0, std::nullopt},
        {"", 1440, 0, std::nullopt},
        {"20", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapScaleLine(c.zoom, c.width_twips, c.units), c.line) << c.zoom << " " << c.width_twips;
    }
}

// A map page of quarters in four colours, with a black band at its top that
// the printed page hides under the text.
QImage TestPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(40, 90, 200));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(60, 170, 60));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(230, 210, 120));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(200, 60, 60));
    painter.fillRect(0, 0, width, height / 10, Qt::black);
    return picture;
}

// The first page of a PDF as a picture at `dpi`; written where QP_TEST_OUTPUT
// names (to be looked at) as `name`.png as well.
QImage RenderPage(const std::string& pdf, const std::string& folder, const std::string& name, int dpi = 72) {
    const std::string stem = folder + "/" + name;
    const auto result = testsupport::RunCommand(
        {"pdftoppm", "-png", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, stem});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    QImage page(QString::fromStdString(stem + ".png"));
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        page.save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
    }
    return page;
}

// Colours as read back from a rendered page: the PDF writer may store a
// picture with a lossy compression.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
           std::abs(a.blue() - b.blue()) <= 16;
}

std::string PdfText(const std::string& pdf) {
    return testsupport::RunCommand({"pdftotext", "-layout", pdf, "-"}).out;
}
std::string PdfInfo(const std::string& pdf) {
    return testsupport::RunCommand({"pdfinfo", pdf}).out;
}

// The points (1/72 inch) of a PDF page's size as pdfinfo names it.
std::pair<double, double> PageSize(const std::string& pdf) {
    const std::string info = PdfInfo(pdf);
    const size_t at = info.find("Page size:");
    double w = 0;
    double h = 0;
    if (at != std::string::npos) {
        (void)std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h);
    }
    return {w, h};
}

class MapPrintPage : public ::testing::Test {
protected:
    void SetUp() override {
        QP_REQUIRE_PROGRAM("pdftoppm");
        QP_REQUIRE_PROGRAM("pdftotext");
        QP_REQUIRE_PROGRAM("pdfinfo");
    }
    // Prints to an A4 PDF and gives its path.
    std::string Print(const MapPrintPicture& map, int32_t orientation, const std::string& name) {
        const std::string pdf = dir.File(name + ".pdf");
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        EXPECT_TRUE(PrintMap(map, orientation, writer));
        return pdf;
    }
    testsupport::TempDir dir;
};

// The places of the colours of a page: the box around each and its middle.
struct ColourPlace {
    QRect box;
    QPointF middle;
};
std::optional<ColourPlace> PlaceOf(const QImage& page, const QColor& colour) {
    QRect box;
    double x_sum = 0;
    double y_sum = 0;
    int count = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (Near(page.pixelColor(x, y), colour)) {
                box = box.united(QRect(x, y, 1, 1));
                x_sum += x;
                y_sum += y;
                ++count;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return ColourPlace{box, QPointF(x_sum / count, y_sum / count)};
}

// A map wider than high on an upright sheet: it turns a quarter with its two
// lines of text and fills the sheet, its top band hidden, the text clear of
// it; the scale line measures it as printed.
TEST_F(MapPrintPage, TheMapFillsTheSheetTurnedAQuarterOnAnUprightOne) {
    // Three inches by two on screen (96 pixels to the inch).
    const MapPrintPicture map{TestPicture(288, 192), 3 * 1440, 2 * 1440, "60", 0};
    const std::string pdf = Print(map, platform::cdlPortrait, "map_print_portrait");
    const auto [w, h] = PageSize(pdf);
    EXPECT_LT(w, h) << "portrait";
    EXPECT_NE(PdfInfo(pdf).find("Pages:           1"), std::string::npos);
    const std::string text = PdfText(pdf);
    const size_t at = text.find("Map Scale = ");
    ASSERT_NE(at, std::string::npos) << text;
    double per_inch = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Map Scale = %lf miles per inch.", &per_inch), 1) << text;
    // Printed along the sheet's 11.7 inches, less the printable area's margins.
    EXPECT_GT(per_inch, 60 / 11.7);
    EXPECT_LT(per_inch, 60 / 10.0);
    EXPECT_NE(text.find("not for navigation"), std::string::npos) << text;

    const QImage page = RenderPage(pdf, dir.Path(), "map_print_portrait");
    ASSERT_FALSE(page.isNull());
    const auto blue = PlaceOf(page, QColor(40, 90, 200));
    const auto green = PlaceOf(page, QColor(60, 170, 60));
    const auto yellow = PlaceOf(page, QColor(230, 210, 120));
    const auto red = PlaceOf(page, QColor(200, 60, 60));
    ASSERT_TRUE(blue && green && yellow && red) << "the picture is on the page";
    // Turned a quarter: the map's top at the sheet's left, its left at the
    // sheet's foot.
    EXPECT_LT(green->middle.y(), blue->middle.y());
    EXPECT_LT(red->middle.y(), yellow->middle.y());
    EXPECT_LT(blue->middle.x(), yellow->middle.x());
    EXPECT_LT(green->middle.x(), red->middle.x());
    // Filling the sheet: its whole height, and as much of its width as the
    // map's shape gives.
    const QRect picture = blue->box.united(green->box).united(yellow->box).united(red->box);
    EXPECT_GT(picture.height(), page.height() * 9 / 10);
    EXPECT_GT(picture.width(), page.width() * 7 / 10);
    // The black band of the picture's top is hidden, and no text lies on the
    // picture.
    int black = 0;
    for (int y = picture.top(); y <= picture.bottom(); ++y) {
        for (int x = picture.left() + 2; x <= picture.right(); ++x) {
            black += page.pixelColor(x, y).value() < 60 ? 1 : 0;
        }
    }
    EXPECT_EQ(black, 0);
}

// A map higher than wide stands upright on an upright sheet, as large as the
// sheet lets it be.
TEST_F(MapPrintPage, AnUprightMapFillsAnUprightSheet) {
    const MapPrintPicture map{TestPicture(192, 288), 2 * 1440, 3 * 1440, "40", 0};
    const std::string pdf = Print(map, platform::cdlPortrait, "map_print_upright");
    const QImage page = RenderPage(pdf, dir.Path(), "map_print_upright");
    ASSERT_FALSE(page.isNull());
    const auto blue = PlaceOf(page, QColor(40, 90, 200));
    const auto red = PlaceOf(page, QColor(200, 60, 60));
    ASSERT_TRUE(blue && red);
    EXPECT_LT(blue->middle.x(), red->middle.x());
    EXPECT_LT(blue->middle.y(), red->middle.y());
    const QRect picture = blue->box.united(red->box);
    EXPECT_GT(std::max(picture.width() * 10 / page.width(), picture.height() * 10 / page.height()), 8);
}

// The two lines of text stand clear of the picture: no ink of theirs, a
// letter's tail neither, falls on the map, whose top place names would be
// printed over.
TEST_F(MapPrintPage, TheTextStandsClearOfThePicture) {
    const QColor blue(40, 90, 200);
    QImage picture(288, 432, QImage::Format_RGB32);
    picture.fill(blue);
    // "y", "p" and "g" reach below the line: the scale line says "per", the
    // notice "planning".
    const MapPrintPicture map{picture, 3 * 1440, 9 * 720, "60", 0};
    const std::string pdf = Print(map, platform::cdlPortrait, "map_print_text_clear");
    constexpr int kDpi = 300;
    const QImage page = RenderPage(pdf, dir.Path(), "map_print_text_clear", kDpi);
    ASSERT_FALSE(page.isNull());
    // The picture's rows: those where most of its three inches are blue.
    int top = -1;
    int bottom = -1;
    int left = page.width();
    for (int y = 0; y < page.height(); ++y) {
        int blue_pixels = 0;
        for (int x = 0; x < page.width(); ++x) {
            if (Near(page.pixelColor(x, y), blue)) {
                ++blue_pixels;
                left = std::min(left, x);
            }
        }
        if (blue_pixels > 3 * kDpi / 2) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0) << "the picture is on the page";
    int inked = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x < left + 3 * kDpi - 2; ++x) {
            inked += Near(page.pixelColor(x, y), blue) ? 0 : 1;
        }
    }
    EXPECT_EQ(inked, 0) << "pixels of text on the picture, which starts at row " << top;
    // And the notice is still there, above it.
    bool text_above = false;
    for (int y = std::max(0, top - kDpi / 4); y < top && !text_above; ++y) {
        for (int x = left; x < left + 3 * kDpi && !text_above; ++x) {
            text_above = page.pixelColor(x, y).value() < 128;
        }
    }
    EXPECT_TRUE(text_above);
}

TEST_F(MapPrintPage, LandscapeAndAPictureWiderThanTheSheet) {
    // Fifteen inches wide: printed to the sheet's width, with the scale of the
    // printed width.
    const MapPrintPicture map{TestPicture(1440, 480), 15 * 1440, 5 * 1440, "300", 2};
    const std::string pdf = Print(map, platform::cdlLandscape, "map_print_landscape");
    const auto [w, h] = PageSize(pdf);
    EXPECT_GT(w, h) << "landscape";
    const std::string text = PdfText(pdf);
    const size_t at = text.find("Map Scale = ");
    ASSERT_NE(at, std::string::npos) << text;
    double per_inch = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Map Scale = %lf kilometers per inch.", &per_inch), 1) << text;
    // A4 landscape is 11.7 inches wide, less the printable area's margins.
    EXPECT_GT(per_inch, 300 / 11.7);
    EXPECT_LT(per_inch, 300 / 9.0);
    const QImage page = RenderPage(pdf, dir.Path(), "map_print_landscape");
    ASSERT_FALSE(page.isNull());
    // The red quarter reaches across the sheet.
    int right = 0;
    for (int x = 0; x < page.width(); ++x) {
        if (Near(page.pixelColor(x, page.height() / 3), QColor(200, 60, 60))) {
            right = x;
        }
    }
    EXPECT_GT(right, page.width() * 3 / 4);
}

TEST_F(MapPrintPage, AZoomRangeThatIsNoNumberPrintsNoScaleLine) {
    for (const char* zoom : {"0", "", "far"}) {
        const MapPrintPicture map{TestPicture(96, 96), 1440, 1440, zoom, 0};
        const std::string text = PdfText(Print(map, platform::cdlPortrait, "map_print_no_scale"));
        EXPECT_EQ(text.find("Map Scale"), std::string::npos) << zoom;
        EXPECT_NE(text.find("not for navigation"), std::string::npos) << zoom;
    }
    // No picture at all: the text alone.
    const std::string text = PdfText(Print(MapPrintPicture{QImage(), 0, 0, "20", 0}, 1, "map_print_empty"));
    EXPECT_NE(text.find("not for navigation"), std::string::npos);
}

TEST(MapPrintPdf, TheFolderIsTheDocumentsFolderWhenThereIsOne) {
    testsupport::TempDir dir;
    fs::create_directories(dir.File("Documents"));
    EXPECT_EQ(DefaultPrintFolder(dir.File("data"), dir.File("Documents")), dir.File("Documents"));
    EXPECT_FALSE(fs::exists(dir.File("data")));
    EXPECT_EQ(DefaultPrintFolder(dir.File("data"), dir.File("none")), dir.File("data"));
    EXPECT_TRUE(fs::is_directory(dir.File("data")));
    // The desktop's documents folder under a home without one.
    testsupport::ScopedEnv home("HOME", dir.File("home"));
    testsupport::ScopedEnv user_dirs("XDG_CONFIG_HOME", dir.File("config"));
    EXPECT_EQ(DefaultPrintFolder(dir.File("data2")), dir.File("data2"));
    fs::create_directories(dir.File("home/Documents"));
    EXPECT_EQ(DefaultPrintFolder(dir.File("data2")), dir.File("home/Documents"));
}

TEST(MapPrintPdf, EveryPrintGetsAFileOfItsOwnUnlessTheUserChoseOne) {
    testsupport::TempDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    const std::string first = UseDefaultPdf(printer, dir.Path(), "Master Map");
    EXPECT_EQ(first, dir.File("Master Map.pdf"));
    EXPECT_EQ(PdfFileOf(printer), first);
    std::ofstream(first) << "%PDF";
    // The file chosen last is ours: the next print takes the next name.
    EXPECT_EQ(UseDefaultPdf(printer, dir.Path(), "Master Map"), dir.File("Master Map (2).pdf"));
    std::ofstream(dir.File("Master Map (2).pdf")) << "%PDF";
    EXPECT_EQ(UseDefaultPdf(printer, dir.Path(), "Master Map"), dir.File("Master Map (3).pdf"));
    EXPECT_EQ(UseDefaultPdf(printer, dir.Path(), "GPS Data"), dir.File("GPS Data.pdf"));

    // A file of the user's choosing stays.
    printer.setOutputFileName(QString::fromStdString(dir.File("mine.pdf")));
    EXPECT_EQ(UseDefaultPdf(printer, dir.Path(), "Master Map"), "");
    EXPECT_EQ(PdfFileOf(printer), dir.File("mine.pdf"));
}

// The menu command in the main window: the set-up's orientation, the default
// PDF file and the message that names it.
class MapPrintCommand : public ::testing::Test {
protected:
    void SetUp() override {
        QP_REQUIRE_PROGRAM("pdfinfo");
        Globals() = ProgramGlobals{};
        fs::create_directories(program);
        fs::create_directories(user);
        std::ofstream(program + "/default.ini") << "";
        services.program_folder = program;
        services.user_folder = user;
        control.Use(services);
        services.master_map = std::make_shared<CountingMasterMap>();
        services.borders = std::make_shared<MemoryBorders>();
        platform::SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
        platform::SystemPrinter().setOutputFileName(QString());
    }
    void TearDown() override {
        platform::SystemPrinter().setOutputFileName(QString());
        Globals() = ProgramGlobals{};
    }

    testsupport::TempDir dir;
    // A home without a documents folder: prints go to the data folder.
    testsupport::ScopedEnv home{"HOME", dir.File("home")};
    testsupport::ScopedEnv user_dirs{"XDG_CONFIG_HOME", dir.File("config")};
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    ShellServices services;
    BuiltControl control;
    testsupport::ScriptedDialogs dialogs;
};

TEST_F(MapPrintCommand, PrintsInTheSetUpsOrientationToAFileItNames) {
    FrmMain main(services);
    main.MDIForm_Load();
    dialogs.asked.clear();
    int reads = 0;
    InstallMapPrint(main, [&reads]() -> std::optional<MapPrintPicture> {
        ++reads;
        return MapPrintPicture{TestPicture(288, 192), 3 * 1440, 2 * 1440, "30", 1};
    });

    // Without a set-up: portrait.
    main.RunCommand("mnuPrintMap");
    EXPECT_EQ(reads, 1);
    const std::string first = user + "/data/Master Map.pdf";
    ASSERT_TRUE(fs::exists(first));
    const auto [w1, h1] = PageSize(first);
    EXPECT_LT(w1, h1);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The master map was printed to the file\r\n" + first);
    EXPECT_EQ(dialogs.asked[0].style, platform::vbInformation);
    if (testsupport::HaveProgram("pdftotext")) {
        EXPECT_NE(PdfText(first).find(" nautical miles per inch."), std::string::npos);
    }

    // The set-up offers landscape; the user keeps it; the map follows.
    dialogs.ChoosePrinter(platform::cdlLandscape);
    main.RunCommand("mnuPrintSetup");
    main.RunCommand("mnuPrintMap");
    const std::string second = user + "/data/Master Map (2).pdf";
    ASSERT_TRUE(fs::exists(second));
    const auto [w2, h2] = PageSize(second);
    EXPECT_GT(w2, h2);
    EXPECT_EQ(dialogs.asked.back().text, "The master map was printed to the file\r\n" + second);
}

TEST_F(MapPrintCommand, NoWindowNothingPrintedAndAFailureIsSaid) {
    FrmMain main(services);
    main.MDIForm_Load();
    dialogs.asked.clear();
    InstallMapPrint(main, [] { return std::optional<MapPrintPicture>(); });
    main.RunCommand("mnuPrintMap");
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(fs::exists(user + "/data/Master Map.pdf"));

    // A file that cannot be written.
    InstallMapPrint(main, [] { return MapPrintPicture{TestPicture(96, 96), 1440, 1440, "20", 0}; });
    platform::SystemPrinter().setOutputFileName(QString::fromStdString(dir.File("no/such/folder/map.pdf")));
    main.RunCommand("mnuPrintMap");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The master map could not be printed.");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
}

}  // namespace
}  // namespace ktv
