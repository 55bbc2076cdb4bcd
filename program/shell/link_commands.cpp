/*
 * Joins the Communications menu, the link to the unit and the main window. Menu handlers call the
 * connection; the connection reports back through the GPSConnection_ handlers, which store what
 * the unit sent in the document and keep a transfer going by starting its timer again, or end it
 * with a message. The windows are reached only through LinkWindows, which ShellLinkWindows
 * implements over the main window and its optional transfer steps. ForMainWindow builds these
 * parts, ties them together and routes the control's events to the connection; the destructor
 * unhooks those events again.
 */
#include "program/shell/link_commands.h"

#include <QAction>
#include <QToolBar>
#include <charconv>
#include <cstdio>

#include "control/automation/quillane_dispatch.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "control/runtime/messaging/kernel_result.h"
#include "program/link/host_bracket.h"
#include "platform/forms/timer.h"
#include "program/data/gps_data.h"
#include "program/data/small_numbers.h"
#include "program/data/text_functions.h"
#include "program/link/quillane_link.h"
#include "program/shell/link_dialogs.h"
#include "program/shell/main_window.h"

namespace ktv {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kCommunicationsError = "Communications Error";

// Bits of a memory partition's type.
constexpr int16_t kNotInNormalMode = 1;
constexpr int16_t kHiddenPartition = 64;

// The older units report 35 icon symbols where they show 15.
constexpr int16_t kOlderIconSymbols = 35;
constexpr int16_t kOlderIconSymbolsShown = 15;

// The engine's state while map packets are written.
constexpr int16_t kWritingPackets = 4;

// How long the connect watchdog gives a unit to announce itself once its
// serial port has opened. A serial link takes about a second to come up at the
// fastest rate and longer at the slower ones; a watchdog that fired sooner
// would close the port under a unit that is still answering.
constexpr int32_t kConnectWatchdogMs = 10000;

}  // namespace

// Only decides what an error calls for; GPSConnection_WendleError carries it out. Text and title
// are set apart from the flags, so an error can show a message and leave the progress window and
// the buttons alone, as 21 and 22 do. Code 1001 with ComPort 3 gives "No connection on COM 3." and
// enables the buttons.
WendleErrorAction WendleErrorActionFor(int16_t ErrorCode, int16_t ComPort) {
    WendleErrorAction a;
    switch (ErrorCode) {
        // Leaves the action at its defaults, unlike an unknown code, which falls to the last case
        // and closes the progress window.
        case 13:
            break;
        case 19:
            a.close_progress = true;
            a.text = "Error transferring map.";
            a.title = kCommunicationsError;
            break;
        case 20:
            a.close_progress = true;
            a.text = "Error erasing memory partition.";
            a.title = kCommunicationsError;
            break;
        case 21:
            a.text = "Error reading number of memory partitions.";
            a.title = kCommunicationsError;
            break;
        case 22:
            a.text = "Error reading memory partition status.";
            a.title = kCommunicationsError;
            break;
        case kUnitCommunicationError:
            a.text = "Failed to receive product information!";
            break;
        case 1001:
            a.enable_buttons = true;
            a.text = "No connection on COM " + std::to_string(ComPort) + ".";
            a.title = kCommunicationsError;
            break;
        case 2000:
            a.text = std::string("Several stray messages received.") + kCrLf +
                     "If NMEA or DGPS output is turned on, turn it" + kCrLf +
                     "off for better transfer rates and less errors.";
            a.title = "Warning";
            break;
        // An unknown code has no text to show, so it is signalled by the beep, with the progress
        // window closed and the buttons brought up to date.
        default:
            a.close_progress = true;
            a.enable_buttons = true;
            a.beep = true;
            break;
    }
    return a;
}

// Sections are numbered from 0 by the link and from 1 in the list: section 0 starts its line with
// "1" padded to three characters. The name or "Unused" is added after FixedWidth has set the first
// part to 12, so that names start in the same column. NameText is shown only for status 1.
std::string FlashSectionLine(int16_t FlashSectionNumber, int16_t SectionStatus, int32_t SectionSize,
                             const std::string& NameText) {
    std::string line = PadRight(std::to_string(int32_t{FlashSectionNumber} + 1), 3) + FormatMegabytes(SectionSize) +
                       " MB";
    FixedWidth(line, 12);
    return line + (SectionStatus == 1 ? NameText : std::string("Unused"));
}

// std::to_chars without a precision writes the fewest digits that read back as the same float, so
// 1.1f gives "1.1", where std::to_string would give "1.100000". It writes no terminating zero,
// which is why the string is cut at result.ptr.
std::string ShortestSingle(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The connection gets this object as the receiver of its events and a pointer to the document, so
// windows.Document() must already work while this runs. GetUnitWaypoint is a replaceable hook that
// GPSConnection_Route uses to fetch missing waypoints; its default captures this object, which
// therefore must stay where it was built.
LinkCommands::LinkCommands(LinkControl& control, LinkWindows& windows)
    : control_(control), windows_(windows), connection_(control, windows, *this, &windows.Document()) {
    GetUnitWaypoint = [this](int16_t number) { connection_.GetWaypoint(number, false); };
}

// ---- The Communications menu.

void LinkCommands::mnuGPSConnect_Click() {
    // The old device list and the parallel port are cleared away before the attempt starts. The
    // connect window is modal and opens only when Connect reports true; it is closed by
    // GPSConnection_ConnectedStatusChanged, or told by the watchdog that the attempt is over.
    windows_.RefreshToolbar();
    windows_.ClearDevices();
    connection_.CloseLPTPort();
    if (connection_.Connect()) {
        windows_.ShowSerialConnect();
    }
}

void LinkCommands::mnuGPSDisconnect_Click() {
    windows_.RefreshToolbar();
    connection_.Disconnect();
}

void LinkCommands::mnuGPSMMC_Click() {
    windows_.RefreshToolbar();
    // The reader is opened with no unit linked: a linked unit would be
    // dropped without a word, so the user is asked first.
    if (connection_.Connected() &&
        platform::MsgBox(std::string("Opening the parallel port disconnects the unit.") + kCrLf +
                             "Do you want to open the parallel port?",
                         platform::vbYesNo | platform::vbExclamation, "Warning") != platform::vbYes) {
        return;
    }
    // Reached with no unit linked or after the user agreed to lose the link. The unit's link ends
    // before the parallel port is opened.
    connection_.Disconnect();
    connection_.OpenLPTPort();
}

void LinkCommands::mnuGPSMMCDisconnect_Click() {
    windows_.RefreshToolbar();
    connection_.CloseLPTPort();
}

// The dialog is filled from the connection's current settings before it is shown. It also holds
// the connection itself, so it must not outlive this object; as a local variable it ends with this
// call.
void LinkCommands::mnuGPSOptions_Click() {
    windows_.RefreshToolbar();
    FrmOptions options(connection_);
    options.SetSelectedComPort(connection_.ComPort());
    options.SetAutoSelectComPort(connection_.AutoSelectComPort);
    options.SetSelectedLPTPort(connection_.LPTPort());
    windows_.ShowModal(options);
}

void LinkCommands::mnuTransferData_Click() {
    windows_.ShowTransfer(connection_.ConnectionIsWendle);
}

void LinkCommands::mnuGPSEraseSection_Click() {
    windows_.RefreshToolbar();
    windows_.EraseFlash();
}

void LinkCommands::mnuGPSFormatDevice_Click() {
    windows_.RefreshToolbar();
    FormatDevice();
}

// The new check mark is the opposite of what is visible, not of the old mark, so the command
// toggles correctly even if the mark and the frames had come to differ. The mark is set first,
// then the buttons and the layout are refreshed.
void LinkCommands::mnuViewFlashInformation_Click() {
    windows_.SetFlashInformationChecked(!windows_.CardFramesVisible());
    windows_.EnableButtons();
    windows_.FormResize();
}

// Formats the card chosen in the device list, after a confirmation. The work is done on the unit
// that holds the card, which has to be made the current host first, and a failure is reported in
// one of two ways depending on whether that unit could be reached.
void LinkCommands::FormatDevice() {
    // Without a chosen card there is nothing to format: the key of no entry
    // would name host 0, device 0 of whatever host that is.
    const int selected = windows_.SelectedDevice();
    // The count is checked as well as the sign, so that an index past the end of the list is never
    // turned into a key.
    if (selected < 0 || selected >= windows_.DeviceCount()) {
        platform::MsgBox("Select the MMC card to format first.", platform::vbExclamation, "Warning");
        return;
    }
    if (platform::MsgBox(std::string("This will erase all files on the selected MMC card.") + kCrLf +
                             "Are you sure you wish to continue?",
                         platform::vbYesNo, "Warning") != platform::vbYes) {
        return;
    }
    // One key carries both numbers: Div5 takes the host from it and Mod5 the device on that host.
    const int32_t key = windows_.DeviceKey(selected);
    int32_t status = 0;
    {
        // A unit that is gone cannot be selected: the program's own host,
        // which stays current, is not formatted in its place.
        UnitHost unit(control_, Div5(key), connection_.LocalHostHandle);
        // When the unit cannot be selected, no format call is made and the lost-host result stands
        // in for its status. The guard object ends with this block, before a message box opens, so
        // the selection is not held while the user reads.
        status = unit.Selected() ? windows_.FLFormatDevice(Mod5(key), "No Label") : qp::kResultHostLost;
    }
    // A lost unit has its own text. Other results that are not 0 share the general one, including
    // the -1 that ShellLinkWindows answers when there is no control.
    if (status == qp::kResultHostLost) {
        platform::MsgBox(std::string("The card could not be formatted.") + kCrLf +
                             "The unit that holds the card is no longer linked.",
                         platform::vbCritical, "Write Error");
    } else if (status != 0) {
        platform::MsgBox("The card could not be formatted.", platform::vbCritical, "Write Error");
    }
}

// Pairs the menu items' names with their handlers. The functions capture this object, so whoever
// keeps the list must drop it before this object is destroyed.
std::vector<std::pair<std::string, std::function<void()>>> LinkCommands::MenuCommands() {
    return {
        {"mnuGPSConnect", [this] { mnuGPSConnect_Click(); }},
        {"mnuGPSDisconnect", [this] { mnuGPSDisconnect_Click(); }},
        {"mnuGPSMMC", [this] { mnuGPSMMC_Click(); }},
        {"mnuGPSMMCDisconnect", [this] { mnuGPSMMCDisconnect_Click(); }},
        {"mnuGPSOptions", [this] { mnuGPSOptions_Click(); }},
        {"mnuTransferData", [this] { mnuTransferData_Click(); }},
        {"mnuGPSEraseSection", [this] { mnuGPSEraseSection_Click(); }},
        {"mnuGPSFormatDevice", [this] { mnuGPSFormatDevice_Click(); }},
        {"mnuViewFlashInformation", [this] { mnuViewFlashInformation_Click(); }},
    };
}

// ---- The link's events.

void LinkCommands::GPSConnection_ConnectedStatusChanged() {
    // Comes first because the connect window may still be open in its modal loop, waiting for this
    // very change. The symbols are restored only when the link has ended; the buttons and the
    // layout are refreshed after that, from the final state.
    windows_.UnloadSerialConnect();
    windows_.ClearUndoStack();
    if (!connection_.Connected()) {
        RestoreOwnSymbols();
    }
    windows_.EnableButtons();
    windows_.FormResize();
}

void LinkCommands::GPSConnection_UnitLost() {
    // False means there was no transfer to end, or no such step is installed: the loss of the unit
    // is then not announced here.
    if (!windows_.EndTransferOfLostUnit()) {
        return;
    }
    windows_.ProgressMade(100);
    platform::MsgBox(std::string("The link to the unit was lost.") + kCrLf + "The transfer has been stopped.",
                     platform::vbCritical, kCommunicationsError);
}

// Undoes the symbol range that GPSConnection_ProductInformation put into the document. Without a
// saved copy, as when no unit gave its product information, it does nothing.
void LinkCommands::RestoreOwnSymbols() {
    if (!own_symbols_) {
        return;
    }
    // The unit's symbols were only ever how the unit shows the records, which
    // keep their own: without a unit the records show their own again.
    GPSData& data = windows_.Document();
    // The copy is taken out and cleared before the document is changed, so a second call does
    // nothing and the next unit's product information saves a fresh copy.
    const OwnSymbols own = std::move(*own_symbols_);
    own_symbols_.reset();
    data.SetMaxNumGPSIconSymbols(own.count);
    for (size_t i = 0; i < own.valid.size(); ++i) {
        data.SetValidSymbol(static_cast<int16_t>(i), own.valid[i]);
    }
}

// Carries out the action in a fixed order: the progress window is closed and the buttons are
// enabled before the message box, which waits for the user. An empty text opens no box.
void LinkCommands::GPSConnection_WendleError(int16_t ErrorCode) {
    const WendleErrorAction a = WendleErrorActionFor(ErrorCode, connection_.ComPort());
    if (a.close_progress) {
        windows_.ProgressMade(100);
    }
    if (a.enable_buttons) {
        windows_.EnableButtons();
    }
    if (!a.text.empty()) {
        platform::MsgBox(a.text, platform::vbCritical | platform::vbOKOnly, a.title);
    }
    if (a.beep) {
        platform::Dialogs().Beep();
    }
}

void LinkCommands::GPSConnection_ProductInformation(const ProductInformationArgs& info) {
    // A reported 35 becomes 15; another count, such as 20, is kept as it is.
    const int16_t symbols = info.NumIconSymbols == kOlderIconSymbols ? kOlderIconSymbolsShown : info.NumIconSymbols;
    GPSData& data = windows_.Document();
    // Saved only once per link. The product can be read again, as GPSConnection_NumFlashSections
    // does, and by then the document holds the unit's symbols: saving a second time would lose the
    // document's own. The copy must also be made before the setters below overwrite the count and
    // the flags.
    if (!own_symbols_) {
        OwnSymbols own;
        own.count = data.MaxNumGPSIconSymbols();
        for (int16_t i = 0; i < own.count; ++i) {
            own.valid.push_back(data.ValidSymbol(i));
        }
        own_symbols_ = std::move(own);
    }
    data.SetProductID(info.ProductID);
    data.SetMaxNumGPSWaypoints(info.NumWpts);
    data.SetMaxNumGPSRoutes(info.NumRoutes);
    data.SetMaxNumGPSTrails(info.NumTrails);
    data.SetMaxNumGPSIcons(info.NumIcons);
    data.SetMaxNumGPSIconSymbols(symbols);
    data.SetMaxNumGPSWptsPerRoute(info.NumWptsPerRoute);
    // The link bounds the array by the symbol range; an index beyond a 16-bit
    // number could not be stored.
    for (size_t i = 0; i < info.ValidSymbols.size() && i <= static_cast<size_t>(INT16_MAX); ++i) {
        data.SetValidSymbol(static_cast<int16_t>(i), info.ValidSymbols[i]);
    }
}

void LinkCommands::GPSConnection_ProductName(const std::string& ProductName, float ProductVersion) {
    GPSData& data = windows_.Document();
    data.ProductName = connection_.ConnectionIsWendle ? UnitNameFilter(ProductName) : ProductName;
    const float shipped = data.CurrentSoftwareVersion();
    // The update is offered only for a unit that has an update name and when the shipped version
    // is strictly higher: a unit at 1.1 with 1.1 shipped is not asked about, while one at 1.1 with
    // 1.2 shipped is.
    if (!data.UpdatePostfix().empty() && shipped > ProductVersion) {
        const std::string question = "GPS unit's software version is v" + ShortestSingle(ProductVersion) + "." +
                                     kCrLf + "The software shipped on your Pelorin CD for this unit is version v" +
                                     ShortestSingle(shipped) + "." + kCrLf +
                                     "It is highly recommended that you update your software before continuing." +
                                     kCrLf + "Would you like to update the GPS unit's software?";
        if (platform::MsgBox(question, platform::vbYesNo | platform::vbCritical, "Unit Version Check") ==
            platform::vbYes) {
            windows_.RunCommand("mnuSerialUpdateUnitSoftware");
        }
    }
    // Asked afresh because the link may have ended while the question was open or through the
    // update command; the unit's name is then kept out of the status text.
    if (connection_.Connected()) {
        windows_.StatusText(data.ProductName);
    }
}

void LinkCommands::GPSConnection_NumFlashSections(int16_t NumFlashSections) {
    (void)NumFlashSections;
    // The link keeps no memory partitions: asking each one's status answers
    // nothing, so only the list is emptied before the product is read again.
    windows_.ClearFlashSections();
    connection_.GetProductInformation();
    connection_.GetProductName();
}

// Adds one line to the list of memory partitions. The type is a set of bits, so each is tested by
// itself: a type of 65 has both bits set and is handled as not in normal mode, since that test
// comes first. A hidden partition is left out but keeps its number, so with section 1 hidden the
// list shows 1 and then 3.
void LinkCommands::GPSConnection_FlashSectionStatus(int16_t FlashSectionNumber, int16_t SectionStatus,
                                                    int16_t SectionType, int32_t SectionSize, int16_t /*DataMfgCode*/,
                                                    int16_t /*DataType*/, const std::string& NameText,
                                                    const std::string& /*DateText*/) {
    if ((SectionType & kNotInNormalMode) != 0) {
        // The link is ended before the message opens, so no more work is done with a unit in this
        // mode while the user reads it.
        mnuGPSDisconnect_Click();
        platform::MsgBox(
            "Unit is not in normal operation mode. Please turn it off and put it into normal operation mode.",
            platform::vbCritical, "");
        return;
    }
    if ((SectionType & kHiddenPartition) != 0) {
        return;
    }
    windows_.AddFlashSection(FlashSectionLine(FlashSectionNumber, SectionStatus, SectionSize, NameText));
}

void LinkCommands::GPSConnection_WaypointSent(int16_t /*WaypointIndex*/) {
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_Waypoint(int16_t WaypointIndex, int16_t WaypointStatus, int32_t IconSymbol, int32_t X,
                                          int32_t Y, int32_t Altitude, const std::string& NameText,
                                          platform::Date ModifiedDate, int32_t WaypointType) {
    // Status 0 adds nothing to the document. The timer below is started all the same, so an empty
    // slot does not stop a download halfway.
    if (WaypointStatus != 0) {
        (void)windows_.Document().AddWaypoint(WaypointIndex, X, Y, Altitude, NameText, IconSymbol, ModifiedDate,
                                              WaypointType);
    }
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_RouteSent(int16_t /*RouteIndex*/) {
    windows_.StartTransferTimer();
}

// Stores a route and then asks the unit for those of its waypoints the document lacks. Each way
// out starts the transfer timer, whether the route was stored or not.
void LinkCommands::GPSConnection_Route(int16_t RouteIndex, const std::string& RouteName,
                                       const std::vector<int16_t>& Waypoints) {
    // Both must be empty for the slot to count as unused: a route with a name but no waypoints is
    // still added.
    if (Waypoints.empty() && RouteName.empty()) {
        windows_.StartTransferTimer();
        return;
    }
    GPSData& data = windows_.Document();
    RouteObject* route = data.AddRouteWithCollection(RouteIndex, RouteName, Waypoints);
    if (route == nullptr) {
        windows_.StartTransferTimer();
        return;
    }
    // Copied: each answer adds a waypoint to the document, which may touch
    // the route's records.
    const std::vector<int16_t> numbers = route->Waypoints();
    for (const int16_t number : numbers) {
        // Checked against the document at each turn, not once beforehand. For the numbers 3, 5, 3
        // with only 5 known, waypoint 3 is asked for, and the second 3 is passed over if the
        // answer has been stored by then.
        if (data.Waypoint(number) == nullptr && GetUnitWaypoint) {
            GetUnitWaypoint(number);
        }
    }
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_Icon(int16_t IconIndex, int16_t IconSymbol, int32_t X, int32_t Y) {
    // A negative index stands for no icon: nothing is stored, but the transfer goes on.
    if (IconIndex >= 0) {
        (void)windows_.Document().AddWendleIcon(IconIndex, IconSymbol, X, Y);
    }
    windows_.StartTransferTimer();
}

void LinkCommands::ReportRefused(const char* kind, int16_t index) {
    // What makes a unit refuse one item (its store full, a number it has no
    // slot for) mostly refuses the items after it too: the transfer stops at
    // the first, its progress window closed, and one message tells of it.
    windows_.ProgressMade(100);
    // Cancelled before the message opens, so the transfer is not left running behind it. The
    // number shown counts from 1: index 0 is reported as "icon 1" or "trail 1".
    windows_.CancelTransfer();
    platform::MsgBox(std::string("The unit did not accept ") + kind + " " + std::to_string(int32_t{index} + 1) + "." +
                         kCrLf + "The transfer has been stopped.",
                     platform::vbCritical, kCommunicationsError);
}

void LinkCommands::GPSConnection_IconSent(int16_t IconIndex, bool Accepted) {
    // A refusal returns without starting the timer; doing both would carry on a transfer that
    // ReportRefused has just cancelled.
    if (!Accepted) {
        ReportRefused("icon", IconIndex);
        return;
    }
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_NumIcons(int16_t NumberOfIcons) {
    windows_.Document().NumGPSIcons = NumberOfIcons;
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_NumIconsSent() {
    // The icons are done, so their progress window is closed before the upload moves on to the
    // trails.
    windows_.ProgressMade(100);
    windows_.UploadTrails();
}

void LinkCommands::GPSConnection_TrailSent(int16_t TrailIndex, bool Accepted) {
    if (!Accepted) {
        ReportRefused("trail", TrailIndex);
        return;
    }
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_Trail(int16_t TrailIndex, const std::string& TrailName, int32_t OriginX,
                                       int32_t OriginY, bool HasPoints, const std::vector<TrailPoint>& Points) {
    // A trail without points is not added to the document, though the timer still starts for the
    // next item.
    if (HasPoints && !Points.empty()) {
        std::vector<int32_t> xs;
        std::vector<int32_t> ys;
        std::vector<int16_t> continuous;
        xs.reserve(Points.size());
        ys.reserve(Points.size());
        continuous.reserve(Points.size());
        // Splits the points into three lists of equal length in which one index means one point.
        // The flag is stored as -1 for true and 0 for false: the points (10, 20, true) and (11,
        // 22, false) give 10, 11 and 20, 22 and -1, 0.
        for (const TrailPoint& p : Points) {
            xs.push_back(p.X);
            ys.push_back(p.Y);
            continuous.push_back(p.Continuous ? int16_t{-1} : int16_t{0});
        }
        (void)windows_.Document().AddTrail(TrailIndex, TrailName, OriginX, OriginY, xs, ys, &continuous);
    }
    windows_.StartTransferTimer();
}

void LinkCommands::GPSConnection_ProgressFlash(float Percent) {
    windows_.ProgressMade(Percent);
}

// The end of an erase is either the end of the whole job, when JustErasing is set, or the start of
// writing the map. In both cases the erase's progress window is closed and the packet offset goes
// back to 0.
void LinkCommands::GPSConnection_FlashErased() {
    windows_.ProgressMade(100);
    windows_.SetPacketOffset(0);
    if (JustErasing) {
        windows_.CancelTransfer();
        return;
    }
    windows_.SetTransferState(kWritingPackets);
    // Writing starts through the same path that follows a written packet: reporting a success
    // starts the transfer timer. The offset and the state must be set before this. The new
    // progress window opens last, after the 100 above has closed the old one.
    GPSConnection_ProgramFlashMemorySent(true);
    windows_.BufferProgress("Transferring Map", true);
}

// Starts writing as GPSConnection_FlashErased does, but looks at no JustErasing and opens no new
// progress window.
void LinkCommands::GPSConnection_ProgrammingStarted() {
    windows_.ProgressMade(100);
    windows_.SetPacketOffset(0);
    windows_.SetTransferState(kWritingPackets);
    GPSConnection_ProgramFlashMemorySent(true);
}

// A failure closes the progress window and leaves the timer alone, so this handler sets off no
// further packet.
void LinkCommands::GPSConnection_ProgramFlashMemorySent(bool Success) {
    if (Success) {
        windows_.StartTransferTimer();
    } else {
        windows_.ProgressMade(100);
    }
}

// ---- The main window's link.

namespace {

// The link's windows over the main window and its master-map window.
class ShellLinkWindows final : public LinkWindows {
public:
    explicit ShellLinkWindows(FrmMain& main)
        : main_(main), tmrQuillane_(new platform::Timer(&main, "tmrQuillane", kConnectWatchdogMs, false)) {}
    // The status hook may refer to a connect window, and the timer's handler captures this object.
    // Both are removed here, since the main window can live on and would otherwise call into
    // something destroyed.
    ~ShellLinkWindows() override {
        main_.ConnectStatusText = nullptr;
        delete tmrQuillane_;
    }
    ShellLinkWindows(const ShellLinkWindows&) = delete;
    ShellLinkWindows& operator=(const ShellLinkWindows&) = delete;

    // Needed as a second step because the connection is built with a reference to these windows
    // and so cannot be passed to their constructor. Until it runs link_ is null, and EnableButtons
    // and the watchdog must not be used.
    void Bind(Connection& link) {
        link_ = &link;
        tmrQuillane_->OnTimer = [this] {
            link_->WatchdogTimer();
            // The watchdog gives up the attempt when no unit came: nothing
            // else would end the connect window's wait.
            if (!link_->Connected() && connect_window_ != nullptr) {
                connect_window_->AttemptOver();
            }
        };
    }
    [[nodiscard]] FrmSerialConnect* ConnectWindow() const { return connect_window_; }

    // LinkView.
    int DeviceCount() override { return map().DeviceCount(); }
    int32_t DeviceKey(int index) override { return map().DeviceKey(index); }
    void RemoveDevice(int index) override { map().RemoveDevice(index); }
    void AddDevice(const std::string& text, int32_t key) override { map().AddDevice(text, key); }
    int SelectedDevice() override { return map().SelectedDevice(); }
    void SelectDevice(int index) override { map().SelectDevice(index); }
    void DevicesClick() override { map().lstDevices_Click(); }
    void ClearFiles() override { map().ClearFiles(); }
    void ShowCardFrames() override { map().ShowCardFrames(); }
    void RedrawMap(int delay_ms) override { map().RedrawMap(delay_ms); }
    void EnableButtons() override {
        // The buttons follow the link's state.
        main_.Link().Connected = link_->Connected();
        main_.Link().LPTPortOpen = link_->LPTPortOpen;
        main_.EnableButtons();
    }
    void StatusText(const std::string& text) override { main_.StatusText(text); }
    void MessageBox(const std::string& text, int style, const std::string& title) override {
        platform::MsgBox(text, style, title);
    }
    void SetWatchdog(bool on) override { tmrQuillane_->SetEnabled(on); }
    void ProgressMade(float percent) override {
        if (main_.TransferSteps.ProgressMade) {
            main_.TransferSteps.ProgressMade(percent);
        }
    }

    // LinkWindows.
    GPSData& Document() override { return *main_.TheGPSData(); }
    void RefreshToolbar() override { main_.tlbTools()->update(); }
    void ClearUndoStack() override { main_.ClearUndoStack(); }
    void RunCommand(const std::string& item) override { main_.RunCommand(item); }
    void ShowModal(QDialog& dialog) override {
        // The flags are passed along because QWidget::setParent with a parent alone resets them,
        // which would turn the dialog into a plain child inside the main window.
        dialog.setParent(&main_, dialog.windowFlags());
        platform::ShowModal(dialog);
    }
    // The window lives on the stack while the modal loop runs. During that time connect_window_
    // lets the watchdog and UnloadSerialConnect reach it, and the status hook writes into it. Both
    // are cleared as soon as the loop returns, before the window is destroyed.
    void ShowSerialConnect() override {
        FrmSerialConnect window(&main_);
        connect_window_ = &window;
        main_.ConnectStatusText = [&window](const std::string& text) { window.SetStatus(text); };
        platform::ShowModal(window);
        main_.ConnectStatusText = nullptr;
        connect_window_ = nullptr;
    }
    void UnloadSerialConnect() override {
        // The link's status also changes with no connect window open, for instance on a later
        // disconnect.
        if (connect_window_ != nullptr) {
            connect_window_->Unload();
        }
    }
    void ShowTransfer(bool older_protocol) override {
        if (main_.TransferSteps.ShowTransfer) {
            main_.TransferSteps.ShowTransfer(older_protocol);
        }
    }
    bool FlashInformationChecked() override { return main_.FlashInformationChecked(); }
    void SetFlashInformationChecked(bool checked) override { main_.SetFlashInformationChecked(checked); }
    void FormResize() override { map().Form_Resize(); }
    void ClearDevices() override {
        // Takes the last entry each time, so the entries that remain keep their indexes, and reads
        // the count again on each turn.
        while (map().DeviceCount() > 0) {
            map().RemoveDevice(map().DeviceCount() - 1);
        }
        map().ClearFiles();
    }
    bool CardFramesVisible() override { return map().CardFramesVisible(); }
    void ClearFlashSections() override { map().ClearFlashSections(); }
    void AddFlashSection(const std::string& line) override { map().AddFlashSection(line); }
    void EraseFlash() override { map().EraseFlash(); }
    void StartTransferTimer() override { Step(main_.TransferSteps.StartTransferTimer); }
    void BufferProgress(const std::string& caption, bool can_cancel) override {
        if (main_.TransferSteps.BufferProgress) {
            main_.TransferSteps.BufferProgress(caption, can_cancel);
        }
    }
    void CancelTransfer() override { Step(main_.TransferSteps.CancelTransfer); }
    bool EndTransferOfLostUnit() override {
        return main_.TransferSteps.EndTransferOfLostUnit && main_.TransferSteps.EndTransferOfLostUnit();
    }
    void UploadTrails() override { Step(main_.TransferSteps.UploadTrails); }
    void SetPacketOffset(int32_t offset) override {
        if (main_.TransferSteps.SetPacketOffset) {
            main_.TransferSteps.SetPacketOffset(offset);
        }
    }
    void SetTransferState(int16_t state) override {
        if (main_.TransferSteps.SetTransferState) {
            main_.TransferSteps.SetTransferState(state);
        }
    }
    int32_t FLFormatDevice(int16_t device, const std::string& name) override {
        qp::IQuillane* control = main_.Quillane().Control();
        // Without a control the answer is -1, which FormatDevice reports as a failed format.
        return control != nullptr ? control->FLFormatDevice(device, name) : -1;
    }

private:
    MasterMapWindow& map() { return main_.frmPelorin(); }
    // The transfer steps are optional. Calling an empty std::function throws
    // std::bad_function_call, so a step that is not installed is passed over.
    static void Step(const std::function<void()>& step) {
        if (step) {
            step();
        }
    }

    FrmMain& main_;
    Connection* link_ = nullptr;
    platform::Timer* tmrQuillane_;
    // Set only while ShowSerialConnect runs its modal loop; null at other times.
    FrmSerialConnect* connect_window_ = nullptr;
};

}  // namespace

// What a link made by ForMainWindow keeps alive for itself. The control and the windows are owned,
// since LinkCommands holds only references to them; the sink belongs to the main window's hosted
// control, which must still exist when the link is destroyed. A link built directly from its two
// references has none of this.
struct LinkCommands::Owned {
    std::unique_ptr<QuillaneLinkControl> control;
    std::unique_ptr<ShellLinkWindows> windows;
    qp::QuillaneEventSink* sink = nullptr;
};

// The handlers set in ForMainWindow hold a plain pointer to this object, so each is replaced by
// one that does nothing. The two lists must match: an event added there needs its empty handler
// here, or it would call into a destroyed link.
LinkCommands::~LinkCommands() {
    if (owned_ && owned_->sink != nullptr) {
        // The control may outlive the link by a moment: its events then go
        // nowhere.
        qp::QuillaneEventSink& events = *owned_->sink;
        events.On<qp::QuillaneEvent::NWNewHost>([](int16_t) {});
        events.On<qp::QuillaneEvent::NWHostRemoved>([](int16_t) {});
        events.On<qp::QuillaneEvent::CPNewComponent>([](int16_t, int32_t, int16_t, int16_t) {});
        events.On<qp::QuillaneEvent::FLNewDeviceReady>([](int16_t, int16_t) {});
        events.On<qp::QuillaneEvent::FLFlashFilesChanged>([](int16_t) {});
    }
}

// Builds a link for the main window, or answers null when no control is loaded, which the caller
// has to expect. The control and the windows are created first because the link refers to them,
// and Bind follows at once because it needs the finished connection.
std::unique_ptr<LinkCommands> LinkCommands::ForMainWindow(FrmMain& main) {
    qp::IQuillane* control = main.Quillane().Control();
    if (control == nullptr) {
        return nullptr;
    }
    auto owned = std::make_unique<Owned>();
    owned->control = std::make_unique<QuillaneLinkControl>(*control);
    owned->windows = std::make_unique<ShellLinkWindows>(main);
    owned->sink = &main.Quillane().Events();
    auto link = std::make_unique<LinkCommands>(*owned->control, *owned->windows);
    owned->windows->Bind(link->connection_);
    // The event handlers keep this plain pointer. It stays valid when the unique_ptr is returned,
    // because only the pointer moves and not the object.
    LinkCommands* self = link.get();
    qp::QuillaneEventSink& events = *owned->sink;
    events.On<qp::QuillaneEvent::NWNewHost>([self](int16_t host) { self->connection_.NWNewHost(host); });
    events.On<qp::QuillaneEvent::NWHostRemoved>([self](int16_t host) { self->connection_.NWHostRemoved(host); });
    events.On<qp::QuillaneEvent::CPNewComponent>(
        [self](int16_t host, int32_t component, int16_t major, int16_t minor) {
            self->connection_.CPNewComponent(host, component, major, minor);
        });
    events.On<qp::QuillaneEvent::FLNewDeviceReady>(
        [self](int16_t request, int16_t device) { self->connection_.FLNewDeviceReady(request, device); });
    events.On<qp::QuillaneEvent::FLFlashFilesChanged>(
        [self](int16_t request) { self->connection_.FLFlashFilesChanged(request); });
    // Moves ownership only: the control and the windows stay at the same addresses, so the
    // references inside the link remain good. From here on the destructor also knows which sink to
    // unhook.
    link->owned_ = std::move(owned);
    return link;
}

}  // namespace ktv
