// SpiCard: the card volume of a MultiMediaCard driven in SPI mode. It detects
// the card, reads its CSD and CID, and reads and writes single blocks with
// retries and card resets. The wires are reached through six line operations
// that a derived class supplies.
#pragma once

#include <cstdint>

#include "control/runtime/streams/byte_block.h"
#include "control/storage/card/card_volume.h"

namespace qp {

// Results of the card's operations and of the line operations under them.
inline constexpr uint32_t kSpiNoDataBlock = 1;
inline constexpr uint32_t kSpiDataRefused = 3;  // data CRC mismatch or data block refused
inline constexpr uint32_t kSpiErrorToken = 4;
// R1 response bits, from bit 0.
inline constexpr uint32_t kSpiIdle = 6;
inline constexpr uint32_t kSpiParameterError = 7;
inline constexpr uint32_t kSpiAddressError = 8;
inline constexpr uint32_t kSpiEraseSequenceError = 9;
inline constexpr uint32_t kSpiCommandCrcError = 10;
inline constexpr uint32_t kSpiIllegalCommand = 11;
inline constexpr uint32_t kSpiEraseReset = 12;
inline constexpr uint32_t kSpiBusy = 13;
inline constexpr uint32_t kSpiCommandRefused = 14;
inline constexpr uint32_t kSpiPortClosed = 15;
// Bits 1 to 7 of R2's second byte.
inline constexpr uint32_t kSpiStatusFirst = 16;
inline constexpr uint32_t kSpiWriteProtectViolation = 20;

// Command indexes.
inline constexpr uint8_t kSpiGoIdle = 0;
inline constexpr uint8_t kSpiSendOpCond = 1;
inline constexpr uint8_t kSpiSendCsd = 9;
inline constexpr uint8_t kSpiSendCid = 10;
inline constexpr uint8_t kSpiSendStatus = 13;
inline constexpr uint8_t kSpiReadSingleBlock = 17;
inline constexpr uint8_t kSpiWriteBlock = 24;
inline constexpr uint8_t kSpiClearWriteProtect = 29;
inline constexpr uint8_t kSpiCrcOnOff = 59;

inline constexpr uint8_t kSpiStartToken = 0xFE;
inline constexpr uint16_t kSpiFrameLength = 6;
inline constexpr uint16_t kSpiRegisterLength = 16;

// 0x40 | index, the argument most significant byte first, CRC7 and end bit.
void SpiBuildFrame(uint8_t index, uint32_t argument, uint8_t frame[kSpiFrameLength]);
// The result of an R1 byte, and of R2 (R1 and the status byte).
[[nodiscard]] uint32_t SpiDecodeR1(uint8_t r1);
[[nodiscard]] uint32_t SpiDecodeR2(uint8_t r1, uint8_t status);

// What the card's operations use of its CSD.
struct SpiCsd {
    uint32_t read_block_length = 0;
    uint32_t write_block_length = 0;
    uint32_t blocks = 0;
    uint32_t token_wait = 0;
    uint32_t write_factor = 0;
};
[[nodiscard]] SpiCsd SpiDecodeCsd(const uint8_t csd[kSpiRegisterLength]);
// True for a CSD whose blocks this volume can use.
[[nodiscard]] bool SpiCsdUsable(const SpiCsd& csd);

// The CID in its MMC 1.x layout.
struct SpiCid {
    uint32_t ManID = 0;
    char ProdName[8] = {};
    uint16_t HWRev = 0;
    uint16_t FWRev = 0;
    uint32_t SerialNum = 0;
    uint16_t ManMonth = 0;
    uint16_t ManYear = 0;
};
[[nodiscard]] SpiCid SpiDecodeCid(const uint8_t cid[kSpiRegisterLength]);

class SpiCard : public CardVolume {
public:
    SpiCard(uint16_t instance, uint16_t slot);

    // Reads the CSD and the CID, then mounts the volume.
    void Mount() override;
    void StartDetect() override;
    [[nodiscard]] bool PollPresent() override;
    // The CID's serial number; kNoSerialNumber when no CID can be read.
    [[nodiscard]] uint32_t GetSerialNumber() override;
    void GetExtendedInfo(FLExtendedDeviceStatus& status) override;
    [[nodiscard]] bool GetDeviceCode(ByteBlock& code) override;
    void GetCardSize(uint32_t& card_capacity) override;
    // A block, retried after a card reset; a reset that finds another card
    // than the mounted one fails this and every later transfer until the next
    // mount, so that nothing of the mounted card's state reaches it.
    [[nodiscard]] const uint8_t* ReadSector(uint32_t address) override;
    [[nodiscard]] bool WriteSector(uint32_t address, const uint8_t* data) override;

    // The lines. A command frame; `count` clock cycles with data out high, the
    // card selected or not; a response or data block that starts with the
    // first byte other than 0xFF, looked for during at most `wait` byte reads;
    // a data block with its start token and CRC-16; the wait while the card
    // holds data-in low; the card's supply.
    [[nodiscard]] virtual uint32_t SendCommand(const uint8_t* bytes, uint16_t count) = 0;
    virtual void Clocks(uint16_t count, uint8_t selected) = 0;
    [[nodiscard]] virtual uint32_t ReadBytes(uint8_t* buffer, uint16_t count, uint32_t wait) = 0;
    [[nodiscard]] virtual uint32_t WriteDataBlock(const uint8_t* data, uint16_t count) = 0;
    [[nodiscard]] virtual uint32_t WaitBusy(uint32_t start, uint32_t limit) = 0;
    virtual void SetPower(uint8_t on) = 0;

    // Command with an R1 response; with an R2 response (CMD13).
    [[nodiscard]] uint32_t SpiCommand(uint8_t index, uint32_t argument);
    [[nodiscard]] uint32_t SpiStatus();
    // Command with a data block of `count` - 3 bytes into `buffer` (start
    // token, data, CRC-16).
    [[nodiscard]] uint32_t SpiReadData(uint8_t index, uint32_t argument, uint8_t* buffer, uint16_t count);
    // CMD24 with one write block, then CMD13.
    [[nodiscard]] uint32_t SpiWriteBlock(uint32_t address, const uint8_t* data);
    // Puts the card back into SPI mode and initialises it.
    [[nodiscard]] bool SpiReset();
    // Reads the CSD into the fields below; capacity and block lengths are 0
    // when it cannot be read or used.
    void ReadCsd();
    // Reads the CID; false when it cannot be read.
    [[nodiscard]] bool ReadCid(uint8_t cid[kSpiRegisterLength]);

    static constexpr uint32_t kSpiDefaultTokenWait = 16000;
    static constexpr uint32_t kSpiDefaultWriteFactor = 32;

    uint32_t capacity_blocks = 0;
    int16_t read_block_length = 0;
    int16_t write_block_length = 0;
    // Byte reads spent waiting for a data token.
    uint32_t token_wait = kSpiDefaultTokenWait;
    uint32_t write_factor = kSpiDefaultWriteFactor;
    uint8_t detecting = 0;
    // Tick count at which a detection phase ends.
    uint32_t detection_deadline = 0;
    uint8_t present = 0;

    // Failed detection starts in a row, process-wide (0 to 10).
    static int32_t failed_detection_starts;

private:
    // Sends a command frame and 8 cycles selected, then reads a response of
    // `length` bytes, even after a failed send when `read_after_failure`.
    // Answers the send's failure, else the read's.
    [[nodiscard]] uint32_t SendFrame(uint8_t index, uint32_t argument, uint8_t* response, uint16_t length,
                                     bool read_after_failure);
    [[nodiscard]] uint32_t ResponseCommand(uint8_t index, uint32_t argument, uint16_t length);
    void ClearCsd();
    // After a reset: whether the card now in the slot is the one mounted, by
    // its CID. Once it is not, the volume stays failed until the next mount.
    [[nodiscard]] bool StillMountedCard();

    uint8_t mounted_cid_[kSpiRegisterLength] = {};
    bool mounted_cid_known_ = false;
    bool card_changed_ = false;
};

}  // namespace qp
