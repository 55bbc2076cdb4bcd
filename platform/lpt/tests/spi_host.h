// The host end of the SPI lines of a simulated port, for the tests: whole
// bytes out and in, command frames and their responses.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/lpt/lpt_port.h"
#include "platform/lpt/mmc_crc.h"

namespace platform::testing {

class SpiHost {
public:
    SpiHost(SimulatedLptPort& port, uint8_t chip_select) : port_(port), chip_select_(chip_select) {}

    void Select(bool selected) { port_.SetLines(selected ? chip_select_ : 0, true, false); }
    uint8_t Exchange(uint8_t out) {
        uint8_t in = 0;
        for (int bit = 7; bit >= 0; --bit) {
            port_.SetLines(chip_select_, ((out >> bit) & 1) != 0, false);
            in = static_cast<uint8_t>(in << 1 | (port_.DataIn() ? 1 : 0));
            port_.SetLines(chip_select_, ((out >> bit) & 1) != 0, true);
        }
        return in;
    }
    std::vector<uint8_t> Read(size_t count) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) {
            bytes.push_back(Exchange(0xFF));
        }
        return bytes;
    }
    static std::vector<uint8_t> Frame(uint8_t index, uint32_t argument) {
        std::vector<uint8_t> frame = {static_cast<uint8_t>(0x40 | index), static_cast<uint8_t>(argument >> 24),
                                      static_cast<uint8_t>(argument >> 16), static_cast<uint8_t>(argument >> 8),
                                      static_cast<uint8_t>(argument)};
        frame.push_back(MmcCrc7Byte(frame.data(), frame.size()));
        return frame;
    }
    void Send(const std::vector<uint8_t>& bytes) {
        for (const uint8_t b : bytes) {
            (void)Exchange(b);
        }
    }
    // Deselects and selects again, sends the frame and answers the bytes that
    // follow it (the response delay, the response and what comes after).
    std::vector<uint8_t> Command(uint8_t index, uint32_t argument, size_t read = 4) {
        Select(false);
        Select(true);
        Send(Frame(index, argument));
        return Read(read);
    }
    // The first byte other than 0xFF of a command's answer; 0xFF when none.
    uint8_t R1(uint8_t index, uint32_t argument) {
        for (const uint8_t b : Command(index, argument, 8)) {
            if (b != 0xFF) {
                return b;
            }
        }
        return 0xFF;
    }
    // CMD0 and CMD1 until the card is ready.
    void Initialise() {
        (void)R1(0, 0);
        for (int i = 0; i < 10 && R1(1, 0) != 0; ++i) {
        }
    }

private:
    SimulatedLptPort& port_;
    uint8_t chip_select_;
};

}  // namespace platform::testing
