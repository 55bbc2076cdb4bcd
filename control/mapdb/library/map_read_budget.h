// The work that one frame or one search may spend on the maps of one library:
// a number of reads fixed from the file's size when the library is opened
// (`MapLibraryFile::frame_read_budget`, `search_read_budget`), shared by every
// map entry, region record, grid and cell that the frame or search reads, and
// charged before the work it pays for, whether the read then succeeds or
// fails. A frame or search whose budget runs out ends with what it has read;
// its status says so. However a file names its records, the work it can ask
// for is a small factor of what a well-formed file of its size asks for.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace qp {

// How a frame's or a search's reading of a library's maps ended.
enum class MapReadStatus : uint8_t {
    kComplete = 0,
    // The budget ran out: what was read before is kept.
    kBudgetSpent = 1,
    // The counted heap could not hold what was read.
    kOutOfMemory = 2,
};

// The budgets of a library of this many bytes. A well-formed library's frame
// reads each grid's table once and looks at each of its cells at most once
// (two bytes or more each); a text search looks at them again in each of its
// widening steps. Neither holds more cells at once than twice the most the
// file can have (two bytes a cell).
inline constexpr uint64_t kFrameReadsPerByte = 4;
inline constexpr uint64_t kSearchReadsPerByte = 32;
inline constexpr uint64_t kReadsAtLeast = 256;
[[nodiscard]] constexpr uint64_t MapFrameReadBudget(uint64_t file_size) {
    return file_size * kFrameReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapSearchReadBudget(uint64_t file_size) {
    return file_size * kSearchReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapHeldCellLimit(uint64_t file_size) {
    return file_size + kReadsAtLeast;
}

class MapReadBudget {
public:
    MapReadBudget(uint64_t reads, uint64_t held_cells) : left_(reads), held_left_(held_cells) {}

    // Takes the reads from the budget; false, taking none, when they are more
    // than it has left, and the budget is then spent.
    [[nodiscard]] bool Spend(uint64_t reads) {
        if (status_ != MapReadStatus::kComplete || reads > left_) {
            End(MapReadStatus::kBudgetSpent);
            return false;
        }
        left_ -= reads;
        return true;
    }
    // Takes one cell more into what the frame or search holds; false when it
    // holds as many as the file can have, and the budget is then spent.
    [[nodiscard]] bool Hold() {
        if (held_left_ == 0) {
            End(MapReadStatus::kBudgetSpent);
            return false;
        }
        --held_left_;
        ++held_;
        return true;
    }
    // The cells held so far are let go (a search's walk of one map ended).
    void ReleaseHeld() {
        held_left_ += held_;
        held_ = 0;
    }
    // True the first time this frame or search reads the record at the
    // offset: a record that many cells, grids or entries name is read once.
    [[nodiscard]] bool FirstRead(uint64_t offset) { return read_.insert(offset).second; }
    // The counted heap could not hold what was read: nothing more is read.
    void OutOfMemory() { End(MapReadStatus::kOutOfMemory); }

    [[nodiscard]] bool Ended() const { return status_ != MapReadStatus::kComplete; }
    [[nodiscard]] MapReadStatus Status() const { return status_; }

private:
    void End(MapReadStatus status) {
        if (status_ == MapReadStatus::kComplete) {
            status_ = status;
        }
    }

    uint64_t left_;
    uint64_t held_left_;
    uint64_t held_ = 0;
    MapReadStatus status_ = MapReadStatus::kComplete;
    // Each offset was paid for when it was first read.
    std::unordered_set<uint64_t> read_;
};

}  // namespace qp
