// The parallel ports 1 and 2 (registers at 0x378 and 0x278) with the card
// reader on them. The reader holds two cards, selected by bits 1 and 2 of the
// data register, and wires the SPI lines to the port's registers:
//   data register (base): bit 0 the inverted data out to the card, bits 1-2 the
//     chip selects (high = selected), bit 7 the inverted clock;
//   status register (base + 1): bit 5 the inverted data from the card.
// The ports and their cards are simulated; which image each card position
// holds is a setting (QP_LPT<n>_CARD<k>, lpt_settings.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lpt/simulated_mmc_card.h"

namespace platform {

inline constexpr uint16_t kLptPorts = 2;
inline constexpr int kLptCardPositions = 2;
// Chip-select bit of a card position (1 or 2).
[[nodiscard]] constexpr uint8_t LptChipSelectBit(int position) {
    return static_cast<uint8_t>(1u << position);
}

class SimulatedLptPort {
public:
    explicit SimulatedLptPort(uint16_t number) : number_(number) {}
    SimulatedLptPort(const SimulatedLptPort&) = delete;
    SimulatedLptPort& operator=(const SimulatedLptPort&) = delete;

    // Puts a card over the image into a position (1 or 2), replacing the one
    // there; null (the position then empty) when the image cannot be used.
    std::shared_ptr<SimulatedMmcCard> InsertCard(int position, const std::string& image);
    void RemoveCard(int position);
    // Every position takes the card of its setting, or none when it has none.
    void LoadSettings();

    // The registers, as port I/O reaches them.
    void WriteData(uint8_t value);
    [[nodiscard]] uint8_t ReadData();
    [[nodiscard]] uint8_t ReadStatus();

    // The lines, as the driver drives them: chip-select bits (2, 4 or 0),
    // data out and clock.
    void SetLines(uint8_t chip_select, bool data_out, bool clock);
    // Data from the selected card; high when none drives it.
    [[nodiscard]] bool DataIn();

private:
    // Tests keep what is written to the data register, and look at the card
    // in a position, through their probe.
    friend struct SimulatedLptPortProbe;
    [[nodiscard]] std::shared_ptr<SimulatedMmcCard> Card(int position);
    // While on, every value written to the data register is kept.
    void RecordDataWrites(bool on);
    [[nodiscard]] std::vector<uint8_t> RecordedDataWrites();

    void Apply(uint8_t data);
    [[nodiscard]] bool DataInLocked();

    const uint16_t number_;
    std::mutex mutex_;
    // Starts with every line low: no card selected.
    uint8_t data_ = 0x81;
    std::shared_ptr<SimulatedMmcCard> cards_[kLptCardPositions];
    bool recording_ = false;
    std::vector<uint8_t> recorded_;
};

// The simulated port of a number (1 or 2), made on first use from its
// settings; null for any other number.
[[nodiscard]] SimulatedLptPort* SimulatedPort(uint16_t number);

// Direct port I/O at the registers of ports 1 and 2. The control register is
// not wired (it reads 0xFF); other addresses read 0xFF and ignore writes.
void WritePortByte(uint16_t address, uint8_t value);
[[nodiscard]] uint8_t ReadPortByte(uint16_t address);

}  // namespace platform
