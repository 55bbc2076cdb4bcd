// The event pump on the notices of a unit's modules: each becomes its events
// with its fields in automation form; a satellite notice fans out into its
// channels, DOPs, count and the satellites it carries; a navigation notice
// gives the position before the navigation; range cells arrive as an array of
// bytes; other ids of these modules are dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/clients/eg_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/sn_client.h"
#include "control/runtime/messaging/message_router.h"

namespace qp::testing {
namespace {

using platform::Variant;

// Puts a notice into the control's own mailbox, where it waits until the test calls PumpEvents.
// ASSERT_EQ returns from this helper alone, so a failed post marks the test as failed while the
// test body goes on to its next line.
template <typename Class>
void Post(const ControlRef& control, CountedPtr<Class> notice) {
    ASSERT_EQ(MessagePost(control->OwnAddress(), std::move(notice), 1000), 0);
}

// An event's arguments as text: integers as such, doubles with their
// fraction, so that a whole row compares at once.
std::string ArgsOf(const RecordedEvent& e) {
    // The text doesn't tell the argument types apart: a double 60.0, an I2 60 and an I4 60 all
    // come out as "60".
    std::string out;
    for (const Variant& v : e.args) {
        if (!out.empty()) {
            out += ",";
        }
        if (v.Type() == platform::VT_R8) {
            // std::to_string gives six decimals, so 1.5 starts as "1.500000" and ends as "1.5",
            // and 10 goes through "10." to "10". The decimal point stops the erase, so zeros of
            // the whole part survive. Test values need to be exact within six decimals.
            std::string d = std::to_string(v.R8Value());
            d.erase(d.find_last_not_of('0') + 1);
            if (d.back() == '.') {
                d.pop_back();
            }
            out += d;
        } else if (v.Type() == platform::VT_I2) {
            // I2 is signed, so an unsigned 16-bit field above 32767 shows as negative: 60000 reads
            // as 60000 - 65536 = -5536.
            out += std::to_string(v.I2Value());
        } else if (v.Type() == platform::VT_I4) {
            out += std::to_string(v.I4Value());
        } else {
            // No expected row contains "?", so an argument of another type makes the comparison
            // fail rather than pass unseen.
            out += "?";
        }
    }
    return out;
}

// Gives each test its own control, with a recording sink that starts empty.
class UnitEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // Attaching may leave events behind, so they are pumped out and cleared here; the tests
        // count events and index them from zero.
        control.AttachWhenServed();
        control->PumpEvents();
        control.sink.events.clear();
    }
    // The recorded ids in order of arrival, so that one comparison checks both which events came
    // and their sequence.
    std::vector<platform::DispId> Ids() const {
        std::vector<platform::DispId> ids;
        for (const RecordedEvent& e : control.sink.events) {
            ids.push_back(e.id);
        }
        return ids;
    }
    ControlRef control;
};

// Builds a satellite notice whose entries all differ, so that a swapped field or a wrong index
// shows in the event text. The visible count is set apart from the satellite array, which is
// always filled whole.
CountedPtr<GPSatUpdateMessage> Satellites(uint16_t request, uint16_t visible) {
    CountedPtr<GPSatUpdateMessage> n = CountedNew<GPSatUpdateMessage>();
    n->RequestID = request;
    for (size_t i = 0; i < n->Channels.size(); ++i) {
        // Channel 3 becomes {1, 1, 1, 4, 60003}, and its event is expected as "-1,3,1,1,1,4,-5533"
        // for request 65535.
        n->Channels[i] = {static_cast<uint8_t>(i % 2), 1, static_cast<uint8_t>(i == 3), static_cast<uint16_t>(i + 1),
                          static_cast<uint16_t>(60000 + i)};
    }
    // These values are exact in binary, so widening them from float to double doesn't change their
    // text.
    n->GDOP = 1.5f;
    n->PDOP = 2.25f;
    n->HDOP = 3.5f;
    n->VDOP = 4.75f;
    n->TDOP = 0.125f;
    n->NumVisibleSatellites = visible;
    for (size_t i = 0; i < n->Satellites.size(); ++i) {
        n->Satellites[i] = {static_cast<uint16_t>(200 + i), 1.5 * static_cast<double>(i), -0.25};
    }
    return n;
}

// The channels, the DOPs and the count, then only the satellites the count
// names and the notice carries, never past its twelve entries.
TEST_F(UnitEvents, ASatelliteNoticeFansOutIntoItsEvents) {
    // The counts lie on both sides of the twelve entries and end with the largest 16-bit value.
    const struct {
        uint16_t visible;
        size_t satellites;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {12, 12}, {13, 12}, {65535, 12}};
    for (const auto& c : cases) {
        // The cases share one control, so events of the previous case must go first.
        control.sink.events.clear();
        Post(control, Satellites(65535, c.visible));
        control->PumpEvents();
        const auto& events = control.sink.events;
        // The size is asserted before the indexing below, which would otherwise run past the end.
        // A visible count of 3 needs 12 + 1 + 1 + 3 = 17 events.
        ASSERT_EQ(events.size(), 12u + 1u + 1u + c.satellites) << c.visible;
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(events[i].id, QuillaneEvent::GPChannelUpdate::kId);
        }
        EXPECT_EQ(ArgsOf(events[0]), "-1,0,0,1,0,1,-5536");
        EXPECT_EQ(ArgsOf(events[3]), "-1,3,1,1,1,4,-5533");
        EXPECT_EQ(ArgsOf(events[11]), "-1,11,1,1,0,12,-5525");
        EXPECT_EQ(events[12].id, QuillaneEvent::GPDOPsUpdate::kId);
        EXPECT_EQ(ArgsOf(events[12]), "-1,1.5,2.25,3.5,4.75,0.125");
        EXPECT_EQ(events[13].id, QuillaneEvent::GPNumVisibleSatellitesUpdate::kId);
        // The count is passed on as the notice gives it, not cut to twelve: 13 stays "13" with
        // twelve satellite events after it, and 65535 reads as -1.
        EXPECT_EQ(ArgsOf(events[13]), "-1," + std::to_string(static_cast<int16_t>(c.visible)));
        for (size_t i = 0; i < c.satellites; ++i) {
            const RecordedEvent& e = events[14 + i];
            EXPECT_EQ(e.id, QuillaneEvent::GPVisibleSatelliteUpdate::kId);
            // The inner ArgsOf formats the expected double the same way as the event's own.
            // Satellite 2 gives "-1,2,202,3,-0.25".
            EXPECT_EQ(ArgsOf(e), "-1," + std::to_string(i) + "," + std::to_string(200 + i) + "," +
                                     ArgsOf({0, {Variant::R8(1.5 * static_cast<double>(i))}}) + ",-0.25");
        }
    }
}

// Posts ten notices, pumps once and compares the events in posting order, so the table below must
// keep the order of the posts.
TEST_F(UnitEvents, PlainNoticesBecomeOneEventEach) {
    GPSFixRecord fix;
    fix.PositionValid = 1;
    fix.AltitudeValid = 0;
    fix.DGPSUsed = 1;
    fix.SimulatorOn = 1;
    fix.Position = {0.5, -1.25};
    fix.Altitude = 10.5;
    fix.Speed = 2.5;
    fix.Track = 3.5;
    fix.PositionError = 4.5;
    // Here 65535 is expected unchanged, so this argument must arrive wider than I2, unlike the
    // request ids, where 65535 becomes -1.
    Post(control, NewMessage<EGDelayedCallbackMessage>(uint16_t{65535}));
    // The top bit is set, so as a signed 32-bit number the value reads as -2147483647.
    Post(control, NewMessage<EGPulseMessage>(uint32_t{0x80000001}));
    Post(control, NewMessage<KYKeyDownMessage>(uint16_t{3}, int32_t{0x1234}));
    Post(control, NewMessage<KYKeyUpMessage>(uint16_t{3}, int32_t{0x1234}));
    // DateTime lists seconds first and the year last. The first time is one second after the start
    // of 2000, giving 1; the second is 01:00 on January 2, giving 86400 + 3600 = 90000.
    Post(control,
         NewMessage<GPTimeUpdateMessage>(uint16_t{1}, DateTime{1, 0, 0, 1, 1, 2000}, DateTime{0, 0, 1, 2, 1, 2000}));
    Post(control, NewMessage<GPGPSUpdateMessage>(uint16_t{2}, fix));
    // The 32-bit field is expected cut to its low 16 bits: 0x0001FFFE leaves 0xFFFE, which reads
    // as -2. Likewise 40000 becomes -25536.
    Post(control,
         NewMessage<GPDGPSStatusUpdateMessage>(uint16_t{4}, uint32_t{0x0001FFFE}, uint8_t{1}, uint16_t{7},
                                               uint16_t{40000}, uint16_t{3}, uint16_t{4}, uint16_t{200}, 314.5f));
    // The event carries the request, the first value and its flag; the 9.0 and the two flags after
    // it must not appear.
    Post(control, NewMessage<SNDepthNoticeMessage>(uint16_t{5}, 3.5f, uint8_t{1}, 9.0f, uint8_t{0}, uint8_t{0}));
    Post(control,
         NewMessage<SNTemperatureNoticeMessage>(uint16_t{6}, 10.5f, uint8_t{1}, -11.5f, uint8_t{0}, 12.5f, uint8_t{1}));
    Post(control, NewMessage<SNSpeedNoticeMessage>(uint16_t{7}, 4.25f, uint8_t{0}));
    control->PumpEvents();
    const struct {
        platform::DispId id;
        const char* args;
    } expected[] = {
        {QuillaneEvent::EGDelayedCallback::kId, "65535"},
        {QuillaneEvent::EGPulseEvent::kId, "-2147483647"},
        {QuillaneEvent::KYKeyDown::kId, "3,4660"},
        {QuillaneEvent::KYKeyUp::kId, "3,4660"},
        {QuillaneEvent::GPTimeUpdate::kId, "1,1,90000"},
        {QuillaneEvent::GPGPSUpdate::kId, "2,1,0,1,1,0.5,-1.25,10.5,2.5,3.5,4.5"},
        {QuillaneEvent::GPDGPSStatusUpdate::kId, "4,-2,1,7,-25536,3,4,200,314.5"},
        {QuillaneEvent::SNNewDepth::kId, "5,3.5,1"},
        {QuillaneEvent::SNNewTemperature::kId, "6,10.5,1,-11.5,0,12.5,1"},
        {QuillaneEvent::SNNewWaterSpeed::kId, "7,4.25,0"},
    };
    ASSERT_EQ(control.sink.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(control.sink.events[i].id, expected[i].id) << i;
        EXPECT_EQ(ArgsOf(control.sink.events[i]), expected[i].args) << i;
    }
}

TEST_F(UnitEvents, ANavigationNoticeGivesThePositionBeforeTheNavigation) {
    // DGPSUsed and SimulatorOn keep their defaults, which show as the two zeros after the valid
    // flags in the position row.
    NVNavRecord nav;
    nav.Fix.PositionValid = 1;
    nav.Fix.AltitudeValid = 1;
    nav.Fix.Position = {0.5, 0.75};
    nav.Fix.Altitude = 1.5;
    nav.Fix.Speed = 2.5;
    nav.Fix.Track = 3.5;
    nav.Fix.PositionError = 4.5;
    nav.NavCalculationOn = 1;
    nav.DistanceToGo = 10.5;
    nav.Bearing = 11.5;
    nav.ReverseBearing = 12.5;
    nav.Course = 13.5;
    nav.CrossTrackError = -14.5;
    nav.CourseDistance = 15.5;
    nav.VelocityMadeGood = 16.5;
    // The largest unsigned value is expected as -1, since the event's argument is signed.
    nav.EstimatedTimeEnroute = 0xFFFFFFFF;
    Post(control, NewMessage<NVNavUpdateMessage>(uint16_t{9}, nav, RPosition{0.125, 0.25}, RPosition{-0.125, -0.25}));
    control->PumpEvents();
    ASSERT_EQ(Ids(), (std::vector<platform::DispId>{QuillaneEvent::NVNavUpdatePosition::kId,
                                                    QuillaneEvent::NVNavUpdateNavigation::kId}));
    // The two positions of the notice come straight after the request id, ahead of the flags and
    // the fix.
    EXPECT_EQ(ArgsOf(control.sink.events[0]), "9,0.125,0.25,-0.125,-0.25,1,1,0,0,0.5,0.75,1.5,2.5,3.5,4.5");
    EXPECT_EQ(ArgsOf(control.sink.events[1]), "9,1,10.5,11.5,12.5,13.5,-14.5,15.5,16.5,-1");
}

// A sink that reads the range cells while the event runs: the array lives
// only for the event.
class RangeCellSink final : public platform::IEventSink {
public:
    // Each range cell event overwrites the fields, so after several events they describe the last
    // one, while the counter covers them all.
    void Invoke(platform::DispId id, std::span<Variant> args) override {
        if (id != QuillaneEvent::SNRangeCellUpdate::kId) {
            return;
        }
        ++events;
        request = args[0].I2Value();
        upper = args[1].R8Value();
        lower = args[2].R8Value();
        table_50khz = args[4].I2Value();
        cutoff = args[5].I2Value();
        // Cleared before the assertions, which return early on failure, so that cells of an
        // earlier event can't pass for this one's.
        cells.clear();
        // The array comes indirectly: the argument refers to another variant, and that one holds
        // the array.
        const Variant* v = args[3].RefVariantPtr();
        ASSERT_NE(v, nullptr);
        const platform::SafeArray* a = v->GetArray();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ElementType(), platform::VT_UI1);
        EXPECT_EQ(a->LowerBound(), 0);
        cells.assign(a->Data(), a->Data() + a->Count());
    }
    int events = 0;
    int16_t request = 0;
    double upper = 0;
    double lower = 0;
    int16_t table_50khz = 0;
    int16_t cutoff = 0;
    std::vector<uint8_t> cells;
};

TEST_F(UnitEvents, RangeCellsArriveAsAnArrayOfTheirBytes) {
    RangeCellSink sink;
    uint32_t cookie = 0;
    // This sink is added beside the fixture's own, and both receive the events.
    ASSERT_EQ(control->Advise(&sink, cookie), platform::S_OK);
    SNRangeCells cells;
    cells.RangeCellCutoffUsed = 1;
    cells.UpperLimit = 1.5f;
    cells.LowerLimit = 60.0f;
    cells.CellCount = 4;
    cells.RangeCells = {0, 255, 7, 128};
    Post(control, NewMessage<SNRangeCellNoticeMessage>(uint16_t{8}, cells));
    // A count beyond the cells a notice holds gives only those it holds.
    cells.CellCount = 30000;
    cells.RangeCells = {9};
    Post(control, NewMessage<SNRangeCellNoticeMessage>(uint16_t{9}, cells));
    // A negative count must give an empty array, and the event is still raised.
    cells.CellCount = -3;
    Post(control, NewMessage<SNRangeCellNoticeMessage>(uint16_t{10}, cells));

    control->PumpEvents();
    // One pump delivers all three notices, so the sink's fields show the last: request 10 with no
    // cells.
    EXPECT_EQ(sink.events, 3);
    EXPECT_EQ(sink.request, 10);
    EXPECT_TRUE(sink.cells.empty());
    EXPECT_EQ(control.sink.events.size(), 3u);
    (void)control->Unadvise(cookie);

    // The first again, alone, for its values.
    RangeCellSink first;
    // A fresh sink starts its count at zero. The limits and the cutoff flag are still set in cells
    // from above.
    ASSERT_EQ(control->Advise(&first, cookie), platform::S_OK);
    cells.CellCount = 4;
    cells.RangeCells = {0, 255, 7, 128};
    Post(control, NewMessage<SNRangeCellNoticeMessage>(uint16_t{8}, cells));
    control->PumpEvents();
    EXPECT_EQ(first.events, 1);
    EXPECT_EQ(first.request, 8);
    EXPECT_EQ(first.upper, 1.5);
    EXPECT_EQ(first.lower, 60.0);
    EXPECT_EQ(first.table_50khz, 0);
    EXPECT_EQ(first.cutoff, 1);
    EXPECT_EQ(first.cells, (std::vector<uint8_t>{0, 255, 7, 128}));
    (void)control->Unadvise(cookie);
}

TEST_F(UnitEvents, OtherIdsOfTheseModulesAreDropped) {
    Post(control, NewMessage<GPMessage17>(uint32_t{1}));
    Post(control, NewMessage<SNNotice0Message>(uint16_t{1}));
    Post(control, NewMessage<KYRequestKeyUpdateMessage>(uint16_t{1}, MessageAddress{}));
    Post(control, NewMessage<NVMessage3>());
    Post(control, NewMessage<EGQueryValueReply>(uint32_t{1}));
    // A notice that does become an event goes last: its arrival shows that the pump went past the
    // five before it, and its being alone shows that they raised nothing.
    Post(control, NewMessage<SNSpeedNoticeMessage>(uint16_t{7}, 4.25f, uint8_t{1}));
    control->PumpEvents();
    EXPECT_EQ(Ids(), (std::vector<platform::DispId>{QuillaneEvent::SNNewWaterSpeed::kId}));
}

}  // namespace
}  // namespace qp::testing
