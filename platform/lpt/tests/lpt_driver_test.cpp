// The port driver: its service, its device names and its six requests with
// their buffers, over the simulated card on port 1.
#include "platform/lpt/lpt_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "platform/lpt/tests/spi_host.h"
#include "testsupport/temp_dir.h"

namespace platform::testing {
namespace {

// Drives the port driver through its device requests, with a simulated card on port 1 over a new 1
// MiB image for each fixture test. Request is the fixture's one way to the device; Select, Send
// and ReadBytes each wrap one request code, and Command chains the three into a card command and
// its R1. The port and the driver service outlive a single test, so TearDown takes the card out
// and the service test starts the service again. The card needs CMD0, then CMD1 until it answers
// 0, before it takes block commands.
class LptDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.File("card.img");
        { std::ofstream(image, std::ios::binary | std::ios::trunc); }
        std::filesystem::resize_file(image, 1024 * 1024);
        card = SimulatedPort(1)->InsertCard(1, image);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(device.Open("\\\\.\\LPTTRV1"));
    }
    void TearDown() override { SimulatedPort(1)->RemoveCard(1); }

    bool Request(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
        uint32_t returned = 0;
        const bool ok = device.IoControl(code, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                         static_cast<uint32_t>(out.size()), returned);
        // The length of out on entry is the room offered to the driver; here it becomes the count
        // the driver returned. A vector passed in again therefore offers only what the last call
        // left in it.
        out.resize(returned);
        return ok;
    }
    void Select(uint8_t chip_select) {
        std::vector<uint8_t> none;
        ASSERT_TRUE(Request(kLptIoSelect, {chip_select}, none));
    }
    // SendCommand's answer byte for a frame.
    uint8_t Send(uint8_t index, uint32_t argument) {
        std::vector<uint8_t> out(1);
        EXPECT_TRUE(Request(kLptIoSendCommand, SpiHost::Frame(index, argument), out));
        return out.at(0);
    }
    std::vector<uint8_t> ReadBytes(uint32_t wait, size_t count) {
        std::vector<uint8_t> out(count);
        // The wait goes out low byte first in four bytes, of which only the lower two are filled:
        // 1000 is 0x03E8 and becomes E8 03 00 00. A wait above 65535 would lose its upper bits.
        EXPECT_TRUE(Request(kLptIoReadBytes, {static_cast<uint8_t>(wait), static_cast<uint8_t>(wait >> 8), 0, 0}, out));
        return out;
    }
    uint8_t Command(uint8_t index, uint32_t argument) {
        Select(2);
        EXPECT_EQ(Send(index, argument), 1);
        const std::vector<uint8_t> r1 = ReadBytes(8, 1);
        // When no byte came, 0xFF stands for it; a real R1 has its top bit clear, so the two
        // cannot be confused.
        return r1.empty() ? 0xFF : r1[0];
    }

    testsupport::TempDir dir;
    std::string image;
    std::shared_ptr<SimulatedMmcCard> card;
    LptDriverDevice device;
};

TEST(LptDriver, DeviceNamesAndTheService) {
    LptDriverDevice device;
    for (const char* bad :
         {"\\\\.\\LPTTRV3", "\\\\.\\LPTTRV0", "\\\\.\\LPTTRV", "\\\\.\\LPTTRV12", "LPTTRV1", "\\\\.\\LPT1"}) {
        EXPECT_FALSE(device.Open(bad)) << bad;
    }
    EXPECT_TRUE(device.Open("\\\\.\\LPTTRV2"));
    EXPECT_FALSE(StopDriverService("other"));
    EXPECT_TRUE(StopDriverService("dovez"));
    EXPECT_FALSE(StopDriverService("dovez")) << "it no longer runs";
    EXPECT_FALSE(device.Open("\\\\.\\LPTTRV1")) << "no device without the driver";
    uint8_t select = 2;
    uint32_t returned = 7;
    EXPECT_FALSE(device.IoControl(kLptIoSelect, &select, 1, nullptr, 0, returned)) << "the failed open left it closed";
    // The fixture's SetUp needs a running service. The checks before this line are EXPECTs, which
    // do not leave the test, so the restart is reached even when one of them fails.
    EXPECT_TRUE(StartDriverService("dovez"));
    EXPECT_FALSE(StartDriverService("dovez"));
    EXPECT_TRUE(device.Open("\\\\.\\LPTTRV1"));
    device.Close();
    // A value other than 0 shows that the refused call itself clears the count.
    returned = 7;
    EXPECT_FALSE(device.IoControl(kLptIoSelect, &select, 1, nullptr, 0, returned)) << "closed";
    EXPECT_EQ(returned, 0u);
}

TEST_F(LptDriverTest, RequestsWithBuffersThatDoNotFitAreRefused) {
    std::vector<uint8_t> none;
    std::vector<uint8_t> one(1);
    // 3 is the first card's select, 2, with bit 0 added, and bit 0 of the data register is the
    // data line, not a chip select.
    EXPECT_FALSE(Request(kLptIoSelect, {3}, none));
    EXPECT_FALSE(Request(kLptIoSelect, {2, 2}, none));
    EXPECT_FALSE(Request(kLptIoClocks, {8}, none));
    EXPECT_FALSE(Request(kLptIoWaitBusy, {0, 0, 0, 0}, one));
    EXPECT_FALSE(Request(kLptIoReadBytes, {64, 0, 0, 0}, none));
    EXPECT_FALSE(Request(kLptIoSendCommand, std::vector<uint8_t>(17, 0x40), one));
    EXPECT_FALSE(Request(kLptIoSendCommand, {0x40}, none));
    EXPECT_FALSE(Request(kLptIoWriteBlock, {}, one));
    EXPECT_FALSE(Request(0x9C40A400, {}, none));
}

TEST_F(LptDriverTest, CommandsResponsesAndBlocks) {
    EXPECT_EQ(Command(0, 0), 0x01);
    uint8_t r1 = 0x01;
    for (int i = 0; i < 10 && r1 == 0x01; ++i) {
        r1 = Command(1, 0);
    }
    ASSERT_EQ(r1, 0x00);
    EXPECT_EQ(Command(59, 1), 0x00) << "CRC on: every block's CRC-16 must be right";

    std::vector<uint8_t> block(512);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 3);
    }
    EXPECT_EQ(Command(24, 4096), 0x00);
    std::vector<uint8_t> response(1);
    // Only the 512 data bytes are handed over. The card now checks CRCs, so it accepts them only
    // if the driver adds the start token and a correct CRC-16.
    ASSERT_TRUE(Request(kLptIoWriteBlock, block, response));
    ASSERT_EQ(response.size(), 1u);
    // The token is in the low five bits: 0xE5 & 0x1F is 0x05, data accepted.
    EXPECT_EQ(response[0] & 0x1F, 0x05);
    std::vector<uint8_t> busy(1);
    // Two 32-bit values, low byte first: 0 and 0x2710, which is 10000.
    ASSERT_TRUE(Request(kLptIoWaitBusy, {0, 0, 0, 0, 0x10, 0x27, 0, 0}, busy));
    EXPECT_EQ(busy, std::vector<uint8_t>{0}) << "the write request waited for the card";

    EXPECT_EQ(Command(17, 4096), 0x00);
    // 515 bytes are the start token, 512 data bytes and two CRC bytes.
    const std::vector<uint8_t> data = ReadBytes(1000, 515);
    ASSERT_EQ(data.size(), 515u);
    EXPECT_EQ(data[0], 0xFE);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1, data.end() - 2), block);
    const uint16_t crc = MmcCrc16(block.data(), block.size());
    EXPECT_EQ(data[513], crc >> 8);
    EXPECT_EQ(data[514], crc & 0xFF);

    EXPECT_TRUE(ReadBytes(100, 4).empty()) << "no start byte: nothing returned";
}

TEST_F(LptDriverTest, ABusyCardIsReportedBySendAndWait) {
    SimulatedMmcCardProbe::SetFaults(*card, {.stay_busy = true});
    EXPECT_EQ(Command(0, 0), 0x01);
    for (int i = 0; i < 3; ++i) {
        (void)Command(1, 0);
    }
    EXPECT_EQ(Command(24, 0), 0x00);
    std::vector<uint8_t> response(1);
    // The write request succeeds although the card stays busy afterwards; the busy state shows
    // only in the wait request's answer byte, 1 here and 0 once the fault is cleared.
    ASSERT_TRUE(Request(kLptIoWriteBlock, std::vector<uint8_t>(512, 0xFF), response));
    std::vector<uint8_t> busy(1);
    ASSERT_TRUE(Request(kLptIoWaitBusy, {0, 0, 0, 0, 100, 0, 0, 0}, busy));
    EXPECT_EQ(busy, std::vector<uint8_t>{1});
    EXPECT_EQ(Send(13, 0), 0) << "a frame that the card cannot take";
    SimulatedMmcCardProbe::SetFaults(*card, {});
    ASSERT_TRUE(Request(kLptIoWaitBusy, {0, 0, 0, 0, 0xE8, 0x03, 0, 0}, busy));
    EXPECT_EQ(busy, std::vector<uint8_t>{0});
}

}  // namespace
}  // namespace platform::testing
