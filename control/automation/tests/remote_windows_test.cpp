// Windows a unit shows through the control: made by the container, bound to a
// canvas slot, commanded and deleted, by a small unit over loopback TCP; and
// the answers to creation requests that are refused, with the canvas slots
// they leave.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/clients/wf_client.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "testsupport/program_files.h"

namespace qp::testing {
namespace {

// The container's part: answers WFCreateWindow with the next window handle,
// or leaves it alone (a refusal) when `answer` is empty.
class WindowContainer final : public platform::IEventSink {
public:
    void Invoke(platform::DispId id, std::span<Variant> args) override {
        if (id == QuillaneEvent::WFCreateWindow::kId && answer) {
            *args[8].RefI4Ptr() = (*answer)++;
        }
    }
    std::optional<int32_t> answer;
};

struct Connected {
    Connected(ControlRef& control, WindowContainer& container) : control(control) {
        EXPECT_EQ(control->Advise(&container, cookie), platform::S_OK);
    }
    ~Connected() { (void)control->Unadvise(cookie); }
    ControlRef& control;
    uint32_t cookie = 0;
};

std::vector<RecordedEvent> EventsOf(const ControlRef& control, platform::DispId id) {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : control.sink.events) {
        if (e.id == id) {
            out.push_back(e);
        }
    }
    return out;
}

bool SlotHoldsCanvas(const ControlRef& control, int32_t slot) {
    ResourceHandle canvas;
    control->GetCanvas(slot)->GetCanvasHandle(canvas);
    return !canvas.IsEmpty();
}

class Canvas final : public SharedResource {};

// A canvas of this host as a unit names it.
ResourceHandle NewCanvasResource() {
    ResourceHandle handle;
    EXPECT_EQ(RMRegisterResource(CountedNew<Canvas>(), handle), 0);
    return handle;
}

// A creation request posted to the control as a unit's window system does,
// the pump run, and the reply.
CountedPtr<WFCreateWindowReply> AskForWindow(ControlRef& control, const ResourceHandle& canvas) {
    Mailbox replies;
    CountedPtr<WFCreateWindowRequest> request = CountedNew<WFCreateWindowRequest>();
    request->reply = MailboxAddress(replies);
    request->Canvas = canvas;
    request->WindowType = {4, 5, 6};
    request->UpperLeft = {7, 8};
    request->Size = {90, 60};
    // A post of a request waits for its reply, which only the pump below
    // makes: the post does not wait.
    const int32_t posted = MessagePost(control->OwnAddress(), request, 0);
    EXPECT_TRUE(posted == 0 || posted == kResultTimedOut) << posted;
    control->PumpEvents();
    CountedPtr<Message> taken;
    if (MailboxTake(replies, taken) != 0) {
        return nullptr;
    }
    return CountedPtr<WFCreateWindowReply>(dynamic_cast<WFCreateWindowReply*>(taken.Get()));
}

// Every slot of this host's registry taken until the object ends.
class FullRegistry {
public:
    FullRegistry() {
        // Releases of an earlier control may still be on their way to the
        // registry: whatever they free is taken again until none has come for
        // a while.
        int quiet = 0;
        while (quiet < 5) {
            bool took = false;
            ResourceHandle h;
            while (RMRegisterResource(CountedNew<Canvas>(), h) == 0) {
                held_.push_back(std::move(h));
                took = true;
            }
            quiet = took ? 0 : quiet + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FullRegistry() {
        std::vector<std::pair<uint16_t, uint32_t>> taken;
        for (const ResourceHandle& h : held_) {
            taken.emplace_back(h.Slot(), h.Sequence());
        }
        held_.clear();
        // The releases reach the registry through the resource manager's task:
        // every slot taken is free again before the next case begins.
        EXPECT_TRUE(PumpUntil([&] {
            for (const auto& [slot, sequence] : taken) {
                if (TheResourceRegistry().RMSlotValid(slot, sequence)) {
                    return false;
                }
            }
            return true;
        }));
    }

private:
    std::vector<ResourceHandle> held_;
};

TEST(RemoteWindows, AWindowMadeIsBoundUntilItsHolderLetsItGo) {
    ControlRef control;
    control.Attach();
    WindowContainer container;
    container.answer = 300;
    Connected connected(control, container);
    const ResourceHandle canvas = NewCanvasResource();
    CountedPtr<WFCreateWindowReply> reply = AskForWindow(control, canvas);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status, 0u);
    const auto created = EventsOf(control, QuillaneEvent::WFCreateWindow::kId);
    ASSERT_EQ(created.size(), 1u);
    const int32_t slot = created[0].args[0].I4Value();
    const std::vector<int32_t> fields = {created[0].args[1].I4Value(), created[0].args[2].I4Value(),
                                         created[0].args[3].I4Value(), created[0].args[4].I2Value(),
                                         created[0].args[5].I2Value(), created[0].args[6].I2Value(),
                                         created[0].args[7].I2Value()};
    EXPECT_EQ(fields, (std::vector<int32_t>{4, 5, 6, 7, 8, 90, 60}));
    EXPECT_TRUE(SlotHoldsCanvas(control, slot));
    EXPECT_FALSE(reply->Window.Resource.IsEmpty());
    EXPECT_EQ(reply->Window.Address.Owner, control->OwnAddress());
    // The last holder lets the window go: the container deletes it, and its
    // slot is free.
    reply = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return !EventsOf(control, QuillaneEvent::DeleteWindow::kId).empty(); }));
    EXPECT_EQ(EventsOf(control, QuillaneEvent::DeleteWindow::kId)[0].args[0].I4Value(), 300);
    EXPECT_FALSE(SlotHoldsCanvas(control, slot));
}

// What a creation request that makes no window answers, whether the container
// heard of it, and whether the slot it would have used is free afterwards.
struct RefusedCase {
    const char* what;
    bool container_answers;
    bool registry_full;
    bool canvas_table_full;
    bool canvas_in_table;
    uint32_t status;
    bool container_asked;
};

TEST(RemoteWindows, AWindowNotMadeLeavesNoCanvasSlotTaken) {
    const RefusedCase cases[] = {
        {"the container refuses", false, false, false, false, 4, true},
        {"the registry is full", true, true, false, false, 5, true},
        {"the canvas table is full", true, false, true, false, 4, false},
        {"the container refuses a canvas in the table", false, false, false, true, 4, true},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ControlRef control;
        control.Attach();
        WindowContainer container;
        if (c.container_answers) {
            container.answer = 400;
        }
        Connected connected(control, container);
        std::vector<int32_t> requested;
        const auto request_canvas = [&] {
            int32_t slot = -1;
            EXPECT_EQ(control->GRRequestCanvas(16, 16, 0, 0, &slot), 0);
            requested.push_back(slot);
            return slot;
        };
        ResourceHandle canvas = NewCanvasResource();
        if (c.canvas_table_full) {
            for (int32_t i = 0; i < kCanvasSlots; ++i) {
                request_canvas();
            }
        }
        int32_t table_slot = -1;
        if (c.canvas_in_table) {
            table_slot = request_canvas();
            control->GetCanvas(table_slot)->GetCanvasHandle(canvas);
        }
        CountedPtr<WFCreateWindowReply> reply;
        if (c.registry_full) {
            FullRegistry full;
            reply = AskForWindow(control, canvas);
        } else {
            reply = AskForWindow(control, canvas);
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status, c.status);
        EXPECT_TRUE(reply->Window.Resource.IsEmpty());
        const auto created = EventsOf(control, QuillaneEvent::WFCreateWindow::kId);
        ASSERT_EQ(created.size(), c.container_asked ? 1u : 0u);
        if (c.canvas_in_table) {
            // The slot was the canvas's before the request and stays so.
            EXPECT_EQ(created[0].args[0].I4Value(), table_slot);
            EXPECT_TRUE(SlotHoldsCanvas(control, table_slot));
        } else if (!created.empty()) {
            EXPECT_FALSE(SlotHoldsCanvas(control, created[0].args[0].I4Value()));
        }
        for (const int32_t slot : requested) {
            control->GRReleaseCanvas(slot);
        }
        // No window was made, so none is ever deleted.
        control->PumpEvents();
        EXPECT_TRUE(EventsOf(control, QuillaneEvent::DeleteWindow::kId).empty());
        for (int32_t slot = 0; slot < kCanvasSlots; ++slot) {
            EXPECT_FALSE(SlotHoldsCanvas(control, slot)) << slot;
        }
    }
}

TEST(RemoteWindows, ACommandForAHandleThatNamesNoWindowFiresNothing) {
    ControlRef control;
    control.Attach();
    CountedPtr<WFWindowCommandMessage> command = CountedNew<WFWindowCommandMessage>();
    // A registered resource that is no window, then nothing at all.
    command->Window.Resource = NewCanvasResource();
    command->WindowCommand = 3;
    ASSERT_EQ(MessagePost(control->OwnAddress(), command, 1000), 0);
    CountedPtr<WFWindowCommandMessage> stale = CountedNew<WFWindowCommandMessage>();
    ASSERT_EQ(MessagePost(control->OwnAddress(), stale, 1000), 0);
    control->PumpEvents();
    EXPECT_TRUE(control.sink.events.empty());
}

TEST(RemoteWindows, AUnitCreatesCommandsAndDeletesAWindowOverLoopback) {
    testhost::TestHostProcess unit;
    ASSERT_TRUE(unit.Start(QP_WINDOW_UNIT_HOST));
    ControlRef control;
    control.Attach();
    WindowContainer container;
    container.answer = 500;
    Connected connected(control, container);
    ASSERT_NO_FATAL_FAILURE(SelectLinkedHost(control, unit));
    // The unit's window system registers once it is found there.
    ASSERT_TRUE(PumpUntil([&] {
        control->WSRegisterWindow(11, 12, 13, 10, 20, 300, 200, 16);
        return unit.Ask("owner") != "none";
    }));
    EXPECT_EQ(unit.Ask("owner"), "ok 11 12 13 10 20 300 200 16");

    ASSERT_TRUE(unit.Send("create 0 11 12 13 -5 20 100 50"));
    ASSERT_TRUE(PumpUntil([&] { return !EventsOf(control, QuillaneEvent::WFCreateWindow::kId).empty(); }));
    EXPECT_EQ(unit.Reply(), "ok 0 0");
    const RecordedEvent created = EventsOf(control, QuillaneEvent::WFCreateWindow::kId)[0];
    const int32_t slot = created.args[0].I4Value();
    EXPECT_EQ((std::vector<int32_t>{created.args[1].I4Value(), created.args[2].I4Value(), created.args[3].I4Value(),
                                    created.args[4].I2Value(), created.args[5].I2Value(), created.args[6].I2Value(),
                                    created.args[7].I2Value()}),
              (std::vector<int32_t>{11, 12, 13, -5, 20, 100, 50}));
    EXPECT_TRUE(SlotHoldsCanvas(control, slot));

    // Commands reach the container with the window's handle and the low 16
    // bits of the unit's command.
    EXPECT_EQ(unit.Ask("command 0 0x12345"), "ok 0");
    ASSERT_TRUE(PumpUntil([&] { return !EventsOf(control, QuillaneEvent::WFWindowCommand::kId).empty(); }));
    const RecordedEvent command = EventsOf(control, QuillaneEvent::WFWindowCommand::kId)[0];
    EXPECT_EQ(command.args[0].I4Value(), 500);
    EXPECT_EQ(command.args[1].I2Value(), 0x2345);

    // The unit lets the window go: the container deletes it and the slot is
    // free again.
    EXPECT_EQ(unit.Ask("drop 0"), "ok");
    ASSERT_TRUE(PumpUntil([&] { return !EventsOf(control, QuillaneEvent::DeleteWindow::kId).empty(); }));
    EXPECT_EQ(EventsOf(control, QuillaneEvent::DeleteWindow::kId)[0].args[0].I4Value(), 500);
    EXPECT_FALSE(SlotHoldsCanvas(control, slot));

    // A refused window over the link: 4, and no slot kept for it.
    container.answer.reset();
    ASSERT_TRUE(unit.Send("create 1 11 12 13 0 0 10 10"));
    ASSERT_TRUE(PumpUntil([&] { return EventsOf(control, QuillaneEvent::WFCreateWindow::kId).size() == 2; }));
    EXPECT_EQ(unit.Reply(), "ok 4 1");
    EXPECT_FALSE(SlotHoldsCanvas(control, EventsOf(control, QuillaneEvent::WFCreateWindow::kId)[1].args[0].I4Value()));
    LeaveLinkedHost(control, unit);
}

}  // namespace
}  // namespace qp::testing
