// Printed lists: where every text lands on the 80 x 45 grid, page breaks with
// continuation headings, page ranges laid out without drawing, route breaks,
// icon rows, cancel, and a real PDF read back with the PDF tools.
#include "program/editors/print_lists.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "program/data/mercator.h"
#include "program/editors/tests/fake_host.h"

namespace ktv {
namespace {

// Grid cells of 10 x 10 units, so positions read back as columns and rows.
class RecordingSurface : public PrintSurface {
public:
    double Width() const override { return 800; }
    double Height() const override { return 450; }
    void Text(double x, double y, const std::string& text) override {
        Sheet().push_back(Cell(x, y) + " " + text);
    }
    // Texts `char_width` wide a character (UTF-8 bytes but the first of
    // each character not counted); 0: every text fits its column.
    double TextWidth(const std::string& text) const override {
        return char_width *
               static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    }
    double char_width = 0;
    void Line(double x1, double y1, double x2, double y2) override {
        Sheet().push_back(Cell(x1, y1) + " rule to " + Cell(x2, y2));
    }
    void Picture(double x, double y, const QImage& picture) override {
        Sheet().push_back("picture " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(picture.width()));
    }
    void NewSheet() override { open_ = false; }

    std::vector<std::vector<std::string>> sheets;

private:
    static std::string Cell(double x, double y) {
        return std::to_string(static_cast<int>(x / 10 + 0.5)) + "," + std::to_string(static_cast<int>(y / 10 + 0.5));
    }
    std::vector<std::string>& Sheet() {
        if (!open_) {
            sheets.emplace_back();
            open_ = true;
        }
        return sheets.back();
    }
    bool open_ = false;
};

bool Has(const std::vector<std::string>& sheet, const std::string& text) {
    return std::find(sheet.begin(), sheet.end(), text) != sheet.end();
}

class PrintLists : public ::testing::Test {
protected:
    PrintLists() : format_(kFormatDecimalDegrees) {
        for (int16_t n = 0; n < 120; ++n) {
            data.AddWaypoint(n, LongitudeToMercatorX(-1.0 - n / 100.0), LatitudeToMercatorY(52.0 + n / 100.0), 0,
                             "Wpt" + std::to_string(n + 1), 0, platform::Date{}, 0);
        }
    }
    static std::vector<int16_t> Range(int16_t count, int16_t from = 0) {
        std::vector<int16_t> items;
        for (int16_t n = from; n < from + count; ++n) {
            items.push_back(n);
        }
        return items;
    }
    std::vector<std::vector<std::string>> Print(PrintKind kind, const std::vector<int16_t>& items, int16_t first,
                                                int16_t last, ListPrintJob* job_out = nullptr, double char_width = 0) {
        ListPrintJob job(data, kind, items);
        job.page_started = [&] { started.push_back(job.Page); };
        RecordingSurface surface;
        surface.char_width = char_width;
        job.Run(surface, first, last);
        total = job.TotalPages;
        if (job_out != nullptr) {
            job_out->TotalPages = job.TotalPages;
        }
        return surface.sheets;
    }

    testing::FixedFormat format_;
    GPSData data;
    std::vector<int16_t> started;
    int16_t total = 0;
};

TEST_F(PrintLists, ThirtyFiveWaypointsFillOnePageAndTheNextContinues) {
    EXPECT_EQ(CountPages(data, PrintKind::Waypoints, Range(35)), 1);
    auto sheets = Print(PrintKind::Waypoints, Range(35), 1, 1);
    ASSERT_EQ(sheets.size(), 1u);
    const auto& one = sheets[0];
    EXPECT_TRUE(Has(one, "39,41 1"));
    EXPECT_TRUE(Has(one, "5,2 Waypoints"));
    EXPECT_TRUE(Has(one, "5,3 rule to 71,3"));
    for (const char* title : {"5,4 Number", "13,4 Name", "28,4 Latitude", "41,4 Longitude"}) {
        EXPECT_TRUE(Has(one, title)) << title;
    }
    EXPECT_TRUE(Has(one, "5,5 1"));
    EXPECT_TRUE(Has(one, "13,5 Wpt1"));
    EXPECT_TRUE(Has(one, "5,39 35"));
    EXPECT_EQ(total, 1);

    EXPECT_EQ(CountPages(data, PrintKind::Waypoints, Range(36)), 2);
    sheets = Print(PrintKind::Waypoints, Range(36), 1, 2);
    ASSERT_EQ(sheets.size(), 2u);
    const auto& two = sheets[1];
    EXPECT_TRUE(Has(two, "39,41 2"));
    EXPECT_TRUE(Has(two, "5,2 Waypoints (Continued)"));
    EXPECT_TRUE(Has(two, "5,3 rule to 71,3"));
    EXPECT_TRUE(Has(two, "41,4 Longitude"));
    EXPECT_TRUE(Has(two, "5,5 36"));
    EXPECT_EQ(started, (std::vector<int16_t>{2}));
    EXPECT_EQ(total, 2);
}

// Texts wider than the grid's columns move the columns after them right,
// on every page alike; where they fit, the grid stays.
TEST_F(PrintLists, WideTextsMoveTheColumnsAfterThem) {
    // A column a character: "N 52.00000197°" takes 14 of the latitude's 13.
    auto sheets = Print(PrintKind::Waypoints, Range(40), 1, 2, nullptr, 10);
    ASSERT_EQ(sheets.size(), 2u);
    for (const auto& sheet : sheets) {
        for (const char* title : {"5,4 Number", "13,4 Name", "28,4 Latitude", "43,4 Longitude"}) {
            EXPECT_TRUE(Has(sheet, title)) << title;
        }
    }
    const WaypointObject& first = *data.Waypoint(0);
    const WaypointObject& on_page_two = *data.Waypoint(35);
    EXPECT_TRUE(Has(sheets[0], "28,5 " + FormatLatitude(first.Y())));
    EXPECT_TRUE(Has(sheets[0], "43,5 " + FormatLongitude(first.X())));
    EXPECT_TRUE(Has(sheets[1], "43,5 " + FormatLongitude(on_page_two.X())));

    // A name longer than its column moves the latitude too.
    ASSERT_NE(data.AddWaypoint(200, 0, 0, 0, "A NAME OF TWENTY CHAR", 0, platform::Date{}, 0), nullptr);
    sheets = Print(PrintKind::Waypoints, {200}, 1, 1, nullptr, 10);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Has(sheets[0], "35,4 Latitude")) << ::testing::PrintToString(sheets[0]);
}

TEST_F(PrintLists, NothingSelectedPrintsNoPage) {
    EXPECT_EQ(CountPages(data, PrintKind::Waypoints, {}), 0);
    EXPECT_EQ(CountPages(data, PrintKind::Routes, {}), 0);
    EXPECT_TRUE(Print(PrintKind::Waypoints, {}, 0, 0).empty());
    EXPECT_EQ(total, 1);
}

TEST_F(PrintLists, OnlyTheSecondOfThreePages) {
    EXPECT_EQ(CountPages(data, PrintKind::Waypoints, Range(80)), 3);
    const auto sheets = Print(PrintKind::Waypoints, Range(80), 2, 2);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Has(sheets[0], "39,41 2"));
    EXPECT_TRUE(Has(sheets[0], "5,2 Waypoints (Continued)"));
    EXPECT_TRUE(Has(sheets[0], "5,5 36"));
    EXPECT_TRUE(Has(sheets[0], "5,39 70"));
    EXPECT_FALSE(Has(sheets[0], "5,5 71"));
    EXPECT_TRUE(started.empty());  // the first sheet is already open
    EXPECT_EQ(total, 3);
}

TEST_F(PrintLists, RouteBreaks) {
    data.AddRoute(0, "Long", 35, Range(35));
    data.AddRoute(1, "Short", 5, Range(5, 40));
    data.AddRoute(2, "Empty", 0, {});
    // A route ending exactly at row 39 and last adds no page.
    EXPECT_EQ(CountPages(data, PrintKind::Routes, {0}), 1);
    auto sheets = Print(PrintKind::Routes, {0}, 1, 9);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(Has(sheets[0], "5,2 Route 1: Long"));
    EXPECT_TRUE(Has(sheets[0], "5,39 35"));
    EXPECT_EQ(total, 1);

    // Another route follows: the continuation heading, then two rows lower
    // the next route's heading.
    EXPECT_EQ(CountPages(data, PrintKind::Routes, {0, 1}), 2);
    sheets = Print(PrintKind::Routes, {0, 1}, 1, 2);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(Has(sheets[1], "5,2 Route 1: Long (Continued)"));
    EXPECT_TRUE(Has(sheets[1], "5,7 Route 2: Short"));
    EXPECT_TRUE(Has(sheets[1], "5,8 rule to 71,8"));
    EXPECT_TRUE(Has(sheets[1], "5,9 Number"));
    EXPECT_TRUE(Has(sheets[1], "5,10 41"));
    EXPECT_TRUE(Has(sheets[1], "5,14 45"));
    EXPECT_EQ(total, 2);
}

TEST_F(PrintLists, PageCountsMatchTheJob) {
    // Routes of many lengths: the count and a full job always agree.
    for (int16_t r = 0; r < 12; ++r) {
        data.AddRoute(r, "R" + std::to_string(r), static_cast<int16_t>(r * 7 % 40 + 1),
                      Range(static_cast<int16_t>(r * 7 % 40 + 1)));
    }
    for (int16_t count = 1; count <= 12; ++count) {
        const auto items = Range(count);
        const int16_t pages = CountPages(data, PrintKind::Routes, items);
        const auto sheets = Print(PrintKind::Routes, items, 1, 100);
        EXPECT_EQ(static_cast<int16_t>(sheets.size()), pages) << count;
    }
}

TEST_F(PrintLists, IconRows) {
    data.AddFileIcon(4, 2, 10.5, -20.25);
    ListPrintJob job(data, PrintKind::Icons, {4});
    job.symbol_picture = [](int32_t symbol) { return QImage(16 + symbol, 16, QImage::Format_RGB32); };
    RecordingSurface surface;
    job.Run(surface, 1, 1);
    ASSERT_EQ(surface.sheets.size(), 1u);
    const auto& sheet = surface.sheets[0];
    EXPECT_TRUE(Has(sheet, "5,2 Icons"));
    EXPECT_TRUE(Has(sheet, "13,4 Icon"));
    EXPECT_TRUE(Has(sheet, "picture 130.000000,48.000000 18"));
    EXPECT_TRUE(Has(sheet, "5,5 5"));
    EXPECT_TRUE(Has(sheet, "13,5 "));
    EXPECT_TRUE(Has(sheet, "18,5 " + FormatLatitude(data.Icon(4)->Y())));
    EXPECT_TRUE(Has(sheet, "31,5 " + FormatLongitude(data.Icon(4)->X())));
}

TEST_F(PrintLists, CancelKeepsTheEstimateAndTheSheetsDrawn) {
    ListPrintJob job(data, PrintKind::Waypoints, Range(100));
    job.TotalPages = 3;
    job.page_started = [&] { job.Quit = true; };
    RecordingSurface surface;
    job.Run(surface, 1, 3);
    EXPECT_TRUE(job.Quit);
    EXPECT_EQ(job.TotalPages, 3);
    EXPECT_EQ(job.Page, 2);
    EXPECT_EQ(surface.sheets.size(), 2u);
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        out.append(buffer.data(), n);
    }
    return out;
}

// Pages first to last of the waypoint list of those items, printed on A4 into
// a PDF file as the program prints.
void PrintWaypointsToPdf(const GPSData& data, std::vector<int16_t> items, int16_t first, int16_t last,
                         const std::filesystem::path& pdf) {
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    PainterSurface surface(writer);
    ListPrintJob job(data, PrintKind::Waypoints, std::move(items));
    job.Run(surface, first, last);
    surface.End();
}

constexpr int32_t kEveryPositionFormat[] = {kFormatDecimalDegrees, kFormatDegreesMinutes,
                                            kFormatDegreesMinutesSeconds, kFormatMercator};

// The text with each run of blanks as one: the PDF tools read a run of
// blanks as they see the gap, and one is as good as several.
std::string BlanksAsOne(std::string text) {
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    return text;
}

// The first page of the PDF as a picture, copied to QP_TEST_OUTPUT as
// `picture`.png when that is set; the PDF is removed.
QImage FirstPage(const std::filesystem::path& pdf, const std::string& picture) {
    const std::string pages = (pdf.parent_path() / pdf.stem()).string();
    if (std::system(("pdftoppm -r 100 -png '" + pdf.string() + "' '" + pages + "'").c_str()) != 0) {
        return {};
    }
    const std::string page = pages + "-1.png";
    const QImage sheet(QString::fromStdString(page));
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        std::filesystem::copy_file(page, std::string(out) + "/" + picture + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(page);
    std::filesystem::remove(pdf);
    return sheet;
}

TEST_F(PrintLists, PdfReadsBackWithThePdfTools) {
    if (std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") != 0) {
        GTEST_SKIP() << "the PDF tools are not installed";
    }
    const auto pdf = std::filesystem::temp_directory_path() / ("ktv_print_" + std::to_string(::getpid()) + ".pdf");
    PrintWaypointsToPdf(data, Range(80), 2, 3, pdf);
    const std::string info = CommandOutput("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    const std::string text = CommandOutput("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Waypoints (Continued)"), std::string::npos) << text;
    EXPECT_NE(text.find("Wpt36"), std::string::npos);
    EXPECT_NE(text.find("Wpt80"), std::string::npos);
    EXPECT_EQ(text.find("Wpt35 "), std::string::npos);
    std::filesystem::remove(pdf);
}

// The sheets as the printer gets them: a PDF of the job, each page turned
// into a picture by the PDF tools.
TEST_F(PrintLists, SheetsAsPictures) {
    if (std::system("command -v pdftoppm >/dev/null") != 0) {
        GTEST_SKIP() << "the PDF tools are not installed";
    }
    data.AddFileIcon(0, 3, 10.5, -20.25);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const auto pdf = folder / ("ktv_sheets_" + std::to_string(::getpid()) + ".pdf");
    PrintWaypointsToPdf(data, Range(40), 1, 2, pdf);
    const std::string pages = (folder / ("ktv_sheet_" + std::to_string(::getpid()))).string();
    ASSERT_EQ(std::system(("pdftoppm -r 100 -png '" + pdf.string() + "' '" + pages + "'").c_str()), 0);
    std::vector<QImage> sheets;
    for (int page = 1; std::filesystem::exists(pages + "-" + std::to_string(page) + ".png"); ++page) {
        const std::string file = pages + "-" + std::to_string(page) + ".png";
        sheets.emplace_back(QString::fromStdString(file));
        if (const char* out = std::getenv("KTV_PRINT_PNG")) {
            sheets.back().save(QString::fromUtf8(out) + "_" + QString::number(page) + ".png");
        }
        std::filesystem::remove(file);
    }
    std::filesystem::remove(pdf);
    ASSERT_EQ(sheets.size(), 2u);
    // Something dark on the page, none in the margin.
    EXPECT_EQ(sheets[0].pixelColor(2, 2), QColor(Qt::white));
    bool dark = false;
    for (int y = 0; y < sheets[0].height() && !dark; ++y) {
        for (int x = 0; x < sheets[0].width() && !dark; ++x) {
            dark = sheets[0].pixelColor(x, y).lightness() < 100;
        }
    }
    EXPECT_TRUE(dark) << "the first sheet is blank";
}

// A waypoint list printed in every position format the user can choose: on
// the page as the PDF tools read it back, every latitude stands whole and
// apart from its longitude, and every longitude whole after it, for the
// widest positions there are (far south and far west). The pages as
// pictures go to QP_TEST_OUTPUT.
TEST_F(PrintLists, EveryPositionFormatPrintsInColumnsApart) {
    if (std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") != 0) {
        GTEST_SKIP() << "the PDF tools are not installed";
    }
    GPSData far;
    far.AddWaypoint(0, LongitudeToMercatorX(-179.987654), LatitudeToMercatorY(-84.987654), 0, "FAR SOUTH WEST", 0,
                    platform::Date{}, 0);
    far.AddWaypoint(1, LongitudeToMercatorX(-1.5), LatitudeToMercatorY(52.25), 0, "Wpt2", 0, platform::Date{}, 0);
    far.AddWaypoint(2, LongitudeToMercatorX(123.456789), LatitudeToMercatorY(-0.5), 0, "EQUATOR", 0, platform::Date{},
                    0);
    const auto folder = std::filesystem::temp_directory_path();
    for (const int32_t format : kEveryPositionFormat) {
        SCOPED_TRACE("format " + std::to_string(format));
        testing::FixedFormat chosen(format);
        const auto pdf = folder / ("ktv_format" + std::to_string(format) + "_" + std::to_string(::getpid()) + ".pdf");
        PrintWaypointsToPdf(far, Range(3), 1, 1, pdf);
        const std::string text = BlanksAsOne(CommandOutput("pdftotext -layout '" + pdf.string() + "' -"));
        for (int16_t n = 0; n < 3; ++n) {
            const WaypointObject* waypoint = far.Waypoint(n);
            ASSERT_NE(waypoint, nullptr);
            const std::string both = BlanksAsOne(FormatLatitude(waypoint->Y()) + " " + FormatLongitude(waypoint->X()));
            EXPECT_NE(text.find(both), std::string::npos) << "no \"" << both << "\" on the page:\n" << text;
        }
        EXPECT_FALSE(FirstPage(pdf, "printed_waypoints_format" + std::to_string(format)).isNull());
    }
}

// The longest names the editor takes, of the widest and of narrow letters,
// in every position format: each latitude and longitude stands whole on the
// paper and the right margin stays as blank as the left; a name too wide for
// the room left is shortened, its start kept. The pages as pictures go to
// QP_TEST_OUTPUT.
TEST_F(PrintLists, LongNamesKeepEveryColumnOnThePaper) {
    if (std::system("command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") != 0) {
        GTEST_SKIP() << "the PDF tools are not installed";
    }
    const std::string names[] = {std::string(41, 'W'), "MMMMMMMMMM WWWWWWWWWW MMMMMMMMMM WWWWWWWWW",
                                 std::string(41, 'i'), "Wpt2"};
    GPSData wide;
    for (int16_t n = 0; n < static_cast<int16_t>(std::size(names)); ++n) {
        ASSERT_NE(wide.AddWaypoint(n, LongitudeToMercatorX(-148.647912 - n), LatitudeToMercatorY(-84.987654 + n), 0,
                                   names[n], 0, platform::Date{}, 0),
                  nullptr);
    }
    const auto folder = std::filesystem::temp_directory_path();
    for (const int32_t format : kEveryPositionFormat) {
        SCOPED_TRACE("format " + std::to_string(format));
        testing::FixedFormat chosen(format);
        const auto pdf =
            folder / ("ktv_long_names" + std::to_string(format) + "_" + std::to_string(::getpid()) + ".pdf");
        PrintWaypointsToPdf(wide, Range(static_cast<int16_t>(std::size(names))), 1, 1, pdf);
        const std::string text = BlanksAsOne(CommandOutput("pdftotext -layout '" + pdf.string() + "' -"));
        for (int16_t n = 0; n < static_cast<int16_t>(std::size(names)); ++n) {
            const WaypointObject* waypoint = wide.Waypoint(n);
            const std::string both = BlanksAsOne(FormatLatitude(waypoint->Y()) + " " + FormatLongitude(waypoint->X()));
            EXPECT_NE(text.find(both), std::string::npos) << "no \"" << both << "\" on the page:\n" << text;
            EXPECT_NE(text.find(waypoint->WptName().substr(0, 8)), std::string::npos)
                << waypoint->WptName() << " not begun:\n" << text;
        }
        EXPECT_NE(text.find("Wpt2 "), std::string::npos) << text;
        const QImage sheet = FirstPage(pdf, "printed_long_names_format" + std::to_string(format));
        ASSERT_FALSE(sheet.isNull());
        // Dark dots in the band of the paper's width left of the first
        // column's start, at each edge.
        const auto dark_in = [&](int from, int to) {
            int dark = 0;
            for (int y = 0; y < sheet.height(); ++y) {
                for (int x = from; x < to; ++x) {
                    dark += sheet.pixelColor(x, y).lightness() < 128 ? 1 : 0;
                }
            }
            return dark;
        };
        const int margin = sheet.width() * 5 / 80;
        EXPECT_EQ(dark_in(0, margin), 0);
        EXPECT_EQ(dark_in(sheet.width() - margin, sheet.width()), 0);
    }
}

}  // namespace
}  // namespace ktv
