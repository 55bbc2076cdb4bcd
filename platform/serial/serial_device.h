// COM ports on termios. A port name "COMn" stands for a device path, taken from
// the environment variable QP_COMn when it is set (so that one side of a
// pseudo-terminal pair can stand in for a cable), else /dev/ttyS<n-1>.
//
// A port is driven by one thread in the overlapped style: it waits for a
// communication event (characters received, the writes started have all gone
// out, or a wake-up from another thread), reads what has arrived without
// waiting, and starts writes that go out, in the order started, while it waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

// The device path of a port name; empty for a name that is not "COMn" (n from 1).
[[nodiscard]] std::string SerialDevicePath(std::string_view port_name);

enum class SerialParity : uint8_t { None, Odd, Even };
enum class SerialStopBits : uint8_t { One, Two };

// The line settings of a port. Every port runs in binary mode: bytes pass
// unchanged in both directions.
struct SerialState {
    uint32_t baud_rate = 9600;
    uint8_t byte_size = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
    bool parity_check = false;
    // Output waits for the peer's CTS line.
    bool cts_flow = false;
    // XON/XOFF flow control of output and of input.
    bool xon_xoff_out = false;
    bool xon_xoff_in = false;
};

// Communication events.
inline constexpr uint32_t kSerialRxChar = 0x0001;   // characters have arrived
inline constexpr uint32_t kSerialTxEmpty = 0x0004;  // every write started has gone out

enum class SerialWriteStatus { Done, Pending, Failed };

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the port's device for reading and writing, for this process alone:
    // false when it does not exist, is not a terminal or is open elsewhere.
    // The port receives what comes from then on, as a cable's port does.
    [[nodiscard]] bool Open(std::string_view port_name);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    [[nodiscard]] bool GetState(SerialState& state) const;
    // False for settings the line cannot take (a rate it does not run at).
    [[nodiscard]] bool SetState(const SerialState& state);

    // Waits until an event of the mask happens or the port is woken; `events`
    // gets the events that happened (0 after a wake-up). False when the device
    // has failed or hung up.
    [[nodiscard]] bool WaitEvent(uint32_t mask, uint32_t& events);
    // Ends the current or the next WaitEvent; stays set until ResetWake. Safe
    // from any thread.
    void Wake();
    void ResetWake();

    // What has arrived, at most n bytes, without waiting: the count (0 when
    // nothing), or -1 on an error.
    [[nodiscard]] int32_t Read(void* data, int32_t n);
    // Starts writing n bytes after the writes still in progress; the bytes must
    // stay valid until the write is done. False on an error.
    [[nodiscard]] bool StartWrite(const void* data, int32_t n);
    // The state of the latest write started, waiting up to wait_ms for it to
    // finish; `written` gets its bytes written so far.
    [[nodiscard]] SerialWriteStatus WriteResult(int32_t& written, uint32_t wait_ms);

private:
    struct PendingWrite {
        const uint8_t* data;
        int32_t length;
        int32_t done;
    };

    // Writes what the device takes of the writes in progress; false on an error.
    bool AdvanceWrite();

    int fd_ = -1;
    int wake_fd_ = -1;
    std::deque<PendingWrite> writes_;
    int32_t last_length_ = 0;
    bool write_failed_ = false;
    // The writes finished and WaitEvent has not reported it yet.
    bool tx_empty_ = false;
};

}  // namespace platform
