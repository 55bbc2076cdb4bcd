// Map libraries with the three name indexes (street names, labels,
// addresses) written with the map library writer, and a brute-force model of
// their merged order over all open libraries that the requests are checked
// against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/search/dr_records.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {

inline constexpr const char* kBaseMapName = "BakRom1";

struct TestStreet {
    std::string name;
    std::string second;
    uint8_t code1 = 0;
    uint8_t code2 = 0;
};

// An address point of a street: its label texts, number and order value, and
// its place in degrees.
struct TestAddress {
    std::string text1;
    std::string text2;
    uint32_t number = 0;
    uint32_t order = 0;
    double lat = 0.0;
    double lon = 0.0;
    // Services: each {name part text numbers, value, text number, list, symbol}.
    std::vector<maplib::ExitEntry> services;
};

struct TestLabel {
    std::string t1, t2, t3, t4;
    uint32_t number = 0;
};

// A street line of the map, from one place to a place 200 units east of it:
// the street search answers its value and its street name slots.
struct TestStreetLine {
    double lat = 0.0;
    double lon = 0.0;
    uint16_t value = 0;
    std::vector<uint32_t> slots;
};

struct IndexLibraryLayout {
    std::string name = "Test";
    uint16_t version = 4;
    // Written sorted by key; each street with addresses gets an address entry.
    std::vector<TestStreet> streets;
    std::vector<std::vector<TestAddress>> addresses;  // parallel to streets; may be shorter
    std::vector<TestLabel> labels;
    std::vector<std::string> texts;
    std::vector<TestStreetLine> lines;
    // Without the text tables the library has no address index at all.
    bool without_tables = false;
};

// What the library was written with, in its own index order.
struct WrittenIndexes {
    std::vector<DRNameRecord> streets;
    std::vector<DRCompoundName> labels;
    // Per address entry: its street's key and its points in order.
    std::vector<DRNameRecord> address_keys;
    std::vector<std::vector<TestAddress>> address_points;
};

[[nodiscard]] maplib::Library MakeIndexLibrary(const IndexLibraryLayout& layout, WrittenIndexes& written);

[[nodiscard]] DRNameRecord Street(const std::string& name, const std::string& second = "", uint32_t code1 = 0,
                                  uint32_t code2 = 0);

class IndexTest : public MapSearchTest {
protected:
    uint16_t AddIndexLibrary(const IndexLibraryLayout& layout);

    // The merged order of one index over the taking-part libraries: the
    // model's own rules, not the reader's.
    struct MergedEntry {
        DRIndexKey position;
        DRNameRecord name;
        DRCompoundName label;
    };
    [[nodiscard]] std::vector<MergedEntry> Merged(char index) const;
    [[nodiscard]] bool ModelTakesPart(char index, size_t library) const;

    std::vector<IndexLibraryLayout> layouts;
    std::vector<WrittenIndexes> written;
};

}  // namespace qp::testing
