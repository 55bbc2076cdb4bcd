// The card reader's kernel driver: the service that runs it and the device of
// each port ("\\.\LPTTRV<n>"), driven by six I/O control requests. It clocks
// the lines of the simulated port itself, a whole request at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/lpt/lpt_port.h"

namespace platform {

inline constexpr std::string_view kLptDriverService = "dovez";
inline constexpr std::string_view kLptDeviceNamePrefix = "\\\\.\\LPTTRV";

// The requests, with their buffers:
// selects the lines of the following requests; in: 1 byte, chip select 2, 4 or 0.
inline constexpr uint32_t kLptIoSelect = 0x9C40A404;
// clock cycles with data out high; in: u16 count.
inline constexpr uint32_t kLptIoClocks = 0x9C40A40C;
// waits while the card holds data-in low; in: i32 start, i32 limit (cycles);
// out: 1 byte, nonzero when still busy.
inline constexpr uint32_t kLptIoWaitBusy = 0x9C40A410;
// reads a response or data block that starts with the first byte other than
// 0xFF; in: u32 most byte reads for that byte; out: the block, nothing when it
// did not start.
inline constexpr uint32_t kLptIoReadBytes = 0x9C40E414;
// writes a data block with its start token and CRC-16 and waits while the card
// is busy; in: the data; out: 1 byte, the card's data response.
inline constexpr uint32_t kLptIoWriteBlock = 0x9C40E418;
// sends a command frame; in: the frame; out: 1 byte, 0 when the card held
// data-in low after it.
inline constexpr uint32_t kLptIoSendCommand = 0x9C40E41C;

// The service runs from the system's start. Stopping answers false when it
// does not run, starting when it runs already; both for any other name.
[[nodiscard]] bool StopDriverService(std::string_view name);
[[nodiscard]] bool StartDriverService(std::string_view name);

class LptDriverDevice {
public:
    LptDriverDevice() = default;
    ~LptDriverDevice() { Close(); }
    LptDriverDevice(const LptDriverDevice&) = delete;
    LptDriverDevice& operator=(const LptDriverDevice&) = delete;

    // Opens the device of a name "\\.\LPTTRV<n>" (n 1 or 2) while the service
    // runs.
    [[nodiscard]] bool Open(std::string_view device_name);
    void Close();

    // One request; false when the device is not open, the code is unknown or
    // the buffers do not fit the request. `returned` gets the bytes put in `out`.
    [[nodiscard]] bool IoControl(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                                 uint32_t& returned);

private:
    SimulatedLptPort* port_ = nullptr;
    uint8_t chip_select_ = 0;
};

}  // namespace platform
