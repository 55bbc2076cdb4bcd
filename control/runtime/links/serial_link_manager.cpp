// The serial link manager's ports and links.
#include "control/runtime/links/serial_link_manager.h"

#include <cstring>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/links/link_table.h"

namespace qp {

// Pairs each COM port with a link in the same slot of two arrays and passes timer calls, polls and
// packets on to them. SerialAddPort claims a slot under the kernel lock, then opens the link and
// starts the port without holding it. Once its thread runs, the port gives the slot back itself
// through SerialPortEnded, whether the device failed to open, hung up or was stopped.
SerialLinkManager& TheSerialLinkManager() {
    static SerialLinkManager manager;
    return manager;
}

void SerialTimers() {
    TheSerialLinkManager().SerialTimers();
}

bool SerialLinkManager::SerialAddPort(int16_t slot) {
    if (slot < 0 || slot >= kSerialSlots) {
        return false;
    }
    const auto at = static_cast<size_t>(slot);
    CountedPtr<SerialPort> port;
    CountedPtr<SerialLink> link;
    {
        KernelLockGuard guard;
        if (ports_[at]) {
            return false;
        }
        port = CountedNew<SerialPort>(static_cast<uint16_t>(slot));
        link = CountedNew<SerialLink>();
        ports_[at] = port;
        links_[at] = link;
    }
    // No port thread runs after this failure, so nothing would call SerialPortEnded and the slot
    // is emptied here.
    if (!port->SerialPortOpen(kInitialBaudRate)) {
        KernelLockGuard guard;
        ports_[at] = nullptr;
        links_[at] = nullptr;
        return false;
    }
    link->SerialLinkOpen(port, {kSerialManager, static_cast<uint16_t>(slot), generation});
    // The callback gets a bare pointer; the reference in links_ keeps the link alive until
    // SerialPortEnded, which runs after the last read.
    if (!port->SerialPortStart(&SerialLink::ReceiveFromPort, link.Get())) {
        // The thread sets its stop event and frees the slot under one hold of the kernel lock, so
        // whoever takes the lock after this wait finds the slot free.
        port->WaitStopped();
        return false;
    }
    return true;
}

void SerialLinkManager::SerialRemovePort(int16_t slot) {
    if (slot < 0 || slot >= kSerialSlots) {
        return;
    }
    CountedPtr<SerialPort> port;
    {
        KernelLockGuard guard;
        port = ports_[static_cast<size_t>(slot)];
    }
    if (port) {
        // Called without the lock, which the port thread needs in order to finish.
        port->SerialPortStop();
    }
}

void SerialLinkManager::SerialPortEnded(uint16_t slot) {
    KernelLockGuard guard;
    const CountedPtr<SerialLink> link = links_[slot];
    if (link) {
        LinkDropLink(link->Id());
    }
    links_[slot] = nullptr;
    ports_[slot] = nullptr;
}

void SerialLinkManager::SerialTimers() {
    KernelLockGuard guard;
    for (const CountedPtr<SerialPort>& port : ports_) {
        if (port) {
            port->SerialPortTimer();
        }
    }
}

void SerialLinkManager::Service() {
    KernelLockGuard guard;
    for (const CountedPtr<SerialLink>& link : links_) {
        if (link) {
            link->SerialLinkPoll();
        }
    }
}

void SerialLinkManager::SendToAll(const CountedPtr<PacketBlock>& packet) {
    KernelLockGuard guard;
    const int32_t length = PacketLength(*packet);
    // Sync word, frame header and packet.
    const int32_t frame_part = kPacketAt - kSyncAt + length;
    for (const CountedPtr<SerialLink>& link : links_) {
        if (link) {
            CountedPtr<PacketBlock> copy = PacketBlockNew(static_cast<uint32_t>(length + kBlockOverhead));
            std::memcpy(copy->At(kSyncAt), packet->At(kSyncAt), static_cast<size_t>(frame_part));
            (void)link->SerialLinkSend(copy);
        }
    }
}

bool SerialLinkManager::SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) {
    KernelLockGuard guard;
    if (link.slot >= kSerialSlots || !links_[link.slot]) {
        return false;
    }
    return links_[link.slot]->SerialLinkSend(packet);
}

void SerialLinkManager::Stop() {
    // Each call waits for that port's thread, so the ports stop one after another.
    for (int16_t slot = 0; slot < kSerialSlots; ++slot) {
        SerialRemovePort(slot);
    }
    LinkManager::Stop();
}

}  // namespace qp
