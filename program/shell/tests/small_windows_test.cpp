/*
 * Checks three small windows by their titles, labels and buttons, which are found by object name,
 * and by where a click leads. The about window hides itself while the credits window is up and
 * comes back when that one is closed. The save status shows just its latest text. The splash
 * picture is read at four points under a stepped clock, so its 300 ms animation runs without real
 * waiting.
 */
#include "program/shell/small_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "platform/forms/timer.h"
#include "testsupport/stepped_clock.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

// Which of the four dots of the loading animation is lit (1 to 4; 0: none).
int LitDot(const FrmSplash& splash) {
    const auto* picture = splash.findChild<QLabel*>("picLoading");
    const QImage image = picture->pixmap().toImage();
    // Each quarter of the picture is sampled at its centre: a width of 80 gives cells of 20 and
    // samples at x 10, 30, 50 and 70.
    const int cell = image.width() / 4;
    int lit = 0;
    for (int i = 0; i < 4; ++i) {
        if (image.pixelColor(cell * i + cell / 2, image.height() / 2) == QColor(0, 70, 140)) {
            // A second match fails here, since lit still holds the first dot's number.
            EXPECT_EQ(lit, 0) << "one dot lit";
            lit = i + 1;
        }
    }
    return lit;
}

TEST(About, ShowsTheVersionAndLeadsToTheCreditsAndBack) {
    FrmAbout about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About KTV 6");
    EXPECT_TRUE(about.findChild<QLabel*>("lblCopyright")->text().startsWith("Version 6.0.12\n"));
    EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), "KTV 6");
    about.Label1_Click();
    EXPECT_FALSE(about.isVisible());
    // The credits window, which has no owner.
    QWidget* credits = testsupport::TopLevelWindow("frmCredits");
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->isVisible());
    EXPECT_EQ(credits->windowTitle(), "Pelorin Software Engineering Team");
    credits->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(credits->isVisible());
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isModal());
    about.findChild<QPushButton*>("btnOK")->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(SaveStatus, ShowsTheLastTextOnly) {
    FrmMMCSaveStatus status;
    EXPECT_EQ(status.windowTitle(), "Saving Custom Map File");
    EXPECT_EQ(status.findChild<QLabel*>("lblStatus")->text(), "");
    status.SetStatusText("Saving custom map file to /a.qcm");
    status.SetStatusText("Saving custom map file to /b.qcm");
    EXPECT_EQ(status.findChild<QLabel*>("lblStatus")->text(), "Saving custom map file to /b.qcm");
}

TEST(Splash, ItsTimerCyclesThroughFourImagesEvery300Ms) {
    testsupport::SteppedClock clock;
    FrmSplash splash;
    EXPECT_NE(dynamic_cast<platform::Timer*>(splash.findChild<QObject*>("tmrLoading")), nullptr);
    EXPECT_EQ(LitDot(splash), 1);
    clock.Advance(299);
    EXPECT_EQ(LitDot(splash), 1);
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        // The clock already stands at 299, so 1 ms more reaches the first tick; the later steps
        // are whole periods.
        clock.Advance(i == 0 ? 1 : 300);
        shown.push_back(LitDot(splash));
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 1, 2}));
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), "Version 6.0.12");
    EXPECT_EQ(splash.findChild<QLabel*>("lblLoadingProgram")->text(), "Loading program...");
}

}  // namespace
}  // namespace ktv
