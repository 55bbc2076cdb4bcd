// Saving and loading user data on the file manager's devices, with the
// firmware's Flash tasks running: a memory card in slot 0, the Single File
// device in slot 2 and a FAT card image checked with fsck.fat and mtools.
#include "control/search/user_data_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/search/tests/user_data_fixture.h"
#include "control/search/user_data_stream.h"
#include "control/storage/single_file_device.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

class UserDataFilesTest : public StorageTest {
protected:
    void SetUp() override {
        // The network server's table lives for the process.
        (void)TheNWSubscribers();
        StorageTest::SetUp();
        card = &UseMemoryDevice(512, false);
        card->write_unit = 512;
        InstallRuntimeTasks();
        FirmwareStart();
        // Made after the start, which begins on an empty router.
        mailbox = std::make_unique<Mailbox>();
        store = std::make_unique<DSDatabase>();
        ASSERT_EQ(store->Load(dir.File("ktv6.dat")), UserDataStore::kOpenOk);
        FillStore(*store);
    }
    void TearDown() override {
        mailbox.reset();
        store.reset();
        other.reset();
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            if (row != kFlashTask && row != kFlashProgrammerTask) {
                SetTaskEntry(row, nullptr);
            }
        }
        TheComponentDirectory().DirectoryClear();
        StorageTest::TearDown();
    }
    DSDatabase& Empty() {
        other = std::make_unique<DSDatabase>();
        EXPECT_EQ(other->Load(dir.File("other.dat")), UserDataStore::kOpenOk);
        return *other;
    }
    void AddOldFile() {
        card->AddFile("Data.usr", 3000);
        manager->AssignFileIds(0);
    }
    const MemoryFile* Named(const std::string& name) const {
        for (const MemoryFile& file : card->files) {
            if (file.exists && file.name == name) {
                return &file;
            }
        }
        return nullptr;
    }

    MemoryDevice* card = nullptr;
    std::unique_ptr<DSDatabase> store;
    std::unique_ptr<DSDatabase> other;
    std::unique_ptr<Mailbox> mailbox;
};

const CellString kName = CellStringFromText("Data.usr", -1);

TEST_F(UserDataFilesTest, ASaveReplacesTheOldFileAndLoadsBackEqual) {
    AddOldFile();
    DRSaveDefaultUserData(*store, 15, 0, 1234567, MailboxAddress(*mailbox));
    const auto saved = DrainSave(*mailbox);
    EXPECT_EQ(saved.done, std::vector<uint32_t>{0});
    EXPECT_FALSE(saved.progress.empty());
    const MemoryFile* file = Named("Data.usr");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Named("USRSAVE.TMP"), nullptr) << "the temporary took the name";
    ByteVectorStream expected;
    ASSERT_EQ(WriteUserDataStream(*store, 15, expected, kNullMessageAddress), 0u);
    EXPECT_EQ(file->bytes, expected.Written());

    DSDatabase& target = Empty();
    DRLoadDefaultUserData(target, 15, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{0});
    EXPECT_EQ(CountsOf(target), CountsOf(*store));
}

TEST_F(UserDataFilesTest, AFailedWriteKeepsTheOldFile) {
    AddOldFile();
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
            file.bytes.resize(file.bytes.size() - 3);
        }
    }
    DRLoadDefaultUserData(Empty(), 15, 0, MailboxAddress(*mailbox));
    EXPECT_EQ(DrainLoad(*mailbox).done, std::vector<uint32_t>{kDRBadStream});
}

TEST_F(UserDataFilesTest, AUsrFileThroughTheSingleFileDeviceLoadsBackEqual) {
    manager->Poll();
    const std::string path = dir.File("trip.usr");
    auto& single = static_cast<SingleFileDevice&>(*manager->devices[2]);
    single.SetFileName(CellStringFromText(path.c_str(), -1));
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

}  // namespace
}  // namespace qp::testing
