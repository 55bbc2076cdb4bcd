// The user-data stream's writer and reader.
#include "control/search/user_data_stream.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "control/datastore/ds_records.h"
#include "control/search/dr_catalogue.h"

namespace qp {
namespace {

// Turns the data store into a byte stream and merges such a stream back into a store.
// WriteUserDataStream and ReadUserDataStream go through waypoints, routes, icons and trails in one
// fixed order. The stream holds no section offsets, so the reader has to consume even the sections
// it does not store. During a load, one StoredRecords index serves waypoints and route legs alike,
// so a leg can reuse a waypoint loaded earlier. Routes and trails are built in the store first,
// then compared with the others there, and either deleted as duplicates or saved.
constexpr uint16_t kSectionBits[] = {kDRWaypoints, kDRRoutes, kDRIcons, kDRTrails};

// The progress of one save or load: each selected section has an equal share,
// in stream order.
template <typename Update>
class Progress {
public:
    Progress(uint16_t data_types, const MessageAddress& address) : data_types_(data_types), address_(address) {}

    [[nodiscard]] bool Selected(uint16_t bit) const { return (data_types_ & bit) != 0; }
    // percent = (section number x 100 + percent within) / selected sections.
    void Post(uint16_t bit, int32_t within) const {
        // With waypoints and icons selected (data types 5), an icon section half done has one
        // selected section before it: (1 x 100 + 50) / 2 gives 75 percent.
        int32_t number = 0;
        for (const uint16_t earlier : kSectionBits) {
            if (earlier == bit) {
                break;
            }
            number += Selected(earlier) ? 1 : 0;
        }
        // The mask keeps the four section bits, so stray higher bits do not shrink the shares. The
        // divisor is at least 1 because callers post only for a section that is selected.
        const int32_t selected = std::popcount(static_cast<unsigned>(data_types_ & 15));
        PostNew<Update>(address_, static_cast<uint16_t>((number * 100 + within) / selected));
    }

private:
    uint16_t data_types_;
    MessageAddress address_;
};

using SaveProgress = Progress<DRSaveUserDataUpdateMessage>;
using LoadProgress = Progress<DRLoadUserDataUpdateMessage>;

// Takes a waypoint's number, not its position in the store's list. The store's status is not
// passed on, so callers use numbers that the store itself has handed out.
DSWaypoint StoredWaypoint(DSDatabase& store, uint16_t number) {
    DSWaypoint waypoint;
    (void)store.GetWaypoint(static_cast<int16_t>(number), waypoint);
    return waypoint;
}

// The trail's points as the store hands them out, in sections of at most 200;
// a section that comes back short ends the list.
std::vector<DSTrailSection> StoredSections(DSDatabase& store, uint16_t number, int32_t points) {
    std::vector<DSTrailSection> sections;
    for (int32_t start = 0; start < points;) {
        // A trail of 450 points is asked for as 200, 200 and 50.
        const auto n = static_cast<int16_t>(std::min<int32_t>(kUserDataSectionPoints, points - start));
        DSTrailSection section;
        (void)store.GetTrailSection(static_cast<int16_t>(number), static_cast<int16_t>(start), n, section);
        // An empty section would leave start where it is and the loop would not end.
        if (section.PointCount() < 1) {
            break;
        }
        start += section.PointCount();
        // Worked out before the push, because the section is moved from there and its count can no
        // longer be relied on.
        const bool short_section = section.PointCount() < n;
        sections.push_back(std::move(section));
        if (short_section) {
            break;
        }
    }
    return sections;
}

void WriteWaypoints(DSDatabase& store, const SaveProgress& progress, BinaryStream& s) {
    uint16_t n = 0;
    if (progress.Selected(kDRWaypoints)) {
        (void)store.GetNumWaypoints(n);
    }
    // The count goes out even when the section is not selected, as 0, because the reader expects
    // four counts in sequence.
    StreamWriteU16(s, n);
    for (int32_t i = 0; i < n; ++i) {
        uint16_t number = 0;
        (void)store.GetWaypointNum(static_cast<int16_t>(i), number);
        // The number belongs to this store only. It is part of the layout, but the reader skips it
        // and lets its own store assign one.
        StreamWriteU16(s, number);
        WriteWaypoint(s, StoredWaypoint(store, number));
        // The percentage is that before this item: four waypoints post 0, 25, 50 and 75 within the
        // section. Inside the loop n is at least 1, so the division holds.
        progress.Post(kDRWaypoints, i * 100 / n);
    }
}

void WriteRoutes(DSDatabase& store, const SaveProgress& progress, BinaryStream& s) {
    uint16_t n = 0;
    if (progress.Selected(kDRRoutes)) {
        (void)store.GetNumRoutes(n);
    }
    StreamWriteU16(s, n);
    for (int32_t r = 0; r < n; ++r) {
        uint16_t number = 0;
        (void)store.GetRouteNum(static_cast<int16_t>(r), number);
        const auto route = static_cast<int16_t>(number);
        CellString name;
        uint16_t legs = 0;
        uint8_t reverse = 0;
        (void)store.GetRouteName(route, name);
        (void)store.GetNumRouteLegs(route, legs);
        (void)store.GetRouteDirection(route, reverse);
        WriteCellString(s, name);
        StreamWriteU16(s, legs);
        StreamWriteU8(s, reverse);
        for (int32_t l = 0; l < legs; ++l) {
            uint16_t waypoint = 0;
            (void)store.GetRouteLeg(route, static_cast<int16_t>(l), waypoint);
            // A leg goes out as the whole waypoint record, since a waypoint number would mean
            // nothing in another store. The reader turns it back into a number by looking for an
            // equal waypoint.
            WriteWaypoint(s, StoredWaypoint(store, waypoint));
            // Legs divide their route's share. In the second of two routes, the third of four legs
            // posts (100 + 50) / 2 = 75. A route without legs posts nothing.
            progress.Post(kDRRoutes, (r * 100 + l * 100 / legs) / n);
        }
    }
}

void WriteIcons(DSDatabase& store, const SaveProgress& progress, BinaryStream& s) {
    uint16_t n = 0;
    if (progress.Selected(kDRIcons)) {
        (void)store.GetNumIcons(n);
    }
    StreamWriteU16(s, n);
    for (int32_t i = 0; i < n; ++i) {
        // Icons are read directly by position; unlike waypoints, routes and trails they need no
        // look-up of a number first.
        DSIcon icon;
        (void)store.GetIcon(static_cast<int16_t>(i), icon);
        WriteIcon(s, icon);
        progress.Post(kDRIcons, i * 100 / n);
    }
}

void WriteTrails(DSDatabase& store, const SaveProgress& progress, BinaryStream& s) {
    uint16_t n = 0;
    if (progress.Selected(kDRTrails)) {
        (void)store.GetNumTrails(n);
    }
    StreamWriteU16(s, n);
    for (int32_t t = 0; t < n; ++t) {
        uint16_t number = 0;
        (void)store.GetTrailNum(static_cast<int16_t>(t), number);
        const auto trail = static_cast<int16_t>(number);
        CellString name;
        uint8_t visible = 0;
        uint16_t points = 0;
        uint16_t limit = 0;
        (void)store.GetTrailName(trail, name);
        (void)store.GetTrailVisible(trail, visible);
        (void)store.GetNumTrailPoints(trail, points);
        (void)store.GetMaxTrailSize(trail, limit);
        // The sections are gathered before the header is written, because the point count precedes
        // them in the stream and must be known by then.
        const std::vector<DSTrailSection> sections = StoredSections(store, number, points);
        // The sum of what was really handed out, not the reported count: if the store reports 450
        // points but gives sections of 200 and 120, the stream says 320.
        int32_t total = 0;
        for (const DSTrailSection& section : sections) {
            total += section.PointCount();
        }
        WriteCellString(s, name);
        StreamWriteU8(s, visible);
        StreamWriteU16(s, static_cast<uint16_t>(total));
        StreamWriteU16(s, limit);
        int32_t start = 0;
        for (const DSTrailSection& section : sections) {
            WriteTrailSection(s, section);
            // StoredSections keeps no empty section, so total is above 0 whenever this loop runs.
            // A single trail of 450 points posts 0, 44 and 88.
            progress.Post(kDRTrails, (t * 100 + start * 100 / total) / n);
            start += section.PointCount();
        }
    }
}

// The fields of a stored record that the merge compares, the texts by a hash
// of their cells: equal records have equal keys. Without the texts, waypoints
// that differ only in their names (a place marked again and again, or route
// legs that all start from one point) would share a key, and each look-up
// would read every one of them.
struct RecordKey {
    int32_t lat = 0;
    int32_t lon = 0;
    int32_t altitude = 0;
    uint32_t time = 0;
    uint32_t symbol = 0;
    int32_t type = 0;
    uint64_t texts = 0;
    // Compares field by field. The hashed containers need it to tell apart different keys that
    // fall into the same bucket.
    bool operator==(const RecordKey&) const = default;
};

// Starts from the text hash and folds in the six numbers one after the other, multiplying in
// between, so that exchanging two values, such as latitude and longitude, normally changes the
// result. The product wraps at 64 bits, which is well defined for unsigned values.
struct RecordKeyHash {
    size_t operator()(const RecordKey& k) const {
        uint64_t h = k.texts;
        for (const uint32_t v : {static_cast<uint32_t>(k.lat), static_cast<uint32_t>(k.lon),
                                 static_cast<uint32_t>(k.altitude), k.time, k.symbol, static_cast<uint32_t>(k.type)}) {
            h = (h ^ v) * 0x100000001B3ull;
        }
        return static_cast<size_t>(h);
    }
};

// FNV-1a over the cells of both texts, each ended by its length.
uint64_t TextsHash(const CellString& first, const CellString& second) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto add = [&h](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
    for (const CellString* text : {&first, &second}) {
        const int32_t n = CellStringLength(*text);
        for (int32_t i = 0; i < n; ++i) {
            const CharCell cell = *CellStringCellAt(*text, i);
            // The set is shifted above the code so that both take part in the hash.
            add(static_cast<uint32_t>(cell.set) << 8 | cell.code);
        }
        // The length marks where a text ends. Without it, the pairs "AB", "C" and "A", "BC" would
        // feed the same cells in the same order and hash alike. An empty text still adds 0x10000.
        add(0x10000u + static_cast<uint32_t>(n));
    }
    return h;
}

// Two waypoints that IsEqual accepts must get the same key, or FindWaypoint would miss a match. A
// field may therefore go in here only if IsEqual compares it too. The reverse is not required,
// since FindWaypoint confirms candidates with IsEqual.
RecordKey KeyOf(const DSWaypoint& w) {
    return {w.Position.MLat,
            w.Position.MLon,
            w.Altitude,
            w.JulianTime,
            w.SymbolID,
            w.WaypointType,
            TextsHash(w.Name, w.SecondText)};
}

// An icon's position and symbol are held in full rather than hashed, and the remaining fields stay
// 0. Equal keys thus mean equal values, and IconExists can answer from the key alone without
// reading the icon back.
RecordKey KeyOf(const DSIcon& icon) {
    return {icon.Position.MLat, icon.Position.MLon, 0, 0, icon.SymbolID, 0, 0};
}

// The stored waypoints and icons by key, so that the merge of a load finds an
// equal record among those it may be equal to instead of comparing it with
// every stored one: a file of n records then loads in time that grows as n,
// not as n squared. Made from the store at the first look-up; the reader adds
// what it stores, and nothing else changes the store while a load runs. The
// answers are those of DRFindEqualWaypoint and DRIconExists.
class StoredRecords {
public:
    explicit StoredRecords(DSDatabase& store) : store_(store) {}

    // The equal stored waypoint that comes first in the store's order.
    [[nodiscard]] bool FindWaypoint(const DSWaypoint& waypoint, uint16_t& number) {
        if (!waypoints_made_) {
            MakeWaypoints();
        }
        bool found = false;
        uint16_t first = 0;
        // The map gives entries of the same key in no useful order, so the whole range is searched
        // for the one with the lowest index in the store.
        const auto [begin, end] = waypoints_.equal_range(KeyOf(waypoint));
        for (auto it = begin; it != end; ++it) {
            uint16_t index = 0;
            DSWaypoint stored;
            // The tests run from cheap to costly: a candidate that lies behind the best match so
            // far is dropped before its record is read. If equal waypoints lie at 3 and 7, meeting
            // 3 first skips 7 unread, and meeting 7 first lets 3 replace it. IsEqual has the last
            // word, because different texts can share a hash.
            if (store_.GetWaypointIndex(static_cast<int16_t>(it->second), index) != DSDatabase::kOk ||
                (found && index >= first) ||
                store_.GetWaypoint(static_cast<int16_t>(it->second), stored) != DSDatabase::kOk ||
                !stored.IsEqual(waypoint)) {
                continue;
            }
            found = true;
            first = index;
            number = it->second;
        }
        // Without a match, number keeps the value the caller gave it.
        return found;
    }
    void WaypointStored(const DSWaypoint& waypoint, uint16_t number) {
        // Before the index exists there is nothing to add to: MakeWaypoints will read this
        // waypoint from the store, and adding it now would enter it twice.
        if (waypoints_made_) {
            waypoints_.emplace(KeyOf(waypoint), number);
        }
    }

    [[nodiscard]] bool IconExists(const DSIcon& icon) {
        if (!icons_made_) {
            uint16_t count = 0;
            (void)store_.GetNumIcons(count);
            for (int32_t i = 0; i < count; ++i) {
                DSIcon stored;
                // An icon that cannot be read is left out, so it cannot count as a match;
                // DRIconExists does the same.
                if (store_.GetIcon(static_cast<int16_t>(i), stored) == DSDatabase::kOk) {
                    icons_.insert(KeyOf(stored));
                }
            }
            icons_made_ = true;
        }
        return icons_.contains(KeyOf(icon));
    }
    void IconStored(const DSIcon& icon) {
        // As for waypoints, an index not yet made will pick the icon up from the store.
        if (icons_made_) {
            icons_.insert(KeyOf(icon));
        }
    }

private:
    void MakeWaypoints() {
        uint16_t count = 0;
        (void)store_.GetNumWaypoints(count);
        for (int32_t i = 0; i < count; ++i) {
            uint16_t number = 0;
            // Maps position to number; the index keeps the number because that is what route legs
            // refer to.
            if (store_.GetWaypointNum(static_cast<int16_t>(i), number) == DSDatabase::kOk) {
                waypoints_.emplace(KeyOf(StoredWaypoint(store_, number)), number);
            }
        }
        waypoints_made_ = true;
    }

    DSDatabase& store_;
    // A multimap, because the store may already hold several equal waypoints and FindWaypoint has
    // to see them all to choose the first.
    std::unordered_multimap<RecordKey, uint16_t, RecordKeyHash> waypoints_;
    // A set is enough here: only whether an equal icon exists matters, not which one.
    std::unordered_set<RecordKey, RecordKeyHash> icons_;
    // Separate flags, since an empty container may also mean that the store has nothing to index.
    bool waypoints_made_ = false;
    bool icons_made_ = false;
};

// A count of a stream section. The writer never puts one above 32767 (the
// store holds at most 1000 of anything), so a larger one is a damaged stream.
[[nodiscard]] bool ReadCount(BinaryStream& s, int32_t& count) {
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    count = raw;
    // The limit also keeps leg positions within int16_t, to which the reader casts them. A raw
    // value of 0x8000, or 32768, is the first one refused.
    return !s.Failed() && raw <= 0x7FFF;
}

// The reader's outcome so far: 0 goes on.
struct Reader {
    DSDatabase& store;
    BinaryStream& s;
    LoadProgress progress;
    // Built from the store member, which must therefore be declared before it. Waypoints and
    // Routes share it.
    StoredRecords stored{store};

    // The load's result for an item the store refused with the status.
    [[nodiscard]] static uint32_t Refusal(uint32_t status) {
        return status == DSDatabase::kLogWriteFailed ? kDRStoreWriteFailed : kDRStoreRefused;
    }

    // The number of an equal stored waypoint, or of a new one.
    [[nodiscard]] uint32_t StoreWaypoint(const DSWaypoint& waypoint, uint16_t& number) {
        if (stored.FindWaypoint(waypoint, number)) {
            return 0;
        }
        if (const uint32_t status = store.CreateWaypoint(waypoint, number); status != DSDatabase::kOk) {
            return Refusal(status);
        }
        // Must follow each creation, or a second equal waypoint later in the stream would be
        // stored again.
        stored.WaypointStored(waypoint, number);
        return 0;
    }

    [[nodiscard]] uint32_t Waypoints() {
        int32_t n = 0;
        if (!ReadCount(s, n)) {
            return kDRBadStream;
        }
        const bool selected = progress.Selected(kDRWaypoints);
        for (int32_t i = 0; i < n; ++i) {
            // The number given by the store that wrote the stream; it has no meaning here.
            uint16_t ignored = 0;
            DSWaypoint waypoint;
            StreamReadU16(s, ignored);
            ReadWaypoint(s, waypoint);
            // Tested before storing, so that a record cut off in the middle does not reach the
            // store.
            if (s.Failed()) {
                return kDRBadStream;
            }
            // An unselected waypoint has been read by now, which moves the stream on to the next
            // record, and is simply dropped.
            if (selected) {
                uint16_t number = 0;
                if (const uint32_t status = StoreWaypoint(waypoint, number); status != 0) {
                    return status;
                }
                progress.Post(kDRWaypoints, i * 100 / n);
            }
        }
        return 0;
    }

    [[nodiscard]] uint32_t Routes() {
        int32_t n = 0;
        if (!ReadCount(s, n)) {
            return kDRBadStream;
        }
        const bool selected = progress.Selected(kDRRoutes);
        for (int32_t r = 0; r < n; ++r) {
            CellString name;
            int32_t legs = 0;
            uint8_t reverse = 0;
            ReadCellString(s, name);
            if (!ReadCount(s, legs)) {
                return kDRBadStream;
            }
            StreamReadU8(s, reverse);
            if (s.Failed()) {
                return kDRBadStream;
            }
            uint16_t number = 0;
            if (selected) {
                // The order counts: CreateRoute fills in the number that the two calls after it
                // use. Any nonzero direction byte is stored as 1.
                if (store.CreateRoute(number) != DSDatabase::kOk ||
                    store.SetRouteName(static_cast<int16_t>(number), name) != DSDatabase::kOk ||
                    store.SetRouteDirection(static_cast<int16_t>(number), reverse != 0 ? 1 : 0) != DSDatabase::kOk) {
                    return kDRStoreRefused;
                }
            }
            for (int32_t l = 0; l < legs; ++l) {
                DSWaypoint waypoint;
                ReadWaypoint(s, waypoint);
                if (s.Failed()) {
                    // A route read in part is no route of the file.
                    if (selected) {
                        store.DeleteRoute(static_cast<int16_t>(number));
                    }
                    return kDRBadStream;
                }
                if (!selected) {
                    continue;
                }
                uint16_t leg = 0;
                if (const uint32_t result = StoreWaypoint(waypoint, leg); result != 0) {
                    return result;
                }
                // The leg refers to the waypoint by its number in this store, whether
                // StoreWaypoint found it or created it.
                if (store.InsertRouteLeg(static_cast<int16_t>(number), static_cast<int16_t>(l), leg) !=
                    DSDatabase::kOk) {
                    return kDRStoreRefused;
                }
                progress.Post(kDRRoutes, (r * 100 + l * 100 / legs) / n);
            }
            if (!selected) {
                continue;
            }
            // Possible only now that the legs are in. When a stream is loaded a second time, its
            // legs resolve to the stored waypoints, the new route equals the old one, and it is
            // deleted again instead of saved.
            if (DRIsDuplicateRoute(store, number)) {
                store.DeleteRoute(static_cast<int16_t>(number));
            } else if (const uint32_t status = store.SaveRoute(static_cast<int16_t>(number));
                       status != DSDatabase::kOk) {
                return Refusal(status);
            }
        }
        return 0;
    }

    [[nodiscard]] uint32_t Icons() {
        int32_t n = 0;
        if (!ReadCount(s, n)) {
            return kDRBadStream;
        }
        const bool selected = progress.Selected(kDRIcons);
        for (int32_t i = 0; i < n; ++i) {
            DSIcon icon;
            ReadIcon(s, icon);
            if (s.Failed()) {
                return kDRBadStream;
            }
            if (!selected) {
                continue;
            }
            uint16_t index = 0;
            // An icon already present is skipped but still counts towards the progress.
            if (!stored.IconExists(icon)) {
                if (const uint32_t status = store.AddIcon(icon, index, 1); status != DSDatabase::kOk) {
                    return Refusal(status);
                }
                stored.IconStored(icon);
            }
            progress.Post(kDRIcons, i * 100 / n);
        }
        return 0;
    }

    [[nodiscard]] uint32_t Trails() {
        int32_t n = 0;
        if (!ReadCount(s, n)) {
            return kDRBadStream;
        }
        const bool selected = progress.Selected(kDRTrails);
        for (int32_t t = 0; t < n; ++t) {
            CellString name;
            uint8_t visible = 0;
            int32_t points = 0;
            uint16_t limit = 0;
            ReadCellString(s, name);
            StreamReadU8(s, visible);
            if (!ReadCount(s, points)) {
                return kDRBadStream;
            }
            StreamReadU16(s, limit);
            if (s.Failed()) {
                return kDRBadStream;
            }
            uint16_t number = 0;
            if (selected) {
                // A lambda rather than a constant, because number is still 0 at this point.
                // CreateTrail sets it in the condition below, and the later calls there must cast
                // the new value.
                const auto trail = [&] { return static_cast<int16_t>(number); };
                if (store.CreateTrail(number) != DSDatabase::kOk ||
                    store.SetTrailName(trail(), name) != DSDatabase::kOk ||
                    store.SetTrailVisible(trail(), visible) != DSDatabase::kOk ||
                    store.SetMaxTrailSize(trail(), static_cast<int16_t>(limit)) != DSDatabase::kOk) {
                    return kDRStoreRefused;
                }
            }
            // The step is each section's own point count, so the reader accepts sections of other
            // sizes than the writer's 200.
            for (int32_t p = 0; p < points;) {
                DSTrailSection section;
                ReadTrailSection(s, section);
                // A section without points, one beyond what a section holds,
                // one cut short, or one that runs past the trail's point count.
                if (s.Failed() || section.PointCount() < 1 || p + section.PointCount() > points) {
                    // A trail read in part is no trail of the file.
                    if (selected) {
                        store.DeleteTrail(static_cast<int16_t>(number));
                    }
                    return kDRBadStream;
                }
                if (selected) {
                    if (const uint32_t status = store.AddTrailSection(static_cast<int16_t>(number), section);
                        status != DSDatabase::kOk) {
                        return Refusal(status);
                    }
                }
                // Advanced before posting, so the percentage includes this section: a single trail
                // of 250 points posts 80 and then 100, whereas the writer starts from 0.
                p += section.PointCount();
                if (selected) {
                    progress.Post(kDRTrails, (t * 100 + p * 100 / points) / n);
                }
            }
            if (!selected) {
                continue;
            }
            // As with routes, the comparison needs the finished trail, and SaveTrail runs only for
            // one that stays.
            if (DRIsDuplicateTrail(store, number)) {
                store.DeleteTrail(static_cast<int16_t>(number));
            } else if (const uint32_t status = store.SaveTrail(static_cast<int16_t>(number));
                       status != DSDatabase::kOk) {
                return Refusal(status);
            }
        }
        return 0;
    }
};

// Compares the first points of two trails section by section. The caller has already found both
// point counts equal, so one count serves for both; with 0 points the trails are the same.
bool SameTrailPoints(DSDatabase& store, int16_t a, int16_t b, int32_t points) {
    for (int32_t start = 0; start < points;) {
        const auto n = static_cast<int16_t>(std::min<int32_t>(kUserDataSectionPoints, points - start));
        DSTrailSection first;
        DSTrailSection second;
        (void)store.GetTrailSection(a, static_cast<int16_t>(start), n, first);
        (void)store.GetTrailSection(b, static_cast<int16_t>(start), n, second);
        // Two empty sections may compare equal, so emptiness is tested as well; otherwise start
        // would stand still for ever.
        if (!first.IsEqual(second) || first.PointCount() < 1) {
            return false;
        }
        start += first.PointCount();
    }
    return true;
}

}  // namespace

uint32_t WriteUserDataStream(DSDatabase& store, uint16_t DataTypes, BinaryStream& s,
                             const MessageAddress& progress_address) {
    const SaveProgress progress(DataTypes, progress_address);
    StreamWriteU16(s, kUserDataVersion);
    StreamWriteU16(s, 0);
    // These four calls must keep the order in which ReadUserDataStream reads, since nothing in the
    // stream names a section.
    WriteWaypoints(store, progress, s);
    WriteRoutes(store, progress, s);
    WriteIcons(store, progress, s);
    WriteTrails(store, progress, s);
    return 0;
}

uint32_t ReadUserDataStream(DSDatabase& store, uint16_t DataTypes, BinaryStream& s,
                            const MessageAddress& progress_address) {
    uint16_t version = 0;
    uint16_t ignored = 0;
    StreamReadU16(s, version);
    // Decided before the store is touched, so a stream of another version changes nothing.
    if (s.Failed() || version != kUserDataVersion) {
        return kDRBadStream;
    }
    // Not checked here: ReadCount tests the stream for failure before the first section's count is
    // used.
    StreamReadU16(s, ignored);
    // The index starts out empty and costs nothing until a waypoint or icon is looked up.
    Reader reader{store, s, LoadProgress(DataTypes, progress_address), StoredRecords(store)};
    // Each step starts where the one before it stopped reading, so the first status other than 0
    // ends the load; the stream position would no longer fit the next section.
    uint32_t status = reader.Waypoints();
    if (status == 0) {
        status = reader.Routes();
    }
    if (status == 0) {
        status = reader.Icons();
    }
    if (status == 0) {
        status = reader.Trails();
    }
    return status;
}

// A plain scan in the store's order that returns the first equal waypoint and leaves number alone
// if there is none. FindWaypoint must give the same answer through its index, so a change to one
// needs the same change in the other.
bool DRFindEqualWaypoint(DSDatabase& store, const DSWaypoint& waypoint, uint16_t& number) {
    uint16_t count = 0;
    (void)store.GetNumWaypoints(count);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t candidate = 0;
        if (store.GetWaypointNum(static_cast<int16_t>(i), candidate) == DSDatabase::kOk &&
            StoredWaypoint(store, candidate).IsEqual(waypoint)) {
            number = candidate;
            return true;
        }
    }
    return false;
}

// The scanning counterpart of IconExists. It compares with IsEqual, so the icon key has to cover
// the same fields.
bool DRIconExists(DSDatabase& store, const DSIcon& icon) {
    uint16_t count = 0;
    (void)store.GetNumIcons(count);
    for (int32_t i = 0; i < count; ++i) {
        DSIcon stored;
        if (store.GetIcon(static_cast<int16_t>(i), stored) == DSDatabase::kOk && stored.IsEqual(icon)) {
            return true;
        }
    }
    return false;
}

bool DRIsDuplicateRoute(DSDatabase& store, uint16_t number) {
    const auto route = static_cast<int16_t>(number);
    CellString name;
    uint16_t legs = 0;
    uint8_t reverse = 0;
    (void)store.GetRouteName(route, name);
    (void)store.GetNumRouteLegs(route, legs);
    (void)store.GetRouteDirection(route, reverse);
    uint16_t count = 0;
    (void)store.GetNumRoutes(count);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t other_number = 0;
        // The route itself is in the list too and would otherwise always be found as its own
        // duplicate.
        if (store.GetRouteNum(static_cast<int16_t>(i), other_number) != DSDatabase::kOk || other_number == number) {
            continue;
        }
        const auto other = static_cast<int16_t>(other_number);
        CellString other_name;
        uint16_t other_legs = 0;
        uint8_t other_reverse = 0;
        (void)store.GetRouteName(other, other_name);
        (void)store.GetNumRouteLegs(other, other_legs);
        (void)store.GetRouteDirection(other, other_reverse);
        // The header is compared first, which spares reading the legs of most differing routes and
        // ensures that one leg count serves for both.
        if (!CellStringEqual(name, other_name) || legs != other_legs || reverse != other_reverse) {
            continue;
        }
        bool equal = true;
        // The loop stops at the first difference. Two routes without legs stay equal, so the same
        // name and direction are then enough.
        for (int32_t l = 0; l < legs && equal; ++l) {
            uint16_t a = 0;
            uint16_t b = 0;
            (void)store.GetRouteLeg(route, static_cast<int16_t>(l), a);
            (void)store.GetRouteLeg(other, static_cast<int16_t>(l), b);
            // Compares the waypoints' contents, not their numbers, so routes over equal waypoints
            // stored twice still match.
            equal = StoredWaypoint(store, a).IsEqual(StoredWaypoint(store, b));
        }
        if (equal) {
            return true;
        }
    }
    return false;
}

bool DRIsDuplicateTrail(DSDatabase& store, uint16_t number) {
    const auto trail = static_cast<int16_t>(number);
    CellString name;
    uint8_t visible = 0;
    uint16_t points = 0;
    uint16_t limit = 0;
    (void)store.GetTrailName(trail, name);
    (void)store.GetTrailVisible(trail, visible);
    (void)store.GetNumTrailPoints(trail, points);
    (void)store.GetMaxTrailSize(trail, limit);
    uint16_t count = 0;
    (void)store.GetNumTrails(count);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t other_number = 0;
        // Skips the trail being tested, which is itself in the store's list.
        if (store.GetTrailNum(static_cast<int16_t>(i), other_number) != DSDatabase::kOk || other_number == number) {
            continue;
        }
        const auto other = static_cast<int16_t>(other_number);
        CellString other_name;
        uint8_t other_visible = 0;
        uint16_t other_points = 0;
        uint16_t other_limit = 0;
        (void)store.GetTrailName(other, other_name);
        (void)store.GetTrailVisible(other, other_visible);
        (void)store.GetNumTrailPoints(other, other_points);
        (void)store.GetMaxTrailSize(other, other_limit);
        // SameTrailPoints comes last because it reads the points of both trails, and it relies on
        // the equal counts tested before it.
        if (CellStringEqual(name, other_name) && visible == other_visible && points == other_points &&
            limit == other_limit && SameTrailPoints(store, trail, other, points)) {
            return true;
        }
    }
    return false;
}

}  // namespace qp
