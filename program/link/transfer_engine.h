// The main window's transfer engine: one step per tick of its transfer timer,
// re-armed by the link's answer to the step, so a step never runs twice for one
// answer and the window stays responsive between steps. This part writes a map
// file onto a card in packets and cancels a transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "program/data/undo_object.h"
#include "program/data/usr_files.h"
#include "program/link/card_writing.h"
#include "program/link/connection.h"
#include "program/link/transfer_options.h"

namespace ktv {

class GPSData;
class WaypointObject;

// The kind of step the next tick performs.
enum TransferStates : int32_t {
    kUploadWaypoints = 0,
    kUploadIcons = 1,
    kUploadRoutes = 2,
    kUploadTrails = 3,
    kWritePackets = 4,
    kDownloadWaypoints = 5,
    kDownloadIcons = 6,
    kDownloadRoutes = 7,
    kDownloadTrails = 8,
    kTransferCancelled = 9,
};

// What the engine needs of its window.
struct TransferEngineHooks {
    std::function<void(float percent)> ProgressMade;
    std::function<void()> Beep;
    std::function<void()> EnableButtons;
    // Disables the transfer timer (every tick starts so).
    std::function<void()> StopTransferTimer;
    // Arms the transfer timer for the next step.
    std::function<void()> StartTransferTimer;
    std::function<void(const std::string& caption, bool can_cancel)> BufferProgress;
    std::function<void(const std::string& text)> StatusText;
    // An undo record of the document as it stands, with its description.
    std::function<void(const std::string& description)> PushUndoOperation;
    // Writes the program's data store to the card (the card reader's upload).
    std::function<void()> SaveCardData;
    // Tells the user of what a complete upload sent other than the document
    // holds it.
    std::function<void(const std::string& text)> Warning;
};

class TransferEngine {
public:
    static constexpr int16_t kPacketBytes = 512;

    TransferEngine(Connection& link, TransferEngineHooks hooks) : link_(link), hooks_(std::move(hooks)) {}
    // With the document and the transfer options, for the user-data chains.
    TransferEngine(Connection& link, TransferEngineHooks hooks, GPSData& data, const TransferOptions& options,
                   LinkControl& control)
        : link_(link), hooks_(std::move(hooks)), data_(&data), options_(&options), control_(&control) {}

    // The download chain: waypoints, routes, icons, trails; a kind set to
    // None is skipped.
    void DownloadWaypoints();
    void DownloadRoutes();
    void DownloadIcons();
    void DownloadTrails();
    // The upload chain: waypoints, routes, icons (only when chosen), then
    // trails after the unit took the icon count.
    void UploadWaypoints();
    void UploadRoutes();
    void UploadIcons();
    void UploadTrails();

    int32_t TransferState = kTransferCancelled;
    int16_t TransferIndex = 0;
    int32_t PacketOffset = 0;
    int16_t TransferFlashSectionNumber = 0;
    // The map file being written (the map document's image).
    const FlashDataObject* CartridgeData = nullptr;

    // A chain of record transfers or a card file's packets are under way.
    [[nodiscard]] bool Running() const { return running_ || TransferState == kWritePackets; }
    // One tick of the transfer timer.
    void tmrTransfer_Timer();
    // Stops the engine; a card file being written is closed and erased.
    void CancelTransfer();
    // The unit went during a transfer of records or the writing of a card
    // file: the transfer stops, and a download puts the document back as it
    // was before it began. False when no such transfer was running.
    [[nodiscard]] bool UnitLost();

private:
    void WriteNextPacket();
    void DownloadStep();
    void UploadStep();
    void BeginUpload(const std::string& caption, int32_t state, int16_t first);
    void SendWaypoint(const WaypointObject& w, bool setting_all);
    void BeginDownload(const std::string& kind, int32_t state, int16_t first);
    // The chain has run to its end or was stopped.
    void EndChain();
    void Status(const std::string& text) {
        if (hooks_.StatusText) {
            hooks_.StatusText(text);
        }
    }
    void Arm() {
        if (hooks_.StartTransferTimer) {
            hooks_.StartTransferTimer();
        }
    }
    void Progress(float percent) {
        if (hooks_.ProgressMade) {
            hooks_.ProgressMade(percent);
        }
    }

    Connection& link_;
    TransferEngineHooks hooks_;
    GPSData* data_ = nullptr;
    const TransferOptions* options_ = nullptr;
    LinkControl* control_ = nullptr;
    // A chain of record transfers runs (until complete, cancelled or lost).
    bool running_ = false;
    // The names that the running upload sent cut.
    CutTexts cut_;
    // The document as it was before the running download replaced any of it.
    std::optional<UndoObject> before_download_;
};

}  // namespace ktv
