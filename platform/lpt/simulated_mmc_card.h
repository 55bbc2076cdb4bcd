// A MultiMediaCard in SPI mode, simulated over an image file of 512-byte
// blocks. It sees its lines one clock cycle at a time (chip select, data in on
// the rising clock edge) and answers CMD0, CMD1, CMD9, CMD10, CMD13, CMD17,
// CMD24, CMD29 and CMD59 with the responses, data tokens, CRCs and busy phases
// of a real card. Its CSD gives the image's size; its CID a serial number taken
// from the image's path. Faults make it stay idle, stay busy, answer reads with
// error tokens or refuse writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kSimulatedBlockSize = 512;
// A fault count that never runs out.
inline constexpr uint32_t kFaultAlways = 0xFFFFFFFF;

// What a real card can do wrong: never leave its idle state, stay busy,
// answer reads with error tokens, refuse or protect writes. They belong to the
// simulated card, not to a test double beside it: the card driver meets them
// as it would meet a real card's, through the same lines, and no card can be
// made to misbehave on demand otherwise. The program never sets any; a new
// card has none, and tests set them through their probe.
struct SimulatedCardFaults {
    // CMD1 never finishes the initialisation.
    bool stay_idle = false;
    // A busy phase does not end while this is set.
    bool stay_busy = false;
    // Block reads still to be answered with an error token.
    uint32_t error_tokens = 0;
    // Data blocks still to be refused with a write error.
    uint32_t refused_writes = 0;
    // Data blocks still to be written before every later one is refused with
    // a write error, as by a card that wears out; kFaultAlways: never.
    uint32_t writes_before_failing = kFaultAlways;
    // Data blocks are refused with a write-protect violation until CMD29.
    bool write_protected = false;
};

class SimulatedMmcCard {
public:
    // A card over the image at `path`, opened for reading and writing; null
    // when it cannot be opened or holds fewer than four blocks.
    [[nodiscard]] static std::unique_ptr<SimulatedMmcCard> Open(const std::string& path);
    ~SimulatedMmcCard();
    SimulatedMmcCard(const SimulatedMmcCard&) = delete;
    SimulatedMmcCard& operator=(const SimulatedMmcCard&) = delete;

    // Chip select. Selecting starts a new byte; deselecting drops a response
    // not yet sent and a data block not yet received (a busy phase goes on).
    void Select(bool selected);
    // The card's data-out line: high while deselected.
    [[nodiscard]] bool DataOut();
    // A rising clock edge with the card's data-in line at `data_in`.
    void ClockRise(bool data_in);

private:
    // Tests give a card faults and read its registers, capacity, serial
    // number and what is left of its faults through their probe.
    friend struct SimulatedMmcCardProbe;
    [[nodiscard]] std::array<uint8_t, 16> Csd();
    [[nodiscard]] std::array<uint8_t, 16> Cid();
    // Bytes that the CSD describes (the image's size rounded down to what
    // C_SIZE and C_SIZE_MULT can say, at most 1 GiB).
    [[nodiscard]] uint32_t Capacity();
    // The CID's 24-bit serial number.
    [[nodiscard]] uint32_t SerialNumber();
    [[nodiscard]] SimulatedCardFaults Faults();
    void SetFaults(const SimulatedCardFaults& faults);

    SimulatedMmcCard(int fd, uint32_t blocks, uint32_t serial);

    [[nodiscard]] uint8_t OutputByte() const;
    void NextOutputByte();
    void Receive(uint8_t byte);
    void Execute();
    // Queues the response after the command's response delay.
    void Respond(const std::vector<uint8_t>& bytes, uint32_t busy_after = 0);
    // Queues `delay` bytes of 0xFF, the bytes, then `busy_after` busy bytes.
    void Queue(size_t delay, const std::vector<uint8_t>& bytes, uint32_t busy_after);
    [[nodiscard]] uint8_t R1(uint8_t flags = 0) const;
    // The answer to a read command up to its token: R1, then the access delay.
    [[nodiscard]] std::vector<uint8_t> StartOfData() const;
    // R1 flags for a block address: misaligned or beyond the card.
    [[nodiscard]] uint8_t AddressFlags(uint32_t address) const;
    void RespondWithData(const uint8_t* data, uint32_t length);
    void ReadBlock(uint32_t address);
    void FinishWrite();

    std::mutex mutex_;
    int fd_;
    uint32_t blocks_;
    std::array<uint8_t, 16> csd_{};
    std::array<uint8_t, 16> cid_{};
    SimulatedCardFaults faults_;

    bool selected_ = false;
    uint8_t shift_in_ = 0;
    int bits_in_ = 0;
    std::vector<uint8_t> output_;
    size_t output_at_ = 0;
    // Busy bytes that follow the queued output, and those running now.
    uint32_t busy_after_ = 0;
    uint32_t busy_ = 0;

    // Until its first CMD0 the card is on its own bus and answers nothing.
    bool spi_mode_ = false;
    bool idle_ = true;
    uint32_t init_calls_ = 0;
    bool crc_on_ = false;
    // The status bits of the next CMD13, cleared when it has been read.
    uint8_t status_ = 0;

    enum class Phase { Command, AwaitDataToken, ReceiveData };
    Phase phase_ = Phase::Command;
    std::array<uint8_t, 6> command_{};
    size_t command_length_ = 0;
    uint32_t write_address_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace platform
