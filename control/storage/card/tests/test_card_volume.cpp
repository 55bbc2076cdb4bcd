// The image card volume and the fixture of the card volume's tests.
#include "control/storage/card/tests/test_card_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "control/storage/card/tests/card_volume_probe.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/sector_fields.h"

namespace qp::card_testing {

// Backs a card volume with a host image file and lets tests drive it. The fixture makes an empty
// image, puts a volume over it in the manager's slot 0 and mounts it. The file helpers then go
// through the device's own block calls, while the image, mtools and fsck helpers open the same
// file from outside. SetUp must run before UseCard, which stores into the manager that SetUp
// fetched.
constexpr uint32_t SectorSize = 512;

ImageCardVolume::ImageCardVolume(std::string path, uint32_t card_capacity)
    : CardVolume(0, 0), card_size(card_capacity), fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    device_type = kFlashDeviceCardImageFile;
}

ImageCardVolume::~ImageCardVolume() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void ImageCardVolume::GetCardSize(uint32_t& card_capacity) {
    // A file that did not open shows up here as a capacity of 0; the constructor itself reports
    // nothing.
    card_capacity = fd_ >= 0 ? card_size : 0;
    block_size = SectorSize;
    AllocateBlockBuffer(SectorSize);
}

const uint8_t* ImageCardVolume::ReadSector(uint32_t address) {
    // The counter rises before the test, so fail_reads_after = 3 lets three reads through and
    // fails the fourth. Subtracting on the right keeps the bound from overflowing: on a card of
    // 1048576 bytes the last address taken is 1048064.
    if (++reads > fail_reads_after || fd_ < 0 || address > card_size - SectorSize) {
        return nullptr;
    }
    uint8_t* buffer = block_buffer.data.Get();
    const ssize_t got = pread(fd_, buffer, SectorSize, address);
    if (got < 0) {
        return nullptr;
    }
    // pread returns fewer bytes at the end of the file. The rest is zeroed, or bytes of the sector
    // read before would stay in the shared buffer.
    std::memset(buffer + got, 0, SectorSize - static_cast<size_t>(got));
    return buffer;
}

bool ImageCardVolume::WriteSector(uint32_t address, const uint8_t* data) {
    // The counter rises for refused writes too, and a short pwrite counts as a failure.
    return ++writes <= fail_writes_after && fd_ >= 0 && address <= card_size - SectorSize &&
           pwrite(fd_, data, SectorSize, address) == static_cast<ssize_t>(SectorSize);
}

std::string FirstDifference(const std::string& got, const std::string& wanted) {
    // The four-iterator form stops at the shorter string, so "abc" against "abcd" gives "byte 3 of
    // 3 (4 wanted)".
    const auto differ = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
    if (differ.first == got.end() && differ.second == wanted.end()) {
        return "same";
    }
    return "byte " + std::to_string(differ.first - got.begin()) + " of " + std::to_string(got.size()) + " (" +
           std::to_string(wanted.size()) + " wanted)";
}

CellString Cells(const std::string& text) {
    return CellStringFromText(text.c_str(), -1);
}

std::string Text(const CellString& s) {
    return std::string(CellStringToText(s).Get());
}

void CardVolumeTest::SetUp() {
    ASSERT_EQ(HeapUsage(), 0);
    FLManagerLoad();
    manager = TheFLManager();
}

void CardVolumeTest::TearDown() {
    // The pointer only borrows the device that the slot owns, so it is dropped before the manager
    // goes.
    card = nullptr;
    FLManagerUnload();
    FatResetDrive(0);
    EXPECT_EQ(CardVolumeProbe::OpenEngineHandles(), 0);
    EXPECT_EQ(HeapUsage(), 0) << "counted blocks leaked";
}

void CardVolumeTest::UseCard(uint32_t bytes) {
    image = dir.File("card.fl0");
    { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
    // The file was just cut to length 0, so the resized image reads as zeros throughout, even when
    // a test calls UseCard twice.
    std::filesystem::resize_file(image, bytes);
    CountedPtr<ImageCardVolume> made = CountedNew<ImageCardVolume>(image, bytes);
    card = made.Get();
    manager->devices[0] = made;
    card->Mount();
}

void CardVolumeTest::Remount() {
    FatReleaseDrive(0);
    card->Mount();
}

void CardVolumeTest::FormatElsewhereWithSectorClusters(int fat_bits) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    ASSERT_EQ(card->FormatDevice(Cells("Elsewhere")), 0u);
    FatReleaseDrive(0);
    // Offset 446 is the first partition entry of the boot record; its bytes 8 and 12 hold the
    // start sector and the sector count.
    const std::string entry = ImageBytes(446, 16);
    const uint32_t start = sector::Get32(reinterpret_cast<const uint8_t*>(entry.data()) + 8);
    const uint32_t sectors = sector::Get32(reinterpret_cast<const uint8_t*>(entry.data()) + 12);
    // mkfs.fat takes the offset in sectors but the volume size in blocks of 1024 bytes, hence the
    // halved count.
    const auto made = testsupport::RunCommand({"mkfs.fat", "-F", std::to_string(fat_bits), "-s", "1", "-n", "ELSEWHERE",
                                               "--offset", std::to_string(start), image, std::to_string(sectors / 2)});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    card->Mount();
    ASSERT_EQ(card->GetDeviceFormat(), kDeviceFormatFat);
    ASSERT_EQ(card->GetWriteUnit(), SectorSize);
}

uint16_t CardVolumeTest::WriteFile(const std::string& name, const std::string& bytes, uint16_t type) {
    uint16_t index = kNoFileSlot;
    EXPECT_EQ(card->CreateFile(77, Cells(name), 0, 0, type, 0, index), 0u) << name;
    if (index == kNoFileSlot) {
        return index;
    }
    WriteInto(static_cast<int16_t>(index), bytes);
    return index;
}

void CardVolumeTest::WriteInto(int16_t index, const std::string& bytes) {
    const uint32_t unit = card->GetWriteUnit();
    std::string padded = bytes;
    // Rounds up to whole units: 1000 bytes with a unit of 512 become 1024. Empty input stays
    // empty, so no block is written and only EndWrite runs.
    padded.resize((bytes.size() + unit - 1) / unit * unit);
    for (uint32_t at = 0; at < padded.size(); at += unit) {
        card->WriteBlocks(index, at, reinterpret_cast<const uint8_t*>(padded.data()) + at, static_cast<int32_t>(unit));
        // The file is extended between units, not after the last one.
        if (at + unit < padded.size()) {
            EXPECT_TRUE(card->ExtendFile(index));
        }
    }
    card->EndWrite(index, static_cast<uint32_t>(bytes.size()));
}

std::string CardVolumeTest::ReadFile(int16_t index) {
    std::string bytes;
    EXPECT_TRUE(card->OpenFile(index));
    const uint32_t size = card->GetFileSize(index);
    for (uint32_t at = 0; at < size; at += card->block_size) {
        const uint8_t* block = card->ReadBlock(index, at);
        EXPECT_NE(block, nullptr) << at;
        if (block == nullptr) {
            break;
        }
        // The last block is cut to the file's size: 1000 bytes come as 512 and then 488.
        bytes.append(reinterpret_cast<const char*>(block), std::min<uint32_t>(card->block_size, size - at));
    }
    card->CloseFile(index);
    return bytes;
}

int16_t CardVolumeTest::Find(const std::string& name) {
    for (int16_t i = 0; i < static_cast<int16_t>(card->file_slot_count); ++i) {
        if (card->FileExists(i) && Text(card->GetFileName(i)) == name) {
            return i;
        }
    }
    return -1;
}

std::string CardVolumeTest::ImageBytes(uint64_t offset, size_t length) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

void CardVolumeTest::PutImageBytes(uint64_t offset, const std::string& bytes) {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the image.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

testsupport::CommandResult MtoolsOnImage(const std::string& image, const std::string& program,
                                         std::vector<std::string> args) {
    // The partition starts at 32 sectors of 512 bytes, which is byte 16384.
    std::vector<std::string> argv = {program, "-i", image + "@@16384"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunCommand(argv);
}

testsupport::CommandResult FsckImage(const std::string& image, const std::string& volume) {
    {
        std::ifstream in(image, std::ios::binary);
        in.seekg(16384);
        // The inner block closes this stream before fsck.fat runs, so the copy is complete on
        // disk.
        std::ofstream out(volume, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    return testsupport::RunCommand({"fsck.fat", "-n", volume});
}

testsupport::CommandResult CardVolumeTest::Mtools(const std::string& program, std::vector<std::string> args) {
    return MtoolsOnImage(image, program, std::move(args));
}

testsupport::CommandResult CardVolumeTest::Fsck() {
    return FsckImage(image, dir.File("volume.img"));
}

}  // namespace qp::card_testing
