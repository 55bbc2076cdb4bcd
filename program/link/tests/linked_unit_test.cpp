// Connection over the real control, linked with a small test unit over
// loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "control/automation/tests/control_test_support.h"
#include "program/link/connection.h"
#include "program/link/quillane_link.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

using qp::testing::ControlRef;
using qp::testing::PumpUntil;

class LinkedConnection : public ::testing::Test {
protected:
    void SetUp() override {
        control.AttachWhenServed();
        link.RequestUpdates();
        ASSERT_EQ(link.LocalHostHandle, 0);
    }
    void TearDown() override {
        control->NetworkDisconnect();
        (void)unit.Quit();
    }

    // Hands the control's recorded events to the connection, as the main
    // window does, and forgets them.
    void Deliver() {
        std::vector<qp::testing::RecordedEvent> events;
        events.swap(control.sink.events);
        for (auto& e : events) {
            int16_t a = 0;
            int32_t b = 0;
            if (e.id == 10 && !e.args.empty() && e.args[0].ToI2(a)) {
                link.NWNewHost(a);
            } else if (e.id == 11 && !e.args.empty() && e.args[0].ToI2(a)) {
                link.NWHostRemoved(a);
            } else if (e.id == 27 && e.args.size() >= 2 && e.args[0].ToI2(a) && e.args[1].ToI4(b)) {
                components.push_back(b);
                link.CPNewComponent(a, b, 0, 0);
            }
        }
    }
    bool DeliverUntil(const std::function<bool()>& done) {
        return PumpUntil([&] {
            Deliver();
            return done();
        });
    }

    ControlRef control;
    qp::testhost::TestHostProcess unit;
    ktv::QuillaneLinkControl adapter{*control};
    FakeView view;
    RecordingEvents events;
    Connection link{adapter, view, events};
    std::vector<int32_t> components;
};

TEST_F(LinkedConnection, ConnectReadTheUnitAndDisconnect) {
    ASSERT_TRUE(unit.Start(QP_UNIT_HOST));
    const uint16_t port = qp::testing::FreePort();
    ASSERT_NE(port, 0);
    control->NetworkStartListening(static_cast<int16_t>(port));
    ASSERT_NE(unit.Listen(), 0);
    ASSERT_EQ(unit.Ask("connect " + std::to_string(port)), "ok");

    ASSERT_TRUE(DeliverUntil([&] { return link.Connected(); }));
    EXPECT_NE(link.RemoteHostHandle, 0);
    EXPECT_EQ(control->GetCurrentHost(), 0);
    EXPECT_EQ(view.frames_shown, 1);
    // The unit's test component registers; then its name can be read.
    ASSERT_TRUE(DeliverUntil([&] {
        return std::find(components.begin(), components.end(), Connection::kTest) != components.end();
    }));
    link.GetProductName();
    ASSERT_FALSE(events.names.empty());
    EXPECT_EQ(events.names.back().first, "Unit-B2");
    EXPECT_EQ(control->GetCurrentHost(), 0);
    // This unit keeps no user data: its limits read 0, which is refused.
    events.errors.clear();
    link.GetProductInformation();
    EXPECT_EQ(events.errors, std::vector<int16_t>{kUnitCommunicationError});
    EXPECT_EQ(control->GetCurrentHost(), 0);

    link.Disconnect();
    EXPECT_FALSE(link.Connected());
    ASSERT_TRUE(DeliverUntil([&] { return link.RemoteHostHandle == link.LocalHostHandle; }));
    EXPECT_EQ(control->GetCurrentHost(), 0);
}

}  // namespace
}  // namespace ktv::linktest
