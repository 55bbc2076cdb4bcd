// Map records: byte forms, the loading protocol, geometry with its segment
// countdown, area centres, names composed from text indexes, and round trips
// of every record class through the writer.
#include "control/mapdb/features/map_feature.h"

#include <gtest/gtest.h>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is handed out through `keep` and the stream is built over it, so each test declares
// `keep` before the stream: locals are destroyed in reverse order, and the bytes outlive the
// stream that reads them.
MapDataStream StreamOver(const Bytes& bytes, MapBytes& keep) {
    keep = BytesOf(bytes);
    return MapDataStream(keep);
}

TEST(MapFormat, CompactFormsAsBytes) {
    // In forms u and i the low bits of the first byte tell the length: bit 0 set means one byte,
    // then 10 two bytes, 100 three and 000 four, with the value above those bits in little-endian
    // order. So 128 is 128 * 4 + 2 = 0x0202, and 16384 is 16384 * 8 + 4 = 0x020004. Forms s and w
    // take one plain byte, with 0x80 and 0xFF as the escapes before a full 16-bit value; that is
    // why -128 and 255 need three bytes although they would fit in one.
    struct Case {
        int64_t value;
        char form;  // u: compact u32, i: compact i32, s: compact i16, w: compact u16
        Bytes bytes;
    } cases[] = {
        {0, 'u', {0x01}},           {127, 'u', {0xFF}},           {128, 'u', {0x02, 0x02}},
        {16383, 'u', {0xFE, 0xFF}}, {16384, 'u', {0x04, 0x00, 0x02}}, {(1 << 21), 'u', {0x00, 0x00, 0x00, 0x01}},
        {-1, 'i', {0xFF}},          {63, 'i', {0x7F}},            {-64, 'i', {0x81}},
        {64, 'i', {0x02, 0x01}},    {-40000, 'i', {0x04, 0x1E, 0xFB}},
        {5, 's', {0x05}},           {-127, 's', {0x81}},          {-128, 's', {0x80, 0x80, 0xFF}},
        {300, 's', {0x80, 0x2C, 0x01}}, {254, 'w', {0xFE}},       {255, 'w', {0xFF, 0xFF, 0x00}},
    };
    // Each row is checked in both directions against the literal bytes. The reader gets `c.bytes`
    // and not what the writer produced, so a mistake shared by writer and reader cannot cancel
    // itself out.
    for (const Case& c : cases) {
        maplib::Bytes written;
        switch (c.form) {
            case 'u': written.CompactU32(static_cast<uint32_t>(c.value)); break;
            case 'i': written.CompactI32(static_cast<int32_t>(c.value)); break;
            case 's': written.CompactI16(static_cast<int32_t>(c.value)); break;
            default: written.CompactU16(static_cast<uint32_t>(c.value)); break;
        }
        EXPECT_EQ(written.data, c.bytes) << c.form << " " << c.value;
        MapBytes keep;
        MapDataStream s = StreamOver(c.bytes, keep);
        int64_t read = 0;
        switch (c.form) {
            case 'u': { uint32_t v = 0; ReadCompactU32(s, v); read = v; break; }
            case 'i': { int32_t v = 0; ReadCompactI32(s, v); read = v; break; }
            case 's': { int16_t v = 0; ReadCompactI16(s, v); read = v; break; }
            default: { uint16_t v = 0; ReadCompactU16(s, v); read = v; break; }
        }
        EXPECT_EQ(read, c.value) << c.form;
        EXPECT_EQ(s.Position(), c.bytes.size());
        EXPECT_FALSE(s.Bad()) << "a short value at the very end reads";
    }
}

TEST(MapFormat, MapTextsAndFixedValues) {
    MapBytes keep;
    // "A|1|B", a 1000-byte length (empty, its bytes not taken), 1.5 as fixed
    // 24.8, 2.0 as the 3-byte form, a 40-bit value, a map point.
    Bytes bytes = {5, 'A', '|', '1', '|', 'B', 0xFF, 0xE8, 0x03, 0x80, 0x01, 0, 0, 0x00, 0x02, 0x00,
                   0x01, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0x20, 0, 0, 0};
    MapDataStream s = StreamOver(bytes, keep);
    CellString text;
    ReadMapText(s, text);
    // Five stored bytes become two cells: the digits between the bars are no cells of their own
    // but set the first value of the cell that follows, here 1 for B.
    ASSERT_EQ(CellStringLength(text), 2);
    EXPECT_EQ(*CellStringCellAt(text, 1), (CharCell{1, 'B'}));
    ReadMapText(s, text);
    EXPECT_EQ(CellStringLength(text), 0);
    // Six bytes for the first text and three for the escaped length 0xFF 0xE8 0x03. The reader
    // does not skip 1000 bytes, so the next value starts right behind the length.
    EXPECT_EQ(s.Position(), 9u);
    float fixed = 0;
    // The bytes 0x80 0x01 0 0 are 384, and 384 / 256 = 1.5. The 3-byte form has the same eight
    // fraction bits: 0x000200 is 512, which gives 2.0.
    ReadFixed24x8(s, fixed);
    EXPECT_FLOAT_EQ(fixed, 1.5f);
    ReadFixed24(s, fixed);
    EXPECT_FLOAT_EQ(fixed, 2.0f);
    double value40 = 0;
    ReadValue40(s, value40);
    // The low four bytes hold 1 and the fifth holds 2, so the fifth byte counts in units of 2^32.
    EXPECT_DOUBLE_EQ(value40, 2.0 * 4294967296.0 + 1.0);
    MPosition p;
    ReadMapPoint(s, p);
    // The longitude is stored ahead of the latitude; a reader that took them the other way round
    // would give 32 here.
    EXPECT_EQ(p.MLon, 16);
    EXPECT_EQ(p.MLat, 32);
    // The last point ended exactly at the last byte. Using up the data is no failure; only the
    // next read, which finds nothing, marks the stream bad.
    EXPECT_FALSE(s.Bad());
    uint8_t more = 0;
    StreamReadU8(s, more);
    EXPECT_TRUE(s.Bad()) << "nothing past the end";
}

TEST(MapRecords, SegmentRecordsCarryTheValuesOfTheirKind) {
    struct Case {
        Bytes bytes;
        uint8_t kind, span;
        uint32_t length;
    } cases[] = {{{0x1F, 200, 3, 5, 7, 9}, 1, 200, 6}, {{0x42, 3, 5}, 4, 2, 3}, {{0x02}, 0, 2, 1},
                 {{0x83, 1, 1, 1, 1}, 8, 3, 5}, {{0x9F, 0}, 9, 0, 2}};
    // The high half of the first byte is the kind and the low half the span, with 15 as the escape
    // for a span in a byte of its own: 0x1F, 200 gives kind 1 and span 200. The kind decides how
    // many values follow: four for 1 and 8, two for 4, none for 0 and 9. The position is checked
    // because a wrong number of values would shift everything read after the segment.
    for (const Case& c : cases) {
        MapBytes keep;
        MapDataStream s = StreamOver(c.bytes, keep);
        SegmentRecord segment;
        ReadSegmentRecord(s, segment);
        EXPECT_EQ(segment.kind, c.kind);
        EXPECT_EQ(segment.span, c.span);
        EXPECT_EQ(s.Position(), c.length);
    }
}

TEST_F(MapLibraryTest, APrototypeReadsItsOwnFieldsAndACopyTheFeatureMask) {
    // Template of a point category, then the prototype: A = 0x0003, B = 0x0001,
    // its name; then a feature: name and symbol 5.
    Bytes block = {1, 0, 1, 'M', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                   0x03, 0, 0, 0, 0x01, 0, 0, 0, 2, 'P', 'r'};
    MapBytes keep;
    MapDataStream s = StreamOver(block, keep);
    CategoryTemplate category;
    ReadMapFeature(s, category);
    ASSERT_FALSE(s.Bad());
    ASSERT_TRUE(category.prototype);
    // The feature mask 0x0003 from the header plus the known bit 0x8000. The second header word,
    // 0x0001, only said which fields the prototype itself stores, so the name was read and the
    // symbol kept its default.
    EXPECT_EQ(category.prototype->field_mask, 0x8003);
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    EXPECT_EQ(Text(prototype.name), "Pr");
    EXPECT_EQ(prototype.symbol, 0u);

    MapBytes feature_bytes;
    // No header comes before these bytes: the copied mask is already known and names the name and
    // the symbol. The name takes 1, 'F', and 0x0B is the one-byte compact form of 5 (5 * 2 + 1).
    MapDataStream f = StreamOver({1, 'F', 0x0B}, feature_bytes);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(f, category, 3);
    ASSERT_TRUE(feature);
    // The cast is not checked at run time. It holds because the block starts with class 1, the
    // point class, and the template's class decides the type of the record.
    const auto& point = static_cast<const PointFeature&>(*feature);
    EXPECT_EQ(Text(point.name), "F");
    EXPECT_EQ(point.symbol, 0x8005u) << "symbol ids read over a known mask get bit 15";
    EXPECT_EQ(point.library_index, 3);
    EXPECT_EQ(f.Position(), 3u);
}

TEST_F(MapLibraryTest, SegmentsAreReadAtVertexZeroAndWhenTheCountdownEnds) {
    const maplib::Category road = SampleCategories()[1];
    maplib::Feature line = SampleLine();
    // Another segment is on offer but the countdown never asks for it: vertex 3
    // and 4 fail i + 2 < n.
    line.vertices.segments.push_back({.kind = 2, .span = 1});
    MapBytes block_bytes = BytesOf(maplib::WriteCategoryBlock(road).data);
    MapDataStream block(block_bytes);
    CategoryTemplate category;
    ReadMapFeature(block, category);
    ASSERT_FALSE(block.Bad());
    const maplib::Bytes written = maplib::WriteFeature(road, line);
    MapBytes keep = BytesOf(written.data);
    MapDataStream s(keep);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, 0);
    ASSERT_FALSE(s.Bad());
    // The equality also shows that the spare segment was not written: the writer follows the same
    // countdown, since a segment left in the bytes would push the later fields out of place.
    EXPECT_EQ(s.Position(), written.Size()) << "the feature reads exactly its bytes";
    const auto& read = static_cast<const LineFeature&>(*feature);
    ASSERT_EQ(read.parts.vertex_count, 5u);
    EXPECT_EQ(read.parts.mask, 0x8021);
    EXPECT_EQ(read.parts.scale, 2);
    // Segments are indexed by vertex and not packed: entry 0 belongs to the first vertex, and a
    // vertex at which no segment was read keeps an empty record of kind 0, as entries 1, 3 and 4
    // do.
    EXPECT_EQ(read.parts.segments[0].kind, 1);
    EXPECT_EQ(read.parts.segments[0].second[3], -40000);
    EXPECT_EQ(read.parts.segments[1].kind, 0);
    EXPECT_EQ(read.parts.segments[2].kind, 4) << "2 -> 1 at vertex 1, 1 -> 0 at vertex 2";
    EXPECT_EQ(read.parts.segments[2].first[1], 6);
    EXPECT_EQ(read.parts.segments[3].kind, 0);
    EXPECT_EQ(read.parts.segments[4].kind, 0);
    EXPECT_EQ(read.parts.positions[0].MLat, 500);
    EXPECT_EQ(read.parts.positions[0].MLon, 1000);
    // The first vertex is a whole position, later ones are steps. Code that draws or measures has
    // to add the steps up itself and take the scale, 2 here, into account.
    EXPECT_EQ(read.parts.positions[1].MLat, 5) << "differences are kept as they are";
    EXPECT_EQ(read.parts.positions[1].MLon, 2);
    EXPECT_EQ(Text(read.name), "Main Street");
    EXPECT_EQ(read.road_name, 1u);
    EXPECT_FLOAT_EQ(read.measure, 12.5f);
    EXPECT_EQ(read.value_pair[0], 70000u);
    EXPECT_EQ(read.value, 0u) << "with the pair the single value is not read";
    ASSERT_EQ(read.text_indexes.count, 2u);
    EXPECT_EQ(read.text_indexes.values[1], 9u);
    // The copy shares the prototype's counted array, so the rules must be treated as read-only
    // here: a write through one feature would show in every feature of the category.
    ASSERT_EQ(read.rule_count, 1u) << "rules come from the prototype";
    EXPECT_EQ(read.rules[0].part.pattern, 0xF0F0F0F0u);
    EXPECT_EQ(read.rules[0].part.read_mask, 0xFF);
    EXPECT_EQ(read.rules[0].part.tick_mode, 2);

    int16_t dlon = 0;
    int16_t dlat = 0;
    uint32_t countdown = 1;
    MapBytes delta_bytes;
    MapDataStream d = StreamOver({0x03, 0x7F, 0x42, 0x01, 0x01}, delta_bytes);
    // Mask 0x21 has positions and segments. The bytes 0x03 and 0x7F are the steps, then the
    // countdown goes from 1 to 0 and, as more vertices follow, 0x42 with its two values is read:
    // five bytes in all. The segment itself is thrown away; only its span of 2 lives on as the new
    // countdown.
    ReadPolylineDelta(d, 0x21, dlon, dlat, countdown, true);
    EXPECT_EQ(dlon, 3);
    EXPECT_EQ(dlat, 127);
    EXPECT_EQ(countdown, 2u) << "the countdown ended and read a segment of span 2";
    EXPECT_EQ(d.Position(), 5u);
}

TEST_F(MapLibraryTest, AnAreaKeepsTheCentreOfTheBoxOfItsFurtherVertices) {
    const maplib::Category lake = SampleCategories()[2];
    MapBytes block_bytes = BytesOf(maplib::WriteCategoryBlock(lake).data);
    MapDataStream block(block_bytes);
    CategoryTemplate category;
    ReadMapFeature(block, category);
    ASSERT_FALSE(block.Bad());
    EXPECT_EQ(static_cast<const AreaFeature&>(*category.prototype).read_mask, 0x06);
    MapBytes keep = BytesOf(maplib::WriteFeature(lake, SampleArea()).data);
    MapDataStream s(keep);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, 0);
    ASSERT_FALSE(s.Bad());
    const auto& area = static_cast<const AreaFeature&>(*feature);
    // Second and third vertices: lat 100, -40, 1030, 1010; lon 50, 200, 990, 1100.
    EXPECT_EQ(area.geometry.centre.MLat, 1030 / 2 + -40 / 2);
    EXPECT_EQ(area.geometry.centre.MLon, 1100 / 2 + 50 / 2);
    EXPECT_EQ(Text(area.name), "Long Lake");
    EXPECT_FLOAT_EQ(area.measure, 3.0f);
    EXPECT_EQ(area.value, 77u);
    ASSERT_EQ(area.rule_count, 1u);
    EXPECT_EQ(area.rules[0].part.fill_color, 33);
    // Bit 15 is put on ids read while the mask is known. A prototype's mask becomes known only
    // after its fields have been read, so its ids stay as stored.
    EXPECT_EQ(area.rules[0].part.fill_pattern, 1) << "the prototype's pattern id has no bit 15";
    EXPECT_EQ(area.rules[0].part.outline.color, 5);
}

TEST_F(MapLibraryTest, EveryPointFieldReadsBack) {
    maplib::Category place = SampleCategories()[0];
    place.feature_mask = 0x7EF;  // all but the single position
    // The geometry header names positions, values, both bytes and segments (0x2F) as fields of the
    // features, while the template itself stores only its scale (0x10).
    place.geometry = {.mask = 0x2F, .fields = 0x10, .scale = 1};
    maplib::Feature f;
    f.name = "All";
    f.symbol = 9;
    f.vertices.positions = {{100, 200}, {90, 260}};
    f.vertices.values = {1.0, 3.5};
    f.vertices.bytes_a = {-5, 45};
    f.vertices.bytes_b = {1, 2};
    // One segment is enough for two vertices: its span of 1 runs out at vertex 1, but no further
    // vertex follows that could need another.
    f.vertices.segments = {{.kind = 5, .span = 1, .first = {-1, 1}}};
    f.label_number = 12;
    f.value = 13;
    // 5000000000 does not fit in 32 bits (it is 2^32 + 705032704), so the fifth byte of the 40-bit
    // form is put to use, and -9 shows that the fourth value keeps its sign.
    f.details = {7, 5000000000.0, 8, -9, 10};
    f.label = {"Exit 4", "Oak", 1, 2, {{{1, 2}, 3, 4, {5}, 6}}};
    f.text_indexes = {3, 4, 5};
    MapBytes block_bytes = BytesOf(maplib::WriteCategoryBlock(place).data);
    MapDataStream block(block_bytes);
    CategoryTemplate category;
    ReadMapFeature(block, category);
    ASSERT_FALSE(block.Bad());
    EXPECT_EQ(category.layer_code, 420);
    EXPECT_EQ(category.level_count, 2);
    EXPECT_EQ(category.flags, 3);
    EXPECT_FLOAT_EQ(category.upper_scale, 5000.0f);
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    ASSERT_EQ(prototype.rule_count, 1);
    const PointSymbolPart& symbol = prototype.rules[0].part;
    EXPECT_EQ(symbol.read_mask, 0x1FF);
    EXPECT_EQ(symbol.symbol, 2) << "the prototype's symbol part was read with its header";
    EXPECT_EQ(symbol.symbol_offset_x, -3);
    EXPECT_EQ(symbol.label_offset_y, 9);
    EXPECT_EQ(symbol.font_size, 13);
    EXPECT_FLOAT_EQ(prototype.rules[0].lower_scale, 0.5f);

    const maplib::Bytes written = maplib::WriteFeature(place, f);
    MapBytes keep = BytesOf(written.data);
    MapDataStream s(keep);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, category, 0);
    ASSERT_FALSE(s.Bad());
    EXPECT_EQ(s.Position(), written.Size());
    const auto& point = static_cast<const PointFeature&>(*feature);
    EXPECT_EQ(point.symbol, 0x8009u);
    ASSERT_EQ(point.parts.vertex_count, 2u);
    EXPECT_FLOAT_EQ(FeatureFloatValueAt(point.parts, 1), 3.5f);
    EXPECT_EQ(FeatureByteValueAt(point.parts, 0), -5);
    EXPECT_EQ(point.parts.bytes_b[1], 2);
    EXPECT_EQ(point.parts.segments[0].first[0], -1);
    EXPECT_EQ(point.label_number, 12u);
    EXPECT_EQ(point.value, 13u);
    EXPECT_DOUBLE_EQ(point.details.value40, 5000000000.0);
    EXPECT_EQ(point.details.value3, -9);
    EXPECT_EQ(Text(point.label.text2), "Oak");
    ASSERT_EQ(point.label.exit_count, 1u);
    EXPECT_EQ(point.label.exits[0].second[0], 5u);
    EXPECT_EQ(point.label.exits[0].symbol, 0x8006u) << "exit symbols of a known record get bit 15";
    // Mask 0x7EF has both index fields, read in bit order. The later list must take the place of
    // the single index and not be added to it, or the count would be 4.
    ASSERT_EQ(point.text_indexes.count, 3u) << "0x400 replaces the single index of 0x200";
    EXPECT_EQ(point.text_indexes.values[2], 5u);
}

// Reading past a point record for its positions alone must take exactly the
// bytes that reading it whole takes, fail where that fails, and find the same
// positions and level bytes; kept with its texts, the same name, symbol and
// text indexes.
TEST_F(MapLibraryTest, SkimmingAPointRecordTakesTheBytesOfTheWholeRead) {
    // `skimmed` is the expected answer without texts and `skimmed_with_texts` the one with them.
    // They differ only where the record has more text indexes than PointRecordTexts keeps. A cut
    // record still expects true: a broken stream is reported by the stream's state and not by the
    // result, so the caller does not read it again.
    struct Case {
        const char* what;
        uint32_t feature_mask;
        uint8_t geometry_mask;
        size_t vertices;
        size_t cut;  // bytes taken off the record's end
        bool skimmed;
        bool skimmed_with_texts = true;
    };
    // The rows sit on the limits: 16 vertices is the most PointPositions keeps and 17 is one too
    // many. Mask 0x6EB leaves out rules (0x004), the single position (0x010) and the label
    // (0x100). Mask 0x21A has both the list and the single position, so the skim has to end with
    // the same vertices as the whole read.
    const Case cases[] = {
        {"name and single position", 0x011, 0x09, 1, 0, true},
        {"every field it follows", 0x6EB, 0x2F, 2, 0, true},
        {"a list of positions", 0x009, 0x01, 16, 0, true},
        {"more positions than it keeps", 0x009, 0x01, 17, 0, false},
        {"no positions in the geometry", 0x009, 0x0A, 3, 0, true},
        {"rules in the record", 0x00D, 0x01, 1, 0, false},
        {"a label record", 0x109, 0x01, 1, 0, false},
        {"cut in its vertices", 0x009, 0x09, 4, 3, true},
        {"cut in its name", 0x011, 0x01, 1, 0, true},
        {"one text index and no name", 0x21A, 0x01, 1, 0, true},
        {"more text indexes than it keeps", 0x409, 0x01, 1, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        maplib::Category place = SampleCategories()[0];
        place.feature_mask = c.feature_mask;
        place.geometry = {.mask = c.geometry_mask, .fields = 0x10, .scale = 3};
        maplib::Feature f;
        f.name = "Skimmed";
        f.symbol = 9;
        for (size_t i = 0; i < c.vertices; ++i) {
            const auto k = static_cast<int32_t>(i);
            f.vertices.positions.push_back({100 + 7 * k, 200 - 5 * k});
            f.vertices.values.push_back(1.0 + k);
            f.vertices.bytes_a.push_back(static_cast<int8_t>(k - 3));
            f.vertices.bytes_b.push_back(static_cast<uint8_t>(k));
        }
        f.vertices.segments = {{.kind = 5, .span = 1, .first = {-1, 1}}};
        f.label_number = 12;
        f.value = 13;
        f.details = {7, 5000000000.0, 8, -9, 10};
        f.label = {"Exit 4", "Oak", 1, 2, {}};
        f.text_indexes = {3, 4, 5};
        // Nine indexes are one more than kIndexLimit. Without texts the skim only has to pass over
        // them and still succeeds.
        if (std::string(c.what) == "more text indexes than it keeps") {
            f.text_indexes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        }
        // Rules and the single position reach the bytes only in rows whose mask has 0x004 or
        // 0x010; they are set for every row so that the writer has them when asked.
        f.point_rules = place.prototype.point_rules;
        f.single = {.positions = {{50, 60}}, .bytes_b = {4}};
        MapBytes block_bytes = BytesOf(maplib::WriteCategoryBlock(place).data);
        MapDataStream block(block_bytes);
        CategoryTemplate category;
        ReadMapFeature(block, category);
        ASSERT_FALSE(block.Bad());
        std::vector<uint8_t> written = maplib::WriteFeature(place, f).data;
        // Three bytes leave the length 7 and two letters of "Skimmed", so the name breaks off
        // inside its own bytes. `cut` is 0 in this row, and the next resize changes nothing.
        if (std::string(c.what) == "cut in its name") {
            written.resize(3);
        }
        written.resize(written.size() - c.cut);

        MapBytes whole_bytes = BytesOf(written);
        MapDataStream whole(whole_bytes);
        CountedPtr<MapFeature> feature = ReadFeatureOfCategory(whole, category, 0);
        // Every reader gets its own buffer and stream, so each starts at byte 0 and a failure in
        // one cannot show up in another.
        MapBytes skim_bytes = BytesOf(written);
        MapDataStream skim(skim_bytes);
        PointPositions positions;
        ASSERT_EQ(SkimPointRecord(skim, category, positions), c.skimmed);
        // After a false answer neither the positions nor the place in the stream mean anything; a
        // caller goes back to the start of the record and reads it whole.
        if (!c.skimmed) {
            continue;
        }
        MapBytes texts_bytes = BytesOf(written);
        MapDataStream texts_skim(texts_bytes);
        PointPositions texts_positions;
        PointRecordTexts texts;
        ASSERT_EQ(SkimPointRecord(texts_skim, category, texts_positions, &texts), c.skimmed_with_texts);
        if (c.skimmed_with_texts) {
            EXPECT_EQ(texts_skim.Position(), skim.Position());
            EXPECT_EQ(MapStreamBad(texts_skim), MapStreamBad(skim));
        }
        EXPECT_EQ(MapStreamBad(skim), MapStreamBad(whole));
        // Once the stream has failed only the failure itself has to agree. How far each reader
        // came and what it had filled in by then is left open.
        if (MapStreamBad(whole)) {
            continue;
        }
        EXPECT_EQ(skim.Position(), whole.Position());
        const auto& point = static_cast<const PointFeature&>(*feature);
        if (c.skimmed_with_texts) {
            EXPECT_EQ(texts.has_name, (c.feature_mask & 0x001) != 0);
            if (texts.has_name) {
                EXPECT_TRUE(CellStringEqual(CellStringFromText(texts.name, texts.name_length), point.name));
            }
            if ((c.feature_mask & 0x002) != 0) {
                // Both sides carry bit 15 here, 0x8009 for the stored 9. Without a symbol field
                // the whole read would show the prototype's symbol, while the skim leaves its own
                // untouched, which is why the other branch expects 0.
                EXPECT_EQ(texts.symbol, point.symbol);
            } else {
                EXPECT_EQ(texts.symbol, 0u) << "no symbol of its own";
            }
            EXPECT_EQ(texts.has_indexes, (c.feature_mask & 0x600) != 0);
            if (texts.has_indexes) {
                ASSERT_EQ(texts.index_count, point.text_indexes.count);
                for (uint32_t i = 0; i < texts.index_count; ++i) {
                    EXPECT_EQ(texts.indexes[i], point.text_indexes.values[static_cast<int32_t>(i)]) << i;
                }
            }
        }
        ASSERT_EQ(positions.vertex_count, point.parts.vertex_count);
        EXPECT_EQ(positions.scale, point.parts.scale);
        // The whole record keeps the known bit in its geometry mask and the skim does not, so bit
        // 15 is taken off before comparing.
        EXPECT_EQ(positions.mask, point.parts.mask & 0x7FFF);
        for (uint32_t i = 0; i < positions.vertex_count; ++i) {
            const auto k = static_cast<int32_t>(i);
            // Arrays exist only for the bits of the geometry mask: the row with mask 0x0A has no
            // positions, and indexing the null pointer would crash.
            if (point.parts.positions) {
                EXPECT_TRUE(MPositionEquals(positions.positions[i], point.parts.positions[k])) << i;
            }
            if (point.parts.bytes_b) {
                EXPECT_EQ(positions.bytes_b[i], point.parts.bytes_b[k]) << i;
            }
        }
    }
}

TEST_F(MapLibraryTest, FloatAndByteValuesOfParts) {
    FeatureParts parts;
    // With no arrays at all the lookups still answer: -10000 stands for no value, and a missing
    // byte is 0. The same answer comes for index 2 below, one past the last vertex.
    EXPECT_FLOAT_EQ(FeatureFloatValueAt(parts, 0), -10000.0f);
    EXPECT_EQ(FeatureByteValueAt(parts, 0), 0);
    parts.vertex_count = 2;
    parts.values = CountedArrayNew<float>(2);
    parts.values[0] = 0.0f;
    parts.values[1] = 2.5f;
    EXPECT_FLOAT_EQ(FeatureFloatValueAt(parts, 0), -10000.0f) << "0.0 means none";
    EXPECT_FLOAT_EQ(FeatureFloatValueAt(parts, 1), 2.5f);
    EXPECT_FLOAT_EQ(FeatureFloatValueAt(parts, 2), -10000.0f);
}

// The text spells out both arguments, so an expected "T7.4" proves that the feature's library
// index and text number reached the lookup.
CellString LookupText(uint16_t library, uint32_t number, MapReadBudget&) {
    return CellStringFromText(("T" + std::to_string(library) + "." + std::to_string(number)).c_str(), -1);
}
CellString OtherLookup(uint16_t, uint32_t, MapReadBudget&) {
    return CellStringFromText("other", -1);
}

TEST_F(MapLibraryTest, ANamelessFeatureComposesItsNameOnceFromItsTextIndexes) {
    LineFeature line;
    line.library_index = 7;
    line.text_indexes.count = 2;
    line.text_indexes.values = CountedArrayNew<uint32_t>(2);
    line.text_indexes.values[0] = 4;
    line.text_indexes.values[1] = 9;
    // An unbounded meter keeps the budget out of this test; with a small one the name could end
    // before its second part.
    MapReadBudget meter = MapReadBudget::Unbounded();
    SetMapTextLookup(&LookupText);
    EXPECT_EQ(Text(LineFeatureNameText(line, meter)), "T7.4 T7.9");
    // The second lookup would answer "other" for every index. The unchanged name shows that the
    // first call stored its result in the line, and that a name with cells is not composed again.
    SetMapTextLookup(&OtherLookup);
    EXPECT_EQ(Text(LineFeatureNameText(line, meter)), "T7.4 T7.9") << "composed once";

    PointFeature point;
    MapBytes keep;
    MapDataStream s = StreamOver({0x0B}, keep);
    // Read is called directly with a mask, so no header is expected and the single byte 0x0B is
    // index 5.
    point.Read(s, 0x200);
    ASSERT_EQ(point.text_indexes.count, 1u) << "0x200 is a list of exactly one index";
    EXPECT_EQ(point.text_indexes.values[0], 5u);
    point.name = CellStringFromText("Named", -1);
    EXPECT_EQ(Text(PointFeatureNameText(point, meter)), "Named");
}

TEST_F(MapLibraryTest, CountsBeyondTheDataFailBeforeAllocating) {
    // A line whose known geometry mask asks for 2^28 vertices in a few bytes,
    // and a point claiming 2^28 rules.
    LineFeature line;
    // The known bit makes the geometry read a count and vertices; without it the same bytes would
    // be taken for a template header. After the four count bytes three are left, too few for the
    // claimed vertices at two bytes or more each.
    line.parts.mask = 0x8001;
    MapBytes keep;
    MapDataStream s = StreamOver({0x00, 0x00, 0x00, 0x80, 1, 2, 3}, keep);
    line.Read(s, 0x20);
    EXPECT_TRUE(s.Bad());
    EXPECT_EQ(line.parts.vertex_count, 0u);
    PointFeature point;
    MapBytes keep2;
    MapDataStream p = StreamOver({0x00, 0x00, 0x00, 0x80, 1, 2, 3}, keep2);
    point.Read(p, 0x004);
    EXPECT_TRUE(p.Bad());
    // The count stays 0 along with the empty array, so a loop over the rules of a failed record
    // touches nothing.
    EXPECT_EQ(point.rule_count, 0);
}

// Vertices of a mask without per-vertex fields read no bytes of their own:
// their count is not held against the bytes left, and reading it takes no
// time for the vertices that read nothing.
TEST_F(MapLibraryTest, VerticesWithoutFieldsReadNoBytesOfTheirOwn) {
    // The count bytes 0, 0, 0, 0x80 form 0x80000000, and its shift by three carries the sign
    // along, giving 0xF0000000. In the second row 0x07 is 3 vertices and 0x00 the segment of
    // vertex 0; vertex 1 asks for no other, as 1 + 2 is not less than 3. In the last row the
    // vertices read no bytes but each needs a segment record in memory, so the allocation is what
    // fails and the count stays 0.
    const struct {
        const char* what;
        uint16_t mask;
        Bytes bytes;
        uint32_t vertices;
        uint32_t read;
        bool bad;
    } cases[] = {
        {"scale only, 0xF0000000 vertices", 0x8010, {0x00, 0x00, 0x00, 0x80}, 0xF0000000u, 4, false},
        {"segment records only, the last one ends the data", 0x8020, {0x07, 0x00}, 3, 2, false},
        {"segment records only, more vertices than the heap holds", 0x8020, {0x00, 0x00, 0x00, 0x80, 0x00}, 0, 4,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineFeature line;
        line.parts.mask = c.mask;
        MapBytes keep;
        MapDataStream s = StreamOver(c.bytes, keep);
        line.Read(s, 0x20);
        EXPECT_EQ(s.Bad(), c.bad);
        EXPECT_EQ(line.parts.vertex_count, c.vertices);
        // The position counts only for a read that succeeded; the `read` value of the failing row
        // is not used.
        if (!c.bad) {
            EXPECT_EQ(s.Position(), c.read);
        }
    }
}

TEST_F(MapLibraryTest, RecordsOfDatabaseMessagesAsBytes) {
    MemoryStream out;
    NameList list;
    list.title = CellStringFromText("T", -1);
    list.names = {CellStringFromText("ab", -1)};
    WriteNameList(out, list);
    // A map feature type, as the database's messages carry it.
    WireEnum16::Write(out, -2);
    // A text is a 32-bit length and its cells, the list of names has a 16-bit count, and the enum
    // is the low 16 bits of -2, 0xFFFE, lowest byte first.
    const Bytes expected = {1, 0, 0, 0, 'T', 1, 0, 2, 0, 0, 0, 'a', 'b', 0xFE, 0xFF};
    ASSERT_EQ(out.WritePosition(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Bytes(out.Buffer(), out.Buffer() + out.WritePosition()), expected);
    NameList back;
    ReadNameList(out, back);
    int32_t kind = 0;
    WireEnum16::Read(out, kind);
    EXPECT_EQ(kind, -2) << "read back sign-extended";
    ASSERT_EQ(back.names.size(), 1u);
    EXPECT_EQ(Text(back.names[0]), "ab");

    MemoryStream record_stream;
    MapNameRecord record;
    record.name = CellStringFromText("Map", -1);
    record.position = {100, -200};
    record.lists = {list, list};
    // Two different records go into one stream and are read back in the same order. The second
    // comes out right only if the first takes exactly the bytes it wrote.
    WriteMapNameRecord(record_stream, record);
    PointFeatureInfo info;
    info.name = CellStringFromText("Point", -1);
    info.position = {7, 8};
    info.symbol = 65535;
    info.attributes[7] = CellStringFromText("eighth", -1);
    info.text10 = CellStringFromText("tenth", -1);
    info.value = 42;
    WritePointFeatureInfo(record_stream, info);
    MapNameRecord record_back;
    ReadMapNameRecord(record_stream, record_back);
    EXPECT_EQ(record_back.position.MLon, -200);
    ASSERT_EQ(record_back.lists.size(), 2u);
    PointFeatureInfo info_back;
    ReadPointFeatureInfo(record_stream, info_back);
    EXPECT_FALSE(record_stream.Failed());
    EXPECT_EQ(Text(info_back.attributes[7]), "eighth");
    EXPECT_EQ(Text(info_back.text10), "tenth");
    EXPECT_EQ(info_back.value, 42u);

    // Counts beyond the bytes present fail without allocating.
    MemoryStream short_stream;
    // The stream holds nothing but the count 60000, so not even one entry can follow, and the list
    // has to stay empty.
    StreamWriteU16(short_stream, 60000);
    MarkedFeatureList marked;
    ReadMarkedFeatureList(short_stream, marked);
    EXPECT_TRUE(short_stream.Failed());
    EXPECT_TRUE(marked.features.empty());
}

}  // namespace
}  // namespace qp::testing
