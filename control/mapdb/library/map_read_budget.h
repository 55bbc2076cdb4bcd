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
// work that read none: a cell looked at, a name composed, the pixels of a
// pen). A load reads each of the library's tables and what they name once. A
// well-formed library's frame reads each grid's table once, looks at each of
// its cells at most once, and reads each cell's list and blocks once; a layer
// drawn at several levels goes over them again at each level after the
// first, and each of those passes has a budget of a frame's own for what it
// does besides (see BeginRepeatPass). A text search reads the cells and lists
// in each of its widening steps until a step takes a grid whole, and lists
// until all they hold is handed over (a square grid of empty cells, the most
// cells a file can hold, asks for about three reads a byte). A walk over
// every feature reads every block once. A frame holds no more cells at once
// than four for every five bytes of the file (a cell of its grids takes two,
// and the grids nested in them add theirs); a search no more than the file
// can have with lists of their own and a feature in them (which a search
// holds only).
inline constexpr uint64_t kLoadReadsPerByte = 6;
inline constexpr uint64_t kFrameReadsPerByte = 6;
inline constexpr uint64_t kSearchReadsPerByte = 6;
inline constexpr uint64_t kWalkReadsPerByte = 8;
inline constexpr uint64_t kReadsAtLeast = 1024;
// What drawing costs a frame's budget: a read for this many pixels that a pen
// covers (a pixel is set faster than a byte is read and decoded).
inline constexpr uint64_t kPixelsPerRead = 64;
// What a record read whole into a feature of its own costs besides its bytes
// (the feature made, its lists and texts held and let go), in reads.
inline constexpr uint64_t kMapRecordCost = 16;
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
    return file_size - file_size / 5 + 256;
}
[[nodiscard]] constexpr uint64_t MapSearchHeldCellLimit(uint64_t file_size) {
    return file_size / 12 + 32;
}

class MapReadBudget {
public:
    // `pass_reads`: the budget of each repeated pass (see BeginRepeatPass).
    MapReadBudget(uint64_t reads, uint64_t held_cells, uint64_t pass_reads = 0)
        : left_(reads), held_left_(held_cells), pass_reads_(pass_reads) {}
    // For work that a caller bounds by other means (a tool over its own
    // files, a test).
    [[nodiscard]] static MapReadBudget Unbounded() {
        return {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()};
    }

    // Takes the reads from the budget; false, taking none, when they are more
    // than it has left, and the budget is then spent.
    [[nodiscard]] bool Spend(uint64_t reads) {
        uint64_t& left = Pool();
        if (status_ != MapReadStatus::kComplete || reads > left) {
            End(MapReadStatus::kBudgetSpent);
            return false;
        }
        left -= reads;
        return true;
    }
    // Charges reads already made (bytes a stream took): as many as are left
    // at most, the budget spent once none is.
    void Charge(uint64_t reads) {
        uint64_t& left = Pool();
        if (reads >= left) {
            left = 0;
            End(MapReadStatus::kBudgetSpent);
            return;
        }
        left -= reads;
    }
    // What may still be read: 0 once the work has ended.
    [[nodiscard]] uint64_t Left() const {
        return status_ == MapReadStatus::kComplete ? (repeating_ ? pass_left_ : left_) : 0;
    }
    // A pass of the work over what an earlier pass of it read already (a
    // frame drawing a layer's next level over the cells' lists and blocks it
    // read for the first): until EndRepeatPass, what it spends comes from a
    // budget of the pass's own, whole at each call, and not from the work's.
    // The caller reads again without paying what the first pass paid for;
    // what it does besides (what it composes, the pixels its pens cover) is
    // charged to the pass.
    void BeginRepeatPass() {
        repeating_ = true;
        pass_left_ = pass_reads_;
    }
    void EndRepeatPass() { repeating_ = false; }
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
    uint64_t& Pool() { return repeating_ ? pass_left_ : left_; }
    void End(MapReadStatus status) {
        if (status_ == MapReadStatus::kComplete) {
            status_ = status;
        }
    }

    uint64_t left_;
    uint64_t held_left_;
    uint64_t pass_reads_;
    uint64_t pass_left_ = 0;
    bool repeating_ = false;
    uint64_t held_ = 0;
    MapReadStatus status_ = MapReadStatus::kComplete;
    // Each offset was paid for when it was first read.
    std::unordered_map<uint64_t, std::shared_ptr<const void>> read_;
};

}  // namespace qp
