// The record log against a model of its live records: random appends, erases,
// compaction runs and reopenings. After every step the space counts add up to
// the file, no record overlaps another, the free run holds nothing but erased
// bytes, and every live record reads back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/log_image.h"
#include "control/datastore/user_data_store.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::StreamData;

// One record as the model expects it. Its offset is not kept here because it is the key in live_.
// The defaulted comparison takes in the type and all data bytes, so it serves reads, moves and
// replays alike.
struct LiveRecord {
    int32_t type;
    Bytes data;
    friend bool operator==(const LiveRecord&, const LiveRecord&) = default;
};

// The bytes a record takes up in the file, not just its data: 12 data bytes make 18.
int32_t SizeOf(const LiveRecord& record) {
    return static_cast<int32_t>(record.data.size()) + kRecordHeaderSize + kRecordCheckSize;
}

// Each operation runs on the store and is repeated on live_, which predicts the result. The
// helpers return void because the ASSERT macros leave a function with a plain return.
class LogModel {
public:
    explicit LogModel(uint32_t seed) : random_(seed) {}

    // Of 100 steps about 50 append, 35 erase, 13 compact and 2 reopen. The first Reopen creates
    // the file, and its empty replay matches the empty live_.
    void Run(int32_t steps) {
        Reopen();
        // A failed ASSERT leaves only the helper it stands in, so the loop has to look for
        // failures itself and stop before the model and the store drift further apart.
        for (int32_t step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            const uint32_t choice = Uniform(0, 99);
            if (choice < 50) {
                Append();
            } else if (choice < 85) {
                Erase();
            } else if (choice < 98) {
                Compact();
            } else {
                Reopen();
            }
            CheckCounts();
            // This check reads the whole file and every live record, so it runs on each hundredth
            // step and once after the last; the cheaper counts are checked every time.
            if (step % 100 == 0) {
                CheckFile();
            }
        }
        CheckFile();
    }

    int32_t appends_ = 0;
    int32_t refused_ = 0;
    int32_t pages_compacted_ = 0;
    int32_t moves_ = 0;
    int32_t wraps_ = 0;

private:
    uint32_t Uniform(uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random_);
    }

    // About 80 in 100 lengths are 0 to 400 and 17 reach up to the largest allowed. The last 3 are
    // 1 to 50 bytes too long, to exercise the refusal of oversized records.
    int32_t DataLength() {
        const uint32_t kind = Uniform(0, 99);
        if (kind < 80) {
            return static_cast<int32_t>(Uniform(0, 400));
        }
        if (kind < 97) {
            return static_cast<int32_t>(Uniform(401, kRecordMaxDataLength));
        }
        return static_cast<int32_t>(Uniform(kRecordMaxDataLength + 1, kRecordMaxDataLength + 50));
    }

    void Append() {
        LiveRecord record{static_cast<int32_t>(Uniform(0, kRecordTypeCount - 1)), Bytes(DataLength())};
        for (uint8_t& b : record.data) {
            b = static_cast<uint8_t>(Uniform(0, 255));
        }
        const int32_t size = SizeOf(record);
        const int32_t write_position = DataStoreProbe::LogWritePosition(*store_);
        // Must be worked out before the append moves the write position. A record may not even
        // touch the end: at 262,044 a size of 99 stays, while 100 goes to offset 0 and gives up
        // the 100 bytes left.
        const int32_t skipped = write_position + size >= kUserDataStoreSize ? kUserDataStoreSize - write_position : 0;
        // Bytes given up at the end no longer count as free, so they come off before the reserve
        // of the type and the size are compared.
        const bool fits = size <= kRecordMaxSize && store_->FreeBytes() - skipped >= kRecordReserve[record.type] + size;

        store_->BeginRecord(record.type);
        for (uint8_t b : record.data) {
            StreamWriteU8(*store_, b);
        }
        // A value that is no offset, to show that a refused append leaves the output alone.
        int32_t offset = -7;
        const int32_t status = store_->Append(offset);
        if (!fits) {
            ASSERT_EQ(status, UserDataStore::kAppendNoRoom);
            ASSERT_EQ(offset, -7);
            ++refused_;
            return;
        }
        ASSERT_EQ(status, UserDataStore::kAppendOk);
        ASSERT_EQ(offset, skipped > 0 ? 0 : write_position);
        wraps_ += skipped > 0 ? 1 : 0;
        ++appends_;
        Insert(offset, record);
    }

    void Erase() {
        if (live_.empty()) {
            return;
        }
        auto it =
            std::next(live_.begin(), static_cast<std::ptrdiff_t>(Uniform(0, static_cast<uint32_t>(live_.size() - 1))));
        // One erase in ten aims at the type byte, which is never the marker, and must change
        // nothing.
        if (Uniform(0, 9) == 0) {
            // Inside a record there is no record to erase.
            ASSERT_EQ(store_->Erase(it->first + 1), UserDataStore::kEraseNoRecord);
            return;
        }
        ASSERT_EQ(store_->Erase(it->first), UserDataStore::kEraseOk);
        live_.erase(it);
    }

    void Compact() {
        // Allows one call more than there are pages, so a run that erases each page once can still
        // report its end.
        for (int32_t steps = 0; steps <= kUserDataStorePageCount; ++steps) {
            const bool done = store_->CompactStep([this](int32_t new_offset, int32_t type, int32_t old_offset) {
                auto it = live_.find(old_offset);
                ASSERT_NE(it, live_.end()) << "moved a record that is not live: " << old_offset;
                // The callback has to read the data from the store's stream while the move is
                // being reported. The copy is also needed because erasing the entry destroys
                // it->second.
                const LiveRecord moved{type, StreamData(*store_, static_cast<int32_t>(store_->ReadableBytes()))};
                ASSERT_EQ(moved, it->second);
                live_.erase(it);
                Insert(new_offset, moved);
                ++moves_;
            });
            if (done) {
                return;
            }
            ++pages_compacted_;
        }
        FAIL() << "compaction did not come to an end";
    }

    // The former store is destroyed before Open runs, so everything the new one knows comes from
    // the file. Keying by offset drops the replay order; only the set of records is compared.
    void Reopen() {
        store_ = std::make_unique<UserDataStore>();
        std::map<int32_t, LiveRecord> replayed;
        ASSERT_EQ(store_->Open(
                      path_,
                      [&](int32_t offset, int32_t type) {
                          replayed[offset] = {type, StreamData(*store_, static_cast<int32_t>(store_->ReadableBytes()))};
                      }),
                  UserDataStore::kOpenOk);
        ASSERT_EQ(replayed, live_);
    }

    // Live records do not overlap before the insert, so checking the nearest neighbour on each
    // side is enough. A record already at the same offset fails the first check.
    void Insert(int32_t offset, const LiveRecord& record) {
        const int32_t end = offset + SizeOf(record);
        ASSERT_LE(end, kUserDataStoreSize);
        auto next = live_.lower_bound(offset);
        if (next != live_.end()) {
            ASSERT_LE(end, next->first) << "record at " << offset << " overlaps the live record at " << next->first;
        }
        if (next != live_.begin()) {
            auto previous = std::prev(next);
            ASSERT_LE(previous->first + SizeOf(previous->second), offset)
                << "record at " << offset << " overlaps the live record at " << previous->first;
        }
        live_[offset] = record;
    }

    // Each byte of the file is free, live or reclaimable. Erasing a lone 18-byte record moves 18
    // from live to reclaimable and leaves the free count as it was.
    void CheckCounts() {
        int32_t live_bytes = 0;
        for (const auto& [offset, record] : live_) {
            live_bytes += SizeOf(record);
        }
        ASSERT_GE(DataStoreProbe::ReclaimableBytes(*store_), 0);
        ASSERT_EQ(store_->FreeBytes() + live_bytes + DataStoreProbe::ReclaimableBytes(*store_), kUserDataStoreSize);
    }

    // Every live record reads back and the free run is erased bytes only.
    void CheckFile() {
        for (const auto& [offset, record] : live_) {
            int32_t type = -1;
            int32_t length = -1;
            ASSERT_EQ(store_->ReadRecord(offset, type, length), UserDataStore::kRecordValid) << offset;
            const LiveRecord read{type, StreamData(*store_, length)};
            store_->ReleaseRecord();
            ASSERT_EQ(read, record) << offset;
        }
        const Bytes file = ReadFile(path_);
        ASSERT_EQ(file.size(), static_cast<size_t>(kUserDataStoreSize));
        const int32_t start = DataStoreProbe::LogWritePosition(*store_);
        // May pass the end of the file. Start 262,044 with 200,100 free gives 462,144, so the two
        // checks below cover 262,044 to 262,144 and then 0 to 200,000.
        const int32_t end = start + store_->FreeBytes();
        const auto erased = [](uint8_t b) { return b == 0xFF; };
        ASSERT_TRUE(std::all_of(file.begin() + start, file.begin() + std::min(end, kUserDataStoreSize), erased));
        ASSERT_TRUE(std::all_of(file.begin(), file.begin() + std::max(end - kUserDataStoreSize, 0), erased));
    }

    std::mt19937 random_;
    // Declared ahead of path_, whose initializer uses it, and of store_, which is therefore
    // destroyed before the folder object.
    testsupport::TempDir dir_;
    std::string path_ = dir_.File("ktv6.dat");
    std::unique_ptr<UserDataStore> store_;
    std::map<int32_t, LiveRecord> live_;
};

// Fixed seeds make a failing run repeatable. The counters guard against a run that passes because
// it hardly ever refused, moved or wrapped.
TEST(UserDataStoreModel, LiveRecordsSurviveAppendsErasesCompactionAndReopening) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        LogModel model(seed);
        model.Run(3000);
        // The runs must have reached the parts that matter.
        EXPECT_GT(model.appends_, 1000);
        EXPECT_GT(model.refused_, 50);
        EXPECT_GT(model.pages_compacted_, 100);
        EXPECT_GT(model.moves_, 100);
        EXPECT_GT(model.wraps_, 0);
    }
}

}  // namespace
}  // namespace qp
