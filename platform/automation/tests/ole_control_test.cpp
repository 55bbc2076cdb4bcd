// The control frame: references, interface lookup, event sinks and the control
// window whose posted messages reach the control when the GUI thread dispatches.
#include "platform/automation/ole_control.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/automation/tests/ole_control_probe.h"

namespace platform {
namespace {

constexpr std::string_view kOwnIid = "{11111111-2222-3333-4444-555555555555}";

class TestControl final : public COleControl {
public:
    TestControl(COleControlModule& module, int& destroyed) : COleControl(module), destroyed_(destroyed) {}
    HResult GetIDsOfNames(std::string_view, DispId&) override { return DISP_E_UNKNOWNNAME; }
    HResult Invoke(DispId, std::span<Variant>, Variant*) override { return DISP_E_MEMBERNOTFOUND; }
    void Fire(DispId id, int32_t value) {
        Variant args[] = {Variant::I4(value)};
        FireEvent(id, args);
    }
    std::vector<uint32_t> messages;

private:
    ~TestControl() override { ++destroyed_; }
    void* OwnInterface(std::string_view iid) override {
        return iid == kOwnIid ? static_cast<IOleControl*>(this) : nullptr;
    }
    void OnSetClientSite() override {
        RecreateControlWindow();
        COleControl::OnSetClientSite();
    }
    void OnWindowMessage(const WindowMessage& m) override { messages.push_back(m.message); }
    int& destroyed_;
};

struct RecordingSink final : IEventSink {
    void Invoke(DispId id, std::span<Variant> args) override {
        calls.push_back({id, args.empty() ? 0 : args[0].I4Value()});
        if (on_call) {
            on_call();
        }
    }
    std::vector<std::pair<DispId, int32_t>> calls;
    std::function<void()> on_call;
};

TEST(OleControl, ReferencesInterfacesAndModuleLock) {
    COleControlModule module;
    int destroyed = 0;
    auto* control = new TestControl(module, destroyed);
    EXPECT_FALSE(module.CanUnloadNow());
    void* p = nullptr;
    EXPECT_EQ(control->QueryInterface(kOwnIid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IOleControl*>(control));
    EXPECT_EQ(control->QueryInterface("{00000000-0000-0000-0000-000000000001}", &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A control without property pages has no Properties verb.
    EXPECT_EQ(control->DoVerb(OLEIVERB_PROPERTIES), E_NOTIMPL);
    EXPECT_EQ(control->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(module.CanUnloadNow());
}

TEST(OleControl, EventsReachTheSinksConnectedWhenFired) {
    COleControlModule module;
    int destroyed = 0;
    ComPtr<TestControl> control(new TestControl(module, destroyed));
    RecordingSink a, b;
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(control->Advise(&a, ca), S_OK);
    ASSERT_EQ(control->Advise(&b, cb), S_OK);
    EXPECT_NE(ca, cb);
    // A handler that disconnects the other sink stops its call in this firing.
    a.on_call = [&] { (void)control->Unadvise(cb); };
    control->Fire(10, 3);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(control->Unadvise(cb), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(control->Advise(nullptr, cb), E_POINTER);
}

// The container releases the control from inside one of its events (its
// window closes): the control lives until its firing is done, and the other
// sinks connected when it began are still asked whether they are connected.
TEST(OleControl, AControlReleasedByAnEventHandlerGoesWhenTheFiringEnds) {
    COleControlModule module;
    int destroyed = 0;
    auto* control = new TestControl(module, destroyed);
    RecordingSink a, b;
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(control->Advise(&a, ca), S_OK);
    ASSERT_EQ(control->Advise(&b, cb), S_OK);
    a.on_call = [&] {
        (void)control->Unadvise(ca);
        (void)control->Unadvise(cb);
        EXPECT_EQ(control->Release(), 1u);
        EXPECT_EQ(destroyed, 0);
    };
    control->Fire(7, 1);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(module.CanUnloadNow());
}

TEST(OleControl, TheWindowMadeAtTheClientSiteTakesPostedMessages) {
    COleControlModule module;
    int destroyed = 0;
    ComPtr<TestControl> control(new TestControl(module, destroyed));
    EXPECT_EQ(control->GetSafeHwnd(), 0u);
    IOleClientSite site;
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    EXPECT_EQ(OleControlProbe::ClientSite(*control.Get()), &site);
    const WindowHandle first = control->GetSafeHwnd();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(PostMessage(first, WM_USER, 0, 0));
    EXPECT_TRUE(control->messages.empty());  // only the GUI thread's dispatch runs it
    DispatchPostedMessages();
    EXPECT_EQ(control->messages, std::vector<uint32_t>{WM_USER});
    // A new site makes a new window; the old one is gone.
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    EXPECT_NE(control->GetSafeHwnd(), first);
    EXPECT_FALSE(PostMessage(first, WM_USER, 0, 0)) << "the old window is gone";
}

}  // namespace
}  // namespace platform
