// Serial links on up to four COM ports (slots 0 to 3 for COM1 to COM4), each a
// port with its thread and a serial link on it.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_manager.h"
#include "control/runtime/links/serial_link.h"
#include "control/runtime/links/serial_port.h"

namespace qp {

inline constexpr int32_t kSerialSlots = 4;

class SerialLinkManager final : public LinkManager {
public:
    // Stops every port, then waits for the port threads.
    void Stop() override;
    // SerialLinkPoll on every link.
    void Service() override;
    // A copy of the frame for every link, each completed on its own.
    void SendToAll(const CountedPtr<PacketBlock>& packet) override;
    [[nodiscard]] bool SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) override;

    // Opens COM<slot + 1> with a link on it: false for a slot outside 0 to 3, a
    // slot in use, or a device that cannot be opened (the slot is free again
    // when it returns).
    [[nodiscard]] bool SerialAddPort(int16_t slot);
    // Stops the slot's port, if any; the end of its thread frees the slot.
    void SerialRemovePort(int16_t slot);
    // The countdowns of every port.
    void SerialTimers();
    // On the port thread at its end, under the kernel lock: the hosts behind the
    // slot's link are dropped and the slot is freed.
    void SerialPortEnded(uint16_t slot);

private:
    // The link tests read the links and ports (tests/link_probe.h).
    friend struct LinkProbe;

    std::array<CountedPtr<SerialLink>, kSerialSlots> links_;
    std::array<CountedPtr<SerialPort>, kSerialSlots> ports_;
};

[[nodiscard]] SerialLinkManager& TheSerialLinkManager();

// For the clock loop.
void SerialTimers();

}  // namespace qp
