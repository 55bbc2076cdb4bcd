// The transfer dialog's commands against a scripted unit: what a download or
// an upload asks, clears and bounds before the chain starts; and the window
// that waits for the card's user data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/link/card_user_data.h"
#include "program/link/tests/fake_link.h"
#include "program/link/transfer_commands.h"

namespace ktv::linktest {
namespace {

// The engine's timer hook is left empty and nothing here fires the timer, so a command goes no
// further than the chain's start. The tests then read what the click left behind: the bounds, the
// engine's state, the captions and the calls made to each host.
class TransferCommands : public ::testing::Test {
protected:
    TransferCommands() {
        FakeHost unit;
        unit.num_waypoints = 1200;  // more than the program's limit
        // The empty kind: a count of 0 has to end as the range 0 to -1, which reads nothing.
        unit.num_routes = 0;
        unit.num_trails = 4;
        unit.icons = {{1, 2, 10000}, {3, 4, 10001}, {5, 6, 10002}};
        control.hosts[2] = unit;
        link.RequestUpdates();
        link.NWNewHost(2);
    }
    // The data-store calls of the program's own host, in order.
    std::vector<std::string> LocalStoreCalls() const {
        std::vector<std::string> out;
        for (const auto& c : control.calls) {
            // The rfind from position 0 is a test for the prefix. The host is compared as well
            // because the unit's store is cleared through calls of the same names.
            if (c.host == 0 && c.name.rfind("DSDeleteAll", 0) == 0) {
                out.push_back(c.name);
            }
        }
        return out;
    }
    GPSData data;
    FakeControl control;
    FakeView view;
    RecordingEvents events;
    Connection link{control, view, events, &data};
    TransferOptions options;
    std::vector<std::string> captions;
    TransferEngine engine{link,
                          {{}, {}, {}, {}, {}, [this](const std::string& c, bool) { captions.push_back(c); }, {}, {},
                           {}, {}},
                          data, options, control};
    std::vector<std::string> asked;
    // What the question hook answers: true makes the dialog drop the command, false lets it go on.
    bool abort = false;
    int card_loads = 0;
    // Declared last, since it is built from the link, control, data, options and engine above. Its
    // first hook records the question and gives the user's answer, and the second counts the loads
    // of the card.
    FrmTransfer transfer{link, control, data, options, engine,
                         FrmTransfer::Hooks{[this](const std::string& text) {
                                                asked.push_back(text);
                                                return abort;
                                            },
                                            [this] { ++card_loads; }}};
};

TEST_F(TransferCommands, AFreshDialogTakesEverythingUpToTheUnitsLimits) {
    // The fixture leaves the options unfilled, so this call is what gives them their ranges. The
    // Last values are zero-based, hence one less than the limits.
    transfer.Form_Activate();
    EXPECT_EQ(options.FirstWpt(), 0);
    EXPECT_EQ(options.LastWpt(), data.MaxNumGPSWaypoints() - 1);
    EXPECT_EQ(options.LastRte(), data.MaxNumGPSRoutes() - 1);
    EXPECT_EQ(options.FirstIcn(), 0);
}

TEST_F(TransferCommands, ADownloadBoundsAllByWhatTheUnitHoldsAndStarts) {
    transfer.Form_Activate();
    options[TransferOptions::kIcons].option = KindOption::None;
    transfer.btnDownload_Click();
    EXPECT_EQ(asked, std::vector<std::string>{"This will overwrite your current data."});
    // More than the program's limit widens the bound; none gives the empty
    // range; a kind set to None is not counted.
    EXPECT_EQ(options.LastWpt(), 1199);
    // Max has to rise with the count, or an upper bound of 1200 would lie outside its own range.
    // As a zero-based index that bound is 1199.
    EXPECT_EQ(options[TransferOptions::kWaypoints].upper.Max, 1200);
    EXPECT_EQ(options.LastRte(), -1);
    // Last is the upper bound less one, so the -1 above needs an upper bound of 0, and Min must
    // make room for it.
    EXPECT_EQ(options[TransferOptions::kRoutes].upper.Min, 0);
    EXPECT_EQ(options.LastTrl(), 3);
    EXPECT_EQ(control.Count("DSGetNumIcons"), 0);
    EXPECT_EQ(engine.TransferState, kDownloadWaypoints);
    EXPECT_EQ(captions, std::vector<std::string>{"Downloading Waypoints"});
    // Without the card reader the program's store is left alone.
    EXPECT_TRUE(LocalStoreCalls().empty());
    EXPECT_EQ(card_loads, 0);
    EXPECT_EQ(control.current, 0);
}

TEST_F(TransferCommands, ADownloadTheUserStopsStartsNothing) {
    abort = true;
    transfer.btnDownload_Click();
    EXPECT_EQ(engine.TransferState, kTransferCancelled);
    EXPECT_TRUE(captions.empty());
    // The question comes before the unit is asked for its counts, so a refusal costs no traffic on
    // the link.
    EXPECT_EQ(control.Count("DSGetNumWaypoints"), 0);
}

TEST_F(TransferCommands, WithTheCardReaderADownloadLoadsTheCardIntoAnEmptiedStoreFirst) {
    link.LPTPortOpen = true;
    for (const auto kind : {TransferOptions::kWaypoints, TransferOptions::kRoutes, TransferOptions::kIcons,
                            TransferOptions::kTrails}) {
        options[kind].option = KindOption::None;
    }
    transfer.btnDownload_Click();
    // The sequence is compared as a whole, so the order of the four deletions counts too. They are
    // made although the four kinds are set to None: the store is emptied for the card's data and
    // not for the choice of kinds.
    EXPECT_EQ(LocalStoreCalls(), (std::vector<std::string>{"DSDeleteAllIcons", "DSDeleteAllWaypoints",
                                                           "DSDeleteAllTrails", "DSDeleteAllRoutes"}));
    EXPECT_EQ(card_loads, 1);
    EXPECT_TRUE(captions.empty()) << "every kind set to None";
}

TEST_F(TransferCommands, AnUploadClearsTheUnitsChosenKindsAndBoundsThemByTheDocument) {
    (void)data.AddWaypoint(4, 10, 20, 0, "A", 0, platform::Date{}, 0);
    (void)data.AddWaypoint(9, 30, 40, 0, "B", 0, platform::Date{}, 0);
    transfer.Form_Activate();
    options[TransferOptions::kTrails].option = KindOption::None;
    transfer.btnUpload_Click();
    EXPECT_TRUE(asked.empty()) << "an upload asks nothing";
    // The four deletions include the trails, although these are not chosen. The choice of kinds
    // counts for the unit's store alone, as the loops below check.
    EXPECT_EQ(LocalStoreCalls().size(), 4U) << "the program's store is cleared whatever the link";
    for (const char* call : {"DSDeleteAllWaypoints", "DSDeleteAllRoutes", "DSDeleteAllIcons"}) {
        // A plain count by name would not do, since the program's own store has just received the
        // same calls; the host tells the two apart.
        bool on_unit = false;
        for (const auto& c : control.calls) {
            on_unit = on_unit || (c.name == call && c.host == 2);
        }
        EXPECT_TRUE(on_unit) << call;
    }
    for (const auto& c : control.calls) {
        EXPECT_FALSE(c.name == "DSDeleteAllTrails" && c.host == 2) << "trails were not chosen";
    }
    // The bounds count places in the collection, not waypoint numbers: two waypoints, numbered 4
    // and 9, give the places 0 and 1.
    EXPECT_EQ(options.LastWpt(), 1);
    EXPECT_EQ(options.LastRte(), -1) << "no routes: the unit's are deleted and none sent";
    // Icons, unlike waypoints and routes, keep the limit as their bound although the document
    // holds none.
    EXPECT_EQ(options.LastIcn(), data.MaxNumGPSIcons() - 1);
    EXPECT_EQ(options.LastTrl(), -1);
    EXPECT_EQ(engine.TransferState, kUploadWaypoints);
    EXPECT_EQ(captions, std::vector<std::string>{"Uploading Waypoints"});
}

// ---- The window that waits for the card's user data.

class CardWindow : public ::testing::Test {
protected:
    // Records the start of a load or save as text, the types first and then the device, and sends
    // no answer. The end and the progress come from the test itself, which can thus choose their
    // order or leave them out.
    class DataSearch : public FakeControl {
    public:
        std::vector<std::string> started;
        void DRSaveUserData(int16_t types, int16_t device, int32_t) override {
            started.push_back("save " + std::to_string(types) + " " + std::to_string(device));
        }
        void DRLoadUserData(int16_t types, int16_t device) override {
            started.push_back("load " + std::to_string(types) + " " + std::to_string(device));
        }
    };
    DataSearch control;
    bool lpt = true;
    int shown = 0;
    int hidden = 0;
    std::vector<int16_t> bars;
    std::vector<std::string> boxes;
    // The waits asked of the timer hook in milliseconds, where 0 stops the timer.
    std::vector<int32_t> timeouts;
    // The control's events that arrive while the window is shown.
    std::function<void(CardUserData&)> while_shown;
    // The show hook plays while_shown in place of a window's event loop and then returns. LoadData
    // and SaveData therefore come back with the window still up, unless the script has delivered
    // the end of that run.
    CardUserData card{control,
                      {[this] {
                           ++shown;
                           if (while_shown) {
                               while_shown(card);
                           }
                       },
                       [this] { ++hidden; }, [this](int16_t p) { bars.push_back(p); },
                       [this](const std::string& t) { boxes.push_back(t); }, [this] { return lpt; },
                       [this](int32_t ms) { timeouts.push_back(ms); }}};
};

TEST_F(CardWindow, ALoadShowsItsProgressAndReportsEachFailure) {
    // Code 0 is success, and 7 stands for a code that has no message: both close the window
    // without a box.
    const struct {
        int32_t error;
        const char* text;
    } cases[] = {{0, nullptr},
                 {1, "User data file not found on the selected MMC card."},
                 {2, "Incompatible user data file version."},
                 {3, "File contains too much information for loading."},
                 {7, nullptr}};
    for (const auto& c : cases) {
        // Emptied for each case, so that a message left from the case before cannot pass for this
        // one's.
        boxes.clear();
        while_shown = [&c](CardUserData& w) {
            w.DRLoadUserDataUpdate(50);
            w.DRLoadUserDataDone(c.error);
        };
        card.LoadData();
        EXPECT_EQ(control.started.back(), "load 15 1");
        EXPECT_EQ(hidden, shown) << "the window is hidden with the end";
        ASSERT_FALSE(bars.empty());
        EXPECT_EQ(bars.back(), 50);
        EXPECT_EQ(boxes, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.error;
        EXPECT_EQ(timeouts.back(), 0) << "the give-up timer stops with the end";
    }
    EXPECT_EQ(hidden, 5);
    EXPECT_EQ(control.Count("DSDeleteAllWaypoints"), 0) << "a load leaves the store to the chain";
}

TEST_F(CardWindow, ItAnswersOnlyItsOwnLoadOrSave) {
    // A ".usr" file's events while nothing of the card's runs.
    card.DRSaveUserDataUpdate(40);
    card.DRSaveUserDataDone(1);
    // Error 1 would bring up a message if the window took this end for its own, so the empty boxes
    // show that it was ignored.
    card.DRLoadUserDataDone(1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(bars.empty());
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(control.Count("DSDeleteAllIcons"), 0);
    // A save is not ended by a load's end.
    while_shown = [](CardUserData& w) {
        w.DRLoadUserDataDone(0);
        w.DRSaveUserDataUpdate(100);
    };
    card.SaveData();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 0) << "the save's window stays up";
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), 100);
    // The matching end closes the window, which shows that the load's end did not cancel the wait
    // for the save.
    card.DRSaveUserDataDone(0);
    EXPECT_EQ(hidden, 1);
}

TEST_F(CardWindow, ASaveEmptiesTheStoreThroughTheCardReaderEvenWhenTheCardIsFull) {
    while_shown = [](CardUserData& w) { w.DRSaveUserDataDone(1); };
    card.SaveData();
    EXPECT_EQ(control.started.back(), "save 15 1");
    EXPECT_EQ(boxes, std::vector<std::string>{"Insufficient space remaining on the selected MMC card."});
    // The store is emptied although the save failed, so the data is not kept there for another
    // try.
    EXPECT_EQ(control.Count("DSDeleteAllIcons"), 1);
    EXPECT_EQ(control.Count("DSDeleteAllRoutes"), 1);
    lpt = false;
    boxes.clear();
    while_shown = [](CardUserData& w) { w.DRSaveUserDataDone(0); };
    card.SaveData();
    EXPECT_TRUE(boxes.empty());
    // The count still stands at 1 from the first save, so the second one added no deletion.
    EXPECT_EQ(control.Count("DSDeleteAllIcons"), 1) << "without the card reader the store stays";
}

TEST_F(CardWindow, WithoutAnAnswerItGivesUpWithAMessageAndALateEndIsPassedOver) {
    // No script is set, so the call returns with the save still waiting for its answer.
    card.SaveData();
    ASSERT_EQ(timeouts, std::vector<int32_t>{CardUserData::kAnswerTimeoutMs});
    card.DRSaveUserDataUpdate(10);
    EXPECT_EQ(timeouts.size(), 2U) << "progress starts the wait again";
    // Fires the timer by hand: giving up hides the window, shows the message and ends the run, so
    // the window no longer takes the save's events as its own.
    card.tmrTimeout_Timer();
    EXPECT_EQ(hidden, 1);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], "The MMC card did not answer in time: the user data was not saved.");
    // Error 1 would add a second box if the run were still open, and the window would be hidden
    // twice.
    card.DRSaveUserDataDone(1);
    EXPECT_EQ(boxes.size(), 1U);
    EXPECT_EQ(hidden, 1);
    // Progress beyond the bar's ends is held at them.
    while_shown = [](CardUserData& w) { w.DRLoadUserDataUpdate(150); };
    card.LoadData();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), 100);
    // The message follows the run that was waiting, here a load, so the earlier save that was
    // given up leaves no trace in it.
    card.tmrTimeout_Timer();
    EXPECT_EQ(boxes.back(), "The MMC card did not answer in time: the user data was not loaded.");
}

}  // namespace
}  // namespace ktv::linktest
