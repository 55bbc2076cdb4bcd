// A database over a fresh record log in a temporary folder, reopened at will,
// with the helpers the family tests share: texts, waypoints, trail points, a
// full log, and a ballast that brings the size counter to a chosen value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/record_streams.h"
#include "control/runtime/memory/counted_heap.h"
#include "platform/sync/tests/event_probe.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {

inline CellString Text(const char* text) {
    return CellStringFromText(text, -1);
}

// A stored name as plain text, its escapes as they are.
inline std::string Escaped(const CellString& name) {
    return CellStringToText(name).Get();
}

inline CellString Cells(int32_t n) {
    CellString s;
    CellStringReserve(s, n);
    for (int32_t i = 0; i < n; ++i) {
        CellStringAppendChar(s, static_cast<uint8_t>('a' + i % 26));
    }
    return s;
}

inline DSWaypoint Waypoint(const char* name, int32_t lat = 0, int32_t lon = 0) {
    DSWaypoint waypoint;
    waypoint.Position = {lat, lon};
    waypoint.Name = Text(name);
    return waypoint;
}

inline DSIcon Icon(int32_t lat, uint32_t symbol = 0) {
    DSIcon icon;
    icon.Position = {lat, -lat};
    icon.SymbolID = symbol;
    return icon;
}

// n points numbered from first on: point k lies at (k, -k), and every point
// is continuous but those that start a new line every `line` points.
inline DSTrailSection NumberedPoints(int32_t first, int32_t n, int32_t line = 0) {
    DSTrailSection section;
    section.SetPointCount(static_cast<int16_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = first + i;
        section.PositionAt(static_cast<int16_t>(i)) = {k, -k};
        section.SetContinuous(static_cast<int16_t>(i), line > 0 && k % line == 0 ? 0 : 1);
    }
    return section;
}

// The numbers (or ids) of a family in index order, each checked to give its
// own index back.
template <typename Number, typename GetNum, typename GetIndex>
std::vector<Number> ListByIndex(uint16_t count, GetNum get_num, GetIndex get_index) {
    std::vector<Number> numbers;
    for (int16_t i = 0; i < count; ++i) {
        Number number{};
        EXPECT_EQ(get_num(i, number), DSDatabase::kOk);
        uint16_t index = 99;
        EXPECT_EQ(get_index(number, index), DSDatabase::kOk);
        EXPECT_EQ(index, i) << "the order index of " << number;
        numbers.push_back(number);
    }
    return numbers;
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { Reopen(); }
    void TearDown() override {
        db_.reset();
        EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked";
    }

    [[nodiscard]] std::string LogPath() const { return dir_.File("ktv6.dat"); }

    // A new database loaded from the log, as at the next start.
    void Reopen() {
        db_.reset();
        db_ = std::make_unique<DSDatabase>();
        ASSERT_EQ(db_->Load(LogPath()), UserDataStore::kOpenOk);
    }

    // Fills the log until not even the smallest record of the families with
    // the lowest reserve fits; the fillers are erased again, so that they stay
    // unusable until compaction and are never replayed.
    void FillLog() {
        UserDataStore& store = db_->Store();
        std::vector<int32_t> fillers;
        for (int32_t size : {4000, 400, 40, 1}) {
            for (;;) {
                store.BeginRecord(kOptionItemRecord);
                for (int32_t i = 0; i < size; ++i) {
                    StreamWriteU8(store, 0);
                }
                int32_t offset = -1;
                if (store.Append(offset) != UserDataStore::kAppendOk) {
                    break;
                }
                fillers.push_back(offset);
            }
        }
        for (int32_t offset : fillers) {
            ASSERT_EQ(store.Erase(offset), UserDataStore::kEraseOk);
        }
    }

    // Brings the size counter to exactly target with a route named to fit.
    void ChargeTo(int32_t target) {
        uint16_t number = 0;
        ASSERT_EQ(db_->CreateRoute(number), DSDatabase::kOk);
        const int32_t cells = target - DataStoreProbe::SizeCounter(*db_);
        ASSERT_GE(cells, 0);
        ASSERT_EQ(db_->SetRouteName(static_cast<int16_t>(number), Cells(cells)), DSDatabase::kOk);
        ASSERT_EQ(DataStoreProbe::SizeCounter(*db_), target);
    }

    // True when the log holds a valid record at offset.
    [[nodiscard]] bool StoredAt(int32_t offset) {
        int32_t type = 0;
        int32_t length = 0;
        const bool valid = db_->Store().ReadRecord(offset, type, length) == UserDataStore::kRecordValid;
        db_->Store().ReleaseRecord();
        return valid;
    }

    // True when the compaction task was woken since the last look.
    [[nodiscard]] bool CompactionWoken() {
        platform::Event& event = *db_->CompactionEvent().event;
        const bool woken = platform::EventProbe::Signalled(event);
        event.Reset();
        return woken;
    }

    int32_t heap_before_ = HeapUsage();
    testsupport::TempDir dir_;
    std::unique_ptr<DSDatabase> db_;
};

}  // namespace qp::testing
