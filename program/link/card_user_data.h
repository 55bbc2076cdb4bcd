// User data on the card in the PC's card reader: the control's data-search
// task writes the program's own data store to the card as one user-data file,
// or reads that file back into the store, in the background. The window that
// waits for it shows a progress bar, reports the failures, and answers only
// the load or save it started itself: the same events also end the loads and
// saves of ".usr" files. When the control stays silent it gives up with a
// message instead of waiting for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "program/link/connection.h"

namespace ktv {

class CardUserData {
public:
    // Waypoints, routes, icons and trails.
    static constexpr int16_t kAllDataTypes = 15;
    // The control's device of the card in the card reader.
    static constexpr int16_t kCardDevice = 1;
    // How long the window waits for a word from the control (a progress
    // report or the end) before it gives up.
    static constexpr int32_t kAnswerTimeoutMs = 60000;

    struct Hooks {
        // Shows the window modally; returns once Hide has run.
        std::function<void()> ShowModal;
        std::function<void()> Hide;
        std::function<void(int16_t percent)> SetBar;
        // With the information icon and OK, under the program's title.
        std::function<void(const std::string& text)> MessageBox;
        std::function<bool()> LPTPortOpen;
        // Arms the give-up timer for this many milliseconds; 0 stops it.
        std::function<void(int32_t ms)> ArmTimeout;
    };
    enum class Operation { None, Load, Save };

    CardUserData(LinkControl& control, Hooks hooks) : control_(control), hooks_(std::move(hooks)) {}

    // Reads the card's user data into the control's data store; returns when
    // that has ended (or the window gave up).
    void LoadData();
    // Writes the control's data store to the card; likewise.
    void SaveData();

    // The control's events.
    void DRLoadUserDataUpdate(int16_t PercentDone);
    void DRSaveUserDataUpdate(int16_t PercentDone);
    void DRLoadUserDataDone(int32_t Error);
    void DRSaveUserDataDone(int32_t Error);
    // The give-up timer ran out.
    void tmrTimeout_Timer();

private:
    void Start(Operation operation);
    void Progress(Operation operation, int16_t percent);
    void Finish();
    void Say(const std::string& text) {
        if (hooks_.MessageBox) {
            hooks_.MessageBox(text);
        }
    }

    LinkControl& control_;
    Hooks hooks_;
    Operation running_ = Operation::None;
};

}  // namespace ktv
