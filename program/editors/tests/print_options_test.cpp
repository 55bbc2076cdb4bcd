// The print dialog: its list and page range as the selection changes, the
// progress texts of a job, a cancelled job, and a dialog without a printer.
#include "program/editors/print_options.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QScrollBar>
#include <filesystem>
#include <unistd.h>

#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/editors/tests/fake_host.h"

namespace ktv {
namespace {

class PrintOptions : public ::testing::Test {
protected:
    PrintOptions() : format_(kFormatDecimalDegrees) {
        for (int16_t n = 0; n < 80; ++n) {
            data.AddWaypoint(n, LongitudeToMercatorX(n / 10.0), LatitudeToMercatorY(n / 20.0), 0,
                             "P" + std::to_string(n + 1), 0, platform::Date{}, 0);
        }
        data.AddRoute(0, "Empty", 0, {});
        data.AddRoute(4, "Five", 2, {1, 2});
        data.AddFileIcon(0, 3, 1.0, 2.0);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
    }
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
    std::filesystem::path pdf =
        std::filesystem::temp_directory_path() / ("ktv_print_options_" + std::to_string(::getpid()) + ".pdf");
    QPrinter printer;
    platform::ScriptedDialogs dialogs;
};

TEST_F(PrintOptions, LoadsWithEveryWaypointAndTheWholeRange) {
    FrmPrintOptions form(data, symbols, "", printer);
    ASSERT_TRUE(form.Loaded());
    EXPECT_EQ(form.windowTitle().toStdString(), "Print - Untitled");
    EXPECT_EQ(form.lstPrintItems().count(), 80);
    EXPECT_EQ(form.lstPrintItems().item(0)->text().toStdString(), "1 P1");
    EXPECT_EQ(form.TotalPages, 3);
    EXPECT_EQ(form.FirstPage, 1);
    EXPECT_EQ(form.LastPage, 3);
    EXPECT_EQ(form.lblTo().text().toStdString(), "3");
    EXPECT_EQ(form.cboPrintQuality().currentText().toStdString(), "High");

    form.FillList(PrintKind::Routes);
    EXPECT_EQ(Entries(form), (std::vector<std::string>{"5 Five"}));
    EXPECT_EQ(form.TotalPages, 1);
    form.FillList(PrintKind::Icons);
    ASSERT_EQ(form.lstPrintItems().count(), 1);
    EXPECT_EQ(form.lstPrintItems().item(0)->text().toStdString(), "1 " + symbols.Name(3));

    // Nothing selected: no pages, both labels 0.
    form.FillList(PrintKind::Waypoints);
    form.InvertSelection();
    EXPECT_EQ(form.TotalPages, 0);
    EXPECT_EQ(form.lblFrom().text().toStdString(), "0");
    EXPECT_EQ(form.lblTo().text().toStdString(), "0");
}

TEST_F(PrintOptions, RangeFollowsTheLastPage) {
    data.FileName = "/d/Trip.usr";
    FrmPrintOptions form(data, symbols, "/d/Map.qmp", printer);
    EXPECT_EQ(form.windowTitle().toStdString(), "Print - /d/Trip.usr / /d/Map.qmp");
    // A range ending at the last page keeps ending there as the list shrinks.
    for (int i = 40; i < 80; ++i) {
        form.lstPrintItems().item(i)->setSelected(false);
    }
    EXPECT_EQ(form.TotalPages, 2);
    EXPECT_EQ(form.LastPage, 2);
    // One that ended earlier keeps its end.
    form.SelectAll();
    form.SelectedRange();
    form.hscTo().setValue(2);
    EXPECT_EQ(form.LastPage, 2);
    form.lstPrintItems().item(79)->setSelected(false);
    EXPECT_EQ(form.LastPage, 2);
    form.hscFrom().setValue(2);
    EXPECT_EQ(form.FirstPage, 2);
}

TEST_F(PrintOptions, PrintShowsThePagesAndWritesThem) {
    FrmPrintOptions form(data, symbols, "", printer);
    form.Print();
    EXPECT_EQ(form.status_texts,
              (std::vector<std::string>{"Now printing page 1 of 3", "Now printing page 2 of 3",
                                        "Now printing page 3 of 3"}));
    EXPECT_FALSE(form.Quit);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

TEST_F(PrintOptions, PrintFromPageTwoNamesPageTwo) {
    FrmPrintOptions form(data, symbols, "", printer);
    form.SelectedRange();
    form.hscFrom().setValue(2);
    form.Print();
    EXPECT_EQ(form.status_texts,
              (std::vector<std::string>{"Now printing page 2 of 3", "Now printing page 3 of 3"}));
}

TEST_F(PrintOptions, NoPrinterIsReported) {
    QPrinter none;
    none.setPrinterName("");
    none.setOutputFormat(QPrinter::NativeFormat);
    if (!none.printerName().isEmpty()) {
        GTEST_SKIP() << "a printer is installed here";
    }
    FrmPrintOptions form(data, symbols, "", none);
    EXPECT_FALSE(form.Loaded());
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "No printer found!");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
}

TEST_F(PrintOptions, SetupAsksForTheSetUpDialog) {
    FrmPrintOptions form(data, symbols, "", printer);
    dialogs.CancelPrinter();
    form.Setup();
    ASSERT_EQ(dialogs.printer_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.printer_dialogs[0].flags, 0xC0042);
}

}  // namespace
}  // namespace ktv
