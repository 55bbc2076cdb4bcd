// The link layer in the firmware: the router's way to other hosts, the start of
// the links and the route table for the component directory, and the clock
// loop's calls. The control installs it before the firmware starts, runs
// LinkStart once more after FirmwareStart, and LinkStop before FirmwareStop.
#pragma once

#include <cstdint>

namespace qp {

// Installs the link layer's seams: RouterSetLink, SetLinkHooks and the clock
// loop's SerialTimers, LinkTick and LinkEnable calls.
void InstallLinkLayer();

// The automation methods that drive the links. Each reports nothing to its
// caller; the results are for the control's own use and for tests.
// 0, or the system's error number when the port cannot be listened on.
[[nodiscard]] int32_t NetworkStartListening(uint16_t port);
// address: IPv4 in network byte order.
bool NetworkAddSendSocketConnection(uint32_t address, uint16_t port);
void NetworkRemoveSocketConnection(uint32_t address, uint16_t port);
// com_port from 1.
bool NetworkAddComPort(int16_t com_port);
void NetworkRemoveComPort(int16_t com_port);

}  // namespace qp
