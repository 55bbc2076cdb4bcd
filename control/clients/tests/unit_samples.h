// Sample values for the fields of the unit modules' messages, and how two of
// them compare, for the round trips of codec_round_trip.h: Fill gives a field
// a value from its seed (distinct per field, so that two fields swapped on the
// wire show) and Same compares a field sent with the one read back.
// ExpectRoundTrip<Class>() runs one class's round trip with them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>

#include "control/clients/audio_list.h"
#include "control/clients/eg_client.h"
#include "control/clients/gp_client.h"
#include "control/clients/nv_client.h"
#include "control/clients/serial_records.h"
#include "control/clients/sn_records.h"
#include "control/clients/window_records.h"
#include "control/runtime/directory/tests/codec_round_trip.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {

// Supplies the two halves a class's round trip needs: Fill overloads that turn a seed into a
// field's value, and Same overloads that compare the field sent with the one read back.
// ExpectRoundTrip at the end hands both to ExpectCodecRoundTrip as generic lambdas, so overload
// resolution picks the pair by the field's type. Overloads for records call those for their parts,
// and a type with no Same of its own falls to the template that uses ==. A new overload has to
// stand above ExpectRoundTrip, because for built-in types its lambdas see just what was declared
// before them.
inline void Fill(uint8_t& v, int seed) {
    v = static_cast<uint8_t>(seed % 2);
}
// The top bit is set and the two bytes differ for small seeds, so a wrong sign extension or byte
// order shows: seed 3 gives 0x8103.
inline void Fill(uint16_t& v, int seed) {
    v = static_cast<uint16_t>(0x8100 + seed);
}
// Seed 3 gives 0x81000003, which loses its top half if a codec writes 16 bits.
inline void Fill(uint32_t& v, int seed) {
    v = 0x81000000u + static_cast<uint32_t>(seed);
}
// Survives 16 bits on the wire.
inline void Fill(int32_t& v, int seed) {
    // Seed 3 gives -5, which is 0xFFFB in 16 bits; it comes back as -5 only if the reader extends
    // the sign.
    v = -2 - seed;
}
inline void Fill(float& v, int seed) {
    v = 12.5f + static_cast<float>(seed);
}
// A NaN with a payload: only its bits can tell it arrived whole.
inline void Fill(double& v, int seed) {
    // Seed 3 gives the bits 0x7FF8000000000003. A NaN is unequal to itself under ==, so this value
    // depends on the bitwise Same for double.
    v = std::bit_cast<double>(0x7FF8000000000000ull + static_cast<uint64_t>(seed));
}
inline void Fill(CellString& v, int seed) {
    // There are just two texts, chosen by the seed's parity, so two string fields show a swap when
    // one seed is even and the other odd.
    v = CellStringFromText(seed % 2 == 0 ? "Unit|1|\x41" : "serial 42", -1);
}
inline void Fill(MessageAddress& v, int seed) {
    v = {{0x0102, 0x03040506}, {static_cast<uint16_t>(seed), 0x0708}};
}
inline void Fill(DateTime& v, int seed) {
    v = {static_cast<uint16_t>(seed), 59, 23, 31, 12, 2004};
}
// Seed 3 gives -3 and 3000; the two parts coincide at seed 0.
inline void Fill(MPosition& v, int seed) {
    v = {-seed, seed * 1000};
}
inline void Fill(TaskId& v, int seed) {
    v = {static_cast<uint16_t>(seed), 0xFFFE};
}
inline void Fill(ComponentVersion& v, int seed) {
    v = {static_cast<uint16_t>(seed), 2, 0xFFFF};
}
inline void Fill(WindowTypeId& v, int seed) {
    v = {static_cast<uint32_t>(seed), 0xFFFFFFFFu, 7};
}
inline void Fill(WindowAddress& v, int seed) {
    Fill(v.Owner, seed);
    v.WindowID = 0xC0000000u + static_cast<uint32_t>(seed);
}
inline void Fill(WindowDescriptor& v, int seed) {
    // Resource is left untouched, since Same accepts a descriptor only when both handles are
    // empty.
    Fill(v.Address, seed);
}
// A handle stays empty: one that names a resource would register a hold
// while it is written.
inline void Fill(ResourceHandle&, int) {}
inline void Fill(WindowPair& v, int seed) {
    // For a whole seed -seed and seed + 1 cannot be equal, so swapped halves show: seed 3 gives -3
    // and 4.
    v = {static_cast<int16_t>(-seed), static_cast<int16_t>(seed + 1)};
}
inline void Fill(SymbolList& v, int seed) {
    // The count has to match the length of the array made on the next line, since readers of the
    // list go by it.
    v.NumSymbols = 2;
    v.Symbols = CountedArrayNew<SymbolID>(2);
    v.Symbols[0] = static_cast<SymbolID>(seed);
    v.Symbols[1] = 0xFFFFFFFFu;
}
inline void Fill(WordList& v, int seed) {
    // The 2 is the length of the array; Same for WordList looks at exactly those two words, so a
    // longer sample needs a change there too.
    v = {static_cast<uint16_t>(seed), 2, 0xFFFF, CountedArrayNew<uint16_t>(2)};
    v.Words[0] = 0x8000;
    v.Words[1] = static_cast<uint16_t>(seed);
}
inline void Fill(SEOption19Settings& v, int seed) {
    v = {-seed, 1, -2, 0.5f + static_cast<float>(seed)};
}
inline void Fill(SEOption20Settings& v, int seed) {
    // The blocks have opposite seeds and opposite flags except the last, which is 1 in both, so
    // exchanging the blocks shows even at seed 0.
    v.Block1 = {-seed, 1, 0, 1, 0, 1};
    v.Block2 = {seed, 0, 1, 0, 1, 1};
}
inline void Fill(SoundOptions& v, int seed) {
    v = {0, 1, static_cast<uint16_t>(seed), -2};
}
inline void Fill(GPOption81Setting& v, int seed) {
    v = {-2 - seed, 0xFFFF, 1, 0x80000000u, static_cast<uint32_t>(seed), 0xFFFFFFFFu};
}
inline void Fill(U16Pair& v, int seed) {
    v = {static_cast<uint16_t>(seed), static_cast<uint16_t>(0xFF00 + seed)};
}
inline void Fill(SNOption5Record& v, int) {
    // The seed is not used: two fields of this type in one message would hold equal values, and
    // swapping them would go unnoticed.
    v = {0, 1, 0, 1};
}
inline void Fill(SNOption6Record& v, int seed) {
    v = {static_cast<uint16_t>(seed), 0, -1, 0x7FFF};
}
inline void Fill(SNOption7Record& v, int seed) {
    v = {0, static_cast<uint16_t>(seed), -1.5f, 2.25f, 0, 1e-3f};
}
inline void Fill(SNOption16Record& v, int) {
    v.Flags = {1, 0, 1, 1, 0, 1};
}
inline void Fill(SNColorTable& v, int seed) {
    v.BlacklineWidth = static_cast<uint16_t>(seed);
    v.BlacklineColor = 200;
    v.NoEchoColor = 7;
    for (size_t i = 0; i < v.Entries.size(); ++i) {
        // Entry 5 is {5, 250, 15}. The casts keep the low eight bits, so an index of 86 would give
        // 258 and store 2 in the third place.
        v.Entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)};
    }
}
inline void Fill(SNColorModeTables& v, int seed) {
    for (SNColorTable& table : v.Tables) {
        // The seed is a local copy that moves on per table: from seed 3 the first table gets
        // BlacklineWidth 3 and the next 4. The rest of the tables is identical, so that width
        // alone tells them apart.
        Fill(table, seed++);
    }
}
inline void Fill(SNRangeCells& v, int seed) {
    // The 3 before the inner braces goes with the three cells listed in them; change the two
    // together.
    v = {9, 0xA1A2, 0xB1B2, 1.0f, 80.5f, 3, {1, 2, static_cast<uint8_t>(seed)}, 1};
}
inline void Fill(SNWordQuad& v, int) {
    v = {1, 2, 3, 4};
}
inline void Fill(EGOption9Settings& v, int) {
    v = {1, 11.0f, 0, 22.0f, 1, 33.0f, 44.0f, 1};
}
inline void Fill(EGOption10Settings& v, int seed) {
    v = {0x81000000u + static_cast<uint32_t>(seed), 0xFFFE};
}
inline void Fill(EGLogSettings& v, int seed) {
    v = {1, 5, CellStringFromText("sonar.log", -1), static_cast<uint32_t>(seed), 6};
}
inline void Fill(EGOption24Settings& v, int seed) {
    v = {1, -0.5 - seed, 0, 1.5, 1, 2.5, 0};
}
inline void Fill(EGTimerSettings& v, int seed) {
    v = {1, 0, 0x81000000u + static_cast<uint32_t>(seed)};
}
// Only the time of day travels; the date stays the record's own.
inline void Fill(EGOption40Settings& v, int seed) {
    v.Flag = 1;
    v.Time.second = static_cast<uint16_t>(seed);
    v.Time.minute = 59;
    v.Time.hour = 23;
}
inline void Fill(EGOption41Settings& v, int seed) {
    v = {1, 4.25 + seed};
}
inline void Fill(EGOption42Settings& v, int seed) {
    // The last value is negative zero, which == cannot tell from 0.0; Same compares it by bits, so
    // a lost sign fails.
    v = {static_cast<uint32_t>(seed), 1.5, -2.5, 3.5, 0xFFFFFFFFu, -0.0};
}
inline void Fill(EGOption43Settings& v, int seed) {
    v = {0, 0x81000000u + static_cast<uint32_t>(seed), 5, 0.125};
}
inline void Fill(EGOption76Settings& v, int) {
    v = {1, 0, 1, 1};
}
inline void Fill(EGOption86Settings& v, int seed) {
    v = {-0.5, static_cast<uint32_t>(seed)};
}
// A new list of the items in order.
inline void Fill(RPosition& v, int seed) {
    Fill(v.RLat, seed);
    v.RLon = -1.5 - seed;
}
inline void Fill(GPSFixRecord& v, int seed) {
    // The empty braces hold the place of Position, which is filled afterwards: filled first, it
    // would be wiped by this assignment of the whole record.
    v = {1, 0, 1, 0, 1, 1, {}, 1.0, 2.0, 3.0, 4.0, 0xFFFFFFFFu - static_cast<uint32_t>(seed)};
    Fill(v.Position, seed);
}
inline void Fill(GPChannels& v, int seed) {
    for (size_t i = 0; i < v.size(); ++i) {
        // Both numbers grow with the index, so channels out of order show: seed 3 gives channel 2
        // the values 5 and 0xFF02.
        v[i] = {1, static_cast<uint8_t>(i % 2), 0, static_cast<uint16_t>(seed + i), static_cast<uint16_t>(0xFF00 + i)};
    }
}
inline void Fill(GPVisibleSatellites& v, int seed) {
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = {static_cast<uint16_t>(seed + i), 10.0 * static_cast<double>(i), -1.0};
    }
}
inline void Fill(GPOption23Setting& v, int seed) {
    v.Values = {1.0, -2.0, 3.0, static_cast<double>(seed), 5.0};
    v.Flags = {1, 0};
}
inline void Fill(NVNavRecord& v, int seed) {
    Fill(v.Fix, seed);
    v.NavCalculationOn = 1;
    double next = 5.0;
    // The seven values run from 5.0 to 11.0 in this order, so two of them exchanged on the wire do
    // not match.
    for (double* value : {&v.DistanceToGo, &v.Bearing, &v.ReverseBearing, &v.Course, &v.CrossTrackError,
                          &v.CourseDistance, &v.VelocityMadeGood}) {
        *value = next++;
    }
    v.EstimatedTimeEnroute = 0x80000000u + static_cast<uint32_t>(seed);
}
inline void Fill(NVValuesRecord& v, int seed) {
    v = {0.5, static_cast<uint32_t>(seed), 0xFFFFFFFFu, -0.5};
}

inline CountedPtr<AudioList> ListOf(std::initializer_list<CountedPtr<AudioItem>> items) {
    CountedPtr<AudioList> list = CountedNew<AudioList>();
    for (const CountedPtr<AudioItem>& item : items) {
        // The pointers in the initializer list keep the items alive during the loop, so the raw
        // pointer handed over is valid for the call.
        list->Append(item.Get());
    }
    return list;
}
// One item of every type, with values from the seed.
inline void Fill(CountedPtr<AudioList>& v, int seed) {
    const auto s = static_cast<uint16_t>(seed);
    // The types stand out of numeric order, 3, 0, 1, 2, 4, so a list that came back sorted would
    // fail; the item of type 1 is given no values.
    v = ListOf({NewAudioItem(3, {s, 2, 3, 4, 0xFFFF}), NewAudioItem(0, {s, 0x8000}), NewAudioItem(1),
                NewAudioItem(2, {s}), NewAudioItem(4, {7, s, 9})});
}

inline bool Same(const float& a, const float& b) {
    // Comparing bits makes a NaN match itself and keeps 0.0 and -0.0 apart, both unlike ==.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
inline bool Same(const double& a, const double& b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
inline bool Same(const CellString& a, const CellString& b) {
    return CellStringEqual(a, b);
}
inline bool Same(const MPosition& a, const MPosition& b) {
    return MPositionEquals(a, b);
}
inline bool Same(const TaskId& a, const TaskId& b) {
    return a.slot == b.slot && a.generation == b.generation;
}
inline bool Same(const ResourceHandle& a, const ResourceHandle& b) {
    // Two handles that name the same resource count as different here; the samples leave handles
    // empty, so a match means that none appeared on the way.
    return a.IsEmpty() && b.IsEmpty();
}
inline bool Same(const WindowDescriptor& a, const WindowDescriptor& b) {
    return Same(a.Resource, b.Resource) && a.Address == b.Address;
}
inline bool Same(const SymbolList& a, const SymbolList& b) {
    if (a.NumSymbols != b.NumSymbols) {
        return false;
    }
    // The counts are equal by now, so one bound serves both lists; with a count of zero or less
    // there is nothing to compare and the lists match.
    for (int32_t i = 0; i < a.NumSymbols; ++i) {
        if (SymbolListAt(a, i) != SymbolListAt(b, i)) {
            return false;
        }
    }
    return true;
}
inline bool Same(const WordList& a, const WordList& b) {
    return a.ValueA == b.ValueA && a.Count == b.Count && a.ValueB == b.ValueB && WordListAt(a, 0) == WordListAt(b, 0) &&
           WordListAt(a, 1) == WordListAt(b, 1);
}
inline bool Same(const U16Pair& a, const U16Pair& b) {
    return a.first == b.first && a.second == b.second;
}
inline bool Same(const SNRangeCells& a, const SNRangeCells& b) {
    // RangeCells is compared as a whole, not just up to CellCount, while the two limits go through
    // Same to be compared by bits.
    return std::tie(a.RangeCellCutoffUsed, a.Trailing1, a.Trailing2, a.CellCount, a.RangeCells, a.TableIs50kHz) ==
               std::tie(b.RangeCellCutoffUsed, b.Trailing1, b.Trailing2, b.CellCount, b.RangeCells, b.TableIs50kHz) &&
           Same(a.UpperLimit, b.UpperLimit) && Same(a.LowerLimit, b.LowerLimit);
}
inline bool Same(const EGLogSettings& a, const EGLogSettings& b) {
    return std::tie(a.Flag, a.Value1, a.Value2, a.Value3) == std::tie(b.Flag, b.Value1, b.Value2, b.Value3) &&
           Same(a.FileName, b.FileName);
}
inline bool Same(const EGOption42Settings& a, const EGOption42Settings& b) {
    return a.Value1 == b.Value1 && a.Value5 == b.Value5 && Same(a.Value2, b.Value2) && Same(a.Value3, b.Value3) &&
           Same(a.Value4, b.Value4) && Same(a.Value6, b.Value6);
}
// Item for item, type and values.
inline bool Same(const CountedPtr<AudioList>& a, const CountedPtr<AudioList>& b) {
    // Two null lists do not match either, so a list that was not read back cannot pass as equal to
    // one that was not filled.
    if (!a || !b || a->Count() != b->Count()) {
        return false;
    }
    // The loop tests x alone; the equal counts checked above are what keep y from running out
    // first.
    for (const AudioItem *x = a->Next(nullptr), *y = b->Next(nullptr); x != nullptr; x = a->Next(x), y = b->Next(y)) {
        if (x->Type != y->Type || x->Values != y->Values) {
            return false;
        }
    }
    return true;
}
inline bool Same(const RPosition& a, const RPosition& b) {
    return Same(a.RLat, b.RLat) && Same(a.RLon, b.RLon);
}
inline bool Same(const GPSFixRecord& a, const GPSFixRecord& b) {
    // The tied fields use plain ==, which suits the ordinary numbers Fill gives them; a NaN sample
    // there could not match. Position goes through Same.
    return std::tie(a.LeadFlag, a.PositionValid, a.AltitudeValid, a.DGPSUsed, a.SimulatorOn, a.TrailFlag, a.Altitude,
                    a.Speed, a.Track, a.PositionError, a.TrailValue) ==
               std::tie(b.LeadFlag, b.PositionValid, b.AltitudeValid, b.DGPSUsed, b.SimulatorOn, b.TrailFlag,
                        b.Altitude, b.Speed, b.Track, b.PositionError, b.TrailValue) &&
           Same(a.Position, b.Position);
}
inline bool Same(const GPVisibleSatellites& a, const GPVisibleSatellites& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].PRN != b[i].PRN || a[i].Azimuth != b[i].Azimuth || a[i].Elevation != b[i].Elevation) {
            return false;
        }
    }
    return true;
}
// Its fields as bytes, as the stored form and the wire form are.
inline bool Same(const NVNavRecord& a, const NVNavRecord& b) {
    MemoryStream first;
    MemoryStream second;
    // A field that WireNVNavRecord leaves out would not be noticed here, since both records are
    // compared in their written form.
    WireNVNavRecord::Write(first, a);
    WireNVNavRecord::Write(second, b);
    // Given both ends, std::equal also compares the lengths, so a record that is a prefix of the
    // other does not match.
    return std::equal(first.Buffer(), first.Buffer() + first.WritePosition(), second.Buffer(),
                      second.Buffer() + second.WritePosition());
}
inline bool Same(const NVValuesRecord& a, const NVValuesRecord& b) {
    return std::tie(a.Value1, a.Value2, a.Value3, a.Value4) == std::tie(b.Value1, b.Value2, b.Value3, b.Value4);
}
template <typename T>
bool Same(const T& a, const T& b) {
    // The overloads above win over this template for their own types; a type that ends up here
    // needs an == that suits its samples.
    return a == b;
}

template <typename Class>
void ExpectRoundTrip() {
    // The lambdas are needed because a set of overloads cannot be passed as an argument; Fill and
    // Same are chosen inside them for the field at hand.
    ExpectCodecRoundTrip<Class>(
        Class::kModule, [](auto& field, int seed) { Fill(field, seed); },
        [](const auto& a, const auto& b) { return Same(a, b); });
}

}  // namespace qp::testing
