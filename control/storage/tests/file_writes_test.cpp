/*
 * Follows files being written and copied through the file manager, by file id and not through a
 * stream object. Opening creates the file and enters it in the open_write table, packets are
 * appended to it, and closing records the length, frees the entry and announces the change. The
 * refusals are checked together with what they must leave untouched. Copies are prepared by one
 * call, which queues a job for the programmer; the fixture then takes that job and runs it itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/messaging/mailbox.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/host_path.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

class FileWritesTest : public StorageTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the device and the manager used below belong to it;
        // the poll then mounts the card so that slot 0 accepts files.
        StorageTest::SetUp();
        card = &UseMemoryDevice(512, true);
        card->write_unit = 2048;
        manager->Poll();
    }
    uint32_t Open(const char* name) {
        uint32_t id = kNoFileId;
        EXPECT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells(name), 0, 0, 0, 0, MailboxAddress(mailbox), id),
                  0u);
        return id;
    }
    // Byte i is first + i, wrapped at 256, so a packet can continue the pattern of the one before
    // it.
    ByteBlock Bytes(uint32_t n, uint8_t first) {
        ByteBlock block;
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(first + i);
        }
        EXPECT_TRUE(ByteBlockFromData(block, bytes.data(), n));
        return block;
    }
    std::vector<uint16_t> DrainIds() {
        std::vector<uint16_t> ids;
        CountedPtr<Message> message;
        while (MailboxTake(mailbox, message) == 0) {
            ids.push_back(message->id);
        }
        return ids;
    }

    MemoryDevice* card = nullptr;
    Mailbox mailbox;
};

TEST_F(FileWritesTest, PacketsAppendAndTheCloseRecordsTheLength) {
    manager->SubscribeFilesChanged(1, MailboxAddress(mailbox));
    // The poll in SetUp has already announced the files, so the subscription is answered at once;
    // that notice is discarded here.
    DrainIds();
    const uint32_t id = Open("map.qcm");
    // A file that is open for writing cannot be erased.
    EXPECT_EQ(manager->EraseFile(id), kFLEraseOpenForWrite);
    FLFileStatus status;
    ASSERT_EQ(manager->GetFileStatusFromFileID(id, status), 0u);
    EXPECT_EQ(status.OpenForWrite, 1);

    ASSERT_EQ(manager->WriteFileData(id, Bytes(3000, 0)), 0u);
    // 3000 modulo 256 is 0xB8, so this packet carries the pattern on. The next one starts at 3100,
    // which gives 0x1C, and the last byte, at 3104, is 0x20.
    ASSERT_EQ(manager->WriteFileData(id, Bytes(100, 0xB8)), 0u);
    manager->FlushFile(id);
    EXPECT_EQ(card->FileWithId(id).bytes.size(), 3100u) << "a flush records the length so far";
    ASSERT_EQ(manager->WriteFileData(id, Bytes(5, 0x1C)), 0u);
    // Neither the packets nor the flush announce anything; the notice comes with the close.
    EXPECT_TRUE(DrainIds().empty());
    ASSERT_EQ(manager->CloseFile(id), 0u);
    EXPECT_EQ(DrainIds(), std::vector<uint16_t>{FLFlashFilesChangedMessage::kId});
    const std::vector<uint8_t>& bytes = card->FileWithId(id).bytes;
    ASSERT_EQ(bytes.size(), 3105u);
    EXPECT_EQ(bytes[2999], static_cast<uint8_t>(2999));
    EXPECT_EQ(bytes[3000], 0xB8);
    EXPECT_EQ(bytes[3104], 0x20);
    EXPECT_FALSE(manager->IsOpenForWrite(id));

    EXPECT_EQ(manager->WriteFileData(id, Bytes(1, 0)), kFLNoOpenOutput) << "closed";
    EXPECT_EQ(manager->CloseFile(id), kFLNoOpenOutput);
    EXPECT_EQ(DrainIds(), std::vector<uint16_t>{FLFlashFilesChangedMessage::kId}) << "a known file is announced anyway";
    // An id that belongs to no file gives the same status but no notice.
    EXPECT_EQ(manager->CloseFile(9999), kFLNoOpenOutput);
    EXPECT_TRUE(DrainIds().empty());
}

TEST_F(FileWritesTest, AnEleventhFileOpenForWritingIsRefusedBeforeItIsCreated) {
    std::vector<uint32_t> ids;
    // Ten files with the same name are accepted, since a name need not be unique on a device.
    for (int i = 0; i < kFLSubscribers; ++i) {
        ids.push_back(Open("f"));
    }
    const size_t files = card->files.size();
    const uint32_t next = manager->next_file_id;
    uint32_t id = 0;
    EXPECT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("g"), 0, 0, 0, 0, MailboxAddress(mailbox), id),
              kFLFileTableFull);
    // The id was 0 before the call, so this shows that a refusal sets it to kNoFileId.
    EXPECT_EQ(id, kNoFileId);
    EXPECT_EQ(card->files.size(), files) << "no file that could never be written";
    EXPECT_EQ(manager->next_file_id, next);
    ASSERT_EQ(manager->CloseFile(ids[3]), 0u);
    EXPECT_NE(Open("g"), kNoFileId) << "a closed file makes room";
}

TEST_F(FileWritesTest, OpeningOnABadSlotOrAnUnreadyDeviceFails) {
    uint32_t id = 0;
    EXPECT_EQ(manager->OpenFileForWriteStream(3, HostPathToCells("x"), 0, 0, 0, 0, MailboxAddress(mailbox), id),
              kFLWriteBadSlot);
    // Slot 1 exists, but its registry device is not ready because no list was set; it gets the
    // same status as slot 3, which does not exist.
    EXPECT_EQ(manager->OpenFileForWriteStream(1, HostPathToCells("x"), 0, 0, 0, 0, MailboxAddress(mailbox), id),
              kFLWriteBadSlot);
    // A status from the device's own create is handed on unchanged, and no entry stays in the
    // open_write table.
    card->create_status = 8;
    EXPECT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("x"), 0, 0, 0, 0, MailboxAddress(mailbox), id), 8u);
    EXPECT_EQ(id, kNoFileId);
    EXPECT_EQ(SubscriberTableCount(manager->open_write), 0);
}

TEST_F(FileWritesTest, AFullDeviceFailsTheWriteAndDropsTheStream) {
    card->room_units = 1;
    const uint32_t id = Open("big");
    // 2000 bytes fit in one unit of 2048, so the lack of room does not show yet.
    EXPECT_EQ(manager->WriteFileData(id, Bytes(2000, 0)), 0u);
    // Now 6000 bytes are due. Two units, 4096 bytes, reach the card, the rest does not, and the
    // file is no longer open.
    EXPECT_EQ(manager->WriteFileData(id, Bytes(4000, 0)), 1u);
    EXPECT_EQ(SubscriberTableCount(manager->open_write), 0);
    EXPECT_EQ(card->FileWithId(id).bytes.size(), 4096u) << "the whole units written stay";
    EXPECT_EQ(manager->CloseFile(id), kFLNoOpenOutput);
}

TEST_F(FileWritesTest, ARemovedMediumTakesItsOpenFilesWithIt) {
    const uint32_t id = Open("f");
    card->serial = 9;
    // The poll finds another serial number and drops the medium, which also clears its entries
    // from the open_write table.
    manager->Poll();
    EXPECT_EQ(SubscriberTableCount(manager->open_write), 0);
    EXPECT_EQ(manager->WriteFileData(id, Bytes(1, 0)), kFLNoOpenOutput);
}

class FileCopyTest : public FileWritesTest {
protected:
    // Copies the file to slot 0 and answers the progress notices {copied, total}.
    std::vector<std::pair<uint32_t, uint32_t>> Copy(uint32_t source, uint32_t& copy) {
        // This creates the target and answers its id before a byte is copied; the bytes move in
        // CopyFileStage below.
        EXPECT_EQ(manager->CopyFile(source, 0, MailboxAddress(mailbox), copy), 0u);
        CountedPtr<Message> job;
        // The test takes the job off the queue in the programmer's place. Its id is that of the
        // copy request, but the object is an FLCopyFileJob.
        manager->programmer_queue.TakeFirst(job);
        EXPECT_TRUE(job);
        EXPECT_EQ(job->id, FLCopyFileRequest::kId);
        manager->CopyFileStage(static_cast<FLCopyFileJob&>(*job));
        std::vector<std::pair<uint32_t, uint32_t>> progress;
        CountedPtr<Message> message;
        while (MailboxTake(mailbox, message) == 0) {
            // Other messages in the mailbox are passed over, because closing the copy may also
            // post notices.
            if (message->id == FLCopyFileProgressMessage::kId) {
                const auto& p = static_cast<FLCopyFileProgressMessage&>(*message);
                EXPECT_EQ(p.FileHandle, copy);
                progress.emplace_back(p.BytesCopied, p.TotalBytes);
            }
        }
        return progress;
    }
};

// The final notice is sent even if the last step has just reported the same count: 65536 bytes
// give 65536 twice, 3 bytes give one notice, and an empty file still gives {0, 0}.
TEST_F(FileCopyTest, ACopyReportsEvery32768BytesAndAtTheEnd) {
    const struct {
        uint32_t size;
        std::vector<std::pair<uint32_t, uint32_t>> progress;
    } cases[] = {
        {65537, {{32768, 65537}, {65536, 65537}, {65537, 65537}}},
        {65536, {{32768, 65536}, {65536, 65536}, {65536, 65536}}},
        {3, {{3, 3}}},
        {0, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const int16_t index = card->AddFile("src", c.size);
        card->Mount();
        // The added file gets its id here without a poll, and the id is read on the next line.
        manager->AssignFileIds(0);
        const uint32_t source = card->files[static_cast<size_t>(index)].id;
        uint32_t copy = 0;
        EXPECT_EQ(Copy(source, copy), c.progress);
        const std::vector<uint8_t>& bytes = card->FileWithId(copy).bytes;
        ASSERT_EQ(bytes.size(), c.size);
        // The source is looked up by index again because the copy was added to the same card's
        // files in the meantime.
        EXPECT_EQ(bytes, card->files[static_cast<size_t>(index)].bytes);
        EXPECT_FALSE(manager->IsOpenForWrite(copy));
    }
}

TEST_F(FileCopyTest, ACopyThatCannotBePreparedAnswersWhy) {
    const int16_t index = card->AddFile("src", 100);
    card->Mount();
    manager->AssignFileIds(0);
    const uint32_t source = card->files[static_cast<size_t>(index)].id;
    const MessageAddress progress = MailboxAddress(mailbox);
    uint32_t copy = 0;
    EXPECT_EQ(manager->CopyFile(12345, 0, progress, copy), kFLCopyNoSource);
    EXPECT_EQ(copy, kNoFileId);
    EXPECT_EQ(manager->CopyFile(source, 3, progress, copy), kFLCopyNoTarget);
    EXPECT_EQ(manager->CopyFile(source, 1, progress, copy), kFLCopyNoTarget);
    EXPECT_EQ(manager->CopyFile(source, 2, progress, copy), kFLCopyNoRoom) << "a host file has no free bytes";
    // Put back to 1 before the next case, so that one obstacle is tested at a time.
    card->formatted = 0;
    EXPECT_EQ(manager->CopyFile(source, 0, progress, copy), kFLCopyNotFormatted);
    card->formatted = 1;
    // Unlike opening for writing, a copy does not hand on the device's status but answers
    // kFLCopyCannotCreate.
    card->create_status = 1;
    EXPECT_EQ(manager->CopyFile(source, 0, progress, copy), kFLCopyCannotCreate);
    EXPECT_EQ(copy, kNoFileId);
    // None of the refused copies may leave a job for the programmer.
    EXPECT_EQ(manager->programmer_queue.Count(), 0);
}

}  // namespace
}  // namespace qp::testing
