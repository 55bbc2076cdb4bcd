// The link layer's seams into the router, the directory and the clock loop.
#include "control/runtime/links/link_layer.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

// Passes the router's calls on to the route table and the packetizer and keeps no state of its
// own. The stream that BeginMessage returns is the shared packetizer itself, so begin, writes and
// EndMessage belong together, with no other message started in between.
class LinkRouter final : public RouterLink {
public:
    bool RouteContains(const HostAddress& host) override { return TheRouteTable().Contains(host); }
    BinaryStream& BeginMessage(const HostAddress& destination) override {
        ThePacketizer().BeginMessage(destination);
        return ThePacketizer();
    }
    void EndMessage() override { ThePacketizer().EndMessage(); }
};

class LinkLayerHooks final : public LinkHooks {
public:
    // The qualifier is needed: a plain LinkStart() would find this method and call itself without
    // end.
    void LinkStart() override { qp::LinkStart(); }
    RouteTableRows RouteTableCopy() override { return TheRouteTable().Copy(); }
};

// The seams keep plain pointers to these two, so they have to last as long as the program.
LinkRouter g_router;
LinkLayerHooks g_hooks;

}  // namespace

void InstallLinkLayer() {
    RouterSetLink(&g_router);
    SetLinkHooks(&g_hooks);
    SetFirmwareCall(FirmwareCall::SerialTimers, &SerialTimers);
    SetFirmwareCall(FirmwareCall::LinkTick, &LinkTick);
    SetFirmwareCall(FirmwareCall::LinkEnable, &LinkEnable);
}

int32_t NetworkStartListening(uint16_t port) {
    return TheSocketLinkManager().SocketStartListening(port);
}

bool NetworkAddSendSocketConnection(uint32_t address, uint16_t port) {
    LinkId link;
    return TheSocketLinkManager().SocketAddSendLink(address, port, link);
}

void NetworkRemoveSocketConnection(uint32_t address, uint16_t port) {
    // Held over both calls, so that the link found is still the one removed. An unknown address
    // and port change nothing.
    KernelLockGuard guard;
    LinkId link;
    if (TheSocketLinkManager().SocketFindLink(address, port, link)) {
        TheSocketLinkManager().SocketRemoveLink(link);
    }
}

bool NetworkAddComPort(int16_t com_port) {
    // Ports count from 1 here and from 0 in the manager: port 3 becomes 2.
    return TheSerialLinkManager().SerialAddPort(static_cast<int16_t>(com_port - 1));
}

void NetworkRemoveComPort(int16_t com_port) {
    TheSerialLinkManager().SerialRemovePort(static_cast<int16_t>(com_port - 1));
}

}  // namespace qp
