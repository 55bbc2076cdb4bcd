// Three test units linked to the program at once over loopback TCP, each with
// its card, through the real control: one of them goes (killed, or its link
// dropped) while a map is written onto its card or while waypoints come down
// from it. The program ends that unit's link and that transfer and nothing
// else: the two others keep their routes to the program and their cards in
// the card list, and they answer the program's calls.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/link/card_writing.h"
#include "program/link/tests/control_link_fixture.h"
#include "program/link/transfer_engine.h"
#include "testsupport/loopback_port.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv::linktest {
namespace {

constexpr int16_t kCard = 0;

enum class During { kUploadMap, kDownload };
enum class Loss { kKilled, kLinkDropped, kStopped };

struct Case {
    const char* name;
    During during;
    Loss loss;
    // Which unit goes: 0 the first linked, 2 the last, which is the unit that
    // the program's transfers address.
    size_t lost;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The hosts a unit routes to, "id:instance" each.
std::vector<std::string> Routes(qp::testhost::TestHostProcess& unit) {
    std::istringstream in(unit.Ask("routes"));
    std::string word;
    size_t count = 0;
    in >> word >> count;
    std::vector<std::string> hosts;
    for (std::string host; in >> host;) {
        hosts.push_back(host);
    }
    std::sort(hosts.begin(), hosts.end());
    return word == "ok" && hosts.size() == count ? hosts : std::vector<std::string>{"none"};
}

// Waits until a unit routes to `count` hosts: what it routes to then.
std::vector<std::string> RoutesOnceThereAre(qp::testhost::TestHostProcess& unit, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qp::testhost::kWaitMs);
    std::vector<std::string> routes = Routes(unit);
    while (routes.size() != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        routes = Routes(unit);
    }
    return routes;
}

class LinkedUnits : public ::testing::TestWithParam<Case> {
protected:
    struct Unit {
        qp::testhost::TestHostProcess process;
        int16_t handle = 0;
    };

    void SetUp() override {
        control.AttachWhenServed();
        link.RequestUpdates();
        port = testsupport::FreeLoopbackPort();
        ASSERT_NE(port, 0);
        control->NetworkStartListening(static_cast<int16_t>(port));
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(LinkUnit(i));
        }
        // Each unit routes to the program and to the two others.
        for (Unit& unit : units) {
            ASSERT_EQ(RoutesOnceThereAre(unit.process, 3).size(), 3U);
        }
    }
    void TearDown() override {
        link.Disconnect();
        for (Unit& unit : units) {
            if (unit.process.Process().Running()) {
                // One that a failed case left stopped goes on to quit.
                unit.process.Process().Signal(SIGCONT);
                (void)unit.process.Quit();
            }
        }
        control->CPCancelNewComponentUpdate();
        control->NWCancelNewHostUpdate();
        control->NWCancelHostRemovedUpdate();
    }

    bool DeliverUntil(const std::function<bool()>& done) {
        return DeliverControlEventsUntil(control, link, done, 30000);
    }

    // Starts unit `i` on a card of its own, links it and formats its card.
    void LinkUnit(size_t i) {
        Unit& unit = units[i];
        const std::string folder = dir.File("unit" + std::to_string(i));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(unit.process.Start(TEST_UNIT_PROGRAM, {},
                                       {"--folder", folder, "--card", dir.File("card" + std::to_string(i) + ".img")}));
        const int16_t before = link.RemoteHostHandle;
        ASSERT_NE(unit.process.Listen(), 0);
        ASSERT_EQ(unit.process.Ask("connect " + std::to_string(port)), "ok");
        ASSERT_TRUE(DeliverUntil([&] { return link.Connected() && link.RemoteHostHandle != before; }));
        unit.handle = link.RemoteHostHandle;
        // The unit's card reader may come up a moment after its link.
        int32_t formatted = -1;
        ASSERT_TRUE(DeliverUntil([&] {
            (void)control->SelectHost(unit.handle);
            formatted = control->FLFormatDevice(kCard, "CARD");
            (void)control->SelectHost(link.LocalHostHandle);
            return formatted == 0;
        })) << formatted;
        // The card list as the main window has it rebuilt when the unit
        // tells of its card (the events of the file manager are not handed
        // over here).
        ASSERT_TRUE(DeliverUntil([&] {
            link.FLNewDeviceReady(unit.handle, -1);
            return CardListed(unit.handle);
        }));
    }

    bool CardListed(int16_t host) {
        return std::any_of(view.devices.begin(), view.devices.end(),
                           [&](const FakeView::Entry& e) { return e.key == host * 5 + kCard; });
    }
    // The files of a unit, or -1 when the program cannot reach its file manager.
    int16_t FilesOn(int16_t host) {
        int16_t files = -1;
        if (control->SelectHost(host) == host) {
            (void)control->FLGetNumFiles(&files);
        }
        (void)control->SelectHost(link.LocalHostHandle);
        return files;
    }

    void Lose(Unit& unit) {
        switch (GetParam().loss) {
            case Loss::kKilled:
                unit.process.Process().Kill();
                break;
            case Loss::kLinkDropped:
                ASSERT_EQ(unit.process.Ask("disconnect " + std::to_string(port)), "ok");
                break;
            case Loss::kStopped:
                ASSERT_TRUE(unit.process.Process().Stop(10000));
                break;
        }
    }

    // A map of 40 packets onto the lost unit's card: it goes after five.
    void LoseDuringUploadMap(Unit& lost) {
        const std::string path = dir.File("MAP.QCM");
        std::ofstream(path, std::ios::binary) << std::string(512 * 40, 'm');
        ASSERT_TRUE(map.LoadData(path));
        ASSERT_TRUE(link.StartFlashProgramming(path, kCard, map.DataLength(), lost.handle));
        engine.CartridgeData = &map;
        engine.TransferState = kWritePackets;
        engine.PacketOffset = 0;
        for (int i = 0; i < 5; ++i) {
            engine.tmrTransfer_Timer();
        }
        ASSERT_EQ(events.sent, std::vector<bool>(5, true));
        events.unit_lost = [this] { ended_as_lost = engine.UnitLost() || ended_as_lost; };
        ASSERT_NO_FATAL_FAILURE(Lose(lost));
        // The packets go on until one finds the unit gone.
        ASSERT_TRUE(DeliverUntil([&] {
            if (engine.TransferState == kWritePackets) {
                engine.tmrTransfer_Timer();
            }
            return engine.TransferState != kWritePackets;
        }));
        EXPECT_TRUE(ended_as_lost) << "the write did not end as a lost link";
        EXPECT_FALSE(link.CardFileOpen());
    }

    // Waypoints come down from the program's unit one at a time, as the
    // transfer timer reads them: it goes after three.
    void LoseDuringDownload(Unit& lost) {
        ASSERT_EQ(link.RemoteHostHandle, lost.handle);
        for (int16_t i = 0; i < 20; ++i) {
            link.SetWaypoint(i, true, true, 1, 1000 * i, -700 * i, 0, "W" + std::to_string(i), platform::Date{}, 0);
        }
        ASSERT_EQ(events.waypoints_sent.size(), 20U);
        for (int16_t i = 0; i < 3; ++i) {
            link.GetWaypoint(i, true);
        }
        ASSERT_EQ(events.waypoints.size(), 3U);
        ASSERT_NO_FATAL_FAILURE(Lose(lost));
        for (int16_t i = 3; i < 20 && events.units_lost == 0; ++i) {
            link.GetWaypoint(i, true);
        }
        EXPECT_GT(events.units_lost, 0) << "the download did not end";
    }

    testsupport::TempDir dir;
    qp::testing::ControlRef control;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    CardEvents events;
    Connection link{adapter, view, events};
    uint16_t port = 0;
    std::array<Unit, 3> units;
    FlashDataObject map;
    bool ended_as_lost = false;
    TransferEngine engine{link, {[this](float p) { view.progress.push_back(p); }, {}, {}, {}, {}, {}, {}, {}, {}, {}}};
};

TEST_P(LinkedUnits, ALostUnitEndsOnlyItsOwnLinkAndTransfer) {
    const Case& c = GetParam();
    Unit& lost = units[c.lost];
    std::vector<Unit*> others;
    for (Unit& unit : units) {
        if (&unit != &lost) {
            others.push_back(&unit);
        }
    }
    // What each other unit routes to once the lost one is gone.
    std::vector<std::vector<std::string>> routes_after;
    for (Unit* unit : others) {
        std::vector<std::string> routes = Routes(unit->process);
        routes.erase(std::remove(routes.begin(), routes.end(), lost.process.HostText()), routes.end());
        routes_after.push_back(routes);
    }

    if (c.during == During::kUploadMap) {
        ASSERT_NO_FATAL_FAILURE(LoseDuringUploadMap(lost));
    } else {
        ASSERT_NO_FATAL_FAILURE(LoseDuringDownload(lost));
    }
    EXPECT_EQ(view.boxes.size(), 0U) << view.boxes.front().text;
    // The lost unit's card leaves the list once its host is gone.
    ASSERT_TRUE(DeliverUntil([&] { return !CardListed(lost.handle); }));

    for (size_t i = 0; i < others.size(); ++i) {
        Unit& unit = *others[i];
        SCOPED_TRACE("unit " + unit.process.HostText());
        EXPECT_EQ(RoutesOnceThereAre(unit.process, 2), routes_after[i]);
        EXPECT_TRUE(CardListed(unit.handle));
        EXPECT_GE(FilesOn(unit.handle), 0) << "the program cannot reach its file manager";
    }
    // The program's unit is the last linked of those left.
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(link.RemoteHostHandle, c.lost == 2 ? units[1].handle : units[2].handle);
    EXPECT_EQ(control->GetCurrentHost(), link.LocalHostHandle);
    if (c.loss == Loss::kStopped) {
        // The program closed the link of the unit that stopped answering:
        // going on, the unit finds it closed, and routes to nobody.
        lost.process.Process().Signal(SIGCONT);
        EXPECT_EQ(RoutesOnceThereAre(lost.process, 0), std::vector<std::string>{});
    }
}

constexpr Case kCases[] = {
    {"UploadMapToTheFirstKilled", During::kUploadMap, Loss::kKilled, 0},
    {"UploadMapToTheLastLinkDropped", During::kUploadMap, Loss::kLinkDropped, 2},
    {"DownloadKilled", During::kDownload, Loss::kKilled, 2},
    {"DownloadLinkDropped", During::kDownload, Loss::kLinkDropped, 2},
    {"DownloadStopped", During::kDownload, Loss::kStopped, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkedUnits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ktv::linktest
