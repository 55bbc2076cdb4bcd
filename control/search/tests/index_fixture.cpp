/*
 * Builds map libraries holding street name, label and address indexes, and keeps beside each a
 * plain list of what those indexes should yield. MakeIndexLibrary sorts a layout and fills both
 * the library and its WrittenIndexes; AddIndexLibrary opens the library in the service and stores
 * the layout and the lists under the same number. Merged then sorts together the lists of the
 * libraries that ModelTakesPart admits, which gives the order the requests are checked against.
 * The vectors layouts, written and service->libraries must grow in step, or the model's positions
 * name the wrong library.
 */
#include "control/search/tests/index_fixture.h"

#include <algorithm>
#include <numeric>

#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/text/collation.h"

namespace qp::testing {
namespace {

// The model's own orders, as the indexes are sorted.
int Cmp(const std::string& a, const std::string& b) {
    const int32_t c = CellStringCompare(Cells(a), Cells(b), kCollateWhole);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first difference decides, in the order name, second text, code1, code2: {"Bay", "Rd"} with
// code1 2 comes before {"Bay", "St"} with code1 0.
int StreetOrder(const TestStreet& a, const TestStreet& b) {
    if (int c = Cmp(a.name, b.name)) return c;
    if (int c = Cmp(a.second, b.second)) return c;
    if (a.code1 != b.code1) return a.code1 < b.code1 ? -1 : 1;
    if (a.code2 != b.code2) return a.code2 < b.code2 ? -1 : 1;
    return 0;
}

// The fourth text is compared before the third, and t2 is not compared at all, so labels that
// differ only in t2 are equal keys.
int LabelOrder(const TestLabel& a, const TestLabel& b) {
    if (int c = Cmp(a.t1, b.t1)) return c;
    if (int c = Cmp(a.t4, b.t4)) return c;
    if (int c = Cmp(a.t3, b.t3)) return c;
    if (a.number != b.number) return a.number < b.number ? -1 : 1;
    return 0;
}

// Going through TestStreet gives writing and merging one street order. The casts keep only the low
// eight bits, which loses nothing for the records Merged passes, as their codes come from the
// uint8_t fields of TestStreet.
int NameOrder(const DRNameRecord& a, const DRNameRecord& b) {
    return StreetOrder({Text(a.Name), Text(a.Second), static_cast<uint8_t>(a.Code1), static_cast<uint8_t>(a.Code2)},
                       {Text(b.Name), Text(b.Second), static_cast<uint8_t>(b.Code1), static_cast<uint8_t>(b.Code2)});
}

int CompoundOrder(const DRCompoundName& a, const DRCompoundName& b) {
    return LabelOrder({Text(a.Text1), Text(a.Text2), Text(a.Text3), Text(a.Text4), a.Number},
                      {Text(b.Text1), Text(b.Text2), Text(b.Text3), Text(b.Text4), b.Number});
}

// The feature mask must stay in step with MakeIndexLibrary, which sets the symbol, the single
// position and the label on each address point.
maplib::Category AddressCategory() {
    maplib::Category c;
    c.table_name = "ADDRESS";
    c.klass = maplib::kPoint;
    c.major = "Address";
    c.minor = "Points";
    c.upper_scale = 1e6;
    c.layer = 420;
    c.second_layer = 420;
    // Symbol, one position, the label.
    c.feature_mask = 0x002 | 0x010 | 0x100;
    c.prototype_fields = 0x004;
    c.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::PointSymbol> wide;
    wide.upper_scale = 5e5;
    wide.part.fields = 0x100;
    wide.part.symbol = 3;
    maplib::Rule<maplib::PointSymbol> near;
    near.upper_scale = 2e3;
    near.part.fields = 0x100;
    near.part.symbol = 4;
    c.prototype.point_rules = {wide, near};
    return c;
}

maplib::Category StreetLineCategory() {
    maplib::Category c;
    c.table_name = "STREET";
    c.klass = maplib::kLine;
    c.major = "Streets";
    c.upper_scale = 1e6;
    c.layer = 420;
    c.second_layer = 420;
    // Taking part in the nearest-line search.
    c.flags = 4;
    // Vertices, value, street name slots.
    c.feature_mask = 0x020 | 0x040 | 0x200;
    c.prototype_fields = 0x010;
    c.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::DrawStyle> rule;
    rule.upper_scale = 1e6;
    c.prototype.line_rules = {rule};
    return c;
}

}  // namespace

DRNameRecord Street(const std::string& name, const std::string& second, uint32_t code1, uint32_t code2) {
    return {Cells(name), Cells(second), code1, code2};
}

maplib::Library MakeIndexLibrary(const IndexLibraryLayout& layout, WrittenIndexes& written) {
    TestLibraryLayout base;
    base.version = layout.version;
    base.texts = layout.texts;
    maplib::Library library = MakeTestLibrary(base);
    library.name = layout.name;
    library.without_text_tables = layout.without_tables;
    // Read before the push_back, the size is the index the new category is about to get; read
    // after it, the features would refer one category too far.
    const auto address_category = static_cast<uint16_t>(library.categories.size());
    library.categories.push_back(AddressCategory());
    if (!layout.lines.empty()) {
        const auto line_category = static_cast<uint16_t>(library.categories.size());
        library.categories.push_back(StreetLineCategory());
        maplib::CellEntry entry{.category = line_category};
        for (const TestStreetLine& line : layout.lines) {
            maplib::Feature f;
            const maplib::Position from = TestPosition(line.lat, line.lon);
            f.vertices.positions = {from, {from.lat, from.lon + 200}};
            f.value = line.value;
            f.text_indexes = line.slots;
            entry.features.push_back(f);
        }
        // Street lines are read from street maps only.
        library.maps[0].source = 2;
        library.maps[0].root.cells[0].entries.push_back(entry);
    }

    // Indexes are sorted instead of the streets themselves, because order[k] must still lead to
    // the addresses of the same street in the parallel, unsorted layout.addresses.
    std::vector<size_t> order(layout.streets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return StreetOrder(layout.streets[a], layout.streets[b]) < 0; });
    // Slot 0 of the street name index is never used.
    if (!layout.streets.empty()) {
        library.road_names.push_back({"unused slot", "", 0, 0});
    }
    written = WrittenIndexes();
    for (size_t k = 0; k < order.size(); ++k) {
        const TestStreet& s = layout.streets[order[k]];
        library.road_names.push_back({s.name, s.second, s.code1, s.code2});
        // The library gets the name with its line breaks, while the model holds spaces in their
        // place: the requests are expected to answer "Old Road" for a name written as "Old\nRoad".
        std::string name = s.name;
        std::replace(name.begin(), name.end(), '\n', ' ');
        std::replace(name.begin(), name.end(), '\r', ' ');
        written.streets.push_back({Cells(name), Cells(s.second), s.code1, s.code2});
        if (order[k] < layout.addresses.size() && !layout.addresses[order[k]].empty()) {
            maplib::AddressEntry entry;
            // The slot is one more than the sorted place because slot 0 is taken. For streets
            // given as Dale, Ash the order is {1, 0}: Ash gets slot 1 and Dale slot 2.
            entry.street_slot = static_cast<uint32_t>(k + 1);
            for (const TestAddress& a : layout.addresses[order[k]]) {
                maplib::Feature f;
                f.symbol = 65535;
                f.single.positions = {TestPosition(a.lat, a.lon)};
                f.label = {a.text1, a.text2, a.number, a.order, a.services};
                entry.points.push_back({address_category, f});
            }
            library.address_index.push_back(entry);
            // Address entries are appended while walking the sorted streets, so they come out in
            // street key order without a sort of their own, leaving out streets that have no
            // points.
            written.address_keys.push_back(written.streets.back());
            written.address_points.push_back(layout.addresses[order[k]]);
        }
    }

    std::vector<TestLabel> labels = layout.labels;
    std::stable_sort(labels.begin(), labels.end(),
                     [](const TestLabel& a, const TestLabel& b) { return LabelOrder(a, b) < 0; });
    for (const TestLabel& l : labels) {
        library.four_texts.push_back({{l.t1, l.t2, l.t3, l.t4}, l.number});
        // A label with an empty first text goes into the library but not into the model. Model
        // entry numbers thus start at 0 with the first label that has text.
        if (!l.t1.empty()) {
            written.labels.push_back({Cells(l.t1), Cells(l.t2), Cells(l.t3), Cells(l.t4), l.number});
        }
    }
    return library;
}

uint16_t IndexTest::AddIndexLibrary(const IndexLibraryLayout& layout) {
    WrittenIndexes w;
    const uint16_t index = AddLibrary(MakeIndexLibrary(layout, w), layout.name == kBaseMapName ? 0 : 3);
    layouts.push_back(layout);
    written.push_back(w);
    // As the library scan sets it: some open library other than a base map
    // has an address index.
    service->sorted_index = 0;
    for (const CountedPtr<MapLibraryFile>& library : service->libraries) {
        if (library->base_map == 0 && library->sections[11].extent > 1) {
            service->sorted_index = 1;
        }
    }
    return index;
}

// Decides by the layouts and written lists alone, without asking the service, so that a wrong
// choice of libraries in the requests shows up as a difference.
bool IndexTest::ModelTakesPart(char index, size_t l) const {
    const IndexLibraryLayout& layout = layouts[l];
    const bool base = layout.name == kBaseMapName;
    if (layout.version < 3) {
        return false;
    }
    if (index == 'A') {
        return !base && !written[l].streets.empty();
    }
    if (index == 'B') {
        // Labels are served only by libraries with a street name index.
        return !base && !layout.streets.empty() && !written[l].labels.empty();
    }
    // For the address index a base map gives way as soon as one other library of version 3 or
    // later has text tables, even if that library has no address entries. Other libraries are let
    // in regardless, and one without entries adds no rows.
    bool other_has_index = false;
    for (size_t k = 0; k < layouts.size(); ++k) {
        other_has_index |= layouts[k].name != kBaseMapName && layouts[k].version >= 3 && !layouts[k].without_tables;
    }
    return !base || !other_has_index;
}

std::vector<IndexTest::MergedEntry> IndexTest::Merged(char index) const {
    std::vector<MergedEntry> all;
    for (size_t l = 0; l < layouts.size(); ++l) {
        if (!ModelTakesPart(index, l)) {
            continue;
        }
        const WrittenIndexes& w = written[l];
        const size_t n = index == 'A' ? w.streets.size() : index == 'B' ? w.labels.size() : w.address_keys.size();
        for (size_t r = 0; r < n; ++r) {
            MergedEntry e;
            // Entry counts from 0 within the library's written list, so street slot 1 is entry 0
            // here.
            e.position = {static_cast<uint16_t>(l), static_cast<uint32_t>(r)};
            if (index == 'A') e.name = w.streets[r];
            if (index == 'B') e.label = w.labels[r];
            if (index == 'C') e.name = w.address_keys[r];
            all.push_back(e);
        }
    }
    std::stable_sort(all.begin(), all.end(), [&](const MergedEntry& a, const MergedEntry& b) {
        // Equal keys fall back to library, then entry. No two rows share a position, so the order
        // is total, and the first row of a run of equal keys belongs to the lowest library.
        const int c = index == 'B' ? CompoundOrder(a.label, b.label) : NameOrder(a.name, b.name);
        if (c != 0) return c < 0;
        if (a.position.Library != b.position.Library) return a.position.Library < b.position.Library;
        return a.position.Entry < b.position.Entry;
    });
    return all;
}

}  // namespace qp::testing
