// The declaration rows and what is made from them: the dispatcher gives the
// same results as the typed calls, converts and checks arguments, and the event
// tags and typed sink carry the events' arguments.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "control/automation/tests/control_probe.h"
#include "control/automation/tests/control_test_support.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/message_router.h"

namespace qp::testing {
namespace {

using platform::DispId;
using platform::HResult;

// A set's insert answers false for a value it already holds, so a clash is reported at the second
// row that uses the identifier or name. The checks don't stop the loop, so one run shows all the
// clashes.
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

// The whole dispatch interface: every family has its number of methods, and
// every method is found by its name and reached by its dispatch identifier
// (too many arguments are refused by the method's own row, not as unknown).
TEST(DeclarationRows, EveryMethodOfEveryFamilyIsReachableByItsDispatchId) {
    // These counts add up to 277, and the six single names below bring the total to the 283 rows
    // checked at the end. A new method therefore changes its family's number and that total.
    const std::vector<std::pair<std::string_view, int>> families = {
        {"DS", 93}, {"GR", 45}, {"FL", 32}, {"SN", 16}, {"TE", 12}, {"GP", 14}, {"EG", 11}, {"GM", 10},
        {"DB", 10}, {"DR", 6},  {"Network", 6}, {"MS", 4}, {"NW", 4}, {"CP", 2}, {"KY", 2}, {"NV", 2},
        {"PL", 2},  {"SendGMKey", 2}, {"AL", 1}, {"WS", 1}, {"SE", 1}, {"WF", 1}};
    // Matched by their whole name before the prefixes are tried. The prefixes are case-sensitive,
    // so "SE" does not take in SelectHost, and without this set these rows would be counted as
    // "other".
    const std::set<std::string_view> singles = {"JulianToTime", "TimeToJulian", "SelectHost", "GetCurrentHost",
                                                "ReleaseResourceHandle", "AboutBox"};
    std::map<std::string_view, int> counted;
    ControlRef c;
    for (const QuillaneMethod& m : kQuillaneMethods) {
        std::string_view family = "other";
        if (singles.count(m.name) != 0) {
            family = m.name;
        } else {
            for (const auto& [prefix, n] : families) {
                // The longest matching prefix wins. "other" needs its own test because it is a
                // word of five letters: by length alone a two-letter prefix such as "DS" could
                // never replace it.
                if (m.name.starts_with(prefix) && (family == "other" || prefix.size() > family.size())) {
                    family = prefix;
                }
            }
        }
        ++counted[family];
        DispId id = 0;
        ASSERT_EQ(c->GetIDsOfNames(m.name, id), platform::S_OK) << m.name;
        EXPECT_EQ(id, m.id) << m.name;
        // The number must stay above the longest parameter list of any row, or that row would no
        // longer refuse the call for its argument count.
        std::vector<Variant> too_many(24, Variant::I2(0));
        Variant result;
        EXPECT_EQ(c->Invoke(m.id, too_many, &result), platform::DISP_E_BADPARAMCOUNT) << m.name;
    }
    for (const auto& [prefix, n] : families) {
        // Indexing the map makes a zero entry for a family that no row matched, so a lost family
        // shows up as a wrong count.
        EXPECT_EQ(counted[prefix], n) << prefix;
    }
    for (std::string_view name : singles) {
        EXPECT_EQ(counted[name], 1) << name;
    }
    EXPECT_EQ(counted["other"], 0);
    EXPECT_EQ(std::size(kQuillaneMethods), 283u);
}

// Turns a stored value into what the event's parameter expects: its address for a pointer
// parameter, the value itself otherwise. The storage stays with the caller, so the address is good
// only as long as the caller's object lives.
template <typename P, typename S>
P EventArgOf(S& stored) {
    if constexpr (std::is_pointer_v<P>) {
        return &stored;
    } else {
        return stored;
    }
}

// Fires the event by its dispatch identifier at a sink with a handler for it.
template <typename Event, typename Signature = typename Event::Signature>
struct FireByDispatchId;
// Takes the event's signature apart into its parameter types. The primary template is only
// declared, so an event whose signature does not return void fails to compile here.
template <typename Event, typename... P>
struct FireByDispatchId<Event, void(P...)> {
    static int Run() {
        QuillaneEventSink sink;
        int fired = 0;
        sink.On<Event>([&](auto&&...) { ++fired; });
        // One zeroed value for each parameter, with pointer, reference and const stripped: an
        // int16_t and an int32_t* give an int16_t and an int32_t. It is declared outside the
        // lambda because the arguments may point into it until Invoke has returned.
        std::tuple<std::remove_cvref_t<std::remove_pointer_t<P>>...> stored{};
        auto args = [&]<size_t... I>(std::index_sequence<I...>) {
            return automation_detail::EventTraits<void(P...)>::Args(EventArgOf<P>(std::get<I>(stored))...);
        }(std::index_sequence_for<P...>{});
        sink.Invoke(Event::kId, args);
        return fired;
    }
};

// The macro is expanded once for each row of the included list, so a new event is checked without
// a change here other than the total. Run must give exactly 1: neither a missed handler nor one
// called twice passes.
TEST(DeclarationRows, EveryEventIsReachableByItsDispatchId) {
    std::set<DispId> ids;
    int events = 0;
#define QP_EVENT(dispid, event_name, ...)                                                    \
    ++events;                                                                                \
    EXPECT_TRUE(ids.insert(dispid).second) << #event_name;                                   \
    EXPECT_EQ(FireByDispatchId<QuillaneEvent::event_name>::Run(), 1) << #event_name;
#include "control/automation/quillane_events.def"
#undef QP_EVENT
    // Without this total a list that had lost rows would still pass, as only the rows present are
    // checked.
    EXPECT_EQ(events, 36);
}

// Calls a method the way a late-bound client does, first name to identifier, then Invoke. A failed
// lookup is returned as it is, so an unknown name can be told from an unknown identifier.
HResult Call(CQuillaneCtrl& c, std::string_view name, std::vector<Variant> args, Variant* result) {
    DispId id = 0;
    const HResult found = c.GetIDsOfNames(name, id);
    if (!platform::Succeeded(found)) {
        return found;
    }
    return c.Invoke(id, args, result);
}

// Both controls are given the same three host notices and then the same selections in the same
// order. The typed call serves as the reference, so the test needs no table of expected answers.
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
    // The selection is state carried from one round to the next, so the current host is compared
    // after each call, also after numbers such as 9 and -1 that lie outside the three notices.
    for (const int16_t select : {int16_t{2}, int16_t{9}, int16_t{0}, int16_t{3}, int16_t{-1}}) {
        Variant result;
        ASSERT_EQ(Call(*by_id, "SelectHost", {Variant::I2(select)}, &result), platform::S_OK);
        ASSERT_EQ(result.Type(), platform::VT_I2);
        EXPECT_EQ(result.I2Value(), typed->SelectHost(select)) << select;
        ASSERT_EQ(Call(*by_id, "GetCurrentHost", {}, &result), platform::S_OK);
        EXPECT_EQ(result.I2Value(), typed->GetCurrentHost()) << select;
        EXPECT_EQ(ControlProbe::CurrentHost(*by_id), ControlProbe::CurrentHost(*typed)) << select;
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
    // 40000 is above 32767, the largest short. It has to be refused, since cutting it to 16 bits
    // would select host -25536.
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::I4(40000)}, &result), platform::DISP_E_OVERFLOW);
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::Str("x")}, &result), platform::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Call(*c, "SelectHost", {}, &result), platform::DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(*c, "SelectHost", {Variant::I2(0), Variant::I2(0)}, &result), platform::DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(*c, "NoSuchMethod", {}, &result), platform::DISP_E_UNKNOWNNAME);
    // Goes past the name lookup, so this error comes from Invoke itself.
    EXPECT_EQ(c->Invoke(9999, {}, &result), platform::DISP_E_MEMBERNOTFOUND);
    // A void method leaves the result empty.
    ASSERT_EQ(Call(*c, "ReleaseResourceHandle", {Variant::I2(100)}, &result), platform::S_OK);
    EXPECT_TRUE(result.IsEmpty());
    ASSERT_EQ(Call(*c, "NetworkDisconnect", {}, nullptr), platform::S_OK);
}

// Each successful QueryInterface hands out a reference that has to be released. The void pointer
// is cast to exactly the interface that was asked for, as another base of the same object may lie
// at another address. The event interface is one the control calls on its sinks, so it does not
// answer for it.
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
    // 70000 does not fit in 16 bits, so an identifier cut short on the way would arrive as 4464.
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
