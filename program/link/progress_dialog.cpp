/*
 * Computes the bar value and the elapsed and remaining texts of a transfer, and decides whether a
 * close goes through and whether it cancels. InitProgress comes first, since it sets the start
 * time that Elapsed measures from. ProgressMade then moves the bar and the timer tick renews the
 * elapsed text; either can lead to ShowRemaining, which extrapolates from Elapsed and Value. A
 * close passes Form_QueryUnload before Unload hides the dialog, and the hooks carry the effects
 * outside the model.
 */
#include "program/link/progress_dialog.h"

#include <cmath>

namespace ktv {

std::string FormatDuration(int count, const std::string& unit) {
    if (count >= 2) {
        return std::to_string(count) + " " + unit + "s ";
    }
    if (count == 1) {
        return "1 " + unit + " ";
    }
    return {};
}

namespace {

// Rounds half to even, as the runtime's integer conversion does.
long RoundEven(float value) { return std::lrint(static_cast<double>(value)); }

}  // namespace

DurationParts SplitDuration(float seconds) {
    DurationParts parts;
    float d = seconds;
    // Rounding comes before the division, so 3599.6 counts as 3600 and gives 1 hour; the rest is
    // then about -0.4, which rounds to 0 minutes and 0 seconds.
    parts.hours = static_cast<int>(RoundEven(d) / 3600);
    d -= static_cast<float>(parts.hours) * 3600.0F;
    parts.rest = d;
    const long rounded = RoundEven(d);
    parts.minutes = static_cast<int>(rounded / 60);
    parts.seconds = static_cast<int>(rounded - parts.minutes * 60L);
    return parts;
}

std::string DurationText(float seconds, const std::string& word) {
    const DurationParts p = SplitDuration(seconds);
    return FormatDuration(p.hours, "Hour") + FormatDuration(p.minutes, "Minute") +
           FormatDuration(p.seconds, "Second") + word;
}

void ProgressModel::InitProgress() {
    cancelled_ = false;
    start_time_ = clock_();
    lblTimeLeft.clear();
    lblTimeElapsed = "0 Seconds Elapsed";
    last_remaining_ = 0;
    Value = static_cast<float>(Min);
    TimeoutRunning = true;
}

float ProgressModel::Elapsed() const {
    auto elapsed = static_cast<float>(clock_() - start_time_);
    if (elapsed < 0) {
        // The day changed since the start.
        elapsed += 86400.0F;
    }
    return elapsed;
}

void ProgressModel::ProgressMade(float percent) {
    if (percent >= 100) {
        (void)Form_QueryUnload(1);
        Unload();
        return;
    }
    Value = percent < static_cast<float>(Min)   ? static_cast<float>(Min)
            : percent > static_cast<float>(Max) ? static_cast<float>(Max)
                                                : percent;
    ShowRemaining();
}

void ProgressModel::ShowRemaining() {
    if (!(Value > 0)) {
        return;
    }
    const float elapsed = Elapsed();
    // Assumes a steady rate: 30 seconds at 25 percent make a total of 120, so 90 remain.
    const float total = elapsed * 100.0F / Value;
    const float remaining = total - elapsed;
    if (remaining < 0.5F) {
        lblTimeLeft = "0 Seconds Remaining";
        return;
    }
    // Below an hour, an estimate up to 3 seconds above the last one shown keeps the old text, so
    // small rises do not make it jump: after 90, 92 changes nothing, while 89 or 94 does.
    if (remaining >= last_remaining_ && remaining <= last_remaining_ + 3.0F) {
        return;
    }
    const DurationParts p = SplitDuration(remaining);
    lblTimeLeft = DurationText(remaining, "Remaining");
    last_remaining_ = p.rest;
}

void ProgressModel::tmrTimeout_Timer() {
    if (!Visible) {
        TimeoutRunning = false;
        return;
    }
    const float elapsed = Elapsed();
    lblTimeElapsed = DurationText(elapsed, "Elapsed");
    if (SplitDuration(elapsed).seconds == 0) {
        ShowRemaining();
    }
}

bool ProgressModel::Form_QueryUnload(int unload_mode) {
    if (!Visible) {
        return false;
    }
    // Without a cancel button a close by the user is refused; a close by code uses mode 1 and gets
    // through.
    if (unload_mode != 1 && !CancelVisible) {
        if (hooks_.Beep) {
            hooks_.Beep();
        }
        return true;
    }
    TimeoutRunning = false;
    last_remaining_ = 0;
    if ((unload_mode != 1 || cancelled_) && hooks_.CancelTransfer) {
        hooks_.CancelTransfer();
    }
    cancelled_ = false;
    return false;
}

void ProgressModel::btnCancel_Click() {
    // Makes the close by code below count as a cancel in Form_QueryUnload.
    cancelled_ = true;
    (void)Form_QueryUnload(1);
    Unload();
    if (hooks_.CancelTransfer) {
        hooks_.CancelTransfer();
    }
}

void ProgressModel::Unload() {
    Visible = false;
    if (hooks_.Close) {
        hooks_.Close();
    }
}

}  // namespace ktv
