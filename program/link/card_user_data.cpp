/*
 * Runs a load or save of user data on the card and keeps a modal window open until it ends.
 * LoadData and SaveData set the control to work and then block in Start; the control's events and
 * the timer arrive meanwhile. `running_` names the operation being waited for, and events that do
 * not match it are dropped. Each way to end goes through Finish, which closes the window and so
 * lets the blocked call return.
 */
#include "program/link/card_user_data.h"

#include "program/link/card_writing.h"

namespace ktv {

// ShowModal comes last because it returns only after the window is hidden; the bar and the timer
// must be ready before it. Any hook may be left empty.
void CardUserData::Start(Operation operation) {
    running_ = operation;
    if (hooks_.SetBar) {
        hooks_.SetBar(0);
    }
    if (hooks_.ArmTimeout) {
        hooks_.ArmTimeout(kAnswerTimeoutMs);
    }
    if (hooks_.ShowModal) {
        hooks_.ShowModal();
    }
}

void CardUserData::LoadData() {
    // Marked first: the end may come as soon as the loop runs.
    running_ = Operation::Load;
    control_.DRLoadUserData(kAllDataTypes, kCardDevice);
    Start(Operation::Load);
}

void CardUserData::SaveData() {
    running_ = Operation::Save;
    control_.DRSaveUserData(kAllDataTypes, kCardDevice, JulianNow(control_));
    Start(Operation::Save);
}

void CardUserData::Progress(Operation operation, int16_t percent) {
    if (running_ != operation) {
        return;
    }
    if (hooks_.SetBar) {
        // Held to 0 to 100: a report of -5 shows 0 and one of 130 shows 100.
        hooks_.SetBar(percent < 0 ? int16_t{0} : percent > 100 ? int16_t{100} : percent);
    }
    // The control is still at work: the wait starts again.
    if (hooks_.ArmTimeout) {
        // The limit therefore applies to each silence, not to the whole operation, which may take
        // longer than a minute.
        hooks_.ArmTimeout(kAnswerTimeoutMs);
    }
}

void CardUserData::DRLoadUserDataUpdate(int16_t PercentDone) { Progress(Operation::Load, PercentDone); }
void CardUserData::DRSaveUserDataUpdate(int16_t PercentDone) { Progress(Operation::Save, PercentDone); }

// `running_` is cleared before the hooks run, so an event that arrives during them is ignored.
void CardUserData::Finish() {
    running_ = Operation::None;
    if (hooks_.ArmTimeout) {
        hooks_.ArmTimeout(0);
    }
    if (hooks_.Hide) {
        hooks_.Hide();
    }
}

void CardUserData::DRLoadUserDataDone(int32_t Error) {
    if (running_ != Operation::Load) {
        return;
    }
    switch (Error) {
        case 1: Say("User data file not found on the selected MMC card."); break;
        case 2: Say("Incompatible user data file version."); break;
        case 3: Say("File contains too much information for loading."); break;
        default: break;
    }
    Finish();
}

void CardUserData::DRSaveUserDataDone(int32_t Error) {
    if (running_ != Operation::Save) {
        return;
    }
    // The check above matters here: the end of a save that was not started here must not reach
    // these deletions. A missing hook counts as a closed port.
    if (hooks_.LPTPortOpen && hooks_.LPTPortOpen()) {
        control_.DSDeleteAllIcons();
        control_.DSDeleteAllWaypoints();
        control_.DSDeleteAllTrails();
        control_.DSDeleteAllRoutes();
    }
    if (Error == 1) {
        Say("Insufficient space remaining on the selected MMC card.");
    }
    Finish();
}

void CardUserData::tmrTimeout_Timer() {
    if (running_ == Operation::None) {
        // A tick with nothing running only stops the timer.
        if (hooks_.ArmTimeout) {
            hooks_.ArmTimeout(0);
        }
        return;
    }
    // Noted before Finish resets `running_`, since the message depends on it.
    const bool loading = running_ == Operation::Load;
    // A late end of this operation finds nothing running and is passed over.
    Finish();
    Say(loading ? "The MMC card did not answer in time: the user data was not loaded."
                : "The MMC card did not answer in time: the user data was not saved.");
}

}  // namespace ktv
