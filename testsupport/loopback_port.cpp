/*
 * Lets the system pick a free TCP port by binding a probe socket to port 0, then reads the number
 * back. The probe is closed before returning, so the port is not reserved and should be used soon.
 */
#include "testsupport/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

uint16_t FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system's choice
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // The address holds the port in network byte order; a failed bind or getsockname leaves 0.
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

}  // namespace testsupport
