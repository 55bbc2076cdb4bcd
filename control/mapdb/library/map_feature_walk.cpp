// The walk over a library's region trees and feature records.
#include "control/mapdb/library/map_feature_walk.h"

#include <unordered_set>

namespace qp {
namespace {

class Walker {
public:
    // Cells may share their lists: the walk's meter, charged with every
    // byte it reads, bounds its work by the file's size.
    Walker(MapLibraryFile& library, const std::function<bool(const MapFeatureVisit&)>& visit)
        : library_(library), visit_(visit), meter_(library.WalkBudget()), s_(library.Read(meter_)) {}

    MapWalkResult Run() {
        for (uint32_t k = 0; k < library_.map_count && !stopped_; ++k) {
            map_index_ = k;
            WalkRegion(library_.maps[k].root_position, 0);
        }
        return result_;
    }

private:
    // Work that reads no byte (a lookup of what was found unreadable) and
    // what a read is to cost, before it is made.
    [[nodiscard]] bool Spend(uint64_t units) {
        if (!meter_.Spend(units + 1)) {
            result_.complete = false;
            stopped_ = true;
            return false;
        }
        return true;
    }

    // A read that the meter cut short ends the walk.
    [[nodiscard]] bool MeterSpent() {
        if (meter_.Ended()) {
            result_.complete = false;
            stopped_ = true;
        }
        return stopped_;
    }

    void WalkRegion(uint64_t position, int32_t depth) {
        if (depth > kRegionDepthLimit) {
            result_.complete = false;
            return;
        }
        // A grid that many cells name is read once for each: its record
        // counts as their lists do, paid for before it is read (two bytes a
        // cell its count claims), whether the read then succeeds or fails.
        // One that cannot be read is not read again.
        if (unreadable_.contains(position)) {
            result_.complete = false;
            (void)Spend(1);
            return;
        }
        if (!Spend(2 * RegionRecordReadCost(s_, position))) {
            return;
        }
        s_.ClearFailed();
        s_.Seek(position);
        RegionNode node;
        ReadMapRegionRecord(s_, node);
        if (MeterSpent()) {
            return;
        }
        if (s_.Bad()) {
            unreadable_.insert(position);
            result_.complete = false;
            return;
        }
        const uint64_t table_end = s_.Position();
        for (uint32_t c = 0; c < node.cell_count && !stopped_; ++c) {
            const RegionCell& cell = node.cells[static_cast<int32_t>(c)];
            if (cell.size == 0) {
                continue;
            }
            WalkCell(table_end + cell.offset, cell.size, depth);
        }
    }

    // A cell's category list runs from its start to start + size (its
    // headers end); the entries' data follow it.
    void WalkCell(uint64_t list_start, uint32_t list_size, int32_t depth) {
        if (!Spend(list_size)) {
            return;
        }
        const uint64_t headers_end = list_start + list_size;
        s_.ClearFailed();
        s_.Seek(list_start);
        uint32_t count = 0;
        ReadCompactU32(s_, count);
        std::vector<CategoryEntry> entries;
        while (!s_.Bad() && s_.Position() < headers_end) {
            CategoryEntry entry;
            ReadCategoryEntry(s_, entry);
            entries.push_back(entry);
        }
        if (MeterSpent()) {
            return;
        }
        if (s_.Bad() || s_.Position() != headers_end) {
            result_.complete = false;
            return;
        }
        for (const CategoryEntry& entry : entries) {
            if (stopped_) {
                return;
            }
            WalkEntry(entry, headers_end + entry.data_offset, depth);
        }
    }

    void WalkEntry(const CategoryEntry& entry, uint64_t start, int32_t depth) {
        const uint64_t end = start + entry.data_size;
        if (end > library_.Size()) {
            result_.complete = false;
            return;
        }
        CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library_, entry.category);
        if (!category) {
            result_.complete = false;
            return;
        }
        if (category->klass == kCategoryRegion) {
            WalkRegion(start, depth + 1);
            return;
        }
        if (!category->prototype || !Spend(entry.data_size)) {
            return;
        }
        s_.ClearFailed();
        s_.Seek(start);
        while (s_.Position() < end && !stopped_) {
            const uint32_t before = s_.Position();
            CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s_, *category, library_.library_index);
            if (MeterSpent()) {
                return;
            }
            if (s_.Bad() || s_.Position() > end || s_.Position() == before) {
                result_.complete = false;
                return;
            }
            MapFeatureVisit visit;
            visit.map_index = map_index_;
            visit.category = entry.category;
            visit.category_template = category.Get();
            visit.feature = feature.Get();
            visit.record_start = before;
            visit.record_end = s_.Position();
            visit.meter = &meter_;
            if (!visit_(visit) || MeterSpent()) {
                stopped_ = true;
            }
        }
    }

    MapLibraryFile& library_;
    const std::function<bool(const MapFeatureVisit&)>& visit_;
    MapReadBudget meter_;
    MapDataStream s_;
    MapWalkResult result_;
    std::unordered_set<uint64_t> unreadable_;
    uint32_t map_index_ = 0;
    bool stopped_ = false;
};

}  // namespace

MapWalkResult MapLibraryWalkFeatures(MapLibraryFile& library,
                                     const std::function<bool(const MapFeatureVisit&)>& visit) {
    return Walker(library, visit).Run();
}

}  // namespace qp
