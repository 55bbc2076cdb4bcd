// The methods that command a unit: what reaches a small unit over loopback TCP,
// byte for byte; the user alarms and the language, which live in a data store;
// the About box; and a host that serves none of these modules.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/automation/tests/hex_text.h"
#include "control/clients/gm_client.h"
#include "control/datastore/ds_client.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"
#include "platform/automation/safe_array.h"
#include "platform/window/modal_dialog.h"
#include "testsupport/program_files.h"

namespace qp::testing {
namespace {

// Item 0 of the option in this host's data store, in hex; none when missing.
std::optional<std::string> StoredItem(uint32_t option) {
    // GetOptionItem answers non-zero when it has no item to give, and only then is the result
    // empty; an item that exists but has no bytes gives an empty text instead. The text covers the
    // bytes up to the write position, not the whole buffer.
    MemoryStream out;
    if (GetOptionItem({}, option, 0, out) != 0) {
        return std::nullopt;
    }
    return HexText(out.Buffer(), out.WritePosition());
}

// A safe array of the element type holding the values in its own width.
Variant ArrayOf(platform::VarType type, const std::vector<int32_t>& values) {
    auto array = platform::SafeArray::Create(type, 0, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        const auto at = static_cast<int32_t>(i);
        bool put = false;
        // Each value is narrowed to the element's own width before Put, so the array's bytes are
        // exactly what a caller of that type would pass: 5 becomes one byte, two bytes or four.
        // Sizes other than 1 and 2 take the 32-bit value as it is.
        switch (array->ElementSize()) {
            case 1:
                put = array->Put(at, static_cast<uint8_t>(values[i]));
                break;
            case 2:
                put = array->Put(at, static_cast<int16_t>(values[i]));
                break;
            default:
                put = array->Put(at, values[i]);
                break;
        }
        EXPECT_TRUE(put);
    }
    return Variant::Array(std::move(array));
}

// The list a user alarm stores: each item's type and values as u16, then 5.
struct AlarmCase {
    // Names the case in a failure, since all the cases run through the same two checks.
    const char* what;
    Variant list;
    // The stored item in hex, low byte first; no value means that the call must store nothing,
    // which differs from storing an empty list ("0500").
    std::optional<std::string> stored;
};

// Copies of the group laid end to end: 600 copies of five values make 3000 elements. A count of
// zero gives an empty list.
std::vector<int32_t> Repeated(const std::vector<int32_t>& group, int times) {
    std::vector<int32_t> out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// The first value of a group is its type, which decides which of the other four are kept. So {2,
// 1, 2, 3, 44} is stored as type 2 and element 4, "02002c00", and the end follows as "0500".
TEST(UserAlarms, ArraysAreReadInGroupsOfFiveAsFarAsTheyReach) {
    ControlRef control;
    control.AttachWhenServed();
    using platform::VT_I2;
    // The last cases turn on size. Eleven bytes make five 16-bit values and one byte left over, so
    // one group is read. Three four-byte elements make the six values 1, 0, 0, 0, 0, 5: one group,
    // with the 5 outside it. The 600 groups of type 4 would need 8 bytes each, 4800 in all, and
    // nothing of them is stored.
    const AlarmCase cases[] = {
        {"types 1, 3 and the end", ArrayOf(VT_I2, {1, 0, 0, 0, 0, 3, 9, 9, 9, 9, 5, 0, 0, 0, 0}), "01000500"},
        {"type 0 keeps elements 1 and 3", ArrayOf(VT_I2, {0, 11, 12, 13, 14, 5, 0, 0, 0, 0}), "00000b000d000500"},
        {"type 2 keeps element 4", ArrayOf(VT_I2, {2, 1, 2, 3, 44, 5, 0, 0, 0, 0}), "02002c000500"},
        {"type 4 keeps elements 1 to 3", ArrayOf(VT_I2, {4, 1, 2, 3, 4, 5, 0, 0, 0, 0}), "04000100020003000500"},
        {"other types make nothing", ArrayOf(VT_I2, {9, 1, 1, 1, 1, -1, 1, 1, 1, 1, 1, 0, 0, 0, 0}), "01000500"},
        {"nothing after the end is read", ArrayOf(VT_I2, {5, 0, 0, 0, 0, 1, 0, 0, 0, 0}), "0500"},
        {"without an end the array's end ends it", ArrayOf(VT_I2, {1, 0, 0, 0, 0, 2, 0, 0, 0, 7}), "0100020007000500"},
        {"a group cut short is not read", ArrayOf(VT_I2, {1, 0, 0, 0, 0, 2, 7}), "01000500"},
        {"fewer than five values hold no group", ArrayOf(VT_I2, {1, 0, 0}), "0500"},
        {"an empty array", ArrayOf(VT_I2, {}), "0500"},
        {"bytes are read two at a time", ArrayOf(platform::VT_UI1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), "01000500"},
        {"four-byte elements likewise", ArrayOf(platform::VT_I4, {1, 0, 0x50000}), "01000500"},
        {"too long for its stream", ArrayOf(VT_I2, Repeated({4, 1, 2, 3, 0}, 600)), std::nullopt},
        {"no array at all", Variant::I2(1), std::nullopt},
    };
    for (const AlarmCase& c : cases) {
        // Every case starts with the option gone, and the next line proves it. Otherwise a case
        // that stores nothing would find the item of the case before it.
        control->EGDeleteUserAlarm(2);
        ASSERT_EQ(StoredItem(48), std::nullopt) << c.what;
        control->EGSetUserAlarm(2, c.list);
        EXPECT_EQ(StoredItem(48), c.stored) << c.what;
    }
    // Leaves no item behind in the store, which other tests read as well.
    control->EGDeleteUserAlarm(2);
}

TEST(UserAlarms, TheAlarmIdNamesOptionFortySixAndOn) {
    ControlRef control;
    control.AttachWhenServed();
    // One group of type 1 without an end, so what is stored is "0100" and the added end "0500".
    const Variant one = ArrayOf(platform::VT_I2, {1, 0, 0, 0, 0});
    control->EGSetUserAlarm(0, one);
    control->EGSetUserAlarm(2, one);
    EXPECT_EQ(StoredItem(46), "01000500");
    EXPECT_EQ(StoredItem(48), "01000500");
    // Deleting one alarm must leave the other's option alone, so 46 is read again after 48 has
    // gone.
    control->EGDeleteUserAlarm(2);
    EXPECT_EQ(StoredItem(48), std::nullopt);
    EXPECT_EQ(StoredItem(46), "01000500");
    control->EGDeleteUserAlarm(0);
    EXPECT_EQ(StoredItem(46), std::nullopt);
}

TEST(Language, IsStoredHereBeforeItsMessageFailsAndReadBack) {
    ControlRef control;
    control.AttachWhenServed();
    // Without a stored option the read below has to give its default of 0, whatever ran before.
    DSClient().DeleteOptions(kGMLanguageOption);
    // Starts at a value that is neither the default nor the one set later, so the check shows that
    // the method wrote its result.
    int16_t language = 7;
    control->GMGetLanguage(&language);
    EXPECT_EQ(language, 0);
    // No unit serves a general manager: the setting is kept all the same.
    control->GMSetLanguage(-3);
    // -3 in 16 bits is 0xFFFD, stored low byte first.
    EXPECT_EQ(StoredItem(kGMLanguageOption), "fdff");
    control->GMGetLanguage(&language);
    EXPECT_EQ(language, -3);
    DSClient().DeleteOptions(kGMLanguageOption);
}

TEST(AboutBox, RunsDialogOneModallyAndReturnsWhenItCloses) {
    ControlRef control;
    std::vector<platform::DialogTemplate> shown;
    // Takes the place of a real modal loop: it records the template and answers OK at once, so the
    // call returns without a user. It holds a reference to the local list, so it must be removed
    // before the test ends.
    platform::SetModalDialogRunner([&](const platform::DialogTemplate& d) {
        shown.push_back(d);
        return platform::IDOK;
    });
    // Goes through the dispatch id rather than the C++ method, which checks that -552 leads to the
    // box.
    ASSERT_EQ(control->Invoke(-552, {}, nullptr), platform::S_OK);
    // Removed before the checks, because a failed ASSERT leaves the test and would leave a runner
    // pointing at a dead list. The last call below also needs it gone.
    platform::SetModalDialogRunner({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 1);
    EXPECT_EQ(shown[0].caption, "About Quillane Control");
    EXPECT_EQ(shown[0].texts, std::vector<std::string>{"Quillane Control, Version 1.0"});
    EXPECT_TRUE(shown[0].has_icon);
    ASSERT_EQ(shown[0].buttons.size(), 1u);
    EXPECT_EQ(shown[0].buttons[0].text, "OK");
    // Without a program to show it, the box closes at once.
    control->AboutBox();
    // Still the one dialog from the first call: the second had no runner to record it.
    EXPECT_EQ(shown.size(), 1u);
}

// Every unit method once, on a host that serves none of their modules.
void CallEveryUnitMethod(CQuillaneCtrl& c) {
    c.WSRegisterWindow(1, 2, 3, 10, 20, 300, 200, 16);
    c.ALCancelAlarm(1);
    c.EGRequestPulseUpdate(1000);
    c.EGCancelPulseUpdate(1000);
    c.EGRequestDelayedCallback(500, 7);
    c.EGCancelDelayedCallback(7);
    c.EGNavigateToWaypoint(1);
    c.EGNavigateToCursor();
    c.EGNavigateAnchor();
    c.EGNavigateRoute(1, 2, 1);
    c.EGCancelNavigation();
    // The alarm set here is 2 and the one deleted next is 3. Deleting 2 would remove the very item
    // whose absence from this host's store the test checks.
    c.EGSetUserAlarm(2, ArrayOf(platform::VT_I2, {1, 0, 0, 0, 0}));
    c.EGDeleteUserAlarm(3);
    c.GMOpenGroup(1, 2);
    c.GMOpenWindow(1, 2, 3);
    c.GMCloseWindow(1, 2, 3);
    c.GMSelectFocusedWindow();
    c.GMRequestRedraw(1);
    c.GMSetSoundOptions(1, 1, 100, 0);
    c.GMKeyFlutter();
    c.GMShutDown();
    c.SendGMKeyDown(65);
    c.SendGMKeyUp(65);
}

TEST(UnitMethods, WithoutAUnitTheyHaveNoEffectAndReturn) {
    ControlRef control;
    control.AttachWhenServed();
    // Done before the other host is selected, so it clears this host's store; an item left there
    // would look as if the call below had written it.
    control->EGDeleteUserAlarm(2);
    SelectUnservedHost(control);
    // Drops what attaching and selecting a host may have fired, so that the final check sees only
    // events from the calls.
    control.sink.events.clear();
    CallEveryUnitMethod(*control);
    // The user alarm went to the selected host's data store, not this one's.
    EXPECT_EQ(StoredItem(48), std::nullopt);
    // Gives anything still queued the chance to arrive before the list is found empty.
    control->PumpEvents();
    EXPECT_TRUE(control.sink.events.empty());
}

// An address as it crosses a link.
std::string WireOf(const MessageAddress& address) {
    // Messages that subscribe end with the control's address, so the expected text is built from
    // the live address with the writer that is used for links.
    MemoryStream bytes;
    WriteMessageAddress(bytes, address);
    return HexText(bytes.Buffer(), bytes.WritePosition());
}

struct WireCase {
    const char* what;
    // Makes one call, which must put exactly one message on the link.
    std::function<void(CQuillaneCtrl&)> call;
    // "<module> <id> <payload in hex>", "-" for no payload.
    std::string received;
};

TEST(UnitMethods, ReachAUnitOverLoopbackAsTheseBytes) {
    // The unit is a separate process; "next" asks it for the next message it received, answered as
    // "ok", module, id and payload, or "fail" when there is none.
    testhost::TestHostProcess unit;
    ASSERT_TRUE(unit.Start(QP_WINDOW_UNIT_HOST));
    ControlRef control;
    control.Attach();
    ASSERT_NO_FATAL_FAILURE(SelectLinkedHost(control, unit));
    // Until the unit's directory has its modules, calls go nowhere.
    ASSERT_TRUE(PumpUntil([&] {
        // A flutter carries no payload, so it can be repeated freely until one comes through.
        control->GMKeyFlutter();
        return unit.Ask("next 0") == "ok 11 12 -";
    }));
    // More flutters may still be on the link; a redraw request sent after them
    // arrives after the last of them.
    control->GMRequestRedraw(0x1234);
    std::string drained;
    do {
        drained = unit.Ask("next 5000");
    } while (drained == "ok 11 12 -");
    // 0x1234 goes out as four bytes, low byte first. From here on the link is empty, and each
    // answer belongs to the call just made.
    ASSERT_EQ(drained, "ok 11 10 34120000");
    const std::string own = WireOf(control->OwnAddress());
    // The window type's three numbers, 1, 2 and 3, as 32-bit values.
    const std::string type123 = "010000000200000003000000";
    // Numbers are low byte first. The registration's 0a00 1400 2c01 c800 1000 is 10, 20, 300, 200,
    // 16. The callback is 500 in four bytes, then 7 in two. Volumes are divided by 32: 32767 gives
    // 1023 (ff03) and -32 gives -1 (ffff). Key 0x10041 keeps 0x0041, after two zero bytes.
    const WireCase cases[] = {
        {"window registration", [](auto& c) { c.WSRegisterWindow(1, 2, 3, 10, 20, 300, 200, 16); },
         "23 2 " + type123 + "0a0014002c01c8001000" + own},
        {"alarm cancelled", [](auto& c) { c.ALCancelAlarm(0x01020304); }, "2 1 04030201"},
        {"pulses", [](auto& c) { c.EGRequestPulseUpdate(1000); }, "25 4 e8030000" + own},
        {"no more pulses", [](auto& c) { c.EGCancelPulseUpdate(1000); }, "25 5 e8030000" + own},
        {"delayed callback", [](auto& c) { c.EGRequestDelayedCallback(500, 7); }, "25 6 f40100000700" + own},
        {"no delayed callback", [](auto& c) { c.EGCancelDelayedCallback(-1); }, "25 7 ffff" + own},
        {"to a waypoint", [](auto& c) { c.EGNavigateToWaypoint(-2); }, "25 11 feff"},
        {"to the cursor", [](auto& c) { c.EGNavigateToCursor(); }, "25 12 -"},
        {"anchor", [](auto& c) { c.EGNavigateAnchor(); }, "25 13 -"},
        {"a route, started by any non-zero flag", [](auto& c) { c.EGNavigateRoute(3, 4, -1); }, "25 16 0300040001"},
        {"navigation cancelled", [](auto& c) { c.EGCancelNavigation(); }, "25 17 -"},
        {"group", [](auto& c) { c.GMOpenGroup(5, 6); }, "11 1 05000600"},
        {"window opened", [](auto& c) { c.GMOpenWindow(1, 2, 3); }, "11 2 " + type123},
        {"window closed", [](auto& c) { c.GMCloseWindow(1, 2, 3); }, "11 4 " + type123},
        {"focused window", [](auto& c) { c.GMSelectFocusedWindow(); }, "11 8 -"},
        {"redraw, widened with its sign", [](auto& c) { c.GMRequestRedraw(-2); }, "11 10 feffffff"},
        {"sounds: flag 5 is 1, volume 32767 is 1023", [](auto& c) { c.GMSetSoundOptions(5, 0, 32767, 2); },
         "11 11 0100ff030200"},
        {"sounds: volume -32 is -1", [](auto& c) { c.GMSetSoundOptions(0, 1, -32, 0); }, "11 11 0001ffff0000"},
        {"key flutter", [](auto& c) { c.GMKeyFlutter(); }, "11 12 -"},
        {"shut down", [](auto& c) { c.GMShutDown(); }, "11 18 -"},
        {"language", [](auto& c) { c.GMSetLanguage(-3); }, "11 19 fdff"},
        {"key down, its low 16 bits", [](auto& c) { c.SendGMKeyDown(0x10041); }, "12 0 00004100"},
        {"key up", [](auto& c) { c.SendGMKeyUp(7); }, "12 1 00000700"},
    };
    // One call, one answer: reading each message before the next call ties a mismatch to its case.
    for (const WireCase& c : cases) {
        c.call(*control);
        EXPECT_EQ(unit.Ask("next 5000"), "ok " + c.received) << c.what;
    }
    // Reading the language and the user alarms send the unit nothing.
    int16_t language = 0;
    // The -3 was set by the language case in the table above.
    control->GMGetLanguage(&language);
    EXPECT_EQ(language, -3);
    control->EGSetUserAlarm(1, ArrayOf(platform::VT_I2, {1, 0, 0, 0, 0}));
    control->EGDeleteUserAlarm(1);
    // Here "fail" is the wanted answer: no message came.
    EXPECT_EQ(unit.Ask("next 300"), "fail");
    LeaveLinkedHost(control, unit);
    // The language case also wrote this host's own store, so the option is removed for the tests
    // that follow.
    DSClient().DeleteOptions(kGMLanguageOption);
}

}  // namespace
}  // namespace qp::testing
