/*
 * Drives a Connection against a scripted control, a recording view and recording events, and
 * checks what the link asked, showed and raised. Tests call the link's methods and event handlers
 * by hand, in the order the control would deliver them, then read the control's call log, the
 * view's rows and boxes and the event order. A unit counts as linked only after NWNewHost, so
 * tests that need unit data call it first. Two rules run through many cases: unit data is asked
 * with the unit's host selected, and the host that was current before is selected again
 * afterwards.
 */
#include "program/link/connection.h"

#include <gtest/gtest.h>

#include <functional>

#include "control/runtime/messaging/kernel_result.h"
#include "program/data/gps_data.h"
#include "program/link/tests/connection_probe.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

// Hosts 2 and 3 exist from the start but neither has been announced, so each test begins unlinked.
// RequestUpdates has already put three calls in the control's log, which tests that count the
// whole log must allow for.
class ConnectionTest : public ::testing::Test {
protected:
    ConnectionTest() {
        control.hosts[2] = FakeHost{};
        control.hosts[3] = FakeHost{};
        link.RequestUpdates();
    }
    // Every call that asks a unit for data is made on the unit's host.
    void ExpectUnitCallsOnUnitHost(int16_t unit) const {
        // The log holds the host that was current at each call, so a wrong selection shows even
        // when it was put right later. Only names that begin with DS or WF are checked, since
        // port, selection and update calls are made from the program's own host as well.
        for (const auto& c : control.calls) {
            if (c.name.rfind("DS", 0) == 0 || c.name.rfind("WF", 0) == 0) {
                EXPECT_EQ(c.host, unit) << c.name;
            }
        }
    }
    FakeControl control;
    FakeView view;
    RecordingEvents events;
    GPSData data;
    // Declared last because it is built from references to the members above: they must exist
    // before it and outlive it.
    Connection link{control, view, events, &data};
};

TEST_F(ConnectionTest, ComPortReadsOutOfRangeValuesAsOne) {
    const struct {
        // A stored port outside 1 to 8 reads as 1. The step after a port wraps only at 4: 4 gives
        // 1, while 5 gives 6 and 8 gives 9, which reads as 1 once it is stored.
        int16_t stored, read, next;
    } cases[] = {{0, 1, 2}, {9, 1, 2}, {-3, 1, 2}, {1, 1, 2}, {4, 4, 1}, {5, 5, 6}, {8, 8, 9}};
    for (const auto& c : cases) {
        link.SetComPort(c.stored);
        EXPECT_EQ(link.ComPort(), c.read) << c.stored;
        EXPECT_EQ(link.NextComPort(), c.next) << c.stored;
    }
}

TEST_F(ConnectionTest, BaudRatesCycleAndNeverSelectTheSlowest) {
    EXPECT_EQ(link.BaudRate(), 115200);
    // The cycle starts at 4800 again after 115200, and also after 57600, so stepping from a lower
    // rate does not come to 115200. That rate is what a new link has and what an unlisted value
    // reads as.
    EXPECT_EQ(link.NextBaudRate(), 4800);
    link.SetBaudRate(1200);
    EXPECT_EQ(link.BaudRate(), 115200);
    link.SetBaudRate(12345);
    EXPECT_EQ(link.BaudRate(), 115200);
    link.SetBaudRate(57600);
    EXPECT_EQ(link.NextBaudRate(), 4800);
    std::vector<int32_t> seen;
    link.SetBaudRate(4800);
    // Six readings for five rates: the sixth must be 4800 again, which shows the wrap.
    for (int i = 0; i < 6; ++i) {
        seen.push_back(link.BaudRate());
        link.SetBaudRate(link.NextBaudRate());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{4800, 9600, 19200, 38400, 57600, 4800}));
}

TEST_F(ConnectionTest, RequestUpdatesTakesTheCurrentHostAsLocal) {
    FakeControl c;
    // Host 1 is current although the control was given only host 0. The local handle must come
    // from the current host and not from an assumed 0.
    c.current = 1;
    Connection other(c, view, events);
    other.RequestUpdates();
    EXPECT_EQ(other.LocalHostHandle, 1);
    ASSERT_EQ(c.calls.size(), 3U);
    EXPECT_EQ(c.calls[0].name, "CPRequestNewComponentUpdate");
    EXPECT_EQ(c.calls[1].name, "NWRequestNewHostUpdate");
    EXPECT_EQ(c.calls[2].name, "NWRequestHostRemovedUpdate");
}

// Each failed attempt tries at most four ports, shows one box and raises one status change. With
// automatic selection off only the chosen port is tried, and the text speaks of that port.
TEST_F(ConnectionTest, FailedScansTryTheRightPortsAndEnd) {
    const std::string any = "Unable to open any COM port. Make sure no other program is using your COM port(s).";
    const std::string selected =
        "Unable to open the selected COM port. Check the COM port number and make sure no other program is using "
        "that COM port.";
    const struct {
        int16_t start;
        bool auto_select;
        std::vector<int32_t> ports;
        std::string message;
    } cases[] = {
        {2, true, {2, 3, 4, 1}, any},
        {1, true, {1, 2, 3, 4}, any},
        {3, false, {3}, selected},
        // Above port 4 the scan never meets its start again; it still ends.
        {5, true, {5, 6, 7, 8}, any},
        {6, true, {6, 7, 8, 1}, any},
        {8, true, {8, 1, 2, 3}, any},
    };
    for (const auto& c : cases) {
        // Connect changes the stored port and rate, and the log and boxes only grow, so each case
        // gets its own set of objects.
        FakeControl ctl;
        FakeView v;
        RecordingEvents e;
        Connection l(ctl, v, e);
        l.SetComPort(c.start);
        l.AutoSelectComPort = c.auto_select;
        l.SetBaudRate(9600);
        EXPECT_FALSE(l.Connect());
        EXPECT_EQ(ctl.Args("OpenComPort"), c.ports) << c.start;
        ASSERT_EQ(v.boxes.size(), 1U);
        EXPECT_EQ(v.boxes[0].text, c.message);
        EXPECT_EQ(v.boxes[0].style, 16);
        EXPECT_EQ(v.boxes[0].title, "Communications Error");
        EXPECT_EQ(v.status, std::vector<std::string>{"Unable to connect to unit"});
        EXPECT_EQ(e.order, std::vector<int>{1});
        // Back to 0, so the next Connect begins a new scan and does not go on with this one.
        EXPECT_EQ(ConnectionProbe::ScanStartPort(l), 0);
        // The rate moves on one step for the whole failed attempt, 9600 to 19200, and not one step
        // for each port.
        EXPECT_EQ(l.BaudRate(), 19200);
    }
}

TEST_F(ConnectionTest, ScanTriesEveryPortAtTheFirstAttemptsRate) {
    // Only port 4 opens, so ports 2 and 3 are refused first. The rate must still be 38400 at the
    // end, and the open count 1, because refusals are not counted.
    control.openable_ports = {4};
    link.SetComPort(2);
    link.SetBaudRate(38400);
    EXPECT_TRUE(link.Connect());
    EXPECT_EQ(link.ComPort(), 4);
    EXPECT_EQ(link.BaudRate(), 38400);
    EXPECT_EQ(ConnectionProbe::OpenCount(link), 1);
    EXPECT_TRUE(view.watchdog);
    // The port is freed before it is opened again.
    EXPECT_EQ(control.Args("NetworkRemoveComPort"), (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(ConnectionTest, AnOpenPortWithoutAUnitGivesTheConnectMessage) {
    control.openable_ports = {1};
    link.SetComPort(1);
    // This first call opens the port but no unit answers. The second call goes on with the same
    // attempt, and since a port has opened during it, the failure is told as a missing unit and
    // not as a port that cannot be opened.
    EXPECT_TRUE(link.Connect());
    control.openable_ports.clear();
    EXPECT_FALSE(link.Connect());
    ASSERT_EQ(view.boxes.size(), 1U);
    // Compares only the beginning of the text: rfind with position 0 can match nowhere but at the
    // start.
    EXPECT_EQ(view.boxes[0].text.rfind("Unable to connect to unit.\r\nMake sure the unit", 0), 0U);
}

TEST_F(ConnectionTest, WatchdogReportsTheTrialAndFreesThePort) {
    link.SetComPort(2);
    link.SetBaudRate(9600);
    // The watchdog is set by hand in place of a Connect, so the timer call is tested alone: it
    // turns the watchdog off, names the port and rate on trial, and frees the port once.
    view.watchdog = true;
    link.WatchdogTimer();
    EXPECT_FALSE(view.watchdog);
    EXPECT_EQ(view.status, std::vector<std::string>{"Com2 - Trying 9600 baud"});
    EXPECT_EQ(control.Args("NetworkRemoveComPort"), std::vector<int32_t>{2});
}

TEST_F(ConnectionTest, ParallelPortResults) {
    const struct {
        int16_t result;
        bool open;
        int boxes;
        // Result 0 opens the port silently and 1 fails silently, while 2 and 3 fail with one box
        // each, of different styles.
        int style;
    } cases[] = {{0, true, 0, 0}, {1, false, 0, 0}, {2, false, 1, 64}, {3, false, 1, 16}};
    for (const auto& c : cases) {
        FakeControl ctl;
        FakeView v;
        RecordingEvents e;
        Connection l(ctl, v, e);
        l.LocalHostHandle = 0;
        l.RemoteHostHandle = 4;
        l.SetLPTPort(1);
        ctl.lpt_result = c.result;
        l.OpenLPTPort();
        EXPECT_EQ(l.LPTPortOpen, c.open);
        EXPECT_EQ(static_cast<int>(v.boxes.size()), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(v.boxes[0].style, c.style);
        }
        // An open parallel port makes the local host, 0 here, the remote one as well. A failure
        // must leave the former handle, 4, as it was.
        EXPECT_EQ(l.RemoteHostHandle, c.open ? 0 : 4);
        EXPECT_EQ(e.order, std::vector<int>{1});
    }
}

TEST_F(ConnectionTest, DeviceEntryTexts) {
    // The name is padded or cut to ten characters and followed by a space, so the sizes line up.
    // Free space is size less used: 20 MB less 5 MB gives 15.00. A card that is not formatted
    // shows neither name nor size.
    EXPECT_EQ(Connection::DeviceEntryText("CARD", true, 20 * 1048576, 5 * 1048576), "CARD       15.00 MB free");
    EXPECT_EQ(Connection::DeviceEntryText("ABCDEFGHIJKL", true, 1048576, 0), "ABCDEFGHIJ 1.00 MB free");
    EXPECT_EQ(Connection::DeviceEntryText("CARD", false, 1, 0), "Unformatted");
}

TEST_F(ConnectionTest, DeviceListFollowsOneHost) {
    control.hosts[2].cards = {FakeCard{Connection::kCardSlotDevice, true, true, 20 * 1048576, 5 * 1048576, "CARD"},
                              FakeCard{Connection::kCardSlotDevice, false, true, 1, 0, "NOTREADY"},
                              FakeCard{1, true, true, 1, 0, "OTHER"},
                              FakeCard{Connection::kCardSlotDevice, true, false, 1, 0, "RAW"}};
    // A row's key is host times 5 plus device number. Key 16 is host 3's device 1 and must stay;
    // 14 and 10 are host 2's old rows and must be replaced.
    view.devices = {{"keep", 3 * 5 + 1}, {"old", 2 * 5 + 4}, {"old", 2 * 5}};
    // Of the four cards, device 1 is not ready and device 2 has another type, so only devices 0
    // and 3 are listed, under 2 * 5 + 0 = 10 and 2 * 5 + 3 = 13.
    link.FLNewDeviceReady(2, -1);
    ASSERT_EQ(view.devices.size(), 3U);
    EXPECT_EQ(view.devices[0].key, 16);
    EXPECT_EQ(view.devices[1].text, "CARD       15.00 MB free");
    EXPECT_EQ(view.devices[1].key, 10);
    EXPECT_EQ(view.devices[2].text, "Unformatted");
    EXPECT_EQ(view.devices[2].key, 13);
    EXPECT_EQ(control.current, 0);
    EXPECT_EQ(view.clicks, 1);  // nothing was selected and key 9 is not there
    EXPECT_EQ(view.enables, 1);
    // A selected entry is selected again after the rebuild.
    view.selected = 2;
    link.FLNewDeviceReady(2, 0);
    // The rebuild removes the selected row, which sets the view's selection to -1, so the link
    // itself has to find key 13 again and select it.
    EXPECT_EQ(view.selected, 2);
    EXPECT_EQ(view.clicks, 1);
}

TEST_F(ConnectionTest, DeviceListRestoresTheHostItFound) {
    // A current host other than 0 shows that the link puts back what it found and does not simply
    // select the program's own host.
    control.current = 3;
    link.FLNewDeviceReady(2, -1);
    EXPECT_EQ(control.current, 3);
}

TEST_F(ConnectionTest, AUnitCannotMakeMoreThanFiveDevicesPerHost) {
    // Keys leave room for five devices per host: a sixth on host 2 would get 2 * 5 + 5 = 15, which
    // is host 3's device 0. The count comes from the unit and so has to be capped before the loop.
    control.hosts[2].num_devices = 30000;
    link.FLNewDeviceReady(2, -1);
    EXPECT_EQ(control.Count("FLGetDeviceStatus"), 5);
}

TEST_F(ConnectionTest, RemovingAHostDropsOnlyItsRows) {
    link.NWNewHost(2);
    // Keys 10, 12 and 14 belong to host 2, 15 to host 3 and 9 to host 1. The rows are mixed, so
    // removal must cope with positions that shift as rows go.
    view.devices = {{"a", 10}, {"b", 14}, {"c", 15}, {"d", 9}, {"e", 12}};
    link.NWHostRemoved(3);
    EXPECT_TRUE(link.Connected());  // another host's going leaves the unit linked
    EXPECT_EQ(link.RemoteHostHandle, 2);
    EXPECT_EQ(control.Count("NetworkRemoveComPort"), 0);
    ASSERT_EQ(view.devices.size(), 4U);
    link.NWHostRemoved(2);
    ASSERT_EQ(view.devices.size(), 1U);
    EXPECT_EQ(view.devices[0].key, 9);
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(link.RemoteHostHandle, 0);
    // One status change for the new host and one for each removal, including that of host 3, which
    // was not the linked unit.
    EXPECT_EQ(events.order, (std::vector<int>{1, 1, 1}));
}

TEST_F(ConnectionTest, NewHostAndDisconnect) {
    link.NWNewHost(2);
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(link.RemoteHostHandle, 2);
    EXPECT_EQ(view.frames_shown, 1);
    link.Disconnect();
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(control.Count("NetworkDisconnect"), 1);
    EXPECT_EQ(events.order, (std::vector<int>{1, 1}));
}

TEST_F(ConnectionTest, ProductInformationOnceBothComponentsArrive) {
    link.NWNewHost(2);
    // Symbols are numbered from 10000. The highest, 10005, sets the table's size at 6, and offsets
    // 0, 2 and 5 are marked valid whatever order the unit lists them in.
    control.hosts[2].symbols = {10000, 10005, 10002};
    control.hosts[2].major = 2;
    control.hosts[2].minor = 10;
    control.hosts[2].product = "Plotter";
    link.CPNewComponent(2, Connection::kComponentDirectory, 1, 0);
    link.CPNewComponent(2, Connection::kTest, 1, 0);
    // The directory and kTest alone give no information; it is raised once kDataStore has come
    // too.
    EXPECT_TRUE(events.infos.empty());
    link.CPNewComponent(2, Connection::kDataStore, 1, 0);
    ASSERT_EQ(events.infos.size(), 1U);
    const ProductInformationArgs& info = events.infos[0];
    EXPECT_EQ(info.ProductID, 100);
    EXPECT_EQ(info.NumIconSymbols, 6);
    EXPECT_EQ(info.ValidSymbols, (std::vector<bool>{true, false, true, false, false, true}));
    EXPECT_EQ(info.NumWpts, 500);
    EXPECT_EQ(info.NumWptsPerRoute, 50);
    ASSERT_EQ(events.names.size(), 1U);
    EXPECT_EQ(events.names[0].first, "Plotter");
    // The minor number counts hundredths: 2 and 10 make 2.10.
    EXPECT_FLOAT_EQ(events.names[0].second, 2.1F);
    EXPECT_EQ(control.current, 0);
    ExpectUnitCallsOnUnitHost(2);
}

TEST_F(ConnectionTest, UnusableUnitsGiveTheCommunicationError) {
    const std::vector<std::function<void(FakeHost&)>> faults = {
        [](FakeHost& h) { h.max_trails = 0; },
        [](FakeHost& h) { h.max_per_route = 0; },
        [](FakeHost& h) { h.symbols.clear(); },
        [](FakeHost& h) { h.symbols = {9999}; },
        // A huge symbol number must not size an array.
        [](FakeHost& h) { h.symbols = {10000, 2000000000}; },
        [](FakeHost& h) { h.symbols = {10000 + kMaxUnitSymbols}; },
        // The count and the list sent disagree.
        [](FakeHost& h) { h.symbol_count = 30000; },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        FakeControl ctl;
        ctl.hosts[2] = FakeHost{};
        faults[i](ctl.hosts[2]);
        FakeView v;
        RecordingEvents e;
        Connection l(ctl, v, e);
        l.RequestUpdates();
        // Without a linked unit GetProductInformation would ask nothing and raise no error, so the
        // host has to come in first.
        l.NWNewHost(2);
        e.order.clear();
        l.GetProductInformation();
        EXPECT_EQ(e.errors, std::vector<int16_t>{kUnitCommunicationError}) << i;
        EXPECT_TRUE(e.infos.empty()) << i;
        EXPECT_EQ(ctl.current, 0) << i;
    }
}

// A unit whose product information cannot be read has no version of 0 to be
// compared with the shipped software: the failure is told as the unit's
// communication error and no product name is raised; a unit that no longer
// answers is lost. A device list whose count or names cannot be read lists
// nothing that the failed call left.
TEST_F(ConnectionTest, FailedProductAndDeviceCallsAreToldOrActedOn) {
    struct Case {
        std::string call;
        int32_t status;
    };
    // The same call fails in two ways. Status 1 leaves the unit linked and raises an error code; a
    // lost host raises UnitLost and ends the link.
    for (const Case& c : std::vector<Case>{{"TEGetProductInfo", 1}, {"TEGetProductInfo", qp::kResultHostLost}}) {
        SCOPED_TRACE(c.call + " " + std::to_string(c.status));
        FakeControl ctl;
        ctl.hosts[2] = FakeHost{};
        ctl.hosts[2].failing_call = c.call;
        ctl.hosts[2].failing_status = c.status;
        FakeView v;
        RecordingEvents e;
        Connection l(ctl, v, e);
        l.RequestUpdates();
        l.NWNewHost(2);
        l.GetProductName();
        // The streamed text is evaluated only when the expectation fails, so front() is not
        // reached on an empty list.
        EXPECT_TRUE(e.names.empty()) << "a product name raised: " << e.names.front().first << " v"
                                     << e.names.front().second;
        if (c.status == qp::kResultHostLost) {
            EXPECT_EQ(e.units_lost, 1);
            EXPECT_FALSE(l.Connected());
        } else {
            EXPECT_EQ(e.errors, std::vector<int16_t>{kUnitCommunicationError});
        }
        EXPECT_EQ(ctl.current, 0);
    }
    for (const std::string call : {"FLGetNumDevices", "FLGetDeviceName"}) {
        SCOPED_TRACE(call);
        FakeControl ctl;
        ctl.hosts[2] = FakeHost{};
        ctl.hosts[2].cards = {FakeCard{Connection::kCardSlotDevice, true, true, 1048576, 0, "CARD"}};
        ctl.hosts[2].failing_call = call;
        FakeView v;
        RecordingEvents e;
        Connection l(ctl, v, e);
        l.RequestUpdates();
        l.NWNewHost(2);
        l.FLNewDeviceReady(2, -1);
        for (const auto& entry : v.devices) {
            // The control leaves a name starting with this byte when the name call fails; finding
            // it in a row would mean the leftover was used.
            EXPECT_EQ(entry.text.find('\x01'), std::string::npos) << entry.text;
        }
        if (call == "FLGetNumDevices") {
            EXPECT_TRUE(v.devices.empty());
        } else {
            // The card's status was read, so its row stays even though its name could not be had.
            ASSERT_EQ(v.devices.size(), 1U);
        }
    }
}

// A host that is gone cannot be selected: the control's current host stays
// the program's own, whose cards are not listed under the gone host's key.
TEST_F(ConnectionTest, TheDevicesOfAGoneHostAreNotAnotherHosts) {
    // The control refuses to select host 9 and stays on host 0. The card here is what would turn
    // up under key 9 * 5 = 45 if the link did not look at the host it really got.
    control.hosts[0].cards = {FakeCard{Connection::kCardSlotDevice, true, true, 1048576, 0, "OWN"}};
    link.FLNewDeviceReady(9, -1);
    link.CPNewComponent(9, Connection::kStorageDevices, 0, 0);
    for (const auto& entry : view.devices) {
        EXPECT_NE(entry.key / 5, 9) << entry.text;
    }
    EXPECT_EQ(control.current, 0);
}

TEST_F(ConnectionTest, NothingIsAskedOfAnUnlinkedUnit) {
    link.GetProductInformation();
    link.GetProductName();
    EXPECT_TRUE(events.order.empty());
    EXPECT_EQ(link.GetLastRoute(), 99);
    // With no unit the limits held in the program's data serve as the answer, and the control is
    // not called.
    EXPECT_EQ(link.GetLastWaypoint(), data.MaxNumGPSWaypoints());
    EXPECT_EQ(control.calls.size(), 3U);  // only RequestUpdates' calls
}

TEST_F(ConnectionTest, CountsComeFromTheUnitHost) {
    link.NWNewHost(2);
    // Routes and icons get counts that differ from host 0's. Waypoints and trails have the same
    // defaults on both hosts, so the log check below is what tells their host.
    control.hosts[2].num_routes = 11;
    control.hosts[2].num_icons = 12;
    EXPECT_EQ(link.GetLastWaypoint(), 7);
    EXPECT_EQ(link.GetLastRoute(), 11);
    EXPECT_EQ(link.GetLastTrail(), 2);
    EXPECT_EQ(link.GetLastIcon(), 12);
    EXPECT_EQ(control.current, 0);
    ExpectUnitCallsOnUnitHost(2);
}

// Scripted event sequences: whatever arrives, the program's own host is the
// current one afterwards, and unit data is only ever asked of the unit.
TEST_F(ConnectionTest, HostRuleHoldsThroughEventSequences) {
    control.hosts[2].cards = {FakeCard{Connection::kCardSlotDevice, true, true, 1048576, 0, "C"}};
    const std::vector<std::function<void()>> steps = {
        [&] { link.NWNewHost(2); },
        [&] { link.CPNewComponent(2, Connection::kComponentDirectory, 0, 0); },
        [&] { link.CPNewComponent(2, Connection::kStorageDevices, 0, 0); },
        [&] { link.CPNewComponent(2, Connection::kDataStore, 0, 0); },
        [&] { link.CPNewComponent(2, Connection::kTest, 0, 0); },
        [&] { link.FLFlashFilesChanged(2); },
        [&] { link.FLFlashFilesChanged(0); },
        [&] { (void)link.GetLastTrail(); },
        [&] { link.NWHostRemoved(3); },
        [&] { link.NWHostRemoved(2); },
        [&] { link.GetProductInformation(); },
    };
    // The check runs after each step, so a host left selected by one step is not hidden by the
    // next one putting it right.
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        EXPECT_EQ(control.current, 0) << i;
    }
    ExpectUnitCallsOnUnitHost(2);
    EXPECT_EQ(control.Args("FLRequestFlashFilesChangeUpdate"), std::vector<int32_t>{2});
    EXPECT_EQ(control.Args("FLRequestNewDeviceReadyUpdate"), std::vector<int32_t>{2});
    EXPECT_EQ(view.redraws, std::vector<int>{100});
    // The last step asks for the information again, but host 2 has been removed by then, so the
    // count stays at one.
    EXPECT_EQ(events.infos.size(), 1U);
}

}  // namespace
}  // namespace ktv::linktest
