#include "program/shell/small_windows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "platform/forms/timer.h"
#include "testsupport/stepped_clock.h"

namespace ktv {
namespace {

TEST(About, ShowsTheVersionAndLeadsToTheCreditsAndBack) {
    FrmAbout about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About KTV 6");
    EXPECT_TRUE(about.findChild<QLabel*>("lblCopyright")->text().startsWith("Version 6.0.12\n"));
    EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), "KTV 6");
    about.Label1_Click();
    EXPECT_FALSE(about.isVisible());
    ASSERT_NE(about.Credits(), nullptr);
    EXPECT_TRUE(about.Credits()->isVisible());
    EXPECT_EQ(about.Credits()->windowTitle(), "Pelorin Software Engineering Team");
    about.Credits()->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(about.Credits()->isVisible());
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isModal());
    about.findChild<QPushButton*>("btnOK")->click();
    EXPECT_FALSE(about.isVisible());
}

TEST(SaveStatus, ShowsTheLastTextOnly) {
    FrmMMCSaveStatus status;
    EXPECT_EQ(status.windowTitle(), "Saving Custom Map File");
    EXPECT_EQ(status.StatusText(), "");
    status.SetStatusText("Saving custom map file to /a.qcm");
    status.SetStatusText("Saving custom map file to /b.qcm");
    EXPECT_EQ(status.findChild<QLabel*>("lblStatus")->text(), "Saving custom map file to /b.qcm");
}

TEST(Splash, ItsTimerCyclesThroughFourImagesEvery300Ms) {
    testsupport::SteppedClock clock;
    FrmSplash splash;
    EXPECT_EQ(splash.tmrLoading().objectName(), "tmrLoading");
    EXPECT_EQ(splash.ShownImage(), 1);
    clock.Advance(299);
    EXPECT_EQ(splash.ShownImage(), 1);
    std::vector<int> shown;
    for (int i = 0; i < 5; ++i) {
        clock.Advance(i == 0 ? 1 : 300);
        shown.push_back(splash.ShownImage());
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 1, 2}));
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), "Version 6.0.12");
    EXPECT_EQ(splash.findChild<QLabel*>("lblLoadingProgram")->text(), "Loading program...");
}

}  // namespace
}  // namespace ktv
