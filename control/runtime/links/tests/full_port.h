// A port whose listener takes no more connections, for the link tests: a
// connect to it waits until the system gives up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"

namespace qp::testing {

struct FullPort {
    platform::TcpSocket listener;
    std::vector<std::unique_ptr<platform::TcpSocket>> queued;
    uint16_t port = 0;
    // Connections until one is no longer taken: the listener's queue is full.
    FullPort() {
        uint32_t address = 0;
        EXPECT_TRUE(listener.Create() && listener.Bind(platform::kLoopbackAddress, 0) && listener.Listen(1) &&
                    platform::TcpSocketProbe::LocalAddress(listener, address, port));
        for (bool taken = true; taken && queued.size() < 16;) {
            queued.push_back(std::make_unique<platform::TcpSocket>());
            taken = queued.back()->Create() && queued.back()->Connect(platform::kLoopbackAddress, port, 300);
        }
        EXPECT_LT(queued.size(), 16u) << "the listener's queue fills";
    }
};

}  // namespace qp::testing
