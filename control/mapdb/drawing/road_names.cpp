// Road names and their affix tables.
#include "control/mapdb/drawing/road_names.h"

#include <array>

#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {
namespace {

// Texts in the 8-bit form: \xD8 is the letter of the east in language 5.
// Language 7 writes its compass in a character set of its own, which these
// tables do not hold; language 11 has no texts.
using PrefixRow = std::array<const char*, kRoadPrefixCount>;
// Rows go by the index MapTextLanguage gives, columns by affix entry: 0 is no prefix, 1 to 8 the
// compass clockwise from north, 9 to 12 the route kinds. Keep the column order alike in each row,
// since the same letters differ by language: "O " is west (7) in row 1 but east (3) in row 6. A
// text left out of a row would still compile and leave a null pointer at its end.
constexpr std::array<PrefixRow, kMapLanguageCount> kPrefixes{{
    {"", "N ", "NE ", "E ", "SE ", "S ", "SW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "NE ", "E ", "SE ", "S ", "SO ", "O ", "NO ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "NE ", "E ", "SE ", "S ", "SW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "NE ", "E ", "SE ", "S ", "SW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "NE ", "E ", "SE ", "S ", "SW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "N\xD8 ", "\xD8 ", "S\xD8 ", "S ", "SV ", "V ", "NV ", "I-", "US ", "SH ", "Hwy "},
    {"", "N ", "NO ", "O ", "SO ", "S ", "SV ", "V ", "NV ", "I-", "US ", "SH ", "Hwy "},
    {"", "", "", "", "", "", "", "", "", "I-", "US ", "SH ", "Hwy "},
    {"", "S ", "SV ", "V ", "JV ", "J ", "JZ ", "Z ", "SZ ", "I-", "US", "SH ", "Hwy "},
    {"", "N ", "NO ", "O ", "ZO ", "Z ", "ZW ", "W ", "NW ", "I-", "US ", "SH ", "Hwy "},
    {"", "P ", "PI ", "I ", "EI ", "E ", "EL ", "L ", "PL ", "I-", "US ", "SH ", "Hwy "},
    {"", "", "", "", "", "", "", "", "", "", "", "", ""},
}};

using SuffixRow = std::array<const char*, kRoadSuffixCount>;
// Entries 0 to 8 follow the order of the prefix columns, but here the space leads, because a
// suffix is joined straight onto the text before it.
constexpr std::array<SuffixRow, kMapLanguageCount> kSuffixes{{
    {"", " N", " NE", " E", " SE", " S", " SW", " W", " NW"},
    {"", " N", " NE", " E", " SE", " S", " SO", " O", " NO"},
    {"", " N", " NE", " E", " SE", " S", " SW", " W", " NW"},
    {"", " N", " NE", " E", " SE", " S", " SW", " W", " NW"},
    {"", " N", " NE", " E", " SE", " S", " SW", " W", " NW"},
    {"", " N", " N\xD8", " \xD8", " S\xD8", " S", " SV", " V", " NV"},
    {"", " N", " NO", " O", " SO", " S", " SV", " V", " NV"},
    {"", "", "", "", "", "", "", "", ""},
    {"", " S", " SV", " V", " JV", " J", " JZ", " Z", " SZ"},
    {"", " N", " NO", " O", " ZO", " Z", " ZW", " W", " NW"},
    {"", " P", " PI", " I", " EI", " E", " EL", " L", " PL"},
    {"", "", "", "", "", "", "", "", ""},
}};

}  // namespace

const char* RoadPrefix(uint32_t language, uint32_t entry) {
    // The entry is unsigned, so one comparison bounds it: 13 or more reads column 0, the empty
    // text. The result points to a string literal, which callers must not free.
    return kPrefixes[MapTextLanguage(language)][entry < kRoadPrefixCount ? entry : 0];
}

const char* RoadSuffix(uint32_t language, uint32_t entry) {
    return kSuffixes[MapTextLanguage(language)][entry < kRoadSuffixCount ? entry : 0];
}

// With language 0, prefix 1, "Main", "St" and suffix 3 this gives "N Main St E"; with an empty
// second text, "N Main E".
CellString ComposeRoadName(const RoadNameRecord& record, uint32_t language) {
    CellString text = CellStringFromText(RoadPrefix(language, record.prefix), -1);
    CellStringAppend(text, record.first);
    // The separator depends on the second text, or a name without one would get two spaces before
    // its suffix.
    if (CellStringLength(record.second) != 0) {
        CellStringAppendChar(text, ' ');
        CellStringAppend(text, record.second);
    }
    CellStringAppend(text, CellStringFromText(RoadSuffix(language, record.suffix), -1));
    return text;
}

// Keeps the piece order of ComposeRoadName, so a change to one belongs in both. It stops at the
// first piece refused and does not take back those already appended.
bool AppendRoadName(MapNameBuilder& name, const RoadNameRecord& record, uint32_t language) {
    if (!name.Append(CellStringFromText(RoadPrefix(language, record.prefix), -1)) || !name.Append(record.first)) {
        return false;
    }
    if (CellStringLength(record.second) != 0 && (!name.AppendCell({0, ' '}) || !name.Append(record.second))) {
        return false;
    }
    return name.Append(CellStringFromText(RoadSuffix(language, record.suffix), -1));
}

bool AppendRoadName(MapNameBuilder& name, const DrawRequest& request, const MapLibraryFile& library,
                    uint32_t text_index, MapReadBudget& meter) {
    RoadNameRecord record;
    if (!MapLibraryReadRoadName(library, text_index, record, meter)) {
        // An unreadable record is not reported as a refusal: the result is the builder's own
        // state, so the caller can go on with further names.
        return name.Open();
    }
    return AppendRoadName(name, record, request.language);
}

}  // namespace qp
