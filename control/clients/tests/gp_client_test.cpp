// The GPS module's messages as bytes, its notices as a unit sends them, its
// client with and without a unit, and its four settings records over this
// host's data store.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <tuple>
#include <vector>

#include "control/clients/eg_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/se_client.h"
#include "control/clients/tests/settings_store_test.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

// A fix whose every field differs from its neighbours.
const Bytes kFixBytes = Concat(
    {Hex("01 01 00 01 00"), F64(0.5), F64(-1.0), F64(100.0), F64(2.5), F64(180.0), F64(4.0), Hex("01 04030201")});

// On the wire the fix is five flag bytes, six doubles, one more flag and a 32-bit number: 5 + 48 +
// 1 + 4 = 58 bytes. AltitudeValid and SimulatorOn are left at 0, so two neighbouring flags that
// changed places would show in most positions.
TEST(GPMessages, AFixTravelsWithItsTrailingFlagAfterThePositionError) {
    GPSFixRecord fix;
    fix.LeadFlag = 1;
    fix.PositionValid = 1;
    fix.DGPSUsed = 1;
    fix.Position = {0.5, -1.0};
    fix.Altitude = 100.0;
    fix.Speed = 2.5;
    fix.Track = 180.0;
    fix.PositionError = 4.0;
    fix.TrailFlag = 1;
    fix.TrailValue = 0x01020304;
    // The request id goes in front of the fix, low byte first, so 0x0102 is written as 02 01.
    EXPECT_EQ(CodecWritten(kGPModule, *NewMessage<GPGPSUpdateMessage>(uint16_t{0x0102}, fix)),
              Concat({Hex("0201"), kFixBytes}));

    Bytes peer = Concat({Hex("0900"), kFixBytes});
    // Two bytes of request id come first, so index 3 is the second flag, PositionValid. Any
    // non-zero byte counts as set and is normalised to 1.
    peer[3] = 5;
    CountedPtr<GPGPSUpdateMessage> back = ReadAs<GPGPSUpdateMessage>(peer);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->RequestID, 9);
    EXPECT_EQ(std::tie(back->Fix.LeadFlag, back->Fix.PositionValid, back->Fix.AltitudeValid, back->Fix.DGPSUsed,
                       back->Fix.SimulatorOn, back->Fix.TrailFlag),
              std::make_tuple(uint8_t{1}, uint8_t{1}, uint8_t{0}, uint8_t{1}, uint8_t{0}, uint8_t{1}))
        << "a flag byte of 5 reads as 1";
    EXPECT_EQ(std::tie(back->Fix.Position.RLat, back->Fix.Position.RLon, back->Fix.Altitude, back->Fix.Speed,
                       back->Fix.Track, back->Fix.PositionError),
              std::make_tuple(0.5, -1.0, 100.0, 2.5, 180.0, 4.0));
    EXPECT_EQ(back->Fix.TrailValue, 0x01020304u);

    // Cut inside the altitude: what is read stays, the rest as it was, but
    // the last value reads as 0.
    ChunkedStream s(Bytes(kFixBytes.begin(), kFixBytes.begin() + 25), 5);
    // 25 bytes hold the five flags, both coordinates (up to byte 21) and half of the altitude.
    // Speed and TrailValue get values that no default would give, to tell a field left alone from
    // one that was written.
    GPSFixRecord cut;
    cut.Speed = 7.0;
    cut.TrailValue = 99;
    WireGPSFixRecord::Read(s, cut);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(cut.Position.RLon, -1.0);
    EXPECT_EQ(cut.Speed, 7.0);
    // Unlike Speed, the last value is overwritten even though the stream has already failed; the
    // 99 does not survive.
    EXPECT_EQ(cut.TrailValue, 0u);
}

// A satellites notice of count visible satellites: channel i and satellite i
// carry i in their numbers.
Bytes SatelliteNotice(uint16_t count) {
    Bytes bytes = Hex("0300");
    // Each channel takes seven bytes: three single bytes, then two 16-bit numbers, i + 1 and 30 +
    // i.
    for (uint8_t i = 0; i < 12; ++i) {
        bytes.insert(bytes.end(), {1, static_cast<uint8_t>(i % 2), 0, static_cast<uint8_t>(i + 1), 0,
                                   static_cast<uint8_t>(30 + i), 0});
    }
    // The five floats are 1.5, 2, 0.625, 1 and 3. The count follows them low byte first, so that
    // 0xFFFF can be sent as well.
    bytes = Concat({bytes,
                    Hex("0000c03f 00000040 0000203f 0000803f 00004040"),
                    {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}});
    // Writes 12 satellites whatever the count says, each as a 16-bit number and two doubles, 18
    // bytes. The first double is ten times the index, so the last entry carries 110.
    for (uint8_t i = 0; i < 12; ++i) {
        bytes = Concat({bytes, {static_cast<uint8_t>(i + 1), 0}, F64(i * 10.0), F64(45.0)});
    }
    return bytes;
}

TEST(GPMessages, ASatellitesNoticeCarries12Channels5DOPsACountAnd12Satellites) {
    const Bytes five = SatelliteNotice(5);
    // Guards the builder itself: 2 + 84 + 20 + 2 + 216 = 324 bytes. With a wrong length here the
    // checks below would say nothing about the codec.
    ASSERT_EQ(five.size(), 2u + 12 * 7 + 5 * 4 + 2 + 12 * 18);
    CountedPtr<GPSatUpdateMessage> notice = ReadAs<GPSatUpdateMessage>(five);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->RequestID, 3);
    EXPECT_EQ(notice->Channels[0], (GPChannel{1, 0, 0, 1, 30}));
    EXPECT_EQ(notice->Channels[11], (GPChannel{1, 1, 0, 12, 41}));
    EXPECT_EQ(std::tie(notice->GDOP, notice->PDOP, notice->HDOP, notice->VDOP, notice->TDOP),
              std::make_tuple(1.5f, 2.0f, 0.625f, 1.0f, 3.0f));
    EXPECT_EQ(notice->NumVisibleSatellites, 5);
    EXPECT_EQ(GPVisibleSatelliteCount(*notice), 5u);
    EXPECT_EQ(notice->Satellites[11].PRN, 12) << "all 12 entries travel, also when fewer are visible";
    EXPECT_EQ(notice->Satellites[11].Azimuth, 110.0);
    EXPECT_EQ(CodecWritten(kGPModule, *notice), five);

    struct Case {
        uint16_t reported;
        size_t described;
    };
    // 12 is the last count that fits the array and 13 the first that does not. Code that walks the
    // satellites has to take its limit from GPVisibleSatelliteCount, since NumVisibleSatellites
    // may exceed the 12 entries there are.
    for (const Case& c : {Case{0, 0}, Case{12, 12}, Case{13, 12}, Case{0xFFFF, 12}}) {
        CountedPtr<GPSatUpdateMessage> read = ReadAs<GPSatUpdateMessage>(SatelliteNotice(c.reported));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->NumVisibleSatellites, c.reported) << "the count is kept as the unit sent it";
        EXPECT_EQ(GPVisibleSatelliteCount(*read), c.described) << c.reported;
    }

    // One byte too few is enough for the codec to give no message at all, whereas reading a bare
    // fix record above keeps the fields that arrived.
    Bytes cut = five;
    cut.pop_back();
    EXPECT_EQ(CodecReadBack(kGPModule, 3, cut), nullptr) << "a notice cut short is refused";
}

// The code 02 00 01 00 is 0x00010002. Narrowed to 16 bits it loses its upper half and becomes 2,
// so the message has to keep all 32 bits. The flag byte after it is sent as 02 and reads as 1.
TEST(GPMessages, TheDGPSStatusKeepsItsFull32BitCode) {
    CountedPtr<GPDGPSStatusUpdateMessage> status =
        ReadAs<GPDGPSStatusUpdateMessage>(Hex("0700 02000100 02 0a00 0b00 0c00 0d00 0e00 0000c842"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Status, 0x00010002u);
    EXPECT_EQ(static_cast<int16_t>(status->Status), 2) << "what the event reports";
    EXPECT_EQ(std::tie(status->RequestID, status->InformationValid, status->AgeOfLastCorrections, status->StationID,
                       status->SignalStrength, status->SNR, status->BitRate, status->Frequency),
              std::make_tuple(uint16_t{7}, uint8_t{1}, uint16_t{10}, uint16_t{11}, uint16_t{12}, uint16_t{13},
                              uint16_t{14}, 100.0f));
}

TEST(GPMessages, CommandsAndRecordsInTheirWireForms) {
    struct Case {
        const char* name;
        CountedPtr<Message> message;
        Bytes wire;
    };
    // Dates travel as six 16-bit numbers from second to year, so D6 07 is 2006. The subscriber's
    // address takes eight bytes: 16 and 32 bits for the host, then 5 and 6 in 16 bits each. The
    // defaults of option 81 are two 16-bit numbers, 0 and 1000, and four 32-bit ones: 400, 30000,
    // 120000 and 10.
    const Case cases[] = {
        {"initialize",
         NewMessage<GPInitializeMessage>(RPosition{0.5, -1.0}, 100.0, uint8_t{1}, DateTime{1, 2, 3, 4, 5, 2006}),
         Concat({F64(0.5), F64(-1.0), F64(100.0), Hex("01 0100 0200 0300 0400 0500 d607")})},
        {"local time", NewMessage<GPSetLocalTimeMessage>(DateTime{}), Hex("0000 0000 0000 0100 0100 d007")},
        {"subscription", NewMessage<GPRequestSatUpdateMessage>(uint16_t{0x0102}, MessageAddress{{0, 0}, {5, 6}}),
         Hex("0201 0000 00000000 0500 0600")},
        {"option 23 defaults", NewMessage<GPSetOption23Message>(GPOption23Setting{}),
         Concat({F64(0.0), F64(0.0), F64(0.0), Hex("73ade8fd71b95540"), F64(0.0), Hex("00 01")})},
        {"option 81 defaults", NewMessage<GPSetOption81Message>(GPOption81Setting{}),
         Hex("0000 e803 90010000 30750000 c0d40100 0a000000")},
        {"message 20", NewMessage<GPMessage20>(uint16_t{1}, uint16_t{2}, uint16_t{3}, 1.0f),
         Hex("0100 0200 0300 0000803f")},
        {"message 30", NewMessage<GPMessage30>(RPosition{-0.5, 2.0}, uint8_t{1}, 1.0f, 2.0f, 0.5f, uint8_t{0}),
         Concat({F64(-0.5), F64(2.0), Hex("01 0000803f 00000040 0000003f 00")})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodecWritten(kGPModule, *c.message), c.wire) << c.name;
    }
    // Compared exactly and not within a tolerance, because the constant is also sent and stored as
    // its eight bytes.
    EXPECT_EQ(kGPOption23FourthValue, 86.8975825092546);
}

TEST_F(DirectoryTest, WithoutAUnitGPRequestsAnswer10000WithTheirFallbacks) {
    GPClient gp;
    // Starts with a time that is not the default, so the check shows that a failed request resets
    // it and does not leave the old time standing.
    DateTime time{1, 2, 3, 4, 5, 2006};
    EXPECT_EQ(gp.GetLocalTime(time), kResultNoSuchMailbox);
    EXPECT_EQ(time, DateTime{}) << "00:00:00 on 1 January 2000";
    // Both flags start at 1, which brings out the difference: the first request sets its flag to 0
    // when nobody answers, the second does not touch it.
    uint8_t first = 1;
    uint8_t second = 1;
    gp.Request10001(first);
    gp.Request10002(second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "left as the caller gave it";
    EXPECT_TRUE(Sent().empty());
}

// A unit's GPS module on this host, served on a thread one message at a time.
class GPUnitTest : public DirectoryTest {
protected:
    GPUnitTest() {
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kGPModule, 128, MailboxAddress(mailbox), {1, 0, 0}), 0);
    }
    // The thread uses the mailbox through this object, so it has to end before the members are
    // destroyed.
    ~GPUnitTest() override { server.Join(); }

    // Prepares the answer to one request and returns at once; call it before the client's request,
    // once for each request. The number that fill returns becomes the result the client sees.
    template <typename Request>
    void Answer(std::function<uint32_t(typename Request::Reply&)> fill) {
        // Waits for the previous answer to finish, so that two threads never take from the mailbox
        // together and the thread object is free to start again.
        server.Join();
        // fill is captured by value, because Answer has returned by the time the request arrives.
        // What fill itself refers to must live until the request is answered.
        ASSERT_TRUE(server.Start("gp", [this, fill] {
            // The wait has a limit, so the thread ends and can be joined even if no request comes.
            // A failed ASSERT leaves only this lambda, not the test.
            ASSERT_EQ(MailboxWait(mailbox, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(mailbox, message), 0);
            auto* request = dynamic_cast<Request*>(message.Get());
            ASSERT_NE(request, nullptr);
            AnswerRequest(*request, fill);
        }));
    }

    Mailbox mailbox;
    platform::Thread server;
};

TEST_F(GPUnitTest, RequestsTakeTheUnitsAnswer) {
    GPClient gp;
    const DateTime unit_time{30, 15, 12, 24, 12, 2005};
    DateTime time;
    Answer<GPGetLocalTimeMessage>([&](GPLocalTimeReplyMessage& reply) {
        reply.LocalTime = unit_time;
        return 0u;
    });
    EXPECT_EQ(gp.GetLocalTime(time), 0);
    EXPECT_EQ(time, unit_time);

    // The reply carries a valid time together with the result 3. The client passes on the 3 and
    // drops the time, and the earlier answer still in the variable is reset too.
    Answer<GPGetLocalTimeMessage>([&](GPLocalTimeReplyMessage& reply) {
        reply.LocalTime = unit_time;
        return 3u;
    });
    EXPECT_EQ(gp.GetLocalTime(time), 3) << "the unit's result";
    EXPECT_EQ(time, DateTime{});

    uint8_t flag = 0;
    Answer<GPFlagQuery1Message>([](GPFlagQuery1ReplyMessage& reply) {
        reply.Flag = 1;
        return 0u;
    });
    gp.Request10001(flag);
    EXPECT_EQ(flag, 1);
    Answer<GPFlagQuery2Message>([](GPFlagQuery2ReplyMessage& reply) {
        reply.Flag = 0;
        return 0u;
    });
    // The flag is still 1 from the request before, so a 0 can only come from this reply.
    gp.Request10002(flag);
    EXPECT_EQ(flag, 0);
}

// Adds nothing to the settings fixture but a name of its own for these tests; each test makes its
// own client.
class GPSettingsTest : public SettingsStoreTest {};

TEST_F(GPSettingsTest, AGetOnAnEmptyStoreAnswersTheDefaultsAndStoresThem) {
    GPClient gp;
    // Here and below, the variables start with something other than the default, so that a get
    // that wrote nothing would fail.
    uint8_t pinning = 1;
    gp.GetPinning(pinning);
    EXPECT_EQ(pinning, 0);
    EXPECT_EQ(Stored(kGPPinningOption), Hex("00"));

    uint8_t enabled = 0;
    gp.GetOption80(enabled);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(Stored(kGPOption80Option), Hex("01"));

    GPOption23Setting option23;
    option23.Values.fill(1.0);
    gp.GetOption23(option23);
    EXPECT_EQ(option23, GPOption23Setting{});
    // The comparison above uses the type's own default and would follow it if it changed; this one
    // pins the value itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(option23.Values[3]), 0x4055B971FDE8AD73u) << "bit for bit";
    // Five doubles and two flag bytes: 5 * 8 + 2 = 42.
    EXPECT_EQ(Stored(kGPOption23Option).size(), 42u);

    GPOption81Setting option81{5, 5, 5, 5, 5, 5};
    gp.GetOption81(option81);
    EXPECT_EQ(option81, GPOption81Setting{});
    EXPECT_EQ(Stored(kGPOption81Option), Hex("0000 e803 90010000 30750000 c0d40100 0a000000"));
    EXPECT_TRUE(Sent().empty()) << "a get tells the module nothing";
}

TEST_F(GPSettingsTest, AStoredOption81OfItsFirstFourBytesIsCompletedAndWrittenBack) {
    GPClient gp;
    // FE FF is -2 and 0A 00 is 10. These two 16-bit numbers are kept, and the four 32-bit numbers
    // that the item lacks come from the defaults, in the answer and in the store alike.
    Store(kGPOption81Option, Hex("feff 0a00"));
    GPOption81Setting option81;
    gp.GetOption81(option81);
    EXPECT_EQ(option81, (GPOption81Setting{-2, 10, 400, 30000, 120000, 10}));
    EXPECT_EQ(Stored(kGPOption81Option), Hex("feff 0a00 90010000 30750000 c0d40100 0a000000"));

    // A whole record reads as stored; a short pinning item is written back.
    Store(kGPOption81Option, Hex("0100 0200 03000000 04000000 05000000 06000000"));
    gp.GetOption81(option81);
    EXPECT_EQ(option81, (GPOption81Setting{1, 2, 3, 4, 5, 6}));
    // An item that exists but holds no bytes is treated like a short one: the default is answered
    // and stored.
    Store(kGPPinningOption, {});
    uint8_t pinning = 1;
    gp.GetPinning(pinning);
    EXPECT_EQ(pinning, 0);
    EXPECT_EQ(Stored(kGPPinningOption), Hex("00"));
}

TEST_F(GPSettingsTest, ASetIsKeptAndCarriedToTheModule) {
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGPModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    GPClient gp;
    GPOption23Setting option23;
    option23.Values[0] = -3.0;
    // The reverse of the default flags, which are 0 and 1, so two flags in the wrong order would
    // be noticed.
    option23.Flags = {1, 0};
    gp.SetPinning(1);
    gp.SetOption23(option23);
    gp.SetOption80(0);
    EXPECT_EQ(Stored(kGPPinningOption), Hex("01"));
    EXPECT_EQ(Stored(kGPOption80Option), Hex("00"));
    GPOption23Setting read23;
    gp.GetOption23(read23);
    EXPECT_EQ(read23, option23);

    const std::vector<CountedPtr<Message>> sent = Drain(box);
    // Three sets give three messages; the get in between posted nothing.
    ASSERT_EQ(sent.size(), 3u);
    auto* pinning = dynamic_cast<GPSetPinningMessage*>(sent[0].Get());
    auto* carried23 = dynamic_cast<GPSetOption23Message*>(sent[1].Get());
    auto* option80 = dynamic_cast<GPSetOption80Message*>(sent[2].Get());
    ASSERT_TRUE(pinning != nullptr && carried23 != nullptr && option80 != nullptr);
    EXPECT_EQ(pinning->PinningOn, 1);
    EXPECT_EQ(carried23->Setting, option23);
    EXPECT_EQ(option80->Enabled, 0);
}

// The event generator and the GPS module of this host share one mailbox, so
// that the order of their messages shows.
TEST_F(GPSettingsTest, Option81ReachesTheEventGeneratorBeforeTheGPSModule) {
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kEGModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGPModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    const GPOption81Setting option81{-1, 2, 3, 4, 5, 6};
    GPClient().SetOption81(option81);
    EXPECT_EQ(Stored(kGPOption81Option), Hex("ffff 0200 03000000 04000000 05000000 06000000"));

    const std::vector<CountedPtr<Message>> sent = Drain(box);
    // Stops the test before the indexing below if one of the two modules was not told. The casts
    // then check the order, since each position must hold the message class of its own module.
    ASSERT_EQ(sent.size(), 2u);
    auto* to_eg = dynamic_cast<EGSendGPSettingsMessage*>(sent[0].Get());
    auto* to_gp = dynamic_cast<GPSetOption81Message*>(sent[1].Get());
    ASSERT_TRUE(to_eg != nullptr && to_gp != nullptr);
    EXPECT_EQ(to_eg->Setting, option81);
    EXPECT_EQ(to_gp->Setting, option81);
}

TEST_F(GPSettingsTest, TheSerialOption20ReachesTheGPSModuleBeforeTheSerialModule) {
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kGPModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kSEModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    SEOption20Settings option20;
    // The two changed fields lie at opposite ends of the stored form, the FF FF at its start and
    // the 01 in its last byte, so a field that is lost or added between them shifts the end.
    option20.Block1.Selection = -1;
    option20.Block2.Flag5 = 1;
    SEClient().SetOption20Settings(option20);
    EXPECT_EQ(Stored(kSEOption20Option), Hex("ffff 00 00 01 0300 00 00 00 00 00 00 01"));

    const std::vector<CountedPtr<Message>> sent = Drain(box);
    ASSERT_EQ(sent.size(), 2u);
    auto* to_gp = dynamic_cast<GPSEOption20SettingsMessage*>(sent[0].Get());
    auto* to_se = dynamic_cast<SEOption20SettingsMessage*>(sent[1].Get());
    ASSERT_TRUE(to_gp != nullptr && to_se != nullptr);
    EXPECT_EQ(to_gp->Settings, option20);
    EXPECT_EQ(to_se->Settings, option20);
    // The message to the GPS module carries the same 14 bytes as the stored item, so a change to
    // the layout of the record affects both.
    EXPECT_EQ(CodecWritten(kGPModule, *to_gp), Hex("ffff 00 00 01 0300 00 00 00 00 00 00 01"));
}

}  // namespace
}  // namespace qp::testing
