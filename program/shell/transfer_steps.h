// The main window's transfers: the transfer engine stepped by the transfer
// timer, the progress dialog opened a moment after the phase that asks for it,
// the transfer options kept in the settings file, the check-box dialog and its
// two commands, and the window that moves the user data to and from the card
// in the card reader.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/link/transfer_commands.h"
#include "program/link/transfer_engine.h"
#include "program/link/transfer_options.h"
#include "program/shell/settings_file.h"

class QWidget;

namespace platform {
class Timer;
}

namespace ktv {

class CardUserData;
class FrmDravoTransfer;
class FrmMain;
class FrmProgress;
class FrmTransferUserData;

// The settings file's transfer controls into the options (as its reader left
// them), and back (as its writer is to find them).
void ApplyTransferControls(const std::vector<TransferControl>& controls, TransferOptions& options);
void WriteTransferControls(const TransferOptions& options, std::vector<TransferControl>& controls);

class TransferSteps {
public:
    TransferSteps(FrmMain& main, Connection& link, LinkControl& control);
    ~TransferSteps();
    TransferSteps(const TransferSteps&) = delete;
    TransferSteps& operator=(const TransferSteps&) = delete;

    [[nodiscard]] TransferEngine& Engine() { return *engine_; }
    [[nodiscard]] TransferOptions& Options() { return options_; }
    [[nodiscard]] FrmTransfer& Transfer() { return *transfer_; }
    [[nodiscard]] FrmTransferUserData& CardUserData() { return *card_; }
    [[nodiscard]] platform::Timer* tmrTransfer() const { return tmrTransfer_; }
    [[nodiscard]] platform::Timer* tmrProgress() const { return tmrProgress_; }

    // The progress dialog with this caption, shown on the next tick of the
    // progress timer, so that the caller returns first.
    void BufferProgress(const std::string& caption, bool can_cancel);
    void StartTransferTimer();
    void CancelTransfer();
    // Transfer Data: the check-box dialog, modally.
    void ShowTransfer();
    // The options loaded once, with what the settings file restored.
    void LoadOptions();
    // The options as the settings file is to keep them.
    void SaveOptions();

    // Shows a window modally until it is hidden; tests put a plain showing in
    // its place.
    std::function<void(QWidget&)> ShowModal;

private:
    void tmrProgress_Timer();
    void EnableButtons();
    // The control's data-search events to the ".usr" files and to the card
    // window (null: the ".usr" files only).
    void RouteDataSearchEvents(ktv::CardUserData* card);

    FrmMain& main_;
    Connection& link_;
    TransferOptions options_;
    platform::Timer* tmrTransfer_;
    platform::Timer* tmrProgress_;
    std::unique_ptr<FrmProgress> progress_;
    std::unique_ptr<FrmTransferUserData> card_;
    std::unique_ptr<TransferEngine> engine_;
    std::unique_ptr<FrmTransfer> transfer_;
    std::unique_ptr<FrmDravoTransfer> dravo_;  // the check-box dialog while it is loaded
    bool hooked_events_ = false;
};

}  // namespace ktv
