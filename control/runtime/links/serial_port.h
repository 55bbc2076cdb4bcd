// A COM port with its own thread: the thread opens the device, hands every
// received byte to a callback, and writes the queued writes one after another,
// each at the baud rate that was current when it was queued, a write with a
// delay only once its countdown has run out. Queue operations and timers run
// under the kernel lock; other threads wake the port thread through its device.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"
#include "platform/serial/serial_device.h"
#include "platform/sync/event.h"

namespace qp {

inline constexpr uint32_t kInitialBaudRate = 9600;
// Writes a port holds at most.
inline constexpr int32_t kSerialWriteQueueLimit = 40;
// The countdown when none runs.
inline constexpr int32_t kNoCountdown = 0x7FFFFFFF;
// Milliseconds a countdown loses at each timer call.
inline constexpr int32_t kTimerStepMs = 10;
inline constexpr int32_t kSerialReadBlock = 1274;

// What a serial link needs of its line.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Queues `length` bytes of the block from `offset`, to go out once the
    // writes before them are out and `delay` ms have passed; false when refused.
    [[nodiscard]] virtual bool SerialQueueWrite(const CountedPtr<PacketBlock>& block, int32_t offset, int32_t length,
                                                uint16_t delay) = 0;
    // Later writes go out at the rate; a short run of zero bytes separates the
    // rates.
    virtual void SerialSwitchRate(uint32_t rate) = 0;
};

struct SerialWrite : CountedListLinks<SerialWrite> {
    uint16_t delay = 0;
    uint32_t baud_rate = 0;
    CountedPtr<PacketBlock> block;
    int32_t offset = 0;
    int32_t length = 0;
};

// Called on the port thread under the kernel lock with the bytes read.
using SerialReceive = void (*)(const uint8_t* bytes, int32_t n, void* context);

class SerialPort final : public SerialLine {
public:
    explicit SerialPort(uint16_t slot) : slot_(slot) {}

    // SerialPortOpen: starts the port thread, which waits for SerialPortStart;
    // false when no thread could be started (the manager stops).
    [[nodiscard]] bool SerialPortOpen(uint32_t rate);
    // Opens the device "COM<slot + 1>" and waits until that is done: true when
    // the port runs; otherwise its thread ends and frees the slot.
    [[nodiscard]] bool SerialPortStart(SerialReceive receive, void* context);
    // Asks the thread to stop and waits until it has. Called without the
    // kernel lock.
    void SerialPortStop();
    // Waits until the thread has ended.
    void WaitStopped();
    // Every 10 ms or so: runs the countdown of a delayed write.
    void SerialPortTimer();

    [[nodiscard]] bool SerialQueueWrite(const CountedPtr<PacketBlock>& block, int32_t offset, int32_t length,
                                        uint16_t delay) override;
    void SerialSwitchRate(uint32_t rate) override;

private:
    friend struct LinkProbe;

    void Body(CountedPtr<SerialPort> self);
    void Loop();
    // The head write to start now, or null when it waits for its countdown.
    [[nodiscard]] CountedPtr<SerialWrite> StartableHead();
    void SerialWriteNow(const SerialWrite& write);
    void SerialSetBaud(uint32_t rate);

    uint32_t current_rate_ = kInitialBaudRate;
    uint8_t stopped_ = 1;
    CountedList<SerialWrite> writes_;
    uint8_t send_pending_ = 0;
    int32_t countdown_ = kNoCountdown;
    SerialReceive receive_ = nullptr;
    void* context_ = nullptr;
    // Set by the port thread without the kernel lock, read by others.
    std::atomic<uint32_t> line_rate_{0};
    uint16_t slot_;
    platform::SerialDevice device_;
    platform::Event started_{platform::EventReset::Manual};
    platform::Event request_{platform::EventReset::Manual};
    platform::Event done_{platform::EventReset::Manual};
    platform::Event stopped_event_{platform::EventReset::Manual};
};

}  // namespace qp
