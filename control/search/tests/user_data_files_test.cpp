// Saving and loading user data on the file manager's devices, with the
// firmware's Flash tasks running: a memory card in slot 0, the Single File
// device in slot 2 and a FAT card image checked with fsck.fat and mtools.
#include "control/search/user_data_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/search/tests/user_data_fixture.h"
#include "control/search/user_data_stream.h"
#include "control/storage/card/tests/test_card_volume.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/single_file_device.h"
#include "control/storage/tests/storage_fixture.h"
#include "testsupport/file_size_limit.h"

namespace qp::testing {
namespace {

// Fixture for saves and loads with the firmware running. store is filled with the data to save,
// and loads go into a second, empty store, so a load that did nothing cannot pass for a good one.
class UserDataFilesTest : public StorageTest {
protected:
    void SetUp() override {
        // The network server's table lives for the process.
        (void)TheNWSubscribers();
        StorageTest::SetUp();
        PutCard();
        InstallRuntimeTasks();
        // The card is put in before this start, so the firmware finds it in its slot. The stores
        // come after it because filling them needs no card.
        FirmwareStart(dir.File("program"));
        // Made after the start, which begins on an empty router.
        mailbox = std::make_unique<Mailbox>();
        store = std::make_unique<DSDatabase>();
        ASSERT_EQ(store->Load(dir.File("ktv6.dat")), UserDataStore::kOpenOk);
        FillStore(*store);
    }
    void TearDown() override {
        // The mailbox and the stores go before the firmware stops, in the reverse of their setup.
        mailbox.reset();
        store.reset();
        other.reset();
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            // Clears the task entries so that the next test starts without them, but leaves the
            // rows of the two Flash tasks alone.
            if (row != kFlashTask && row != kFlashProgrammerTask) {
                SetTaskEntry(row, nullptr);
            }
        }
        TheComponentDirectory().DirectoryClear();
        StorageTest::TearDown();
    }
    // What stands in slot 0 while the firmware runs.
    virtual void PutCard() { card = &UseMemoryDevice(512, false); }
    // A further call replaces the store, so a reference from an earlier call is dead afterwards.
    // EXPECT is used because a GoogleTest ASSERT cannot stand in a function that returns a value.
    DSDatabase& Empty() {
        other = std::make_unique<DSDatabase>();
        EXPECT_EQ(other->Load(dir.File("other.dat")), UserDataStore::kOpenOk);
        return *other;
    }
    // The file is put on the device behind the manager's back, so the manager has to assign the
    // file ids of slot 0 again.
    void AddOldFile() {
        card->AddFile("Data.usr", 3000);
        manager->AssignFileIds(0);
    }
    // Erased files stay in the device's list with exists cleared, so the name alone is not enough;
    // the case of the name must match too. The result is null when there is none, and it points
    // into the list, so bytes needed after a save are copied before it.
    const MemoryFile* Named(const std::string& name) const {
        for (const MemoryFile& file : card->files) {
            if (file.exists && file.name == name) {
                return &file;
            }
        }
        return nullptr;
    }

    // Not owned here. PutCard sets it, and it stays null where slot 0 holds a FAT card image, so
    // AddOldFile and Named cannot be used there.
    MemoryDevice* card = nullptr;
    std::unique_ptr<DSDatabase> store;
    std::unique_ptr<DSDatabase> other;
    std::unique_ptr<Mailbox> mailbox;
};

const CellString kName = CellStringFromText("Data.usr", -1);

TEST_F(UserDataFilesTest, ASaveReplacesTheOldFileAndLoadsBackEqual) {
    AddOldFile();
    // 15 selects the kinds of user data and 0 the slot.
    DRSaveDefaultUserData(*store, 15, 0, 1234567, MailboxAddress(*mailbox));
    const auto saved = DrainSave(*mailbox);
    EXPECT_EQ(saved.done, std::vector<uint32_t>{0});
    EXPECT_FALSE(saved.progress.empty());
    const MemoryFile* file = Named("Data.usr");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Named("USRSAVE.TMP"), nullptr) << "the temporary took the name";
    // The expected bytes come from the stream writer run over the same store into memory. It is
    // not given the time 1234567, so equality also shows that the time does not enter the file's
    // contents.
    ByteVectorStream expected;
    ASSERT_EQ(WriteUserDataStream(*store, 15, expected, kNullMessageAddress), 0u);
    EXPECT_EQ(file->bytes, expected.Written());

    DSDatabase& target = Empty();
    DRLoadDefaultUserData(target, 15, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{0});
    // The comparison is of the counts of the two stores, not of the contents of their items.
    EXPECT_EQ(CountsOf(target), CountsOf(*store));
}

TEST_F(UserDataFilesTest, AFailedWriteKeepsTheOldFile) {
    AddOldFile();
    // A copy, since the save works on the very file that this is compared with.
    const std::vector<uint8_t> old = Named("Data.usr")->bytes;
    // Room for one write unit: the stream's second block has none.
    card->room_units = 1;
    DRSaveDefaultUserData(*store, 15, 0, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{kDRFileFailed});
    ASSERT_NE(Named("Data.usr"), nullptr);
    EXPECT_EQ(Named("Data.usr")->bytes, old);
    EXPECT_EQ(Named("USRSAVE.TMP"), nullptr) << "the new file is erased";
}

TEST_F(UserDataFilesTest, FailuresAnswerOnceWithoutProgress) {
    struct Case {
        const char* what;
        uint16_t slot;
        bool save;
        uint32_t result;
    };
    // No old file is added in this test, so slot 0 is a working card without Data.usr. The devices
    // are slots 0 to 2, which makes 3 the first number beyond them.
    const Case cases[] = {
        {"save to a slot beyond the three", 3, true, kDRFileFailed},
        {"load of a name not on the slot", 0, false, kDRFileFailed},
        {"load from a slot beyond the three", 7, false, kDRFileFailed},
    };
    for (const Case& c : cases) {
        if (c.save) {
            DRSaveDefaultUserData(*store, 15, c.slot, 0, MailboxAddress(*mailbox));
            const auto posted = DrainSave(*mailbox);
            EXPECT_EQ(posted.done, std::vector<uint32_t>{c.result}) << c.what;
            EXPECT_TRUE(posted.progress.empty()) << c.what;
        } else {
            DRLoadDefaultUserData(Empty(), 15, c.slot, MailboxAddress(*mailbox));
            const auto posted = DrainLoad(*mailbox);
            EXPECT_EQ(posted.done, std::vector<uint32_t>{c.result}) << c.what;
            EXPECT_TRUE(posted.progress.empty()) << c.what;
        }
    }
}

TEST_F(UserDataFilesTest, ACutFileIsABadStream) {
    DRSaveDefaultUserData(*store, 15, 0, 0, MailboxAddress(*mailbox));
    ASSERT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{0});
    for (MemoryFile& file : card->files) {
        if (file.exists && file.name == "Data.usr") {
            // With three bytes gone the file can still be opened and read, so the error is
            // kDRBadStream from the content and not kDRFileFailed from the device.
            file.bytes.resize(file.bytes.size() - 3);
        }
    }
    DRLoadDefaultUserData(Empty(), 15, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{kDRBadStream});
}

TEST_F(UserDataFilesTest, AUsrFileThroughTheSingleFileDeviceLoadsBackEqual) {
    manager->Poll();
    const std::string path = dir.File("trip.usr");
    // The cast is unchecked and relies on slot 2 holding the Single File Device.
    auto& single = static_cast<SingleFileDevice&>(*manager->devices[2]);
    single.SetFileName(CellStringFromText(path.c_str(), -1));
    // The bytes land in the host file set by SetFileName, not in one called Data.usr. The load
    // below names the full path instead.
    DRSaveUserDataToFile(*store, 15, 2, kName, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{0});
    ByteVectorStream expected;
    ASSERT_EQ(WriteUserDataStream(*store, 15, expected, kNullMessageAddress), 0u);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), expected.Written());

    DSDatabase& target = Empty();
    DRLoadUserDataFromFile(target, 15, 2, CellStringFromText(path.c_str(), -1), MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{0});
    EXPECT_EQ(CountsOf(target), CountsOf(*store));
}

using testsupport::FileSizeLimit;

// A save through the Single File Device onto a host file that does not take
// it fails, whether the blocks, their flush or the length do not reach it.
TEST_F(UserDataFilesTest, ASaveThroughTheSingleFileDeviceThatCannotWriteFails) {
    manager->Poll();
    auto& single = static_cast<SingleFileDevice&>(*manager->devices[2]);
    ByteVectorStream whole;
    ASSERT_EQ(WriteUserDataStream(*store, 15, whole, kNullMessageAddress), 0u);
    const auto size = static_cast<rlim_t>(whole.Written().size());
    // Also keeps size / 2 above 0, which in the cases below would mean no limit at all.
    ASSERT_GT(size, 100u);
    struct Case {
        const char* what;
        std::string path;
        // The file-size limit, none when 0.
        rlim_t limit;
        uint32_t result;
    };
    // /dev/full can be opened, but writes to it fail for lack of space. The last limit is the size
    // rounded up to whole blocks: with blocks of 512 bytes, a stream of 700 would give (700 + 511)
    // / 512 * 512 = 1024. One byte short of the size fails, while this much must succeed.
    const Case cases[] = {
        {"a device that is always full", "/dev/full", 0, kDRFileFailed},
        {"a limit inside the first block", dir.File("inside.usr"), size / 2, kDRFileFailed},
        {"a limit one byte short", dir.File("short.usr"), size - 1, kDRFileFailed},
        // The device writes whole blocks and then cuts the file to its length.
        {"a limit of the blocks that the file fits in", dir.File("fits.usr"),
         (size + kHostFileBlockSize - 1) / kHostFileBlockSize * kHostFileBlockSize, 0},
    };
    for (const Case& c : cases) {
        single.SetFileName(CellStringFromText(c.path.c_str(), -1));
        {
            // The limit belongs to this inner block and is lifted at its end, before the next case
            // makes its own file.
            std::unique_ptr<FileSizeLimit> limit = c.limit > 0 ? std::make_unique<FileSizeLimit>(c.limit) : nullptr;
            DRSaveUserDataToFile(*store, 15, 2, kName, 0, MailboxAddress(*mailbox));
            EXPECT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{c.result}) << c.what;
        }
        single.SetFileName(CellString());
    }
}

// The stream of the fixture's store as the save writes it.
Bytes StreamOf(DSDatabase& store) {
    ByteVectorStream stream;
    EXPECT_EQ(WriteUserDataStream(store, 15, stream, kNullMessageAddress), 0u);
    return stream.Written();
}

// A card whose blocks are small enough that the write unit can be cut to the
// stream: then the last few bytes of the stream are written only by the close.
TEST_F(UserDataFilesTest, ARefusedRenameKeepsTheOldFileUnderItsNameAndLeavesNothingElse) {
    struct Case {
        const char* what;
        // The renames that the card refuses, counted from 1.
        std::vector<int> refused;
    };
    // The save renames twice when all goes well: the old file is set aside, then the temporary
    // takes its name. If the second is refused, a third rename has to bring the old file back, and
    // it is let through because only number 2 is listed. If the first is refused, the old file
    // never left its name.
    const Case cases[] = {
        {"the new file cannot take the name", {2}},
        {"the old file cannot be set aside", {1}},
    };
    for (const Case& c : cases) {
        AddOldFile();
        const std::vector<uint8_t> old = Named("Data.usr")->bytes;
        int renames = 0;
        // Returns 3 to refuse a rename and 0 to allow it. The hook refers to renames and c, which
        // end with this pass of the loop, so it is taken off right after the save; the renames
        // must be done when the save call returns.
        card->on_rename = [&](const std::string&, const std::string&) {
            ++renames;
            return std::count(c.refused.begin(), c.refused.end(), renames) > 0 ? 3u : 0u;
        };
        DRSaveDefaultUserData(*store, 15, 0, 0, MailboxAddress(*mailbox));
        card->on_rename = nullptr;
        EXPECT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{kDRFileFailed}) << c.what;
        ASSERT_NE(Named("Data.usr"), nullptr) << c.what;
        EXPECT_EQ(Named("Data.usr")->bytes, old) << c.what;
        // Counting what exists finds a leftover under whatever name the save used for it.
        size_t files = 0;
        for (const MemoryFile& file : card->files) {
            files += file.exists ? 1 : 0;
        }
        EXPECT_EQ(files, 1u) << c.what << ": no temporary and no set-aside file left";
        // Empties the card for the next case; otherwise its old file would be added beside this
        // one and the count would be 2.
        for (MemoryFile& file : card->files) {
            file.exists = false;
        }
        manager->AssignFileIds(0);
    }
}

class UserDataCloseTest : public UserDataFilesTest {
protected:
    // Called from the base SetUp, which runs on the finished object, so this override is the one
    // that takes effect there.
    void PutCard() override { card = &UseMemoryDevice(4, false); }
};

TEST_F(UserDataCloseTest, AFailedCloseIsAFailedSaveThatKeepsTheOldFile) {
    const Bytes stream = StreamOf(*store);
    ASSERT_GT(stream.size(), 64u);
    // One write unit and 1 to 4 bytes more: the file needs its second unit
    // only when the close pushes those bytes out.
    const auto unit = static_cast<uint32_t>((stream.size() - 1) / 4 * 4);
    struct Case {
        const char* what;
        uint32_t room_units;
        uint32_t result;
    };
    // The cases differ by one unit of room, the one that the tail needs, so the close alone
    // decides between the new stream and the old file.
    const Case cases[] = {
        {"the close finds no room for the tail", 0, kDRFileFailed},
        {"the close has room", 1, 0},
    };
    for (const Case& c : cases) {
        AddOldFile();
        const std::vector<uint8_t> old = Named("Data.usr")->bytes;
        card->write_unit = unit;
        card->room_units = c.room_units;
        DRSaveDefaultUserData(*store, 15, 0, 0, MailboxAddress(*mailbox));
        EXPECT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{c.result}) << c.what;
        ASSERT_NE(Named("Data.usr"), nullptr) << c.what;
        EXPECT_EQ(Named("Data.usr")->bytes, c.result == 0 ? stream : old) << c.what;
        EXPECT_EQ(Named("USRSAVE.TMP"), nullptr) << c.what;
        // The next case starts from an old file again.
        for (MemoryFile& file : card->files) {
            file.exists = false;
        }
        manager->AssignFileIds(0);
    }
}

// Slot 0 holds a FAT-formatted card image, which the host's own tools check.
class UserDataOnFatCard : public UserDataFilesTest {
protected:
    void PutCard() override {
        image = dir.File("card.img");
        { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
        // resize_file works only on an existing file, so the empty image is created first, and its
        // stream is closed by the inner block before the size is set.
        std::filesystem::resize_file(image, kImageBytes);
        CountedPtr<card_testing::ImageCardVolume> made = CountedNew<card_testing::ImageCardVolume>(image, kImageBytes);
        fat = made.Get();
        // The manager's slot shares ownership of the volume, which keeps the plain pointer in fat
        // valid after made goes out of scope.
        manager->devices[0] = made;
        fat->Mount();
        ASSERT_EQ(fat->FormatDevice(CellStringFromText("Trip card", -1)), 0u);
    }
    void TearDown() override {
        // Dropped first, because the base teardown may end the device it points to. The drive is
        // reset last, when the firmware no longer runs.
        fat = nullptr;
        UserDataFilesTest::TearDown();
        FatResetDrive(0);
    }
    // Lets go of the FAT drive so that the tools see all of the image.
    void Release() { FatReleaseDrive(0); }

    static constexpr uint32_t kImageBytes = 8 * 1024 * 1024;
    std::string image;
    card_testing::ImageCardVolume* fat = nullptr;
};

TEST_F(UserDataOnFatCard, ASaveReplacingAnOlderOnePassesTheToolsAndLoadsBack) {
    // A first save of less, then the whole store over it.
    DRSaveDefaultUserData(*store, 4, 0, 0, MailboxAddress(*mailbox));
    ASSERT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{0});
    DRSaveDefaultUserData(*store, 15, 0, 0, MailboxAddress(*mailbox));
    ASSERT_EQ(DrainSave(*mailbox).done, std::vector<uint32_t>{0});
    const Bytes expected = StreamOf(*store);
    ASSERT_GT(expected.size(), 4096u) << "more than one write unit of the card";

    Release();
    const auto checked = card_testing::FsckImage(image, dir.File("volume.img"));
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    std::string listed = card_testing::MtoolsOnImage(image, "mdir", {"-b", "::"}).out;
    // Letter case in the listing is not part of the check. The unsigned char parameter matters
    // because tolower is undefined for negative values.
    std::transform(listed.begin(), listed.end(), listed.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(listed, "::/data.usr\n") << "no temporary left beside it";
    const auto typed = card_testing::MtoolsOnImage(image, "mtype", {"::/Data.usr"});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    // The bytes are read by mtools straight from the image, so this does not depend on the
    // firmware's own FAT code reading back what it wrote.
    EXPECT_EQ(Bytes(typed.out.begin(), typed.out.end()), expected);

    // The drive was let go for the tools, so the card must be mounted and its files given ids
    // again before the manager can find Data.usr.
    fat->Mount();
    manager->AssignFileIds(0);
    DSDatabase& target = Empty();
    DRLoadDefaultUserData(target, 15, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{0});
    EXPECT_EQ(CountsOf(target), CountsOf(*store));
}

}  // namespace
}  // namespace qp::testing
