// Sample values of every field type of the data search module's messages,
// each field its own, and the comparison of two values as another host sees
// them: equal on the wire, and a field that does not travel as constructed.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "control/search/dr_catalogue.h"

namespace qp::testing {

// Sample values, each field its own.
inline void Fill(uint8_t& v, int) {
    // The seed is ignored because a flag byte that is not zero is read back as 1, so 1 is the
    // value that a round trip leaves unchanged.
    v = 1;
}
inline void Fill(uint16_t& v, int seed) {
    // The high byte is set as well as the low one: seed 5 gives 0x0105, so a byte lost or swapped
    // on the way shows up.
    v = static_cast<uint16_t>(0x0100 + seed);
}
inline void Fill(int16_t& v, int seed) {
    // A positive seed gives a negative value, so a field read back without its sign differs from
    // what was sent.
    v = static_cast<int16_t>(-seed);
}
inline void Fill(uint32_t& v, int seed) {
    // The top byte is set, so this suits only fields that travel in full. Fields sent as a single
    // byte, such as the codes of a DRNameRecord, are set by hand instead.
    v = 0x01000000u + static_cast<uint32_t>(seed);
}
inline void Fill(int32_t& v, int seed) {
    v = -seed;
}
inline void Fill(double& v, int seed) {
    // Adding 2 keeps seed 0 from dividing by zero. Most seeds give a fraction that a float cannot
    // hold exactly (seed 5 gives 1/7), so narrowing to float would be noticed.
    v = 1.0 / static_cast<double>(seed + 2);
}
inline void Fill(CellString& v, int seed) {
    v = CellStringFromText(("text|1|" + std::to_string(seed)).c_str(), -1);
}
inline void Fill(MessageAddress& v, int seed) {
    v = {{static_cast<uint16_t>(40 + seed), 0x0A0B0C00u + static_cast<uint32_t>(seed)},
         {static_cast<uint16_t>(seed), 3}};
}
inline void Fill(ResourceHandle& v, int seed) {
    v = ResourceHandle::ResourceHandleMake(kNullMessageAddress, static_cast<uint16_t>(seed), 0x01020304);
}
// Latitude and longitude differ in sign and scale, so swapping them is caught: seed 3 gives 3000
// and -231.
inline void Fill(MPosition& v, int seed) {
    v = {seed * 1000, -seed * 77};
}
inline void Fill(RPosition& v, int seed) {
    v = {0.001 * seed, -0.002 * seed};
}
inline void Fill(MapView& v, int seed) {
    MapViewSetup(v, {seed, -seed, 1000 + seed, 2000}, {640, 480}, 0, {}, 12.5f);
}
inline void Fill(DRPositionList& v, int seed) {
    v.positions = {{seed, 1}, {2, -seed}};
}
inline void Fill(DRWaypointDistanceList& v, int seed) {
    // Each entry sets only the members that the other leaves alone, so filled and default values
    // are both tested. 2.5 and 1.5 are exact in binary and can be compared with ==.
    v.entries.resize(2);
    Fill(v.entries[0].Name, seed);
    v.entries[1].Number = static_cast<uint16_t>(seed);
    v.entries[1].Distance = 2.5f;
    v.entries[1].Bearing = 1.5f;
}
inline void Fill(DRNamedListPosition& v, int seed) {
    v = {static_cast<uint16_t>(seed), static_cast<uint16_t>(seed + 1), 0x00FF0000u + static_cast<uint32_t>(seed)};
}
inline void Fill(DRNamedListHit& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.First, seed + 1);
    Fill(v.Feature, seed + 2);
    // 70000 does not fit in 16 bits: a count cut to two bytes would come back as 4464.
    v.Count = 70000;
    v.SamePlace = 1;
}
inline void Fill(DRMapFeatureHit& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.Feature, seed + 1);
    v.Distance = 3.5f;
    v.Bearing = 6.25f;
}
inline void Fill(DRIndexKey& v, int seed) {
    // Entry stays near the top of the 32-bit range: seed 5 gives 0xFFFFFF05. From seed 256 on the
    // sum wraps round to small numbers.
    v = {static_cast<uint16_t>(seed), 0xFFFFFF00u + static_cast<uint32_t>(seed)};
}
inline void Fill(DRNameRecord& v, int seed) {
    Fill(v.Name, seed);
    Fill(v.Second, seed + 1);
    // The code travels as one byte, so it must stay below 256. Seeds from 0 up give 200 to 249,
    // for example 223 for seed 73, which also sets the byte's top bit.
    v.Code1 = static_cast<uint32_t>(200 + seed % 50);
    v.Code2 = 7;
}
inline void Fill(DRIndexEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Position, seed + 2);
    v.Libraries = 3;
}
inline void Fill(DRCompoundName& v, int seed) {
    Fill(v.Text1, seed);
    Fill(v.Text2, seed + 1);
    Fill(v.Text3, seed + 2);
    Fill(v.Text4, seed + 3);
    v.Number = 0x00ABCDEFu;
}
// Place and Text are filled although both flags are set, and Same compares all four, so a codec
// that skipped either of them because of its flag would fail.
inline void Fill(DRCompoundNameFilter& v, int seed) {
    v.AnyNumber = 1;
    Fill(v.Place, seed);
    v.AnyText = 1;
    Fill(v.Text, seed + 9);
}
inline void Fill(DRCompoundIndexEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Position, seed + 5);
    v.Libraries = 2;
}
inline void Fill(DRTextSearchHit& v, int seed) {
    Fill(v.First, seed);
    Fill(v.Second, seed + 3);
    Fill(v.Place, seed + 6);
    Fill(v.Label, seed + 11);
    // Crossing does not travel. It gets a non-zero value here so that Same can tell that the
    // reader left it at MPosition{}.
    Fill(v.Crossing, seed + 12);
}
// The seeds are spaced so that nested texts never share one. With seed 10, Line uses 10 and 11,
// Place 13 to 16 and Label 18, so texts that change places are noticed.
inline void Fill(DRNameSearchHit& v, int seed) {
    Fill(v.Line, seed);
    Fill(v.Place, seed + 3);
    Fill(v.Label, seed + 8);
    Fill(v.Start, seed + 9);
}
inline void Fill(DRNumberSearchHit& v, int seed) {
    v.Number = 1234;
    Fill(v.Line, seed);
    Fill(v.Place, seed + 3);
    Fill(v.Label, seed + 8);
    Fill(v.Located, seed + 9);
}
// Entry and Feature both exceed 16 bits and differ from each other: seed 4 gives 0x10004 and
// 0x20004.
inline void Fill(DRFeatureKey& v, int seed) {
    v = {static_cast<uint16_t>(seed), 0x10000u + static_cast<uint32_t>(seed), 0x20000u + static_cast<uint32_t>(seed)};
}
inline void Fill(DRFeatureEntry& v, int seed) {
    Fill(v.Key, seed);
    Fill(v.Text1, seed + 1);
    Fill(v.Text2, seed + 2);
    Fill(v.Number, seed + 3);
}
inline void Fill(DRFeatureService& v, int seed) {
    Fill(v.Name, seed);
    v.Value = 0xC3;
    Fill(v.Text, seed + 1);
    v.Symbol = 0xFEDCBA98u;
    // Only the last of the three items is filled, so the two default ones before it must also come
    // back, and in their places.
    v.List.resize(3);
    Fill(v.List[2], seed + 2);
}
inline void Fill(DRFeatureDetails& v, int seed) {
    Fill(v.Text1, seed);
    Fill(v.Text2, seed + 1);
    Fill(v.Text3, seed + 2);
    Fill(v.Handle, seed + 3);
    Fill(v.Position, seed + 4);
    // Kind does not travel either: Same expects kDRFeatureDetailsKind in the value read back,
    // whatever is set here.
    v.Kind = 99;
    v.Services.resize(2);
    Fill(v.Services[0], seed + 5);
    Fill(v.Services[1], seed + 8);
}
// Changes exactly the three things that AsBuilt inspects, to show that none of them travels. Keep
// the two functions in step.
template <typename R>
void FillReport(R& v, int seed) {
    Fill(v.Text, seed);
    v.HeadCount = 1;
    v.Body[3][1] = 9;
}
inline void Fill(DRReport1Record& v, int seed) {
    FillReport(v, seed);
}
inline void Fill(DRReport2Record& v, int seed) {
    FillReport(v, seed);
}
// Overloads for plain number types must stand above this template, because argument-dependent
// lookup cannot find later ones for built-in types.
template <typename T>
inline void Fill(std::vector<T>& v, int seed) {
    v.resize(2);
    Fill(v[0], seed);
    // The step of 20 exceeds the largest offset used by the records above, seed + 12 in
    // DRTextSearchHit, so the two items do not share seeds.
    Fill(v[1], seed + 20);
}
inline void Fill(DRNamedListHitList& v, int seed) {
    Fill(v.entries, seed);
}
inline void Fill(DRMapFeatureHitList& v, int seed) {
    Fill(v.hits, seed);
}

// Equal on the wire; a field that does not travel must come back as built.
template <typename T>
requires std::is_arithmetic_v<T>
inline bool Same(const T& a, const T& b) {
    // Floating-point values are compared exactly, without a tolerance, so a sample must not be
    // NaN, which never equals itself.
    return a == b;
}
inline bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
inline bool Same(const MessageAddress& a, const MessageAddress& b) {
    return a == b;
}
inline bool Same(const ResourceHandle& a, const ResourceHandle& b) {
    return a.Slot() == b.Slot() && a.Sequence() == b.Sequence() && a.Registry() == b.Registry();
}
inline bool Same(const MPosition& a, const MPosition& b) {
    return a.MLat == b.MLat && a.MLon == b.MLon;
}
inline bool Same(const RPosition& a, const RPosition& b) {
    return a.RLat == b.RLat && a.RLon == b.RLon;
}
inline bool Same(const MapView& a, const MapView& b) {
    // Only these eight members count; a difference in any other member of the view would pass
    // unnoticed.
    return std::tie(a.MinLat, a.MinLon, a.MaxLat, a.MaxLon, a.PixelWidth, a.PixelHeight, a.UnitsPerPixel,
                    a.LayeringScale) == std::tie(b.MinLat, b.MinLon, b.MaxLat, b.MaxLon, b.PixelWidth, b.PixelHeight,
                                                 b.UnitsPerPixel, b.LayeringScale);
}
// Declared ahead of its definition because the list overloads below are not templates and see only
// what is declared before them.
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b);
inline bool Same(const DRPositionList& a, const DRPositionList& b) {
    return Same(a.positions, b.positions);
}
inline bool Same(const DRWaypointDistance& a, const DRWaypointDistance& b) {
    return Same(a.Name, b.Name) && a.Number == b.Number && a.Distance == b.Distance && a.Bearing == b.Bearing;
}
inline bool Same(const DRWaypointDistanceList& a, const DRWaypointDistanceList& b) {
    return Same(a.entries, b.entries);
}
inline bool Same(const DRNamedListPosition& a, const DRNamedListPosition& b) {
    return a.Library == b.Library && a.List == b.List && a.Entry == b.Entry;
}
inline bool Same(const DRNamedListHit& a, const DRNamedListHit& b) {
    return Same(a.Name, b.Name) && Same(a.First, b.First) && Same(a.Feature, b.Feature) && a.Count == b.Count &&
           a.SamePlace == b.SamePlace;
}
inline bool Same(const DRMapFeatureHit& a, const DRMapFeatureHit& b) {
    return Same(a.Name, b.Name) && Same(a.Feature, b.Feature) && a.Distance == b.Distance && a.Bearing == b.Bearing;
}
inline bool Same(const DRNamedListHitList& a, const DRNamedListHitList& b) {
    return Same(a.entries, b.entries);
}
inline bool Same(const DRMapFeatureHitList& a, const DRMapFeatureHitList& b) {
    return Same(a.hits, b.hits);
}
inline bool Same(const DRIndexKey& a, const DRIndexKey& b) {
    return a.Library == b.Library && a.Entry == b.Entry;
}
inline bool Same(const DRNameRecord& a, const DRNameRecord& b) {
    return Same(a.Name, b.Name) && Same(a.Second, b.Second) && a.Code1 == b.Code1 && a.Code2 == b.Code2;
}
inline bool Same(const DRIndexEntry& a, const DRIndexEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Position, b.Position) && a.Libraries == b.Libraries;
}
inline bool Same(const DRCompoundName& a, const DRCompoundName& b) {
    return Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Text3, b.Text3) && Same(a.Text4, b.Text4) &&
           a.Number == b.Number;
}
inline bool Same(const DRCompoundNameFilter& a, const DRCompoundNameFilter& b) {
    return a.AnyNumber == b.AnyNumber && Same(a.Place, b.Place) && a.AnyText == b.AnyText && Same(a.Text, b.Text);
}
inline bool Same(const DRCompoundIndexEntry& a, const DRCompoundIndexEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Position, b.Position) && a.Libraries == b.Libraries;
}
// The arguments are not interchangeable: a is the value sent and b the one read back. Crossing is
// checked in b alone, against a default position.
inline bool Same(const DRTextSearchHit& a, const DRTextSearchHit& b) {
    return Same(a.First, b.First) && Same(a.Second, b.Second) && Same(a.Place, b.Place) && Same(a.Label, b.Label) &&
           Same(b.Crossing, MPosition{});
}
inline bool Same(const DRNameSearchHit& a, const DRNameSearchHit& b) {
    return Same(a.Line, b.Line) && Same(a.Place, b.Place) && Same(a.Label, b.Label) && Same(a.Start, b.Start);
}
inline bool Same(const DRNumberSearchHit& a, const DRNumberSearchHit& b) {
    return a.Number == b.Number && Same(a.Line, b.Line) && Same(a.Place, b.Place) && Same(a.Label, b.Label) &&
           Same(a.Located, b.Located);
}
inline bool Same(const DRFeatureKey& a, const DRFeatureKey& b) {
    return a.Library == b.Library && a.Entry == b.Entry && a.Feature == b.Feature;
}
inline bool Same(const DRFeatureEntry& a, const DRFeatureEntry& b) {
    return Same(a.Key, b.Key) && Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Number, b.Number);
}
inline bool Same(const DRFeatureService& a, const DRFeatureService& b) {
    return Same(a.Name, b.Name) && a.Value == b.Value && Same(a.Text, b.Text) && a.Symbol == b.Symbol &&
           Same(a.List, b.List);
}
// Here too b must be the value read back, since a.Kind holds the sample's 99 and is left out of
// the comparison.
inline bool Same(const DRFeatureDetails& a, const DRFeatureDetails& b) {
    return Same(a.Text1, b.Text1) && Same(a.Text2, b.Text2) && Same(a.Text3, b.Text3) && Same(a.Handle, b.Handle) &&
           Same(a.Position, b.Position) && b.Kind == kDRFeatureDetailsKind && Same(a.Services, b.Services);
}
// True when the record still has its constructed values: empty text, the given head count and a
// zero in the one body cell that FillReport changes.
template <typename R>
bool AsBuilt(const R& r, uint32_t head) {
    return CellStringLength(r.Text) == 0 && r.HeadCount == head && r.Body[3][1] == 0;
}
// The sent record is ignored, since its contents must not arrive. A new record of this type has a
// head count of 5, where FillReport wrote 1.
inline bool Same(const DRReport1Record&, const DRReport1Record& b) {
    return AsBuilt(b, 5);
}
inline bool Same(const DRReport2Record&, const DRReport2Record& b) {
    // This record type starts with a head count of 11, not 5.
    return AsBuilt(b, 11);
}
template <typename T>
inline bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    // Sizes are compared first because the loop indexes b by the length of a. Two empty lists are
    // equal.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Keep the order sent, then read back: the overloads for text hits, feature details and
        // reports depend on it.
        if (!Same(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace qp::testing
