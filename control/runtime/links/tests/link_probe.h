// What the link tests, the link fuzz targets and the test host read of the
// links' own state: a serial link's sequences and queue, the reassembly's
// sources, the packetizer's message counter and stack, and the port that the
// socket links listen on and whether they listen, and a serial port's rates.
#pragma once

#include <cstdint>

#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/serial_link.h"
#include "control/runtime/links/serial_port.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {

struct LinkProbe {
    [[nodiscard]] static uint16_t SendSequence(const SerialLink& link) { return link.send_sequence_; }
    [[nodiscard]] static uint16_t LastDelivered(const SerialLink& link) { return link.last_delivered_; }
    [[nodiscard]] static int32_t QueuedPackets(const SerialLink& link) { return link.packets_.Count(); }
    [[nodiscard]] static int32_t SourceCount(const Reassembly& reassembly) { return reassembly.sources_.Count(); }
    // The number the next message gets.
    [[nodiscard]] static uint16_t MessageCounter(const Packetizer& packetizer) { return packetizer.counter_; }
    // Messages interrupted by the one being written.
    [[nodiscard]] static int16_t StackDepth(const Packetizer& packetizer) { return packetizer.stack_count_; }
    [[nodiscard]] static uint16_t OwnListeningPort(const SocketLinkManager& sockets) { return sockets.listen_port_; }
    // True while a listener is open.
    [[nodiscard]] static bool Listening(const SocketLinkManager& sockets) {
        KernelLockGuard guard;
        return sockets.listener_ && sockets.listener_->open != 0;
    }
    // The rate a serial port's writes go at, and the rate its line was last set to.
    [[nodiscard]] static uint32_t PortRate(const SerialPort& port) { return port.current_rate_; }
    [[nodiscard]] static uint32_t LineRate(const SerialPort& port) {
        return port.line_rate_.load(std::memory_order_relaxed);
    }
};

}  // namespace qp
