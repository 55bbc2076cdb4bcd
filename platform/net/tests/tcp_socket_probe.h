// What tests read of a socket that the program never asks: the address it was
// bound to, with the port the system chose for port 0.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/net/tcp_socket.h"

namespace platform {

struct TcpSocketProbe {
    [[nodiscard]] static bool LocalAddress(const TcpSocket& socket, uint32_t& address, uint16_t& port) {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        if (socket.fd_ < 0 || getsockname(socket.fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            return false;
        }
        address = a.sin_addr.s_addr;
        port = ntohs(a.sin_port);
        return true;
    }
};

}  // namespace platform
