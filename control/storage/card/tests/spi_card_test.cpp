// The MMC command set over the reader's lines: frames and registers as bytes,
// detection, identity and sectors against the simulated card.
#include "control/storage/card/spi_card.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/storage/card/tests/card_reader_fixture.h"
#include "control/storage/fl_status.h"
#include "platform/lpt/tests/simulated_hardware_probe.h"
#include "testsupport/shifted_ticks.h"

namespace qp::card_testing {
namespace {

TEST(SpiFrames, CommandFramesGoOutAsTheirBytes) {
    // The first byte is 0x40 plus the command index, so 8 gives 0x48. The argument follows with
    // its high byte first, 0x1AA as 00 00 01 AA, and the last byte is the 7-bit CRC shifted left
    // by one with the lowest bit set.
    const struct {
        uint8_t index;
        uint32_t argument;
        std::array<uint8_t, 6> bytes;
    } frames[] = {
        {kSpiGoIdle, 0, {0x40, 0x00, 0x00, 0x00, 0x00, 0x95}},
        {kSpiCrcOnOff, 1, {0x7B, 0x00, 0x00, 0x00, 0x01, 0x83}},
        {kSpiSendOpCond, 0, {0x41, 0x00, 0x00, 0x00, 0x00, 0xF9}},
        {kSpiSendCsd, 0, {0x49, 0x00, 0x00, 0x00, 0x00, 0xAF}},
        {kSpiSendCid, 0, {0x4A, 0x00, 0x00, 0x00, 0x00, 0x1B}},
        {kSpiReadSingleBlock, 0, {0x51, 0x00, 0x00, 0x00, 0x00, 0x55}},
        {8, 0x1AA, {0x48, 0x00, 0x00, 0x01, 0xAA, 0x87}},
    };
    for (const auto& f : frames) {
        std::array<uint8_t, 6> frame{};
        SpiBuildFrame(f.index, f.argument, frame.data());
        EXPECT_EQ(frame, f.bytes) << int{f.index};
    }
}

// The lowest set bit decides, so 0x05 reads as idle although the illegal command bit is set too.
// The second byte counts only when R1 is 0: 0x05 with status 0x20 stays idle. Its bit 0 is
// ignored, and higher bits give 15 plus their number, so 0x02 is 16 and 0x80 is 22. 0xA1 therefore
// answers for bit 5.
TEST(SpiResponses, R1AndR2GiveTheirResults) {
    const struct {
        uint8_t r1;
        uint8_t status;
        uint32_t r1_result;
        uint32_t r2_result;
    } cases[] = {
        {0x00, 0x00, 0, 0},
        {0x01, 0x00, kSpiIdle, kSpiIdle},
        {0x02, 0x00, kSpiEraseReset, kSpiEraseReset},
        {0x04, 0x00, kSpiIllegalCommand, kSpiIllegalCommand},
        {0x08, 0x00, kSpiCommandCrcError, kSpiCommandCrcError},
        {0x10, 0x00, kSpiEraseSequenceError, kSpiEraseSequenceError},
        {0x20, 0x00, kSpiAddressError, kSpiAddressError},
        {0x40, 0x00, kSpiParameterError, kSpiParameterError},
        {0x05, 0x20, kSpiIdle, kSpiIdle},
        {0x00, 0x01, 0, 0},
        {0x00, 0x02, 0, 16},
        {0x00, 0x04, 0, 17},
        {0x00, 0x08, 0, 18},
        {0x00, 0x10, 0, 19},
        {0x00, 0x20, 0, kSpiWriteProtectViolation},
        {0x00, 0x40, 0, 21},
        {0x00, 0x80, 0, 22},
        {0x00, 0xA1, 0, kSpiWriteProtectViolation},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpiDecodeR1(c.r1), c.r1_result) << int{c.r1};
        EXPECT_EQ(SpiDecodeR2(c.r1, c.status), c.r2_result) << int{c.r1} << " " << int{c.status};
    }
}

TEST(SpiRegisters, TheCsdGivesBlocksBlockLengthsAndWaits) {
    // READ_BL_LEN 9, WRITE_BL_LEN 9, C_SIZE 1983, C_SIZE_MULT 3, TAAC 1.5 ms,
    // NSAC 0, R2W_FACTOR 2.
    const uint8_t csd[16] = {0x48, 0x26, 0x00, 0x2A, 0x0F, 0x59, 0x81, 0xEF,
                             0xC0, 0x01, 0x80, 0x00, 0x0A, 0x40, 0x00, 0xAB};
    const SpiCsd fields = SpiDecodeCsd(csd);
    EXPECT_EQ(fields.read_block_length, 512u);
    EXPECT_EQ(fields.write_block_length, 512u);
    // (1983 + 1) * 2^(3 + 2) = 1,984 * 32 = 63,488 blocks of 512 bytes.
    EXPECT_EQ(fields.blocks, 63488u) << "31 MiB";
    EXPECT_EQ(fields.token_wait, 1500u);
    // R2W_FACTOR is an exponent: 2 gives 2^2 = 4.
    EXPECT_EQ(fields.write_factor, 4u);
    EXPECT_TRUE(SpiCsdUsable(fields));

    // The wait is the TAAC time in microseconds plus 100 for each NSAC step. 0x0F is 1.0 times 10
    // ms, so with NSAC 1 it gives 10,000 + 100. 0x22 is 1.5 times 100 ns, which comes to 0 whole
    // microseconds and leaves 3 * 100. 0x07 has a reserved multiplier and gives 0.
    const struct {
        uint8_t taac;
        uint8_t nsac;
        uint32_t wait;
    } waits[] = {{0x26, 0, 1500}, {0x0F, 1, 10100}, {0x22, 3, 300}, {0x7F, 255, 80000 + 25500}, {0x07, 0, 0}};
    for (const auto& w : waits) {
        // The other bytes stay those of the full register above, so a changed wait can come only
        // from the two bytes replaced here.
        uint8_t bytes[16] = {};
        std::copy(csd, csd + 16, bytes);
        bytes[1] = w.taac;
        bytes[2] = w.nsac;
        EXPECT_EQ(SpiDecodeCsd(bytes).token_wait, w.wait) << int{w.taac};
    }

    // The rows mark the limits: a read length of 32 is usable and 16 is not, 0x4000 is and 0x8000
    // is not. A write length may be shorter than the read length but not longer.
    const struct {
        uint32_t read;
        uint32_t write;
        bool usable;
    } lengths[] = {{512, 512, true}, {512, 1, true}, {1024, 1024, true},     {512, 1024, false},
                   {16, 16, false},  {32, 32, true}, {0x4000, 0x4000, true}, {0x8000, 0x8000, false}};
    for (const auto& l : lengths) {
        EXPECT_EQ(SpiCsdUsable({l.read, l.write, 1, 0, 1}), l.usable) << l.read << " " << l.write;
    }
}

TEST(SpiRegisters, TheCidInItsFirstLayout) {
    // Three bytes hold the manufacturer and seven the name. 0x31 splits into hardware 3 and
    // firmware 1, three bytes hold the serial number, and 0x75 splits into month 7 and year 5,
    // counted from 1997.
    const uint8_t cid[16] = {0x00, 0x00, 0x02, 'C', 'A', 'R', 'D', '3', '2', 'A', 0x31, 0x12, 0x34, 0x56, 0x75, 0x99};
    const SpiCid fields = SpiDecodeCid(cid);
    EXPECT_EQ(fields.ManID, 2u);
    EXPECT_STREQ(fields.ProdName, "CARD32A");
    EXPECT_EQ(fields.HWRev, 3);
    EXPECT_EQ(fields.FWRev, 1);
    EXPECT_EQ(fields.SerialNum, 0x123456u);
    EXPECT_EQ(fields.ManMonth, 7);
    EXPECT_EQ(fields.ManYear, 2002) << "year field 5";
}

using SpiCardTest = CardReaderTest;

// With an empty slot the first ten starts only count up. The eleventh begins a detection phase
// regardless and sets the counter back to 0, and the next poll ends that phase because nothing
// answers.
TEST_F(SpiCardTest, WithoutACardTenFailedStartsThenADetectionPhaseAnyway) {
    ASSERT_EQ(OpenLptPort(1), kLptOpened);
    for (int poll = 1; poll <= 10; ++poll) {
        reader->StartDetect();
        EXPECT_EQ(reader->detecting, 0) << poll;
        EXPECT_EQ(SpiCard::failed_detection_starts, poll);
    }
    reader->StartDetect();
    EXPECT_EQ(reader->detecting, 1);
    EXPECT_EQ(SpiCard::failed_detection_starts, 0);
    EXPECT_FALSE(reader->PollPresent()) << "no card answers CMD1";
    EXPECT_EQ(reader->detecting, 0);
    EXPECT_EQ(reader->present, 0);
}

TEST_F(SpiCardTest, ACardThatNeverLeavesIdleIsGivenUpAfterFiveSeconds) {
    platform::SimulatedMmcCardProbe::SetFaults(*InsertCard(MakeImage("idle.img", 8 * MiB)), {.stay_idle = true});
    reader->StartDetect();
    ASSERT_EQ(reader->detecting, 1);
    EXPECT_FALSE(reader->PollPresent());
    EXPECT_EQ(reader->detecting, 1) << "goes on at the next poll";
    // The offset is added to the running clock. At 4000 the limit is not reached as long as the
    // test itself takes less than a second, and at 5000 it is reached however fast the test runs.
    testsupport::ShiftedTicks ticks(4000);
    EXPECT_FALSE(reader->PollPresent());
    EXPECT_EQ(reader->detecting, 1);
    ticks.SetOffset(5000);
    EXPECT_FALSE(reader->PollPresent());
    EXPECT_EQ(reader->detecting, 0);
    EXPECT_EQ(reader->present, 0);
}

TEST_F(SpiCardTest, ADetectedCardTellsItsSizeAndIdentity) {
    const std::shared_ptr<platform::SimulatedMmcCard> card = InsertCard(MakeImage("card.img", 8 * MiB));
    DetectAndMount();
    EXPECT_EQ(reader->present, 1);
    // 8 MiB / 512 bytes = 16,384 blocks.
    EXPECT_EQ(reader->capacity_blocks, 16384u);
    EXPECT_EQ(reader->read_block_length, 512);
    EXPECT_EQ(reader->write_block_length, 512);
    EXPECT_EQ(reader->token_wait, 1500u);
    EXPECT_EQ(reader->write_factor, 4u);
    EXPECT_EQ(reader->block_size, 512);
    EXPECT_EQ(reader->capacity, 8 * MiB);
    EXPECT_EQ(reader->formatted, 0) << "a blank card";

    EXPECT_EQ(reader->GetSerialNumber(), platform::SimulatedMmcCardProbe::SerialNumber(*card));
    FLExtendedDeviceStatus status;
    reader->GetExtendedInfo(status);
    EXPECT_EQ(status.Extended, 1);
    EXPECT_EQ(status.ManID, 0x11u);
    EXPECT_EQ(std::string(CellStringToText(status.ProdName).Get()), "SIMCARD");
    EXPECT_EQ(status.HWRev, 1);
    EXPECT_EQ(status.FWRev, 0);
    EXPECT_EQ(status.SerialNum, platform::SimulatedMmcCardProbe::SerialNumber(*card));
    EXPECT_EQ(status.ManMonth, 6);
    EXPECT_EQ(status.ManYear, 2002);
    ByteBlock code;
    ASSERT_TRUE(reader->GetDeviceCode(code));
    const auto cid = platform::SimulatedMmcCardProbe::Cid(*card);
    EXPECT_EQ(std::vector<uint8_t>(code.data.Get(), code.data.Get() + code.size),
              std::vector<uint8_t>(cid.begin(), cid.end()));

    port->RemoveCard(Position());
    // No poll has run since the card was pulled, so the reader must find out from the failed
    // exchange itself, not from a remembered state.
    EXPECT_EQ(reader->GetSerialNumber(), kNoSerialNumber);
    reader->GetExtendedInfo(status);
    // The same status object still holds 1 from the call above, so GetExtendedInfo has to clear
    // the flag when no card answers.
    EXPECT_EQ(status.Extended, 0);
    EXPECT_FALSE(reader->GetDeviceCode(code));
}

TEST_F(SpiCardTest, NativeLayoutFilesReadBackThroughTheCard) {
    InsertCard(MakeImage("native.img", 8 * MiB));
    DetectAndMount();
    ASSERT_EQ(reader->FormatDeviceTarvane(CellStringFromText("Native", -1)), 0u);
    uint16_t index = kNoFileSlot;
    ASSERT_EQ(reader->CreateFile(5, CellStringFromText("log.txt", -1), 0, 0, 0, 0, index), 0u);
    const auto slot = static_cast<int16_t>(index);
    std::vector<uint8_t> bytes(kNativeBlockSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The low byte of i alone would make all sectors alike, since 512 is a multiple of 256.
        // Adding the sector number tells them apart: sector 2 starts with 2, sector 0 with 0.
        bytes[i] = static_cast<uint8_t>(i / 512 + i);
    }
    reader->WriteBlocks(slot, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
    reader->EndWrite(slot, static_cast<uint32_t>(bytes.size()));
    // Mounting again before the read makes the file be found from what is on the card, with the
    // size that EndWrite was given.
    reader->Mount();
    ASSERT_TRUE(reader->FileExists(slot));
    // The offset is in bytes within the file, so 1024 is the start of its third sector.
    const uint8_t* block = reader->ReadBlock(slot, 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 512),
              std::vector<uint8_t>(bytes.begin() + 1024, bytes.begin() + 1536));
}

class SpiSectorTest : public SpiCardTest {
protected:
    // The base fixture is set up first, since the image and the reader come from it. The sector at
    // byte 1024 is filled before the card goes in, while the rest of the image stays blank.
    void SetUp() override {
        SpiCardTest::SetUp();
        image = MakeImage("card.img", 8 * MiB);
        // Opening for both input and output keeps the existing image; output alone would cut it to
        // nothing.
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(1024);
        for (int i = 0; i < 512; ++i) {
            out.put(static_cast<char>(i * 5));
        }
        // Closing the stream pushes the buffered bytes into the file before the card is put in and
        // read.
        out.close();
        card = InsertCard(image);
        DetectAndMount();
    }
    std::vector<uint8_t> Sector(const uint8_t* data) { return {data, data + 512}; }
    // Reads 512 bytes straight from the image file, past the reader, so a test can compare what
    // the reader returned or wrote with what the card holds. The address is in bytes, as for
    // ReadSector.
    std::vector<uint8_t> ImageSector(uint32_t address) {
        std::ifstream in(image, std::ios::binary);
        in.seekg(address);
        std::vector<uint8_t> bytes(512);
        in.read(reinterpret_cast<char*>(bytes.data()), 512);
        return bytes;
    }

    std::string image;
    std::shared_ptr<platform::SimulatedMmcCard> card;
};

TEST_F(SpiSectorTest, SectorsReadAndWriteTheCard) {
    const uint8_t* read = reader->ReadSector(1024);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Sector(read), ImageSector(1024));
    // SetUp wrote i * 5 at this address, so byte 1 is 5; a blank sector would give 0.
    EXPECT_EQ(read[1], 5);

    std::vector<uint8_t> data(512, 0x3C);
    ASSERT_TRUE(reader->WriteSector(4096, data.data()));
    EXPECT_EQ(ImageSector(4096), data);
    EXPECT_EQ(reader->ReadSector(100), nullptr) << "a misaligned address";
    // 8 MiB is the first address after the last sector, so this is the nearest aligned address
    // that must be refused.
    EXPECT_FALSE(reader->WriteSector(8 * MiB, data.data())) << "beyond the card";
}

TEST_F(SpiSectorTest, ASectorThatGivesOnlyErrorTokensIsAFailedRead) {
    platform::SimulatedMmcCardProbe::SetFaults(*card, {.error_tokens = platform::kFaultAlways});
    EXPECT_EQ(reader->ReadSector(1024), nullptr);
    // Two error tokens use up the first two tries. The count at 0 afterwards shows that the read
    // went through both before it succeeded.
    platform::SimulatedMmcCardProbe::SetFaults(*card, {.error_tokens = 2});
    const uint8_t* read = reader->ReadSector(1024);
    ASSERT_NE(read, nullptr) << "the third try reads it";
    EXPECT_EQ(Sector(read), ImageSector(1024));
    EXPECT_EQ(platform::SimulatedMmcCardProbe::Faults(*card).error_tokens, 0u);
}

TEST_F(SpiSectorTest, WritesClearAProtectedGroupAndGiveUpOnARefusingCard) {
    const std::vector<uint8_t> data(512, 0x81);
    // WriteSector has to notice the protection, clear it and write again within the same call, so
    // the caller sees just a success.
    platform::SimulatedMmcCardProbe::SetFaults(*card, {.write_protected = true});
    ASSERT_TRUE(reader->WriteSector(2048, data.data()));
    EXPECT_FALSE(platform::SimulatedMmcCardProbe::Faults(*card).write_protected) << "CMD29 cleared it";
    EXPECT_EQ(ImageSector(2048), data);

    // Each write in this test goes to a sector of its own, so data left by an earlier step cannot
    // pass for the result of a later one.
    platform::SimulatedMmcCardProbe::SetFaults(*card, {.refused_writes = 3});
    ASSERT_TRUE(reader->WriteSector(2560, data.data())) << "the fourth try";
    platform::SimulatedMmcCardProbe::SetFaults(*card, {.refused_writes = platform::kFaultAlways});
    EXPECT_FALSE(reader->WriteSector(3072, data.data()));
    // The sector keeps the zeros of the blank image, so a refused write has changed nothing.
    EXPECT_EQ(ImageSector(3072), std::vector<uint8_t>(512, 0));

    platform::SimulatedMmcCardProbe::SetFaults(*card, {.stay_busy = true});
    EXPECT_FALSE(reader->WriteSector(3584, data.data())) << "a card that stays busy";
    // The faults are cleared so that the fixture is taken down with a card that answers again.
    platform::SimulatedMmcCardProbe::SetFaults(*card, {});
}

}  // namespace
}  // namespace qp::card_testing
