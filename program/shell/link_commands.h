// The main window's side of the unit link: the Communications menu's commands,
// the one handler of each event that the link raises, and the table of link
// errors. The link raises its events from inside the call that causes them, so
// every handler here does a bounded amount of work and at most re-arms the
// transfer timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/conversions/date_value.h"
#include "program/link/connection.h"

class QDialog;

namespace ktv {

class FrmMain;
class GPSData;

// What the commands and handlers need around them: the main window's buttons,
// undo stack and dialogs, the master-map window's lists and frames, and the
// transfer engine's steps. The main window gives the real ones; tests record.
class LinkWindows : public LinkView {
public:
    // The main window.
    [[nodiscard]] virtual GPSData& Document() = 0;
    virtual void RefreshToolbar() = 0;
    virtual void ClearUndoStack() = 0;
    // Runs a menu command of the main window by its item's name.
    virtual void RunCommand(const std::string& item) = 0;
    // Shows the dialog modally over the main window until it closes.
    virtual void ShowModal(QDialog& dialog) = 0;
    // The connect status window: shown modally while a serial attempt runs,
    // unloaded when the link's state changes.
    virtual void ShowSerialConnect() = 0;
    virtual void UnloadSerialConnect() = 0;
    // The transfer dialog (the older protocol's, or the check-box one).
    virtual void ShowTransfer(bool older_protocol) = 0;
    [[nodiscard]] virtual bool FlashInformationChecked() = 0;
    virtual void SetFlashInformationChecked(bool checked) = 0;

    // The master-map window.
    virtual void FormResize() = 0;
    // Empties the card list and the card's file list.
    virtual void ClearDevices() = 0;
    [[nodiscard]] virtual bool CardFramesVisible() = 0;
    virtual void ClearFlashSections() = 0;
    virtual void AddFlashSection(const std::string& line) = 0;
    virtual void EraseFlash() = 0;

    // The transfer engine.
    virtual void StartTransferTimer() = 0;
    virtual void BufferProgress(const std::string& caption, bool can_cancel) = 0;
    virtual void CancelTransfer() = 0;
    // Ends a running transfer of records whose unit went, the document as it
    // was before a download; false when none was running.
    [[nodiscard]] virtual bool EndTransferOfLostUnit() = 0;
    virtual void UploadTrails() = 0;
    virtual void SetPacketOffset(int32_t offset) = 0;
    virtual void SetTransferState(int16_t state) = 0;

    // The control: formats a storage device of the selected host; its status.
    [[nodiscard]] virtual int32_t FLFormatDevice(int16_t device, const std::string& name) = 0;
};

// What the link-error handler does for one code.
struct WendleErrorAction {
    bool close_progress = false;  // ProgressMade with 100
    bool enable_buttons = false;
    bool beep = false;
    std::string text;  // empty: no message box
    std::string title;  // empty: the program's title
};
[[nodiscard]] WendleErrorAction WendleErrorActionFor(int16_t ErrorCode, int16_t ComPort);

// The memory-partition list line: the number plus 1 in 3 characters, the size
// in megabytes with two decimals and " MB", that in 12 characters, then the
// name of a used partition or "Unused".
[[nodiscard]] std::string FlashSectionLine(int16_t FlashSectionNumber, int16_t SectionStatus, int32_t SectionSize,
                                           const std::string& NameText);

// A Single in its shortest decimal form, as the version question shows it.
[[nodiscard]] std::string ShortestSingle(float value);

class LinkCommands : public ConnectionEvents {
public:
    LinkCommands(LinkControl& control, LinkWindows& windows);
    ~LinkCommands() override;
    LinkCommands(const LinkCommands&) = delete;
    LinkCommands& operator=(const LinkCommands&) = delete;

    // The link; the main window's GPSConnection.
    [[nodiscard]] Connection& GPSConnection() { return connection_; }
    // The control behind the link (the program's own host between calls).
    [[nodiscard]] LinkControl& Control() { return control_; }
    // The windows around the link (its message boxes among them).
    [[nodiscard]] LinkView& Windows() { return windows_; }

    // True while a memory-partition erase runs that no map writing follows.
    bool JustErasing = false;
    int16_t TransferFlashSectionNumber = 0;
    // Asks the unit for one waypoint (the route handler's missing waypoints):
    // the link's GetWaypoint with the number and False.
    std::function<void(int16_t WaypointIndex)> GetUnitWaypoint;

    // The Communications menu and the View item of the card lists.
    void mnuGPSConnect_Click();
    void mnuGPSDisconnect_Click();
    void mnuGPSMMC_Click();
    void mnuGPSMMCDisconnect_Click();
    void mnuGPSOptions_Click();
    void mnuTransferData_Click();
    void mnuGPSEraseSection_Click();
    void mnuGPSFormatDevice_Click();
    void mnuViewFlashInformation_Click();
    void FormatDevice();
    // The menu items and their commands, for the main window to bind.
    [[nodiscard]] std::vector<std::pair<std::string, std::function<void()>>> MenuCommands();

    // The handlers, one per event of the link, in its order.
    void GPSConnection_ConnectedStatusChanged();
    void GPSConnection_UnitLost();
    void GPSConnection_WendleError(int16_t ErrorCode);
    void GPSConnection_ProductInformation(const ProductInformationArgs& info);
    void GPSConnection_ProductName(const std::string& ProductName, float ProductVersion);
    void GPSConnection_NumFlashSections(int16_t NumFlashSections);
    void GPSConnection_FlashSectionStatus(int16_t FlashSectionNumber, int16_t SectionStatus, int16_t SectionType,
                                          int32_t SectionSize, int16_t DataMfgCode, int16_t DataType,
                                          const std::string& NameText, const std::string& DateText);
    void GPSConnection_WaypointSent(int16_t WaypointIndex);
    void GPSConnection_Waypoint(int16_t WaypointIndex, int16_t WaypointStatus, int32_t IconSymbol, int32_t X, int32_t Y,
                                int32_t Altitude, const std::string& NameText, platform::Date ModifiedDate,
                                int32_t WaypointType);
    void GPSConnection_RouteSent(int16_t RouteIndex);
    void GPSConnection_Route(int16_t RouteIndex, const std::string& RouteName, const std::vector<int16_t>& Waypoints);
    void GPSConnection_Icon(int16_t IconIndex, int16_t IconSymbol, int32_t X, int32_t Y);
    void GPSConnection_IconSent(int16_t IconIndex, bool Accepted);
    void GPSConnection_NumIcons(int16_t NumberOfIcons);
    void GPSConnection_NumIconsSent();
    void GPSConnection_TrailSent(int16_t TrailIndex, bool Accepted);
    void GPSConnection_Trail(int16_t TrailIndex, const std::string& TrailName, int32_t OriginX, int32_t OriginY,
                             bool HasPoints, const std::vector<TrailPoint>& Points);
    void GPSConnection_ProgressFlash(float Percent);
    void GPSConnection_FlashErased();
    void GPSConnection_ProgrammingStarted();
    void GPSConnection_ProgramFlashMemorySent(bool Success);

    // ConnectionEvents: the link's events go to the handlers above.
    void ConnectedStatusChanged() override { GPSConnection_ConnectedStatusChanged(); }
    void UnitLost() override { GPSConnection_UnitLost(); }
    void WendleError(int16_t ErrorCode) override { GPSConnection_WendleError(ErrorCode); }
    void ProductInformation(const ProductInformationArgs& info) override { GPSConnection_ProductInformation(info); }
    void ProductName(const std::string& name, float version) override { GPSConnection_ProductName(name, version); }
    void NumFlashSections(int16_t count) override { GPSConnection_NumFlashSections(count); }
    void WaypointSent(int16_t index) override { GPSConnection_WaypointSent(index); }
    void WaypointSent(int16_t index, bool accepted) override {
        if (!accepted) {
            ReportRefused("waypoint", index);
            return;
        }
        GPSConnection_WaypointSent(index);
    }
    void Waypoint(const WaypointArgs& w) override {
        GPSConnection_Waypoint(w.WaypointIndex, w.WaypointStatus ? int16_t{-1} : int16_t{0}, w.IconSymbol, w.X, w.Y,
                               w.Altitude, w.NameText, w.ModifiedDate, w.WaypointType);
    }
    void RouteSent(int16_t index) override { GPSConnection_RouteSent(index); }
    void RouteSent(int16_t index, bool accepted) override {
        if (!accepted) {
            ReportRefused("route", index);
            return;
        }
        GPSConnection_RouteSent(index);
    }
    void Route(int16_t index, const std::string& name, const std::vector<int16_t>& waypoints) override {
        GPSConnection_Route(index, name, waypoints);
    }
    void IconSent(int16_t index, bool accepted) override { GPSConnection_IconSent(index, accepted); }
    void Icon(int16_t index, int16_t symbol, int32_t x, int32_t y) override { GPSConnection_Icon(index, symbol, x, y); }
    void NumIcons(int16_t count) override { GPSConnection_NumIcons(count); }
    void NumIconsSent() override { GPSConnection_NumIconsSent(); }
    void TrailSent(int16_t index, bool accepted) override { GPSConnection_TrailSent(index, accepted); }
    void Trail(int16_t index, const std::string& name, int32_t x, int32_t y, bool has_points,
               const std::vector<TrailPoint>& points) override {
        GPSConnection_Trail(index, name, x, y, has_points, points);
    }
    void ProgressFlash(float percent) override { GPSConnection_ProgressFlash(percent); }
    void FlashErased() override { GPSConnection_FlashErased(); }
    void ProgrammingStarted() override { GPSConnection_ProgrammingStarted(); }
    void ProgramFlashMemorySent(bool success) override { GPSConnection_ProgramFlashMemorySent(success); }

    // The link for the main window: the control's events bound to it, the
    // watchdog timer, the connect status window. Null without a control.
    [[nodiscard]] static std::unique_ptr<LinkCommands> ForMainWindow(FrmMain& main);

private:
    // A unit refused an item that was sent: the transfer stops, the user is
    // told which.
    void ReportRefused(const char* kind, int16_t index);
    // Gives the document back the symbols it had before a unit's were
    // applied, once no unit is linked.
    void RestoreOwnSymbols();

    LinkControl& control_;
    LinkWindows& windows_;
    Connection connection_;
    // The document's symbol count and accepted symbols before a unit's
    // product information replaced them; none while no unit's are applied.
    struct OwnSymbols {
        int16_t count = 0;
        std::vector<bool> valid;
    };
    std::optional<OwnSymbols> own_symbols_;
    // What the main window's link owns besides (the control adapter, the
    // windows); null when the parts were handed in.
    struct Owned;
    std::unique_ptr<Owned> owned_;
    friend struct Owned;
};

}  // namespace ktv
