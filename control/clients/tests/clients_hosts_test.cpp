// The test module's client between two hosts as processes linked over
// loopback TCP: one host asks the other, a small unit, for its product
// information.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {
namespace {

TEST(ClientsHostsTest, AHostAsksAUnitForItsProductInformation) {
    TestHostProcess unit;
    TestHostProcess control;
    ASSERT_TRUE(unit.Start(QP_CLIENTS_TEST_HOST));
    ASSERT_TRUE(control.Start(QP_CLIENTS_TEST_HOST));
    // The unit sends over a connection of its own, to the port the control
    // listens on.
    ASSERT_NE(control.Listen(), 0);
    const uint16_t port = unit.Listen();
    ASSERT_NE(port, 0);
    ASSERT_EQ(control.Ask("connect " + std::to_string(port)), "ok");
    ASSERT_EQ(control.Ask("wait-te " + unit.Host() + kWait), "ok");

    EXPECT_EQ(control.Ask("te-info " + unit.Host()), "ok 0 [Unit-A7] 310 2147483649 4.10.2 [2005-03-03]");
    // A host that is not linked: no provider there, and the fallbacks.
    EXPECT_EQ(control.Ask("te-info 9 9"), "ok 10000 [] 4294967295 4294967295 0.0.0 []");

    EXPECT_EQ(control.Quit(), 0);
    EXPECT_EQ(unit.Quit(), 0);
}

}  // namespace
}  // namespace qp::testhost
