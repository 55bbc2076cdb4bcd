// The progress dialog's texts on a driven clock, its bar, and what its closes
// and cancel do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/link/progress_dialog.h"

namespace ktv {
namespace {

// Rounding comes first and the split into hours, minutes and seconds after it, so 59.5 becomes 60
// and reads as one minute, never as 60 seconds. Parts that are zero drop out: 7203 is 2 * 3600 + 3
// and shows no minutes, and 0.4 leaves the suffix alone.
TEST(ProgressTexts, DurationsReadAsTheDialogShowsThem) {
    struct Case {
        float seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "Elapsed"},
        {0.4F, "Elapsed"},
        {1, "1 Second Elapsed"},
        {65, "1 Minute 5 Seconds Elapsed"},
        {3661, "1 Hour 1 Minute 1 Second Elapsed"},
        {7203, "2 Hours 3 Seconds Elapsed"},
        {59.5F, "1 Minute Elapsed"},  // rounds half to even: 60
        {2.5F, "2 Seconds Elapsed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DurationText(c.seconds, "Elapsed"), c.text) << c.seconds;
    }
    // Each part ends in a space so that the parts and the suffix join as they are; a zero or
    // negative amount adds nothing.
    EXPECT_EQ(FormatDuration(2, "Hour"), "2 Hours ");
    EXPECT_EQ(FormatDuration(1, "Minute"), "1 Minute ");
    EXPECT_EQ(FormatDuration(0, "Second"), "");
    EXPECT_EQ(FormatDuration(-3, "Second"), "");
}

class Progress : public ::testing::Test {
protected:
    double now = 1000;
    int cancels = 0;
    int beeps = 0;
    int closes = 0;
    ProgressModel dialog{[this] { return now; },
                         {[this] { ++cancels; }, [this] { ++beeps; }, [this] { ++closes; }}};
    // The counters are not reset here, so a test that calls this twice sees running totals.
    void Show(bool can_cancel) {
        dialog.CancelVisible = can_cancel;
        dialog.InitProgress();
        dialog.Visible = true;
    }
};

TEST_F(Progress, ElapsedTimeCountsOnAndOverMidnight) {
    Show(true);
    EXPECT_EQ(dialog.lblTimeElapsed, "0 Seconds Elapsed");
    now += 3661;
    dialog.tmrTimeout_Timer();
    EXPECT_EQ(dialog.lblTimeElapsed, "1 Hour 1 Minute 1 Second Elapsed");
    // The clock gives seconds since midnight and falls back to 0 at 86400: 10 seconds up to
    // midnight and 5 after it make 15, not a negative time.
    now = 86390;
    dialog.InitProgress();
    now = 5;
    dialog.tmrTimeout_Timer();
    EXPECT_EQ(dialog.lblTimeElapsed, "15 Seconds Elapsed");
}

TEST_F(Progress, TheRemainingTimeFollowsTheBarButDoesNotCreepBack) {
    Show(true);
    dialog.ProgressMade(0);
    EXPECT_EQ(dialog.lblTimeLeft, "") << "no estimate without progress";
    now += 10;
    // Time left is elapsed * (100 - done) / done: 10 * 50 / 50 = 10 here, and 10 * 80 / 20 = 40 at
    // 20 percent, a rise large enough to be shown.
    dialog.ProgressMade(50);
    EXPECT_EQ(dialog.lblTimeLeft, "10 Seconds Remaining");
    dialog.ProgressMade(49);  // 10.4 s: within three seconds above
    EXPECT_EQ(dialog.lblTimeLeft, "10 Seconds Remaining");
    dialog.ProgressMade(20);
    EXPECT_EQ(dialog.lblTimeLeft, "40 Seconds Remaining");
    dialog.ProgressMade(99.99F);
    EXPECT_EQ(dialog.lblTimeLeft, "0 Seconds Remaining");
    dialog.ProgressMade(-5);
    EXPECT_EQ(dialog.Value, 0);
    EXPECT_EQ(cancels, 0);
}

TEST_F(Progress, HundredClosesWithoutCancellingAndCancelCancels) {
    Show(true);
    dialog.ProgressMade(100);
    EXPECT_FALSE(dialog.Visible);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cancels, 0);
    Show(true);
    dialog.btnCancel_Click();
    EXPECT_FALSE(dialog.Visible);
    EXPECT_EQ(cancels, 2);  // once in the close, once more after
}

TEST_F(Progress, AUserCloseIsRefusedWithABeepWhenCancelIsHidden) {
    Show(false);
    // True refuses the close. With Cancel visible the same call lets the dialog go, cancels once
    // and stops the timeout timer.
    EXPECT_TRUE(dialog.Form_QueryUnload(0));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(cancels, 0);
    Show(true);
    EXPECT_FALSE(dialog.Form_QueryUnload(0));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog.TimeoutRunning);
}

}  // namespace
}  // namespace ktv
