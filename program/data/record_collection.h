// An ordered collection of records of one kind, keyed by the record number:
// insertion order, positions 1 to the count, at most one record per number.
// A number is found without a walk through the collection: drawing a route
// looks up every waypoint it passes through.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ktv {

template <typename Record>
class RecordCollection {
public:
    using Entry = std::pair<int16_t, std::shared_ptr<Record>>;

    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    [[nodiscard]] bool Empty() const { return entries_.empty(); }

    // The record under the number, or none.
    [[nodiscard]] Record* Find(int16_t number) const {
        const int32_t position = PositionOf(number);
        return position == 0 ? nullptr : entries_[static_cast<size_t>(position - 1)].second.get();
    }
    [[nodiscard]] std::shared_ptr<Record> Shared(int16_t number) const {
        const int32_t position = PositionOf(number);
        return position == 0 ? nullptr : entries_[static_cast<size_t>(position - 1)].second;
    }
    // The position (1 to the count) of the number, 0 when absent.
    [[nodiscard]] int32_t PositionOf(int16_t number) const {
        if (stale_) {
            positions_.clear();
            for (size_t i = 0; i < entries_.size(); ++i) {
                positions_.emplace(entries_[i].first, static_cast<int32_t>(i + 1));
            }
            stale_ = false;
        }
        const auto found = positions_.find(number);
        return found == positions_.end() ? 0 : found->second;
    }
    // The record at a position from 1.
    [[nodiscard]] Record* At(int32_t position) const {
        return entries_[static_cast<size_t>(position - 1)].second.get();
    }
    [[nodiscard]] std::shared_ptr<Record> SharedAt(int32_t position) const {
        return entries_[static_cast<size_t>(position - 1)].second;
    }

    // Appends under a number that is not in the collection.
    void Add(int16_t number, std::shared_ptr<Record> record) {
        entries_.emplace_back(number, std::move(record));
        if (!stale_) {
            positions_.emplace(number, Count());
        }
    }

    // Takes the record under the number out; the record, or none.
    std::shared_ptr<Record> Remove(int16_t number) {
        const int32_t position = PositionOf(number);
        if (position == 0) {
            return nullptr;
        }
        return RemoveAt(position);
    }
    std::shared_ptr<Record> RemoveAt(int32_t position) {
        auto record = std::move(entries_[static_cast<size_t>(position - 1)].second);
        entries_.erase(entries_.begin() + (position - 1));
        // The positions after it have moved: the next look-up finds them again.
        stale_ = true;
        return record;
    }

    // Moves the entry of `record` from `from` to `to`, keeping its place; a
    // different record under `to` is taken out and returned.
    std::shared_ptr<Record> Rekey(const Record* record, int16_t from, int16_t to) {
        const int32_t position = PositionOf(from);
        if (position == 0 || entries_[static_cast<size_t>(position - 1)].second.get() != record || from == to) {
            return nullptr;
        }
        std::shared_ptr<Record> displaced;
        const int32_t other = PositionOf(to);
        entries_[static_cast<size_t>(position - 1)].first = to;
        stale_ = true;
        if (other != 0) {
            displaced = RemoveAt(other);
        }
        return displaced;
    }

    [[nodiscard]] std::vector<std::shared_ptr<Record>> Records() const {
        std::vector<std::shared_ptr<Record>> records;
        records.reserve(entries_.size());
        for (const auto& entry : entries_) {
            records.push_back(entry.second);
        }
        return records;
    }
    [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    // The position of each number, made again after a removal or a new number.
    mutable std::unordered_map<int16_t, int32_t> positions_;
    mutable bool stale_ = false;
};

}  // namespace ktv
