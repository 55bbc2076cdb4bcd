// What the data store's tests read of its state: the tables' entries as they
// stand and the size counter, the options and the category tree, where the
// tree and the mode directory were last written, whether the tree is saved,
// the families that option 85 asks to reset, the record log's positions and
// reclaimable bytes, and a trail section's arrays.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/datastore/user_data_store.h"

namespace qp {

struct DataStoreProbe {
    // The tables' entries, null when the number or index holds nothing; for
    // a test that holds the lock or runs alone.
    [[nodiscard]] static const DSWaypointEntry* WaypointEntry(const DSDatabase& db, int16_t number) {
        return db.FindWaypoint(number);
    }
    [[nodiscard]] static const DSIconEntry* IconEntry(const DSDatabase& db, int16_t index) {
        return index >= 0 && index < db.num_icons_ ? db.icons_[index].Get() : nullptr;
    }
    [[nodiscard]] static const DSRoute* RouteEntry(const DSDatabase& db, int16_t number) {
        return db.FindRoute(number);
    }
    [[nodiscard]] static const DSTrail* TrailEntry(const DSDatabase& db, int16_t number) {
        return db.FindTrail(number);
    }
    [[nodiscard]] static const DSMode* ModeEntry(const DSDatabase& db, ModeID mode) { return db.FindMode(mode); }
    [[nodiscard]] static const DSGroup* GroupEntry(const DSDatabase& db, ModeID mode, GroupID group) {
        return db.FindGroup(mode, group);
    }
    [[nodiscard]] static const DSOption* OptionEntry(const DSDatabase& db, int32_t option_id) {
        return db.FindOption(option_id);
    }
    [[nodiscard]] static const CountedList<DSMajorCategory>& Categories(const DSDatabase& db) {
        return db.categories_;
    }
    // Estimated bytes held by all entries.
    [[nodiscard]] static int32_t SizeCounter(const DSDatabase& db) { return db.size_counter_; }
    [[nodiscard]] static uint8_t CategoriesSaved(const DSDatabase& db) { return db.categories_saved_; }
    [[nodiscard]] static int32_t CategoryRecordOffset(const DSDatabase& db) { return db.category_record_offset_; }
    [[nodiscard]] static int32_t ModeDirectoryRecordOffset(const DSDatabase& db) {
        return db.mode_directory_record_offset_;
    }
    [[nodiscard]] static uint16_t FamilyResetBits(const DSDatabase& db) { return db.family_reset_bits_; }
    [[nodiscard]] static int32_t ReclaimableBytes(const UserDataStore& store) { return store.reclaimable_bytes_; }
    // Where the next record goes (before a possible wrap to offset 0).
    [[nodiscard]] static int32_t LogWritePosition(const UserDataStore& store) { return store.log_write_position_; }
    // Start of the oldest data, where the next compaction step begins.
    [[nodiscard]] static int32_t CompactionPosition(const UserDataStore& store) { return store.compaction_position_; }
    // A section's position array and its Continuous bits (point i is bit i mod
    // 32 of word i / 32); null while the section holds no points.
    [[nodiscard]] static const CountedPtr<MPosition>& Positions(const DSTrailSection& section) {
        return section.positions_;
    }
    [[nodiscard]] static const CountedPtr<uint32_t>& ContinuousBits(const DSTrailSection& section) {
        return section.continuous_;
    }
};

}  // namespace qp
