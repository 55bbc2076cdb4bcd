// Connection over the real control, linked with a small test unit over
// loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "program/link/connection.h"
#include "program/link/tests/control_link_fixture.h"
#include "testsupport/program_files.h"

namespace ktv::linktest {
namespace {

class LinkedConnection : public ControlLinkFixture {
protected:
    void TearDown() override {
        control->NetworkDisconnect();
        (void)unit.Quit();
        ControlLinkFixture::TearDown();
    }

    qp::testhost::TestHostProcess unit;
};

TEST_F(LinkedConnection, ConnectReadTheUnitAndDisconnect) {
    ASSERT_TRUE(unit.Start(QP_UNIT_HOST));
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));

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
