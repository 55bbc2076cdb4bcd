// The declaration rows and what is made from them: the dispatcher gives the
// same results as the typed calls, converts and checks arguments, and the event
// tags and typed sink carry the events' arguments.
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "control/automation/tests/control_test_support.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/message_router.h"

namespace qp::testing {
namespace {

using platform::DispId;
using platform::HResult;

TEST(DeclarationRows, DispatchIdsAndNamesAreUnique) {
    std::set<DispId> ids;
    std::set<std::string> names;
    for (const QuillaneMethod& m : kQuillaneMethods) {
        EXPECT_TRUE(ids.insert(m.id).second) << m.id;
        EXPECT_TRUE(names.insert(std::string(m.name)).second) << m.name;
        // Only the About box has a standard identifier; every other is the
        // interface's own, from 1.
        if (m.name == "AboutBox") {
            EXPECT_EQ(m.id, -552);
        } else {
            EXPECT_GT(m.id, 0) << m.name;
        }
    }
}

HResult Call(CQuillaneCtrl& c, std::string_view name, std::vector<Variant> args, Variant* result) {
    DispId id = 0;
    const HResult found = c.GetIDsOfNames(name, id);
    if (!platform::Succeeded(found)) {
        return found;
    }
    return c.Invoke(id, args, result);
}

TEST(Dispatcher, InvokeAndTheTypedCallAgree) {
    ControlRef by_id;
    ControlRef typed;
    for (ControlRef* c : {&by_id, &typed}) {
        for (uint16_t n = 1; n <= 3; ++n) {
            CountedPtr<NewHost> notice = CountedNew<NewHost>();
            notice->host = {static_cast<uint16_t>(n + 40), n};
            ASSERT_EQ(MessagePost((*c)->OwnAddress(), notice, 1000), 0);
        }
        (*c)->PumpEvents();
    }
    for (const int16_t select : {int16_t{2}, int16_t{9}, int16_t{0}, int16_t{3}, int16_t{-1}}) {
        Variant result;
        ASSERT_EQ(Call(*by_id, "SelectHost", {Variant::I2(select)}, &result), platform::S_OK);
        ASSERT_EQ(result.Type(), platform::VT_I2);
        EXPECT_EQ(result.I2Value(), typed->SelectHost(select)) << select;
        ASSERT_EQ(Call(*by_id, "GetCurrentHost", {}, &result), platform::S_OK);
        EXPECT_EQ(result.I2Value(), typed->GetCurrentHost()) << select;
        EXPECT_EQ(by_id->CurrentHost(), typed->CurrentHost()) << select;
    }
}

TEST(Dispatcher, ArgumentsAreConvertedAndChecked) {
    ControlRef c;
    Variant result = Variant::I4(5);
    // Names are found without regard to case; a long that fits converts to short.
    ASSERT_EQ(Call(*c, "selecthost", {Variant::I4(0)}, &result), platform::S_OK);
    EXPECT_EQ(result.I2Value(), 0);
    // A variable passed by reference is read.
    int16_t zero = 0;
    ASSERT_EQ(Call(*c, "SelectHost", {Variant::RefI2(&zero)}, &result), platform::S_OK);
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::I4(40000)}, &result), platform::DISP_E_OVERFLOW);
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::Str("x")}, &result), platform::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Call(*c, "SelectHost", {}, &result), platform::DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::I2(0), Variant::I2(0)}, &result), platform::DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(*c, "NoSuchMethod", {}, &result), platform::DISP_E_UNKNOWNNAME);
    EXPECT_EQ(c->Invoke(9999, {}, &result), platform::DISP_E_MEMBERNOTFOUND);
    // A void method leaves the result empty.
    ASSERT_EQ(Call(*c, "ReleaseResourceHandle", {Variant::I2(100)}, &result), platform::S_OK);
    EXPECT_TRUE(result.IsEmpty());
    ASSERT_EQ(Call(*c, "NetworkDisconnect", {}, nullptr), platform::S_OK);
}

TEST(Dispatcher, TheControlAnswersItsInterfaces) {
    ControlRef c;
    void* p = nullptr;
    ASSERT_EQ(c->QueryInterface(IID__DQuillane, &p), platform::S_OK);
    auto* typed = static_cast<IQuillane*>(p);
    EXPECT_EQ(typed->GetCurrentHost(), 0);
    typed->Release();
    ASSERT_EQ(c->QueryInterface(platform::IID_IDispatch, &p), platform::S_OK);
    static_cast<platform::IDispatch*>(p)->Release();
    EXPECT_EQ(c->QueryInterface(IID__DQuillaneEvents, &p), platform::E_NOINTERFACE);
}

TEST(EventSink, TypedHandlersReceiveTheirEventsArguments) {
    QuillaneEventSink sink;
    int16_t host = 0;
    int32_t component = 0;
    sink.On<QuillaneEvent::NWNewHost>([&](int16_t h) { host = h; });
    sink.On<QuillaneEvent::CPNewComponent>([&](int16_t, int32_t id, int16_t, int16_t) { component = id; });
    auto args = automation_detail::EventTraits<QuillaneEvent::NWNewHost::Signature>::Args(4);
    sink.Invoke(QuillaneEvent::NWNewHost::kId, args);
    EXPECT_EQ(host, 4);
    auto cp = automation_detail::EventTraits<QuillaneEvent::CPNewComponent::Signature>::Args(1, 70000, 2, 3);
    sink.Invoke(QuillaneEvent::CPNewComponent::kId, cp);
    EXPECT_EQ(component, 70000);
    // Events without a handler, and identifiers of no event, are ignored.
    sink.Invoke(QuillaneEvent::NWHostRemoved::kId, args);
    sink.Invoke(-3, args);
    sink.Invoke(100000, args);
}

}  // namespace
}  // namespace qp::testing
