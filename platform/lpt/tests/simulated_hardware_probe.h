// The one way in for tests to the simulated card's faults and serial number
// and to the writes the simulated port's data register took.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/lpt/lpt_port.h"
#include "platform/lpt/simulated_mmc_card.h"

namespace platform {

struct SimulatedMmcCardProbe {
    static void SetFaults(SimulatedMmcCard& card, const SimulatedCardFaults& faults) { card.SetFaults(faults); }
    [[nodiscard]] static SimulatedCardFaults Faults(SimulatedMmcCard& card) { return card.Faults(); }
    [[nodiscard]] static uint32_t SerialNumber(SimulatedMmcCard& card) { return card.SerialNumber(); }
};

struct SimulatedLptPortProbe {
    static void RecordDataWrites(SimulatedLptPort& port, bool on) { port.RecordDataWrites(on); }
    [[nodiscard]] static std::vector<uint8_t> RecordedDataWrites(SimulatedLptPort& port) {
        return port.RecordedDataWrites();
    }
};

}  // namespace platform
