/*
 * Checks the two devices that live beside the emulator's flash image: the background map, one
 * image file per instance, and the map directory, a folder per instance whose files become the
 * device's slots. The fixture first fixes the image name, from which the devices derive their own
 * paths. Most checks put a device into the manager's slot 0 and call Poll, which mounts it and
 * gives its files their ids; a few call Mount directly on a device the manager does not hold.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/background_map_device.h"
#include "control/storage/file_types.h"
#include "control/storage/host_path.h"
#include "control/storage/map_directory_device.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

// The emulator image of a program "prog" in the test's folder: prog.fl0.
class ImageDevicesTest : public StorageTest {
protected:
    // The firmware runs before the file manager is loaded, so that its tasks
    // stay stand-ins.
    void SetUp() override {
        FirmwareStart(dir.File("prog"));
        FirmwareStop();
        // The paths used below, such as prog.sp1 and Maps1, are expected next to this image, so a
        // different name here would make the tests look in the wrong place.
        ASSERT_EQ(FlashImageFileName(), dir.File("prog.fl0"));
        StorageTest::SetUp();
    }
    // Writes `size` times the letter 'm', so a test can tell file content from the zeros that
    // follow it. A size of 0 still creates the file.
    void Touch(const std::string& path, uint32_t size) {
        std::ofstream(path, std::ios::binary) << std::string(size, 'm');
    }
};

TEST_F(ImageDevicesTest, TheBackgroundMapIsOneFileOfItsImageAndReadsZerosPastItsEnd) {
    const std::string image = dir.File("prog.sp1");
    std::ofstream(image, std::ios::binary) << std::string(700, 'b');
    // The first argument is the instance and picks the image: 1 opens prog.sp1, and 2 further down
    // creates prog.sp2.
    CountedPtr<BackgroundMapDevice> device = CountedNew<BackgroundMapDevice>(1, 0);
    manager->devices[0] = device;
    manager->Poll();
    ASSERT_TRUE(device->ready);
    ASSERT_NE(device->file, nullptr);
    const std::vector<uint32_t> ids = FileIds(0);
    ASSERT_EQ(ids.size(), 1u);
    FLFileStatus status;
    ASSERT_EQ(manager->GetFileStatusFromFileID(ids[0], status), 0u);
    // The size is the fixed size of the map, not the 700 bytes that the image holds.
    EXPECT_EQ(status.FileSize, kBackgroundMapSize);
    EXPECT_EQ(status.Type, kFileTypeBackgroundMap);
    EXPECT_EQ(HostPathFromCells(status.FileName), "Background Map");
    EXPECT_TRUE(device->IsFileId(0, 12345)) << "any id is the id of its one file";

    const uint8_t* block = device->ReadBlock(0, 512);
    ASSERT_NE(block, nullptr);
    // The block starts at 512, so the image's last byte, 699, is at 699 - 512 = 187, and from 188
    // on the block must be filled with zeros.
    EXPECT_EQ(block[187], 'b');
    EXPECT_EQ(block[188], 0);
    EXPECT_EQ(block[511], 0);
    manager->Poll();
    EXPECT_EQ(FileIds(0), ids) << "its serial number never changes";

    CountedPtr<BackgroundMapDevice> created = CountedNew<BackgroundMapDevice>(2, 0);
    created->Mount();
    EXPECT_TRUE(std::filesystem::exists(dir.File("prog.sp2"))) << "a missing image is created";
}

// An image that cannot be read (a pipe, which cannot seek, or a folder, which
// cannot be opened, in its place) answers a failed read, never blocks of
// zeros taken for the map.
TEST_F(ImageDevicesTest, TheBackgroundMapOfAnImageThatCannotBeReadAnswersAFailedRead) {
    struct Case {
        const char* what;
        uint16_t instance;
        // A plain function pointer is enough because the lambdas capture nothing. An ASSERT inside
        // one leaves only that lambda, not the test.
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"a pipe", 3, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", 4, [](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    std::vector<uint32_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir.File("prog.sp" + std::to_string(c.instance)));
        CountedPtr<BackgroundMapDevice> device = CountedNew<BackgroundMapDevice>(c.instance, 0);
        manager->devices[0] = device;
        manager->Poll();
        std::vector<uint32_t> ids = FileIds(0);
        // Both cases use slot 0, so the ids of an earlier case are taken out before counting; what
        // is left must be the one id of the device just mounted.
        std::erase_if(ids, [&](uint32_t id) { return std::find(seen.begin(), seen.end(), id) != seen.end(); });
        ASSERT_EQ(ids.size(), 1u);
        seen.push_back(ids[0]);
        ByteBlock read;
        // The failure has to show at both levels: a status other than 0 from the manager and a
        // null block from the device.
        EXPECT_NE(manager->ReadFile(ids[0], 0, 512, read), 0u);
        EXPECT_EQ(device->ReadBlock(0, 0), nullptr);
    }
}

TEST_F(ImageDevicesTest, TheMapDirectoryShowsTheFirst64FilesOfItsFolderInNameOrder) {
    const std::string folder = dir.File("Maps1");
    std::filesystem::create_directory(folder);
    // The files are created in falling order, so a device that kept the order of creation would
    // fail. Each file's size is its number, which ties the size checked below to the right file.
    for (int i = 69; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%02d.qm7", i);
        Touch(folder + "/" + name, static_cast<uint32_t>(i));
    }
    // A folder with a map's ending sorts before m00.qm7 and would take a slot if folders were
    // counted.
    std::filesystem::create_directory(folder + "/aaa.qm7");
    Touch(folder + "/001", 5);
    CountedPtr<MapDirectoryDevice> device = CountedNew<MapDirectoryDevice>(1, 0);
    EXPECT_EQ(device->Directory(), folder);
    manager->devices[0] = device;
    manager->Poll();
    ASSERT_TRUE(device->ready);
    ASSERT_EQ(device->file_slot_count, kMapDirectoryEntries);
    EXPECT_EQ(HostPathFromCells(device->GetFileName(0)), folder + "/001");
    EXPECT_EQ(device->GetFileType(0), kFileTypeUnknown) << "a name of three characters";
    // "001" sorts first and takes slot 0, so mNN stands in slot NN + 1: slot 63 holds m62 with 62
    // bytes, and m63 to m69 are left out.
    EXPECT_EQ(HostPathFromCells(device->GetFileName(63)), folder + "/m62.qm7");
    EXPECT_EQ(device->GetFileType(63), kFileTypeMap);
    EXPECT_EQ(device->GetFileSize(63), 62u);
    EXPECT_EQ(FileIds(0).size(), 64u);
}

TEST_F(ImageDevicesTest, AFailedMapDirectoryReadScansTheFolderAgain) {
    const std::string folder = dir.File("Maps0");
    std::filesystem::create_directory(folder);
    Touch(folder + "/a.qm7", 600);
    CountedPtr<MapDirectoryDevice> device = CountedNew<MapDirectoryDevice>(0, 0);
    manager->devices[0] = device;
    manager->Poll();
    const std::vector<uint32_t> first = FileIds(0);
    ASSERT_EQ(first.size(), 1u);
    const uint8_t* block = device->ReadBlock(0, 512);
    ASSERT_NE(block, nullptr);
    // Byte 599 is the last of the 600 and stands at 599 - 512 = 87.
    EXPECT_EQ(block[87], 'm');
    EXPECT_EQ(block[88], 0);

    std::filesystem::remove(folder + "/a.qm7");
    Touch(folder + "/b.qm7", 10);
    // The device still lists a.qm7 from its last scan, so this read fails. It does not rescan by
    // itself: the Poll below mounts the folder again, and b.qm7 gets a new id although it takes
    // the same slot.
    EXPECT_EQ(device->ReadBlock(0, 0), nullptr);
    EXPECT_EQ(device->GetSerialNumber(), 1u);
    manager->Poll();
    ASSERT_EQ(FileIds(0).size(), 1u);
    EXPECT_NE(FileIds(0), first);
    EXPECT_EQ(HostPathFromCells(device->GetFileName(0)), folder + "/b.qm7");

    CountedPtr<MapDirectoryDevice> empty = CountedNew<MapDirectoryDevice>(5, 0);
    empty->Mount();
    EXPECT_TRUE(empty->ready) << "a missing folder is a ready device without files";
    EXPECT_EQ(empty->file_slot_count, 0);
}

}  // namespace
}  // namespace qp::testing
