// The progress dialog's model: the bar's value, the elapsed and remaining time
// texts, and what a close or cancel does. The time of day comes from a clock
// function (seconds since midnight), so a test can drive it.
#pragma once

#include <functional>
#include <string>

namespace ktv {

// "2 Hours ", "1 Minute ", "" for a count of 0 or less.
[[nodiscard]] std::string FormatDuration(int count, const std::string& unit);

struct DurationParts {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // The duration less its whole hours.
    float rest = 0;
};
// Splits seconds into whole hours, minutes and seconds, each rounded half to
// even as the dialog shows them.
[[nodiscard]] DurationParts SplitDuration(float seconds);
// The parts of `seconds` followed by `word` ("Elapsed", "Remaining").
[[nodiscard]] std::string DurationText(float seconds, const std::string& word);

class ProgressModel {
public:
    // Seconds since midnight.
    using Clock = std::function<double()>;
    struct Hooks {
        // The transfer engine's cancel.
        std::function<void()> CancelTransfer;
        std::function<void()> Beep;
        // Hides and unloads the dialog.
        std::function<void()> Close;
    };

    ProgressModel(Clock clock, Hooks hooks) : clock_(std::move(clock)), hooks_(std::move(hooks)) {}

    std::string Caption;
    bool CancelVisible = false;
    bool Visible = false;
    int Min = 0;
    int Max = 100;
    float Value = 0;
    std::string lblTimeElapsed;
    std::string lblTimeLeft;
    bool TimeoutRunning = true;

    void InitProgress();
    void ProgressMade(float percent);
    void btnCancel_Click();
    // unload_mode 1 is a close by code; true when the close is refused.
    [[nodiscard]] bool Form_QueryUnload(int unload_mode);
    // The 1010 ms timer's tick.
    void tmrTimeout_Timer();
    [[nodiscard]] float Elapsed() const;

private:
    void ShowRemaining();
    void Unload();

    Clock clock_;
    Hooks hooks_;
    double start_time_ = 0;
    float last_remaining_ = 0;
    bool cancelled_ = false;
};

}  // namespace ktv
