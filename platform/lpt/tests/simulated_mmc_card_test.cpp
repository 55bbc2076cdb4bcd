// The simulated card as a host sees it on its lines: frames, responses, data
// blocks and tokens byte for byte, busy phases and the faults.
#include "platform/lpt/simulated_mmc_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lpt/lpt_port.h"
#include "platform/lpt/mmc_crc.h"
#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "platform/lpt/tests/spi_host.h"
#include "testsupport/temp_dir.h"

namespace platform::testing {
namespace {

// Speaks to the simulated card bit by bit through SpiHost and checks its answers down to delays,
// tokens and CRCs. The fixture puts a card over a zero-filled 8 MiB image in position 1 of its own
// port; DataOf and Write carry a command through its data phase, and ImageBlock shows what reached
// the file. A card is silent until CMD0 and refuses block commands while idle, so tests that need
// a ready card call Initialise first. Faults are set through the probe and stay until they are
// used up or replaced.
constexpr uint32_t MiB = 1024 * 1024;

std::string MakeImage(const std::string& path, uint64_t size) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    // The file was cut to nothing above, so growing it gives zeros only, even when a test makes
    // the same path again with another size.
    std::filesystem::resize_file(path, size);
    return path;
}

std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> bytes(kSimulatedBlockSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Wraps at 256: seed 3 gives 3, 10, 17 and so on. Since 7 is odd, 256 bytes in a row all
        // differ, and a shifted or lost byte shows.
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Turns 512 data bytes into the 515 that go over the line. The CRC is taken before the token goes
// in front, because it covers the data alone, and its high byte is sent first.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> data) {
    const uint16_t crc = MmcCrc16(data.data(), data.size());
    data.insert(data.begin(), 0xFE);
    data.push_back(static_cast<uint8_t>(crc >> 8));
    data.push_back(static_cast<uint8_t>(crc));
    return data;
}

TEST(MmcCrc, PublishedCheckValuesAndFrames) {
    const std::string check = "123456789";
    const auto* digits = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(MmcCrc7(digits, check.size()), 0x75);
    EXPECT_EQ(MmcCrc16(digits, check.size()), 0x31C3);
    const struct {
        std::vector<uint8_t> frame;
        uint8_t last;
    } frames[] = {
        {{0x40, 0, 0, 0, 0}, 0x95},
        {{0x7B, 0, 0, 0, 1}, 0x83},
        {{0x48, 0, 0, 0x01, 0xAA}, 0x87},
        {{0x51, 0, 0, 0, 0}, 0x55},
    };
    // The last byte of a frame is the CRC-7 moved up by one with the end bit set: CMD0's CRC 0x4A
    // gives 0x4A * 2 + 1 = 0x95.
    for (const auto& f : frames) {
        EXPECT_EQ(MmcCrc7Byte(f.frame.data(), f.frame.size()), f.last) << int{f.frame[0]};
    }
    const std::vector<uint8_t> ones(512, 0xFF);
    EXPECT_EQ(MmcCrc16(ones.data(), ones.size()), 0x7FA1);
}

class SimulatedCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = MakeImage(dir.File("card.img"), 8 * MiB);
        card = port.InsertCard(1, image);
        ASSERT_NE(card, nullptr);
    }
    // The data of a CMD9, CMD10 or CMD17 answer: R1 0, the start token, the
    // data and a CRC-16 that matches it.
    std::vector<uint8_t> DataOf(uint8_t index, uint32_t argument, size_t length) {
        // The 16 extra bytes leave room for what surrounds the data: for CMD17 two bytes of
        // response delay, R1, three of access delay, the token and two of CRC, nine in all.
        const std::vector<uint8_t> answer = host.Command(index, argument, length + 16);
        size_t at = 0;
        while (at < answer.size() && answer[at] == 0xFF) {
            ++at;
        }
        EXPECT_EQ(answer.at(at), 0x00) << "R1";
        // Steps past R1 and then over the access delay. It stops at the token, so data bytes of
        // 0xFF are not skipped; if nothing comes, the at() below throws instead of reading past
        // the end.
        for (++at; at < answer.size() && answer[at] == 0xFF; ++at) {
        }
        EXPECT_EQ(answer.at(at), 0xFE) << "start token";
        const std::vector<uint8_t> data(answer.begin() + static_cast<long>(at) + 1,
                                        answer.begin() + static_cast<long>(at + 1 + length));
        const uint16_t crc = static_cast<uint16_t>(answer.at(at + 1 + length) << 8 | answer.at(at + 2 + length));
        EXPECT_EQ(crc, MmcCrc16(data.data(), data.size()));
        return data;
    }
    // CMD24 and a data block; answers the data response.
    uint8_t Write(uint32_t address, const std::vector<uint8_t>& block) {
        EXPECT_EQ(host.R1(24, address), 0x00);
        // R1 has clocked in eight bytes and left the card selected, so the card is already waiting
        // for the start token. Its data response is the very next byte after the CRC.
        host.Send(block);
        return host.Exchange(0xFF);
    }
    std::vector<uint8_t> ImageBlock(uint32_t address) {
        // Opens the file anew for each call, so it shows what the card wrote to the image and not
        // what the card would answer.
        std::ifstream in(image, std::ios::binary);
        in.seekg(address);
        std::vector<uint8_t> bytes(kSimulatedBlockSize);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    // Two delay bytes, R1 and the status byte, so the status is at index 3. Reading it clears it
    // in the card.
    std::vector<uint8_t> Status() { return host.Command(13, 0, 4); }

    testsupport::TempDir dir;
    std::string image;
    SimulatedLptPort port{1};
    std::shared_ptr<SimulatedMmcCard> card;
    // Keeps a reference to port and so must be declared after it; 2 is the select bit of position
    // 1.
    SpiHost host{port, 2};
};

TEST_F(SimulatedCardTest, AnswersOnlyAfterAGoIdleWithItsCrc) {
    EXPECT_EQ(host.R1(1, 0), 0xFF) << "not yet in SPI mode";
    host.Select(true);
    // CMD0's frame with 0x01 in place of the correct last byte, 0x95.
    host.Send({0x40, 0, 0, 0, 0, 0x01});
    EXPECT_EQ(host.Read(8), std::vector<uint8_t>(8, 0xFF)) << "CMD0 with a bad CRC";
    EXPECT_EQ(host.Command(0, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0xFF}));
    // Idle: only CMD0, CMD1 and CMD59 are known.
    EXPECT_EQ(host.R1(9, 0), 0x05);
    EXPECT_EQ(host.R1(59, 0), 0x01);
    EXPECT_EQ(host.R1(1, 0), 0x01);
    EXPECT_EQ(host.R1(1, 0), 0x01);
    EXPECT_EQ(host.R1(1, 0), 0x00) << "ready after three CMD1s";
    // 0x04 is the illegal-command bit alone; the CMD9 above got 0x05 because the idle bit, 0x01,
    // was still set.
    EXPECT_EQ(host.R1(55, 0), 0x04) << "an unknown command";
    EXPECT_EQ(host.R1(0, 0), 0x01) << "CMD0 makes it idle again";
}

TEST_F(SimulatedCardTest, RegistersDescribeTheImage) {
    host.Initialise();
    const std::vector<uint8_t> csd = DataOf(9, 0, 16);
    const auto held = SimulatedMmcCardProbe::Csd(*card);
    EXPECT_EQ(csd, std::vector<uint8_t>(held.begin(), held.end()));
    EXPECT_EQ(csd[15], MmcCrc7Byte(csd.data(), 15));
    EXPECT_EQ(csd[5] & 0x0F, 9) << "READ_BL_LEN";
    // The twelve bits lie across three bytes. The size is (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) *
    // 2^READ_BL_LEN, here 4096 * 4 * 512 = 8 MiB.
    EXPECT_EQ(((csd[6] & 3) << 10) | (csd[7] << 2) | (csd[8] >> 6), 4095) << "C_SIZE";
    EXPECT_EQ(((csd[9] & 3) << 1) | (csd[10] >> 7), 0) << "C_SIZE_MULT";
    EXPECT_EQ(((csd[12] & 3) << 2) | (csd[13] >> 6), 9) << "WRITE_BL_LEN";

    const std::vector<uint8_t> cid = DataOf(10, 0, 16);
    EXPECT_EQ(std::string(cid.begin() + 3, cid.begin() + 10), "SIMCARD");
    EXPECT_EQ(static_cast<uint32_t>(cid[11] << 16 | cid[12] << 8 | cid[13]),
              SimulatedMmcCardProbe::SerialNumber(*card));
    // The high digit is the month and the low one the years since 1997: 6 and 5.
    EXPECT_EQ(cid[14], 0x65) << "June 2002";
    EXPECT_EQ(cid[15], MmcCrc7Byte(cid.data(), 15));

    const std::string other = MakeImage(dir.File("other.img"), 8 * MiB);
    EXPECT_NE(SimulatedMmcCardProbe::SerialNumber(*SimulatedMmcCard::Open(other)),
              SimulatedMmcCardProbe::SerialNumber(*card))
        << "another image, another card";
}

TEST(SimulatedCardSize, CapacityIsWhatTheCsdCanSay) {
    testsupport::TempDir dir;
    // Up to 8 MiB the CSD counts in steps of four blocks, so the 1536 bytes above 5 MiB are
    // dropped. 2048 bytes are one such step, the smallest card. The largest is 4096 * 512 * 512
    // bytes, 1 GiB, which is what a 3 GiB image gives.
    const struct {
        uint64_t image;
        uint32_t capacity;
    } sizes[] = {
        {8 * MiB, 8 * MiB},
        {8 * MiB + 1000, 8 * MiB},
        {5 * MiB + 3 * 512, 5 * MiB},
        {100 * MiB, 100 * MiB},
        {2048, 2048},
        {uint64_t{3} * 1024 * MiB, 1024 * MiB},
    };
    for (const auto& s : sizes) {
        // Each card is gone at the end of its round, before the next round makes the same file
        // again.
        const auto card = SimulatedMmcCard::Open(MakeImage(dir.File("size.img"), s.image));
        ASSERT_NE(card, nullptr) << s.image;
        EXPECT_EQ(SimulatedMmcCardProbe::Capacity(*card), s.capacity) << s.image;
    }
    EXPECT_EQ(SimulatedMmcCard::Open(MakeImage(dir.File("small.img"), 2047)), nullptr);
    EXPECT_EQ(SimulatedMmcCard::Open(dir.File("missing.img")), nullptr);
    EXPECT_EQ(SimulatedMmcCard::Open(dir.Path()), nullptr);
}

TEST_F(SimulatedCardTest, ReadsAndWritesBlocksOfTheImage) {
    host.Initialise();
    const std::vector<uint8_t> block = Pattern(3);
    // 0xE5 ends in the five bits 00101, data accepted. The address is in bytes: 1536 is the fourth
    // block.
    EXPECT_EQ(Write(1536, WithCrc(block)), 0xE5);
    // Busy for a while, then released.
    const std::vector<uint8_t> after = host.Read(40);
    EXPECT_EQ(after.front(), 0x00);
    EXPECT_EQ(after.back(), 0xFF);
    EXPECT_EQ(ImageBlock(1536), block);
    EXPECT_EQ(DataOf(17, 1536, 512), block);
    EXPECT_EQ(DataOf(17, 0, 512), std::vector<uint8_t>(512, 0));

    EXPECT_EQ(host.R1(17, 100), 0x20) << "misaligned";
    EXPECT_EQ(host.R1(17, 8 * MiB), 0x40) << "beyond the card";
    EXPECT_EQ(host.R1(24, 8 * MiB - 512), 0x00) << "the last block";
}

TEST_F(SimulatedCardTest, WithCrcOnBadFramesAndBlocksAreRefused) {
    host.Initialise();
    EXPECT_EQ(host.R1(59, 1), 0x00);
    host.Select(false);
    host.Select(true);
    // Sent by hand, since Frame always adds a correct CRC. This is CMD13 (0x40 + 13) with a wrong
    // last byte.
    host.Send({0x4D, 0, 0, 0, 0, 0x01});
    std::vector<uint8_t> answer = host.Read(4);
    EXPECT_EQ(answer[2], 0x08) << "command CRC error";

    std::vector<uint8_t> bad = WithCrc(Pattern(9));
    // Changes one bit of the CRC and leaves the data whole, so only the CRC check can refuse this
    // block.
    bad.back() ^= 1;
    // 0xEB ends in 01011, CRC error; the image must then be unchanged.
    EXPECT_EQ(Write(0, bad), 0xEB);
    EXPECT_EQ(ImageBlock(0), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(host.R1(59, 0), 0x00);
    EXPECT_EQ(Write(0, bad), 0xE5) << "CRC off";
}

TEST_F(SimulatedCardTest, DeselectingDropsAnAnswerNotYetSent) {
    host.Initialise();
    (void)host.Command(9, 0, 3);
    // Three bytes of the answer have been read, so the token and the register are still queued.
    // The 30 bytes read below are more than was left.
    host.Select(false);
    host.Select(true);
    EXPECT_EQ(host.Read(30), std::vector<uint8_t>(30, 0xFF));
}

TEST_F(SimulatedCardTest, StayIdleKeepsTheInitialisationFromEnding) {
    // Set before CMD0, so the whole initialisation runs under the fault. The 20 tries are far more
    // than the three CMD1s that are enough otherwise.
    SimulatedMmcCardProbe::SetFaults(*card, {.stay_idle = true});
    (void)host.R1(0, 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(host.R1(1, 0), 0x01);
    }
}

TEST_F(SimulatedCardTest, StayBusyHoldsDataOutLowAndHearsNothing) {
    host.Initialise();
    SimulatedMmcCardProbe::SetFaults(*card, {.stay_busy = true});
    // The data response still comes; the fault only keeps the busy phase after it from ending.
    EXPECT_EQ(Write(0, WithCrc(Pattern(1))), 0xE5);
    EXPECT_EQ(host.Read(2000), std::vector<uint8_t>(2000, 0x00));
    host.Select(false);
    host.Select(true);
    EXPECT_EQ(host.Command(13, 0, 8), std::vector<uint8_t>(8, 0x00)) << "still busy after a new selection";
    SimulatedMmcCardProbe::SetFaults(*card, {});
    // Some busy bytes may still run out after the fault is cleared, so only the last byte is
    // checked.
    const std::vector<uint8_t> rest = host.Read(20);
    EXPECT_EQ(rest.back(), 0xFF);
    EXPECT_EQ(host.R1(13, 0), 0x00);
}

TEST_F(SimulatedCardTest, ErrorTokensAreReportedAndCountedDown) {
    host.Initialise();
    SimulatedMmcCardProbe::SetFaults(*card, {.error_tokens = 1});
    std::vector<uint8_t> answer = host.Command(17, 0, 12);
    // Response delay of two, R1, access delay of three, then the error token at index 6 where 0xFE
    // would be; no data follows it.
    EXPECT_EQ(answer, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Status(), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x10})) << "card ECC failed";
    EXPECT_EQ(Status(), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00})) << "cleared once read";
    EXPECT_EQ(DataOf(17, 0, 512), std::vector<uint8_t>(512, 0));
    SimulatedMmcCardProbe::SetFaults(*card, {.error_tokens = kFaultAlways});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.Command(17, 0, 7)[6], 0x04);
    }
    // The endless count is not taken down by the three reads.
    EXPECT_EQ(SimulatedMmcCardProbe::Faults(*card).error_tokens, kFaultAlways);
}

TEST_F(SimulatedCardTest, RefusedAndProtectedWrites) {
    host.Initialise();
    SimulatedMmcCardProbe::SetFaults(*card, {.refused_writes = 1});
    // 0xED ends in 01101, write error. The status can be asked for at once, as no busy phase
    // follows a refused block.
    EXPECT_EQ(Write(0, WithCrc(Pattern(1))), 0xED);
    EXPECT_EQ(Status()[3], 0x04) << "error";
    EXPECT_EQ(Write(0, WithCrc(Pattern(1))), 0xE5);
    (void)host.Read(40);

    // Replaces the whole set of faults, so the ones not named go back to none.
    SimulatedMmcCardProbe::SetFaults(*card, {.write_protected = true});
    EXPECT_EQ(Write(512, WithCrc(Pattern(2))), 0xED);
    EXPECT_EQ(Status()[3], 0x20) << "write-protect violation";
    EXPECT_EQ(ImageBlock(512), std::vector<uint8_t>(512, 0));
    const std::vector<uint8_t> cleared = host.Command(29, 512, 5);
    EXPECT_EQ(cleared[2], 0x00);
    EXPECT_EQ(cleared[3], 0x00) << "busy while it clears the group";
    EXPECT_FALSE(SimulatedMmcCardProbe::Faults(*card).write_protected);
    // The busy phase has to run out first, because the card hears no command during it.
    EXPECT_EQ(host.Read(10).back(), 0xFF);
    EXPECT_EQ(Write(512, WithCrc(Pattern(2))), 0xE5);
}

}  // namespace
}  // namespace platform::testing
