// The card image device and the Internal Flash device over their host images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/card/card_image_device.h"
#include "control/storage/card/internal_flash_device.h"
#include "control/storage/card/tests/test_card_volume.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/file_manager.h"
#include "testsupport/temp_dir.h"

namespace qp::card_testing {
namespace {

// Runs the two emulated storage devices against image files in a temporary folder and checks both
// the device state and the bytes on disk. Setup gives the firmware a program path in that folder,
// from which the image names follow, then loads the manager; teardown undoes this. Each device
// test holds its device in a counted pointer local to the test body, so that reference is gone
// before teardown expects the heap count back at zero.
class EmulatedDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HeapUsage(), 0);
        // The path outlives the stop below: the tests still find their images beside ktv6.exe,
        // under its name with another extension.
        FirmwareStart(dir.File("ktv6.exe"));
        FirmwareStop();
        FLManagerLoad();
    }
    void TearDown() override {
        FLManagerUnload();
        FatResetDrive(0);
        EXPECT_EQ(HeapUsage(), 0);
    }

    // The string has the full length even when the file is missing or too short: bytes that could
    // not be read stay zero.
    std::string ImageBytes(const std::string& path, uint64_t offset, size_t length) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(length, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(length));
        return bytes;
    }

    testsupport::TempDir dir;
};

TEST_F(EmulatedDevices, ImageNamesFollowTheHostProgram) {
    EXPECT_EQ(EmulatorImageName("", 0), dir.File("ktv6.fl0"));
    EXPECT_EQ(EmulatorImageName("", 2), dir.File("ktv6.fl2"));
    // The index replaces the last character of the given extension, so "am0" with index 1 gives
    // am1.
    EXPECT_EQ(EmulatorImageName("am0", 1), dir.File("ktv6.am1"));
}

TEST_F(EmulatedDevices, CardImageFormatsNativeAndFat) {
    CountedPtr<CardImageFile> image = CountedNew<CardImageFile>(1, 0);
    TheFLManager()->devices[0] = image;
    EXPECT_TRUE(image->PollPresent());
    EXPECT_EQ(image->GetSerialNumber(), 0u);
    image->Mount();
    // A missing image is created empty: ready, not formatted.
    EXPECT_TRUE(std::filesystem::exists(dir.File("ktv6.fl1")));
    EXPECT_EQ(image->ready, 1);
    EXPECT_EQ(image->formatted, 0);
    EXPECT_EQ(image->capacity, 0x800000u);

    ASSERT_EQ(image->FormatDeviceTarvane(Cells("Image")), 0u);
    // 1024 blocks of 8192 bytes make up the whole 0x800000 bytes; the free count is two blocks
    // lower.
    EXPECT_EQ(image->directory.block_count, 1024u);
    EXPECT_EQ(image->free_bytes, 1022u * 8192);

    ASSERT_EQ(image->FormatDevice(Cells("Fat image")), 0u);
    EXPECT_EQ(image->GetDeviceFormat(), kDeviceFormatFat);
    const std::string path = dir.File("ktv6.fl1");
    EXPECT_EQ(ImageBytes(path, 510, 2), "\x55\xAA");
    // The first partition entry starts at 446, and its start sector is at offset 8, low byte
    // first: 32, so the volume begins at byte 32 * 512 = 16384. The explicit length keeps the zero
    // bytes, which would otherwise end the string.
    EXPECT_EQ(ImageBytes(path, 446 + 8, 4), std::string("\x20\0\0\0", 4));
    EXPECT_EQ(ImageBytes(path, 16384, 3), "\xEB\x3C\x90");
    EXPECT_EQ(ImageBytes(path, 16384 + 510, 2), "\x55\xAA");
}

TEST_F(EmulatedDevices, CardImageFourIsAnEmptyPosition) {
    CountedPtr<CardImageFile> image = CountedNew<CardImageFile>(3, 0);
    EXPECT_FALSE(image->PollPresent());
    // Mounting the empty position must not create an image, unlike position 1 above.
    image->Mount();
    EXPECT_EQ(image->ready, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("ktv6.fl3")));
}

TEST_F(EmulatedDevices, InternalFlashKeepsItsWriteGuard) {
    CountedPtr<InternalFlashDevice> flash = CountedNew<InternalFlashDevice>(0, 0);
    flash->Mount();
    EXPECT_EQ(flash->ready, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("ktv6.am0")));
    EXPECT_EQ(Text(flash->GetDeviceName()), "Internal Flash");
    EXPECT_EQ(flash->file_slot_count, 4);
    EXPECT_TRUE(flash->FileExists(3));
    // Slots count from 0, so with four slots 3 is the last valid index.
    EXPECT_FALSE(flash->FileExists(4));
    EXPECT_EQ(flash->FormatDevice(Cells("x")), 3u);
    EXPECT_EQ(flash->EraseFile(0), 3u);
    EXPECT_EQ(flash->RenameDevice(Cells("x")), 2u);

    uint16_t index = 0;
    EXPECT_EQ(flash->CreateFile(1, Cells("a"), 0, 0, 0, 0, index), kInternalFlashGuarded);
    // A refused call still writes the index: it was 0 before and now holds the no-slot value.
    EXPECT_EQ(index, kNoFileSlot);
    // A wrong key leaves the guard on; the right one lifts it, which the
    // first file made below shows.
    EXPECT_EQ(flash->EnableWrite(kInternalFlashWriteKey + 1), kInternalFlashWrongKey);
    EXPECT_EQ(flash->CreateFile(1, Cells("a"), 0, 0, 0, 0, index), kInternalFlashGuarded);
    EXPECT_EQ(flash->EnableWrite(kInternalFlashWriteKey), 0u);
    // With the blank table only type 0 finds a slot, and it has no room.
    EXPECT_EQ(flash->CreateFile(1, Cells("a"), 0, 0, 5, 0, index), kInternalFlashGuarded);
    ASSERT_EQ(flash->CreateFile(1, Cells("a"), 0, 0, 0, 0, index), 0u);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(flash->GetFileId(0), 1u);
    EXPECT_FALSE(flash->ExtendFile(0));
    // Starts with nonzero bytes, so stored data would differ from a blank read.
    const uint8_t block[512] = {1, 2, 3};
    flash->WriteBlock(0, 0, block);
    flash->EndWrite(0, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.File("ktv6.am0")), 0u);
    const uint8_t* read = flash->ReadBlock(0, 1024);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[0], 0);
}

}  // namespace
}  // namespace qp::card_testing
