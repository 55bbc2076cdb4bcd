// The print dialog: its list and page range as the selection changes, the
// progress texts of a job, Cancel clicked in the progress window, a printed
// icon page looked at as a picture, a printer that fails, and a dialog
// without a printer.
#include "program/editors/print_options.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <unistd.h>

#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/data/tests/document_name_probe.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/process.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// Each test builds the dialog over one small document and a QPrinter that writes PDF to a
// temporary file, then drives it through its list, its scroll bars or Print(). Results are read
// from the form's page fields and status_texts, from the messages collected in `dialogs`, and from
// the PDF itself. The form is a local of the test, so it is gone before the document, symbols and
// printer it was given. Tests that need another output file or more icons change the fixture
// before they construct the form.
class PrintOptions : public ::testing::Test {
protected:
    PrintOptions() : format_(kFormatDecimalDegrees) {
        // A sheet holds 35 waypoints, so 80 fill three pages (35, 35 and 10); the page counts
        // expected in the tests below rest on this number.
        for (int16_t n = 0; n < 80; ++n) {
            data.AddWaypoint(n, LongitudeToMercatorX(n / 10.0), LatitudeToMercatorY(n / 20.0), 0,
                             "P" + std::to_string(n + 1), 0, platform::Date{}, 0);
        }
        // One route without points and one with two: only the second may show up in the list. Its
        // index 4 is shown as number 5.
        data.AddRoute(0, "Empty", 0, {});
        data.AddRoute(4, "Five", 2, {1, 2});
        data.AddFileIcon(0, 3, 1.0, 2.0);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
    }
    // The body runs while `pdf` still exists as a member, and removing a file that was never
    // written is no error. No event loop runs between tests, so objects waiting on deleteLater are
    // deleted here by hand.
    ~PrintOptions() override {
        std::filesystem::remove(pdf);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> Entries(const FrmPrintOptions& form) {
        std::vector<std::string> texts;
        for (int i = 0; i < form.lstPrintItems().count(); ++i) {
            texts.push_back(form.lstPrintItems().item(i)->text().toStdString());
        }
        return texts;
    }

    testing::FixedFormat format_;
    GPSData data;
    SymbolSetInForce symbols;
    // The process id keeps test programs running side by side from writing the same file. Tests
    // within one process share the name, which is why the destructor removes the file.
    std::filesystem::path pdf =
        std::filesystem::temp_directory_path() / ("ktv_print_options_" + std::to_string(::getpid()) + ".pdf");
    QPrinter printer;
    testsupport::ScriptedDialogs dialogs;
};

TEST_F(PrintOptions, LoadsWithEveryWaypointAndTheWholeRange) {
    FrmPrintOptions form(data, symbols, printer);
    ASSERT_TRUE(form.Loaded());
    EXPECT_EQ(form.windowTitle().toStdString(), "Print - Untitled");
    EXPECT_EQ(form.lstPrintItems().count(), 80);
    EXPECT_EQ(form.lstPrintItems().item(0)->text().toStdString(), "1 P1");
    EXPECT_EQ(form.TotalPages, 3);
    EXPECT_EQ(form.FirstPage, 1);
    EXPECT_EQ(form.LastPage, 3);
    EXPECT_EQ(form.lblTo().text().toStdString(), "3");
    EXPECT_EQ(form.cboPrintQuality().currentText().toStdString(), "High");
    // The quality's label shows its access key, not an "&".
    bool quality_label = false;
    // QLabel turns "&" into an access key only when it has a buddy, so the buddy is what gets
    // checked. The flag catches the case where no label has this text and the loop would check
    // nothing.
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text() == "Print &Quality:") {
            quality_label = true;
            EXPECT_EQ(label->buddy(), &form.cboPrintQuality());
        }
    }
    EXPECT_TRUE(quality_label);

    form.FillList(PrintKind::Routes);
    EXPECT_EQ(Entries(form), (std::vector<std::string>{"5 Five"}));
    EXPECT_EQ(form.TotalPages, 1);
    form.FillList(PrintKind::Icons);
    ASSERT_EQ(form.lstPrintItems().count(), 1);
    EXPECT_EQ(form.lstPrintItems().item(0)->text().toStdString(), "1 " + symbols.Name(3));

    // Nothing selected: no pages, both labels 0.
    form.FillList(PrintKind::Waypoints);
    // Filling the list selects every entry, so inverting leaves none selected.
    form.InvertSelection();
    EXPECT_EQ(form.TotalPages, 0);
    EXPECT_EQ(form.lblFrom().text().toStdString(), "0");
    EXPECT_EQ(form.lblTo().text().toStdString(), "0");
}

TEST_F(PrintOptions, RangeFollowsTheLastPage) {
    DocumentNameProbe::Name(data, "/d/Trip.usr");
    FrmPrintOptions form(data, symbols, printer);
    EXPECT_EQ(form.windowTitle().toStdString(), "Print - /d/Trip.usr");
    // A range ending at the last page keeps ending there as the list shrinks.
    for (int i = 40; i < 80; ++i) {
        // Each call changes the selection by one entry. 40 entries stay selected, which is 35 on
        // page one and 5 on page two.
        form.lstPrintItems().item(i)->setSelected(false);
    }
    EXPECT_EQ(form.TotalPages, 2);
    EXPECT_EQ(form.LastPage, 2);
    // One that ended earlier keeps its end.
    form.SelectAll();
    form.SelectedRange();
    form.hscTo().setValue(2);
    EXPECT_EQ(form.LastPage, 2);
    // 79 entries still need three pages, so an end at page 2 must neither move to 3 nor be pulled
    // along.
    form.lstPrintItems().item(79)->setSelected(false);
    EXPECT_EQ(form.LastPage, 2);
    form.hscFrom().setValue(2);
    EXPECT_EQ(form.FirstPage, 2);
}

TEST_F(PrintOptions, PrintShowsThePagesAndWritesThem) {
    FrmPrintOptions form(data, symbols, printer);
    form.Print();
    // ListPrintJob calls page_started only for sheets after the first one printed, yet the first
    // page needs its text too.
    EXPECT_EQ(form.status_texts,
              (std::vector<std::string>{"Now printing page 1 of 3", "Now printing page 2 of 3",
                                        "Now printing page 3 of 3"}));
    EXPECT_FALSE(form.Quit);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

TEST_F(PrintOptions, PrintFromPageTwoNamesPageTwo) {
    FrmPrintOptions form(data, symbols, printer);
    form.SelectedRange();
    form.hscFrom().setValue(2);
    form.Print();
    // The total is that of the whole list, 3, though only two sheets are printed.
    EXPECT_EQ(form.status_texts,
              (std::vector<std::string>{"Now printing page 2 of 3", "Now printing page 3 of 3"}));
}

TEST_F(PrintOptions, CancelInTheProgressWindowStopsTheJobAndKeepsTheDialog) {
    QP_REQUIRE_PROGRAM("pdfinfo");
    FrmPrintOptions form(data, symbols, printer);
    ASSERT_EQ(form.TotalPages, 3);
    // Clicks the progress window's Cancel as soon as the second sheet has
    // begun: the job lets the window's events run there.
    QPushButton* clicked = nullptr;
    QTimer watcher;
    // An interval of 0 fires each time events are processed, so the check runs whenever the job
    // lets events through.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = form.findChild<QDialog*>("frmPrintingPage");
        // Two status texts mean page 2 has begun. The test on `clicked` limits this to one click.
        if (clicked != nullptr || progress == nullptr || !progress->isVisible() || form.status_texts.size() < 2) {
            return;
        }
        clicked = progress->findChild<QPushButton*>("btnCancel");
        // A failed ASSERT leaves only this lambda, not the test, so `clicked` is checked again
        // after Print().
        ASSERT_NE(clicked, nullptr);
        EXPECT_EQ(clicked->text().toStdString(), "Cancel");
        clicked->click();
    });
    // Must start before Print(), which returns only when the job is over.
    watcher.start();
    form.Print();
    watcher.stop();
    ASSERT_NE(clicked, nullptr) << "the progress window was never seen on page 2";
    EXPECT_TRUE(form.Quit);
    EXPECT_EQ(form.status_texts,
              (std::vector<std::string>{"Now printing page 1 of 3", "Now printing page 2 of 3"}));
    // The estimate stays; the dialog stays open for another try.
    EXPECT_EQ(form.TotalPages, 3);
    EXPECT_NE(form.result(), QDialog::Accepted);
    // The sheets begun are printed, and the user is told where.
    const std::string info = testsupport::RunCommand({"pdfinfo", pdf.string()}).out;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked.back().text, "The pages were printed to the file\r\n" + pdf.string());
    EXPECT_EQ(dialogs.asked.back().style, platform::vbInformation);

    // Print again: Quit is cleared and the whole list prints.
    form.Print();
    EXPECT_FALSE(form.Quit);
    // Three texts, not five: the list starts afresh with each Print().
    EXPECT_EQ(form.status_texts.size(), 3u);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(PrintOptions, AnIconPageAsAPicture) {
    QP_REQUIRE_PROGRAM("pdftoppm");
    // Eleven more icons beside the fixture's one make 12, on rows 5 to 16.
    for (int16_t n = 1; n < 12; ++n) {
        data.AddFileIcon(n, n * 2, 51.0 + n / 10.0, -1.0 - n / 10.0);
    }
    FrmPrintOptions form(data, symbols, printer);
    form.FillList(PrintKind::Icons);
    ASSERT_EQ(form.lstPrintItems().count(), 12);
    form.Print();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    testsupport::TempDir dir;
    const std::string stem = dir.File("icon_page");
    // At 60 dots an inch, inches times 60 give pixels below; -singlefile writes stem.png without a
    // page number.
    ASSERT_EQ(testsupport::RunCommand({"pdftoppm", "-png", "-r", "60", "-singlefile", pdf.string(), stem}).exit_code,
              0);
    const QImage page(QString::fromStdString(stem + ".png"));
    ASSERT_FALSE(page.isNull());
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        page.save(QString::fromStdString(std::string(out) + "/print_icon_page.png"));
    }
    // The grid in pixels of the page, less its margins: each of the 12 rows
    // has a symbol in the Icon column (13 to 18), raised by a fifth of a row.
    const QPageLayout layout = printer.pageLayout();
    const QRectF paint = layout.paintRect(QPageLayout::Inch);
    // The paintable width is split into 80 columns and its height into 45 rows: 8 inches, for
    // example, would make a column 6 pixels wide.
    const double column = paint.width() * 60 / 80;
    const double row = paint.height() * 60 / 45;
    const double left = paint.left() * 60;
    const double top = paint.top() * 60;
    // Counts pixels that are not pure white, grey edges included, between two columns and two
    // rows; the upper bounds are left out.
    const auto inked = [&](double c1, double c2, double r1, double r2) {
        int count = 0;
        for (int y = static_cast<int>(top + r1 * row); y < static_cast<int>(top + r2 * row); ++y) {
            for (int x = static_cast<int>(left + c1 * column); x < static_cast<int>(left + c2 * column); ++x) {
                count += page.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
            }
        }
        return count;
    };
    for (int r = 5; r < 17; ++r) {
        // The window is raised with the symbol: for row 5 it runs from 4.8 to 5.8.
        EXPECT_GT(inked(13, 18, r - 0.2, r + 0.8), 10) << "a symbol on row " << r;
    }
    EXPECT_EQ(inked(13, 18, 17, 39), 0) << "no rows after the last icon";
    EXPECT_GT(inked(18, 30, 5, 6), 0) << "the latitude";
    EXPECT_GT(inked(39, 40, 41, 42), 0) << "the page number";
}

TEST_F(PrintOptions, APrinterThatFailsIsSaidAndKeepsTheDialog) {
    // The folder does not exist, so the output file cannot be opened.
    printer.setOutputFileName("/nonexistent-folder/ktv/print.pdf");
    FrmPrintOptions form(data, symbols, printer);
    form.Print();
    ASSERT_FALSE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.asked.back().text, "The pages could not be printed on /nonexistent-folder/ktv/print.pdf.");
    EXPECT_EQ(dialogs.asked.back().style, platform::vbCritical);
    EXPECT_NE(form.result(), QDialog::Accepted);
}

TEST_F(PrintOptions, NoPrinterIsReported) {
    QPrinter none;
    none.setPrinterName("");
    none.setOutputFormat(QPrinter::NativeFormat);
    // Going back to the native format picks up the default printer if the system has one; the name
    // stays empty only where there is none.
    if (!none.printerName().isEmpty()) {
        GTEST_SKIP() << "a printer is installed here";
    }
    FrmPrintOptions form(data, symbols, none);
    EXPECT_FALSE(form.Loaded());
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "No printer found!");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
}

TEST_F(PrintOptions, SetupAsksForTheSetUpDialog) {
    FrmPrintOptions form(data, symbols, printer);
    // The answer has to be in place before Setup() asks for it.
    dialogs.CancelPrinter();
    form.Setup();
    ASSERT_EQ(dialogs.printer_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.printer_dialogs[0].flags, 0xC0042);
}

}  // namespace
}  // namespace ktv
