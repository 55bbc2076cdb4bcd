/*
 * Answers three street searches over the open map libraries: where two named streets cross, which
 * lines bear a name, and where a number lies on a street. Each search holds the library lock,
 * looks the name up in a library's street name index, reads the parts listed by the matching
 * entries and then examines the line features behind them. Hits are checked against the filter or
 * place, stripped of repeats and capped at a fixed count. The request functions at the end run a
 * search and post its hits to the reply address, with an empty list when there is no service.
 */
#include "control/search/oneway_search.h"

#include <cstdlib>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/search/dr_catalogue.h"
#include "control/search/index_requests.h"
#include "control/search/line_crossings.h"
#include "control/search/polyline_segments.h"

namespace qp {
namespace {

// The fewest bytes a part takes: three compact numbers of one byte.
constexpr uint32_t kSmallestPart = 3;

// Crossings this close in both coordinates are one crossing.
constexpr int64_t kSameCrossing = 2;

// The first entry of a library's street name index whose name is `name`, or
// -1 when no entry has it.
int32_t FirstEntryOfName(const MapLibraryFile& library, const CellString& name) {
    // The key has an empty second name and zero codes, so it may fall just before the entries that
    // share the name. With Ash at 0 and two Elm entries with second names at 1 and 2, Elm alone
    // gives before 0 and after 1, and 1 is the one wanted.
    int32_t before = -1;
    int32_t after = -1;
    FindInStreetIndex(library, DRNameRecord{name, CellString(), 0, 0}, before, after);
    const int32_t at = before == after ? before : after;
    DRNameRecord key;
    // The position may be past the end or belong to the next larger name, so the key found there
    // is read back and its name compared.
    if (at < 0 || !ReadStreetIndexKey(library, static_cast<uint32_t>(at), key) ||
        CellStringCompare(key.Name, name, kCollateWhole) != 0) {
        return -1;
    }
    return at;
}

// Prefers the name carried by the line itself; that one has no second name or codes. The caller's
// record is used when the line has no name text.
DRNameRecord LineName(LineFeature& line, const DRNameRecord& otherwise, MapReadBudget& meter) {
    CellString name = LineFeatureNameText(line, meter);
    if (name.length > 0) {
        return {name, CellString(), 0, 0};
    }
    return otherwise;
}

bool TakesPart(const MapLibraryFile* library) {
    return library != nullptr && TakesPartInStreetIndex(*library);
}

// Keeps a part together with its rectangle, so the rectangle is worked out once and then compared
// with many parts of the other street.
struct PartBounds {
    StreetPart part;
    LineBounds bounds;
};

// Apart when in either coordinate both of a's limits lie below b's minimum
// or both above b's maximum; touching rectangles are not apart.
bool BoundsApart(const LineBounds& a, const LineBounds& b) {
    // All four comparisons are strict: ranges 0 to 10 and 10 to 20 touch and aren't apart, while 0
    // to 10 and 11 to 20 are.
    return (a.max_first < b.min_first) || (a.min_first > b.max_first) || (a.max_second < b.min_second) ||
           (a.min_second > b.max_second);
}

}  // namespace

// Follows the entry's offset to a record of two texts, a byte of codes, a part count and the
// parts. On false both outputs are empty, so a caller can't pick up parts of an earlier entry.
bool ReadStreetRecord(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key,
                      std::vector<StreetPart>& parts) {
    key = DRNameRecord();
    parts.clear();
    if (entry >= StreetIndexCount(library)) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    // The offset table is read from its second slot on: entry 0 lies 4 bytes in, entry 2 lies 12
    // bytes in. The bounds test above also ensures that entry + 1 doesn't wrap.
    s.Seek(uint64_t{library.sections[5].offset} + 4ull * (entry + 1));
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    if (s.Bad()) {
        return false;
    }
    s.Seek(uint64_t{kMapLibraryHeaderSize} + library.header.s1 + offset);
    uint8_t codes = 0;
    uint32_t count = 0;
    ReadMapText(s, key.Name);
    ReadMapText(s, key.Second);
    StreamReadU8(s, codes);
    ReadCompactU32(s, count);
    // The count is held as a signed 16-bit number; a negative one names no part.
    const auto k = static_cast<int16_t>(count);
    // Refuses a count the remaining bytes can't hold before looping over it: 100 parts need at
    // least 300 bytes. A count of 0 or below passes and yields a key without parts.
    if (s.Bad() || (k > 0 && static_cast<int64_t>(k) * kSmallestPart > s.ReadableBytes())) {
        key = DRNameRecord();
        return false;
    }
    // One byte holds both codes, the first in the high four bits: 0x2A gives 2 and 10.
    key.Code1 = codes >> 4;
    key.Code2 = codes & 15;
    for (int16_t i = 0; i < k; ++i) {
        uint32_t category = 0;
        uint32_t feature = 0;
        uint32_t dropped = 0;
        ReadCompactU32(s, category);
        ReadCompactU32(s, feature);
        // The third number isn't used, but it has to be read to bring the stream to the next part.
        ReadCompactU32(s, dropped);
        // Still needed after the size test above, since a compact number may take more than the
        // single byte assumed there.
        if (s.Bad()) {
            key = DRNameRecord();
            parts.clear();
            return false;
        }
        parts.push_back({static_cast<uint16_t>(category), feature});
    }
    return true;
}

// Each Any flag waives its own condition, so with both set every label passes, including an empty
// one.
bool PassesFilter(const DRCompoundNameFilter& filter, const DRCompoundName& label, const CellString& label_text) {
    return (filter.AnyNumber != 0 || label.Number == filter.Place.Number) &&
           (filter.AnyText != 0 || CellStringEqual(label_text, filter.Text));
}

// Tries each ordered pair of libraries, a library with itself included, because the two streets
// may be stored in different ones. Hits come out in library order, then index order, which decides
// what is kept once the limit is reached.
void FindLineCrossings(DBService& service, const CellString& first, const CellString& second,
                       const DRCompoundNameFilter& filter, std::vector<DRTextSearchHit>& hits) {
    hits.clear();
    hits.reserve(kDRCrossingHits);
    const RecursiveLockGuard guard(service.library_lock);
    const size_t n = service.libraries.size();
    for (size_t l1 = 0; l1 < n; ++l1) {
        MapLibraryFile* library_a = service.libraries[l1].Get();
        if (!TakesPart(library_a)) {
            continue;
        }
        // Looked up once per first library; when the name is missing there, the whole inner loop
        // over second libraries is skipped.
        const int32_t start_a = FirstEntryOfName(*library_a, first);
        if (start_a < 0) {
            continue;
        }
        for (size_t l2 = 0; l2 < n; ++l2) {
            MapLibraryFile* library_b = service.libraries[l2].Get();
            if (!TakesPart(library_b)) {
                continue;
            }
            const int32_t start_b = FirstEntryOfName(*library_b, second);
            if (start_b < 0) {
                continue;
            }
            // Each pair of libraries starts with fresh budgets, so costly work on one pair doesn't
            // use up the next one's. Separate streams keep two read positions even when both sides
            // are the same library.
            MapReadBudget meter_a = library_a->SearchBudget();
            MapReadBudget meter_b = library_b->SearchBudget();
            MapDataStream stream_a = library_a->Read(meter_a);
            MapDataStream stream_b = library_b->Read(meter_b);
            DRNameRecord key_a;
            std::vector<StreetPart> parts_a;
            // Entries that share a name stand next to each other and differ in second name or
            // codes. The walk ends at the first other name or when no further key can be read.
            for (auto r = static_cast<uint32_t>(start_a);
                 ReadStreetIndexKey(*library_a, r, key_a) && CellStringEqual(key_a.Name, first); ++r) {
                DRNameRecord stored;
                // An unreadable record skips just this entry; the loop still moves on to the next
                // one with the same name.
                if (!ReadStreetRecord(*library_a, r, stored, parts_a)) {
                    continue;
                }
                std::vector<PartBounds> bounds_a;
                bool first_b = true;
                DRNameRecord key_b;
                std::vector<StreetPart> parts_b;
                for (auto q = static_cast<uint32_t>(start_b);
                     ReadStreetIndexKey(*library_b, q, key_b) && CellStringEqual(key_b.Name, second); ++q) {
                    if (!ReadStreetRecord(*library_b, q, stored, parts_b)) {
                        continue;
                    }
                    // The rectangles of the first street's parts are computed when the first
                    // readable record of the second street turns up, and reused for the rest.
                    // Without any such record the work is saved.
                    if (first_b) {
                        first_b = false;
                        for (const StreetPart& a : parts_a) {
                            PartBounds pb{a, {}};
                            LineFeatureBounds(*library_a, stream_a, a.category, a.offset, pb.bounds);
                            bounds_a.push_back(pb);
                        }
                    }
                    for (const StreetPart& b : parts_b) {
                        LineBounds rect_b;
                        LineFeatureBounds(*library_b, stream_b, b.category, b.offset, rect_b);
                        for (const PartBounds& a : bounds_a) {
                            // A cheap rejection before the costly crossing test. Touching
                            // rectangles go on, as two lines may meet exactly on the edge.
                            if (BoundsApart(a.bounds, rect_b)) {
                                continue;
                            }
                            uint8_t found = 0;
                            MPosition crossing;
                            DRCompoundName label;
                            CellString label_text;
                            CellString name_a;
                            CellString name_b;
                            // One crossing is taken for each pair of parts, so the filter judges
                            // that crossing's label and no later one of the same pair.
                            FindFirstCrossing(*library_a, stream_a, a.part.category, a.part.offset, *library_b,
                                              stream_b, b.category, b.offset, found, crossing, label, label_text,
                                              name_a, name_b);
                            if (found == 0 || !PassesFilter(filter, label, label_text)) {
                                continue;
                            }
                            bool repeated = false;
                            for (const DRTextSearchHit& hit : hits) {
                                // The subtraction is done in 64 bits, as the difference of two
                                // 32-bit coordinates may not fit in 32. Against a hit at (100,
                                // 200), (102, 198) is a repeat and (103, 200) is new.
                                repeated |= std::llabs(int64_t{hit.Crossing.MLat} - crossing.MLat) <= kSameCrossing &&
                                            std::llabs(int64_t{hit.Crossing.MLon} - crossing.MLon) <= kSameCrossing;
                            }
                            if (repeated) {
                                continue;
                            }
                            DRTextSearchHit hit;
                            // The crossing lines' own names are reported when present; otherwise
                            // the index keys stand in, with their second names and codes.
                            hit.First = name_a.length > 0 ? DRNameRecord{name_a, CellString(), 0, 0} : key_a;
                            hit.Second = name_b.length > 0 ? DRNameRecord{name_b, CellString(), 0, 0} : key_b;
                            hit.Place = label;
                            hit.Label = label_text;
                            hit.Crossing = crossing;
                            hits.push_back(hit);
                            // Tested right after adding, so the list can't exceed the limit. The
                            // return leaves all the nested loops and releases the lock.
                            if (hits.size() >= kDRCrossingHits) {
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Unlike the crossing search, this looks up the complete name record, second name and codes
// included, so at most one index entry per library is used.
void FindLinesByName(DBService& service, const DRNameRecord& name, const DRCompoundNameFilter& filter,
                     std::vector<DRNameSearchHit>& hits) {
    hits.clear();
    hits.reserve(kDRLineHits);
    const RecursiveLockGuard guard(service.library_lock);
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        MapLibraryFile* library = service.libraries[l].Get();
        if (!TakesPart(library)) {
            continue;
        }
        int32_t before = -1;
        int32_t after = -1;
        FindInStreetIndex(*library, name, before, after);
        DRNameRecord stored;
        std::vector<StreetPart> parts;
        // Different values mean that no entry equals the name, and a negative one that there is
        // nothing to read. The entry is read last, once its index is known to be usable.
        if (before != after || before < 0 || !ReadStreetRecord(*library, static_cast<uint32_t>(before), stored, parts)) {
            continue;
        }
        MapReadBudget meter = library->SearchBudget();
        MapDataStream stream = library->Read(meter);
        for (const StreetPart& part : parts) {
            LineFeature* line = nullptr;
            // The counted pointer has to stay in scope while line is used, since line is just a
            // plain pointer to the feature.
            const CountedPtr<MapFeature> feature = ReadLineFeature(*library, stream, part.category, part.offset, line);
            // A line without vertices has no start to report.
            if (line == nullptr || line->parts.vertex_count == 0 || !line->parts.positions) {
                continue;
            }
            DRNameSearchHit hit;
            ReadLineLabel(*library, *line, hit.Place, hit.Label, meter);
            const MPosition first = line->parts.positions[0];
            // Stored vertices are multiplied by the line's scale: (1000, -2000) with scale 4 gives
            // (4000, -8000). Widening first keeps the product from overflowing before it is
            // narrowed.
            hit.Start = {static_cast<int32_t>(static_cast<int64_t>(first.MLat) * line->parts.scale),
                         static_cast<int32_t>(static_cast<int64_t>(first.MLon) * line->parts.scale)};
            // Filtering comes before the name is fetched, so rejected lines don't spend the meter
            // on name texts.
            if (!PassesFilter(filter, hit.Place, hit.Label)) {
                continue;
            }
            hit.Line = LineName(*line, name, meter);
            bool repeated = false;
            for (const DRNameSearchHit& h : hits) {
                // The start isn't part of the comparison, so several pieces of a street with the
                // same name and label give one hit, with the start of the piece found first.
                repeated |= DRNameRecordEqual(h.Line, hit.Line) && DRCompoundNameEqual(h.Place, hit.Place) &&
                            CellStringEqual(h.Label, hit.Label);
            }
            if (repeated) {
                continue;
            }
            hits.push_back(hit);
            if (hits.size() >= kDRLineHits) {
                return;
            }
        }
    }
}

// Walks the entries that share the name, keeps those whose whole record equals it, and locates the
// number on each of their lines. A hit also needs the place to match on the side where the number
// lies, unless no place text was given.
void FindAddress(DBService& service, uint32_t number, const DRNameRecord& name, const DRCompoundName& place,
                 std::vector<DRNumberSearchHit>& hits) {
    hits.clear();
    hits.reserve(kDRNumberHits);
    const RecursiveLockGuard guard(service.library_lock);
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        MapLibraryFile* library = service.libraries[l].Get();
        if (!TakesPart(library)) {
            continue;
        }
        const int32_t start = FirstEntryOfName(*library, name.Name);
        if (start < 0) {
            continue;
        }
        MapReadBudget meter = library->SearchBudget();
        MapDataStream stream = library->Read(meter);
        DRNameRecord key;
        for (auto r = static_cast<uint32_t>(start);
             ReadStreetIndexKey(*library, r, key) && CellStringEqual(key.Name, name.Name); ++r) {
            DRNameRecord stored;
            std::vector<StreetPart> parts;
            // The walk compares the name alone, so the full record is checked here to leave out
            // entries with another second name or other codes.
            if (!ReadStreetRecord(*library, r, stored, parts) || !DRNameRecordEqual(stored, name)) {
                continue;
            }
            for (const StreetPart& part : parts) {
                LineFeature* line = nullptr;
                const CountedPtr<MapFeature> feature =
                    ReadLineFeature(*library, stream, part.category, part.offset, line);
                if (line == nullptr) {
                    continue;
                }
                bool left_match = false;
                bool right_match = false;
                DRCompoundName label;
                CellString label_text;
                // Value 0 labels the left side and value 1 the right. The right label is read
                // first and replaced when the left one matches. For place 7 with left 7 and right
                // 9, the left label is kept and a number found on the right side is refused.
                if ((line->field_mask & kLineTwoLabels) != 0) {
                    ReadLineLabelAt(*library, line->value_pair[1], label, label_text, meter);
                    right_match = label.Number == place.Number;
                    DRCompoundName left;
                    CellString left_text;
                    ReadLineLabelAt(*library, line->value_pair[0], left, left_text, meter);
                    if (left.Number == place.Number) {
                        left_match = true;
                        label = left;
                        label_text = left_text;
                    }
                } else if ((line->field_mask & kLineOneLabel) != 0) {
                    CellString unused;
                    ReadLineLabelAt(*library, line->value, label, unused, meter);
                    // A single label serves both sides, so the side the number falls on makes no
                    // difference.
                    left_match = right_match = label.Number == place.Number;
                }
                uint8_t side = kRightSide;
                MPosition at;
                // Supplies both the position and the side that the place test below depends on, so
                // it has to come first.
                if (!LocateNumberOnLine(*line, number, side, at)) {
                    continue;
                }
                // An empty Text1 means that the caller named no place. A line without label bits
                // has both matches false and can pass in this case alone.
                const bool any_place = place.Text1.length == 0;
                if (!((side == kLeftSide && left_match) || (side == kRightSide && right_match) || any_place)) {
                    continue;
                }
                bool repeated = false;
                for (const DRNumberSearchHit& h : hits) {
                    // All hits carry the requested number, so the position decides: the same spot
                    // reached through another part or library is dropped. Here the coordinates
                    // must be exactly equal.
                    repeated |= h.Number == number && h.Located.MLat == at.MLat && h.Located.MLon == at.MLon;
                }
                if (repeated) {
                    continue;
                }
                hits.push_back({number, LineName(*line, stored, meter), label, label_text, at});
                if (hits.size() >= kDRNumberHits) {
                    return;
                }
            }
        }
    }
}

// A reply is posted even without a service, so the requester isn't left waiting. The search has
// released its lock by the time the message goes out.
void DRFindLineCrossings(DBService* service, uint16_t request_id, const CellString& first, const CellString& second,
                         const DRCompoundNameFilter& filter, const MessageAddress& reply) {
    std::vector<DRTextSearchHit> hits;
    if (service != nullptr) {
        FindLineCrossings(*service, first, second, filter, hits);
    }
    PostNew<DRSearchByTextsResultMessage>(reply, request_id, hits);
}

// The request id goes back with the hits, so the receiver can tell which request they answer.
void DRFindLinesByName(DBService* service, uint16_t request_id, const DRNameRecord& name,
                       const DRCompoundNameFilter& filter, const MessageAddress& reply) {
    std::vector<DRNameSearchHit> hits;
    if (service != nullptr) {
        FindLinesByName(*service, name, filter, hits);
    }
    PostNew<DRSearchByNameResultMessage>(reply, request_id, hits);
}

// An empty list may mean no service, an unknown street or a number that lies on none of its lines;
// the reply doesn't tell these apart.
void DRFindAddress(DBService* service, uint16_t request_id, uint32_t number, const DRNameRecord& name,
                   const DRCompoundName& place, const MessageAddress& reply) {
    std::vector<DRNumberSearchHit> hits;
    if (service != nullptr) {
        FindAddress(*service, number, name, place, hits);
    }
    PostNew<DRSearchByNumberResultMessage>(reply, request_id, hits);
}

}  // namespace qp
