// The reader's lines by either route, and the process-wide port: open and
// close under the kernel lock, and one line operation at a time against them.
#include "control/storage/card/parallel_port_card_reader.h"

#include <mutex>
#include <string>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/task_launcher.h"
#include "platform/lpt/lpt_driver.h"
#include "platform/lpt/lpt_port.h"
#include "platform/lpt/lpt_settings.h"
#include "platform/lpt/mmc_crc.h"
#include "platform/sync/named_mutex.h"

namespace qp {
namespace {

// The index is the port number less one. The lines go out at the base address, and data in is read
// at base + 1.
constexpr uint16_t kPortBases[2] = {0x378, 0x278};
constexpr uint32_t kDriverFamily = 2;

// Line bytes: bit 0 data out, bits 1-2 chip selects complemented, bit 7 clock.
constexpr uint8_t kLinesDeselected = 0x07;
constexpr uint8_t kLinesClockHigh = 0x80;
constexpr uint8_t kLinesDataOut = 0x01;
constexpr uint8_t kLinesUnused = 0x78;
constexpr uint8_t kStatusDataIn = 0x20;

constexpr uint32_t kCyclesBeforeFrame = 32;
constexpr uint32_t kCyclesBeforeBlock = 32;
constexpr uint32_t kCyclesAfterBlock = 64;
constexpr uint8_t kDataResponseMask = 0x0F;
constexpr uint8_t kDataAccepted = 0x05;

struct LptPortState {
    // Held by each line operation, and by the open and the close.
    std::mutex lines;
    // Set by the reader's constructor and read by OpenLptPort, so the reader must exist before its
    // port is opened; until then it is 0, the register route.
    uint8_t nt = 0;
    uint8_t open = 0;
    uint16_t base = 0;
    platform::LptDriverDevice driver;
    platform::NamedMutex lock;
};

LptPortState& PortState() {
    // Never destroyed: a reader may close the port while the process ends.
    static LptPortState* const state = new LptPortState;
    return *state;
}

// A route named by the setting wins; the Windows version is asked just for the System setting.
bool UsesDriver() {
    switch (platform::LptRouteSetting()) {
        case platform::LptRoute::Driver:
            return true;
        case platform::LptRoute::Ports:
            return false;
        case platform::LptRoute::System:
            break;
    }
    uint32_t platform_id = 0;
    WindowsVersion version;
    GetWindowsVersion(platform_id, version);
    return platform_id == kDriverFamily;
}

// Any thread may close the port (the last reader can be released on a task
// thread or on the GUI thread): closing the named lock gives it back whoever
// took it.
void ClosePort(LptPortState& port) {
    port.driver.Close();
    port.open = 0;
    port.lock.Close();
}

}  // namespace

// Closes first, even for a number it then refuses, so a bad number leaves no port open. The close
// must come before the guards below: it locks `lines` itself, and one thread cannot lock a
// std::mutex twice.
int16_t OpenLptPort(int16_t port_number) {
    CloseLptPort();
    if (port_number < 1 || port_number > 2) {
        return kLptBadPort;
    }
    LptPortState& port = PortState();
    // Kernel lock first, then `lines`, as in CloseLptPort; opposite orders could deadlock two
    // threads.
    KernelLockGuard kernel;
    std::lock_guard guard(port.lines);
    // Another process (another instance of the program) has the port.
    if (!port.lock.Open(kLptPortLockName) || !port.lock.TryLock()) {
        port.lock.Close();
        return kLptPortLocked;
    }
    port.base = kPortBases[port_number - 1];
    if (port.nt) {
        // A running driver starts again, so that it finds the port afresh.
        if (platform::StopDriverService(platform::kLptDriverService)) {
            (void)platform::StartDriverService(platform::kLptDriverService);
        }
        if (!port.driver.Open(std::string(platform::kLptDeviceNamePrefix) + std::to_string(port_number))) {
            // ClosePort does not lock `lines`, so it can run here. It also gives up the named
            // lock, so a failed open does not keep other processes from the port.
            ClosePort(port);
            return kLptNoDriver;
        }
    }
    port.open = 1;
    return kLptOpened;
}

void CloseLptPort() {
    LptPortState& port = PortState();
    KernelLockGuard kernel;
    std::lock_guard guard(port.lines);
    ClosePort(port);
}

ParallelPortCardReader::ParallelPortCardReader(uint16_t instance, uint16_t slot)
    : SpiCard(instance, slot), chip_select(instance == 0 ? 2 : 4) {
    device_type = kFlashDeviceCardReader;
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    port.nt = UsesDriver() ? 1 : 0;
}

// The port belongs to the process, not to this reader: with two readers, destroying one closes it
// for the other too.
ParallelPortCardReader::~ParallelPortCardReader() {
    CloseLptPort();
}

// By the registers, a frame counts as taken when data in reads 1 right after the last bit; by the
// driver, when exactly one byte comes back and it is not 0.
uint32_t ParallelPortCardReader::SendCommand(const uint8_t* bytes, uint16_t count) {
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    if (!port.open) {
        return kSpiPortClosed;
    }
    if (port.nt) {
        uint8_t accepted = 0;
        uint32_t returned = 0;
        return DriverRequest(chip_select, platform::kLptIoSendCommand, bytes, count, &accepted, 1, returned) &&
                       returned == 1 && accepted != 0
                   ? 0
                   : kSpiCommandRefused;
    }
    PortCycles(kCyclesBeforeFrame, false);
    for (uint16_t i = 0; i < count; ++i) {
        PortByteOut(bytes[i]);
    }
    return PortDataIn() ? 0 : kSpiCommandRefused;
}

void ParallelPortCardReader::Clocks(uint16_t count, uint8_t selected) {
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    if (!port.open) {
        return;
    }
    if (port.nt) {
        uint32_t returned = 0;
        (void)DriverRequest(selected ? chip_select : 0, platform::kLptIoClocks, &count, sizeof count, nullptr, 0,
                            returned);
        return;
    }
    PortCycles(count, selected != 0);
}

// Passes over up to `wait` bytes of 0xFF; the first other byte becomes buffer[0] and count - 1
// more follow. Bytes FF FF 01 with count 1 take three reads and leave 0x01. `count` must be at
// least 1, since buffer[0] is stored without a check.
uint32_t ParallelPortCardReader::ReadBytes(uint8_t* buffer, uint16_t count, uint32_t wait) {
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    if (!port.open) {
        return kSpiPortClosed;
    }
    if (port.nt) {
        uint32_t returned = 0;
        return DriverRequest(chip_select, platform::kLptIoReadBytes, &wait, sizeof wait, buffer, count, returned) &&
                       returned == count
                   ? 0
                   : kSpiNoDataBlock;
    }
    uint8_t first = 0xFF;
    for (uint32_t i = 0; i < wait && first == 0xFF; ++i) {
        first = PortByteIn();
    }
    if (first == 0xFF) {
        // The bytes are still clocked in and stored, but the result stays a failure.
        for (uint16_t i = 0; i < count; ++i) {
            buffer[i] = PortByteIn();
        }
        return kSpiNoDataBlock;
    }
    buffer[0] = first;
    for (uint16_t i = 1; i < count; ++i) {
        buffer[i] = PortByteIn();
    }
    return 0;
}

uint32_t ParallelPortCardReader::WriteDataBlock(const uint8_t* data, uint16_t count) {
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    if (!port.open) {
        return kSpiPortClosed;
    }
    uint8_t response = 0;
    if (port.nt) {
        uint32_t returned = 0;
        if (!DriverRequest(chip_select, platform::kLptIoWriteBlock, data, count, &response, 1, returned) ||
            returned != 1) {
            return kSpiDataRefused;
        }
    } else {
        // The driver gets the bare data; here the block is framed by hand: start token, data, CRC
        // with its high byte first, then one response byte is read.
        const uint16_t crc = platform::MmcCrc16(data, count);
        PortCycles(kCyclesBeforeBlock, true);
        PortByteOut(kSpiStartToken);
        for (uint16_t i = 0; i < count; ++i) {
            PortByteOut(data[i]);
        }
        PortByteOut(static_cast<uint8_t>(crc >> 8));
        PortByteOut(static_cast<uint8_t>(crc));
        response = PortByteIn();
        PortCycles(kCyclesAfterBlock, true);
        (void)PortWaitBusy(0, write_factor * token_wait);
    }
    // The low four bits decide: 0xE5 gives 0x05 and is accepted, 0xEB gives 0x0B and is refused.
    // The busy wait on the register route does not change this result.
    return (response & kDataResponseMask) == kDataAccepted ? 0 : kSpiDataRefused;
}

uint32_t ParallelPortCardReader::WaitBusy(uint32_t start, uint32_t limit) {
    LptPortState& port = PortState();
    std::lock_guard guard(port.lines);
    if (!port.open) {
        return kSpiPortClosed;
    }
    if (port.nt) {
        const int32_t bounds[2] = {static_cast<int32_t>(start), static_cast<int32_t>(limit)};
        uint8_t busy = 1;
        uint32_t returned = 0;
        return DriverRequest(chip_select, platform::kLptIoWaitBusy, bounds, sizeof bounds, &busy, 1, returned) &&
                       returned == 1 && busy == 0
                   ? 0
                   : kSpiBusy;
    }
    return PortWaitBusy(start, limit);
}

// Chip select 2 gives 0x05 and 4 gives 0x03: the chosen card's bit is 0, the other's 1. Data out
// rests at 1, so the card sees ones while PortByteIn reads.
uint8_t ParallelPortCardReader::SelectedLines() const {
    return static_cast<uint8_t>((~chip_select & 0x06) | kLinesDataOut);
}

// The Port methods use the shared base without locking, so their callers hold `lines`. Line byte
// 0x05 goes out as ~0x7D = 0x82, and 0x85, with the clock bit, as 0x02.
void ParallelPortCardReader::PortLines(uint8_t lines) {
    platform::WritePortByte(PortState().base, static_cast<uint8_t>(~(lines | kLinesUnused)));
}

bool ParallelPortCardReader::PortDataIn() {
    return (~platform::ReadPortByte(static_cast<uint16_t>(PortState().base + 1)) & kStatusDataIn) != 0;
}

void ParallelPortCardReader::PortCycles(uint32_t count, bool selected) {
    const uint8_t lines = selected ? SelectedLines() : kLinesDeselected;
    for (uint32_t i = 0; i < count; ++i) {
        PortLines(lines);
        PortLines(lines | kLinesClockHigh);
    }
}

// Highest bit first, each set with the clock low and held as the clock rises. Data out is cleared
// from the selected lines beforehand, or each bit would go out as 1.
void ParallelPortCardReader::PortByteOut(uint8_t byte) {
    const auto selected = static_cast<uint8_t>(SelectedLines() & ~kLinesDataOut);
    for (int bit = 7; bit >= 0; --bit) {
        const auto lines = static_cast<uint8_t>(selected | ((byte >> bit) & 1));
        PortLines(lines);
        PortLines(lines | kLinesClockHigh);
    }
}

uint8_t ParallelPortCardReader::PortByteIn() {
    const uint8_t lines = SelectedLines();
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; --bit) {
        PortLines(lines);
        // Sampled before the write that raises the clock; the first bit read ends up highest.
        byte = static_cast<uint8_t>(byte << 1 | (PortDataIn() ? 1 : 0));
        PortLines(lines | kLinesClockHigh);
    }
    return byte;
}

// Data in at 0 means busy. If the line is ready before the `start` cycles, the result is 0 with no
// second look. Otherwise the count runs on from `start`: with start 0 and limit 10000, a card
// still busy after 10000 single cycles gives kSpiBusy.
uint32_t ParallelPortCardReader::PortWaitBusy(uint32_t start, uint32_t limit) {
    bool busy = !PortDataIn();
    PortCycles(start, true);
    for (uint32_t count = start; busy; ++count) {
        if (count >= limit) {
            return kSpiBusy;
        }
        busy = !PortDataIn();
        PortCycles(1, true);
    }
    return 0;
}

// The caller holds `lines`, so no other operation's select can fall between the two requests. A
// failed select stops the second request.
bool ParallelPortCardReader::DriverRequest(uint8_t select, uint32_t code, const void* in, uint32_t in_size, void* out,
                                           uint32_t out_size, uint32_t& returned) {
    platform::LptDriverDevice& driver = PortState().driver;
    return driver.IoControl(platform::kLptIoSelect, &select, 1, nullptr, 0, returned) &&
           driver.IoControl(code, in, in_size, out, out_size, returned);
}

}  // namespace qp
