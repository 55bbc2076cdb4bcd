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
    const auto expected = MapScaleLine(map->cboZoomRange()->currentText().toStdString(), map->picMapView()->Width(),
                                       map->TheWindow()->DistanceUnits);
    ASSERT_TRUE(expected.has_value()) << map->cboZoomRange()->currentText().toStdString();
    EXPECT_NE(text.find(*expected), std::string::npos) << text;

    // The page as a picture: the map's colours below the text, many of them.
    const std::string stem = dir.File("master_map_print");
    ASSERT_EQ(testsupport::RunCommand({"pdftoppm", "-png", "-r", "100", "-singlefile", pdf, stem}).exit_code, 0);
    const QImage page(QString::fromStdString(stem + ".png"));
    ASSERT_FALSE(page.isNull());
    if (const char* out = std::getenv("QP_TEST_OUTPUT")) {
        page.save(QString::fromStdString(std::string(out) + "/master_map_print.png"));
    }
    std::map<QRgb, int> colours;
    int inked = 0;
    for (int y = 0; y < page.height() / 2; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb colour = page.pixel(x, y);
            ++colours[colour];
            inked += colour != qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(inked, page.width() * page.height() / 20) << "a map on the page";
    EXPECT_GT(colours.size(), 8u) << "land, water and lines";
}

}  // namespace
}  // namespace ktv
