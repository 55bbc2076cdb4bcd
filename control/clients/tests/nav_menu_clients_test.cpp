// The navigation module's report and commands as bytes, and the menu system's
// client with and without a unit.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <tuple>
#include <vector>

#include "control/clients/ms_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/tests/wire_bytes.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"

namespace qp::testing {
namespace {

// Builds a whole report by hand, reads it through the module's codec for id 0 and checks the
// fields one by one. Because almost every value is distinct, two swapped fields of the same width
// fail a comparison instead of passing by chance.
TEST(NVMessages, ANavigationReportIsReadInFullFromOneMessage) {
    // Every f64 of the report is its field's number, so that a field read in
    // another's place shows.
    Bytes record = Hex("01 01 00 01 00");
    // Field 6 is a position and takes two f64, 6 and 6.5, so five passes append six numbers: 48
    // bytes, the 16 + 4 * 8 of the size check.
    for (int field = 6; field <= 10; ++field) {
        record = Concat({record, F64(field), field == 6 ? F64(6.5) : Bytes{}});
    }
    // One flag byte stands where field 11 would be, between the two runs of f64; it is read as
    // NavCalculationOn.
    record = Concat({record, Hex("01")});
    for (int field = 12; field <= 18; ++field) {
        record = Concat({record, F64(field)});
    }
    // The integers are little-endian: 0x13 is 19 and 0x15 is 21. The byte between them is 2 on
    // purpose, to show that reading reduces a flag to 0 or 1.
    record = Concat({record, Hex("13000000 02 15000000")});
    const Bytes report = Concat({Hex("0900"), record, F64(-0.25), F64(0.75), F64(0.5), F64(-1.5)});
    // The terms follow the wire order and add up to 153 bytes. This guards the hand-built bytes,
    // so that a slip here is not mistaken for a codec failure.
    ASSERT_EQ(report.size(), 2u + 5 + 16 + 4 * 8 + 1 + 7 * 8 + 4 + 1 + 4 + 2 * 16);

    CountedPtr<Message> message = CodecReadBack(kNVModule, 0, report);
    auto* update = dynamic_cast<NVNavUpdateMessage*>(message.Get());
    ASSERT_NE(update, nullptr);
    const NVNavRecord& nav = update->Navigation;
    EXPECT_EQ(update->RequestID, 9);
    const GPSFixRecord& fix = nav.Fix;
    EXPECT_EQ(std::tie(fix.LeadFlag, fix.PositionValid, fix.AltitudeValid, fix.DGPSUsed, fix.SimulatorOn),
              std::make_tuple(uint8_t{1}, uint8_t{1}, uint8_t{0}, uint8_t{1}, uint8_t{0}));
    EXPECT_EQ(std::tie(fix.Position.RLat, fix.Position.RLon, fix.Altitude, fix.Speed, fix.Track, fix.PositionError),
              std::make_tuple(6.0, 6.5, 7.0, 8.0, 9.0, 10.0));
    EXPECT_EQ(nav.NavCalculationOn, 1);
    EXPECT_EQ(std::tie(nav.DistanceToGo, nav.Bearing, nav.ReverseBearing, nav.Course, nav.CrossTrackError,
                       nav.CourseDistance, nav.VelocityMadeGood),
              std::make_tuple(12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0));
    EXPECT_EQ(nav.EstimatedTimeEnroute, 19u);
    EXPECT_EQ(fix.TrailFlag, 1) << "a flag byte of 2 reads as 1";
    EXPECT_EQ(fix.TrailValue, 21u);
    EXPECT_EQ(std::tie(update->Start.RLat, update->Start.RLon, update->Destination.RLat, update->Destination.RLon),
              std::make_tuple(-0.25, 0.75, 0.5, -1.5));

    // Dropping one byte leaves the last f64 with seven, so only the very end is missing and the
    // reader still has to give no message at all.
    Bytes cut = report;
    cut.pop_back();
    EXPECT_EQ(CodecReadBack(kNVModule, 0, cut), nullptr) << "a report cut short is refused";
}

TEST(NVMessages, CommandsInTheirWireForms) {
    EXPECT_EQ(CodecWritten(kNVModule, *NewMessage<NVMessage5>(NVValuesRecord{0.5, 1, 0xFFFFFFFFu, -2.0})),
              Concat({F64(0.5), Hex("01000000 ffffffff"), F64(-2.0)}));
    EXPECT_EQ(CodecWritten(kNVModule, *NewMessage<NVMessage2>(RPosition{1.0, 2.0}, RPosition{3.0, 4.0}, uint8_t{1})),
              Concat({F64(1.0), F64(2.0), F64(3.0), F64(4.0), Hex("01")}));
    // An empty address still takes its full ten bytes, all zero, after the request id.
    EXPECT_EQ(CodecWritten(kNVModule, *NewMessage<NVCancelNavUpdateMessage>(uint16_t{0xFFFF}, MessageAddress{})),
              Hex("ffff 0000 00000000 0000 0000"));
    // A default DateTime is not all zeros: its last three words are 1, 1 and 2000 (0x07D0).
    EXPECT_EQ(CodecWritten(kNVModule, *NewMessage<NVMessage1>(uint16_t{1}, 2u, 3u, DateTime{})),
              Hex("0100 02000000 03000000 0000 0000 0000 0100 0100 d007"));
}

TEST_F(DirectoryTest, WithANavigationModuleOnThisHostItsPostsArriveInOrder) {
    Mailbox box;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kNVModule, 128, MailboxAddress(box), {1, 0, 0}), 0);
    NVClient nv;
    // The subscriber differs from an empty address, so an address lost on the way would show.
    const MessageAddress subscriber{{}, {12, 34}};
    nv.RequestNavUpdate(7, subscriber);
    nv.SendMessage4(5);
    nv.CancelNavUpdate(7, subscriber);
    // The three posts share one mailbox, so their positions in the drained list are the order of
    // the calls.
    const std::vector<CountedPtr<Message>> got = Drain(box);
    ASSERT_EQ(got.size(), 3u);
    auto* request = dynamic_cast<NVRequestNavUpdateMessage*>(got[0].Get());
    auto* flag = dynamic_cast<NVMessage4*>(got[1].Get());
    auto* cancel = dynamic_cast<NVCancelNavUpdateMessage*>(got[2].Get());
    ASSERT_TRUE(request != nullptr && flag != nullptr && cancel != nullptr);
    EXPECT_EQ(std::tie(request->RequestID, request->Subscriber), std::make_tuple(uint16_t{7}, subscriber));
    EXPECT_EQ(flag->Flag, 5) << "a post carries its argument as given";
    EXPECT_EQ(CodecWritten(kNVModule, *flag), Hex("05"));
    EXPECT_EQ(cancel->Subscriber, subscriber);
}

TEST(MSMessages, AGroupTravelsAsItsLow16BitsAndComesBackWithItsSign) {
    // 0x00018000 loses its upper half and leaves 0x8000, written as 00 80. Reading extends the
    // sign, so the group comes back as -32768 and not as the number sent.
    EXPECT_EQ(CodecWritten(kMSModule, *NewMessage<MSOpenMenuMessage>(0x00018000)), Hex("0080"));
    CountedPtr<Message> back = CodecReadBack(kMSModule, 3, Hex("0080"));
    auto* open = dynamic_cast<MSOpenMenuMessage*>(back.Get());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Group, -32768);

    EXPECT_EQ(CodecWritten(kMSModule, *NewMessage<MSMessage0>(WindowTypeId{1, 2, 3}, uint16_t{4})),
              Hex("01000000 02000000 03000000 0400"));
    EXPECT_EQ(CodecWritten(kMSModule, *NewMessage<MSMessage6>(uint8_t{1}, CellString{})), Hex("01 00000000"))
        << "an empty text has length 0";
    EXPECT_EQ(CodecWritten(kMSModule, *NewMessage<MSExitMenuReplyMessage>()), Hex("00000000"));
}

TEST_F(DirectoryTest, WithoutAUnitTheMenuExitsAnswer10000AtOnce) {
    MSClient ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ms.ExitMenu(), kResultNoSuchMailbox);
    EXPECT_EQ(ms.ExitAllMenus(), kResultNoSuchMailbox);
    // The bound covers both calls together and lies below one time limit, so even a single wait
    // would fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
        << "no wait for the 1000 ms time limit";
    // Posts have no result to check; without a unit they are dropped, and the empty Sent() is the
    // evidence.
    ms.OpenMenu(1);
    ms.EmptyContextMenu();
    ms.SendMessage0({}, 0);
    ms.SendMessage2({}, 0);
    ms.SendMessage6(0, {});
    EXPECT_TRUE(Sent().empty());
}

class MSUnitTest : public DirectoryTest {
protected:
    MSUnitTest() {
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(kMSModule, 128, MailboxAddress(mailbox), {1, 0, 0}), 0);
    }
    Mailbox mailbox;
};

TEST_F(MSUnitTest, TheExitsReturnTheUnitsStatus) {
    MSClient ms;
    platform::Thread server;
    // The exits block their caller until a reply comes, so the unit has to answer from a second
    // thread. The statuses are handed out by arrival: 0 to the first request, 7 to the second.
    ASSERT_TRUE(server.Start("ms", [this] {
        for (uint32_t status : {0u, 7u}) {
            // The limited wait lets the thread end if a request does not come, so Join cannot hang
            // on it.
            ASSERT_EQ(MailboxWait(mailbox, 2000, {}), 0);
            CountedPtr<Message> message;
            ASSERT_EQ(MailboxTake(mailbox, message), 0);
            if (auto* exit = dynamic_cast<MSExitMenuMessage*>(message.Get())) {
                AnswerRequest(*exit, [&](MSExitMenuReplyMessage&) { return status; });
            } else if (auto* all = dynamic_cast<MSExitAllMenusMessage*>(message.Get())) {
                AnswerRequest(*all, [&](MSExitAllMenusReplyMessage&) { return status; });
            } else {
                ADD_FAILURE() << "not an exit";
            }
        }
    }));
    EXPECT_EQ(ms.ExitMenu(), 0);
    EXPECT_EQ(ms.ExitAllMenus(), 7);
    // After Join this thread is the mailbox's only reader, and both requests have been taken out,
    // so the drain below finds just the menu post.
    server.Join();

    ms.OpenMenu(0x00018000);
    const std::vector<CountedPtr<Message>> got = Drain(mailbox);
    ASSERT_EQ(got.size(), 1u);
    auto* open = dynamic_cast<MSOpenMenuMessage*>(got[0].Get());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(CodecWritten(kMSModule, *open), Hex("0080"));
}

TEST_F(MSUnitTest, ASilentUnitGives10002) {
    FastClock clock;
    // The mailbox is registered but nobody takes from it, so the call ends with the timeout and
    // not with kResultNoSuchMailbox.
    EXPECT_EQ(MSClient().ExitMenu(), kResultTimedOut);
    // Giving up does not withdraw the request: it is still in the mailbox afterwards.
    EXPECT_EQ(Drain(mailbox).size(), 1u);
}

}  // namespace
}  // namespace qp::testing
