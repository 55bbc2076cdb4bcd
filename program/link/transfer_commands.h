// The two commands of the transfer dialog: what a download or an upload of
// user data confirms, clears and bounds before the transfer engine's chain
// starts. The dialog itself is never shown; its options are the model that
// the check-box dialog, the settings file and the chain share.
#pragma once

#include <functional>
#include <string>

#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/link/transfer_options.h"

namespace ktv {

class GPSData;

class FrmTransfer {
public:
    struct Hooks {
        // The save question of a changed document; true when the user chose
        // to stop.
        std::function<bool(const std::string& explanation)> AbortGPSDirty;
        // Loads the card's user data into the program's data store (the card
        // reader is open); returns when that has ended.
        std::function<void()> LoadCardData;
    };

    FrmTransfer(Connection& link, LinkControl& control, GPSData& data, TransferOptions& options,
                TransferEngine& engine, Hooks hooks)
        : link_(link), control_(control), data_(data), options_(options), engine_(engine), hooks_(std::move(hooks)) {}

    // The unit's limits of the four kinds, as the document keeps them.
    [[nodiscard]] KindLimits Limits() const;
    // Loads the options on first use; re-applies the limits after.
    void Form_Activate();

    // Unit to program: the chosen kinds replace the document's.
    void btnDownload_Click();
    // Program to unit.
    void btnUpload_Click();

private:
    // The program's own data store in the control, emptied.
    void ClearDataStore();

    Connection& link_;
    LinkControl& control_;
    GPSData& data_;
    TransferOptions& options_;
    TransferEngine& engine_;
    Hooks hooks_;
};

}  // namespace ktv
