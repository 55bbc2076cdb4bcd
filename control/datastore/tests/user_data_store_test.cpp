/*
 * Checks the record log against file images built byte by byte, comparing both the store's counts
 * and the bytes left in the file. A test writes an image, Open scans it and passes each valid
 * record to a callback that reads the data from the store's stream, and appends, erases or
 * compaction steps follow on the same open store. A record takes its data length plus 6 bytes:
 * marker, type, two length bytes, data, two check bytes. Free space is 0xFF, while Erase writes
 * 0x00, which becomes free again only when compaction erases its page. Expected images repeat the
 * changes by hand, so a stray write shows.
 */
#include "control/datastore/user_data_store.h"
#include "control/datastore/tests/data_store_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "control/datastore/tests/log_image.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::Fill;
using testing::FilledImage;
using testing::MakeRecord;
using testing::Put;
using testing::ReadFile;
using testing::StreamData;
using testing::WriteFile;

constexpr int32_t kSize = kUserDataStoreSize;
// A page is 4,096 bytes, the same as the largest record, so one full-size record can fill a page
// exactly.
constexpr int32_t kPage = kUserDataStorePageSize;

// A record as the callback received it. Tests keep these in a vector, so a comparison covers the
// order of replay as well as the contents.
struct Replayed {
    int32_t offset;
    int32_t type;
    Bytes data;
    friend bool operator==(const Replayed&, const Replayed&) = default;
};

// One store object serves a whole test and is often opened again over another image, so Open must
// replace every count and position of the former log.
class UserDataStoreTest : public ::testing::Test {
protected:
    // Opens the store over the image; the records it replays are kept.
    int32_t OpenImage(const Bytes& image) {
        WriteFile(path_, image);
        return OpenFile();
    }
    // Drops the records of the former opening first. The data is copied inside the callback, since
    // the stream holds the record being replayed only at that moment.
    int32_t OpenFile() {
        replayed_.clear();
        return store_.Open(path_, [this](int32_t offset, int32_t type) {
            int32_t length = static_cast<int32_t>(store_.ReadableBytes());
            replayed_.push_back({offset, type, StreamData(store_, length)});
        });
    }
    // The order matters: BeginRecord starts a record, the stream writes collect its data, and
    // Append puts it in the log. Problems with the size show only in the status of Append.
    int32_t AppendRecord(int32_t type, const Bytes& data, int32_t& offset) {
        store_.BeginRecord(type);
        for (uint8_t b : data) {
            StreamWriteU8(store_, b);
        }
        return store_.Append(offset);
    }
    // Reads the file itself and not through the store, so it shows what was really written. The
    // range must lie inside the file.
    Bytes FileBytes(int32_t offset, int32_t n) {
        const Bytes file = ReadFile(path_);
        return Bytes(file.begin() + offset, file.begin() + offset + n);
    }

    // Comes first because path_ is built from it; members are destroyed in reverse, so the store
    // goes before the folder object.
    testsupport::TempDir dir_;
    std::string path_ = dir_.File("ktv6.dat");
    UserDataStore store_;
    std::vector<Replayed> replayed_;
};

// The second case is a real record without its check bytes: 0x5A + 0x01 + 0x0C = 0x67, and 0xFFFF
// - 0x67 = 0xFF98. In the last one 300 * 255 = 76,500 leaves 10,964 in 16 bits, so the check is
// 54,571.
TEST(UserDataStoreChecksum, IsTheComplementOfTheByteSum) {
    const std::vector<std::pair<Bytes, uint16_t>> cases = {
        {{}, 0xFFFF},
        {{0x5A, 0x01, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xFF98},
        {{0xFF, 0xFF}, 0xFE01},
        // The sum passes 65,535: only its low 16 bits count.
        {Bytes(300, 0xFF), static_cast<uint16_t>(0xFFFF - (300 * 255) % 65536)},
    };
    for (const auto& [bytes, check] : cases) {
        EXPECT_EQ(UserDataStore::Checksum(bytes.data(), static_cast<int32_t>(bytes.size())), check);
    }
}

TEST_F(UserDataStoreTest, AMissingFileIsCreatedErasedAndTheFirstRecordGoesToOffsetZero) {
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    EXPECT_EQ(ReadFile(path_), FilledImage(0xFF));
    EXPECT_EQ(store_.FreeBytes(), kSize);
    EXPECT_TRUE(replayed_.empty());
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    int32_t offset = -1;
    ASSERT_EQ(AppendRecord(1, Bytes(12, 0), offset), UserDataStore::kAppendOk);
    EXPECT_EQ(offset, 0);
    // Length and check are stored low byte first: 12 as 0C 00 and 0xFF98 as 98 FF. The nineteenth
    // byte belongs to the free run and must still be erased.
    EXPECT_EQ(FileBytes(0, 19), (Bytes{0x5A, 0x01, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x98, 0xFF, 0xFF}));
    EXPECT_EQ(store_.FreeBytes(), kSize - 18);
    EXPECT_EQ(DataStoreProbe::LogWritePosition(store_), 18);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 0);
}

// Records are replayed oldest first: from the compaction position, which
// follows the free run, to the end of the file and on from offset 0.
TEST_F(UserDataStoreTest, OpenFindsTheFreeRunAndReplaysValidRecordsOldestFirst) {
    const Bytes a = MakeRecord(0, {1, 2, 3});
    const Bytes b = MakeRecord(9, {});
    const Bytes at_end = MakeRecord(7, Bytes(94, 0x11));  // 100 bytes, ending at the end of the file
    // A well-made record of type 10 whose data holds a valid icon record.
    const Bytes type10 = MakeRecord(10, MakeRecord(1, Bytes(12, 0)));
    // Flips one bit in the high check byte, so marker, type and length stay plausible and only the
    // checksum can reject the record.
    Bytes bad_check = MakeRecord(2, {6});
    bad_check.back() ^= 1;
    // Sixteen bytes cut to eight: the length still says 10, but only 4 data bytes fit before the
    // end of the file. It must not be completed from offset 0.
    Bytes crossing_end = MakeRecord(3, Bytes(10, 0));
    crossing_end.resize(8);

    // The write position is the start of the free run and the compaction position its end, brought
    // back to 0 at the end of the file. Free, reclaimable and replayed record bytes add up to
    // kSize.
    struct Case {
        const char* name;
        Bytes image;
        int32_t write_position;
        int32_t compaction_position;
        int32_t free;
        int32_t reclaimable;
        std::vector<Replayed> replayed;
    };
    std::vector<Case> cases;
    cases.push_back({"all erased", FilledImage(0xFF), 0, 0, kSize, 0, {}});
    {
        Bytes image = FilledImage(0xFF);
        // The two records touch: 5000 to 5009 and 5009 to 5015. The free run is the longest erased
        // one, from 5015 to kSize - 100. The 5,000 erased bytes before the first record are a
        // shorter run, so they count as reclaimable.
        Put(image, 5000, a);
        Put(image, 5000 + 9, b);
        Put(image, kSize - 100, at_end);
        cases.push_back({"records, one ending at the end of the file",
                         image,
                         5015,
                         kSize - 100,
                         kSize - 5115,
                         5000,
                         {{kSize - 100, 7, Bytes(94, 0x11)}, {5000, 0, {1, 2, 3}}, {5009, 9, {}}}});
    }
    {
        // Erased runs at both ends are one run across the end of the file.
        Bytes image = FilledImage(0x00);
        // Across the end the two runs make 2,000 + 3,000 = 5,000 bytes and beat the inner run of
        // 4,000, which becomes reclaimable. The run starts near the end of the file and stops at
        // 3000.
        Fill(image, 0, 3000, 0xFF);
        Fill(image, kSize - 2000, kSize, 0xFF);
        Fill(image, 100000, 104000, 0xFF);
        cases.push_back({"joined runs", image, kSize - 2000, 3000, 5000, kSize - 5000, {}});
    }
    {
        // A longer run inside the file wins; the end runs are reclaimable.
        Bytes image = FilledImage(0x00);
        Fill(image, 0, 3000, 0xFF);
        Fill(image, kSize - 2000, kSize, 0xFF);
        // One byte longer than the 5,000 of the joined end runs, which is enough to win.
        Fill(image, 100000, 105001, 0xFF);
        cases.push_back({"inner run", image, 100000, 105001, 5001, kSize - 5001, {}});
    }
    {
        Bytes image = FilledImage(0xFF);
        // Type 10 is not accepted, so the scan goes on at the next byte instead of skipping the
        // record's 24 bytes. That is how it finds the record inside it at offset 4.
        Put(image, 0, type10);
        Put(image, 30, bad_check);
        Put(image, 50, a);
        Put(image, kSize - 8, crossing_end);
        // Everything outside the free run but the two valid records is
        // reclaimable, the erased bytes between the damaged records included.
        cases.push_back({"damaged records are skipped byte by byte",
                         image,
                         59,
                         kSize - 8,
                         kSize - 67,
                         67 - 18 - 9,
                         {{4, 1, Bytes(12, 0)}, {50, 0, {1, 2, 3}}}});
    }
    {
        // Runs cross page ends; stray markers and bytes that alternate with
        // erased ones are counted one by one.
        Bytes image = FilledImage(0x00);
        // 300 bytes across the end of a page, one more than the 299-byte run set up below. A scan
        // that ended runs at page ends would miss the longer one.
        Fill(image, kPage - 100, kPage + 200, 0xFF);
        // The marker at 13 is followed by zeros and so reads as type 0 with no data. Its check
        // would have to be 0xFFA5 but is 0, so no record starts here.
        Fill(image, 10, 14, kRecordMarker);
        // Makes 500 erased runs of one byte each. They are too short to become the free run and
        // all count as reclaimable.
        for (int32_t i = 20000; i < 21000; i += 2) {
            image[i] = 0xFF;
            image[i + 1] = 0x01;
        }
        Fill(image, 3 * kPage - 150, 3 * kPage + 149, 0xFF);
        cases.push_back({"runs across pages among other bytes", image, kPage - 100, kPage + 200, 300,
                         kSize - 300, {}});
    }
    // Both positions are 0 as in the erased file; only the free and reclaimable counts tell the
    // two apart.
    cases.push_back({"full", FilledImage(0x00), 0, 0, 0, kSize, {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenImage(c.image), UserDataStore::kOpenOk);
        EXPECT_EQ(DataStoreProbe::LogWritePosition(store_), c.write_position);
        EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), c.compaction_position);
        EXPECT_EQ(store_.FreeBytes(), c.free);
        EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), c.reclaimable);
        EXPECT_EQ(replayed_, c.replayed);
    }
}

TEST_F(UserDataStoreTest, ARecordThatWouldReachTheEndOfTheFileGoesToOffsetZero) {
    // The free run goes from 262,044 across the end of the file to 200,000.
    Bytes image = FilledImage(0x00);
    Fill(image, 0, 200000, 0xFF);
    Fill(image, kSize - 100, kSize, 0xFF);
    struct Case {
        int32_t data_length;
        int32_t offset;
        int32_t free_after;
        int32_t reclaimable_after;
    };
    // The zero bytes between the two ends of the free run, which no append touches.
    const int32_t reclaimable = kSize - 200100;
    const Case cases[] = {
        // Ends one byte before the end.
        {93, kSize - 100, 200100 - 99, reclaimable},
        // Would end exactly at the end: the 100 bytes left there are given up.
        {94, 0, 200100 - 100 - 100, reclaimable + 100},
    };
    // The image is written again for each case, because the append before it has changed the file.
    for (const Case& c : cases) {
        ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
        ASSERT_EQ(store_.FreeBytes(), 200100);
        int32_t offset = -1;
        ASSERT_EQ(AppendRecord(7, Bytes(static_cast<size_t>(c.data_length), 0x33), offset), UserDataStore::kAppendOk);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(FileBytes(offset, c.data_length + 6), MakeRecord(7, Bytes(static_cast<size_t>(c.data_length), 0x33)));
        EXPECT_EQ(store_.FreeBytes(), c.free_after);
        EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), c.reclaimable_after);
        // Shows what the rule protects: after 99 bytes the next write position is kSize - 1, still
        // inside the file, whereas 100 bytes there would have moved it to kSize.
        EXPECT_EQ(DataStoreProbe::LogWritePosition(store_), offset + c.data_length + 6);
    }
}

// For each type the same 56-byte record is tried with exactly enough room and with one byte less,
// so a reserve taken from the wrong type or a comparison off by one fails.
TEST_F(UserDataStoreTest, AnAppendNeedsItsTypesReserveBesideItsSize) {
    const int32_t data_length = 50;
    const int32_t size = data_length + 6;
    for (int32_t type = 0; type < kRecordTypeCount; ++type) {
        for (const int32_t shortfall : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " shortfall " << shortfall);
            // The reserve must remain after the record is written. With no shortfall the append
            // leaves exactly kRecordReserve[type] free, which is the value checked below.
            const int32_t free = kRecordReserve[type] + size - shortfall;
            Bytes image = FilledImage(0x00);
            Fill(image, 1000, 1000 + free, 0xFF);
            ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
            ASSERT_EQ(store_.FreeBytes(), free);
            int32_t offset = -1;
            const int32_t status = AppendRecord(type, Bytes(data_length, 1), offset);
            if (shortfall == 0) {
                EXPECT_EQ(status, UserDataStore::kAppendOk);
                EXPECT_EQ(offset, 1000);
                EXPECT_EQ(store_.FreeBytes(), kRecordReserve[type]);
            } else {
                EXPECT_EQ(status, UserDataStore::kAppendNoRoom);
                EXPECT_EQ(offset, -1);
                // A refusal must come before the first write, so the whole file is compared and
                // not just the free run.
                EXPECT_EQ(ReadFile(path_), image);
                EXPECT_EQ(store_.FreeBytes(), free);
            }
        }
    }
}

TEST_F(UserDataStoreTest, ARecordLargerThanTheRecordBufferFailsLikeAFullLog) {
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    int32_t offset = -1;
    // The log is empty here, so space is not the reason for the refusal; one data byte more than
    // the record may hold is.
    EXPECT_EQ(AppendRecord(7, Bytes(kRecordMaxDataLength + 1, 2), offset), UserDataStore::kAppendNoRoom);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(ReadFile(path_), FilledImage(0xFF));
    EXPECT_EQ(store_.FreeBytes(), kSize);

    // The refused record must leave nothing behind: BeginRecord starts over, and the largest
    // allowed record then goes in whole.
    ASSERT_EQ(AppendRecord(7, Bytes(kRecordMaxDataLength, 2), offset), UserDataStore::kAppendOk);
    EXPECT_EQ(store_.FreeBytes(), kSize - kRecordMaxSize);
    int32_t type = -1;
    int32_t length = -1;
    ASSERT_EQ(store_.ReadRecord(offset, type, length), UserDataStore::kRecordValid);
    EXPECT_EQ(length, kRecordMaxDataLength);
    store_.ReleaseRecord();
}

TEST_F(UserDataStoreTest, ReadRecordGivesTheDataAndNothingBeyondIt) {
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    int32_t first = -1;
    int32_t second = -1;
    ASSERT_EQ(AppendRecord(3, {0x10, 0x20, 0x30}, first), UserDataStore::kAppendOk);
    ASSERT_EQ(AppendRecord(4, {0x44, 0x55, 0x66, 0x77}, second), UserDataStore::kAppendOk);

    int32_t type = -1;
    int32_t length = -1;
    ASSERT_EQ(store_.ReadRecord(first, type, length), UserDataStore::kRecordValid);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(length, 3);
    uint16_t word = 0;
    StreamReadU16(store_, word);
    EXPECT_EQ(word, 0x2010);
    // Only 0x30 is left, and a word needs two bytes. The read fails, leaves the word as it was and
    // sets Failed; had the check bytes been readable, the word would have changed.
    StreamReadU16(store_, word);
    EXPECT_EQ(word, 0x2010);
    EXPECT_TRUE(store_.Failed());
    store_.ReleaseRecord();

    // Covers an offset inside a record, a negative one, one with too little room left for a
    // header, the end of the file, and erased space. Type and length still hold values from
    // earlier reads, so they must be set to 0 and not just left alone.
    for (const int32_t offset : {first + 1, -1, kSize - 2, kSize, 100000}) {
        ASSERT_EQ(store_.ReadRecord(offset, type, length), UserDataStore::kRecordInvalid);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(length, 0);
        // After an invalid read the stream offers no data, so the byte keeps its value. The record
        // is released all the same, as after a valid read.
        uint8_t byte = 9;
        StreamReadU8(store_, byte);
        EXPECT_EQ(byte, 9);
        store_.ReleaseRecord();
    }
}

TEST_F(UserDataStoreTest, EraseZeroesAValidRecordOnly) {
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    int32_t offset = -1;
    ASSERT_EQ(AppendRecord(0, {1, 2, 3, 4}, offset), UserDataStore::kAppendOk);
    const Bytes before = ReadFile(path_);
    // None of these is the start of a record. The calls must neither write to the file nor add to
    // the reclaimable count, even for offsets outside the file.
    for (const int32_t nowhere : {-1, offset + 1, 5000, kSize - 1, kSize, -7}) {
        EXPECT_EQ(store_.Erase(nowhere), UserDataStore::kEraseNoRecord);
    }
    EXPECT_EQ(ReadFile(path_), before);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 0);

    EXPECT_EQ(store_.Erase(offset), UserDataStore::kEraseOk);
    // All 10 bytes of the record become 0x00 and not 0xFF, so the space does not look free to a
    // later scan. The byte after it stays erased.
    EXPECT_EQ(FileBytes(0, 11), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 10);
    // The marker went with the first erase, so a second one finds no record and cannot count the
    // 10 bytes twice.
    EXPECT_EQ(store_.Erase(offset), UserDataStore::kEraseNoRecord);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 10);

    // Opening again rebuilds the counts from the file alone: the zeros are reclaimable and the
    // free run still starts at 10.
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    EXPECT_TRUE(replayed_.empty());
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 10);
    EXPECT_EQ(store_.FreeBytes(), kSize - 10);
}

// Replay supersedes records of pages it has left, one of them crossing a page
// end, past pages that hold no record at all; each erase zeroes the whole
// record once, and the pages beyond still replay.
TEST_F(UserDataStoreTest, ReplayErasesRecordsOfPagesItHasLeft) {
    const Bytes old_a = MakeRecord(0, {1, 2, 3});
    const Bytes crossing = MakeRecord(5, Bytes(300, 7));
    const Bytes new_a = MakeRecord(0, {4, 5, 6});
    const Bytes oldest = MakeRecord(9, {});
    // Of its 306 bytes, 150 lie in page 1 and 156 in page 2, so zeroing it has to touch two pages.
    const int32_t crossing_at = 2 * kPage - 150;
    Bytes image = FilledImage(0xFF);
    Put(image, 100, old_a);
    Put(image, crossing_at, crossing);
    Put(image, 6 * kPage + 10, new_a);
    // The longest erased run lies between page 6 and this record, so replay starts here and
    // reaches page 0 only after passing the end of the file.
    Put(image, 40 * kPage, oldest);
    WriteFile(path_, image);

    std::vector<int32_t> offsets;
    std::vector<int32_t> erases;
    ASSERT_EQ(store_.Open(path_,
                          [&](int32_t offset, int32_t) {
                              offsets.push_back(offset);
                              if (offset == 6 * kPage + 10) {
                                  // Called from inside the callback while the scan goes on. The
                                  // repeated 100 and the 101 inside the zeroed record must both
                                  // report that there is no record.
                                  for (const int32_t superseded : {100, crossing_at, 100, 101}) {
                                      erases.push_back(store_.Erase(superseded));
                                  }
                              }
                          }),
              UserDataStore::kOpenOk);
    EXPECT_EQ(offsets, (std::vector<int32_t>{40 * kPage, 100, crossing_at, 6 * kPage + 10}));
    EXPECT_EQ(erases, (std::vector<int32_t>{UserDataStore::kEraseOk, UserDataStore::kEraseOk,
                                            UserDataStore::kEraseNoRecord, UserDataStore::kEraseNoRecord}));
    // Only the newest record, 9 bytes, and the oldest, 6 bytes, are still live. The erased ones
    // add to the reclaimable count and not to the free run.
    const int32_t live = 9 + 6;
    EXPECT_EQ(store_.FreeBytes(), 40 * kPage - (6 * kPage + 19));
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), kSize - store_.FreeBytes() - live);
    EXPECT_EQ(FileBytes(100, 10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    // Takes one byte on either side of the 306, to show that zeroing covers the record exactly.
    EXPECT_EQ(FileBytes(crossing_at - 1, 308), [] {
        Bytes expected(308, 0x00);
        expected.front() = 0xFF;
        expected.back() = 0xFF;
        return expected;
    }());

    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    EXPECT_EQ(replayed_, (std::vector<Replayed>{{40 * kPage, 9, {}}, {6 * kPage + 10, 0, {4, 5, 6}}}));
}

TEST_F(UserDataStoreTest, CompactionStartsAt13107ReclaimableBytes) {
    for (const int32_t erased : {13106, 13107}) {
        SCOPED_TRACE(erased);
        Bytes image = FilledImage(0xFF);
        // Zeros from offset 0 hold no record, so there is nothing to move and the step can do
        // without a callback.
        Fill(image, 0, erased, 0x00);
        ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
        ASSERT_EQ(DataStoreProbe::ReclaimableBytes(store_), erased);
        ASSERT_EQ(DataStoreProbe::CompactionPosition(store_), 0);
        // The result tells whether compaction is finished: true means that this step erased no
        // page, false that it did and should be called again.
        const bool done = store_.CompactStep(nullptr);
        if (erased == 13106) {
            EXPECT_TRUE(done);
            EXPECT_EQ(ReadFile(path_), image);
            EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), 0);
            continue;
        }
        EXPECT_FALSE(done);
        Fill(image, 0, kPage, 0xFF);
        EXPECT_EQ(ReadFile(path_), image);
        EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), kPage);
        // 13,107 - 4,096 = 9,011 is below the starting point, so the next step has nothing to do.
        // The 4,096 bytes join the free run at its end.
        EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), erased - kPage);
        EXPECT_EQ(store_.FreeBytes(), kSize - erased + kPage);
        EXPECT_TRUE(store_.CompactStep(nullptr));
    }
}

TEST_F(UserDataStoreTest, CompactionMovesTheLiveRecordsOfTheOldestPageAndErasesIt) {
    // Page 3 holds, from offset 100 on: a live record, erased bytes, a damaged
    // record, and a live record that runs on into page 4. Erased records
    // after it make enough to reclaim.
    const int32_t page = 3 * kPage;
    Bytes image = FilledImage(0xFF);
    const Bytes first = MakeRecord(5, {1, 2, 3});
    Bytes damaged = MakeRecord(2, {9, 9});
    // Changes a data byte but not the check. The record is no longer valid, so compaction must
    // drop it with the page and not move it.
    damaged[5] = 0;
    const Bytes crossing = MakeRecord(6, Bytes(300, 0x42));
    Put(image, page + 100, first);
    Fill(image, page + 109, page + 200, 0x00);
    Put(image, page + 200, damaged);
    Put(image, kPage * 4 - 100, crossing);
    // Gives 16,178 zero bytes, above the 13,107 at which compaction starts.
    Fill(image, kPage * 4 + 206, kPage * 8, 0x00);
    ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
    // The erased bytes before this offset, in page 3 as well, belong to the free run that came
    // round the end of the file.
    ASSERT_EQ(DataStoreProbe::CompactionPosition(store_), page + 100);
    ASSERT_EQ(DataStoreProbe::LogWritePosition(store_), kPage * 8);
    const int32_t reclaimable = DataStoreProbe::ReclaimableBytes(store_);
    const int32_t free = store_.FreeBytes();

    std::vector<Replayed> moves;
    std::vector<int32_t> old_offsets;
    // Both records move in one step, in file order, to the write position. The crossing record
    // starts in this page, so it moves whole although 206 of its bytes lie in the next one.
    EXPECT_FALSE(store_.CompactStep([&](int32_t new_offset, int32_t type, int32_t old_offset) {
        moves.push_back({new_offset, type, StreamData(store_, static_cast<int32_t>(store_.ReadableBytes()))});
        old_offsets.push_back(old_offset);
    }));
    EXPECT_EQ(moves, (std::vector<Replayed>{{kPage * 8, 5, {1, 2, 3}}, {kPage * 8 + 9, 6, Bytes(300, 0x42)}}));
    EXPECT_EQ(old_offsets, (std::vector<int32_t>{page + 100, kPage * 4 - 100}));

    Bytes expected = image;
    Fill(expected, page, page + kPage, 0xFF);
    // These bytes belong to page 4, which is not erased in this step. They are zeroed like any
    // erased record and wait for that page's turn.
    Fill(expected, kPage * 4, kPage * 4 + 206, 0x00);
    Put(expected, kPage * 8, first);
    Put(expected, kPage * 8 + 9, crossing);
    EXPECT_EQ(ReadFile(path_), expected);
    EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), kPage * 4);
    EXPECT_EQ(DataStoreProbe::LogWritePosition(store_), kPage * 8 + 9 + 306);
    // The page gave back its bytes from the compaction position on; the
    // moved records' old copies became reclaimable on the way.
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), reclaimable + 9 + 306 - (kPage - 100));
    // The page's first 100 bytes were free already, so the gain is 3,996. Less the 315 bytes of
    // the two moved records, the free count rises by 3,681.
    EXPECT_EQ(store_.FreeBytes(), free - 9 - 306 + (kPage - 100));

    // Each record must replay once, at its new offset; an old copy that survived would show up as
    // a second one.
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    EXPECT_EQ(replayed_, (std::vector<Replayed>{{kPage * 8, 5, {1, 2, 3}}, {kPage * 8 + 9, 6, Bytes(300, 0x42)}}));
}

TEST_F(UserDataStoreTest, CompactionStopsWithoutErasingWhenARecordFindsNoRoom) {
    // 600 free bytes end where the oldest page, page 2, begins.
    const int32_t page = 2 * kPage;
    Bytes image = FilledImage(0x00);
    Fill(image, page - 600, page, 0xFF);
    const Bytes small = MakeRecord(1, Bytes(12, 7));
    // 706 bytes in the log, more than the whole free run, while the record before it needs only
    // 18.
    const Bytes large = MakeRecord(1, Bytes(700, 7));
    Put(image, page, small);
    Put(image, page + 18, large);
    ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
    ASSERT_EQ(store_.FreeBytes(), 600);
    ASSERT_EQ(DataStoreProbe::CompactionPosition(store_), page);
    const int32_t reclaimable = DataStoreProbe::ReclaimableBytes(store_);

    int32_t moved = 0;
    // Returns true although plenty is reclaimable, because calling again would not help. The
    // record moved before the stop stays moved.
    EXPECT_TRUE(store_.CompactStep([&](int32_t, int32_t, int32_t) { ++moved; }));
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), page);
    Bytes expected = image;
    Put(expected, page - 600, small);
    // Only the old copy of the moved record is zeroed. The page must not be erased, since it still
    // holds the sole copy of the large record.
    Fill(expected, page, page + 18, 0x00);
    EXPECT_EQ(ReadFile(path_), expected);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), reclaimable + 18);
    EXPECT_EQ(store_.FreeBytes(), 600 - 18);
}

// Erasing this page would destroy the 200-byte record that ends where the free run begins. Far
// more than 13,107 bytes are reclaimable, so it is the page's contents that stop the step.
TEST_F(UserDataStoreTest, CompactionLeavesAPageThatAlsoHoldsTheNewestRecords) {
    // The free run lies inside page 5, from offset 300 to 1000: the newest
    // records end at 300, and from 1000 on the page holds only erased bytes.
    const int32_t page = 5 * kPage;
    Bytes image = FilledImage(0x00);
    Put(image, page + 100, MakeRecord(0, Bytes(194, 1)));
    Fill(image, page + 300, page + 1000, 0xFF);
    ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
    ASSERT_EQ(DataStoreProbe::LogWritePosition(store_), page + 300);
    ASSERT_EQ(DataStoreProbe::CompactionPosition(store_), page + 1000);
    const int32_t reclaimable = DataStoreProbe::ReclaimableBytes(store_);

    EXPECT_TRUE(store_.CompactStep(nullptr));
    EXPECT_EQ(ReadFile(path_), image);
    EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), page + 1000);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), reclaimable);
    EXPECT_EQ(store_.FreeBytes(), 700);
}

TEST_F(UserDataStoreTest, AMovedRecordEndsBeforeThePageBeingCompacted) {
    // 1200 free bytes: 200 before page 5 and 1000 inside it, up to the oldest
    // record.
    const int32_t page = 5 * kPage;
    // 94 data bytes make 100 and fit into the 200 before the page. 300 make 306, which would run
    // into the page about to be erased, although 1,200 bytes are free in all.
    for (const int32_t data_length : {94, 300}) {
        SCOPED_TRACE(data_length);
        Bytes image = FilledImage(0x00);
        Fill(image, page - 200, page + 1000, 0xFF);
        const Bytes record = MakeRecord(2, Bytes(static_cast<size_t>(data_length), 5));
        Put(image, page + 1000, record);
        ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
        ASSERT_EQ(store_.FreeBytes(), 1200);

        std::vector<int32_t> moved_to;
        const bool done = store_.CompactStep([&](int32_t offset, int32_t, int32_t) { moved_to.push_back(offset); });
        if (data_length == 300) {
            EXPECT_TRUE(done);
            EXPECT_TRUE(moved_to.empty());
            EXPECT_EQ(ReadFile(path_), image);
            continue;
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(moved_to, std::vector<int32_t>{page - 200});
        Bytes expected = image;
        Put(expected, page - 200, record);
        Fill(expected, page, page + kPage, 0xFF);
        EXPECT_EQ(ReadFile(path_), expected);
        // 100 bytes are left in front of the page, and the whole erased page follows them
        // directly.
        EXPECT_EQ(store_.FreeBytes(), kPage + 100);
    }
}

// The zeros come to 4,096 + 14,000. After the last page is erased, 14,000 are left, still enough
// for a second step, which must go on at offset 0. That leaves 9,904.
TEST_F(UserDataStoreTest, TheLastPageIsFollowedByTheFirst) {
    Bytes image = FilledImage(0xFF);
    Fill(image, kSize - kPage, kSize, 0x00);
    Fill(image, 0, 14000, 0x00);
    ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
    ASSERT_EQ(DataStoreProbe::CompactionPosition(store_), kSize - kPage);
    EXPECT_FALSE(store_.CompactStep(nullptr));
    EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), 0);
    EXPECT_FALSE(store_.CompactStep(nullptr));
    EXPECT_EQ(DataStoreProbe::CompactionPosition(store_), kPage);
    EXPECT_EQ(DataStoreProbe::ReclaimableBytes(store_), 14000 - kPage);
}

// A log that cannot serve (cut short by a stop during its first creation,
// empty, or not a file that opens) is moved aside with its bytes kept, and a
// new empty log serves in its place.
TEST_F(UserDataStoreTest, ALogThatCannotServeIsSetAsideAndANewOneServes) {
    struct Case {
        const char* what;
        Bytes image;
        bool folder;
    };
    const Case cases[] = {
        {"cut at 10 KB", Bytes(10 * 1024, 0x5A), false},
        {"one byte short", Bytes(kSize - 1, 0xFF), false},
        {"empty", {}, false},
        {"cannot be opened", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the log and the name with index 0, so that each case finds that name unused and
        // its old file can be checked there.
        std::filesystem::remove_all(path_);
        std::filesystem::remove_all(UserDataStore::LogSetAsideName(path_, 0));
        int32_t status = 0;
        if (c.folder) {
            // A folder under the log's name exists but cannot be opened as a log. The file inside
            // shows that it is moved with its contents.
            std::filesystem::create_directory(path_);
            WriteFile(path_ + "/inside", {1, 2, 3});
            status = OpenFile();
        } else {
            status = OpenImage(c.image);
        }
        // A separate status although the store works, so that the caller can tell a replaced log
        // from a sound or newly made one.
        ASSERT_EQ(status, UserDataStore::kOpenReplaced);
        const std::string aside = UserDataStore::LogSetAsideName(path_, 0);
        if (c.folder) {
            EXPECT_EQ(ReadFile(aside + "/inside"), (Bytes{1, 2, 3}));
        } else {
            EXPECT_EQ(ReadFile(aside), c.image);
        }
        EXPECT_EQ(ReadFile(path_), FilledImage(0xFF));
        EXPECT_EQ(store_.FreeBytes(), kSize);
        int32_t offset = -1;
        EXPECT_EQ(AppendRecord(0, {1}, offset), UserDataStore::kAppendOk);
        EXPECT_EQ(offset, 0);
    }
    // A second bad log does not take the place of the first one set aside.
    WriteFile(path_, Bytes(100, 0x11));
    // The folder from the last case still has index 0, so this log has to take index 1 and the
    // folder stays where it is.
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenReplaced);
    EXPECT_EQ(ReadFile(UserDataStore::LogSetAsideName(path_, 1)), Bytes(100, 0x11));
    EXPECT_TRUE(std::filesystem::is_directory(UserDataStore::LogSetAsideName(path_, 0)));

    // With the parent folder missing, a new log cannot be made either. The store must report that,
    // show no free bytes, and not create the folder.
    EXPECT_EQ(store_.Open(dir_.File("missing/ktv6.dat"), nullptr), UserDataStore::kOpenNoAccess);
    EXPECT_EQ(store_.FreeBytes(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
}

// A stop while the first log was being made leaves only its creation file:
// the next start makes the log again and never sees a short one.
TEST_F(UserDataStoreTest, ACreationStoppedMidwayIsStartedOver) {
    const std::string creating = UserDataStore::LogCreationName(path_);
    WriteFile(creating, Bytes(5000, 0xFF));
    // Nothing stands at path_ itself, so there is no log to set aside and the status is kOpenOk.
    // The leftover's name must be gone afterwards.
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    EXPECT_FALSE(std::filesystem::exists(creating));
    EXPECT_EQ(ReadFile(path_), FilledImage(0xFF));
    int32_t offset = -1;
    EXPECT_EQ(AppendRecord(0, {1}, offset), UserDataStore::kAppendOk);
    // Opening a second time shows that the appended record reached the new log and not the
    // abandoned creation file.
    ASSERT_EQ(OpenFile(), UserDataStore::kOpenOk);
    ASSERT_EQ(replayed_.size(), 1u);
}

TEST_F(UserDataStoreTest, ALongerFileIsUsedForItsFirst256KilobytesOnly) {
    Bytes image = FilledImage(0xFF);
    image.resize(kSize + 100, 0x00);
    // A valid record just past the limit. It must not be replayed, and the extra bytes must not
    // change the free count.
    Put(image, kSize, MakeRecord(1, Bytes(12, 0)));
    ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
    EXPECT_TRUE(replayed_.empty());
    EXPECT_EQ(store_.FreeBytes(), kSize);
}

// Usage is the live bytes times a factor, capped at 1: 56 pages would give about 1.0036. With 48
// live pages 65,536 bytes remain, which is not low, and with 49 only 61,440, which is. Erased
// bytes merely pass from free to reclaimable, so they change neither result.
TEST_F(UserDataStoreTest, UsageAndLowStorageCountFreeAndReclaimableBytesAlike) {
    struct Case {
        int32_t live_pages;
        int32_t erased_bytes;
        float usage;
        bool low;
    };
    const Case cases[] = {
        {0, 0, 0.0f, false},
        {10, 0, static_cast<float>(10 * kPage) * 4.3752761e-06f, false},
        // Erased records do not count as used.
        {10, 5000, static_cast<float>(10 * kPage) * 4.3752761e-06f, false},
        {47, 0, static_cast<float>(47 * kPage) * 4.3752761e-06f, false},
        {48, 0, static_cast<float>(48 * kPage) * 4.3752761e-06f, false},
        {48, 1, static_cast<float>(48 * kPage) * 4.3752761e-06f, false},
        // Free and reclaimable together just below 65,536.
        {48, 2, static_cast<float>(48 * kPage) * 4.3752761e-06f, false},
        {49, 0, static_cast<float>(49 * kPage) * 4.3752761e-06f, true},
        {56, 0, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.live_pages << " pages, " << c.erased_bytes << " erased");
        Bytes image = FilledImage(0xFF);
        for (int32_t p = 0; p < c.live_pages; ++p) {
            // The largest record fills its page to the last byte, so the live bytes are exactly
            // live_pages * kPage.
            Put(image, p * kPage, MakeRecord(7, Bytes(kRecordMaxDataLength, 0x11)));
        }
        Fill(image, c.live_pages * kPage, c.live_pages * kPage + c.erased_bytes, 0x00);
        ASSERT_EQ(OpenImage(image), UserDataStore::kOpenOk);
        EXPECT_EQ(store_.GetUsage(), c.usage);
        EXPECT_EQ(store_.IsLow(), c.low);
    }
}

}  // namespace
}  // namespace qp
