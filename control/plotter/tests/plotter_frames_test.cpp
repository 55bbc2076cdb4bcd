// Frames composed by a PlotterState from layer owners that record what they are
// asked and answer it: the order of the messages, the copies into the target,
// restarts and aborts, and owners that cannot be reached.
#include "control/plotter/plotter_state.h"
#include "control/plotter/tests/plotter_state_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_handle.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using qp::testing::WaitUntil;

// What the living canvases account, read as the resource manager changes it.
uint32_t CanvasTotal() {
    RecursiveLockGuard guard(TheGraphicsManager().lock);
    return TheGraphicsManager().total;
}

constexpr MessageAddress kLocal{};
constexpr GRSize kCanvasSize{8, 2};
// Scheme colour 9 of the start scheme, as a canvas holds it.
constexpr uint32_t kBackground = 9;
const HostAddress kOtherHost{0x0505, 0x06060606};

// The frame's picture as the recording owners draw it: the owner of the n-th
// layer asked in a pass puts colour 20 + n at (n, 0) of the work canvas.
class PlotterFramesTest : public ::testing::Test {
protected:
    // The firmware's own files.
    testsupport::TempDir files;

    void SetUp() override {
        InstallRuntimeTasks();
        FirmwareStart(files.File("ktv6"));
        owners.emplace();
        state = std::make_unique<PlotterState>();
        // The plotter's own address is the owners' mailbox too, so one queue holds everything in
        // posting order. Pump does not post its answers there: it calls LayerDrawn directly.
        state->SetOwnAddress(MailboxAddress(*owners));
        target = RequestCanvas();
        second_target = RequestCanvas();
    }

    // The order matters: the state and both handles let go of their canvases while the firmware
    // still runs, because the total falls to zero only some time after the last handle goes.
    // Stopping the firmware first would leave the wait on CanvasTotal with nobody to free them.
    void TearDown() override {
        state.reset();
        target = ResourceHandle();
        second_target = ResourceHandle();
        owners.reset();
        EXPECT_TRUE(WaitUntil([] { return CanvasTotal() == 0; })) << "a canvas outlived its test";
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        test::ResetGraphicsManager();
    }

    static ResourceHandle RequestCanvas() {
        ResourceHandle handle;
        GRClient client(kLocal);
        EXPECT_EQ(client.RequestCanvas(kCanvasSize, 0, 0, handle), 0);
        return handle;
    }

    static std::string Picture(const ResourceHandle& canvas) {
        CountedPtr<GRCanvas> found = FindCanvas(canvas);
        return found ? test::Picture(*found) : "gone";
    }

    // The owners' mailbox is also where the reports go.
    [[nodiscard]] MessageAddress Owners() const { return MailboxAddress(*owners); }

    void Register(std::initializer_list<LayerCode> codes) {
        for (LayerCode code : codes) {
            state->RegisterLayer(code, Owners(), {});
        }
    }

    // The requester and the reply address are separate: reports go to the owners' mailbox even
    // when the requester is on another host. The lost-host test uses this to see that no report is
    // sent for the remote requester's frame.
    void Draw(uint16_t request_id, const ResourceHandle& canvas, uint8_t send_updates,
              const ResourceHandle& second = ResourceHandle(), const MessageAddress& requester = kLocal) {
        PlotFrameRequest request;
        request.RequestID = request_id;
        request.requester = requester;
        request.MapInstance = 1;
        request.target = canvas;
        request.second_target = second;
        request.rect = {0, 0, 80000, 160000};
        request.background = kBackground;
        request.SendUpdates = send_updates;
        request.reply = Owners();
        state->DrawFrame(request);
    }

    // Takes what reached the owners and the requester, in order, answering
    // each DrawLayer unless `answer` says no; the held ones stay in `held`.
    std::vector<std::string> Pump(const std::function<bool(const PLDrawLayerMessage&)>& answer = nullptr) {
        std::vector<std::string> log;
        CountedPtr<Message> m;
        while (MailboxTake(*owners, m) == 0) {
            if (const auto* draw = dynamic_cast<const PLDrawLayerMessage*>(m.Get())) {
                log.push_back("DrawLayer " + std::to_string(draw->LayerCode) + " bg " +
                              std::to_string(draw->Background));
                sequences.push_back(draw->FrameSequence);
                // A pass gives its background to its first layer only and 0 to the rest, so a
                // value other than 0 marks a new pass, and a restarted frame paints from column 0
                // again.
                if (draw->Background != 0) {
                    drawn_in_pass = 0;
                }
                CountedPtr<GraphicsHandle> graphics = CountedNew<GraphicsHandle>(kLocal);
                if (graphics->BindCanvas(draw->WorkCanvas) == 0) {
                    graphics->SetColor(5, 20 + drawn_in_pass);
                    graphics->DrawArea(static_cast<int16_t>(drawn_in_pass), 0, static_cast<int16_t>(drawn_in_pass),
                                       0, 0);
                }
                ++drawn_in_pass;
                if (answer && !answer(*draw)) {
                    held.emplace_back(*draw);
                } else {
                    state->LayerDrawn(draw->FrameSequence, draw->LayerCode, flag_of(draw->LayerCode), {});
                }
            } else if (const auto* updated = dynamic_cast<const PLFrameUpdatedMessage*>(m.Get())) {
                log.push_back("FrameUpdated " + std::to_string(updated->RequestID) + " steps " +
                              std::to_string(updated->Steps));
                // The layer that follows an update is not answered until a later turn of the loop,
                // so the target still shows exactly what this update copied.
                pictures.push_back(Picture(target));
            } else if (const auto* done = dynamic_cast<const PLFrameDoneMessage*>(m.Get())) {
                log.push_back("FrameDone " + std::to_string(done->RequestID) + " flags " +
                              std::to_string(done->Flags) + " steps " + std::to_string(done->Steps));
                pictures.push_back(Picture(target));
            } else if (const auto* aborted = dynamic_cast<const PLFrameAbortedMessage*>(m.Get())) {
                log.push_back("FrameAborted " + std::to_string(aborted->RequestID));
            } else if (const auto* abort = dynamic_cast<const PLAbortLayerMessage*>(m.Get())) {
                log.push_back("AbortLayer " + std::to_string(abort->LayerCode));
                EXPECT_TRUE(abort->Canvas.IsEmpty());
            }
        }
        return log;
    }

    struct HeldLayer {
        explicit HeldLayer(const PLDrawLayerMessage& m) : sequence(m.FrameSequence), code(m.LayerCode) {}
        uint16_t sequence;
        LayerCode code;
    };

    std::optional<Mailbox> owners;
    std::unique_ptr<PlotterState> state;
    ResourceHandle target;
    ResourceHandle second_target;
    std::vector<uint16_t> sequences;
    std::vector<std::string> pictures;
    std::vector<HeldLayer> held;
    std::function<uint8_t(LayerCode)> flag_of = [](LayerCode) { return uint8_t{0}; };
    int32_t drawn_in_pass = 0;
};

using Log = std::vector<std::string>;

TEST_F(PlotterFramesTest, WithoutLayersTheTargetIsClearedAndTheFrameDoneAtOnce) {
    // The step count starts at 1 and grows by one with each finished layer, so a frame without
    // layers reports 1.
    Draw(7, target, 1);
    EXPECT_EQ(Pump(), (Log{"FrameDone 7 flags 0 steps 1"}));
    const char background = test::PixelChar(GetColorValue(kBackground));
    ASSERT_NE(background, '.');
    EXPECT_EQ(Picture(target), std::string(8, background) + "\n" + std::string(8, background) + "\n");
    EXPECT_EQ(PlotterStateProbe::FrameCount(*state), 0);
}

TEST_F(PlotterFramesTest, UpdatesComeAfterTheLastLayerBelow280And400ThenTheFrameIsDone) {
    // Registered out of order, asked in ascending code. The first update follows 279 because the
    // next code, 399, is not below 280: two layers are finished, so steps is 1 + 2 = 3. The second
    // follows 399 because 1000 is above 400, with steps 4.
    Register({2100, 399, 0, 1000, 279});
    Draw(7, target, 1, second_target);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 279 bg 0", "FrameUpdated 7 steps 3", "DrawLayer 399 bg 0",
                           "FrameUpdated 7 steps 4", "DrawLayer 1000 bg 0", "DrawLayer 2100 bg 0",
                           "FrameDone 7 flags 0 steps 6"}));
    const std::string b(1, test::PixelChar(GetColorValue(kBackground)));
    // Layers 0 and 279 at the first update; the second copy is transparent
    // over it, and the end shows all five.
    EXPECT_EQ(pictures, (std::vector<std::string>{"kl" + b + b + b + b + b + b + "\n" + std::string(8, b[0]) + "\n",
                                                  "klm" + b + b + b + b + b + "\n" + std::string(8, b[0]) + "\n",
                                                  "klmno" + b + b + b + "\n" + std::string(8, b[0]) + "\n"}));
    // The second target takes the lower picture: everything below 2000.
    EXPECT_EQ(Picture(second_target), "klmn" + b + b + b + b + "\n" + std::string(8, b[0]) + "\n");
}

TEST_F(PlotterFramesTest, WithoutUpdatesTheTargetIsWrittenOnceAtTheEnd) {
    Register({0, 279, 399, 1000, 2100});
    const std::string untouched = Picture(target);
    std::set<std::string> seen;
    Draw(7, target, 0);
    // Looks at the target before each answer. The set drops equal pictures, so a single element
    // equal to `untouched` proves that no layer's turn saw a change.
    const Log drawn = Pump([&](const PLDrawLayerMessage&) {
        seen.insert(Picture(target));
        return true;
    });
    EXPECT_EQ(drawn, (Log{"DrawLayer 0 bg 9", "DrawLayer 279 bg 0", "DrawLayer 399 bg 0", "DrawLayer 1000 bg 0",
                          "DrawLayer 2100 bg 0", "FrameDone 7 flags 0 steps 6"}));
    EXPECT_EQ(seen, (std::set<std::string>{untouched})) << "nothing reached the target while the layers were drawn";
    EXPECT_NE(pictures.back(), untouched);
}

TEST_F(PlotterFramesTest, AnUpdateNeedsALayerBelowTheStageAndOneAtOrAboveIt) {
    // No layer lies below 280, so that stage sends nothing. For 400 there is 300 below and 500
    // above, which gives one update after layer 300, with steps 1 + 1 = 2.
    Register({300, 500});
    Draw(3, target, 1);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 300 bg 9", "FrameUpdated 3 steps 2", "DrawLayer 500 bg 0",
                           "FrameDone 3 flags 0 steps 3"}));
}

TEST_F(PlotterFramesTest, TheOwnersFlagsAreOredIntoTheReport) {
    Register({0, 1000});
    // Layer 0 answers 1 and the later layer 1000 answers 0. The report still has 1, so the last
    // answer does not replace the earlier ones.
    flag_of = [](LayerCode code) { return uint8_t{code == 0 ? uint8_t{1} : uint8_t{0}}; };
    Draw(3, target, 0);
    EXPECT_EQ(Pump().back(), "FrameDone 3 flags 1 steps 3");
}

TEST_F(PlotterFramesTest, AbortThenDrawRestartsTheFrameWithOneAbortLayerAndNoAbortedReport) {
    Register({0, 1000});
    Draw(1, target, 0);
    EXPECT_EQ(Pump([](const PLDrawLayerMessage&) { return false; }), (Log{"DrawLayer 0 bg 9"}));
    // The abort posts AbortLayer but the frame stays, waiting for its owner. The draw that follows
    // for the same canvas puts request 2 in its place, so request 1 gets no report and the owner
    // is not told twice.
    state->AbortFrame(1, target);
    Draw(2, target, 0);
    EXPECT_EQ(Pump(), (Log{"AbortLayer 0"}));
    ASSERT_EQ(held.size(), 1u);
    state->LayerDrawn(held[0].sequence, held[0].code, 0, {});
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 1000 bg 0", "FrameDone 2 flags 0 steps 3"}));
}

TEST_F(PlotterFramesTest, ADrawForADrawingFrameSendsAbortLayerOnceAndRestarts) {
    Register({0, 1000});
    Draw(1, target, 0);
    Pump([](const PLDrawLayerMessage&) { return false; });
    // Draw 2 posts the AbortLayer. Draw 3 finds the frame already stopping and only replaces the
    // request, so request 2 gets neither a pass nor a report.
    Draw(2, target, 0);
    Draw(3, target, 0);
    EXPECT_EQ(Pump(), (Log{"AbortLayer 0"}));
    state->LayerDrawn(held[0].sequence, held[0].code, 0, {});
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 1000 bg 0", "FrameDone 3 flags 0 steps 3"}));
}

TEST_F(PlotterFramesTest, AbortAloneEndsTheFrameWhenItsLayerIsDrawnAndStartsTheNext) {
    Register({0, 1000});
    Draw(1, target, 0);
    // A second canvas means a second frame, but one frame is drawn at a time: this one waits, and
    // its first DrawLayer comes only after frame 1 has ended.
    Draw(2, second_target, 0);
    Pump([](const PLDrawLayerMessage&) { return false; });
    // The canvas matches but the request number does not, so the frame goes on.
    state->AbortFrame(9, target);
    EXPECT_TRUE(Pump().empty()) << "another request's abort";
    state->AbortFrame(1, target);
    state->AbortFrame(1, target);
    EXPECT_EQ(Pump(), (Log{"AbortLayer 0"}));
    // An answer from another host, or for another layer, is not the owner's.
    state->LayerDrawn(held[0].sequence, held[0].code, 0, kOtherHost);
    state->LayerDrawn(held[0].sequence, 1000, 0, {});
    EXPECT_TRUE(Pump().empty());
    state->LayerDrawn(held[0].sequence, held[0].code, 0, {});
    EXPECT_EQ(Pump(), (Log{"FrameAborted 1", "DrawLayer 0 bg 9", "DrawLayer 1000 bg 0", "FrameDone 2 flags 0 steps 3"}));
    EXPECT_EQ(PlotterStateProbe::FrameCount(*state), 0);
}

TEST_F(PlotterFramesTest, AWaitingFrameTakesTheLatestRequestForItsCanvas) {
    Register({0});
    Draw(1, target, 0);
    Draw(2, second_target, 0);
    Draw(3, second_target, 0);
    // Aborting a frame that has not started changes nothing here: it keeps its place and ends with
    // FrameDone 3. Request 2 was replaced while waiting and gets no report.
    state->AbortFrame(3, second_target);
    EXPECT_EQ(PlotterStateProbe::FrameCount(*state), 2);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "FrameDone 1 flags 0 steps 2", "DrawLayer 0 bg 9",
                           "FrameDone 3 flags 0 steps 2"}));
}

TEST_F(PlotterFramesTest, FrameSequencesWrapFrom65535To0) {
    Register({0, 1000});
    // A sequence belongs to one DrawLayer, not to a whole frame: layer 0 is asked with 65535,
    // layer 1000 with 0, and 1 is left for the next.
    PlotterStateProbe::SetNextSequence(*state, 65535);
    Draw(1, target, 0);
    Pump();
    EXPECT_EQ(sequences, (std::vector<uint16_t>{65535, 0}));
    EXPECT_EQ(PlotterStateProbe::NextSequence(*state), 1);
}

TEST_F(PlotterFramesTest, LayersAreKeptInAscendingCodeAndOnlyTheirOwnersHostReplacesOrRemovesThem) {
    const MessageAddress elsewhere{kOtherHost, {4, 1}};
    Register({1000, 0, 399});
    // The last argument is the host that makes the call, and ownership is judged by it; the
    // address given need not be on that host.
    state->RegisterLayer(279, elsewhere, kOtherHost);
    EXPECT_EQ(PlotterStateProbe::LayerCount(*state), 4);
    // Layer 0 is this host's: another host can neither take nor remove it.
    state->RegisterLayer(0, elsewhere, kOtherHost);
    state->UnregisterLayer(0, Owners(), kOtherHost);
    // Layer 279 is the other host's: only that host gives it back to us.
    state->RegisterLayer(279, Owners(), {});
    EXPECT_EQ(PlotterStateProbe::LayerCount(*state), 4);
    Draw(1, target, 0);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 399 bg 0", "DrawLayer 1000 bg 0",
                           "FrameDone 1 flags 0 steps 5"}))
        << "279 is still posted to the other host, which cannot be reached, and counts as drawn empty";
    // Called for the host that holds 279, so it is accepted although the new address is a mailbox
    // here. After 399 is removed, layers 0, 279 and 1000 remain, and the frame reports 1 + 3 = 4
    // steps.
    state->RegisterLayer(279, Owners(), kOtherHost);
    state->UnregisterLayer(1000, elsewhere, kOtherHost);
    state->UnregisterLayer(399, Owners(), {});
    EXPECT_EQ(PlotterStateProbe::LayerCount(*state), 3);
    Draw(2, target, 0);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 279 bg 0", "DrawLayer 1000 bg 0",
                           "FrameDone 2 flags 0 steps 4"}));
}

TEST_F(PlotterFramesTest, AnOwnerWhoseMailboxIsGoneCountsAsDrawnEmpty) {
    MessageAddress gone;
    {
        Mailbox owner;
        gone = MailboxAddress(owner);
    }
    state->RegisterLayer(0, gone, {});
    Register({1000});
    // Layer 0 cannot be asked but still counts as a finished layer below both stages, so the
    // update with steps 2 comes before the only DrawLayer.
    Draw(1, target, 1);
    EXPECT_EQ(Pump(), (Log{"FrameUpdated 1 steps 2", "DrawLayer 1000 bg 0", "FrameDone 1 flags 0 steps 3"}));

    // The same when the owner went after it was asked, and the abort of its
    // frame cannot be posted.
    std::optional<Mailbox> leaving;
    leaving.emplace();
    state->RegisterLayer(0, MailboxAddress(*leaving), {});
    Draw(2, target, 0);
    EXPECT_TRUE(Pump().empty());
    leaving.reset();
    // The AbortLayer for this restart cannot be delivered, so no answer will ever come. The
    // plotter has to stop waiting for layer 0 and restart at once; otherwise the frame would hang.
    Draw(3, target, 0);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 1000 bg 0", "FrameDone 3 flags 0 steps 3"}));
}

TEST_F(PlotterFramesTest, AFrameWhoseWorkCanvasIsRefusedEndsAborted) {
    Register({0});
    uint32_t before = 0;
    {
        RecursiveLockGuard guard(TheGraphicsManager().lock);
        before = TheGraphicsManager().total;
        // The account is set to the full budget, so the next canvas asked for is refused. Both
        // targets exist already from SetUp, which leaves the plotter's work canvas as the one that
        // fails.
        TheGraphicsManager().total = static_cast<uint32_t>(kCanvasBudget);
    }
    Draw(1, target, 1);
    Draw(2, second_target, 1);
    const Log log = Pump();
    {
        RecursiveLockGuard guard(TheGraphicsManager().lock);
        // The real total has to come back, or TearDown would wait for a zero that never comes.
        TheGraphicsManager().total = before;
    }
    EXPECT_EQ(log, (Log{"FrameAborted 1", "FrameAborted 2"}));
    EXPECT_EQ(PlotterStateProbe::FrameCount(*state), 0);
}

TEST_F(PlotterFramesTest, ALostHostTakesItsLayersAndItsFramesWithIt) {
    Register({0, 1000});
    const MessageAddress remote_requester{kOtherHost, {4, 1}};
    Draw(1, target, 0, ResourceHandle(), remote_requester);
    Draw(2, second_target, 0);
    Pump([](const PLDrawLayerMessage&) { return false; });
    ASSERT_EQ(held.size(), 1u);
    state->RegisterLayer(500, {kOtherHost, {4, 1}}, kOtherHost);
    // One call removes layer 500, drops frame 1, whose requester was on that host, and starts
    // frame 2. It does not wait for the held answer of layer 0, although that layer's owner is on
    // this host.
    state->HostLost(kOtherHost);
    EXPECT_EQ(PlotterStateProbe::LayerCount(*state), 2);
    EXPECT_EQ(Pump(), (Log{"DrawLayer 0 bg 9", "DrawLayer 1000 bg 0", "FrameDone 2 flags 0 steps 3"}))
        << "the next frame starts; the lost host's frame gets no report";
    // The answer comes with the dropped frame's sequence, and by now no frame waits for it, so it
    // has no effect.
    state->LayerDrawn(held[0].sequence, held[0].code, 0, {});
    EXPECT_TRUE(Pump().empty());
}

}  // namespace
}  // namespace qp
