// The meter of one piece of work on one map library: a load, a frame, a
// search, or a walk over its features. Every byte of the library that the
// work reads is charged to it by the stream that reads it (MapDataStream),
// and so is the work that reads no byte but follows from something read (a
// block drawn from its kept index, a cell looked at in a kept grid). The
// budget is fixed from the file's size when the library is opened; a piece of
// work whose budget runs out reads nothing more and ends with what it has,
// and its status says so. However a file names its records, the work it can
// ask for is a small factor of its size.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

namespace qp {

// How a piece of work's reading of a library ended.
enum class MapReadStatus : uint8_t {
    kComplete = 0,
    // The budget ran out: what was read before is kept.
    kBudgetSpent = 1,
    // The counted heap could not hold what was read.
    kOutOfMemory = 2,
};

// The budgets of a library of this many bytes, in bytes read (and units of
// work that read none). A load reads each of the library's tables and what
// they name once. A well-formed library's frame reads each grid's table once,
// looks at each of its cells at most once, and reads each cell's list and
// blocks once for each level of their layer; a text search reads the cells
// and lists in each of its widening steps. A walk over every feature reads
// every block once. A frame holds no more cells at once than the file has
// bytes (a cell of its grids takes two, and the grids nested in them add
// theirs); a search no more than the file can have with lists of their own
// (which a search holds only).
inline constexpr uint64_t kLoadReadsPerByte = 6;
inline constexpr uint64_t kFrameReadsPerByte = 6;
inline constexpr uint64_t kSearchReadsPerByte = 16;
inline constexpr uint64_t kWalkReadsPerByte = 8;
inline constexpr uint64_t kReadsAtLeast = 4096;
[[nodiscard]] constexpr uint64_t MapLoadReadBudget(uint64_t file_size) {
    return file_size * kLoadReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapFrameReadBudget(uint64_t file_size) {
    return file_size * kFrameReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapSearchReadBudget(uint64_t file_size) {
    return file_size * kSearchReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapWalkReadBudget(uint64_t file_size) {
    return file_size * kWalkReadsPerByte + kReadsAtLeast;
}
[[nodiscard]] constexpr uint64_t MapHeldCellLimit(uint64_t file_size) {
    return file_size + 256;
}
[[nodiscard]] constexpr uint64_t MapSearchHeldCellLimit(uint64_t file_size) {
    return file_size / 4 + 256;
}

class MapReadBudget {
public:
    MapReadBudget(uint64_t reads, uint64_t held_cells) : left_(reads), held_left_(held_cells) {}
    // For work that a caller bounds by other means (a tool over its own
    // files, a test).
    [[nodiscard]] static MapReadBudget Unbounded() {
        return {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()};
    }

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
    // Charges reads already made (bytes a stream took): as many as are left
    // at most, the budget spent once none is.
    void Charge(uint64_t reads) {
        if (reads >= left_) {
            left_ = 0;
            End(MapReadStatus::kBudgetSpent);
            return;
        }
        left_ -= reads;
    }
    // What may still be read: 0 once the work has ended.
    [[nodiscard]] uint64_t Left() const { return status_ == MapReadStatus::kComplete ? left_ : 0; }
    // Takes one cell more into what the work holds; false when it holds as
    // many as the file can have, and the budget is then spent.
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
    // What this work read at the offset (a grid that many cells name), which
    // it keeps for itself: a record read once costs a lookup after, whatever
    // the library keeps of it for later work. Null when not read yet.
    template <typename Record>
    [[nodiscard]] std::shared_ptr<const Record> Read(uint64_t offset) const {
        const auto found = read_.find(offset);
        return found != read_.end() ? std::static_pointer_cast<const Record>(found->second) : nullptr;
    }
    void KeepRead(uint64_t offset, std::shared_ptr<const void> record) { read_[offset] = std::move(record); }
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
    std::unordered_map<uint64_t, std::shared_ptr<const void>> read_;
};

}  // namespace qp
