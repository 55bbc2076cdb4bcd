/*
 * Answers a map feature search with the hits nearest to the requested position, kept in one list
 * sorted by distance and cut to a limit. Run first finds which part of each named list can match,
 * then, if one part is large, takes features from the maps, and then, unless the list is full,
 * scans the records. Both sources share DistanceTo, InsertionIndex and Insert, and a full list's
 * last distance prunes what follows. Partial results go out at intervals and a last one at the
 * end, except after an abort. The library lock is released between steps.
 */
#include "control/search/map_feature_search.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/named_lists.h"
#include "control/search/route_distances.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

// Two features this close in both coordinates are one place.
constexpr int64_t kSamePlaceUnits = 2;

// Widened to 64 bits before subtracting, so coordinates at opposite ends of the range cannot
// overflow. (100, 100) and (102, 98) are one place, (100, 100) and (103, 100) are not.
bool SamePlace(const MPosition& a, const MPosition& b) {
    return std::abs(int64_t{a.MLat} - b.MLat) <= kSamePlaceUnits &&
           std::abs(int64_t{a.MLon} - b.MLon) <= kSamePlaceUnits;
}

bool CollateEqual(const CellString& a, const CellString& b) {
    return CellStringCompare(a, b, kCollateWhole) == 0;
}

// The entries of one named list to be scanned, from `first` up to but not including `end`; the
// initial value is empty.
struct Slice {
    uint32_t first = 0;
    uint32_t end = 0;
};

struct Hit {
    DRMapFeatureHit hit;
    MPosition position;
    // Hits of the record scan name their record; their name, feature and
    // bearing are completed when a result is posted.
    bool from_list = false;
    DRNamedListPosition list_position;
};

class MapFeatureSearch {
public:
    MapFeatureSearch(DBService& service, const DRMapFeatureSearchRequest& request)
        : service_(service),
          request_(request),
          limit_(std::min<uint16_t>(request.MaxHits, kDRMaxMapFeatureHits)),
          reference_(MPositionFromRPosition(request.Position)),
          feature_name_(SearchName(request.FeatureName)),
          abort_(FeatureSearchAbortFlag()) {
        hits_.reserve(limit_);
        last_post_ = platform::GetTickCount();
    }

    void Run();

private:
    [[nodiscard]] bool Aborted() const { return abort_.load() != 0; }
    [[nodiscard]] bool Full() const { return hits_.size() >= limit_; }
    // The distance beyond which a new place cannot enter the list; there is no such limit until
    // the list is full.
    [[nodiscard]] double PruningDistance() const {
        return Full() && !hits_.empty() ? static_cast<double>(hits_.back().hit.Distance) : kDRFarthestHit;
    }

    void BuildSlices();
    void SpatialPass();
    // False when the search was aborted.
    [[nodiscard]] bool RecordScan();
    void Candidate(MapLibraryFile& library, uint16_t library_index, uint16_t list, uint32_t entry, Slice& slice);
    [[nodiscard]] float DistanceTo(const MPosition& position);
    [[nodiscard]] size_t InsertionIndex(float distance) const;
    [[nodiscard]] CellString NameOf(const Hit& hit);
    void Insert(size_t at, Hit hit);
    void PostIfDue();
    void Post();
    static double Collect(void* context, const CountedPtr<FeatureResource>& feature);
    static bool Wanted(void* context, const MPosition& position);
    double AddSearchHit(const CountedPtr<FeatureResource>& feature);

    DBService& service_;
    const DRMapFeatureSearchRequest& request_;
    const size_t limit_;
    const MPosition reference_;
    const CellString feature_name_;
    const std::atomic<uint8_t>& abort_;
    // Held by reference and reused: DistanceTo sets it and GreatCircleLegBearing reads it, so a
    // bearing must be taken before the next DistanceTo.
    GreatCircleLeg& leg_ = DRSharedLeg();
    std::vector<Hit> hits_;
    // Set by Insert once the list is full; until then it means nothing, so its users test Full()
    // first.
    DRPruningBox box_;
    uint32_t last_post_ = 0;
    // Per library, per named list.
    std::vector<std::vector<Slice>> slices_;
    size_t largest_list_count_ = 0;
    uint32_t largest_slice_ = 0;
};

void MapFeatureSearch::BuildSlices() {
    const DRCategoryFilter filter{request_.MajorName, request_.MinorName, request_.MatchMinor};
    CellString name_end = feature_name_;
    CellStringAppendChar(name_end, ' ');
    slices_.assign(service_.libraries.size(), {});
    for (size_t l = 0; l < service_.libraries.size(); ++l) {
        MapLibraryFile* library = service_.libraries[l].Get();
        if (library == nullptr) {
            continue;
        }
        largest_list_count_ = std::max(largest_list_count_, library->named_lists.size());
        std::vector<Slice>& slices = slices_[l];
        slices.assign(library->named_lists.size(), {});
        for (size_t j = 0; j < library->named_lists.size(); ++j) {
            const NamedListEntry& list = library->named_lists[j];
            if (!NamedListMatches(list, filter)) {
                continue;
            }
            const int32_t count = NamedListSearchCount(list);
            Slice& slice = slices[j];
            if (request_.MatchName == 0) {
                slice = {0, static_cast<uint32_t>(count)};
            } else {
                int32_t low = 0;
                int32_t high = 0;
                NamedListFind(*library, static_cast<uint32_t>(j), feature_name_, low, high);
                // Equal bounds mean the name was found, and `high` is then its first entry;
                // otherwise the slice stays empty.
                if (low != high || high < 0 || high >= count) {
                    continue;
                }
                const int32_t first = high;
                NamedListFind(*library, static_cast<uint32_t>(j), name_end, low, high);
                // The search for the name with a space added gives the end of the run: a first
                // entry of 4 and then `high` = 7 make a slice of entries 4 to 6. The maximum keeps
                // `end` from falling below `first`, which would make the unsigned length below
                // wrap.
                slice = {static_cast<uint32_t>(first), static_cast<uint32_t>(std::max(high, first))};
            }
            largest_slice_ = std::max(largest_slice_, slice.end - slice.first);
        }
    }
}

double MapFeatureSearch::Collect(void* context, const CountedPtr<FeatureResource>& feature) {
    return static_cast<MapFeatureSearch*>(context)->AddSearchHit(feature);
}

// Once the list is full a place outside the pruning box is farther than its
// last hit, as in the record scan: the maps need not make it a feature.
bool MapFeatureSearch::Wanted(void* context, const MPosition& position) {
    const auto* search = static_cast<const MapFeatureSearch*>(context);
    return !search->Full() || search->box_.Holds(position, search->reference_);
}

double MapFeatureSearch::AddSearchHit(const CountedPtr<FeatureResource>& feature) {
    if (!feature) {
        return PruningDistance();
    }
    // The maps hand over every point of the name; the category decides here.
    const PointFeatureInfo& point = feature->point;
    if (!CellStringEqual(point.attributes[kMajorNameAttribute], request_.MajorName) ||
        (CellStringLength(request_.MinorName) > 0 &&
         !CellStringEqual(point.attributes[kMinorNameAttribute], request_.MinorName))) {
        return PruningDistance();
    }
    const float distance = DistanceTo(point.position);
    const size_t at = InsertionIndex(distance);
    if (at >= limit_) {
        return PruningDistance();
    }
    const CellString name = SearchName(feature->name);
    // Hits at one place have nearly equal distances, so a duplicate is looked for next to the
    // insertion index. The two walks go outward while the place stays the same and drop the
    // feature if a hit there has its name.
    for (size_t i = at; i < hits_.size() && SamePlace(hits_[i].position, point.position); ++i) {
        if (CellStringEqual(NameOf(hits_[i]), name)) {
            return PruningDistance();
        }
    }
    for (size_t i = at; i > 0 && SamePlace(hits_[i - 1].position, point.position); --i) {
        if (CellStringEqual(NameOf(hits_[i - 1]), name)) {
            return PruningDistance();
        }
    }
    Hit hit;
    hit.hit.Name = name;
    hit.hit.Distance = distance;
    hit.hit.Bearing = static_cast<float>(GreatCircleLegBearing(leg_));
    hit.position = point.position;
    (void)RMRegisterResource(feature, hit.hit.Feature);
    Insert(at, std::move(hit));
    PostIfDue();
    return PruningDistance();
}

float MapFeatureSearch::DistanceTo(const MPosition& position) {
    return static_cast<float>(DRLegDistance(leg_, request_.Position, RPositionFromMPosition(position)));
}

size_t MapFeatureSearch::InsertionIndex(float distance) const {
    // Finds the first hit not nearer than `distance`. With a limit of 3 and hits at 10, 20 and 30,
    // a distance of 20 gives 1, 30 gives 2 and pushes out the old last hit, and 31 gives 3, which
    // the callers refuse.
    const auto at = std::lower_bound(hits_.begin(), hits_.end(), distance,
                                     [](const Hit& h, float d) { return h.hit.Distance < d; });
    return static_cast<size_t>(at - hits_.begin());
}

// A scanned hit has no name until it is posted, so before that its name is read from the library
// for each comparison.
CellString MapFeatureSearch::NameOf(const Hit& hit) {
    if (CellStringLength(hit.hit.Name) > 0 || !hit.from_list) {
        return hit.hit.Name;
    }
    return ReadNamedListEntryName(service_, hit.list_position);
}

// `at` must be below limit_: a full list loses its last hit first, and the index must still lie
// within the shortened list. The last distance can change with each insertion into a full list, so
// the box is renewed here.
void MapFeatureSearch::Insert(size_t at, Hit hit) {
    if (Full()) {
        hits_.pop_back();
    }
    hits_.insert(hits_.begin() + static_cast<std::ptrdiff_t>(at), std::move(hit));
    if (Full()) {
        box_ = DRPruningBoxAround(request_.Position.RLat, hits_.back().hit.Distance);
    }
}

void MapFeatureSearch::PostIfDue() {
    if (platform::TickDiff(platform::GetTickCount(), last_post_) >= kDRPartialResultMs) {
        Post();
    }
}

void MapFeatureSearch::Post() {
    // Scanned hits are completed only here, so those pushed out before a post cost no registered
    // handle.
    for (Hit& h : hits_) {
        if (!h.from_list || CellStringLength(h.hit.Name) > 0) {
            continue;
        }
        const CountedPtr<FeatureResource> feature = NamedListFeatureResource(service_, h.list_position);
        ResourceHandle handle;
        if (!feature || RMRegisterResource(feature, handle) != 0) {
            // Tried again at the next post.
            continue;
        }
        h.hit.Feature = handle;
        h.hit.Name = SearchName(feature->name);
        (void)DistanceTo(feature->point.position);
        // The call above serves only to set the leg; the stored distance, and with it the order of
        // the list, stays as it was.
        h.hit.Bearing = static_cast<float>(GreatCircleLegBearing(leg_));
    }
    DRMapFeatureHitList list;
    list.hits.reserve(hits_.size());
    for (const Hit& h : hits_) {
        list.hits.push_back(h.hit);
    }
    last_post_ = platform::GetTickCount();
    PostNew<DRMapFeatureSearchResultMessage>(request_.Reply, request_.RequestID, list);
}

void MapFeatureSearch::SpatialPass() {
    CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
    request->search.abort = &abort_;
    request->search.wanted = &MapFeatureSearch::Wanted;
    SearchFeaturesByText(service_, *request, request_.Position, reference_, feature_name_, request_.MajorName,
                         request_.MinorName, request_.MatchName, &MapFeatureSearch::Collect, this);
}

void MapFeatureSearch::Candidate(MapLibraryFile& library, uint16_t library_index, uint16_t list, uint32_t entry,
                                 Slice& slice) {
    NamedListRecord record;
    if (!ReadNamedListRecord(library, list, entry, record) || !record.feature) {
        return;
    }
    // The candidate's meter pays for its name.
    MapReadBudget meter = library.RecordBudget();
    CellString name;
    if (record.category->klass == kCategoryPoint) {
        name = NamedListRecordName(record, meter);
        // A point with another name closes this list for the rest of the scan: with `end` at 0
        // RecordScan passes over it in later rounds. Records of other classes are not compared
        // with the wanted name here.
        if (request_.MatchName != 0 && !CollateEqual(name, feature_name_)) {
            slice.end = 0;
            return;
        }
    }
    MPosition position;
    if (!NamedListRecordPosition(record, position)) {
        return;
    }
    // A place outside the box is dropped without the cost of a great-circle distance.
    if (Full() && !box_.Holds(position, reference_)) {
        return;
    }
    const float distance = DistanceTo(position);
    const size_t at = InsertionIndex(distance);
    if (at >= limit_) {
        return;
    }
    const Hit* neighbour = nullptr;
    if (at < hits_.size() && SamePlace(hits_[at].position, position)) {
        neighbour = &hits_[at];
    } else if (at > 0 && SamePlace(hits_[at - 1].position, position)) {
        neighbour = &hits_[at - 1];
    }
    if (neighbour != nullptr) {
        // The name of a record that is not a point is composed only now, when a hit at the same
        // place makes it necessary.
        if (record.category->klass != kCategoryPoint) {
            name = NamedListRecordName(record, meter);
        }
        if (CellStringEqual(NameOf(*neighbour), name)) {
            return;
        }
    }
    Hit hit;
    hit.hit.Distance = distance;
    hit.position = position;
    hit.from_list = true;
    hit.list_position = {library_index, list, entry};
    Insert(at, std::move(hit));
    PostIfDue();
}

// Must be entered with the library lock held and returns with it held, also on abort. Round k
// takes entry first + k of each slice, so partial results draw on all lists alike: slices 4 to 6
// and 0 to 1 give 4 and 0, then 5 and 1, then 6.
bool MapFeatureSearch::RecordScan() {
    for (uint32_t k = 0; k < largest_slice_; ++k) {
        RecursiveLockLeave(service_.library_lock);
        const bool stop = Aborted();
        RecursiveLockEnter(service_.library_lock);
        if (stop) {
            return false;
        }
        bool any = false;
        for (size_t j = 0; j < largest_list_count_; ++j) {
            // The lock was let go between rounds, so the libraries may have changed since
            // BuildSlices; their number and presence are tested again.
            for (size_t l = 0; l < slices_.size() && l < service_.libraries.size(); ++l) {
                if (j >= slices_[l].size() || !service_.libraries[l]) {
                    continue;
                }
                Slice& slice = slices_[l][j];
                if (uint64_t{slice.first} + k >= slice.end) {
                    continue;
                }
                any = true;
                Candidate(*service_.libraries[l], static_cast<uint16_t>(l), static_cast<uint16_t>(j),
                          slice.first + k, slice);
            }
        }
        // Candidate can close slices early, so the rounds may end before largest_slice_ is
        // reached.
        if (!any) {
            return true;
        }
    }
    return true;
}

void MapFeatureSearch::Run() {
    // An empty result is still posted, so the request gets its answer.
    if (limit_ == 0) {
        Post();
        return;
    }
    RecursiveLockEnter(service_.library_lock);
    BuildSlices();
    RecursiveLockLeave(service_.library_lock);
    if (Aborted()) {
        return;
    }
    RecursiveLockEnter(service_.library_lock);
    const bool spatial = (request_.MatchName == 0 && largest_slice_ > kDRSpatialSliceWithoutName) ||
                         largest_slice_ > kDRSpatialSliceWithName;
    if (spatial) {
        SpatialPass();
        RecursiveLockLeave(service_.library_lock);
        if (Aborted()) {
            return;
        }
        RecursiveLockEnter(service_.library_lock);
    }
    // The list can be full here only through the spatial pass, and then the scan is skipped. The
    // last Post stays under the lock because it completes scanned hits from the libraries.
    if (Full() || RecordScan()) {
        Post();
    }
    RecursiveLockLeave(service_.library_lock);
}

}  // namespace

void DRSearchMapFeatures(DBService& service, const DRMapFeatureSearchRequest& request) {
    // The flag outlives a single search, so it is cleared first; otherwise an abort meant for an
    // earlier search would stop this one at once.
    FeatureSearchAbortFlag().store(0);
    MapFeatureSearch search(service, request);
    search.Run();
}

}  // namespace qp
