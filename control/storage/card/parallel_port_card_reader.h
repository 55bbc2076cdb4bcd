// ParallelPortCardReader: the device of file-manager slot 0, an MMC card in a
// reader on the PC's parallel port. Its lines are reached through the port
// driver's requests on the driver's system family, else through the port
// registers; one port per process, held against other processes by a named
// lock from OpenLptPort to CloseLptPort.
#pragma once

#include <cstdint>

#include "control/storage/card/spi_card.h"

namespace qp {

// OpenLptPort results.
inline constexpr int16_t kLptOpened = 0;
inline constexpr int16_t kLptBadPort = 1;
inline constexpr int16_t kLptPortLocked = 2;
inline constexpr int16_t kLptNoDriver = 3;

inline constexpr char kLptPortLockName[] = "TARVANE - PARALLEL_PORT_LOCKED";

// Opens port 1 or 2 for the reader, after closing any open port.
[[nodiscard]] int16_t OpenLptPort(int16_t port);
void CloseLptPort();

class ParallelPortCardReader : public SpiCard {
public:
    // Chip select 2 (the first card position) for instance 0, 4 for any other.
    ParallelPortCardReader(uint16_t instance, uint16_t slot);
    // Closes the port.
    ~ParallelPortCardReader() override;

    [[nodiscard]] uint32_t SendCommand(const uint8_t* bytes, uint16_t count) override;
    void Clocks(uint16_t count, uint8_t selected) override;
    [[nodiscard]] uint32_t ReadBytes(uint8_t* buffer, uint16_t count, uint32_t wait) override;
    [[nodiscard]] uint32_t WriteDataBlock(const uint8_t* data, uint16_t count) override;
    [[nodiscard]] uint32_t WaitBusy(uint32_t start, uint32_t limit) override;
    // No supply switch on this reader.
    void SetPower(uint8_t) override {}

    uint8_t chip_select;

private:
    // The port registers: a line byte v (bit 0 data out, bits 1-2 the chip
    // selects complemented, bit 7 clock) goes out as ~(v | 0x78).
    [[nodiscard]] uint8_t SelectedLines() const;
    void PortLines(uint8_t lines);
    [[nodiscard]] bool PortDataIn();
    void PortCycles(uint32_t count, bool selected);
    void PortByteOut(uint8_t byte);
    [[nodiscard]] uint8_t PortByteIn();
    [[nodiscard]] uint32_t PortWaitBusy(uint32_t start, uint32_t limit);

    // The driver: selects the lines (chip select, or 0), then one request.
    [[nodiscard]] bool DriverRequest(uint8_t select, uint32_t code, const void* in, uint32_t in_size, void* out,
                                     uint32_t out_size, uint32_t& returned);
};

}  // namespace qp
