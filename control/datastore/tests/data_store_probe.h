// What the data store's tests read of its state: where the category tree and
// the mode directory were last written, whether the tree is saved, the
// families that option 85 asks to reset, and the record log's positions and
// reclaimable bytes.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/datastore/user_data_store.h"

namespace qp {

struct DataStoreProbe {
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
};

}  // namespace qp
