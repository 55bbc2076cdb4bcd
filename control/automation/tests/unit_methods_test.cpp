// The unit module methods: their value conversions case by case, what they
// answer with no unit on the selected host, the settings that reach this
// host's own data store, and the whole road to a small unit linked over
// loopback TCP: requests and their outs, posts and what the unit read, and
// subscriptions whose notices come back as events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/automation/unit_conversions.h"
#include "control/clients/gp_client.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"
#include "platform/automation/tests/variant_probe.h"
#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testing {
namespace {

using platform::BString;
using platform::SafeArray;
using platform::Variant;

// Revisions are read as signed 16-bit values.
TEST(UnitConversions, RevisionNumbers) {
    // The pair 32767 and 32768 straddles the sign change: from 32768 on, the result is the wire
    // value less 65536, so 40000 gives -25536 and 65535 gives -1.
    const struct {
        uint16_t wire;
        int32_t out;
    } cases[] = {{0, 0}, {1, 1}, {32767, 32767}, {32768, -32768}, {40000, -25536}, {65535, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RevisionOf(c.wire), c.out) << c.wire;
    }
}

// The ping voltage is truncated toward zero and sent in 16 bits; a double that
// no integer holds never reaches a conversion.
TEST(UnitConversions, PingVoltage) {
    // Only the low 16 bits of the truncated value survive: -1.5 becomes -1 and goes out as 65535,
    // while 65536.2 becomes 65536 and goes out as 0. Values too large for an integer give what the
    // nearest signed limit leaves in its low 16 bits, 65535 at the top and 0 at the bottom, and
    // NaN gives 0.
    const struct {
        double voltage;
        uint16_t sent;
    } cases[] = {
        {12.9, 12},
        {12.0, 12},
        {0.99, 0},
        {-0.5, 0},
        {-1.5, 65535},
        {65535.9, 65535},
        {65536.2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, 65535},
        {-1e300, 0},
        {std::numeric_limits<double>::infinity(), 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SonarPingOf(1, 0, 0, 0, c.voltage).voltage, c.sent) << c.voltage;
    }
    // Flags count any nonzero value as set, negative ones included, so -7 and 2 both go out as 1.
    // Width and period are numbers and keep their low 16 bits, which turns -1 into 65535.
    const SonarPing ping = SonarPingOf(-7, 2, -1, 300, 5.0);
    EXPECT_EQ(ping.enable, 1);
    EXPECT_EQ(ping.use_50khz, 1);
    EXPECT_EQ(ping.width, 65535);
    EXPECT_EQ(ping.period, 300);
    EXPECT_EQ(SonarPingOf(0, 0, 0, 0, 0).enable, 0);
}

// Builds a zero-based array of 16-bit integers that count up from base, so the low byte of element
// i is predictable. It returns a value, and gtest's ASSERT macros work only in functions returning
// void, hence the EXPECT in the loop.
std::unique_ptr<SafeArray> Shorts(int32_t count, int16_t base) {
    std::unique_ptr<SafeArray> a = SafeArray::Create(platform::VT_I2, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(a->Put<int16_t>(i, static_cast<int16_t>(base + i)));
    }
    return a;
}

TEST(UnitConversions, SonarColorTableTakesTheLowByteOfEachElement) {
    // Elements run from 0x1200 to 0x12FF: the low byte equals the index, and the constant high
    // byte would show up if it were not dropped.
    const auto red = Shorts(256, 0x1200);
    // -256 is 0xFF00 in 16 bits, so here too the low byte equals the index. The 44 elements beyond
    // the 256 that a table needs are accepted and ignored.
    const auto green = Shorts(300, -256);
    // Bytes are read two at a time, whatever the array's own type says.
    std::unique_ptr<SafeArray> blue = SafeArray::Create(platform::VT_UI1, 0, 512);
    // Element n of the table covers bytes 2n and 2n + 1, and its low byte is the first of the two.
    // Entry 1 therefore reads 0x02 and entry 255 reads byte 510, which holds 0xFE.
    for (int32_t i = 0; i < 512; ++i) {
        ASSERT_TRUE(blue->Put<uint8_t>(i, static_cast<uint8_t>(i)));
    }
    SNColorTable table;
    // The width is kept as an unsigned 16-bit value, so -2 reads back as 65534, while the two
    // colour numbers keep the values passed in.
    ASSERT_TRUE(SonarColorTableOf(-2, -3, 300, red.get(), green.get(), blue.get(), table));
    EXPECT_EQ(table.BlacklineWidth, 65534);
    EXPECT_EQ(table.BlacklineColor, -3);
    EXPECT_EQ(table.NoEchoColor, 300);
    EXPECT_EQ(table.Entries[0], (SNColorEntry{0x00, 0x00, 0x00}));
    EXPECT_EQ(table.Entries[1], (SNColorEntry{0x01, 0x01, 0x02}));
    EXPECT_EQ(table.Entries[255], (SNColorEntry{0xFF, 0xFF, 0xFE}));
}

// A table is never read past the end of a caller's array.
TEST(UnitConversions, SonarColorTableRefusesShortOrMissingArrays) {
    const auto full = Shorts(256, 1);
    const auto short_one = Shorts(255, 1);
    // The limit is counted in bytes: 256 elements of two bytes need 512, so 511 is one too few,
    // although the array has far more than 256 elements.
    std::unique_ptr<SafeArray> bytes = SafeArray::Create(platform::VT_UI1, 0, 511);
    // Each row spoils one argument and leaves the other two good, so a check that skipped one of
    // the three colours would be noticed.
    const SafeArray* cases[][3] = {
        {short_one.get(), full.get(), full.get()}, {full.get(), short_one.get(), full.get()},
        {full.get(), full.get(), short_one.get()}, {full.get(), full.get(), bytes.get()},
        {nullptr, full.get(), full.get()},         {full.get(), nullptr, full.get()},
        {full.get(), full.get(), nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SNColorTable table;
        // The marker shows that a refusal leaves the caller's table as it was: afterwards the
        // width must still be 9 and the other fields at their defaults.
        table.BlacklineWidth = 9;
        EXPECT_FALSE(SonarColorTableOf(1, 1, 1, cases[i][0], cases[i][1], cases[i][2], table)) << i;
        EXPECT_EQ(table, SNColorTable{.BlacklineWidth = 9}) << i;
    }
}

TEST(UnitConversions, ArraysHoldOnlyWhatTheCountNamesAndTheRecordCarries) {
    SNRangeCells cells;
    cells.RangeCells = {1, 2, 3};
    // The element count is the reported count held between 0 and the three cells the record really
    // carries: 40 gives 3, and -1 gives 0. Even then the result is an empty array and not a
    // missing one.
    const struct {
        int16_t count;
        int32_t elements;
    } cases[] = {{3, 3}, {2, 2}, {0, 0}, {-1, 0}, {-32768, 0}, {40, 3}};
    for (const auto& c : cases) {
        cells.CellCount = c.count;
        const Variant v = RangeCellArrayOf(cells);
        ASSERT_NE(v.GetArray(), nullptr) << c.count;
        EXPECT_EQ(v.GetArray()->ElementType(), platform::VT_UI1);
        EXPECT_EQ(v.GetArray()->LowerBound(), 0);
        EXPECT_EQ(v.GetArray()->Count(), c.elements) << c.count;
    }

    SymbolList list;
    list.NumSymbols = 2;
    list.Symbols = CountedArrayNew<SymbolID>(2);
    // Symbol identifiers are unsigned 32-bit, but automation gets them as signed integers with the
    // same bits, so 0xFFFFFFFF arrives as -1.
    list.Symbols[0] = 0xFFFFFFFFu;
    list.Symbols[1] = 5;
    const Variant symbols = SymbolArrayOf(list);
    ASSERT_NE(symbols.GetArray(), nullptr);
    EXPECT_EQ(symbols.GetArray()->ElementType(), platform::VT_I4);
    int32_t first = 0;
    int32_t second = 0;
    ASSERT_TRUE(symbols.GetArray()->Get<int32_t>(0, first));
    ASSERT_TRUE(symbols.GetArray()->Get<int32_t>(1, second));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 5);
    // A list without symbols still converts to an array, one with no elements, so a caller can ask
    // for its size without a special case.
    EXPECT_EQ(SymbolArrayOf(SymbolList{}).GetArray()->Count(), 0);
}

// Each method is reachable by its dispatch identifier under its name.
TEST(UnitMethods, EveryRowIsInTheDispatchTable) {
    size_t rows = 0;
// One check serves the five kinds of row in the definition file. The ASSERT leaves the test at the
// first identifier that is not found, which also keeps the name comparison from using a null
// pointer.
#define QP_UNIT_ROW(id, method)                           \
    do {                                                  \
        const QuillaneMethod* m = FindQuillaneMethod(id); \
        ASSERT_NE(m, nullptr) << #method;                 \
        EXPECT_EQ(m->name, #method);                      \
        ++rows;                                           \
    } while (false);
// The definition file expands to nothing but these row macros, so a further kind of row added
// there needs its own line here and its own #undef below. The total checked at the end notices
// rows that were added or dropped.
#define QP_UNIT_CALL(id, name, ...) QP_UNIT_ROW(id, name)
#define QP_UNIT_BARE(id, name, ...) QP_UNIT_ROW(id, name)
#define QP_UNIT_NOTICE(id, name, ...) QP_UNIT_ROW(id, name)
#define QP_UNIT_BARE_NOTICE(id, name, ...) QP_UNIT_ROW(id, name)
#define QP_UNIT_OWN(id, name, ...) QP_UNIT_ROW(id, name)
#include "control/automation/unit_methods.def"
#undef QP_UNIT_CALL
#undef QP_UNIT_BARE
#undef QP_UNIT_NOTICE
#undef QP_UNIT_BARE_NOTICE
#undef QP_UNIT_OWN
#undef QP_UNIT_ROW
    // Test 12, sonar 16, GPS 14, keys 2, navigation 2, menus 4, serial 1,
    // window framework 1.
    EXPECT_EQ(rows, 52u);
}

// The bytes of item 0 of an option in this host's data store; empty when
// there is none.
std::vector<uint8_t> Stored(uint32_t option) {
    MemoryStream item;
    // The empty address names this host, whichever host the control has selected. That is what
    // lets the tests tell a local store from a remote one.
    if (GetOptionItem({}, option, 0, item) != 0) {
        return {};
    }
    // The bytes are copied out because the stream that holds them ends with this function. An item
    // stored with no bytes would look the same to the caller as a missing one.
    return std::vector<uint8_t>(item.Buffer(), item.Buffer() + item.WritePosition());
}

// TEGetProductInfo called by name through the dispatch interface, as a
// container calls it, with outs that start as no answer would leave them:
// "<status> [<name>] <product> <project> <major>.<minor>.<internal> [<stamp>]".
std::string ProductInfo(ControlRef& control) {
    BString name = "old";
    BString stamp = "old";
    int32_t ids[2] = {5, 5};
    int32_t revisions[3] = {5, 5, 5};
    // The outs are passed by reference in the order of the method's parameters, so Invoke writes
    // straight into the locals above, and these must outlive the call.
    std::vector<Variant> args{
        platform::VariantProbe::RefStr(&name), Variant::RefI4(&ids[0]),       Variant::RefI4(&ids[1]),
        Variant::RefI4(&revisions[0]),         Variant::RefI4(&revisions[1]), Variant::RefI4(&revisions[2]),
        platform::VariantProbe::RefStr(&stamp)};
    platform::DispId id = 0;
    Variant result;
    // The name is given in lower case on purpose: the lookup must ignore case.
    EXPECT_EQ(control->GetIDsOfNames("tegetproductinfo", id), platform::S_OK);
    EXPECT_EQ(control->Invoke(id, args, &result), platform::S_OK);
    return std::to_string(result.I4Value()) + " [" + name.c_str() + "] " + std::to_string(ids[0]) + " " +
           std::to_string(ids[1]) + " " + std::to_string(revisions[0]) + "." + std::to_string(revisions[1]) + "." +
           std::to_string(revisions[2]) + " [" + stamp.c_str() + "]";
}

// Each test gets its own control and never starts a unit, so requests and posts have no module to
// reach.
class UnitMethodsWithoutAUnit : public ::testing::Test {
protected:
    void SetUp() override { control.AttachWhenServed(); }
    ControlRef control;
};

TEST_F(UnitMethodsWithoutAUnit, RequestsAnswer10000WithTheirFallbacks) {
    // The fallbacks differ by kind: texts become empty, the product and project numbers become -1,
    // and the three revision numbers become 0.
    EXPECT_EQ(ProductInfo(control), "10000 [] -1 -1 0.0.0 []");

    // The outs below start with a value that is not their fallback, so an out the method failed to
    // write would be seen.
    BString serial = "old";
    EXPECT_EQ(control->TEGetSerialNumber(&serial), 10000);
    EXPECT_EQ(serial, "");
    double voltage = 7.0;
    EXPECT_EQ(control->TEGetPowerSupplyVoltage(&voltage), 10000);
    EXPECT_EQ(voltage, 0.0);

    double depth = 7.0;
    int16_t depth_valid = 7;
    EXPECT_EQ(control->SNGetCurrentDepth(&depth, &depth_valid), 10000);
    EXPECT_EQ(depth, 0.0);
    EXPECT_EQ(depth_valid, 0);
    int16_t amplitude = 7;
    EXPECT_EQ(control->SNGetMaximumEchoAmplitude(&amplitude), 10000);
    EXPECT_EQ(amplitude, 0);

    int32_t local = 77;
    EXPECT_EQ(control->GPGetLocalTime(&local), 10000);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(control->SESerialLoopbackTest(1), 10000);
    EXPECT_EQ(control->TEWaitForIdle(), 10000);

    // The list is left as the caller passed it.
    int16_t count = 7;
    // The marker's type and value are both checked below, because a failed call that cleared the
    // variant or put an empty array in it would lose what the caller had there. The count, by
    // contrast, is reset to 0.
    Variant list = Variant::I4(99);
    EXPECT_EQ(control->WFGetWaypointSymbolsUsed(&count, &list), 10000);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list.Type(), platform::VT_I4);
    EXPECT_EQ(list.I4Value(), 99);

    // The menu exits wait like any request and report nothing.
    control->MSExitMenu();
    control->MSExitAllMenus();
    // Posts and subscriptions go nowhere and bring nothing.
    control->TEReset();
    control->SNConfigureSonarPing(1, 1, 2, 3, 12.9);
    control->GPRequestSatUpdate(1);
    control->KYRequestKeyUpdate(1);
    // Events reach the sink only while the control pumps, so an empty sink would prove nothing
    // without this call.
    control->PumpEvents();
    EXPECT_TRUE(control.sink.events.empty());
}

TEST_F(UnitMethodsWithoutAUnit, PinningIsKeptInThisHostsStoreWhateverHostIsSelected) {
    // A value left in the store by an earlier test would hide the default, so the option is
    // removed before the first read.
    control->DSDeleteOptions(kGPPinningOption);
    int16_t on = 7;
    control->GPGetPinning(&on);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(Stored(kGPPinningOption), std::vector<uint8_t>{0}) << "the default is written back";

    // Pinning must still be written and read with a host selected that serves nothing. Any nonzero
    // setting is stored as 1, so -5 reads back as 1.
    SelectUnservedHost(control);
    control->GPSetPinning(-5);
    EXPECT_EQ(Stored(kGPPinningOption), std::vector<uint8_t>{1});
    control->GPGetPinning(&on);
    EXPECT_EQ(on, 1);
    control->GPSetPinning(0);
    control->GPGetPinning(&on);
    EXPECT_EQ(on, 0);
}

TEST_F(UnitMethodsWithoutAUnit, SonarSettingsAreStoredAndATooShortTableIsNot) {
    // The stored item is four bytes, lowest first: -2 is 0xFFFFFFFE, which gives FE FF FF FF.
    control->SNSetSonarColorMode(-2);
    EXPECT_EQ(Stored(12), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF})) << "sign-extended to 32 bits";

    // Removing the option first makes the empty result below mean that neither refused call wrote
    // anything.
    control->DSDeleteOptions(73);
    // The elements run from 0x0100 to 0x01FF, so once the high byte is dropped the entries run
    // from 0x00 to 0xFF.
    const Variant full = Variant::Array(Shorts(256, 0x0100));
    const Variant short_one = Variant::Array(Shorts(255, 0));
    // A single short by reference is no table at all.
    int16_t one = 0;
    control->SNSetUserSonarColorModeTable(1, 2, 3, full, full, short_one);
    control->SNSetUserSonarColorModeTable(1, 2, 3, full, Variant::RefI2(&one), full);
    EXPECT_TRUE(Stored(73).empty());

    control->SNSetUserSonarColorModeTable(4, -1, 2, full, full, full);
    const std::vector<uint8_t> stored = Stored(73);
    // Two bytes of width, one byte for each of the two colour numbers and 256 entries of three
    // bytes make 772.
    ASSERT_EQ(stored.size(), 2u + 2u + 256u * 3u);
    // The width 4 is stored lowest byte first as 4, 0. The colour number -1 takes a single byte,
    // 0xFF, then comes 2, and entry 0 begins at the fifth byte.
    EXPECT_EQ((std::vector<uint8_t>(stored.begin(), stored.begin() + 7)),
              (std::vector<uint8_t>{4, 0, 0xFF, 2, 0x00, 0x00, 0x00}));
    EXPECT_EQ((std::vector<uint8_t>(stored.end() - 3, stored.end())), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
}

// The whole road to a small unit linked over loopback TCP.
class LinkedUnit : public ::testing::Test {
protected:
    void SetUp() override {
        control.AttachWhenServed();
        ASSERT_TRUE(unit.Start(QP_UNIT_HOST));
        SelectLinkedHost(control, unit);
        // A fatal failure inside a helper function ends only that helper, so it has to be asked
        // for here before the setup goes on with a host that was not selected.
        if (HasFatalFailure()) {
            return;
        }
        // Until the unit's modules have registered there is nobody to ask.
        ASSERT_EQ(StatusOnceServed([&] { return control->TEGPSTest(); }), 7);
        // Whatever arrived while the link came up is delivered and thrown away, so the tests can
        // count events from zero.
        control->PumpEvents();
        control.sink.events.clear();
    }
    // gtest runs this after a fatal failure in SetUp as well, so it can be reached with a unit
    // that never started or was never selected.
    void TearDown() override { LeaveLinkedHost(control, unit); }

    // The unit's notes once they read `expected`.
    std::string LogOnce(const std::string& expected) { return unit.AskUntil("log", expected); }

    // The events that arrive until there are `count` of them.
    const std::vector<RecordedEvent>& EventsOnce(size_t count) {
        // The result refers to the sink's own list, so a later clear empties it in the caller's
        // hands too. If the wait runs out, the failure is recorded and the shorter list is
        // returned, which is why callers assert the size before they index.
        EXPECT_TRUE(PumpUntil([&] { return control.sink.events.size() >= count; }));
        return control.sink.events;
    }

    ControlRef control;
    testhost::TestHostProcess unit;
};

TEST_F(LinkedUnit, RequestsGiveTheUnitsAnswersInAutomationForm) {
    // A revision past 32767: 40000 reads as -25536.
    EXPECT_EQ(ProductInfo(control), "0 [Unit-B2] 310 -2147483647 -25536.2.-1 [2006-01-02]");

    // The 7s make a written 0 visible: data_lines must come back as 0, not merely stay untouched.
    int16_t address_lines = 7;
    int16_t data_lines = 7;
    int16_t device = 7;
    EXPECT_EQ(control->TERAMTest(&address_lines, &data_lines, &device), 0);
    EXPECT_EQ(address_lines, 1);
    EXPECT_EQ(data_lines, 0);
    EXPECT_EQ(device, 3);
    EXPECT_EQ(control->TESelfTest(), 3);
    EXPECT_EQ(control->TEWaitForIdle(), 0);
    BString serial;
    EXPECT_EQ(control->TEGetSerialNumber(&serial), 0);
    EXPECT_EQ(serial, "SN-4711");
    double voltage = 0;
    EXPECT_EQ(control->TEGetPowerSupplyVoltage(&voltage), 0);
    EXPECT_EQ(voltage, static_cast<double>(12.9f)) << "widened exactly from single precision";
    double temperature = 0;
    EXPECT_EQ(control->TEGetThermistorTemperature(&temperature), 0);
    EXPECT_EQ(temperature, 21.25);

    double depth = 0;
    int16_t depth_valid = 0;
    EXPECT_EQ(control->SNGetCurrentDepth(&depth, &depth_valid), 0);
    EXPECT_EQ(depth, 3.5);
    EXPECT_EQ(depth_valid, 1);
    // Each temperature has its own validity flag. The middle one is 0 while its value, 11.5, is
    // still passed on, so an invalid reading is not blanked.
    double t1 = 0, t2 = 0, t3 = 0;
    int16_t v1 = 7, v2 = 7, v3 = 7;
    EXPECT_EQ(control->SNGetCurrentTemperatures(&t1, &v1, &t2, &v2, &t3, &v3), 0);
    EXPECT_EQ((std::vector<double>{t1, t2, t3}), (std::vector<double>{10.5, 11.5, 12.5}));
    EXPECT_EQ((std::vector<int16_t>{v1, v2, v3}), (std::vector<int16_t>{1, 0, 1}));
    double speed = 0;
    int16_t speed_valid = 0;
    EXPECT_EQ(control->SNGetCurrentSpeed(&speed, &speed_valid), 0);
    EXPECT_EQ(speed, 4.25);
    EXPECT_EQ(speed_valid, 1);
    int16_t amplitude = 0;
    EXPECT_EQ(control->SNGetMaximumEchoAmplitude(&amplitude), 0);
    EXPECT_EQ(amplitude, 200) << "a byte, not a flag";

    int32_t local = 0;
    EXPECT_EQ(control->GPGetLocalTime(&local), 0);
    // The expected number comes from the control's own conversion of 2004-06-15 12:30:00, so the
    // test does not depend on how such times are counted.
    int32_t expected = 0;
    control->TimeToJulian(2004, 6, 15, 12, 30, 0, &expected);
    EXPECT_EQ(local, expected);

    EXPECT_EQ(control->SESerialLoopbackTest(2), 2) << "the unit's status, from the port it was given";
    // The port travels in 16 bits, so -1 reaches the unit as 65535. The unit answers with the port
    // as its status, and that status comes back without a sign.
    EXPECT_EQ(control->SESerialLoopbackTest(-1), 65535);

    int16_t count = 0;
    // The variant starts as a plain short, and a successful call replaces it with an array, unlike
    // the failed call above that leaves it alone.
    Variant list = Variant::I2(1);
    EXPECT_EQ(control->WFGetWaypointSymbolsUsed(&count, &list), 0);
    EXPECT_EQ(count, 3);
    const SafeArray* symbols = list.GetArray();
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(symbols->ElementType(), platform::VT_I4);
    ASSERT_EQ(symbols->Count(), 3);
    int32_t third = 0;
    ASSERT_TRUE(symbols->Get<int32_t>(2, third));
    // The third symbol has only its top bit set, 0x80000000, which is the smallest value as a
    // signed integer.
    EXPECT_EQ(third, INT32_MIN);

    control->MSExitMenu();
    control->MSExitAllMenus();
}

TEST_F(LinkedUnit, AUnitThatDoesNotAnswerGives10002AndTheFallbacks) {
    // From here on the unit stays linked but leaves requests unanswered. That gives 10002, a
    // different status from the 10000 of a host with no unit, while the outs get the same
    // fallbacks.
    ASSERT_EQ(unit.Ask("quiet"), "ok");
    EXPECT_EQ(ProductInfo(control), "10002 [] -1 -1 0.0.0 []");
    // Waiting for idle has the time limit of every other request: a quiet
    // unit ends it too.
    EXPECT_EQ(control->TEWaitForIdle(), 10002);
}

TEST_F(LinkedUnit, PostsReachTheUnitInItsForms) {
    // Clearing the unit's notes first matters because the comparison at the end covers the whole
    // log.
    ASSERT_EQ(unit.Ask("clear"), "ok");
    // A ping: 12.9 V goes as 12, after it the four constants.
    control->SNConfigureSonarPing(3, 0, 40, 500, 12.9);
    // This argument is a flag, so -1 arrives as 1. The colour mode after it is a number and
    // arrives as the unsigned 32-bit form of -2, 4294967294.
    control->SNSetSonarTestMode(-1);
    control->SNSetSonarColorMode(-2);
    const Variant reds = Variant::Array(Shorts(256, 0x1100));
    const Variant greens = Variant::Array(Shorts(256, 0x2200));
    const Variant blues = Variant::Array(Shorts(256, 0x3300));
    // The high bytes 0x11, 0x22 and 0x33 differ by colour and must all vanish: the unit notes its
    // first entry as 0/0/0 and its last as 255/255/255.
    control->SNSetUserSonarColorModeTable(2, 5, 6, reds, greens, blues);
    // The display test keeps its number, so -1 is noted as 4294967295, while the audio test takes
    // a flag and turns 9 into 1.
    control->TEDisplayTest(-1);
    control->TEAudioTest(9);
    control->TEPowerOff();
    control->TEReset();
    int32_t utc = 0;
    // The last seconds of a leap day show that the date and time reach the unit in separate parts
    // without slipping to the next day.
    control->TimeToJulian(2004, 2, 29, 23, 59, 58, &utc);
    control->GPInitialize(0.25, -0.5, 12.5, 4, utc);
    // A negative time is still sent, and the unit receives it as the start of 2000-1-1.
    control->GPSetLocalTime(-5);
    control->GPAutoSearch();
    control->GPSetPinning(2);
    // Menu numbers go out in 16 bits: 70000 less 65536 is 4464.
    control->MSOpenMenu(70000);
    control->MSEmptyContextMenu();
    // One note stands for one post, in the order of the calls: module and message number, then the
    // fields. A post added above needs its note at the same place here.
    const std::string expected =
        "ok SN34 1 0 40 500 12 0 0 20 100;SN33 1;SN35 4294967294;SN41 2 5 6 0/0/0 255/255/255;TE1 4294967295;TE2 "
        "1;TE6;TE7;GP5 0.25 -0.5 12.5 1 2004-2-29 23:59:58;GP6 2000-1-1 0:0:0;GP8;GP9 1;MS3 4464;MS1";
    // Posts return no status, so the unit's log is the only evidence. It is asked until it
    // matches, and the comparison then prints the difference if it never did.
    EXPECT_EQ(LogOnce(expected), expected);
}

TEST_F(LinkedUnit, SubscriptionsBringTheUnitsNoticesAsEvents) {
    ASSERT_EQ(unit.Ask("clear"), "ok");
    // Satellites: the RequestID is the count the unit reports; 0 gives the
    // channels, the DOPs and the count, and no satellite.
    control->GPRequestSatUpdate(0);
    // Twelve channels, the DOPs and the satellite count make 14 events, in that order.
    const auto& sat = EventsOnce(14);
    ASSERT_EQ(sat.size(), 14u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(sat[i].id, QuillaneEvent::GPChannelUpdate::kId) << i;
    }
    EXPECT_EQ(sat[12].id, QuillaneEvent::GPDOPsUpdate::kId);
    EXPECT_EQ(sat[13].id, QuillaneEvent::GPNumVisibleSatellitesUpdate::kId);
    // The list behind sat is emptied here, so sat must not be read after this line, and the next
    // wait counts from zero again.
    control.sink.events.clear();

    // A count beyond the twelve entries a notice carries walks no further.
    control->GPRequestSatUpdate(40);
    // The first 14 events are as before, followed by one for each of the twelve satellite entries,
    // 26 in all. The count is still reported as 40, and the last satellite has index 11.
    const auto& many = EventsOnce(26);
    ASSERT_EQ(many.size(), 26u);
    EXPECT_EQ(many[13].args[1].I2Value(), 40);
    EXPECT_EQ(many[25].id, QuillaneEvent::GPVisibleSatelliteUpdate::kId);
    EXPECT_EQ(many[25].args[1].I2Value(), 11);
    EXPECT_EQ(many[25].args[2].I2Value(), 111);
    control.sink.events.clear();

    control->KYRequestKeyUpdate(-2);
    const auto& keys = EventsOnce(2);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].id, QuillaneEvent::KYKeyDown::kId);
    EXPECT_EQ(keys[1].id, QuillaneEvent::KYKeyUp::kId);
    // The tag comes back with its sign, as the caller gave it, although it crosses the link as an
    // unsigned 16-bit number: the cancellation below is noted as 65534.
    EXPECT_EQ(keys[0].args[0].I2Value(), -2);
    EXPECT_EQ(keys[0].args[1].I4Value(), 0x12);
    control.sink.events.clear();

    control->NVRequestNavUpdate(5);
    const auto& nav = EventsOnce(2);
    ASSERT_EQ(nav.size(), 2u);
    EXPECT_EQ(nav[0].id, QuillaneEvent::NVNavUpdatePosition::kId);
    EXPECT_EQ(nav[1].id, QuillaneEvent::NVNavUpdateNavigation::kId);
    EXPECT_EQ(nav[0].args[3].R8Value(), 0.3) << "the destination's latitude";
    // The smallest 32-bit value must come through to the event unchanged.
    EXPECT_EQ(nav[1].args[9].I4Value(), INT32_MIN);
    control.sink.events.clear();

    control->SNRequestRangeCellUpdate(6, 3);
    const auto& cells = EventsOnce(1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].id, QuillaneEvent::SNRangeCellUpdate::kId);
    control.sink.events.clear();

    control->GPRequestTimeUpdate(1);
    control->GPRequestGPSUpdate(2);
    control->GPRequestDGPSStatusUpdate(3);
    control->SNRequestDepthUpdate(4);
    control->SNRequestTemperatureUpdate(5);
    control->SNRequestSpeedUpdate(6);
    // The identifiers are compared as a sequence, so the notices must also arrive in the order in
    // which the six subscriptions were made.
    const auto& each = EventsOnce(6);
    std::vector<platform::DispId> ids;
    for (const RecordedEvent& e : each) {
        ids.push_back(e.id);
    }
    EXPECT_EQ(ids, (std::vector<platform::DispId>{QuillaneEvent::GPTimeUpdate::kId, QuillaneEvent::GPGPSUpdate::kId,
                                                  QuillaneEvent::GPDGPSStatusUpdate::kId,
                                                  QuillaneEvent::SNNewDepth::kId, QuillaneEvent::SNNewTemperature::kId,
                                                  QuillaneEvent::SNNewWaterSpeed::kId}));

    // Cancellations name the same tag.
    control->GPCancelTimeUpdate(1);
    control->GPCancelGPSUpdate(2);
    control->GPCancelSatUpdate(40);
    control->GPCancelDGPSStatusUpdate(3);
    control->KYCancelKeyUpdate(-2);
    control->NVCancelNavUpdate(5);
    control->SNCancelDepthUpdate(4);
    control->SNCancelTemperatureUpdate(5);
    control->SNCancelSpeedUpdate(6);
    // The 7 matches neither number in the range cell request above: a cancellation goes out with
    // the number it is given.
    control->SNCancelRangeCellUpdate(7);
    // The log is compared whole and holds only cancellations, so the subscriptions made since the
    // clear leave no notes of their own.
    const std::string expected = "ok GP11 1;GP13 2;GP15 40;GP19 3;KY3 65534;NV8 5;SN16 4;SN18 5;SN20 6;SN27 7";
    EXPECT_EQ(LogOnce(expected), expected);
}

}  // namespace
}  // namespace qp::testing
