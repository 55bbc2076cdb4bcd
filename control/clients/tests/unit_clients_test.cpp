// The unit module clients on a host without units and against a stand-in unit
// module on this host, and their settings calls over this host's data store.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "control/clients/gm_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/module13_client.h"
#include "control/clients/module21_client.h"
#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/te_client.h"
#include "control/clients/tests/settings_store_test.h"
#include "control/clients/tests/stand_in_module_test.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

// Every posting call of a table with empty arguments.
#define QP_TEST_ARG(kind, name) \
    typename kind::type {}
// Each table row becomes one call with value-initialised arguments: zero numbers, empty texts and
// empty addresses. The id and class of the row are ignored here, so only the client method and its
// parameter types are exercised.
#define QP_TEST_CALL_POST(client, id, Class, Call, fields) client.Call(QP_EACH_FIELD_COMMA(QP_TEST_ARG, fields));
#define QP_TEST_SKIP(...)
// A table takes one macro for each kind of row, in the order posts, notices, settings, requests.
// Passing the skip macro for the last three leaves only the posting calls.
#define QP_TEST_POSTS(client, TABLE) TABLE(client, QP_TEST_CALL_POST, QP_TEST_SKIP, QP_TEST_SKIP, QP_TEST_SKIP)

TEST_F(DirectoryTest, WithoutAUnitEveryPostReturnsAndNothingLeaves) {
    GMClient gm;
    KYClient ky;
    Module13Client module13;
    Module21Client module21;
    TEClient te;
    QP_TEST_POSTS(gm, QP_GM_MESSAGES)
    QP_TEST_POSTS(ky, QP_KY_MESSAGES)
    QP_TEST_POSTS(module13, QP_MODULE13_MESSAGES)
    QP_TEST_POSTS(module21, QP_MODULE21_MESSAGES)
    QP_TEST_POSTS(te, QP_TE_MESSAGES)
    GPClient gp;
    NVClient nv;
    MSClient ms;
    QP_TEST_POSTS(gp, QP_GP_MESSAGES)
    QP_TEST_POSTS(nv, QP_NV_MESSAGES)
    QP_TEST_POSTS(ms, QP_MS_MESSAGES)
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(te.IsLocal()) << "no provider: this host, slot 65535";
}

// The output arguments start with values other than the fallbacks, so each expectation shows that
// the failed call really wrote its fallback: an empty text, 0xFFFFFFFF for the two IDs and a
// default version.
TEST_F(DirectoryTest, WithoutAUnitEveryRequestAnswers10000WithItsFallbacks) {
    TEClient te;
    CellString name = CellStringFromText("old", -1);
    CellString stamp = CellStringFromText("old", -1);
    uint32_t product = 1;
    uint32_t project = 2;
    ComponentVersion version{1, 2, 3};
    EXPECT_EQ(te.GetProductInfo(name, product, project, version, stamp), kResultNoSuchMailbox);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(CellStringLength(stamp), 0);
    EXPECT_EQ(product, 0xFFFFFFFFu);
    EXPECT_EQ(project, 0xFFFFFFFFu);
    EXPECT_EQ(version, ComponentVersion{});

    uint8_t address_lines = 7;
    uint8_t data_lines = 8;
    uint16_t device = 9;
    // Unlike the other requests here, this one writes no fallback when it fails. A caller has to
    // look at the result before using the three values, since they may still be what it passed in.
    EXPECT_EQ(te.RAMTest(address_lines, data_lines, device), kResultNoSuchMailbox);
    EXPECT_EQ(std::tie(address_lines, data_lines, device), std::make_tuple(uint8_t{7}, uint8_t{8}, uint16_t{9}))
        << "left as they were";

    CellString serial = CellStringFromText("old", -1);
    float voltage = 1;
    float temperature = 1;
    // All three numbers start at 1 because their fallback is 0; starting at 0 would hide a call
    // that wrote nothing.
    uint32_t value = 1;
    EXPECT_EQ(te.GetSerialNumber(serial), kResultNoSuchMailbox);
    EXPECT_EQ(te.GetPowerSupplyVoltage(voltage), kResultNoSuchMailbox);
    EXPECT_EQ(te.GetThermistorTemperature(temperature), kResultNoSuchMailbox);
    EXPECT_EQ(te.GetTestValue(value), kResultNoSuchMailbox);
    EXPECT_EQ(CellStringLength(serial), 0);
    EXPECT_EQ(std::tie(voltage, temperature, value), std::make_tuple(0.0f, 0.0f, 0u));
    EXPECT_EQ(te.GPSTest(), kResultNoSuchMailbox);
    EXPECT_EQ(te.WaitForIdle(), kResultNoSuchMailbox);
    EXPECT_EQ(te.SelfTest(), kResultNoSuchMailbox);
}

// A unit's test module on this host.
class TEUnitTest : public StandInModuleTest {
protected:
    TEUnitTest() { Serve(kTEModule); }

    // Answers a product-information request with status.
    void AnswerProductInfo(uint32_t status) {
        // The handler runs later on the server thread, after this method has returned, so status
        // is captured by value. A reference to the parameter would dangle by then.
        ServeNext([status](CountedPtr<Message>& message) {
            // The cast doubles as a check of the message's class. On a mismatch the assertion
            // leaves the handler at once, and this handler then sends no answer.
            auto* request = dynamic_cast<TEGetProductInfoRequest*>(message.Get());
            ASSERT_NE(request, nullptr);
            // The callback fills in the result fields, and what it returns becomes the status that
            // the client call hands back.
            AnswerRequest(*request, [&](TEProductInfoReply& reply) {
                reply.ProductName = CellStringFromText("Unit A7", -1);
                reply.ProductID = 310;
                reply.ProjectID = 77;
                reply.Version = {4, 10, 2};
                reply.Timestamp = CellStringFromText("Mar 3 2005 10:00", -1);
                return status;
            });
        });
    }
};

// The request blocks its caller, so the server thread must be started before each call. It serves
// a single message, and it is joined before the next start because all the rounds share one thread
// object.
TEST_F(TEUnitTest, ARequestTakesTheUnitsAnswer) {
    TEClient te;
    CellString name;
    CellString stamp;
    uint32_t product = 0;
    uint32_t project = 0;
    ComponentVersion version;
    AnswerProductInfo(0);
    EXPECT_EQ(te.GetProductInfo(name, product, project, version, stamp), 0);
    server_thread.Join();
    EXPECT_TRUE(CellStringEqual(name, CellStringFromText("Unit A7", -1)));
    EXPECT_EQ(product, 310u);
    EXPECT_EQ(project, 77u);
    EXPECT_EQ(version, (ComponentVersion{4, 10, 2}));
    EXPECT_TRUE(CellStringEqual(stamp, CellStringFromText("Mar 3 2005 10:00", -1)));

    // The reply carries the same fields as before, 310 and 77 among them, but a status other than
    // 0. The client passes on the 5 and replaces all the outputs with the fallbacks of a request
    // that found no unit.
    AnswerProductInfo(5);
    EXPECT_EQ(te.GetProductInfo(name, product, project, version, stamp), 5) << "the unit's status";
    server_thread.Join();
    EXPECT_EQ(CellStringLength(name), 0) << "whatever the reply carried";
    EXPECT_EQ(product, 0xFFFFFFFFu);
    EXPECT_EQ(project, 0xFFFFFFFFu);
    EXPECT_EQ(version, ComponentVersion{});

    ServeNext([](CountedPtr<Message>& message) {
        auto* request = dynamic_cast<TEGetPowerSupplyVoltageRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        AnswerRequest(*request, [](TEPowerSupplyVoltageReply& reply) {
            reply.Voltage = 12.5f;
            return 0;
        });
    });
    float voltage = 0;
    EXPECT_EQ(te.GetPowerSupplyVoltage(voltage), 0);
    server_thread.Join();
    // 12.5 has an exact binary form, so comparing floats for equality holds here.
    EXPECT_EQ(voltage, 12.5f);

    ServeNext([](CountedPtr<Message>& message) {
        auto* request = dynamic_cast<TESelfTestRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        // This request has no results beyond its status, so the client returns the 3 directly and
        // there are no outputs to reset.
        AnswerRequest(*request, [](TESelfTestReply&) { return 3; });
    });
    EXPECT_EQ(te.SelfTest(), 3);
    server_thread.Join();
}

TEST_F(TEUnitTest, AReplyOfAnotherIdIsRefused) {
    TEClient te;
    ServeNext([](CountedPtr<Message>& message) {
        auto* request = dynamic_cast<TEGPSTestRequest*>(message.Get());
        ASSERT_NE(request, nullptr);
        // The reply goes to the request's own reply address and so ends the caller's wait, but it
        // is of the self-test's class. The client has to tell the two apart even though neither
        // carries anything but a status.
        PostNewReply<TESelfTestReply>(request->reply, 0);
    });
    EXPECT_EQ(te.GPSTest(), kResultUnexpectedReply);
    server_thread.Join();
}

// Posts do not wait for an answer, so no server thread is needed: the messages stay queued in the
// two mailboxes until they are drained.
TEST_F(DirectoryTest, PostsReachTheModulesMailboxWithTheirFields) {
    Mailbox ky_box;
    Mailbox module21_box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kKYModule, 128, MailboxAddress(ky_box), {1, 0, 0}), 0);
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kModule21, 128, MailboxAddress(module21_box), {1, 0, 0}), 0);
    // This address only travels as a field of the messages. Nothing in the test is posted to it.
    const MessageAddress subscriber{{}, {12, 34}};
    KYClient(MessageAddress{}).RequestKeyUpdate(6, subscriber);
    KYClient(MessageAddress{}).CancelKeyUpdate(7, subscriber);
    Module21Client(MessageAddress{}).SendRequestB(9, MPosition{-1, 2}, DateTime{}, 44u, subscriber);

    const std::vector<CountedPtr<Message>> keys = Drain(ky_box);
    // Both posts go to one mailbox and are drained in posting order, which is why the first must
    // be the request and the second the cancellation.
    ASSERT_EQ(keys.size(), 2u);
    auto* request = dynamic_cast<KYRequestKeyUpdateMessage*>(keys[0].Get());
    auto* cancel = dynamic_cast<KYCancelKeyUpdateMessage*>(keys[1].Get());
    ASSERT_TRUE(request != nullptr && cancel != nullptr);
    EXPECT_EQ(std::tie(request->RequestID, request->Subscriber), std::make_tuple(uint16_t{6}, subscriber));
    EXPECT_EQ(cancel->RequestID, 7);

    const std::vector<CountedPtr<Message>> results = Drain(module21_box);
    ASSERT_EQ(results.size(), 1u);
    auto* b = dynamic_cast<Module21RequestB*>(results[0].Get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::tie(b->RequestID, b->Position.MLat, b->Position.MLon, b->Parameter),
              std::make_tuple(uint16_t{9}, -1, 2, 44u));
}

// The settings calls over this host's data store, with and without a general
// manager to carry them to.
class UnitSettingsTest : public SettingsStoreTest {};

// A get also writes: when the item is missing, the default is returned and stored in its wire
// form, two bytes for the language and one for the flag. Both variables start with a value other
// than the default.
TEST_F(UnitSettingsTest, AGetOnAnEmptyStoreAnswersTheDefaultsAndStoresThem) {
    GMClient gm;
    int32_t language = 9;
    gm.GetLanguage(language);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(Stored(kGMLanguageOption), Bytes({0, 0}));
    uint8_t flag = 0;
    gm.GetOption44(flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Stored(kGMOption44Option), Bytes({1}));
    EXPECT_TRUE(Sent().empty()) << "a get tells the module nothing";
}

TEST_F(UnitSettingsTest, ASetIsWhatTheNextGetAnswersEvenWithoutAGeneralManager) {
    GMClient gm;
    gm.SetLanguage(70000);
    // 70000 is 0x11170. Only the low 16 bits, 0x1170, are stored, low byte first, so the next get
    // answers 4464 and not the value that was set.
    EXPECT_EQ(Stored(kGMLanguageOption), Bytes({0x70, 0x11}));
    int32_t language = 0;
    gm.GetLanguage(language);
    EXPECT_EQ(language, 4464);

    // The stored 16 bits are read as signed, so 0xFFFF widens to -1 rather than 65535.
    Store(kGMLanguageOption, {0xFF, 0xFF});
    gm.GetLanguage(language);
    EXPECT_EQ(language, -1);

    gm.SetOption44(0);
    uint8_t flag = 1;
    gm.GetOption44(flag);
    EXPECT_EQ(flag, 0);
}

TEST_F(UnitSettingsTest, ASetCarriesTheValueToTheGeneralManager) {
    Mailbox gm_box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGMModule, 128, MailboxAddress(gm_box), {1, 0, 0}), 0);
    GMClient(MessageAddress{}).SetLanguage(70000);
    const std::vector<CountedPtr<Message>> sent = Drain(gm_box);
    ASSERT_EQ(sent.size(), 1u);
    auto* message = dynamic_cast<GMSetLanguageMessage*>(sent[0].Get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Language, 70000) << "in memory the whole value; its low 16 bits on a link";
}

// The single byte is not taken as a 5. With half the value missing the whole field falls back to
// its default 0, and the item is rewritten at its full two bytes.
TEST_F(UnitSettingsTest, AShortItemIsReadAsFarAsItGoesAndCompleted) {
    Store(kGMLanguageOption, {0x05});
    int32_t language = 9;
    GMClient().GetLanguage(language);
    EXPECT_EQ(language, 0) << "a 16-bit value cut in half is not read";
    EXPECT_EQ(Stored(kGMLanguageOption), Bytes({0, 0}));
}

// A record of several fields, as the settings of other unit modules are.
struct RecordClient : UnitClient {
    RecordClient() : UnitClient(kGMModule, {}) {}
    using Kinds = std::tuple<WireBool, WireU16, WireEnum16>;
    // Kinds fixes the order and width of the fields: one byte, then two 16-bit values, five bytes
    // in all. The defaults 1, 1024 and -3 are therefore stored as 01, 00 04, FD FF.
    static void Get(uint32_t option, uint8_t& flag, uint16_t& count, int32_t& level) {
        LoadSetting<Kinds>(option, std::tie(flag, count, level), std::make_tuple(1, 1024, -3));
    }
};

// With 00 02 stored, the flag is read as 0, but the count has only one of its two bytes and
// becomes 1024, and the level becomes -3. With a third byte the count is complete and reads as 2.
// In the six-byte case everything is read and the extra AA stays in the item.
TEST_F(UnitSettingsTest, AShortRecordKeepsTheFieldsReadInFullAndTheDefaultsOfTheRest) {
    struct Case {
        Bytes stored;
        uint8_t flag;
        uint16_t count;
        int32_t level;
        Bytes after;
    };
    const Case cases[] = {
        {{}, 1, 1024, -3, {0x01, 0x00, 0x04, 0xFD, 0xFF}},
        {{0x07}, 1, 1024, -3, {0x01, 0x00, 0x04, 0xFD, 0xFF}},
        {{0x00, 0x02}, 0, 1024, -3, {0x00, 0x00, 0x04, 0xFD, 0xFF}},
        {{0x00, 0x02, 0x00}, 0, 2, -3, {0x00, 0x02, 0x00, 0xFD, 0xFF}},
        {{0x00, 0x02, 0x00, 0xFF, 0xFF, 0xAA}, 0, 2, -1, {0x00, 0x02, 0x00, 0xFF, 0xFF, 0xAA}},
    };
    // An option of its own for each case: an item keeps its length when it is
    // written shorter.
    uint32_t option = 150;
    for (const Case& c : cases) {
        // The stored lengths 0, 1, 2, 3 and 6 all differ, so the length alone names the failing
        // case.
        SCOPED_TRACE(c.stored.size());
        ++option;
        // The empty case stores nothing, so it covers a missing item and not one of length zero.
        if (!c.stored.empty()) {
            Store(option, c.stored);
        }
        // No case expects a 9, so an output left unwritten cannot pass.
        uint8_t flag = 9;
        uint16_t count = 9;
        int32_t level = 9;
        RecordClient::Get(option, flag, count, level);
        EXPECT_EQ(std::tie(flag, count, level), std::tie(c.flag, c.count, c.level));
        EXPECT_EQ(Stored(option), c.after);
    }
}

}  // namespace
}  // namespace qp::testing
