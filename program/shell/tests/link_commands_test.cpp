// The Communications commands and the link's event handlers against a
// recording window set and the link tests' scripted control.
#include "program/shell/link_commands.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "program/data/gps_data.h"
#include "program/link/tests/fake_link.h"
#include "program/shell/link_dialogs.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using linktest::FakeCard;
using linktest::FakeControl;

// Every call that the handlers make around them, in order, with the card
// list as a plain vector.
class RecordingWindows : public LinkWindows {
public:
    // The default empty name is for tests that need no unit versions; the version test passes the
    // path of its own GPS.INI to the document.
    explicit RecordingWindows(const std::string& gps_ini = "") : document(gps_ini) {}

    // Calls in the order they came, as short texts. Not every call is logged: adding, removing or
    // selecting a device, status texts and flash section lines show only in their own fields, so a
    // comparison of the whole log does not cover them.
    std::vector<std::string> log;
    GPSData document;
    std::vector<std::pair<std::string, int32_t>> devices;
    int selected = -1;
    std::vector<std::string> sections;
    std::vector<std::string> status;
    std::vector<float> progress;
    std::vector<std::pair<int16_t, std::string>> formats;
    // What FLFormatDevice returns: 0 is a card formatted, and a test sets another value to play a
    // failure.
    int32_t format_result = 0;
    bool frames_visible = false;
    bool flash_checked = false;
    // What the user does in a modal dialog.
    std::function<void(QDialog&)> in_dialog;

    // Tests call this as well, to place their own steps among the recorded calls.
    void Note(const std::string& what) { log.push_back(what); }
    // Counts whole texts only: "ShowTransfer older" does not count as "ShowTransfer".
    [[nodiscard]] int Count(const std::string& what) const {
        return static_cast<int>(std::count(log.begin(), log.end(), what));
    }

    int DeviceCount() override { return static_cast<int>(devices.size()); }
    int32_t DeviceKey(int index) override { return devices.at(static_cast<size_t>(index)).second; }
    // The index must be that of a listed device, because erase does not check it. The selection is
    // not moved when a device goes.
    void RemoveDevice(int index) override { devices.erase(devices.begin() + index); }
    void AddDevice(const std::string& text, int32_t key) override { devices.emplace_back(text, key); }
    int SelectedDevice() override { return selected; }
    void SelectDevice(int index) override { selected = index; }
    void DevicesClick() override { Note("DevicesClick"); }
    void ClearFiles() override { Note("ClearFiles"); }
    void ShowCardFrames() override { Note("ShowCardFrames"); }
    void RedrawMap(int delay_ms) override { Note("RedrawMap " + std::to_string(delay_ms)); }
    void EnableButtons() override { Note("EnableButtons"); }
    void StatusText(const std::string& text) override { status.push_back(text); }
    // Goes on to the platform's message box, so texts sent through the windows land in the same
    // ScriptedDialogs list as those shown directly, and a test can read them in one order.
    void MessageBox(const std::string& text, int style, const std::string& title) override {
        platform::MsgBox(text, style, title);
    }
    void SetWatchdog(bool on) override { Note(on ? "Watchdog on" : "Watchdog off"); }
    // The percentage is kept apart from the log, whose entry is the bare name; a test that cares
    // about the value compares the progress list too.
    void ProgressMade(float percent) override {
        progress.push_back(percent);
        Note("ProgressMade");
    }

    GPSData& Document() override { return document; }
    void RefreshToolbar() override { Note("RefreshToolbar"); }
    void ClearUndoStack() override { Note("ClearUndoStack"); }
    void RunCommand(const std::string& item) override { Note("Run " + item); }
    // No event loop runs here. The script, if one is set, acts on the dialog inside this call, and
    // the command goes on as soon as it returns; without a script the dialog is left untouched.
    void ShowModal(QDialog& dialog) override {
        Note("ShowModal " + dialog.objectName().toStdString());
        if (in_dialog) {
            in_dialog(dialog);
        }
    }
    void ShowSerialConnect() override { Note("ShowSerialConnect"); }
    void UnloadSerialConnect() override { Note("UnloadSerialConnect"); }
    void ShowTransfer(bool older) override { Note(older ? "ShowTransfer older" : "ShowTransfer"); }
    bool FlashInformationChecked() override { return flash_checked; }
    void SetFlashInformationChecked(bool checked) override { flash_checked = checked; }
    void FormResize() override { Note("FormResize"); }
    void ClearDevices() override {
        devices.clear();
        Note("ClearDevices");
    }
    bool CardFramesVisible() override { return frames_visible; }
    void ClearFlashSections() override {
        sections.clear();
        Note("ClearFlashSections");
    }
    void AddFlashSection(const std::string& line) override { sections.push_back(line); }
    void EraseFlash() override { Note("EraseFlash"); }
    void StartTransferTimer() override { Note("Rearm"); }
    void BufferProgress(const std::string& caption, bool can_cancel) override {
        Note("BufferProgress " + caption + (can_cancel ? " cancel" : ""));
    }
    void CancelTransfer() override { Note("CancelTransfer"); }
    bool EndTransferOfLostUnit() override {
        Note("EndTransferOfLostUnit");
        return false;
    }
    void UploadTrails() override { Note("UploadTrails"); }
    void SetPacketOffset(int32_t offset) override { Note("PacketOffset " + std::to_string(offset)); }
    void SetTransferState(int16_t state) override { Note("TransferState " + std::to_string(state)); }
    // Keeps the device number and label, so a test can tell which card would have been formatted
    // and that none was after a refusal.
    int32_t FLFormatDevice(int16_t device, const std::string& name) override {
        formats.emplace_back(device, name);
        Note("FLFormatDevice");
        return format_result;
    }
};

// Joins the command handlers to a scripted control, the recording windows and scripted dialogs.
// The order of the members matters: commands is built from control and windows, and link refers to
// the connection inside commands, so each must come after what it uses.
class Link : public ::testing::Test {
protected:
    // Adds a host numbered 3 to the control, which the partition count and format tests switch to.
    Link() { control.hosts[3] = {}; }
    FakeControl control;
    RecordingWindows windows;
    testsupport::ScriptedDialogs dialogs;
    LinkCommands commands{control, windows};
    Connection& link = commands.GPSConnection();
};

// Checks the table from error code to action without any window. The second argument is the COM
// port and shows up only in the text for 1001, here "COM 3.". Code 13 does nothing at all, while 0
// and -5 have no text but close the progress, enable the buttons and beep.
TEST(WendleErrors, EachCodeHasItsAction) {
    struct Case {
        int16_t code;
        bool close_progress, enable_buttons, beep;
        std::string text, title;
    } const cases[] = {
        {13, false, false, false, "", ""},
        {19, true, false, false, "Error transferring map.", "Communications Error"},
        {20, true, false, false, "Error erasing memory partition.", "Communications Error"},
        {21, false, false, false, "Error reading number of memory partitions.", "Communications Error"},
        {22, false, false, false, "Error reading memory partition status.", "Communications Error"},
        {782, false, false, false, "Failed to receive product information!", ""},
        {1001, false, true, false, "No connection on COM 3.", "Communications Error"},
        {2000, false, false, false,
         "Several stray messages received.\r\nIf NMEA or DGPS output is turned on, turn it\r\noff for better "
         "transfer rates and less errors.",
         "Warning"},
        {0, true, true, true, "", ""},
        {-5, true, true, true, "", ""},
    };
    for (const Case& c : cases) {
        const WendleErrorAction a = WendleErrorActionFor(c.code, 3);
        EXPECT_EQ(a.close_progress, c.close_progress) << c.code;
        EXPECT_EQ(a.enable_buttons, c.enable_buttons) << c.code;
        EXPECT_EQ(a.beep, c.beep) << c.code;
        EXPECT_EQ(a.text, c.text) << c.code;
        EXPECT_EQ(a.title, c.title) << c.code;
    }
}

TEST_F(Link, AnErrorIsShownOrBeepedAsItsActionSays) {
    // The port set on the link must reach the text, so the message has to say COM 2.
    link.SetComPort(2);
    commands.GPSConnection_WendleError(1001);
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text, "No connection on COM 2.");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
    EXPECT_EQ(windows.log, std::vector<std::string>{"EnableButtons"});

    windows.log.clear();
    // 13 leaves no trace. 0 closes the progress by reporting 100 percent, enables the buttons and
    // beeps; having no text, it adds no message, and the count of messages stays at 1.
    commands.GPSConnection_WendleError(13);
    commands.GPSConnection_WendleError(0);
    EXPECT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"ProgressMade", "EnableButtons"}));
    EXPECT_EQ(windows.progress, std::vector<float>{100});

    // This error has a text but an empty title, so the box takes the title the platform gives in
    // that case.
    commands.GPSConnection_WendleError(782);
    EXPECT_EQ(dialogs.asked.back().title, platform::MessageBoxTitle(""));
}

// Only a report of exactly 35 symbols is changed. Its neighbours 34 and 36 are kept as reported,
// which shows that the rule is an equality and not a limit.
TEST_F(Link, ProductInformationSetsTheLimitsAndTheOlder35SymbolsAre15) {
    for (const auto& [reported, kept] : std::vector<std::pair<int16_t, int16_t>>{{35, 15}, {34, 34}, {36, 36}}) {
        ProductInformationArgs info;
        info.ProductID = 100;
        info.NumWpts = 400;
        info.NumRoutes = 30;
        info.NumTrails = 5;
        info.NumIcons = 200;
        info.NumIconSymbols = reported;
        info.NumWptsPerRoute = 25;
        // The flags keep their positions: symbol 1 is the one the unit does not have.
        info.ValidSymbols = {true, false, true};
        commands.GPSConnection_ProductInformation(info);
        const GPSData& d = windows.document;
        EXPECT_EQ(d.MaxNumGPSIconSymbols(), kept) << reported;
        EXPECT_EQ(d.ProductID(), 100);
        EXPECT_EQ(d.MaxNumGPSWaypoints(), 400);
        EXPECT_EQ(d.MaxNumGPSRoutes(), 30);
        EXPECT_EQ(d.MaxNumGPSTrails(), 5);
        EXPECT_EQ(d.MaxNumGPSIcons(), 200);
        EXPECT_EQ(d.MaxNumGPSWptsPerRoute(), 25);
        EXPECT_TRUE(d.ValidSymbol(0));
        EXPECT_FALSE(d.ValidSymbol(1));
        EXPECT_TRUE(d.ValidSymbol(2));
    }
}

// The update is offered when the unit's version is below the one in GPS.INI and the unit's section
// names an updater. Unit 100 at 3.0 is below 3.1 and is asked about; at 3.1 it is not. Unit 101 at
// 1.0 is below 2, but its section has no update entry, so nothing is asked.
TEST(LinkVersions, AnOlderUnitIsOfferedTheUpdateAndTheNameGoesToTheStatusBar) {
    testsupport::TempDir dir;
    const std::string ini = dir.File("GPS.INI");
    std::ofstream(ini) << "[unit]\nid = 100\nversion = 3.1\nupdate = X1\n\n[other]\nid = 101\nversion = 2\n";
    struct Case {
        int32_t product;
        float version;
        int32_t answer;
        bool asked;
        bool updated;
    } const cases[] = {
        {100, 3.0F, platform::vbYes, true, true},   {100, 3.0F, platform::vbNo, true, false},
        {100, 3.1F, platform::vbYes, false, false},  // the same version asks nothing
        {101, 1.0F, platform::vbYes, false, false},  // no updater for that unit
    };
    for (const Case& c : cases) {
        FakeControl control;
        RecordingWindows windows(ini);
        testsupport::ScriptedDialogs dialogs;
        // The answer is set for the cases that ask nothing as well; there the empty list of
        // questions is what counts.
        dialogs.Answer(c.answer);
        LinkCommands commands(control, windows);
        // A host makes the link present, without which the name would not go to the status bar.
        commands.GPSConnection().NWNewHost(0);
        // The product number has to be in the document first: the name event carries only a name
        // and a version, so the handler must find the unit's section by what the document holds.
        windows.document.SetProductID(c.product);
        commands.GPSConnection_ProductName("Unit-B2", c.version);
        EXPECT_EQ(windows.document.ProductName, "Unit-B2");
        EXPECT_EQ(dialogs.asked.size(), c.asked ? 1U : 0U) << c.product << " " << c.version;
        if (c.asked) {
            // Versions are written without needless decimals: 3.0 appears as v3 and 3.1 as v3.1.
            EXPECT_EQ(dialogs.asked[0].text,
                      "GPS unit's software version is v3.\r\nThe software shipped on your Pelorin CD for this unit "
                      "is version v3.1.\r\nIt is highly recommended that you update your software before "
                      "continuing.\r\nWould you like to update the GPS unit's software?");
            EXPECT_EQ(dialogs.asked[0].style, platform::vbYesNo | platform::vbCritical);
            EXPECT_EQ(dialogs.asked[0].title, "Unit Version Check");
        }
        // A Yes runs the update through its menu command; a No leaves the log without it. The name
        // goes to the status bar in either case.
        EXPECT_EQ(windows.Count("Run mnuSerialUpdateUnitSoftware"), c.updated ? 1 : 0);
        EXPECT_EQ(windows.status, std::vector<std::string>{"Unit-B2"});
    }
}

// No host was added to the link here, so the document takes the name but the status bar gets no
// text.
TEST_F(Link, WithoutALinkTheNameIsKeptButNotShown) {
    commands.GPSConnection_ProductName("Unit", 1.0F);
    EXPECT_EQ(windows.document.ProductName, "Unit");
    EXPECT_TRUE(windows.status.empty());
}

// A line is the index plus one in three columns, the size in nine, then the name, or "Unused" when
// the second argument is 0. The size is bytes divided by 1048576: 3670016 gives 3.50.
TEST(FlashSections, ListLinesHaveTheirFixedFields) {
    EXPECT_EQ(FlashSectionLine(0, 0, 3670016, "Lakes"), "1  3.50 MB  Unused");
    EXPECT_EQ(FlashSectionLine(1, 1, 1048576, "Lakes"), "2  1.00 MB  Lakes");
    // Number 1234 is cut to "123" to fit its three columns, so the size follows with no blank
    // between: "123" and "1.00 MB" read as "1231.00 MB".
    EXPECT_EQ(FlashSectionLine(1233, 1, 1048576, "X"), "1231.00 MB  X");
    // "100.00 MB" fills its nine columns exactly, so the name follows without a blank.
    EXPECT_EQ(FlashSectionLine(0, 1, 104857600, "X"), "1  100.00 MBX");
}

// The third argument decides: 0 adds a line, 64 adds nothing and says nothing, and 65 adds nothing
// but disconnects and tells the user.
TEST_F(Link, APartitionReportListsSkipsOrDisconnectsByItsType) {
    commands.GPSConnection_FlashSectionStatus(0, 0, 0, 3670016, 0, 0, "", "");
    commands.GPSConnection_FlashSectionStatus(1, 1, 64, 3670016, 0, 0, "Hidden", "");
    EXPECT_EQ(windows.sections, std::vector<std::string>{"1  3.50 MB  Unused"});
    EXPECT_TRUE(dialogs.asked.empty());
    commands.GPSConnection_FlashSectionStatus(2, 1, 65, 3670016, 0, 0, "Boot", "");
    // Still the one line from the first report.
    EXPECT_EQ(windows.sections.size(), 1U);
    EXPECT_EQ(control.Count("NetworkDisconnect"), 1);
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text,
              "Unit is not in normal operation mode. Please turn it off and put it into normal operation mode.");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
}

// The old lines must go before the reports of the single partitions arrive, or they would stay
// mixed with the new ones. The name "Unit" comes from the scripted control's answer to the product
// request.
TEST_F(Link, APartitionCountEmptiesTheListAndReadsTheProductAgain) {
    link.NWNewHost(3);
    windows.sections = {"old"};
    commands.GPSConnection_NumFlashSections(2);
    EXPECT_TRUE(windows.sections.empty());
    EXPECT_EQ(control.Count("TEGetProductInfo"), 1);
    EXPECT_EQ(windows.document.ProductName, "Unit");
}

// Waypoint 4 is in the document before the route arrives, so of 7, 4 and 9 only 7 and 9 are asked
// for. The route itself keeps the three numbers in the order received.
TEST_F(Link, AReceivedRouteAsksForEachMissingWaypointBeforeRearming) {
    std::vector<int16_t> asked;
    commands.GetUnitWaypoint = [&](int16_t n) {
        asked.push_back(n);
        // Noted before the answer, so the log shows the request ahead of the timer restart that
        // the answer causes.
        windows.Note("GetWaypoint " + std::to_string(n));
        // The unit answers inside the call.
        commands.GPSConnection_Waypoint(n, 1, 3, 100 * n, 200 * n, 0, "W" + std::to_string(n), {}, 0);
    };
    (void)windows.document.AddWaypoint(4, 1, 2, 0, "Here", 0, {}, 0);
    commands.GPSConnection_Route(2, "Trip", {7, 4, 9});
    EXPECT_EQ(asked, (std::vector<int16_t>{7, 9}));
    // The first two restarts come from the waypoint handler as it takes each answer, the last from
    // the route handler once nothing is missing.
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"GetWaypoint 7", "Rearm", "GetWaypoint 9", "Rearm", "Rearm"}));
    ASSERT_NE(windows.document.Route(2), nullptr);
    EXPECT_EQ(windows.document.Route(2)->Waypoints(), (std::vector<int16_t>{7, 4, 9}));
    ASSERT_NE(windows.document.Waypoint(9), nullptr);
    EXPECT_EQ(windows.document.Waypoint(9)->WptName(), "W9");
}

// The empty ones are a route with neither name nor waypoints, an icon numbered -1, a trail with no
// points, a trail whose flag is false and a waypoint whose status is 0. Each must still restart
// the timer once, five in all, or the transfer would wait at the first empty slot.
TEST_F(Link, EmptySlotsAddNothingAndStillRearm) {
    commands.GPSConnection_Route(0, "", {});
    commands.GPSConnection_Icon(-1, 2, 5, 6);
    commands.GPSConnection_Trail(0, "T", 0, 0, true, {});
    commands.GPSConnection_Trail(1, "T", 0, 0, false, {});
    commands.GPSConnection_Waypoint(0, 0, 1, 2, 3, 4, "W", {}, 0);
    EXPECT_EQ(windows.Count("Rearm"), 5);
    EXPECT_EQ(windows.document.Route(0), nullptr);
    EXPECT_EQ(windows.document.Icon(0), nullptr);
    EXPECT_EQ(windows.document.Trail(0), nullptr);
    EXPECT_EQ(windows.document.Waypoint(0), nullptr);

    // A name alone is enough for a route to be kept, even with no waypoints.
    commands.GPSConnection_Route(1, "Named", {});
    commands.GPSConnection_Icon(0, 2, 5, 6);
    commands.GPSConnection_Trail(2, "Track", 0, 0, true, {{10, 20, false}, {11, 21, true}});
    EXPECT_NE(windows.document.Route(1), nullptr);
    ASSERT_NE(windows.document.Icon(0), nullptr);
    ASSERT_NE(windows.document.Trail(2), nullptr);
    EXPECT_EQ(windows.document.Trail(2)->TrlName(), "Track");
}

// An accepted item restarts the timer. A refused one reports progress, cancels and does not
// restart it, so nothing further is sent. The messages count from one: index 4 is told as icon 5
// and index 1 as trail 2.
TEST_F(Link, ARefusedItemIsReportedAndStopsTheTransfer) {
    commands.GPSConnection_IconSent(4, false);
    commands.GPSConnection_TrailSent(0, true);
    commands.GPSConnection_TrailSent(1, false);
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"ProgressMade", "CancelTransfer", "Rearm", "ProgressMade", "CancelTransfer"}));
    ASSERT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[0].text, "The unit did not accept icon 5.\r\nThe transfer has been stopped.");
    EXPECT_EQ(dialogs.asked[1].text, "The unit did not accept trail 2.\r\nThe transfer has been stopped.");
}

TEST_F(Link, TheLinksWaypointAndRouteEventsReachTheirHandlers) {
    // Calls go through the interface the connection uses, so this covers the step from each event
    // to its handler, including the unpacking of WaypointArgs into single arguments.
    ConnectionEvents& events = commands;
    events.WaypointSent(3, false);
    events.RouteSent(1, false);
    events.WaypointSent(4, true);
    WaypointArgs got;
    got.WaypointIndex = 6;
    got.WaypointStatus = true;
    got.IconSymbol = 2;
    got.X = 600;
    got.Y = 700;
    got.NameText = "Buoy";
    events.Waypoint(got);
    got.WaypointIndex = 8;
    // A waypoint without status is not stored, yet it restarts the timer like the others.
    got.WaypointStatus = false;
    events.Waypoint(got);
    events.Route(2, "Out", {6});
    // The accepted waypoint 4, the two received waypoints and the route give the four restarts;
    // the two refusals give none. The route names waypoint 6, which is already stored, so no
    // request is made.
    EXPECT_EQ(windows.Count("Rearm"), 4);
    EXPECT_EQ(windows.Count("CancelTransfer"), 2);
    ASSERT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[0].text, "The unit did not accept waypoint 4.\r\nThe transfer has been stopped.");
    EXPECT_EQ(dialogs.asked[1].text, "The unit did not accept route 2.\r\nThe transfer has been stopped.");
    ASSERT_NE(windows.document.Waypoint(6), nullptr);
    EXPECT_EQ(windows.document.Waypoint(6)->WptName(), "Buoy");
    EXPECT_EQ(windows.document.Waypoint(8), nullptr);
    ASSERT_NE(windows.document.Route(2), nullptr);
    EXPECT_EQ(windows.document.Route(2)->Waypoints(), (std::vector<int16_t>{6}));
}

// A received icon count is stored and restarts the timer. Of the later steps, two report 100
// percent and the last passes on its own 40.
TEST_F(Link, CountsAndPacketsStepTheEngine) {
    commands.GPSConnection_NumIcons(12);
    EXPECT_EQ(windows.document.NumGPSIcons, 12);
    commands.GPSConnection_NumIconsSent();
    commands.GPSConnection_ProgramFlashMemorySent(false);
    commands.GPSConnection_ProgressFlash(40);
    EXPECT_EQ(windows.log, (std::vector<std::string>{"Rearm", "ProgressMade", "UploadTrails", "ProgressMade",
                                                     "ProgressMade"}));
    EXPECT_EQ(windows.progress, (std::vector<float>{100, 100, 40}));
}

// JustErasing decides what follows an erase. Both ways report progress and set the packet offset
// back to 0; then a plain erase cancels the transfer, while an erase before a map moves to state
// 4, restarts the timer and shows the progress of the map with a cancel button.
TEST_F(Link, AnEraseEndsTheTransferOrGoesOnToWriteTheMap) {
    commands.JustErasing = true;
    commands.GPSConnection_FlashErased();
    EXPECT_EQ(windows.log, (std::vector<std::string>{"ProgressMade", "PacketOffset 0", "CancelTransfer"}));
    windows.log.clear();
    commands.JustErasing = false;
    commands.GPSConnection_FlashErased();
    EXPECT_EQ(windows.log, (std::vector<std::string>{"ProgressMade", "PacketOffset 0", "TransferState 4", "Rearm",
                                                     "BufferProgress Transferring Map cancel"}));
    windows.log.clear();
    // The start of programming takes the same steps as an erase before a map, but shows no new
    // progress caption.
    commands.GPSConnection_ProgrammingStarted();
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"ProgressMade", "PacketOffset 0", "TransferState 4", "Rearm"}));
}

TEST_F(Link, AStateChangeClosesTheConnectWindowAndBringsTheWindowsUpToDate) {
    // The opened reader's panes show and its card list is made at once.
    link.OpenLPTPort();
    // The whole log is compared, so a handler that gains, loses or reorders a logged window call
    // changes this list. The file list is cleared before DevicesClick, the call that follows a
    // choice of card.
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"ShowCardFrames", "UnloadSerialConnect", "ClearUndoStack", "EnableButtons",
                                        "FormResize", "ClearFiles", "DevicesClick", "EnableButtons"}));
}

TEST_F(Link, ConnectShowsTheStatusWindowOnlyWhileAnAttemptRuns) {
    // An old card is listed beforehand to show that connecting empties the list and closes the
    // card reader's port.
    windows.devices = {{"CARD", 1}};
    // The scripted control lets port 1 open and no other, so the one OpenComPort call carries 1.
    control.openable_ports = {1};
    commands.mnuGPSConnect_Click();
    EXPECT_TRUE(windows.devices.empty());
    EXPECT_EQ(control.Count("FLCloseLptPort"), 1);
    EXPECT_EQ(control.Args("OpenComPort"), std::vector<int32_t>{1});
    EXPECT_EQ(windows.Count("ShowSerialConnect"), 1);
    EXPECT_EQ(windows.log.front(), "RefreshToolbar");
    EXPECT_TRUE(dialogs.asked.empty());

    // No port opens: the attempt has told the user already.
    control.openable_ports.clear();
    link.AutoSelectComPort = false;
    commands.mnuGPSConnect_Click();
    // The count is still that of the first attempt: the failed one did not bring up the window.
    // The single message came from the connection.
    EXPECT_EQ(windows.Count("ShowSerialConnect"), 1);
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].title, "Communications Error");
}

// The network has to be let go before the reader's port is opened, hence the check on the first
// two calls and their order.
TEST_F(Link, TheCardReaderCommandsDisconnectFirstAndClose) {
    commands.mnuGPSMMC_Click();
    ASSERT_GE(control.calls.size(), 2U);
    EXPECT_EQ(control.calls[0].name, "NetworkDisconnect");
    EXPECT_EQ(control.calls[1].name, "FLOpenLptPort");
    EXPECT_TRUE(link.LPTPortOpen);
    commands.mnuGPSMMCDisconnect_Click();
    EXPECT_FALSE(link.LPTPortOpen);
    commands.mnuGPSDisconnect_Click();
    // One disconnect comes from opening the reader and one from the last command; closing the
    // reader adds none.
    EXPECT_EQ(control.Count("NetworkDisconnect"), 2);
}

// The kind of connection picks the transfer window: with ConnectionIsWendle set the same command
// asks for the older one.
TEST_F(Link, TransferEraseAndTheFlashInformationItem) {
    commands.mnuTransferData_Click();
    link.ConnectionIsWendle = true;
    commands.mnuTransferData_Click();
    commands.mnuGPSEraseSection_Click();
    EXPECT_EQ(windows.log, (std::vector<std::string>{"ShowTransfer", "ShowTransfer older", "RefreshToolbar",
                                                     "EraseFlash"}));
    // With the card frames showing and the item checked, the command unchecks it; with the frames
    // hidden and the item unchecked, it checks it. Each time the buttons and the layout are
    // brought up to date once.
    windows.frames_visible = true;
    windows.flash_checked = true;
    commands.mnuViewFlashInformation_Click();
    EXPECT_FALSE(windows.flash_checked);
    windows.frames_visible = false;
    commands.mnuViewFlashInformation_Click();
    EXPECT_TRUE(windows.flash_checked);
    EXPECT_EQ(windows.Count("EnableButtons"), 2);
    EXPECT_EQ(windows.Count("FormResize"), 2);
}

TEST_F(Link, FormatAsksForACardThenForConsentAndReportsAFailure) {
    // Nothing is selected yet, as the index starts at -1, so the command stops at a message and
    // never reaches the question.
    commands.mnuGPSFormatDevice_Click();
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text, "Select the MMC card to format first.");
    EXPECT_TRUE(windows.formats.empty());

    // A device key holds the host times five plus the device: 3 * 5 + 2 is 17, which is device 2
    // on host 3.
    windows.devices = {{"A", 0}, {"CARD", 3 * 5 + 2}};
    windows.selected = 1;
    dialogs.Answer(platform::vbNo);
    commands.FormatDevice();
    EXPECT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[1].text,
              "This will erase all files on the selected MMC card.\r\nAre you sure you wish to continue?");
    EXPECT_EQ(dialogs.asked[1].style, platform::vbYesNo);
    EXPECT_EQ(dialogs.asked[1].title, "Warning");
    EXPECT_TRUE(windows.formats.empty());

    // Emptied so that the SelectHost calls below are those of this run alone.
    control.calls.clear();
    dialogs.Answer(platform::vbYes);
    commands.FormatDevice();
    EXPECT_EQ(windows.formats, (std::vector<std::pair<int16_t, std::string>>{{2, "No Label"}}));
    // The command switches to the card's host 3 for the format and then back to host 0, which the
    // rest of the program goes on using.
    EXPECT_EQ(control.Args("SelectHost"), (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(control.current, 0);
    // Only the question was added: a format that succeeds says nothing.
    EXPECT_EQ(dialogs.asked.size(), 3U);

    windows.format_result = 5;
    dialogs.Answer(platform::vbYes);
    commands.FormatDevice();
    // The fourth message is the question asked again, the fifth the failure. Host 0 is current
    // again after a failure too.
    ASSERT_EQ(dialogs.asked.size(), 5U);
    EXPECT_EQ(dialogs.asked[4].text, "The card could not be formatted.");
    EXPECT_EQ(control.current, 0);
}

// A card whose unit is gone cannot be reached: the program's own host, which
// stays current, is not formatted in its place.
TEST_F(Link, FormatOfACardWhoseUnitIsGoneFormatsNothingAndSaysSo) {
    // 9 * 5 + 2 is 47, device 2 on host 9, a host the fixture does not add.
    windows.devices = {{"CARD", 9 * 5 + 2}};
    windows.selected = 0;
    dialogs.Answer(platform::vbYes);
    commands.FormatDevice();
    EXPECT_TRUE(windows.formats.empty());
    ASSERT_EQ(dialogs.asked.size(), 2U);
    EXPECT_EQ(dialogs.asked[1].text,
              "The card could not be formatted.\r\nThe unit that holds the card is no longer linked.");
    EXPECT_EQ(control.current, 0);
}

// Looks the command up by its menu name and runs it, so both the name in the table and the action
// behind it are checked.
TEST_F(Link, TheUpdatersDisconnectIsTheMenuCommand) {
    bool found = false;
    for (auto& [item, command] : commands.MenuCommands()) {
        if (item == "mnuGPSDisconnect") {
            found = true;
            command();
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(control.Count("NetworkDisconnect"), 1);
}

// ---- The options dialog.

TEST_F(Link, OptionsShowTheLinksValuesAndOKWritesThemBack) {
    // Ports count from one and the buttons and list rows from zero: COM 2 turns on button 1, and
    // parallel port 1 is row 0. The written values are what the link gives back after OK.
    struct Case {
        int16_t com_port;
        int16_t lpt_port;
        bool auto_select;
        int shown_com;  // -1: no button on
        int shown_lpt;  // -1: nothing chosen
        int16_t written_com;
        int16_t written_lpt;
    } const cases[] = {
        {2, 1, true, 1, 0, 2, 1},
        {4, 2, false, 3, 1, 4, 2},
        {6, 0, true, -1, -1, 1, 0},  // a port beyond the buttons: none is on, OK writes 0, read as 1
        {1, 7, false, 0, -1, 1, 0},  // a parallel port beyond the list
    };
    for (const Case& c : cases) {
        link.SetComPort(c.com_port);
        link.SetLPTPort(c.lpt_port);
        link.AutoSelectComPort = c.auto_select;
        // Set anew in each pass, because it refers to that pass's case. It runs inside the command
        // below, while the dialog exists.
        windows.in_dialog = [&](QDialog& dialog) {
            // A cast to a reference throws if the command shows some other dialog, so the test
            // cannot go on with the wrong one.
            auto& options = dynamic_cast<FrmOptions&>(dialog);
            EXPECT_EQ(options.windowTitle().toStdString(), "Communication Options");
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(options.optComPort(i)->isChecked(), i == c.shown_com) << c.com_port << " " << i;
            }
            EXPECT_EQ(options.cboLptPort()->currentIndex(), c.shown_lpt);
            EXPECT_EQ(options.chkAutoSelectComPort()->isChecked(), c.auto_select);
            // A failure here leaves only this function: OK is then not pressed, and the checks
            // after the command still run.
            ASSERT_EQ(options.cboLptPort()->count(), 2);
            EXPECT_EQ(options.cboLptPort()->itemText(0).toStdString(), "0x378 (LPT1)");
            EXPECT_EQ(options.cboLptPort()->itemText(1).toStdString(), "0x278 (LPT2)");
            options.btnOK_Click();
        };
        commands.mnuGPSOptions_Click();
        EXPECT_EQ(link.ComPort(), c.written_com) << c.com_port;
        EXPECT_EQ(link.LPTPort(), c.written_lpt) << c.com_port;
        EXPECT_EQ(link.AutoSelectComPort, c.auto_select);
    }
}

TEST_F(Link, OptionsCancelledAfterChangesLeaveTheLinkAlone) {
    link.SetComPort(2);
    link.SetLPTPort(1);
    link.AutoSelectComPort = true;
    windows.in_dialog = [&](QDialog& dialog) {
        auto& options = dynamic_cast<FrmOptions&>(dialog);
        // The setters change the dialog's controls. Reading the values back proves that the
        // changes took hold, so a link left as it was is due to Cancel and not to edits that were
        // lost.
        options.SetSelectedComPort(4);
        options.SetSelectedLPTPort(2);
        options.chkAutoSelectComPort()->setChecked(false);
        EXPECT_EQ(options.SelectedComPort(), 4);
        EXPECT_EQ(options.SelectedLPTPort(), 2);
        // With QP_PICTURE_DIR set, a picture of the dialog is saved in that folder. The recording
        // window set does not show the dialog, so it is given its size first.
        if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
            options.adjustSize();
            EXPECT_TRUE(options.grab().toImage().save(QString::fromStdString(std::string(folder) + "/frmOptions.png")));
        }
        options.btnCancel_Click();
    };
    commands.mnuGPSOptions_Click();
    EXPECT_EQ(link.ComPort(), 2);
    EXPECT_EQ(link.LPTPort(), 1);
    EXPECT_TRUE(link.AutoSelectComPort);
}

TEST(SerialConnectWindow, RefusesTheUsersCloseUntilTheAttemptIsOver) {
    FrmSerialConnect window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Connecting...");
    window.show();
    window.SetStatus("Com1 - Trying 9600 baud");
    EXPECT_EQ(window.Status(), "Com1 - Trying 9600 baud");
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(window.grab().toImage().save(QString::fromStdString(std::string(folder) + "/frmSerialConnect.png")));
    }
    // The window turns this close down and stays visible, as the attempt is still running.
    window.close();
    EXPECT_TRUE(window.isVisible());
    // From here on the same close is accepted.
    window.AttemptOver();
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.show();
    // Takes the window down from the program's side, after it has been shown again.
    window.Unload();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace ktv
