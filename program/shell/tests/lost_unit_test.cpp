// A transfer whose unit goes away in the middle, through the main window with
// the real control and the test unit, over loopback TCP and over a
// pseudo-terminal pair: the unit killed, stopped, or its line closed while a
// kind of record goes up or comes down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/forms/dialogs.h"
#include "program/data/gps_data.h"
#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/shell/link_commands.h"
#include "program/shell/link_dialogs.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/linked_program.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

using shell_tests::PumpFor;
using shell_tests::PumpUntil;

enum class Line { kTcp, kSerial };
enum class Loss { kKilled, kStopped, kLineClosed };
enum class Kind { kWaypoints, kRoutes, kIcons, kTrails };

// How long a link may stay silent before its host is dropped (50 link ticks
// of 100 ms); the progress window must be gone well within it.
constexpr int kLinkTimeOutMs = 5000;
// How long a user takes from starting a unit to Connect: long enough for the
// unit to go through more than one round of its rate negotiation.
constexpr int kUserTurnsMs = 3000;

struct Row {
    const char* name;
    Line line;
    Loss loss;
    bool upload = false;
    Kind kind = Kind::kWaypoints;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

// Everything the document holds, as text: equal texts are equal documents.
std::string Contents(const GPSData& d) {
    std::ostringstream out;
    for (int32_t i = 1; i <= d.Waypoints().Count(); ++i) {
        const WaypointObject& w = *d.Waypoints().At(i);
        out << "W" << w.WptIndex() << " " << w.WptName() << " " << w.X() << " " << w.Y() << " " << w.WptSymbol()
            << "\n";
    }
    for (int32_t i = 1; i <= d.Routes().Count(); ++i) {
        const RouteObject& r = *d.Routes().At(i);
        out << "R" << r.RteIndex() << " " << r.RteName();
        for (const int16_t w : r.Waypoints()) {
            out << " " << w;
        }
        out << "\n";
    }
    for (int32_t i = 1; i <= d.Icons().Count(); ++i) {
        const IconObject& c = *d.Icons().At(i);
        out << "I" << c.IcnIndex() << " " << c.IcnSymbol() << " " << c.X() << " " << c.Y() << "\n";
    }
    for (int32_t i = 1; i <= d.Trails().Count(); ++i) {
        const TrailObject& t = *d.Trails().At(i);
        out << "T" << t.TrlIndex() << " " << t.TrlName() << " " << t.NumPoints();
        for (int32_t p = 0; p < t.NumPoints(); ++p) {
            out << " " << t.PointX(p) << "," << t.PointY(p);
        }
        out << "\n";
    }
    return out.str();
}

// `n` waypoints and icons, and a quarter as many routes and trails, named
// after `tag`.
void Fill(GPSData& d, const std::string& tag, int16_t n) {
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    for (int16_t i = 0; i < n; ++i) {
        const int32_t k = i + 1;
        ASSERT_NE(d.AddWaypoint(i, 1000 * k, -700 * k, 0, tag + std::to_string(i), 1, when, 0), nullptr);
        ASSERT_NE(d.AddWendleIcon(i, 2, 300 * k, 400 * k), nullptr);
    }
    for (int16_t i = 0; i < n / 4; ++i) {
        const auto w = static_cast<int16_t>(i * 3);
        ASSERT_NE(d.AddRouteWithCollection(i, tag + "R" + std::to_string(i), {w, static_cast<int16_t>(w + 1)}),
                  nullptr);
        const std::vector<int32_t> deltas(40, 5 + i);
        ASSERT_NE(d.AddTrail(i, tag + "T" + std::to_string(i), 5000 * i, 100, deltas, deltas, nullptr), nullptr);
    }
    d.SetDirty(false);
}

class LostUnit : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ShellServices services = shell_tests::LinkedProgramServices(dir, built_control);
        services.master_map = std::make_shared<CountingMasterMap>();
        services.End = [] {};
        bool handed_over = true;
        ASSERT_EQ(Main({}, services, main, instance, handed_over), 0);
        ASSERT_TRUE(main);
        control = main->Quillane().Control();
        ASSERT_NE(control, nullptr) << dialogs.AskedTexts();
        link = main->GPSConnection();
        ASSERT_NE(link, nullptr);
        transfers = main->Transfers();
        ASSERT_NE(transfers, nullptr);
    }
    void TearDown() override {
        if (unit.Process().Running()) {
            unit.Process().Kill();
        }
        if (main) {
            main->close();
        }
        Globals() = ProgramGlobals{};
    }

    // A new unit, linked the row's way: over the serial line, the first
    // Connect must link it, also when the unit ran a while before it.
    void LinkAUnit(const std::string& folder, bool unit_ran_first = false) {
        std::filesystem::create_directories(dir.File(folder));
        std::vector<std::string> args = {"--folder", dir.File(folder)};
        if (GetParam().line == Line::kTcp) {
            ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, args));
            ASSERT_TRUE(
                unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
        } else {
            if (!cable || !cable->process.Running()) {
                cable.emplace();
                ASSERT_TRUE(cable->Start());
            }
            args.insert(args.end(), {"--serial", cable->end_b});
            ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, args));
            if (unit_ran_first) {
                // The unit offers its link for a while, as it does when the
                // user starts it and then turns to the program, and what it
                // sent waits in the line.
                PumpFor(kUserTurnsMs);
            }
            testsupport::ScopedEnv com1("QP_COM1", cable->end_a);
            link->SetComPort(1);
            link->AutoSelectComPort = false;
            // The status window is closed for the test to go on should the
            // unit not come before the connect watchdog would give up.
            QTimer give_up;
            give_up.setSingleShot(true);
            QObject::connect(&give_up, &QTimer::timeout, shell_tests::CloseSerialConnectWindow);
            give_up.start(8000);
            main->RunCommand("mnuGPSConnect");
            ASSERT_TRUE(give_up.isActive()) << "the first Connect did not link: " << main->PanelText(4);
        }
        ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Test Unit"; }, 15000)) << main->PanelText(4);
        ASSERT_TRUE(link->Connected());
    }

    // Transfer Data with only the row's kind ticked.
    void Transfer(bool upload) {
        QTimer::singleShot(0, [this, upload] {
            auto* dialog = dynamic_cast<FrmDravoTransfer*>(main->findChild<QDialog*>("frmDravoTransfer"));
            ASSERT_NE(dialog, nullptr);
            QCheckBox* boxes[] = {dialog->chkWaypoints(), dialog->chkRoutes(), dialog->chkIcons(),
                                  dialog->chkTrails()};
            for (int i = 0; i < 4; ++i) {
                boxes[i]->setChecked(i == static_cast<int>(GetParam().kind));
            }
            (upload ? dialog->btnUpload() : dialog->btnDownload())->click();
        });
        main->RunCommand("mnuTransferData");
    }

    void LoseTheUnit() {
        switch (GetParam().loss) {
            case Loss::kKilled:
                unit.Process().Kill();
                break;
            case Loss::kStopped:
                ASSERT_TRUE(unit.Process().Stop(10000));
                break;
            case Loss::kLineClosed:
                cable->process.Kill();
                break;
        }
    }

    [[nodiscard]] int32_t StepState(bool upload) const {
        const int32_t first = upload ? kUploadWaypoints : kDownloadWaypoints;
        // The engine numbers the steps of each direction waypoints, icons,
        // routes, trails.
        switch (GetParam().kind) {
            case Kind::kWaypoints:
                return first;
            case Kind::kIcons:
                return first + 1;
            case Kind::kRoutes:
                return first + 2;
            case Kind::kTrails:
                return first + 3;
        }
        return first;
    }

    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    BuiltControl built_control;
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    qp::IQuillane* control = nullptr;
    Connection* link = nullptr;
    TransferSteps* transfers = nullptr;
    qp::testhost::TestHostProcess unit;
    std::optional<testsupport::PtyPair> cable;
};

TEST_P(LostUnit, EndsTheTransferAtOnceSaysSoKeepsTheDocumentAndConnectLinksAgain) {
    const Row& row = GetParam();
    if (row.line == Line::kSerial) {
        QP_REQUIRE_PROGRAM("socat");
    }
    ASSERT_NO_FATAL_FAILURE(LinkAUnit("unit1"));
    GPSData& document = *main->TheGPSData();
    // What the unit holds for a download is put there through an upload.
    ASSERT_NO_FATAL_FAILURE(Fill(document, "Unit", 40));
    if (!row.upload) {
        Transfer(true);
        ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Upload complete"; })) << main->PanelText(4);
        document.NewGPSDataFile();
        ASSERT_NO_FATAL_FAILURE(Fill(document, "Mine", 8));
    }
    const std::string before = Contents(document);

    // The unit goes once the step has gone a few records in.
    const int32_t state = StepState(row.upload);
    bool lost = false;
    bool ended_in_time = false;
    QElapsedTimer since_lost;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const TransferEngine& engine = transfers->Engine();
        if (!lost) {
            if (engine.TransferState == state && engine.TransferIndex >= 3) {
                lost = true;
                since_lost.start();
                LoseTheUnit();
            }
            return;
        }
        if (!dialogs.asked.empty() && !testsupport::WindowShown("frmProgress")) {
            ended_in_time = since_lost.elapsed() < kLinkTimeOutMs * 2;
            watch.stop();
        } else if (since_lost.elapsed() > kLinkTimeOutMs * 4) {
            // Gone on too long: the user's Cancel ends it.
            if (auto* progress = dynamic_cast<FrmProgress*>(testsupport::TopLevelWindow("frmProgress"))) {
                progress->btnCancel()->click();
            }
            watch.stop();
        }
    });
    watch.start(5);
    Transfer(row.upload);
    ASSERT_TRUE(PumpUntil([&] { return !watch.isActive(); }, 60000));
    ASSERT_TRUE(lost) << "the transfer ended before the unit went: " << main->PanelText(4);
    EXPECT_TRUE(ended_in_time) << "still " << main->PanelText(4) << " with " << dialogs.asked.size() << " messages";
    ASSERT_EQ(dialogs.asked.size(), 1U) << dialogs.AskedTexts();
    EXPECT_EQ(dialogs.asked[0].text, "The link to the unit was lost.\r\nThe transfer has been stopped.");
    EXPECT_EQ(dialogs.asked[0].title, "Communications Error");
    EXPECT_NE(main->PanelText(4), row.upload ? "Upload complete" : "Download complete");
    EXPECT_EQ(Contents(document), before);
    ASSERT_TRUE(PumpUntil([&] { return !link->Connected(); }, kLinkTimeOutMs * 3));

    // The unit started again links at once.
    if (unit.Process().Running()) {
        unit.Process().Kill();
    }
    dialogs.asked.clear();
    ASSERT_NO_FATAL_FAILURE(LinkAUnit("unit1", true));
    EXPECT_EQ(Contents(document), before);
    document.SetDirty(false);
}

constexpr Row kRows[] = {
    {"DownloadWaypointsTcpKilled", Line::kTcp, Loss::kKilled, false, Kind::kWaypoints},
    {"DownloadWaypointsSerialStopped", Line::kSerial, Loss::kStopped, false, Kind::kWaypoints},
    {"DownloadRoutesSerialKilled", Line::kSerial, Loss::kKilled, false, Kind::kRoutes},
    {"DownloadIconsTcpKilled", Line::kTcp, Loss::kKilled, false, Kind::kIcons},
    {"DownloadIconsTcpStopped", Line::kTcp, Loss::kStopped, false, Kind::kIcons},
    {"DownloadTrailsSerialLineClosed", Line::kSerial, Loss::kLineClosed, false, Kind::kTrails},
    {"UploadWaypointsTcpStopped", Line::kTcp, Loss::kStopped, true, Kind::kWaypoints},
    {"UploadRoutesTcpKilled", Line::kTcp, Loss::kKilled, true, Kind::kRoutes},
    {"UploadIconsSerialLineClosed", Line::kSerial, Loss::kLineClosed, true, Kind::kIcons},
    {"UploadTrailsSerialKilled", Line::kSerial, Loss::kKilled, true, Kind::kTrails},
};

INSTANTIATE_TEST_SUITE_P(Rows, LostUnit, ::testing::ValuesIn(kRows), RowName);

// A unit that goes while nothing is transferred: no call fails, and only the
// link's time-out (or the line's hang-up) tells the program.
using LostIdleUnit = LostUnit;

TEST_P(LostIdleUnit, GoesByItselfWithoutAWordAndTheFirstConnectLinksAgain) {
    const Row& row = GetParam();
    if (row.line == Line::kSerial) {
        QP_REQUIRE_PROGRAM("socat");
    }
    ASSERT_NO_FATAL_FAILURE(LinkAUnit("unit1"));
    ASSERT_NO_FATAL_FAILURE(LoseTheUnit());
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(2) == "Not connected"; }, kLinkTimeOutMs * 3))
        << main->PanelText(2);
    EXPECT_FALSE(link->Connected());
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();

    // The unit started again, on the same line, links at the first Connect.
    unit.Process().Kill();
    ASSERT_NO_FATAL_FAILURE(LinkAUnit("unit1", true));
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
}

constexpr Row kIdleRows[] = {
    {"SerialKilled", Line::kSerial, Loss::kKilled},
    {"SerialStopped", Line::kSerial, Loss::kStopped},
    {"SerialLineClosed", Line::kSerial, Loss::kLineClosed},
    {"TcpKilled", Line::kTcp, Loss::kKilled},
    {"TcpStopped", Line::kTcp, Loss::kStopped},
};

INSTANTIATE_TEST_SUITE_P(Rows, LostIdleUnit, ::testing::ValuesIn(kIdleRows), RowName);

}  // namespace
}  // namespace ktv
