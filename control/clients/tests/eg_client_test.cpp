// The event generator's client: its settings records as stored bytes, their
// defaults and write-back, the messages that carry them, and its calls
// without a unit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "control/clients/eg_client.h"
#include "control/clients/sn_client.h"
#include "control/clients/tests/settings_store_test.h"
#include "control/clients/tests/unit_samples.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

// Checks the event generator's client from two sides: the bytes its settings leave in the data
// store and the messages its calls post. A save stores the record and also posts it, while a load
// hands the record back and writes defaults into the store where the item is missing or short.
// Tests that look at messages first register a mailbox under the module's number, then make a
// client and drain the mailbox in posting order; with nothing registered, a save still stores. The
// last part expands one message table into client calls and into codec checks that rely on its id
// order.
class EGSettingsTest : public SettingsStoreTest {
protected:
    // Built with the fixture, so before a test body can register a mailbox; the tests that expect
    // messages make their own client after registering.
    EGClient eg;
};

// Every record's defaults as the bytes a load on an empty store leaves.
TEST_F(EGSettingsTest, ALoadOnAnEmptyStoreStoresEachRecordsDefaults) {
    // Both values are computed by the same kind of division rather than typed in, because the
    // table below compares the stored doubles byte for byte.
    const double tenth = 0.1 / 1.15078;
    const double fifth = 0.2 / 1.15078;
    EXPECT_DOUBLE_EQ(fifth, 0.1737951650185092);
    // Ties an option number to the call that loads it and the bytes expected afterwards. The call
    // is kept as a function, so building the table loads nothing and the store is still empty when
    // the loop starts.
    struct Case {
        uint32_t option;
        std::function<void()> load;
        Bytes bytes;
    };
    // The lambdas in the table capture these records by reference, and the checks after the loop
    // read them again, so they must live outside it.
    EGOption9Settings o9;
    EGOption10Settings o10;
    EGLogSettings o11;
    EGOption24Settings o24;
    uint16_t o33 = 0;
    EGOption38Settings o38;
    EGOption39Settings o39;
    EGOption40Settings o40;
    EGOption41Settings o41;
    EGOption42Settings o42;
    EGOption43Settings o43;
    // 9 is not a default of any of the three, so a load that left its argument alone would show in
    // the tuple check below.
    uint8_t o65 = 9, o83 = 9, o85 = 9;
    EGOption76Settings o76;
    EGOption86Settings o86;
    // Numbers are stored low byte first and without padding. Option 9 is one flag byte and the
    // floats 1, 100, 20 and 40 (00 00 C8 42 is 0x42C80000, which is 100). In option 11, 0A is the
    // length of the ten-letter file name, and B2 07 at the end is 0x07B2, or 1970.
    const Case cases[] = {
        {9, [&] { eg.GetOption9(o9); },
         Concat({{0x00},
                 {0x00, 0x00, 0x80, 0x3F},
                 {0x00, 0x00, 0xC8, 0x42},
                 {0x00, 0x00, 0xA0, 0x41},
                 {0x00, 0x00, 0x20, 0x42}})},
        {10, [&] { eg.GetOption10(o10); }, {0, 0, 0, 0, 0, 0}},
        {11, [&] { eg.GetOption11(o11); },
         Concat({{0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00},
                 Bytes{'C', 'h', 'a', 'r', 't', '1', '.', 's', 'l', 'g'},
                 {0, 0, 0, 0, 0xB2, 0x07}})},
        {24, [&] { eg.GetOption24(o24); }, Concat({{0}, F64(fifth), {1}, F64(tenth), {1}, F64(fifth), {1}})},
        {33, [&] { eg.GetOption33(o33); }, {0xFF, 0xFF}},
        {38, [&] { eg.GetOption38(o38); }, {0, 1, 60, 0, 0, 0}},
        {39, [&] { eg.GetOption39(o39); }, {0, 1, 60, 0, 0, 0}},
        {40, [&] { eg.GetOption40(o40); }, {0, 0, 0, 0, 0, 0, 0}},
        {41, [&] { eg.GetOption41(o41); }, Concat({{0}, F64(5.0 / 1.15078)})},
        {42, [&] { eg.GetOption42(o42); }, Bytes(40, 0)},
        {43, [&] { eg.GetOption43(o43); }, Concat({{1}, U32(0), U32(3), F64(tenth)})},
        {65, [&] { eg.GetOption65(o65); }, {0}},
        {76, [&] { eg.GetOption76(o76); }, {0, 0, 0, 0}},
        {83, [&] { eg.GetOption83(o83); }, {1}},
        {85, [&] { eg.GetOption85(o85); }, {0}},
        {86, [&] { eg.GetOption86(o86); }, Bytes(12, 0)},
    };
    // Each option number occurs once, so no case finds an item that an earlier one stored.
    for (const Case& c : cases) {
        c.load();
        EXPECT_EQ(Stored(c.option), c.bytes) << "option " << c.option;
    }
    EXPECT_EQ(o9, EGOption9Settings{});
    EXPECT_EQ(o9.Value2, 100.0f);
    EXPECT_EQ(o33, 65535);
    EXPECT_EQ(std::make_tuple(o65, o83, o85), std::make_tuple(uint8_t{0}, uint8_t{1}, uint8_t{0}));
    EXPECT_EQ(CellStringLength(o11.FileName), 10);
    EXPECT_EQ(o11.Value3, 1970);
    EXPECT_EQ(o43.Value1, 3u);
    EXPECT_TRUE(Sent().empty()) << "a load tells the event generator nothing";
}

// Flag1 to Flag4 take bits 0 to 3 of the first byte, so Flag1 and Flag4 give 1 + 8 = 0x09. Four
// floats follow, which makes 1 + 4 * 4 = 17 bytes.
TEST_F(EGSettingsTest, Option9KeepsItsFlagsAsBitsOfOneByte) {
    EGOption9Settings s;
    s.Flag1 = 1;
    s.Flag4 = 1;
    eg.SetOption9(s);
    const Bytes stored = Stored(9);
    ASSERT_EQ(stored.size(), 17u);
    EXPECT_EQ(stored[0], 0x09);
    EGOption9Settings back;
    eg.GetOption9(back);
    EXPECT_EQ(back, s);

    // An item of one byte, with bits 1 and 2 set. The record still holds Flag1 and Flag4 from the
    // load before, so the load has to clear flags as well as set them.
    Store(9, {0x06});
    eg.GetOption9(back);
    EXPECT_EQ(std::make_tuple(back.Flag1, back.Flag2, back.Flag3, back.Flag4),
              std::make_tuple(uint8_t{0}, uint8_t{1}, uint8_t{1}, uint8_t{0}));
    EXPECT_EQ(back.Value1, 1.0f) << "the values the item lacks keep their defaults";
    EXPECT_EQ(Stored(9).size(), 17u) << "a short item is completed";
}

// The stored form is the flag byte and then second, minute and hour as 16-bit numbers. The date is
// dropped on saving, so 3 March 2005 comes back as 1 January 2000, the date of a default DateTime.
TEST_F(EGSettingsTest, Option40KeepsTheTimeOfDayOnly) {
    EGOption40Settings s;
    s.Flag = 1;
    s.Time = DateTime{15, 30, 14, 3, 3, 2005};
    eg.SetOption40(s);
    EXPECT_EQ(Stored(40), (Bytes{1, 15, 0, 30, 0, 14, 0}));
    EGOption40Settings back;
    eg.GetOption40(back);
    EXPECT_EQ(back.Time, (DateTime{15, 30, 14, 1, 1, 2000}));
}

TEST_F(EGSettingsTest, ALongLogFileNameIsStoredCut) {
    EGLogSettings s;
    const std::string name(2000, 'n');
    s.FileName = CellStringFromText(name.c_str(), static_cast<int32_t>(name.size()));
    eg.SetOption11(s);
    // The name is cut from 2000 to 1024 characters. The other 13 bytes are the fixed part of the
    // record, the same 13 that surround the ten-letter default name in its 23 bytes.
    EXPECT_EQ(Stored(11).size(), 13u + 1024u);
}

TEST_F(EGSettingsTest, ASaveReachesTheEventGeneratorAsTheStoredBytes) {
    Mailbox box;
    // Has to come before the saves: the mailbox receives what is posted to the event generator
    // only once it is listed under that module.
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kEGModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    EGOption43Settings s;
    s.Enumeration = 7;
    EGClient(MessageAddress{}).SetOption43(s);
    EGClient(MessageAddress{}).SetOption33(4);
    const std::vector<CountedPtr<Message>> got = Drain(box);
    ASSERT_EQ(got.size(), 2u);
    auto* option43 = dynamic_cast<EGOption43Message*>(got[0].Get());
    auto* option33 = dynamic_cast<EGOption33Message*>(got[1].Get());
    ASSERT_TRUE(option43 != nullptr && option33 != nullptr);
    // Message ids are not option numbers: option 43 travels as message 33, and option 33 as
    // message 34.
    EXPECT_EQ(option43->id, 33);
    EXPECT_EQ(option43->Settings, s);
    EXPECT_EQ(option33->id, 34);
    EXPECT_EQ(option33->TrailNumber, 4);
}

// Options 9 and 11 go to the sonar module first, then to the event generator.
TEST_F(EGSettingsTest, OptionsNineAndElevenTellTheSonarModuleBeforeTheEventGenerator) {
    // One mailbox serves both modules, because the order between two separate mailboxes could not
    // be seen.
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kEGModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kSNModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    EGOption9Settings o9;
    o9.Flag3 = 1;
    o9.Value4 = -3.5f;
    EGLogSettings log;
    log.FileName = CellStringFromText("Lake.slg", -1);
    log.Value2 = 77;
    EGClient eg{MessageAddress{}};
    eg.SetOption9(o9);
    eg.SetOption11(log);
    eg.SetOption10(EGOption10Settings{});
    const std::vector<CountedPtr<Message>> got = Drain(box);
    // Pairs of module and message id. Option 9 gives the first two, option 11 the next two, and
    // option 10 the last one alone.
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {
        {kSNModule, 21}, {kEGModule, 8}, {kSNModule, 44}, {kEGModule, 38}, {kEGModule, 9}};
    std::vector<std::pair<uint32_t, uint16_t>> order;
    for (const CountedPtr<Message>& m : got) {
        order.emplace_back(m->module, m->id);
    }
    ASSERT_EQ(order, expected) << "option 10 has no other holder";
    auto* sonar9 = dynamic_cast<SNSendEGOption9Message*>(got[0].Get());
    auto* sonar11 = dynamic_cast<SNSendEGLogSettingsMessage*>(got[2].Get());
    ASSERT_TRUE(sonar9 != nullptr && sonar11 != nullptr);
    EXPECT_EQ(sonar9->Record, o9);
    EXPECT_TRUE(CellStringEqual(sonar11->Settings.FileName, log.FileName));
    EXPECT_EQ(sonar11->Settings.Value2, 77u);
    // The two modules have separate codecs for the same record, so a change to the layout in one
    // has to be made in the other too.
    EXPECT_EQ(CodecWritten(kSNModule, *sonar9), CodecWritten(kEGModule, *got[1])) << "the same bytes to both";
    EXPECT_EQ(CodecWritten(kSNModule, *sonar11), CodecWritten(kEGModule, *got[3]));
}

TEST_F(EGSettingsTest, WithoutUnitsASaveOfOptionNineStillStores) {
    EGOption9Settings o9;
    o9.Flag2 = 1;
    eg.SetOption9(o9);
    EXPECT_EQ(Stored(9).size(), 17u);
    EXPECT_EQ(Stored(9)[0], 0x02);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EGSettingsTest, TheHostGivenOptionsKeepTheirOwnRules) {
    double value = 5.0;
    // These calls are static and take the host as their first argument; here it is the default
    // address. The 5.0 given in must be replaced by the default 0.0, which is also stored as eight
    // zero bytes.
    EGClient::LoadOption13({}, value);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(Stored(13), Bytes(8, 0));
    EGClient::SaveOption13({}, 2.5);
    EXPECT_EQ(Stored(13), F64(2.5));
    EGClient::LoadOption13({}, value);
    EXPECT_EQ(value, 2.5);

    EGOption25Settings home;
    // 4.0 lies beyond pi. The save stores it unchecked; the range is tested by the load, which
    // then answers with the default record and does not repair the item.
    home.Latitude = 4.0;
    EGClient::SaveOption25({}, home);
    const Bytes far = Stored(25);
    EGOption25Settings back;
    EGClient::LoadOption25({}, back);
    EXPECT_EQ(back, EGOption25Settings{});
    EXPECT_EQ(Stored(25), far) << "the refused item is left as stored";
    // The limit itself is still accepted, so the range includes pi.
    home.Latitude = std::numbers::pi;
    EGClient::SaveOption25({}, home);
    EGClient::LoadOption25({}, back);
    EXPECT_EQ(back.Latitude, std::numbers::pi);
    // A NaN compares false with any bound, so a check that only asks whether a value is too large
    // or too small would let it through. One bad field refuses the whole record, including the
    // valid latitude.
    home.Longitude = std::nan("");
    EGClient::SaveOption25({}, home);
    EGClient::LoadOption25({}, back);
    EXPECT_EQ(back, EGOption25Settings{});
    EXPECT_EQ(Sent().size(), 0u);

    EGOption27Settings s27;
    EGClient::LoadOption27({}, s27);
    EXPECT_EQ(Stored(27), Bytes(54, 0));
    // Value3 starts at byte 49 and the enumeration at byte 51, both as 16-bit numbers low byte
    // first: FE FF is 0xFFFE, which reads as -2 when signed.
    Bytes item(54, 0);
    item[49] = 0x07;  // value 3
    item[51] = 0xFE;  // the enumeration, -2
    item[52] = 0xFF;
    Store(27, item);
    EGClient::LoadOption27({}, s27);
    EXPECT_EQ(s27.Value3, 7);
    EXPECT_EQ(s27.Enumeration, -2);
}

// Turns one field of a message into a value-initialised argument of the field's type; the field's
// name is not used.
#define QP_TEST_ARG(kind, name) \
    typename kind::type {}
// Expands a table row into a call of the client method, with one such argument for each field.
#define QP_TEST_CALL_POST(client, id, Class, Call, fields) client.Call(QP_EACH_FIELD_COMMA(QP_TEST_ARG, fields));
// Swallows the rows of the kinds that a test does not call.
#define QP_TEST_SKIP(...)

TEST_F(DirectoryTest, WithoutAUnitEveryEGPostReturnsAndQueryValueSaysSo) {
    EGClient eg;
    QP_EG_MESSAGES(eg, QP_TEST_CALL_POST, QP_TEST_SKIP, QP_TEST_SKIP, QP_TEST_SKIP)
    EXPECT_TRUE(Sent().empty());
    int32_t status = 0;
    // With a status argument the call returns 0 and puts the failure in the status; without one,
    // the next call gives the result code as its return value.
    EXPECT_EQ(eg.QueryValue(status), 0u);
    EXPECT_EQ(status, kResultNoSuchMailbox);
    EXPECT_EQ(eg.QueryValue(), kResultNoSuchMailbox);
}

TEST_F(DirectoryTest, NavigationPostsCarryTheirArgumentsUnchanged) {
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kEGModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    const MessageAddress subscriber{{}, {12, 34}};
    EGClient eg{MessageAddress{}};
    // -1 becomes 65535 in 16 bits and must arrive as that number.
    eg.RequestDelayedCallback(500, static_cast<uint16_t>(-1), subscriber);
    eg.NavigateRoute(3, 2, 1);
    const std::vector<CountedPtr<Message>> got = Drain(box);
    ASSERT_EQ(got.size(), 2u);
    auto* callback = dynamic_cast<EGRequestDelayedCallbackMessage*>(got[0].Get());
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(std::tie(callback->Delay, callback->CallbackID, callback->Subscriber),
              std::make_tuple(500u, uint16_t{65535}, subscriber));
    auto* route = dynamic_cast<EGNavigateRouteMessage*>(got[1].Get());
    ASSERT_NE(route, nullptr);
    MemoryStream bytes;
    const MessageCodec* codec = FindMessageCodec(kEGModule, 16);
    ASSERT_NE(codec, nullptr);
    codec->writer(*route, bytes);
    // The first two arguments take two bytes each and the third takes one, five in all. Only the
    // bytes up to the write position belong to the message.
    EXPECT_EQ(Bytes(bytes.Buffer(), bytes.Buffer() + bytes.WritePosition()), (Bytes{3, 0, 2, 0, 1}));
}

// The payload bytes that a default message of the class writes.
template <typename Class>
size_t DefaultPayload() {
    return CodecWritten(kEGModule, *CountedNew<Class>()).size();
}

// Holds functions instantiated for one message class, so that a plain loop can test many types.
struct EGRow {
    uint16_t id;
    void (*round_trip)();
    size_t (*payload)();
};
// Passed for all four kinds of row, so that none is skipped; the dots take up the call name and
// the fields, which a row does not need.
#define QP_EG_TEST_ROW(m, id, Class, ...) EGRow{id, &ExpectRoundTrip<Class>, &DefaultPayload<Class>},
const EGRow kEGRows[] = {QP_EG_MESSAGES(, QP_EG_TEST_ROW, QP_EG_TEST_ROW, QP_EG_TEST_ROW, QP_EG_TEST_ROW)};

// Every one-way id 0 to 46 has its class, in id order, and each class reads
// back what it wrote with sample values; id 2 carries nothing, and the one
// request carries nothing after its reply address.
TEST(EGCatalogue, EveryIdHasAClassWhoseCodecReadsBackWhatItWrote) {
    (void)CountedNew<EGPost3Message>();
    // The message made and dropped just before keeps anything a first allocation leaves behind out
    // of this baseline, which the last check compares with to find leaks.
    const int32_t heap = HeapUsage();
    // Must stop the test on failure, since the loop below indexes the rows up to 46.
    ASSERT_EQ(std::size(kEGRows), 47u);
    for (uint16_t id = 0; id < 47; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(kEGRows[id].id, id);
        kEGRows[id].round_trip();
    }
    EXPECT_EQ(kEGRows[2].payload(), 0u);
    EXPECT_EQ(kEGRows[1].payload(), 4u);
    ExpectRoundTrip<EGQueryValueRequest>();
    EXPECT_EQ(CodecWritten(kEGModule, *CountedNew<EGQueryValueRequest>()).size(), 0u);
    // 47 is the first number after the one-way ids, so a message added at the end of the table
    // changes this check and the count above.
    EXPECT_EQ(FindMessageCodec(kEGModule, 47), nullptr);
    EXPECT_EQ(FindMessageCodec(kEGModule, 10001), nullptr);
    EXPECT_EQ(HeapUsage(), heap);
}

}  // namespace
}  // namespace qp::testing
