// The transfer windows on their own: the progress dialog over its model, the
// check-box dialog over the transfer options, and the transfer options kept in
// the settings file's controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"
#include "program/shell/settings_file.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/stepped_clock.h"

namespace ktv {
namespace {

// The window as drawn, where QP_PICTURE_DIR names a folder.
void Picture(QWidget& window, const std::string& name) {
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(window.grab().toImage().save(QString::fromStdString(std::string(folder) + "/" + name + ".png")));
    }
}

// Returns a pointer into the caller's vector, good as long as that vector is not resized, or null
// when no control has the name.
TransferControl* Named(std::vector<TransferControl>& controls, const std::string& name) {
    for (TransferControl& c : controls) {
        if (c.Name == name) {
            return &c;
        }
    }
    return nullptr;
}

TEST(TransferSettings, TheOptionsGoIntoTheSettingsControlsAndComeBack) {
    TransferOptions options;
    options.Form_Load({999, 99, 2, 999});
    options[TransferOptions::kRoutes].option = KindOption::None;
    options[TransferOptions::kTrails].option = KindOption::Range;
    options[TransferOptions::kTrails].lower.Value = 2;
    // Max goes up before Value, so 1200 is within the bounds when it is set.
    options[TransferOptions::kWaypoints].upper.Max = 1200;  // a unit that held more
    options[TransferOptions::kWaypoints].upper.Value = 1200;
    std::vector<TransferControl> controls = DefaultTransferControls();
    WriteTransferControls(options, controls);
    // One option is spread over several buttons: None for the routes sets optRteNone and clears
    // optRteAll.
    EXPECT_FALSE(Named(controls, "optRteAll")->Value);
    EXPECT_TRUE(Named(controls, "optRteNone")->Value);
    EXPECT_TRUE(Named(controls, "optTrlRange")->Value);
    EXPECT_TRUE(Named(controls, "optWptAll")->Value);
    EXPECT_EQ(Named(controls, "udWptMax")->UpDownValue, 1200);
    EXPECT_EQ(Named(controls, "udWptMax")->Max, 1200);
    EXPECT_EQ(Named(controls, "udTrlMin")->UpDownValue, 2);

    TransferOptions back;
    // back starts from the same limits as options did, so the 1200 checked below can only have
    // come from the controls.
    back.Form_Load({999, 99, 2, 999});
    ApplyTransferControls(controls, back);
    for (const auto kind : {TransferOptions::kWaypoints, TransferOptions::kRoutes, TransferOptions::kIcons,
                            TransferOptions::kTrails}) {
        EXPECT_EQ(back[kind].option, options[kind].option) << kind;
        EXPECT_EQ(back.First(kind), options.First(kind)) << kind;
        EXPECT_EQ(back.Last(kind), options.Last(kind)) << kind;
    }
    // The bounds hold each other as the boxes' change steps leave them.
    EXPECT_EQ(back[TransferOptions::kTrails].upper.Min, 2);
    EXPECT_EQ(back[TransferOptions::kWaypoints].lower.Max, 1200);
}

// Two clocks drive the window: clock moves the timers, while now is the time of day in seconds
// from which the elapsed time is worked out. They and the dialogs are declared before progress, so
// they exist before it is built and outlive it. cancels and closes count its two callbacks.
class ProgressWindow : public ::testing::Test {
protected:
    testsupport::SteppedClock clock;
    testsupport::ScriptedDialogs dialogs;
    double now = 86390;  // 23:59:50
    int cancels = 0;
    int closes = 0;
    FrmProgress progress{[this] { ++cancels; }, [this] { return now; }};

    void Show(bool can_cancel) {
        progress.Closed = [this] { ++closes; };
        progress.Prepare("Sending file", can_cancel);
        progress.InitProgress();
        progress.Showing();
        progress.show();
    }
};

TEST_F(ProgressWindow, TheBarTheTimesAndTheEnd) {
    Show(true);
    EXPECT_EQ(progress.windowTitle().toStdString(), "Sending file");
    EXPECT_EQ(progress.lblTimeElapsed()->text().toStdString(), "0 Seconds Elapsed");
    // The 10 s up to 86400 and the 5 s after it make 15; a plain difference would be negative.
    now = 5;  // past midnight
    // Changing now redraws no label by itself; the timer has to fire for the text to follow.
    clock.Advance(1010);
    EXPECT_EQ(progress.lblTimeElapsed()->text().toStdString(), "15 Seconds Elapsed");
    // Half done in 15 s leaves as much again: 15 * (100 - 50) / 50 = 15.
    progress.ProgressMade(50);
    EXPECT_EQ(progress.barProgress()->value(), 50);
    EXPECT_EQ(progress.lblTimeLeft()->text().toStdString(), "15 Seconds Remaining");
    Picture(progress, "frmProgress");
    // Values out of range are held to the ends: -5 shows 0, and 150 counts as finished. 99.9 does
    // not yet end the window.
    progress.ProgressMade(-5);
    EXPECT_EQ(progress.barProgress()->value(), 0);
    progress.ProgressMade(99.9F);
    EXPECT_TRUE(progress.isVisible());
    progress.ProgressMade(150);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cancels, 0) << "an end by code cancels nothing";
    EXPECT_FALSE(progress.tmrTimeout()->Enabled());
}

TEST_F(ProgressWindow, TheCloseBoxBeepsWithoutCancelAndCancelsWithIt) {
    Show(false);
    EXPECT_FALSE(progress.btnCancel()->isVisibleTo(&progress));
    // Without a cancel button the close is refused, so the window stays up until the progress
    // reaches 100.
    progress.close();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(cancels, 0);
    progress.ProgressMade(100);

    Show(true);
    progress.close();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(cancels, 1);

    // The close box gave one cancel and the button gives two, hence 3 in all.
    Show(true);
    progress.btnCancel()->click();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(cancels, 3) << "the button's cancel, and once more to bring the buttons up to date";
}

TEST_F(ProgressWindow, AnEndBeforeTheShowingDropsIt) {
    progress.Closed = [this] { ++closes; };
    progress.Prepare("Uploading Routes", true);
    // Prepare alone leaves the window waiting to be shown, since InitProgress and Showing are not
    // called here; reaching 100 must still report the close.
    progress.ProgressMade(100);
    EXPECT_EQ(closes, 1) << "the pending showing is called off";
}

TEST(CheckBoxTransfer, BoxesFollowTheOptionsAndEachCommandStoresThemFirst) {
    TransferOptions options;
    options.Form_Load({999, 99, 2, 999});
    // A check box has just two states, so a range reads as clear, and the upload then stores None
    // for the trails although their box was not touched.
    options[TransferOptions::kTrails].option = KindOption::Range;  // restored from the settings
    options[TransferOptions::kRoutes].option = KindOption::None;
    int activations = 0;
    std::vector<std::string> commands;
    FrmDravoTransfer dialog(options, {[&] { ++activations; },
                                      [&] { commands.push_back("download"); },
                                      [&] { commands.push_back("upload"); }});
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Transfer Data");
    EXPECT_TRUE(dialog.chkWaypoints()->isChecked());
    EXPECT_FALSE(dialog.chkRoutes()->isChecked());
    EXPECT_TRUE(dialog.chkIcons()->isChecked());
    EXPECT_FALSE(dialog.chkTrails()->isChecked()) << "a range shows a clear box";
    dialog.show();
    EXPECT_EQ(activations, 1);
    Picture(dialog, "frmDravoTransfer");
    dialog.chkIcons()->setChecked(false);
    dialog.btnUpload()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(commands, std::vector<std::string>{"upload"});
    EXPECT_EQ(options[TransferOptions::kIcons].option, KindOption::None);
    EXPECT_EQ(options[TransferOptions::kTrails].option, KindOption::None);
    EXPECT_EQ(options[TransferOptions::kWaypoints].option, KindOption::All);
    // Upload only hides the dialog, which can be shown again as it is; closing the window is what
    // marks it unloaded.
    EXPECT_FALSE(dialog.Unloaded());
    dialog.show();
    dialog.close();
    EXPECT_TRUE(dialog.Unloaded());
}

}  // namespace
}  // namespace ktv
