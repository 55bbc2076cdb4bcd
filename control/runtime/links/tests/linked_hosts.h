// Test hosts, run as processes, linked over loopback TCP for the tests of
// several hosts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {

// The port the host listens on, listening on a free one first when it
// listens on none: 0 when it cannot.
// What the host's link layer knows, with the host's own identity, for a
// failure's message.
inline std::string WhatItKnows(TestHostProcess& host) {
    return host.HostText() + " knows " + host.Ask("known");
}

inline uint16_t ListeningPort(TestHostProcess& host) {
    std::istringstream in(host.Ask("port"));
    std::string ok;
    unsigned port = 0;
    in >> ok >> port;
    return ok == "ok" && port != 0 ? static_cast<uint16_t>(port) : host.Listen();
}

// `from` links to `to` (both listen: the far end connects back).
[[nodiscard]] inline bool Link(TestHostProcess& from, TestHostProcess& to) {
    const uint16_t from_port = ListeningPort(from);
    const uint16_t to_port = ListeningPort(to);
    return from_port != 0 && to_port != 0 && from.Ask("connect " + std::to_string(to_port)) == "ok";
}

// Removes the link of `from` to `to`.
[[nodiscard]] inline bool Unlink(TestHostProcess& from, TestHostProcess& to) {
    return from.Ask("disconnect " + std::to_string(ListeningPort(to))) == "ok";
}

// Until each host routes the other and lists the other's stand-in. Call it
// under ASSERT_NO_FATAL_FAILURE.
inline void WaitUntilServed(TestHostProcess& a, TestHostProcess& b) {
    ASSERT_EQ(a.Ask("wait-route " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-route " + a.Host() + kWait), "ok");
    ASSERT_EQ(a.Ask("wait-provider " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-provider " + a.Host() + kWait), "ok");
}

// Starts two hosts and links them over loopback TCP until each routes the
// other and lists the other's stand-in. Call it under ASSERT_NO_FATAL_FAILURE.
inline void StartLinkedPair(TestHostProcess& a, TestHostProcess& b) {
    ASSERT_TRUE(a.Start(QP_TEST_HOST));
    ASSERT_TRUE(b.Start(QP_TEST_HOST));
    ASSERT_TRUE(Link(a, b));
    ASSERT_NO_FATAL_FAILURE(WaitUntilServed(a, b));
}

// The milliseconds until a request of each host to the other is answered,
// asked again and again; -1 when that has not happened within `ms`.
inline long ServedWithin(TestHostProcess& a, TestHostProcess& b, long ms) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    while (elapsed() < ms) {
        if (a.Ask("echo " + b.Host() + " 10") == "ok" && b.Ask("echo " + a.Host() + " 10") == "ok") {
            return elapsed() < ms ? elapsed() : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace qp::testhost
