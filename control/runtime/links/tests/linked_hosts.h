// A pair of test hosts, run as processes, linked over loopback TCP for the tests
// of several hosts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {

// Starts two hosts and links them over loopback TCP until each routes the
// other and lists the other's stand-in. Call it under ASSERT_NO_FATAL_FAILURE.
inline void StartLinkedPair(TestHostProcess& a, TestHostProcess& b) {
    ASSERT_TRUE(a.Start(QP_TEST_HOST));
    ASSERT_TRUE(b.Start(QP_TEST_HOST));
    ASSERT_NE(a.Listen(), 0);
    const uint16_t b_port = b.Listen();
    ASSERT_NE(b_port, 0);
    ASSERT_EQ(a.Ask("connect " + std::to_string(b_port)), "ok");
    ASSERT_EQ(a.Ask("wait-route " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-route " + a.Host() + kWait), "ok");
    ASSERT_EQ(a.Ask("wait-provider " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-provider " + a.Host() + kWait), "ok");
}

}  // namespace qp::testhost
