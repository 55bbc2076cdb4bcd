// The MMC command set in SPI mode over the six line operations: frames, R1 and
// R2, data blocks with CRC-16, resets, detection and the card's registers.
#include "control/storage/card/spi_card.h"

#include <cstring>

#include "control/storage/fl_status.h"
#include "platform/lpt/mmc_crc.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

// Byte reads spent looking for a response, and cycles for a busy phase.
constexpr uint32_t kResponseWait = 64;
constexpr uint32_t kBusyLimit = 10000;
// Clock cycles around the commands.
constexpr uint16_t kCyclesAfterFrame = 8;
constexpr uint16_t kCyclesAfterCommand = 24;
constexpr uint16_t kCyclesBeforeCommand = 96;
constexpr uint16_t kResetCycles = 10000;
constexpr int kResetGoIdleTries = 10;
constexpr int kResetInitTries = 400;
constexpr int kDetectInitTries = 5;
constexpr int32_t kDetectStartFailures = 10;
constexpr uint32_t kDetectionMs = 5000;
constexpr int kSectorAttempts = 6;
constexpr int kCsdAttempts = 6;
constexpr int kCidAttempts = 5;
constexpr uint32_t kCsdFailurePauseMs = 100;
// Data block framing: start token before, CRC-16 after.
constexpr uint16_t kBlockOverhead = 3;
constexpr uint32_t kLargestBlock = 0x4000;
constexpr uint32_t kSmallestBlock = 32;

// Results of R1 bits 0 to 6.
constexpr uint32_t kR1Results[7] = {
    kSpiIdle,         kSpiEraseReset,    kSpiIllegalCommand, kSpiCommandCrcError, kSpiEraseSequenceError,
    kSpiAddressError, kSpiParameterError};

// TAAC time values in tenths, codes 0 to 15.
constexpr uint32_t kTimeValueTenths[16] = {0, 10, 12, 13, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};

// Bits hi..lo of a card register, bit 127 the first byte's highest.
uint32_t RegisterBits(const uint8_t* reg, int hi, int lo) {
    uint32_t value = 0;
    for (int bit = hi; bit >= lo; --bit) {
        // Bit 83 is bit 3 of reg[5], since 15 - 83 / 8 is 5; so hi 83 and lo 80 give the low half
        // of that byte.
        value = value << 1 | ((reg[15 - bit / 8] >> (bit % 8)) & 1u);
    }
    return value;
}

}  // namespace

// One count for all cards, so failed starts on different cards add up.
int32_t SpiCard::failed_detection_starts = 0;

// The CRC covers the first five bytes, so it is made last. Index 17 with argument 0x200 starts 51
// 00 00 02 00.
void SpiBuildFrame(uint8_t index, uint32_t argument, uint8_t frame[kSpiFrameLength]) {
    frame[0] = static_cast<uint8_t>(0x40 | (index & 0x3F));
    frame[1] = static_cast<uint8_t>(argument >> 24);
    frame[2] = static_cast<uint8_t>(argument >> 16);
    frame[3] = static_cast<uint8_t>(argument >> 8);
    frame[4] = static_cast<uint8_t>(argument);
    frame[5] = platform::MmcCrc7Byte(frame, 5);
}

// The lowest set bit wins and bit 7 is ignored: 0x04 gives kSpiIllegalCommand, but 0x05 gives
// kSpiIdle.
uint32_t SpiDecodeR1(uint8_t r1) {
    for (int bit = 0; bit < 7; ++bit) {
        if ((r1 >> bit) & 1) {
            return kR1Results[bit];
        }
    }
    return 0;
}

// An R1 error hides the status byte. Status bit 1 gives kSpiStatusFirst and bit 5 four more; the
// lowest set bit wins.
uint32_t SpiDecodeR2(uint8_t r1, uint8_t status) {
    if (const uint32_t result = SpiDecodeR1(r1); result != 0) {
        return result;
    }
    // Bit 0 alone (a locked card) is no failure.
    for (uint32_t bit = 1; bit < 8; ++bit) {
        if ((status >> bit) & 1) {
            return kSpiStatusFirst - 1 + bit;
        }
    }
    return 0;
}

SpiCsd SpiDecodeCsd(const uint8_t csd[kSpiRegisterLength]) {
    SpiCsd fields;
    fields.read_block_length = 1u << RegisterBits(csd, 83, 80);
    fields.write_block_length = 1u << RegisterBits(csd, 25, 22);
    // A size field of 1023 with multiplier code 3 gives 1024 << 5 = 32768 blocks, or 16 MiB at 512
    // bytes each.
    fields.blocks = (RegisterBits(csd, 73, 62) + 1) << (RegisterBits(csd, 49, 47) + 2);
    // TAAC in microseconds, rounded, and 100 byte reads per NSAC unit.
    const uint32_t taac = RegisterBits(csd, 119, 112);
    // TAAC 0x26 has value code 4 (15 tenths) and unit 6: 15,000,000 tenths of a nanosecond, or
    // 1500 microseconds. Each microsecond counts as one byte read, and an NSAC of 1 adds 100, so
    // token_wait is 1600.
    uint64_t tenths_ns = kTimeValueTenths[(taac >> 3) & 15];
    for (uint32_t unit = taac & 7; unit > 0; --unit) {
        tenths_ns *= 10;
    }
    fields.token_wait = static_cast<uint32_t>((tenths_ns + 5000) / 10000) + RegisterBits(csd, 111, 104) * 100;
    fields.write_factor = 1u << RegisterBits(csd, 28, 26);
    return fields;
}

// Lengths are powers of two, so read codes 5 (32 bytes) to 14 (16384) pass; 32768 would not fit
// the int16_t that ReadCsd stores.
bool SpiCsdUsable(const SpiCsd& csd) {
    return (csd.read_block_length == csd.write_block_length || csd.write_block_length == 1) &&
           csd.read_block_length >= kSmallestBlock && csd.read_block_length <= kLargestBlock;
}

SpiCid SpiDecodeCid(const uint8_t cid[kSpiRegisterLength]) {
    SpiCid fields;
    fields.ManID = RegisterBits(cid, 127, 104);
    // Character 0 is bits 103 to 96, character 6 bits 55 to 48. No terminator is added, so
    // GetExtendedInfo passes the length 7.
    for (int i = 0; i < 7; ++i) {
        fields.ProdName[i] = static_cast<char>(RegisterBits(cid, 103 - 8 * i, 96 - 8 * i));
    }
    fields.HWRev = static_cast<uint16_t>(RegisterBits(cid, 47, 44));
    fields.FWRev = static_cast<uint16_t>(RegisterBits(cid, 43, 40));
    fields.SerialNum = RegisterBits(cid, 39, 16);
    fields.ManMonth = static_cast<uint16_t>(RegisterBits(cid, 15, 12));
    fields.ManYear = static_cast<uint16_t>(RegisterBits(cid, 11, 8) + 1997);
    return fields;
}

SpiCard::SpiCard(uint16_t instance, uint16_t slot) : CardVolume(instance, slot) {}

// With read_after_failure the response is read even when the frame was refused, but the refusal is
// still the result, so `response` must not be relied on then.
uint32_t SpiCard::SendFrame(uint8_t index, uint32_t argument, uint8_t* response, uint16_t length,
                            bool read_after_failure) {
    uint8_t frame[kSpiFrameLength];
    SpiBuildFrame(index, argument, frame);
    const uint32_t sent = SendCommand(frame, kSpiFrameLength);
    Clocks(kCyclesAfterFrame, 1);
    if (sent != 0 && !read_after_failure) {
        return sent;
    }
    const uint32_t read = ReadBytes(response, length, kResponseWait);
    return sent != 0 ? sent : read;
}

// Errors rank in this order: sending or reading, the card's response, then a card that stayed
// busy. A refused frame skips the busy wait, but the closing clocks run on every path.
uint32_t SpiCard::ResponseCommand(uint8_t index, uint32_t argument, uint16_t length) {
    uint8_t response[2] = {0xFF, 0xFF};
    uint32_t result = SendFrame(index, argument, response, length, length == 1);
    const uint32_t busy = result != kSpiCommandRefused ? WaitBusy(0, kBusyLimit) : 0;
    if (result == 0) {
        result = length == 1 ? SpiDecodeR1(response[0]) : SpiDecodeR2(response[0], response[1]);
    }
    if (result == 0) {
        result = busy;
    }
    Clocks(kCyclesAfterCommand, 0);
    return result;
}

uint32_t SpiCard::SpiCommand(uint8_t index, uint32_t argument) {
    return ResponseCommand(index, argument, 1);
}

uint32_t SpiCard::SpiStatus() {
    return ResponseCommand(kSpiSendStatus, 0, 2);
}

// `count` is the data length plus 3. For 512 bytes it is 515: the token at 0, the data at 1 to
// 512, the CRC at 513 and 514. Callers take the data from buffer + 1.
uint32_t SpiCard::SpiReadData(uint8_t index, uint32_t argument, uint8_t* buffer, uint16_t count) {
    uint8_t r1 = 0xFF;
    uint32_t result = SendFrame(index, argument, &r1, 1, true);
    if (result == 0) {
        result = SpiDecodeR1(r1);
    }
    if (result == 0) {
        const uint32_t read = ReadBytes(buffer, count, token_wait);
        (void)WaitBusy(0, kBusyLimit);
        const uint16_t length = count - kBlockOverhead;
        if (read != 0) {
            result = read;
        } else if (buffer[0] != kSpiStartToken) {
            result = kSpiErrorToken;
        } else if (platform::MmcCrc16(buffer + 1, length) != (buffer[length + 1] << 8 | buffer[length + 2])) {
            result = kSpiDataRefused;
        }
    }
    Clocks(kCyclesAfterCommand, 0);
    // Asked after the closing clocks, since the status is a command of its own; its answer does
    // not change the result.
    if (result == kSpiErrorToken) {
        (void)SpiStatus();
    }
    return result;
}

uint32_t SpiCard::SpiWriteBlock(uint32_t address, const uint8_t* data) {
    uint8_t r1 = 0xFF;
    uint32_t result = SendFrame(kSpiWriteBlock, address, &r1, 1, true);
    if (result == 0) {
        result = SpiDecodeR1(r1);
    }
    if (result == 0) {
        Clocks(kCyclesAfterFrame, 1);
        result = WriteDataBlock(data, static_cast<uint16_t>(write_block_length));
    }
    Clocks(kCyclesAfterCommand, 0);
    // The card's status tells why a block was refused (a protected group).
    const uint32_t status = SpiStatus();
    // An accepted block still fails when the status shows an error. Other failures are kept, so
    // the status cannot mask them.
    return (result == 0 || result == kSpiDataRefused) && status != 0 ? status : result;
}

// The card must answer idle to a go-idle command within 10 tries, then answer 0 to the next
// command within 400. An answer other than idle or 0 in the second loop ends the reset at once.
bool SpiCard::SpiReset() {
    Clocks(kResetCycles, 1);
    bool idle = false;
    for (int i = 0; i < kResetGoIdleTries && !idle; ++i) {
        Clocks(kCyclesBeforeCommand, 0);
        idle = SpiCommand(kSpiGoIdle, 0) == kSpiIdle;
    }
    if (!idle) {
        return false;
    }
    for (int i = 0; i < kResetInitTries; ++i) {
        const uint32_t result = SpiCommand(kSpiSendOpCond, 0);
        if (result != kSpiIdle) {
            return result == 0;
        }
    }
    return false;
}

// Starts a detection that PollPresent carries on. An answer other than 0 or idle counts as a
// failed start; after ten of these in a row, the eleventh call starts the detection anyway and
// clears the count.
void SpiCard::StartDetect() {
    if (detecting) {
        return;
    }
    SetPower(1);
    Clocks(kCyclesBeforeCommand, 0);
    const uint32_t result = SpiCommand(kSpiGoIdle, 0);
    if (result != 0 && result != kSpiIdle && failed_detection_starts < kDetectStartFailures) {
        ++failed_detection_starts;
        return;
    }
    failed_detection_starts = 0;
    detecting = 1;
    detection_deadline = platform::GetTickCount() + kDetectionMs;
}

// To be called again while `detecting` stays set: a card still idle before the deadline gives
// false without ending the detection. The deadline or another error ends it and switches the
// supply off.
bool SpiCard::PollPresent() {
    if (!detecting) {
        return false;
    }
    uint32_t result = kSpiIdle;
    for (int i = 0; i < kDetectInitTries && result == kSpiIdle; ++i) {
        Clocks(kCyclesBeforeCommand, 0);
        result = SpiCommand(kSpiSendOpCond, 0);
    }
    if (result == 0) {
        present = 1;
        detecting = 0;
        return true;
    }
    if (result == kSpiIdle &&
        static_cast<int32_t>(platform::TickDiff(platform::GetTickCount(), detection_deadline)) < 0) {
        return false;
    }
    detecting = 0;
    SetPower(0);
    present = 0;
    return false;
}

// ReadCsd goes first because ReadCid waits by the token_wait it sets. Both precede
// CardVolume::Mount because ReadSector refuses without a block length or with card_changed_ set.
void SpiCard::Mount() {
    ReadCsd();
    card_changed_ = false;
    mounted_cid_known_ = read_block_length > 0 && ReadCid(mounted_cid_);
    CardVolume::Mount();
}

// Once false, it stays false until the next Mount. A CID that could not be read, now or at the
// mount, counts as another card.
bool SpiCard::StillMountedCard() {
    uint8_t cid[kSpiRegisterLength];
    if (card_changed_ || !mounted_cid_known_ || !ReadCid(cid) ||
        std::memcmp(cid, mounted_cid_, kSpiRegisterLength) != 0) {
        card_changed_ = true;
    }
    return !card_changed_;
}

// A read_block_length of 0 marks a card that cannot be used: GetCardSize, ReadSector and
// WriteSector stop on it.
void SpiCard::ClearCsd() {
    capacity_blocks = 0;
    read_block_length = 0;
    write_block_length = 0;
}

// Just a CSD that arrives but is not usable leads to a reset and another attempt. A failed command
// or read gives up at once and leaves the supply on; running out of attempts, or a failed reset,
// switches it off.
void SpiCard::ReadCsd() {
    for (int attempt = 1; attempt <= kCsdAttempts; ++attempt) {
        uint8_t buffer[kSpiRegisterLength + kBlockOverhead];
        // Sent on each attempt, because a reset puts an MMC card in SPI mode back to CRC checking
        // off.
        uint32_t result = SpiCommand(kSpiCrcOnOff, 1);
        if (result == 0) {
            result = SpiReadData(kSpiSendCsd, 0, buffer, sizeof buffer);
        }
        if (result != 0) {
            ClearCsd();
            return;
        }
        const SpiCsd csd = SpiDecodeCsd(buffer + 1);
        if (SpiCsdUsable(csd)) {
            capacity_blocks = csd.blocks;
            read_block_length = static_cast<int16_t>(csd.read_block_length);
            write_block_length = static_cast<int16_t>(csd.write_block_length);
            token_wait = csd.token_wait;
            write_factor = csd.write_factor;
            return;
        }
        ClearCsd();
        if (attempt == kCsdAttempts || !SpiReset()) {
            break;
        }
    }
    SetPower(0);
    platform::SleepMs(kCsdFailurePauseMs);
}

// `cid` is written just on success. A failed read is followed by a reset, and a failed reset ends
// the attempts.
bool SpiCard::ReadCid(uint8_t cid[kSpiRegisterLength]) {
    for (int attempt = 0; attempt < kCidAttempts; ++attempt) {
        uint8_t buffer[kSpiRegisterLength + kBlockOverhead];
        if (SpiReadData(kSpiSendCid, 0, buffer, sizeof buffer) == 0) {
            std::memcpy(cid, buffer + 1, kSpiRegisterLength);
            return true;
        }
        if (!SpiReset()) {
            break;
        }
    }
    return false;
}

uint32_t SpiCard::GetSerialNumber() {
    uint8_t cid[kSpiRegisterLength];
    return ReadCid(cid) ? SpiDecodeCid(cid).SerialNum : kNoSerialNumber;
}

void SpiCard::GetExtendedInfo(FLExtendedDeviceStatus& status) {
    uint8_t raw[kSpiRegisterLength];
    if (!ReadCid(raw)) {
        // The other fields keep their old values here, so Extended has to be looked at first.
        status.Extended = 0;
        return;
    }
    const SpiCid cid = SpiDecodeCid(raw);
    status.Extended = 1;
    status.ManID = cid.ManID;
    status.ProdName = CellStringFromText(cid.ProdName, 7);
    status.HWRev = cid.HWRev;
    status.FWRev = cid.FWRev;
    status.SerialNum = cid.SerialNum;
    status.ManMonth = cid.ManMonth;
    status.ManYear = cid.ManYear;
}

bool SpiCard::GetDeviceCode(ByteBlock& code) {
    uint8_t cid[kSpiRegisterLength];
    return ReadCid(cid) && ByteBlockFromData(code, cid, kSpiRegisterLength);
}

// Also sets block_size and allocates the block buffer, so it has to run before ReadSector, which
// gives nullptr without one.
void SpiCard::GetCardSize(uint32_t& card_capacity) {
    card_capacity = 0;
    if (read_block_length <= 0) {
        return;
    }
    const auto length = static_cast<uint32_t>(read_block_length);
    // Byte addresses are 32 bits: a larger card is used up to there.
    const uint64_t bytes = static_cast<uint64_t>(capacity_blocks) * length;
    // With 512-byte blocks the cap is 0xFFFFFE00, the last whole block boundary that fits 32 bits.
    card_capacity = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu / length * length : static_cast<uint32_t>(bytes);
    block_size = static_cast<uint16_t>(length);
    AllocateBlockBuffer(static_cast<uint16_t>(length + kBlockOverhead));
}

// The result points into the shared block_buffer, past the start token, so the next ReadSector
// overwrites it.
const uint8_t* SpiCard::ReadSector(uint32_t address) {
    uint8_t* buffer = block_buffer.data.Get();
    if (card_changed_ || read_block_length <= 0 || buffer == nullptr ||
        block_buffer.size < static_cast<uint32_t>(read_block_length) + kBlockOverhead) {
        return nullptr;
    }
    const auto count = static_cast<uint16_t>(read_block_length + kBlockOverhead);
    // A sector that gives only error tokens is a failed read, never zeros.
    for (int attempt = 0; attempt < kSectorAttempts; ++attempt) {
        if (SpiReadData(kSpiReadSingleBlock, address, buffer, count) == 0) {
            return buffer + 1;
        }
        // The reset comes first so that the card can answer the CID read. A different card ends
        // the attempts, and card_changed_ then stops later reads and writes until the next Mount.
        if (!SpiReset() || !StillMountedCard()) {
            break;
        }
    }
    return nullptr;
}

// `data` must hold write_block_length bytes.
bool SpiCard::WriteSector(uint32_t address, const uint8_t* data) {
    if (card_changed_ || read_block_length <= 0 || write_block_length <= 0) {
        return false;
    }
    for (int attempt = 0; attempt < kSectorAttempts; ++attempt) {
        const uint32_t result = SpiWriteBlock(address, data);
        if (result == 0) {
            return true;
        }
        // The protection is cleared for this address and the write tried again without a reset;
        // the refused try still counts among the six.
        if (result == kSpiWriteProtectViolation) {
            (void)SpiCommand(kSpiClearWriteProtect, address);
        } else if (!SpiReset() || !StillMountedCard()) {
            break;
        }
    }
    return false;
}

}  // namespace qp
