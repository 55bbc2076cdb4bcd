// The one way in for tests to the simulated card's faults, registers, capacity
// and serial number, and to the writes the simulated port's data register took
// and the cards in its positions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/lpt/lpt_port.h"
#include "platform/lpt/simulated_mmc_card.h"

namespace platform {

struct SimulatedMmcCardProbe {
    static void SetFaults(SimulatedMmcCard& card, const SimulatedCardFaults& faults) { card.SetFaults(faults); }
    [[nodiscard]] static SimulatedCardFaults Faults(SimulatedMmcCard& card) { return card.Faults(); }
    [[nodiscard]] static uint32_t SerialNumber(SimulatedMmcCard& card) { return card.SerialNumber(); }
    [[nodiscard]] static std::array<uint8_t, 16> Csd(SimulatedMmcCard& card) { return card.Csd(); }
    [[nodiscard]] static std::array<uint8_t, 16> Cid(SimulatedMmcCard& card) { return card.Cid(); }
    [[nodiscard]] static uint32_t Capacity(SimulatedMmcCard& card) { return card.Capacity(); }
};

struct SimulatedLptPortProbe {
    static void RecordDataWrites(SimulatedLptPort& port, bool on) { port.RecordDataWrites(on); }
    [[nodiscard]] static std::vector<uint8_t> RecordedDataWrites(SimulatedLptPort& port) {
        return port.RecordedDataWrites();
    }
    [[nodiscard]] static std::shared_ptr<SimulatedMmcCard> Card(SimulatedLptPort& port, int position) {
        return port.Card(position);
    }
};

}  // namespace platform
