// The simulated ports: the data register's lines go to the cards, a card's
// data-out comes back on the status register.
#include "platform/lpt/lpt_port.h"

#include <array>

#include "platform/lpt/lpt_settings.h"

namespace platform {
namespace {

// Turns bytes for the data register into chip-select levels and clock edges for the cards, and the
// cards' output into one status bit. Direct port I/O comes in through WriteData and ReadStatus,
// line-level driving through SetLines and DataIn; both ways meet in Apply and DataInLocked. A
// port's mutex_ guards its data byte, card positions and recording, and those two methods rely on
// the caller holding it. Apply needs the byte of the previous write to recognise a clock edge, so
// data_ is both the readable register and the edge detector's memory.
constexpr uint16_t kPortBases[kLptPorts] = {0x378, 0x278};
constexpr uint8_t kDataOutInverted = 0x01;
constexpr uint8_t kChipSelects = 0x06;
constexpr uint8_t kClockInverted = 0x80;
constexpr uint8_t kStatusDataInInverted = 0x20;

bool ValidPosition(int position) {
    return position >= 1 && position <= kLptCardPositions;
}

// The port whose registers lie at `address`, and the register's offset.
SimulatedLptPort* PortAt(uint16_t address, uint16_t& offset) {
    // Each port answers for three addresses: 0x279 is past the first range (0x378 to 0x37A) and
    // gives port 2 with offset 1.
    for (uint16_t i = 0; i < kLptPorts; ++i) {
        if (address >= kPortBases[i] && address < kPortBases[i] + 3) {
            offset = static_cast<uint16_t>(address - kPortBases[i]);
            return SimulatedPort(static_cast<uint16_t>(i + 1));
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<SimulatedMmcCard> SimulatedLptPort::InsertCard(int position, const std::string& image) {
    if (!ValidPosition(position)) {
        return nullptr;
    }
    std::shared_ptr<SimulatedMmcCard> card = SimulatedMmcCard::Open(image);
    std::lock_guard lock(mutex_);
    // The card takes the present level of its chip select, so one inserted while the line is high
    // is selected without waiting for the next write.
    if (card) {
        card->Select((data_ & LptChipSelectBit(position)) != 0);
    }
    // A null card is stored too, which empties the position. The card replaced lives on while a
    // caller still holds its pointer.
    cards_[position - 1] = card;
    return card;
}

void SimulatedLptPort::RemoveCard(int position) {
    if (ValidPosition(position)) {
        std::lock_guard lock(mutex_);
        cards_[position - 1] = nullptr;
    }
}

std::shared_ptr<SimulatedMmcCard> SimulatedLptPort::Card(int position) {
    if (!ValidPosition(position)) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    return cards_[position - 1];
}

void SimulatedLptPort::LoadSettings() {
    for (int position = 1; position <= kLptCardPositions; ++position) {
        const std::string image = LptCardImageSetting(number_, position);
        if (image.empty()) {
            RemoveCard(position);
        } else {
            (void)InsertCard(position, image);
        }
    }
}

void SimulatedLptPort::WriteData(uint8_t value) {
    std::lock_guard lock(mutex_);
    Apply(value);
}

uint8_t SimulatedLptPort::ReadData() {
    std::lock_guard lock(mutex_);
    return data_;
}

uint8_t SimulatedLptPort::ReadStatus() {
    std::lock_guard lock(mutex_);
    // The line is inverted in the register: high reads as 0x00, low as 0x20, and no other bit is
    // ever set.
    return DataInLocked() ? 0 : kStatusDataInInverted;
}

void SimulatedLptPort::SetLines(uint8_t chip_select, bool data_out, bool clock) {
    std::lock_guard lock(mutex_);
    // SetLines(2, true, false) gives 0x82 and SetLines(2, true, true) gives 0x02. The mask keeps
    // stray chip-select bits off the data and clock lines.
    Apply(static_cast<uint8_t>((data_out ? 0 : kDataOutInverted) | (chip_select & kChipSelects) |
                               (clock ? 0 : kClockInverted)));
}

bool SimulatedLptPort::DataIn() {
    std::lock_guard lock(mutex_);
    return DataInLocked();
}

void SimulatedLptPort::RecordDataWrites(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
    // Cleared on switching off as well, so the record must be fetched before recording stops.
    recorded_.clear();
}

std::vector<uint8_t> SimulatedLptPort::RecordedDataWrites() {
    std::lock_guard lock(mutex_);
    return recorded_;
}

void SimulatedLptPort::Apply(uint8_t data) {
    // The clock bit is inverted, so a rising edge is bit 7 going from 1 to 0: 0x82 then 0x02
    // clocks once, a second 0x02 does not. This must be worked out before data_ is overwritten.
    const bool rising = (data_ & kClockInverted) != 0 && (data & kClockInverted) == 0;
    data_ = data;
    if (recording_) {
        recorded_.push_back(data);
    }
    const bool data_out = (data & kDataOutInverted) == 0;
    for (int position = 1; position <= kLptCardPositions; ++position) {
        SimulatedMmcCard* card = cards_[position - 1].get();
        if (card == nullptr) {
            continue;
        }
        const bool selected = (data & LptChipSelectBit(position)) != 0;
        // Select goes first, so a write that both selects a card and raises the clock already
        // delivers a bit to it.
        card->Select(selected);
        if (selected && rising) {
            card->ClockRise(data_out);
        }
    }
}

bool SimulatedLptPort::DataInLocked() {
    // The cards pull the line low; nothing selected leaves it high.
    bool high = true;
    for (int position = 1; position <= kLptCardPositions; ++position) {
        if (cards_[position - 1] && (data_ & LptChipSelectBit(position)) != 0) {
            high = cards_[position - 1]->DataOut() && high;
        }
    }
    return high;
}

SimulatedLptPort* SimulatedPort(uint16_t number) {
    if (number < 1 || number > kLptPorts) {
        return nullptr;
    }
    // Never destroyed: a reader may still drive its port while the process ends.
    static const std::array<SimulatedLptPort*, kLptPorts> ports = [] {
        std::array<SimulatedLptPort*, kLptPorts> made{};
        for (uint16_t i = 0; i < kLptPorts; ++i) {
            // Settings are loaded inside the static's initialiser, so other threads making the
            // first call wait until both ports have their cards.
            made[i] = new SimulatedLptPort(static_cast<uint16_t>(i + 1));
            made[i]->LoadSettings();
        }
        return made;
    }();
    return ports[number - 1];
}

void WritePortByte(uint16_t address, uint8_t value) {
    uint16_t offset = 0;
    if (SimulatedLptPort* port = PortAt(address, offset); port != nullptr && offset == 0) {
        port->WriteData(value);
    }
}

uint8_t ReadPortByte(uint16_t address) {
    uint16_t offset = 0;
    SimulatedLptPort* port = PortAt(address, offset);
    if (port == nullptr || offset == 2) {
        return 0xFF;
    }
    return offset == 0 ? port->ReadData() : port->ReadStatus();
}

}  // namespace platform
