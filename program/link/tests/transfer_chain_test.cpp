// The download chain against a scripted unit: kinds set to None are skipped
// without undo record or dialog, All reads in the unit's collection order, a
// range reads its slots, and each answer re-arms the timer for the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/link/tests/fake_link.h"
#include "program/link/transfer_engine.h"

namespace ktv::linktest {
namespace {

// Re-arms on every answer, as the main window's handlers do.
class ChainEvents : public RecordingEvents {
public:
    // The handlers below call this without a check, so the fixture must set it, and data for
    // NumIcons, before the engine's first step: calling an empty std::function throws.
    std::function<void()> answered;
    GPSData* data = nullptr;
    void Waypoint(const WaypointArgs& w) override {
        RecordingEvents::Waypoint(w);
        answered();
    }
    void Route(int16_t i, const std::string& n, const std::vector<int16_t>& w) override {
        RecordingEvents::Route(i, n, w);
        answered();
    }
    void Icon(int16_t i, int16_t s, int32_t x, int32_t y) override {
        RecordingEvents::Icon(i, s, x, y);
        answered();
    }
    // The count goes into the document before the timer is re-armed, so the next step finds it
    // there. Unlike the other answers, it is not passed on to the recorder.
    void NumIcons(int16_t n) override {
        data->NumGPSIcons = n;
        answered();
    }
    void Trail(int16_t i, const std::string& n, int32_t x, int32_t y, bool h,
               const std::vector<TrailPoint>& p) override {
        RecordingEvents::Trail(i, n, x, y, h, p);
        answered();
    }
};

// One flag stands in for the window's timer: a hook of the engine and the answers above raise
// armed, and Run turns it into timer steps. No waiting is involved, so a test can read the whole
// chain's record as soon as Run returns.
class DownloadChain : public ::testing::Test {
protected:
    DownloadChain() {
        FakeHost unit;
        // The routes sit in slots 4 and 1 and are entered in that order, so the test can tell the
        // collection's order (A, then B) from the order of entry, with empty slots lying between
        // them.
        unit.routes[4] = {"B", {}, false, true};
        unit.routes[1] = {"A", {}, false, true};
        unit.icons = {{10, 20, 10001}, {30, 40, 10000}};
        // The unit is in the control's table before NWNewHost names it, so whatever the connection
        // asks of host 2 on its arrival finds the scripted answers.
        control.hosts[2] = unit;
        link.RequestUpdates();
        link.NWNewHost(2);
        events.data = &data;
        events.answered = [this] { armed = true; };
        // The limits stand in the order waypoints, routes, trails, icons.
        options.Form_Load({999, 50, 20, 250});
    }
    void Run() {
        // The bound ends a chain that keeps re-arming, so that such a mistake shows in the
        // expectations instead of hanging the test.
        for (int guard = 0; guard < 1000 && armed; ++guard) {
            // Lowered before the step, since an answer can arrive inside it and raise the flag
            // again. Lowered afterwards, it would wipe out that answer and the chain would stop
            // early.
            armed = false;
            engine.tmrTransfer_Timer();
        }
    }
    GPSData data;
    FakeControl control;
    FakeView view;
    ChainEvents events;
    // Members are constructed in the order they stand here, so the link comes after the control,
    // view, events and data it is built from, and the engine after the link and the records its
    // hooks fill.
    Connection link{control, view, events, &data};
    TransferOptions options;
    bool armed = false;
    int card_saves = 0;
    std::vector<std::string> status, undo, captions;
    std::vector<float> progress;
    TransferEngine engine{link,
                          {[this](float p) { progress.push_back(p); }, {}, {}, {}, [this] { armed = true; },
                           [this](const std::string& c, bool) { captions.push_back(c); },
                           [this](const std::string& t) { status.push_back(t); },
                           [this](const std::string& d) { undo.push_back(d); }, [this] { ++card_saves; }, {}},
                          data, options, control};
};

TEST_F(DownloadChain, NoneKindsAreSkippedAndAllReadsInCollectionOrder) {
    options[TransferOptions::kWaypoints].option = KindOption::None;
    options[TransferOptions::kTrails].option = KindOption::None;
    // The dialog's download command would bound All by the unit's count, but this test starts the
    // engine without the dialog and sets the bound by hand.
    options[TransferOptions::kRoutes].upper.Value = 2;  // the unit holds two
    engine.DownloadWaypoints();
    Run();
    EXPECT_EQ(undo, (std::vector<std::string>{"Download Routes", "Download Icons"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"Downloading Routes", "Downloading Icons"}));
    ASSERT_EQ(events.routes.size(), 2U);
    EXPECT_EQ(events.routes[0].name, "A");
    EXPECT_EQ(events.routes[1].name, "B");
    EXPECT_EQ(events.icons.size(), 2U);
    EXPECT_EQ(control.Count("DSGetWaypoint"), 0);
    EXPECT_EQ(status.front(), "Retrieving route 1");
    EXPECT_EQ(status.back(), "Download complete");
    // Two routes, then two icons: each kind starts again at 0, and one item of two makes 50.
    EXPECT_EQ(progress, (std::vector<float>{0, 50, 100, 0, 50, 100}));
    // Host 0 is the program's own, so the chain must not leave the unit selected.
    EXPECT_EQ(control.current, 0);
}

TEST_F(DownloadChain, ARangeReadsItsSlotsAndTheCardStoreIsEmptiedAfter) {
    for (const auto kind : {TransferOptions::kWaypoints, TransferOptions::kRoutes, TransferOptions::kIcons}) {
        options[kind].option = KindOption::None;
    }
    auto& trails = options[TransferOptions::kTrails];
    trails.option = KindOption::Range;
    // Bounds are one-based, so 3 to 4 means slots 2 and 3. The unit is given no trails, yet both
    // slots are reported, which gives the two events expected below and keeps the chain going.
    trails.lower.Value = 3;
    trails.upper.Value = 4;
    link.LPTPortOpen = true;
    engine.DownloadWaypoints();
    Run();
    EXPECT_EQ(undo, std::vector<std::string>{"Download Trails"});
    // Trail 3 shows twice, in two spellings, and the texts are compared letter for letter, so a
    // change to either string in the engine has to be made here too.
    EXPECT_EQ(status, (std::vector<std::string>{"Retrieving trail 3", "Retreiving trail 3", "Retreiving trail 4",
                                                "Download complete"}));
    EXPECT_EQ(events.trails.size(), 2U);
    EXPECT_EQ(control.Count("DSDeleteAllRoutes"), 1);
}

TEST_F(DownloadChain, AllNoneGoesStraightToComplete) {
    for (const auto kind : {TransferOptions::kWaypoints, TransferOptions::kRoutes, TransferOptions::kIcons,
                            TransferOptions::kTrails}) {
        options[kind].option = KindOption::None;
    }
    engine.DownloadWaypoints();
    // Checked without Run: the starting call itself passes over the four kinds and reports the
    // end, leaving no timer step behind.
    EXPECT_FALSE(armed);
    EXPECT_TRUE(undo.empty());
    EXPECT_EQ(status, std::vector<std::string>{"Download complete"});
}

}  // namespace
}  // namespace ktv::linktest

namespace ktv::linktest {
namespace {

// Re-arms on every answer of an upload; the icon count's answer goes on to
// trails, as the main window's handler does.
class UploadEvents : public RecordingEvents {
public:
    std::function<void()> answered;
    std::function<void()> icons_counted;
    void WaypointSent(int16_t i, bool ok) override {
        RecordingEvents::WaypointSent(i, ok);
        answered();
    }
    void RouteSent(int16_t i, bool ok) override {
        RecordingEvents::RouteSent(i, ok);
        answered();
    }
    void IconSent(int16_t i, bool ok) override {
        RecordingEvents::IconSent(i, ok);
        answered();
    }
    // Nothing is recorded and the flag is not raised here, so the upload goes past the icon count
    // only because the fixture's hook calls UploadTrails.
    void NumIconsSent() override { icons_counted(); }
    void TrailSent(int16_t i, bool ok) override {
        RecordingEvents::TrailSent(i, ok);
        answered();
    }
};

class UploadChain : public ::testing::Test {
protected:
    UploadChain() {
        control.hosts[2] = FakeHost{};
        link.RequestUpdates();
        link.NWNewHost(2);
        events.answered = [this] { armed = true; };
        events.icons_counted = [this] { engine.UploadTrails(); };
        options.Form_Load({999, 50, 20, 250});
        // Collection order differs from the numbers.
        (void)data.AddWaypoint(7, 100, 200, 0, "SEVEN", 0, platform::Date{}, 0);
        (void)data.AddWaypoint(2, 300, 400, 0, "TWO", 0, platform::Date{}, 0);
        (void)data.AddWendleIcon(0, 10000, 5, 6);
    }
    void Run() {
        for (int guard = 0; guard < 5000 && armed; ++guard) {
            armed = false;
            engine.tmrTransfer_Timer();
        }
    }
    GPSData data;
    FakeControl control;
    FakeView view;
    UploadEvents events;
    Connection link{control, view, events, &data};
    TransferOptions options;
    bool armed = false;
    int card_saves = 0;
    std::vector<std::string> status, captions;
    TransferEngine engine{link,
                          {{}, {}, {}, {}, [this] { armed = true; },
                           [this](const std::string& c, bool) { captions.push_back(c); },
                           [this](const std::string& t) { status.push_back(t); }, {}, [this] { ++card_saves; }, {}},
                          data, options, control};
};

TEST_F(UploadChain, AllSendsInCollectionOrderAndIconsOnlyWhenChosen) {
    options[TransferOptions::kWaypoints].upper.Value = 2;
    options[TransferOptions::kRoutes].option = KindOption::None;
    options[TransferOptions::kIcons].option = KindOption::None;
    options[TransferOptions::kTrails].option = KindOption::None;
    engine.UploadWaypoints();
    Run();
    // The calls carry the waypoints' own numbers in the order they were added, 7 before 2, so
    // neither sorting nor the places 0 and 1 would pass.
    EXPECT_EQ(control.Args("DSSetWaypoint"), (std::vector<int32_t>{7, 2}));
    EXPECT_EQ(control.Count("DSAddIcon"), 0) << "icons not chosen are not sent";
    // An upload announces routes and trails even when they are set to None, while a download gives
    // a skipped kind no caption. Of the kinds set to None here, icons alone go unannounced.
    EXPECT_EQ(captions, (std::vector<std::string>{"Uploading Waypoints", "Uploading Routes", "Uploading Trails"}));
    EXPECT_EQ(status.back(), "Upload complete");
    EXPECT_EQ(card_saves, 0);
}

TEST_F(UploadChain, ChosenIconsGoInCollectionOrderThenTheirCount) {
    for (const auto kind : {TransferOptions::kWaypoints, TransferOptions::kRoutes, TransferOptions::kTrails}) {
        options[kind].option = KindOption::None;
    }
    link.LPTPortOpen = true;
    engine.UploadWaypoints();
    Run();
    // The document holds a single icon, so one is sent before the chain turns to the count.
    EXPECT_EQ(events.icons_sent.size(), 1U);
    EXPECT_NE(std::find(status.begin(), status.end(), "Setting number of icons"), status.end());
    EXPECT_EQ(status.back(), "Upload complete");
    EXPECT_EQ(card_saves, 1) << "the card reader's data store goes to the card";
}

}  // namespace
}  // namespace ktv::linktest
