// The host table as the network server's notices change it, and the selection
// of a host.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/automation/tests/control_probe.h"
#include "control/automation/tests/control_test_support.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/tests/linked_hosts.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/kernel_lock.h"
#include "testsupport/loopback_port.h"
#include "testsupport/program_files.h"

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

TEST_F(HostTable, AHostBeyondTheTableIsIgnoredAndARepeatGetsANewEntry) {
    Post<NewHost>(Host(1));
    Post<NewHost>(Host(1));
    std::vector<std::pair<platform::DispId, int16_t>> events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second, 2);
    for (uint16_t n = 2; n <= 21; ++n) {
        Post<NewHost>(Host(n));
    }
    events = Events();
    // This host and two entries leave room for 18: the last two notices are
    // the 22nd and 23rd hosts, with no entry and no event.
    EXPECT_EQ(events.size(), 18u);
    EXPECT_EQ(events.back().second, 20);
    EXPECT_EQ(ControlProbe::HostCount(*control), kHostSlots);
    EXPECT_EQ(control->SelectHost(21), 0);
    EXPECT_EQ(control->SelectHost(20), 20);
    // An unknown host's removal changes nothing and fires nothing.
    Post<HostRemoved>(Host(55));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(ControlProbe::HostCount(*control), kHostSlots);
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

// The control linked over loopback TCP to test hosts, subscribed to the news
// of hosts on this host.
class LinkedHostTable : public HostTable {
protected:
    void SetUp() override {
        HostTable::SetUp();
        {
            KernelLockGuard guard;
            other_new_host_ = SubscriberTableCount(TheNWSubscribers().new_host);
            other_host_removed_ = SubscriberTableCount(TheNWSubscribers().host_removed);
        }
        control->NWRequestNewHostUpdate();
        control->NWRequestHostRemovedUpdate();
        ASSERT_TRUE(Subscribed(1));
        port_ = testsupport::FreeLoopbackPort();
        ASSERT_NE(port_, 0);
        control->NetworkStartListening(static_cast<int16_t>(port_));
    }
    void TearDown() override {
        control->NetworkDisconnect();
        // Once for each subscription a test made.
        control->NWCancelNewHostUpdate();
        control->NWCancelNewHostUpdate();
        control->NWCancelHostRemovedUpdate();
        EXPECT_TRUE(PumpUntil([&] {
            KernelLockGuard guard;
            return SubscriberTableCount(TheNWSubscribers().new_host) == other_new_host_ &&
                   SubscriberTableCount(TheNWSubscribers().host_removed) == other_host_removed_;
        }));
        for (const std::unique_ptr<testhost::TestHostProcess>& h : hosts_) {
            h->Process().Kill();
        }
    }

    // A test host linked to `to`, or to the control when null.
    testhost::TestHostProcess* Add(testhost::TestHostProcess* to) {
        hosts_.push_back(std::make_unique<testhost::TestHostProcess>());
        testhost::TestHostProcess& h = *hosts_.back();
        EXPECT_TRUE(h.Start(QP_TEST_HOST));
        if (to == nullptr) {
            EXPECT_NE(h.Listen(), 0);
            EXPECT_EQ(h.Ask("connect " + std::to_string(port_)), "ok");
        } else {
            EXPECT_TRUE(testhost::Link(h, *to));
        }
        return &h;
    }
    static HostAddress AddressOf(const testhost::TestHostProcess& h) {
        std::istringstream in(h.Host());
        unsigned long id = 0, instance = 0;
        in >> id >> instance;
        return {static_cast<uint16_t>(id), static_cast<uint32_t>(instance)};
    }
    // The host's id in the table; 0 when it has no entry.
    int16_t IdOf(const HostAddress& host) const {
        for (int32_t i = 1; i < ControlProbe::HostCount(*control); ++i) {
            if (ControlProbe::HostAddressAt(*control, i) == MessageAddress{host, {0, 0}}) {
                return static_cast<int16_t>(ControlProbe::HostIdAt(*control, i));
            }
        }
        return 0;
    }
    // Runs the pump until every host routed here has an entry, and the table
    // lists `count` hosts besides this one: false after `ms`.
    bool PumpUntilListed(int32_t count, std::chrono::milliseconds ms) {
        return PumpUntil(
            [&] {
                const RouteTableRows routes = CopyRouteTable();
                for (int16_t r = 0; r < routes.count; ++r) {
                    if (IdOf(routes.hosts[static_cast<size_t>(r)]) == 0) {
                        return false;
                    }
                }
                return routes.count == count && ControlProbe::HostCount(*control) == count + 1;
            },
            ms);
    }
    // Until the network server here holds `new_host` subscriptions of the
    // control's to the news of new hosts, and one to those of hosts removed.
    bool Subscribed(int16_t new_host) const {
        return PumpUntil([&] {
            KernelLockGuard guard;
            return SubscriberTableCount(TheNWSubscribers().new_host) == other_new_host_ + new_host &&
                   SubscriberTableCount(TheNWSubscribers().host_removed) == other_host_removed_ + 1;
        });
    }
    // The host has confirmed this host's Connect and waits for a row.
    static bool AwaitsARow(const HostAddress& host) {
        KernelLockGuard guard;
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (k->host == host) {
                return k->state == HostState::kAwaitingRow || k->state == HostState::kAwaitingRowAsked;
            }
        }
        return false;
    }
    // The NWNewHost events fired so far, and forgets them.
    int NewHostEvents() {
        int count = 0;
        for (const RecordedEvent& e : control.sink.events) {
            count += e.id == kNew ? 1 : 0;
        }
        control.sink.events.clear();
        return count;
    }

    std::vector<std::unique_ptr<testhost::TestHostProcess>> hosts_;
    uint16_t port_ = 0;
    // Subscriptions that others hold.
    int16_t other_new_host_ = 0;
    int16_t other_host_removed_ = 0;
};

constexpr std::chrono::milliseconds kListedWait{testhost::kWaitMs * 2};

// Twenty hosts, as many as the route table routes: two relays linked to the
// control, nine hosts linked to each. Each is listed with its NWNewHost and
// can be selected. A 21st host gets no row while the twenty hold theirs; once
// one of them leaves, the 21st gets its row, its entry and its NWNewHost.
TEST_F(LinkedHostTable, EveryRoutedHostIsListedAndAHostRoutedOnceARowFreesToo) {
    testhost::TestHostProcess* relays[2] = {Add(nullptr), Add(nullptr)};
    for (int i = 0; i < 18; ++i) {
        (void)Add(relays[i % 2]);
    }
    ASSERT_TRUE(PumpUntilListed(kRouteTableRows, kListedWait)) << ControlProbe::HostCount(*control) << " listed";
    EXPECT_EQ(NewHostEvents(), kRouteTableRows);
    for (const std::unique_ptr<testhost::TestHostProcess>& h : hosts_) {
        const int16_t id = IdOf(AddressOf(*h));
        ASSERT_NE(id, 0) << h->Host();
        EXPECT_EQ(control->SelectHost(id), id);
    }
    EXPECT_EQ(control->SelectHost(0), 0);

    testhost::TestHostProcess* late = Add(relays[1]);
    ASSERT_TRUE(PumpUntil([&] { return AwaitsARow(AddressOf(*late)); }, kListedWait)) << "the 21st host confirmed";
    EXPECT_EQ(IdOf(AddressOf(*late)), 0);
    hosts_[2]->Process().Kill();
    ASSERT_TRUE(PumpUntil([&] { return IdOf(AddressOf(*late)) != 0; }, kListedWait)) << "the 21st host is listed";
    EXPECT_TRUE(PumpUntilListed(kRouteTableRows, kListedWait));
    EXPECT_EQ(NewHostEvents(), 1);
    const int16_t id = IdOf(AddressOf(*late));
    EXPECT_EQ(control->SelectHost(id), id);
}

// A host program that asked for the news of new hosts twice gets each host
// twice: its table fills with repeats and the hosts routed after that are
// left out. Once an entry frees, a host routed and left out gets it, with its
// NWNewHost.
TEST_F(LinkedHostTable, AHostLeftOutOfAFullTableIsListedFromTheRoutesOnceAnEntryFrees) {
    control->NWRequestNewHostUpdate();
    ASSERT_TRUE(Subscribed(2));
    testhost::TestHostProcess* relay = Add(nullptr);
    for (int i = 0; i < 11; ++i) {
        (void)Add(relay);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return CopyRouteTable().count == 12 && ControlProbe::HostCount(*control) == kHostSlots; }, kListedWait));
    (void)NewHostEvents();
    // A host listed that leaves: one of the relay's.
    int unlisted = 0;
    testhost::TestHostProcess* leaving = nullptr;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        const bool has_entry = IdOf(AddressOf(*hosts_[i])) != 0;
        unlisted += has_entry ? 0 : 1;
        leaving = has_entry && i > 0 ? hosts_[i].get() : leaving;
    }
    ASSERT_EQ(unlisted, 2) << "ten hosts fill the table twice over";
    ASSERT_NE(leaving, nullptr);
    leaving->Process().Kill();
    ASSERT_TRUE(PumpUntil([&] { return NewHostEvents() == 1; }, kListedWait)) << "a host left out gets the entry";
    int now_unlisted = 0;
    for (const std::unique_ptr<testhost::TestHostProcess>& h : hosts_) {
        now_unlisted += h.get() != leaving && IdOf(AddressOf(*h)) == 0 ? 1 : 0;
    }
    EXPECT_EQ(now_unlisted, 1);
}

}  // namespace
}  // namespace qp::testing
