// The simulated card: a byte at a time from its lines, a command frame at a
// time from those bytes, with every answer queued for its data-out line.
#include "platform/lpt/simulated_mmc_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/lpt/mmc_crc.h"

namespace platform {
namespace {

// Bytes of 0xFF before a command's response, and before a data token.
constexpr size_t kResponseDelay = 2;
constexpr size_t kAccessDelay = 3;
// CMD1s that the initialisation takes.
constexpr uint32_t kInitCalls = 3;
// Busy bytes after an accepted data block, and after CMD29.
constexpr uint32_t kWriteBusy = 16;
constexpr uint32_t kClearProtectBusy = 4;

constexpr uint8_t kR1CrcError = 0x08;
constexpr uint8_t kR1IllegalCommand = 0x04;
constexpr uint8_t kR1AddressError = 0x20;
constexpr uint8_t kR1ParameterError = 0x40;

constexpr uint8_t kErrorTokenError = 0x01;
constexpr uint8_t kErrorTokenEcc = 0x04;
constexpr uint8_t kDataAccepted = 0xE5;
constexpr uint8_t kDataCrcError = 0xEB;
constexpr uint8_t kDataWriteError = 0xED;

// The second byte of R2.
constexpr uint8_t kStatusError = 0x04;
constexpr uint8_t kStatusEcc = 0x10;
constexpr uint8_t kStatusWriteProtect = 0x20;

// The CSD field is 12 bits wide and holds the count less one, so 4096 is stored as 0xFFF.
constexpr uint32_t kMaxSizeUnits = 4096;  // C_SIZE + 1
constexpr uint32_t kMaxSizeMult = 7;

// Bits hi..lo of a register, bit 127 the first byte's highest.
void SetBits(std::array<uint8_t, 16>& reg, int hi, int lo, uint32_t value) {
    // Register bit 62 is bit 6 of byte 8 and bit 73 is bit 1 of byte 6, so a field may cross
    // bytes. Zero bits of the value are cleared, not skipped.
    for (int bit = lo; bit <= hi; ++bit) {
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        uint8_t& byte = reg[static_cast<size_t>(15 - bit / 8)];
        byte =
            ((value >> (bit - lo)) & 1) != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    }
}

void SealRegister(std::array<uint8_t, 16>& reg) {
    // Must come after the last field is set, since the checksum covers the 15 bytes before it.
    reg[15] = MmcCrc7Byte(reg.data(), 15);
}

std::array<uint8_t, 16> MakeCsd(uint32_t size_units, uint32_t size_mult) {
    std::array<uint8_t, 16> csd{};
    SetBits(csd, 127, 126, 1);     // CSD structure 1.1
    SetBits(csd, 125, 122, 2);     // system version 2
    SetBits(csd, 119, 112, 0x26);  // TAAC: 1.5 ms
    SetBits(csd, 103, 96, 0x2A);   // 20 MHz
    SetBits(csd, 95, 84, 0x0F5);   // command classes
    SetBits(csd, 83, 80, 9);       // READ_BL_LEN: 512
    SetBits(csd, 79, 79, 1);       // partial reads
    SetBits(csd, 73, 62, size_units - 1);
    SetBits(csd, 49, 47, size_mult);
    SetBits(csd, 36, 32, 0x1F);  // write-protect group size
    SetBits(csd, 31, 31, 1);     // write-protect groups enabled
    SetBits(csd, 28, 26, 2);     // R2W_FACTOR: writes take 4 reads' time
    SetBits(csd, 25, 22, 9);     // WRITE_BL_LEN: 512
    SealRegister(csd);
    return csd;
}

std::array<uint8_t, 16> MakeCid(uint32_t serial) {
    static constexpr char kProduct[] = "SIMCARD";
    std::array<uint8_t, 16> cid{};
    cid[2] = 0x11;  // manufacturer
    // Seven characters fill bytes 3 to 9; the terminating null is left out.
    std::copy(kProduct, kProduct + 7, cid.begin() + 3);
    cid[10] = 0x10;  // hardware revision 1, firmware 0
    cid[11] = static_cast<uint8_t>(serial >> 16);
    cid[12] = static_cast<uint8_t>(serial >> 8);
    cid[13] = static_cast<uint8_t>(serial);
    cid[14] = 0x65;  // June, 1997 + 5
    SealRegister(cid);
    return cid;
}

// 24 bits of an FNV-1a hash of the path: another image, another card.
uint32_t SerialOfPath(const std::string& path) {
    // Only the text of the path counts: a renamed image becomes another card, while changed
    // contents keep the serial number.
    uint32_t hash = 2166136261u;
    for (const char c : path) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return hash & 0xFFFFFF;
}

}  // namespace

std::unique_ptr<SimulatedMmcCard> SimulatedMmcCard::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    // With st zeroed, a failed fstat leaves a mode that is not a regular file, so the check below
    // rejects it. Four blocks are the smallest size unit the CSD can express.
    const uint64_t image_blocks = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) / kSimulatedBlockSize : 0;
    if (!S_ISREG(st.st_mode) || image_blocks < 4) {
        close(fd);
        return nullptr;
    }
    // The cap is 4096 << 9, or 2097152 blocks; what lies beyond it in a larger image is not
    // reachable.
    const auto blocks = static_cast<uint32_t>(std::min<uint64_t>(image_blocks, kMaxSizeUnits << (kMaxSizeMult + 2)));
    // From here the card owns the descriptor and closes it in its destructor.
    return std::unique_ptr<SimulatedMmcCard>(new SimulatedMmcCard(fd, blocks, SerialOfPath(path)));
}

SimulatedMmcCard::SimulatedMmcCard(int fd, uint32_t blocks, uint32_t serial) : fd_(fd) {
    uint32_t mult = 0;
    // Finds the smallest multiplier whose unit count fits the CSD. With 20001 blocks, 5000 units
    // of 4 are too many, so mult becomes 1 and units 2500; blocks_ is then 20000 and the odd block
    // is dropped, keeping the address limit equal to the size the CSD reports.
    while (mult < kMaxSizeMult && (blocks >> (mult + 2)) > kMaxSizeUnits) {
        ++mult;
    }
    const uint32_t units = blocks >> (mult + 2);
    blocks_ = units << (mult + 2);
    csd_ = MakeCsd(units, mult);
    cid_ = MakeCid(serial);
}

SimulatedMmcCard::~SimulatedMmcCard() {
    close(fd_);
}

void SimulatedMmcCard::Select(bool selected) {
    std::lock_guard lock(mutex_);
    // The port repeats the level on every register write; without this return each write would
    // discard the bits of a byte in progress.
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    bits_in_ = 0;
    shift_in_ = 0;
    // Deselecting drops unsent output, a partial command and a pending data block. Busy time still
    // waiting behind that output is added to busy_, so letting go early does not shorten it. SPI
    // mode, idle state and status bits survive.
    if (!selected) {
        output_.clear();
        output_at_ = 0;
        busy_ += busy_after_;
        busy_after_ = 0;
        command_length_ = 0;
        phase_ = Phase::Command;
    }
}

bool SimulatedMmcCard::DataOut() {
    std::lock_guard lock(mutex_);
    // bits_in_ counts the bits received and so also picks the output bit, highest first. The bit
    // is on the line before the clock rise that moves past it.
    return !selected_ || ((OutputByte() >> (7 - bits_in_)) & 1) != 0;
}

void SimulatedMmcCard::ClockRise(bool data_in) {
    std::lock_guard lock(mutex_);
    if (!selected_) {
        return;
    }
    shift_in_ = static_cast<uint8_t>(shift_in_ << 1 | (data_in ? 1 : 0));
    if (++bits_in_ < 8) {
        return;
    }
    bits_in_ = 0;
    // A busy card holds its data-out low and hears nothing.
    const bool was_busy = output_at_ >= output_.size() && busy_ > 0;
    // was_busy is taken before this call, which may count off the last busy byte. Receive comes
    // after it, because an answer queued there must begin with the next byte; in the other order
    // its first byte would be skipped.
    NextOutputByte();
    if (!was_busy) {
        Receive(shift_in_);
    }
}

std::array<uint8_t, 16> SimulatedMmcCard::Csd() {
    std::lock_guard lock(mutex_);
    return csd_;
}

std::array<uint8_t, 16> SimulatedMmcCard::Cid() {
    std::lock_guard lock(mutex_);
    return cid_;
}

uint32_t SimulatedMmcCard::Capacity() {
    std::lock_guard lock(mutex_);
    return blocks_ * kSimulatedBlockSize;
}

uint32_t SimulatedMmcCard::SerialNumber() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(cid_[11]) << 16 | static_cast<uint32_t>(cid_[12]) << 8 | cid_[13];
}

SimulatedCardFaults SimulatedMmcCard::Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
}

void SimulatedMmcCard::SetFaults(const SimulatedCardFaults& faults) {
    std::lock_guard lock(mutex_);
    // The fault counters are used up in place, so a later Faults() shows what remains of them.
    faults_ = faults;
}

uint8_t SimulatedMmcCard::OutputByte() const {
    if (output_at_ < output_.size()) {
        return output_[output_at_];
    }
    // Busy shows only once the queue is empty; a card with nothing to say sends 0xFF.
    return busy_ > 0 ? 0x00 : 0xFF;
}

void SimulatedMmcCard::NextOutputByte() {
    if (output_at_ < output_.size()) {
        // Busy time begins when the last queued byte has gone out: an accepted write sends its
        // response, then 16 bytes of 0x00, then 0xFF.
        if (++output_at_ == output_.size()) {
            output_.clear();
            output_at_ = 0;
            busy_ += busy_after_;
            busy_after_ = 0;
        }
        return;
    }
    // With stay_busy set the count stands still, so a card that is already busy remains so; the
    // fault does not make an idle card busy.
    if (busy_ > 0 && !faults_.stay_busy) {
        --busy_;
    }
}

// Runs under the lock taken in ClockRise, as does everything it calls. The phase decides whether a
// byte belongs to a command or to the data block that follows CMD24.
void SimulatedMmcCard::Receive(uint8_t byte) {
    switch (phase_) {
        case Phase::AwaitDataToken:
            if (byte == kStartToken) {
                data_.clear();
                phase_ = Phase::ReceiveData;
            } else if (byte != 0xFF) {
                // Any other byte gives up the write without an answer, and is not itself taken as
                // the start of a command.
                phase_ = Phase::Command;
            }
            return;
        case Phase::ReceiveData:
            data_.push_back(byte);
            // The two extra bytes are the block's CRC-16, collected even when checking is off.
            if (data_.size() == kSimulatedBlockSize + 2) {
                phase_ = Phase::Command;
                FinishWrite();
            }
            return;
        case Phase::Command:
            // A frame starts with the bits 01, as in 0x40 for CMD0 or 0x51 for CMD17, so 0xFF
            // filler is skipped. Later bytes of the frame are taken whatever their value.
            if (command_length_ == 0 && (byte & 0xC0) != 0x40) {
                return;
            }
            command_[command_length_++] = byte;
            if (command_length_ == command_.size()) {
                command_length_ = 0;
                Execute();
            }
            return;
    }
}

void SimulatedMmcCard::Execute() {
    const uint8_t index = command_[0] & 0x3F;
    const uint32_t argument = static_cast<uint32_t>(command_[1]) << 24 | static_cast<uint32_t>(command_[2]) << 16 |
                              static_cast<uint32_t>(command_[3]) << 8 | command_[4];
    const bool crc_good = command_[5] == MmcCrc7Byte(command_.data(), 5);
    // Until a CMD0 with a good CRC arrives the card gives no answer at all, not even an error.
    if (!spi_mode_) {
        if (index != 0 || !crc_good) {
            return;
        }
        spi_mode_ = true;
    }
    // CMD0 is checked even with checking off; other commands only after CMD59 has switched it on.
    if ((crc_on_ || index == 0) && !crc_good) {
        Respond({R1(kR1CrcError)});
        return;
    }
    switch (index) {
        case 0:
            idle_ = true;
            init_calls_ = 0;
            crc_on_ = false;
            Respond({R1()});
            return;
        case 1:
            // The first two CMD1s after CMD0 answer 0x01 and the third 0x00. Calls made under
            // stay_idle are not counted.
            if (idle_ && !faults_.stay_idle && ++init_calls_ >= kInitCalls) {
                idle_ = false;
            }
            Respond({R1()});
            return;
        case 59:
            crc_on_ = (argument & 1) != 0;
            Respond({R1()});
            return;
        default:
            break;
    }
    // Before initialisation ends only CMD0, CMD1 and CMD59 are served; others get 0x05, illegal
    // command plus the idle bit.
    if (idle_) {
        Respond({R1(kR1IllegalCommand)});
        return;
    }
    switch (index) {
        case 9:
            RespondWithData(csd_.data(), csd_.size());
            return;
        case 10:
            RespondWithData(cid_.data(), cid_.size());
            return;
        case 13:
            // Status bits pile up over failed reads and writes until CMD13 reports them, and
            // reporting clears them.
            Respond({R1(), status_});
            status_ = 0;
            return;
        case 17:
            if (const uint8_t flags = AddressFlags(argument); flags != 0) {
                Respond({R1(flags)});
            } else {
                ReadBlock(argument);
            }
            return;
        case 24:
            if (const uint8_t flags = AddressFlags(argument); flags != 0) {
                Respond({R1(flags)});
            } else {
                Respond({R1()});
                // The data block carries no address, so it is kept here until FinishWrite.
                write_address_ = argument;
                phase_ = Phase::AwaitDataToken;
            }
            return;
        case 29:
            // Lifts protection from the whole card, whatever address the argument gives.
            faults_.write_protected = false;
            Respond({R1()}, kClearProtectBusy);
            return;
        default:
            Respond({R1(kR1IllegalCommand)});
            return;
    }
}

void SimulatedMmcCard::Respond(const std::vector<uint8_t>& bytes, uint32_t busy_after) {
    Queue(kResponseDelay, bytes, busy_after);
}

void SimulatedMmcCard::Queue(size_t delay, const std::vector<uint8_t>& bytes, uint32_t busy_after) {
    // Replaces what was queued instead of appending, so an answer still being sent is cut off by
    // the next one.
    output_.assign(delay, 0xFF);
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    output_at_ = 0;
    busy_after_ = busy_after;
}

uint8_t SimulatedMmcCard::R1(uint8_t flags) const {
    return static_cast<uint8_t>(flags | (idle_ ? 1 : 0));
}

std::vector<uint8_t> SimulatedMmcCard::StartOfData() const {
    // R1 and the filler before a token. With the delay from Respond, a 16-byte register takes 2 +
    // 1 + 3 + 1 + 16 + 2 = 25 bytes on the line.
    std::vector<uint8_t> bytes(1 + kAccessDelay, 0xFF);
    bytes[0] = R1();
    return bytes;
}

uint8_t SimulatedMmcCard::AddressFlags(uint32_t address) const {
    // Addresses count bytes, and a misaligned one is reported as such even when it is also out of
    // range. 0 means usable.
    if (address % kSimulatedBlockSize != 0) {
        return kR1AddressError;
    }
    return address / kSimulatedBlockSize >= blocks_ ? kR1ParameterError : 0;
}

void SimulatedMmcCard::RespondWithData(const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> bytes = StartOfData();
    bytes.push_back(kStartToken);
    bytes.insert(bytes.end(), data, data + length);
    // Sent with a valid value whether or not CRC checking is on.
    const uint16_t crc = MmcCrc16(data, length);
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc));
    Respond(bytes);
}

void SimulatedMmcCard::ReadBlock(uint32_t address) {
    std::vector<uint8_t> failed = StartOfData();
    // Each failed read uses up one count, except that kFaultAlways never runs down. The error
    // token takes the place of the start token, and no data follows.
    if (faults_.error_tokens > 0) {
        if (faults_.error_tokens != kFaultAlways) {
            --faults_.error_tokens;
        }
        status_ |= kStatusEcc;
        failed.push_back(kErrorTokenEcc);
        Respond(failed);
        return;
    }
    uint8_t block[kSimulatedBlockSize];
    // A short read, as from an image truncated since it was opened, counts as a failure too.
    if (pread(fd_, block, sizeof block, address) != static_cast<ssize_t>(sizeof block)) {
        status_ |= kStatusError;
        failed.push_back(kErrorTokenError);
        Respond(failed);
        return;
    }
    RespondWithData(block, sizeof block);
}

void SimulatedMmcCard::FinishWrite() {
    // Stands for every refusal except a bad CRC, so those branches only record their status bit.
    // The order matters: a CRC error comes first and touches neither the status nor a fault
    // counter.
    uint8_t response = kDataWriteError;
    uint32_t busy = 0;
    const uint16_t crc = static_cast<uint16_t>(data_[kSimulatedBlockSize] << 8 | data_[kSimulatedBlockSize + 1]);
    if (crc_on_ && crc != MmcCrc16(data_.data(), kSimulatedBlockSize)) {
        response = kDataCrcError;
    } else if (faults_.write_protected) {
        status_ |= kStatusWriteProtect;
    } else if (faults_.refused_writes > 0) {
        if (faults_.refused_writes != kFaultAlways) {
            --faults_.refused_writes;
        }
        status_ |= kStatusError;
    } else if (faults_.writes_before_failing == 0) {
        status_ |= kStatusError;
    } else if (pwrite(fd_, data_.data(), kSimulatedBlockSize, write_address_) !=
               static_cast<ssize_t>(kSimulatedBlockSize)) {
        status_ |= kStatusError;
    } else {
        // Only successful writes count: a value of 2 lets two blocks through, and the third and
        // later ones fail at 0.
        if (faults_.writes_before_failing != kFaultAlways) {
            --faults_.writes_before_failing;
        }
        response = kDataAccepted;
        busy = kWriteBusy;
    }
    // The data response follows the block's CRC at once.
    Queue(0, {response}, busy);
}

}  // namespace platform
