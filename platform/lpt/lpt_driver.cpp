// The driver's requests over the port's lines: one clock cycle is data out
// with the clock low, a sample of data-in, then the clock high.
#include "platform/lpt/lpt_driver.h"

#include <atomic>
#include <cstring>

#include "platform/lpt/mmc_crc.h"

namespace platform {
namespace {

// One flag for the whole process. The exchange reads and sets it in one step, so of several
// threads that stop the service at once, one gets true.
std::atomic<bool> g_service_running{true};

// Frames and blocks longer than this are refused.
constexpr uint32_t kMaxCommandBytes = 16;
constexpr uint32_t kMaxBlockBytes = 0x4000;
// Cycles deselected before a frame; selected before and after a data block.
constexpr uint32_t kCyclesBeforeFrame = 32;
constexpr uint32_t kCyclesBeforeBlock = 32;
constexpr uint32_t kCyclesAfterBlock = 64;
// The longest wait for a write to finish.
constexpr uint32_t kWriteBusyLimit = 100000;

// Drives the port bit by bit for a single request. The chip select is fixed when the object is
// made, so a select request takes effect with the request after it.
class Lines {
public:
    Lines(SimulatedLptPort& port, uint8_t chip_select) : port_(port), chip_select_(chip_select) {}

    bool Cycle(bool data_out, bool selected = true) {
        const uint8_t select = selected ? chip_select_ : 0;
        port_.SetLines(select, data_out, false);
        const bool in = port_.DataIn();
        port_.SetLines(select, data_out, true);
        return in;
    }
    // Data-out is held high throughout, as an idle line.
    void Cycles(uint32_t count, bool selected = true) {
        for (uint32_t i = 0; i < count; ++i) {
            (void)Cycle(true, selected);
        }
    }
    // Sends and receives at once, highest bit first: 0xA0 goes out as 1, 0, 1 and five zeros while
    // eight bits shift in. To read alone, callers send 0xFF, which keeps the line idle.
    uint8_t Exchange(uint8_t out) {
        uint8_t in = 0;
        for (int bit = 7; bit >= 0; --bit) {
            in = static_cast<uint8_t>(in << 1 | (Cycle(((out >> bit) & 1) != 0) ? 1 : 0));
        }
        return in;
    }
    // Samples the line with the clock low and does not raise it, so looking does not complete a
    // cycle.
    bool DataIn() {
        port_.SetLines(chip_select_, true, false);
        return port_.DataIn();
    }
    // True when the card is still busy after `start` cycles and then one
    // cycle a step up to `limit`.
    bool StillBusy(uint32_t start, uint32_t limit) {
        // A low data-in means busy. The first sample comes before the start cycles, and a card
        // ready then costs just those. With start 2 and limit 4 a busy card is sampled twice more,
        // at counts 2 and 3, and reported busy at 4.
        bool busy = !DataIn();
        Cycles(start);
        for (uint32_t count = start; busy; ++count) {
            if (count >= limit) {
                return true;
            }
            busy = !DataIn();
            (void)Cycle(true);
        }
        return false;
    }

private:
    SimulatedLptPort& port_;
    const uint8_t chip_select_;
};

}  // namespace

bool StopDriverService(std::string_view name) {
    // The name is compared first, so a wrong one leaves the flag alone. False also means that the
    // service was already stopped.
    return name == kLptDriverService && g_service_running.exchange(false);
}

bool StartDriverService(std::string_view name) {
    return name == kLptDriverService && !g_service_running.exchange(true);
}

bool LptDriverDevice::Open(std::string_view device_name) {
    // Closing first means that a failed open leaves the device closed and not on its former port.
    Close();
    // The name must be the prefix and exactly one character more. The service flag is looked at
    // here and not in IoControl, so a device that is already open goes on working after a stop.
    if (!device_name.starts_with(kLptDeviceNamePrefix) || device_name.size() != kLptDeviceNamePrefix.size() + 1 ||
        !g_service_running.load()) {
        return false;
    }
    // The last character gives the port number, '2' giving 2; a null port makes the open fail.
    port_ = SimulatedPort(static_cast<uint16_t>(device_name.back() - '0'));
    // No card is selected until a select request has been made.
    chip_select_ = 0;
    return port_ != nullptr;
}

void LptDriverDevice::Close() {
    port_ = nullptr;
}

bool LptDriverDevice::IoControl(uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                                uint32_t& returned) {
    // Cleared before the checks, so that a refused request reports no bytes.
    returned = 0;
    // A null buffer is accepted when its size is 0; the cases below check the sizes they need
    // before they touch either buffer.
    if (port_ == nullptr || (in_size > 0 && in == nullptr) || (out_size > 0 && out == nullptr)) {
        return false;
    }
    const auto* input = static_cast<const uint8_t*>(in);
    auto* output = static_cast<uint8_t*>(out);
    Lines lines(*port_, chip_select_);
    switch (code) {
        case kLptIoSelect:
            if (in_size != 1 || (input[0] != 0 && input[0] != 2 && input[0] != 4)) {
                return false;
            }
            chip_select_ = input[0];
            return true;
        case kLptIoClocks: {
            uint16_t count = 0;
            if (in_size != sizeof count) {
                return false;
            }
            // Copied out because the caller's buffer need not be aligned for the type.
            std::memcpy(&count, input, sizeof count);
            lines.Cycles(count);
            return true;
        }
        case kLptIoWaitBusy: {
            int32_t bounds[2] = {};
            if (in_size != sizeof bounds || out_size < 1) {
                return false;
            }
            std::memcpy(bounds, input, sizeof bounds);
            // Negative bounds count as 0, which keeps the cast from turning -1 into a wait of four
            // thousand million cycles.
            const auto start = static_cast<uint32_t>(bounds[0] > 0 ? bounds[0] : 0);
            const auto limit = static_cast<uint32_t>(bounds[1] > 0 ? bounds[1] : 0);
            output[0] = lines.StillBusy(start, limit) ? 1 : 0;
            returned = 1;
            return true;
        }
        case kLptIoReadBytes: {
            uint32_t wait = 0;
            if (in_size != sizeof wait || out_size < 1) {
                return false;
            }
            std::memcpy(&wait, input, sizeof wait);
            uint8_t first = 0xFF;
            // An idle line reads as 0xFF, so bytes are dropped until another value comes, at most
            // `wait` of them.
            for (uint32_t i = 0; i < wait && first == 0xFF; ++i) {
                first = lines.Exchange(0xFF);
            }
            // Nothing came in time. The request still succeeds, and the caller learns of it from
            // `returned` being 0; the output is left untouched.
            if (first == 0xFF) {
                return true;
            }
            output[0] = first;
            // The byte that ended the wait is the first of the answer, so the loop starts at 1.
            for (uint32_t i = 1; i < out_size; ++i) {
                output[i] = lines.Exchange(0xFF);
            }
            returned = out_size;
            return true;
        }
        case kLptIoWriteBlock: {
            if (in_size < 1 || in_size > kMaxBlockBytes || out_size < 1) {
                return false;
            }
            // Taken over the data alone, without the start token, and sent after it high byte
            // first: 0x1234 goes out as 0x12, 0x34.
            const uint16_t crc = MmcCrc16(input, in_size);
            lines.Cycles(kCyclesBeforeBlock);
            (void)lines.Exchange(kStartToken);
            for (uint32_t i = 0; i < in_size; ++i) {
                (void)lines.Exchange(input[i]);
            }
            (void)lines.Exchange(static_cast<uint8_t>(crc >> 8));
            (void)lines.Exchange(static_cast<uint8_t>(crc));
            // The card's answer follows the checksum directly, so it is read before any further
            // cycles, which would clock it away.
            output[0] = lines.Exchange(0xFF);
            // These cycles and the wait give the card time to finish. How the wait ended is not
            // reported; the caller gets the answer byte.
            lines.Cycles(kCyclesAfterBlock);
            (void)lines.StillBusy(0, kWriteBusyLimit);
            returned = 1;
            return true;
        }
        case kLptIoSendCommand:
            if (in_size < 1 || in_size > kMaxCommandBytes || out_size < 1) {
                return false;
            }
            lines.Cycles(kCyclesBeforeFrame, false);
            for (uint32_t i = 0; i < in_size; ++i) {
                (void)lines.Exchange(input[i]);
            }
            // The level of the line right after the frame, taken without raising the clock.
            output[0] = lines.DataIn() ? 1 : 0;
            returned = 1;
            return true;
        default:
            return false;
    }
}

}  // namespace platform
