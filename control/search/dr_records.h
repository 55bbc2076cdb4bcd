// The records and lists that the data search module's messages carry to and
// from other hosts: named-list positions and hits, index keys and entries,
// names, compound names and their filter, the text, name and number search
// hits, address points with their details and services, and the two report
// records. Each has one wire form, written and read by its field kind.
//
// Everything read here comes from a peer: a list's count is checked against
// the bytes left in the message before anything is allocated, and a list
// whose elements cannot all be read comes back empty with the stream failed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_fields.h"

namespace qp {

// A code held in 32 bits that travels as its low byte and is read back
// without sign.
struct WireCode8 : FieldKind<uint32_t> {
    static void Write(BinaryStream& s, uint32_t v) { StreamWriteU8(s, static_cast<uint8_t>(v)); }
    static void Read(BinaryStream& s, uint32_t& v);
};

// A status held in 32 bits that travels as its low 16 bits and is read back
// with its sign.
using WireStatus16 = WireEnum16Of<int32_t>;

// One entry of a named list of the open map libraries.
struct DRNamedListPosition {
    uint16_t Library = 0;
    uint16_t List = 0;
    uint32_t Entry = 0;
    friend bool operator==(const DRNamedListPosition&, const DRNamedListPosition&) = default;
};
struct DRNamedListPositionField : RecordKind<DRNamedListPosition, DRNamedListPositionField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.Library));
        f(FieldAs<WireU16>(v.List));
        f(FieldAs<WireU32>(v.Entry));
    }
};

// A name of a named list: its first entry, that entry's feature, how many
// entries carry it and whether they all lie at one place.
struct DRNamedListHit {
    CellString Name;
    DRNamedListPosition First;
    ResourceHandle Feature;
    uint32_t Count = 0;
    uint8_t SamePlace = 0;
};
struct DRNamedListHitField : RecordKind<DRNamedListHit, DRNamedListHitField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Name));
        f(FieldAs<DRNamedListPositionField>(v.First));
        f(FieldAs<DRHandle>(v.Feature));
        f(FieldAs<WireU32>(v.Count));
        f(FieldAs<WireBool>(v.SamePlace));
    }
};

// A map feature found by a search, with its distance (nautical miles) and
// initial bearing (radians) from the reference position.
struct DRMapFeatureHit {
    CellString Name;
    ResourceHandle Feature;
    float Distance = 0.0f;
    float Bearing = 0.0f;
};
struct DRMapFeatureHitField : RecordKind<DRMapFeatureHit, DRMapFeatureHitField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Name));
        f(FieldAs<DRHandle>(v.Feature));
        f(FieldAs<WireF32>(v.Distance));
        f(FieldAs<WireF32>(v.Bearing));
    }
};

// A row of index A or C (DRIndexKey) or of index B (DRCompoundIndexKey).
struct DRIndexKey {
    uint16_t Library = 0;
    uint32_t Entry = 0;
};
struct DRIndexKeyField : RecordKind<DRIndexKey, DRIndexKeyField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.Library));
        f(FieldAs<WireU32>(v.Entry));
    }
};
using DRCompoundIndexKey = DRIndexKey;
using DRCompoundIndexKeyField = DRIndexKeyField;

// A key of the street name and label indexes; each code travels as a byte.
struct DRNameRecord {
    CellString Name;
    CellString Second;
    uint32_t Code1 = 0;
    uint32_t Code2 = 0;
};
struct DRNameRecordField : RecordKind<DRNameRecord, DRNameRecordField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Name));
        f(FieldAs<WireText>(v.Second));
        f(FieldAs<WireCode8>(v.Code1));
        f(FieldAs<WireCode8>(v.Code2));
    }
};

struct DRIndexEntry {
    DRNameRecord Key;
    DRIndexKey Position;
    // Libraries whose index holds the same key at that row.
    uint32_t Libraries = 0;
};
struct DRIndexEntryField : RecordKind<DRIndexEntry, DRIndexEntryField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRNameRecordField>(v.Key));
        f(FieldAs<DRIndexKeyField>(v.Position));
        f(FieldAs<WireU32>(v.Libraries));
    }
};

// A place: four texts and a number that the map library keeps in 24 bits.
struct DRCompoundName {
    CellString Text1;
    CellString Text2;
    CellString Text3;
    CellString Text4;
    uint32_t Number = 0;
};
struct DRCompoundNameField : RecordKind<DRCompoundName, DRCompoundNameField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Text1));
        f(FieldAs<WireText>(v.Text2));
        f(FieldAs<WireText>(v.Text3));
        f(FieldAs<WireText>(v.Text4));
        f(FieldAs<WireU32>(v.Number));
    }
};

struct DRCompoundNameFilter {
    uint8_t AnyNumber = 0;
    DRCompoundName Place;
    uint8_t AnyText = 0;
    CellString Text;
};
struct DRCompoundNameFilterField : RecordKind<DRCompoundNameFilter, DRCompoundNameFilterField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.AnyNumber));
        f(FieldAs<DRCompoundNameField>(v.Place));
        f(FieldAs<WireBool>(v.AnyText));
        f(FieldAs<WireText>(v.Text));
    }
};

struct DRCompoundIndexEntry {
    DRCompoundName Key;
    DRCompoundIndexKey Position;
    uint32_t Libraries = 0;
};
struct DRCompoundIndexEntryField : RecordKind<DRCompoundIndexEntry, DRCompoundIndexEntryField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRCompoundNameField>(v.Key));
        f(FieldAs<DRCompoundIndexKeyField>(v.Position));
        f(FieldAs<WireU32>(v.Libraries));
    }
};

// Where two named lines cross. The crossing stays on the host that found it:
// a reader leaves it as constructed.
struct DRTextSearchHit {
    DRNameRecord First;
    DRNameRecord Second;
    DRCompoundName Place;
    CellString Label;
    MPosition Crossing;
};
struct DRTextSearchHitField : RecordKind<DRTextSearchHit, DRTextSearchHitField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRNameRecordField>(v.First));
        f(FieldAs<DRNameRecordField>(v.Second));
        f(FieldAs<DRCompoundNameField>(v.Place));
        f(FieldAs<WireText>(v.Label));
    }
};

// A line of a name. On the wire the line comes last, after its start.
struct DRNameSearchHit {
    DRNameRecord Line;
    DRCompoundName Place;
    CellString Label;
    MPosition Start;
};
struct DRNameSearchHitField : RecordKind<DRNameSearchHit, DRNameSearchHitField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRCompoundNameField>(v.Place));
        f(FieldAs<WireText>(v.Label));
        f(FieldAs<DRPosition>(v.Start));
        f(FieldAs<DRNameRecordField>(v.Line));
    }
};

// A house number located on a line.
struct DRNumberSearchHit {
    uint32_t Number = 0;
    DRNameRecord Line;
    DRCompoundName Place;
    CellString Label;
    MPosition Located;
};
struct DRNumberSearchHitField : RecordKind<DRNumberSearchHit, DRNumberSearchHitField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU32>(v.Number));
        f(FieldAs<DRNameRecordField>(v.Line));
        f(FieldAs<DRCompoundNameField>(v.Place));
        f(FieldAs<WireText>(v.Label));
        f(FieldAs<DRPosition>(v.Located));
    }
};

// An address point: its library, its row of index C and its place in that row.
struct DRFeatureKey {
    uint16_t Library = 0;
    uint32_t Entry = 0;
    uint32_t Feature = 0;
};
struct DRFeatureKeyField : RecordKind<DRFeatureKey, DRFeatureKeyField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.Library));
        f(FieldAs<WireU32>(v.Entry));
        f(FieldAs<WireU32>(v.Feature));
    }
};

struct DRFeatureEntry {
    DRFeatureKey Key;
    CellString Text1;
    CellString Text2;
    // Label number 1 as decimal text.
    CellString Number;
};
struct DRFeatureEntryField : RecordKind<DRFeatureEntry, DRFeatureEntryField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRFeatureKeyField>(v.Key));
        f(FieldAs<WireText>(v.Text1));
        f(FieldAs<WireText>(v.Text2));
        f(FieldAs<WireText>(v.Number));
    }
};

// How many elements an element kind takes at least on the wire: what its
// empty element writes (texts and lists are shortest empty).
template <typename Kind>
[[nodiscard]] uint32_t DRLeastWireBytes();

// A list: its count (i16, or i32 when Wide), then the elements. A count of 0
// or less carries none. Read from a peer, a count that the bytes left cannot
// hold fails the stream; a list that fails comes back empty.
template <typename ElementKind, bool Wide = false>
struct DRListKind : FieldKind<std::vector<typename ElementKind::type>> {
    using Element = typename ElementKind::type;
    static void Write(BinaryStream& s, const std::vector<Element>& v);
    static void Read(BinaryStream& s, std::vector<Element>& v);
};

// A selection window's names, in ascending name order.
struct DRNamedListHitList {
    std::vector<DRNamedListHit> entries;
};
struct DRNamedListHitListField : FieldKind<DRNamedListHitList> {
    static void Write(BinaryStream& s, const DRNamedListHitList& v) { DRListKind<DRNamedListHitField>::Write(s, v.entries); }
    static void Read(BinaryStream& s, DRNamedListHitList& v) { DRListKind<DRNamedListHitField>::Read(s, v.entries); }
};
// The map features a search found, nearest first.
struct DRMapFeatureHitList {
    std::vector<DRMapFeatureHit> hits;
};
struct DRMapFeatureHitListField : FieldKind<DRMapFeatureHitList> {
    static void Write(BinaryStream& s, const DRMapFeatureHitList& v) { DRListKind<DRMapFeatureHitField>::Write(s, v.hits); }
    static void Read(BinaryStream& s, DRMapFeatureHitList& v) { DRListKind<DRMapFeatureHitField>::Read(s, v.hits); }
};
using DRIndexEntryList = DRListKind<DRIndexEntryField>;
using DRCompoundIndexEntryList = DRListKind<DRCompoundIndexEntryField>;
using DRTextSearchHitList = DRListKind<DRTextSearchHitField>;
using DRNameSearchHitList = DRListKind<DRNameSearchHitField>;
using DRNumberSearchHitList = DRListKind<DRNumberSearchHitField>;
using DRFeatureEntryList = DRListKind<DRFeatureEntryField, true>;
using DRTextList = DRListKind<WireText, true>;

// A service of an address point with its list of texts.
struct DRFeatureService {
    CellString Name;
    uint8_t Value = 0;
    CellString Text;
    uint32_t Symbol = 0;
    std::vector<CellString> List;
};
struct DRFeatureServiceField : RecordKind<DRFeatureService, DRFeatureServiceField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Name));
        f(FieldAs<WireU8>(v.Value));
        f(FieldAs<WireText>(v.Text));
        f(FieldAs<WireU32>(v.Symbol));
        f(FieldAs<DRTextList>(v.List));
    }
};

// The details of an address point. Its kind word stays on the host that made
// them: a reader leaves it as constructed.
inline constexpr uint32_t kDRFeatureDetailsKind = 7;
struct DRFeatureDetails {
    CellString Text1;
    CellString Text2;
    CellString Text3;
    ResourceHandle Handle;
    MPosition Position;
    uint32_t Kind = kDRFeatureDetailsKind;
    std::vector<DRFeatureService> Services;
};
struct DRFeatureDetailsField : RecordKind<DRFeatureDetails, DRFeatureDetailsField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireText>(v.Text1));
        f(FieldAs<WireText>(v.Text2));
        f(FieldAs<WireText>(v.Text3));
        f(FieldAs<DRHandle>(v.Handle));
        f(FieldAs<DRPosition>(v.Position));
        f(FieldAs<DRListKind<DRFeatureServiceField, true>>(v.Services));
    }
};

// The two report records. Nothing in this system fills them, and they do not
// cross a link: their writers and readers write and read nothing.
struct DRReport1Record {
    CellString Text;
    uint32_t HeadCount = 5;
    std::array<std::array<uint32_t, 3>, 5> Head{};
    uint32_t BodyCount = 0;
    std::array<std::array<uint32_t, 3>, 640> Body{};
    std::array<std::array<uint32_t, 3>, 2> Tail{};
};
struct DRReport2Record {
    CellString Text;
    uint32_t HeadCount = 11;
    std::array<std::array<uint32_t, 4>, 11> Head{};
    uint32_t BodyCount = 640;
    std::array<std::array<uint32_t, 4>, 640> Body{};
    std::array<std::array<uint32_t, 4>, 2> Tail{};
};
template <typename T>
struct DRNotCarried : FieldKind<T> {
    static void Write(BinaryStream&, const T&) {}
    static void Read(BinaryStream&, T&) {}
};
using DRReport1Field = DRNotCarried<DRReport1Record>;
using DRReport2Field = DRNotCarried<DRReport2Record>;

}  // namespace qp
