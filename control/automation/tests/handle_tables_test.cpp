// The canvas and resource-handle tables, and the window binding whose release
// reaches the GUI thread through the control's mailbox.
#include <gtest/gtest.h>

#include "control/automation/tests/control_test_support.h"
#include "control/automation/window_binding.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/tests/directory_probe.h"

namespace qp::testing {
namespace {

struct Thing final : SharedResource {};

CountedPtr<GraphicsHandle> NewHandle() {
    return CountedNew<GraphicsHandle>(MessageAddress{});
}

TEST(CanvasTable, FreedSlotsAreReusedLowestFirst) {
    ControlRef control;
    EXPECT_EQ(control->AddCanvas(NewHandle()), 0);
    EXPECT_EQ(control->AddCanvas(NewHandle()), 1);
    EXPECT_EQ(control->AddCanvas(NewHandle()), 2);
    control->RemoveCanvas(1);
    EXPECT_EQ(control->AddCanvas(NewHandle()), 1);
    for (int32_t slot = 3; slot < kCanvasSlots; ++slot) {
        EXPECT_EQ(control->AddCanvas(NewHandle()), slot);
    }
    // Full: no slot, and the table keeps no share of the refused handle.
    CountedPtr<GraphicsHandle> refused = NewHandle();
    EXPECT_EQ(control->AddCanvas(refused), -1);
    control->RemoveCanvas(-1);
    control->RemoveCanvas(20);
    control->RemoveCanvas(19);
    EXPECT_EQ(control->AddCanvas(NewHandle()), 19);
}

TEST(CanvasTable, BadHandlesGiveAHandleBoundToNoCanvas) {
    ControlRef control;
    const CountedPtr<GraphicsHandle> stored = NewHandle();
    ASSERT_EQ(control->AddCanvas(stored), 0);
    EXPECT_EQ(control->GetCanvas(0).Get(), stored.Get());
    for (const int32_t bad : {-1, 1, 19, 20}) {
        const CountedPtr<GraphicsHandle> h = control->GetCanvas(bad);
        ASSERT_TRUE(h) << bad;
        EXPECT_NE(h.Get(), stored.Get());
        GRSize size{};
        EXPECT_EQ(h->GetSize(size), GraphicsHandle::kNoCanvasHandle) << bad;
    }
}

TEST(ResourceHandleTable, EntriesHoldASharedHandleAndAreReusedLowestFirst) {
    ControlRef control;
    ResourceHandle handles[3];
    for (ResourceHandle& h : handles) {
        ASSERT_EQ(RMRegisterResource(CountedNew<Thing>(), h), 0);
    }
    EXPECT_EQ(control->AddResourceHandle(handles[0]), 0);
    EXPECT_EQ(control->AddResourceHandle(handles[1]), 1);
    EXPECT_EQ(control->AddResourceHandle(handles[2]), 2);
    EXPECT_EQ(DirectoryProbe::ShareCount(handles[1]), 2);
    control->ReleaseResourceHandle(1);
    EXPECT_EQ(DirectoryProbe::ShareCount(handles[1]), 1);
    EXPECT_TRUE(control->GetResourceHandle(1).IsEmpty());
    EXPECT_TRUE(ResourceHandleEqual(control->GetResourceHandle(2), handles[2]));
    EXPECT_EQ(control->AddResourceHandle(handles[1]), 1);
    // Out of range and free entries: nothing happens, and reads give the empty handle.
    for (const int16_t n : {int16_t{-1}, int16_t{100}, int16_t{50}}) {
        control->ReleaseResourceHandle(n);
        EXPECT_TRUE(control->GetResourceHandle(n).IsEmpty());
    }
    for (int16_t n = 3; n < kResourceHandleSlots; ++n) {
        ASSERT_EQ(control->AddResourceHandle(handles[0]), n);
    }
    EXPECT_EQ(control->AddResourceHandle(handles[0]), -1);
}

TEST(WindowBinding, ItsReleaseFreesTheCanvasSlotAndDeletesTheWindowOnTheGuiThread) {
    ControlRef control;
    control.Attach();
    CountedPtr<WindowBinding> binding = CountedNew<WindowBinding>(*control);
    binding->canvas_slot = control->AddCanvas(NewHandle());
    ASSERT_EQ(binding->canvas_slot, 0);
    binding->window_handle = 77;
    ResourceHandle handle;
    ASSERT_EQ(RMRegisterResource(binding, handle), 0);
    binding = nullptr;
    // The last holder lets go: the registry destroys the binding on its own
    // thread, which leaves the slot taken until the pump runs here.
    handle.ResourceHandleRelease();
    ASSERT_TRUE(PumpUntil([&] { return !control.sink.events.empty(); }));
    ASSERT_EQ(control.sink.events.size(), 1u);
    EXPECT_EQ(control.sink.events[0].id, QuillaneEvent::DeleteWindow::kId);
    EXPECT_EQ(control.sink.events[0].args[0].I4Value(), 77);
    EXPECT_EQ(control->AddCanvas(NewHandle()), 0);
}

TEST(WindowBinding, ABindingWithoutAWindowFreesItsSlotSilently) {
    ControlRef control;
    control.Attach();
    const CountedPtr<GraphicsHandle> canvas = NewHandle();
    {
        CountedPtr<WindowBinding> binding = CountedNew<WindowBinding>(*control);
        binding->canvas_slot = control->AddCanvas(canvas);
        ASSERT_EQ(binding->canvas_slot, 0);
    }
    // Destroyed here, on the GUI thread: still the pump frees the slot.
    EXPECT_EQ(control->GetCanvas(0).Get(), canvas.Get());
    ASSERT_TRUE(PumpUntil([&] { return control->GetCanvas(0).Get() != canvas.Get(); }));
    EXPECT_TRUE(control.sink.events.empty());
}

}  // namespace
}  // namespace qp::testing
