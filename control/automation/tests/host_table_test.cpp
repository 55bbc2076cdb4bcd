// The host table as the network server's notices change it, and the selection
// of a host.
#include <gtest/gtest.h>
#include <vector>

#include "control/automation/tests/control_probe.h"
#include "control/automation/tests/control_test_support.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/message_router.h"

namespace qp::testing {
namespace {

HostAddress Host(uint16_t n) {
    return {static_cast<uint16_t>(100 + n), 5000u + n};
}

class HostTable : public ::testing::Test {
protected:
    void SetUp() override { control.Attach(); }

    template <typename Notice>
    void Post(const HostAddress& host) {
        CountedPtr<Notice> notice = CountedNew<Notice>();
        notice->host = host;
        ASSERT_EQ(MessagePost(control->OwnAddress(), notice, 1000), 0);
    }
    // Posts, then runs the pump: the events fired.
    std::vector<std::pair<platform::DispId, int16_t>> Events() {
        control->PumpEvents();
        std::vector<std::pair<platform::DispId, int16_t>> out;
        for (const RecordedEvent& e : control.sink.events) {
            out.emplace_back(e.id, e.args.empty() ? int16_t{-1} : e.args[0].I2Value());
        }
        control.sink.events.clear();
        return out;
    }
    std::vector<uint16_t> Ids() const {
        std::vector<uint16_t> ids;
        for (int32_t i = 0; i < ControlProbe::HostCount(*control); ++i) {
            ids.push_back(ControlProbe::HostIdAt(*control, i));
        }
        return ids;
    }

    ControlRef control;
    static constexpr platform::DispId kNew = QuillaneEvent::NWNewHost::kId;
    static constexpr platform::DispId kRemoved = QuillaneEvent::NWHostRemoved::kId;
};

TEST_F(HostTable, IdsAreHandedOutInOrderAndNotReused) {
    EXPECT_EQ(control->GetCurrentHost(), 0);
    EXPECT_EQ(control->SelectHost(0), 0);
    for (uint16_t n = 1; n <= 3; ++n) {
        Post<NewHost>(Host(n));
    }
    using E = std::vector<std::pair<platform::DispId, int16_t>>;
    EXPECT_EQ(Events(), (E{{kNew, 1}, {kNew, 2}, {kNew, 3}}));
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{0, 1, 2, 3}));

    Post<HostRemoved>(Host(2));
    EXPECT_EQ(Events(), (E{{kRemoved, 2}}));
    // The last entry moved into the freed one.
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(ControlProbe::HostAddressAt(*control, 2), (MessageAddress{Host(3), {0, 0}}));

    Post<NewHost>(Host(4));
    EXPECT_EQ(Events(), (E{{kNew, 4}}));
    // A removed id selects nothing and answers the current one.
    EXPECT_EQ(control->SelectHost(2), 0);
    EXPECT_EQ(control->SelectHost(3), 3);
    EXPECT_EQ(ControlProbe::CurrentHost(*control), (MessageAddress{Host(3), {0, 0}}));
    EXPECT_EQ(control->SelectHost(77), 3);

    // Losing the selected host selects this host.
    Post<HostRemoved>(Host(3));
    EXPECT_EQ(Events(), (E{{kRemoved, 3}}));
    EXPECT_EQ(control->GetCurrentHost(), 0);
    EXPECT_EQ(ControlProbe::CurrentHost(*control), MessageAddress{});
}

TEST_F(HostTable, TheTwentyFirstHostIsIgnoredAndARepeatGetsANewEntry) {
    Post<NewHost>(Host(1));
    Post<NewHost>(Host(1));
    std::vector<std::pair<platform::DispId, int16_t>> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second, 2);
    for (uint16_t n = 2; n <= 20; ++n) {
        Post<NewHost>(Host(n));
    }
    events = Events();
    // This host and two entries leave room for 17: the last two notices are the
    // 21st and 22nd hosts, with no entry and no event.
    EXPECT_EQ(events.size(), 17u);
    EXPECT_EQ(events.back().second, 19);
    EXPECT_EQ(ControlProbe::HostCount(*control), 20);
    EXPECT_EQ(control->SelectHost(20), 0);
    EXPECT_EQ(control->SelectHost(19), 19);
    // An unknown host's removal changes nothing and fires nothing.
    Post<HostRemoved>(Host(55));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(ControlProbe::HostCount(*control), 20);
}

TEST_F(HostTable, ANewComponentNamesItsHostsId) {
    Post<NewHost>(Host(1));
    (void)Events();
    for (const HostAddress& host : {Host(1), HostAddress{}, Host(9)}) {
        CountedPtr<CPNewComponent> notice = CountedNew<CPNewComponent>();
        notice->component = 6;
        notice->instance = {host, {4, 2}};
        notice->version = {40000, 3, 0};
        ASSERT_EQ(MessagePost(control->OwnAddress(), notice, 1000), 0);
    }
    control->PumpEvents();
    ASSERT_EQ(control.sink.events.size(), 3u);
    const int16_t expected_hosts[] = {1, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        const RecordedEvent& e = control.sink.events[i];
        EXPECT_EQ(e.id, QuillaneEvent::CPNewComponent::kId);
        EXPECT_EQ(e.args[0].I2Value(), expected_hosts[i]);
        EXPECT_EQ(e.args[1].I4Value(), 6);
        EXPECT_EQ(e.args[2].I2Value(), -25536);  // a u16 revision keeps its 16 bits
        EXPECT_EQ(e.args[3].I2Value(), 3);
    }
}

TEST_F(HostTable, SubscriptionsOnThisHostBringTheirNotices) {
    // The directory of this host tells of every component registered later; the
    // subscriptions themselves must not disturb the table.
    control->CPRequestNewComponentUpdate();
    control->NWRequestNewHostUpdate();
    control->NWRequestHostRemovedUpdate();
    control->NWCancelNewHostUpdate();
    control->NWCancelHostRemovedUpdate();
    control->CPCancelNewComponentUpdate();
    control->PumpEvents();
    EXPECT_EQ(ControlProbe::HostCount(*control), 1);
    EXPECT_EQ(control->GetCurrentHost(), 0);
}

}  // namespace
}  // namespace qp::testing
