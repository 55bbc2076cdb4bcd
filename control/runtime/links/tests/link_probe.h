// What the link tests, the link fuzz targets and the test host read of the
// links' own state: a serial link's state, sequences and queue, its frame
// receiver's state and the bytes it holds, the reassembly's sources, the
// packetizer's message counter and stack, the port that the socket links listen
// on and whether they listen, the link and the port in a serial slot and the
// port's rates and countdown; and the one way to put a link manager of a test's
// own in the link table.
#pragma once

#include <cstdint>

#include "control/runtime/links/link_table.h"
#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/serial_frame.h"
#include "control/runtime/links/serial_link.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/serial_port.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {

struct LinkProbe {
    // Null puts the built-in manager back.
    static void SetManager(uint32_t number, LinkManager* manager) { LinkManagerTable::Set(number, manager); }
    [[nodiscard]] static int32_t State(const SerialLink& link) { return link.state_; }
    // 0 looking for a sync word, 1 for the frame length, 2 for the whole frame.
    [[nodiscard]] static int32_t State(const SerialFrameReceiver& receiver) { return receiver.state_; }
    [[nodiscard]] static int32_t Held(const SerialFrameReceiver& receiver) { return receiver.held_; }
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
    // The link and the port in a serial slot; null for an empty slot. Read
    // under the kernel lock.
    [[nodiscard]] static const CountedPtr<SerialLink>& Link(const SerialLinkManager& serial, int32_t slot) {
        return serial.links_[static_cast<size_t>(slot)];
    }
    [[nodiscard]] static const CountedPtr<SerialPort>& Port(const SerialLinkManager& serial, int32_t slot) {
        return serial.ports_[static_cast<size_t>(slot)];
    }
    // The rate a serial port's writes go at, and the rate its line was last set to.
    [[nodiscard]] static uint32_t PortRate(const SerialPort& port) { return port.current_rate_; }
    [[nodiscard]] static uint32_t LineRate(const SerialPort& port) {
        return port.line_rate_.load(std::memory_order_relaxed);
    }
    // The countdown of the delayed write at the head of a serial port's queue;
    // kNoCountdown while none runs. Read under the kernel lock.
    [[nodiscard]] static int32_t Countdown(const SerialPort& port) { return port.countdown_; }
};

}  // namespace qp
