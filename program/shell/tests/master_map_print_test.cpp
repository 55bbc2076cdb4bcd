// The master map printed from the master-map window as the real control draws
// it over the demo map libraries: the page read back with the PDF tools and
// looked at as a picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPrinter>
#include <QThread>
#include <filesystem>
#include <map>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "program/custommap/map_data.h"
#include "program/custommap/program_map_data.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/shell/general.h"
#include "program/shell/master_map_print.h"
#include "testsupport/process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

namespace fs = std::filesystem;

using master_map_tests::PumpUntil;

class MasterMapPrint : public master_map_tests::MasterMapWindow {
protected:
    void SetUp() override {
        QP_REQUIRE_PROGRAM("pdftoppm");
        QP_REQUIRE_PROGRAM("pdftotext");
        MasterMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        platform::SystemPrinter().setOutputFormat(QPrinter::PdfFormat);
        platform::SystemPrinter().setOutputFileName(QString());
    }
    void TearDown() override {
        MasterMapWindow::TearDown();
        platform::SystemPrinter().setOutputFileName(QString());
    }

    testsupport::ScopedEnv home{"HOME", dir.File("home")};
};

TEST_F(MasterMapPrint, TheMapAsShownWithItsScaleLine) {
    ASSERT_TRUE(PumpUntil([this] { return Idle(); })) << "the first frame";
    // Closer in, so that land and sea both fill the picture.
    map->btnZoom_Click(1);
    map->btnZoom_Click(1);
    ASSERT_TRUE(PumpUntil([this] { return Idle(); }));
    InstallMapPrint(*main, [this] { return MasterMapPicture(*map); });
    dialogs.asked.clear();
    main->RunCommand("mnuPrintMap");

    const std::string pdf = user + "/data/Master Map.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The master map was printed to the file\r\n" + pdf);
    const std::string text = testsupport::RunCommand({"pdftotext", "-layout", pdf, "-"}).out;
    const size_t at = text.find("Map Scale = ");
    ASSERT_NE(at, std::string::npos) << text;
    double per_inch = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Map Scale = %lf miles per inch.", &per_inch), 1) << text;

    // The page as a picture: the map's colours below the text, many of them,
    // filling the sheet's width or its height.
    constexpr int kDpi = 100;
    const std::string stem = dir.File("master_map_print");
    ASSERT_EQ(testsupport::RunCommand({"pdftoppm", "-png", "-r", std::to_string(kDpi), "-singlefile", pdf, stem})
                  .exit_code,
              0);
    const QImage page(QString::fromStdString(stem + ".png"));
    ASSERT_FALSE(page.isNull());
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        page.save(QString::fromStdString(std::string(out) + "/master_map_print.png"));
    }
    std::map<QRgb, int> colours;
    QRect inked;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb colour = page.pixel(x, y);
            ++colours[colour];
            // Not white, and not the black of the text.
            if (colour != qRgb(255, 255, 255) && qGray(colour) > 100) {
                inked = inked.united(QRect(x, y, 1, 1));
            }
        }
    }
    EXPECT_GT(colours.size(), 8u) << "land, water and lines";
    EXPECT_TRUE(inked.width() > page.width() * 9 / 10 || inked.height() > page.height() * 9 / 10)
        << inked.width() << "x" << inked.height() << " of " << page.width() << "x" << page.height();
    // The scale line measures the map as printed: the view's width over the
    // picture's printed width (its longer side on the sheet, as the map is
    // wider than high).
    const double zoom = map->TheWindow()->ZoomRange();
    const double printed_inches = static_cast<double>(std::max(inked.width(), inked.height())) / kDpi;
    EXPECT_NEAR(per_inch, zoom / printed_inches, zoom / printed_inches * 0.03);
}

}  // namespace
}  // namespace ktv
