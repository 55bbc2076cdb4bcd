// Loading map libraries: every section through the writer, the profile choice,
// sharing, patterns, presets, base maps, the section-8 bisection, symbol ids
// and refusal of damaged files.
#include "control/mapdb/library/map_library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "control/graphics/graphics_manager.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "testsupport/runtime_state_scope.h"

namespace qp::testing {
namespace {

using maplib::Library;

// Opens the sample library from the writer's bytes and compares the loaded fields with the written
// ones. Sections kept on file are checked through their read calls, with the last index and the
// one after it, so a wrong count shows as well as a wrong value.
TEST_F(MapLibraryTest, EverySectionReadsBackWhatTheWriterWrote) {
    const Library written = SampleLibrary();
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->header.version, 4);
    EXPECT_EQ(library->record_step, 6);
    EXPECT_EQ(library->section_base, library->header.d + 26);
    EXPECT_EQ(library->south_west.MLat, written.south_west.lat);
    EXPECT_EQ(library->north_east.MLon, written.north_east.lon);
    EXPECT_EQ(CellStringLength(library->name), 0) << "the name is emptied once compared";
    EXPECT_EQ(library->display_profile, 0);
    EXPECT_EQ(library->category_count, 4);
    EXPECT_EQ(library->segmented_lines, 1) << "the road's geometry carries segments";

    // An ASSERT rather than an EXPECT, because the lines below index maps[0], which must exist.
    ASSERT_EQ(library->map_count, 1u);
    const MapDescriptor& map = library->maps[0];
    EXPECT_EQ(map.MapType, 1);
    EXPECT_EQ(map.Resolution, 4);
    EXPECT_EQ(map.south_west.MLat, written.maps[0].south_west.lat);
    EXPECT_FLOAT_EQ(map.ExtendedMaxScale, 20000.0f);
    EXPECT_FLOAT_EQ(map.NormalMaxScale, 5000.0f);
    EXPECT_FLOAT_EQ(map.NormalMinScale, 10.0f);
    EXPECT_FLOAT_EQ(map.ExtendedMinScale, 1.0f);
    ASSERT_EQ(map.layers.size(), 3u);
    EXPECT_EQ(map.layers[2].layer_code, 420);
    EXPECT_EQ(map.layers[2].level_count, 2);
    ASSERT_EQ(map.outline.size(), 2u);
    EXPECT_EQ(map.outline[1].MLon, written.north_east.lon);

    // The entry keeps a category number, names, a record count and a position. The records
    // themselves stay in the file and are fetched from first_record by a separate read.
    ASSERT_EQ(library->named_lists.size(), 1u);
    const NamedListEntry& list = library->named_lists[0];
    EXPECT_EQ(list.category, 0);
    EXPECT_EQ(Text(list.major_name), "Places") << "names come from the category's template";
    EXPECT_EQ(Text(list.minor_name), "Towns");
    EXPECT_EQ(list.record_count, 2);
    // One meter is passed to all the reads of this test. It is unbounded, so a read that returns
    // false does so because of its index and not because a budget ran out.
    MapReadBudget meter = MapReadBudget::Unbounded();
    std::vector<uint8_t> first_byte;
    ASSERT_TRUE(MapLibraryReadBytes(*library, list.first_record, 1, first_byte, meter));
    EXPECT_EQ(first_byte[0], 1);

    RoadNameRecord road;
    ASSERT_TRUE(MapLibraryReadRoadName(*library, 1, road, meter));
    EXPECT_EQ(Text(road.first), "Harbour");
    EXPECT_EQ(Text(road.second), "Road");
    EXPECT_EQ(road.prefix, 0);
    EXPECT_EQ(road.suffix, 3);
    // Indexes start at 0 and the sample has two road names, so 1 is the last valid index and 2
    // must be refused.
    EXPECT_FALSE(MapLibraryReadRoadName(*library, 2, road, meter));

    EXPECT_EQ(library->valid_record_count, 2u) << "two records with a first text";
    FourTextRecord four;
    // Index 3 is readable although just two records are valid, so the index counts along the whole
    // table, including the records whose first text is empty. It is not an index among the valid
    // ones.
    ASSERT_TRUE(MapLibraryReadFourTextRecord(*library, 3, four, meter));
    EXPECT_EQ(Text(four.texts[0]), "Beta");
    EXPECT_EQ(Text(four.texts[3]), "z");
    EXPECT_EQ(four.value, 0xABCDEFu);

    uint32_t label_text = 0;
    uint32_t record = 0;
    // The entry yields two numbers: a label text index and a four-text record index. The record is
    // 3, the "Beta" record read above.
    ASSERT_TRUE(MapLibraryReadLabelIndex(*library, 1, label_text, record, meter));
    EXPECT_EQ(label_text, 0u);
    EXPECT_EQ(record, 3u);
    CellString text;
    ASSERT_TRUE(MapLibraryReadLabelText(*library, 1, text, meter));
    EXPECT_EQ(Text(text), "label one");
    ASSERT_TRUE(MapLibraryReadText(*library, 9, text, meter));
    EXPECT_EQ(Text(text), "Street");
    EXPECT_FALSE(MapLibraryReadText(*library, 10, text, meter));
    // sorted_index_data is a position in the file, as first_record is, so the plain byte read
    // takes it unchanged.
    ASSERT_TRUE(MapLibraryReadBytes(*library, library->sorted_index_data, 1, first_byte, meter));
    EXPECT_EQ(first_byte[0], 0xAA);
}

// A 24.8 scale is four signed bytes: the largest readers take back is
// 8,388,607; the writer refuses a larger one rather than wrap it negative.
TEST_F(MapLibraryTest, TheWriterRefusesAScaleBeyondTheSignedFixedRange) {
    // The value is stored times 256 in a signed 32-bit word. 8,388,607 x 256 = 2,147,483,392 still
    // fits below 2,147,483,647, while the 10,000,000 tried next would need 2,560,000,000. The
    // first value also has an exact float form, so the comparison loses nothing to rounding.
    Library written = SampleLibrary();
    written.maps[0].profiles[0].normal_max_scale = 8388607.0;
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(library);
    EXPECT_FLOAT_EQ(library->maps[0].NormalMaxScale, 8388607.0f);
    written.maps[0].profiles[0].normal_max_scale = 1e7;
    EXPECT_THROW((void)maplib::WriteLibrary(written), maplib::WriteError);
}

// Counts each visit and collects the names of the points in visiting order. Three of the six
// features are points, so the count covers the lines and areas that the name list leaves out.
TEST_F(MapLibraryTest, EveryFeatureOfTheMapsIsWalked) {
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(SampleLibrary()));
    ASSERT_TRUE(library);
    std::vector<std::string> names;
    uint32_t features = 0;
    const MapWalkResult result = MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit& visit) {
        ++features;
        // The class in the template decides what visit.feature really points to. The static_cast
        // checks nothing, so this test has to come before it.
        if (visit.category_template->klass == kCategoryPoint) {
            names.push_back(Text(static_cast<PointFeature*>(visit.feature)->name));
        }
        return true;
    });
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(features, 6u);
    EXPECT_EQ(names, (std::vector<std::string>{"Westtown", "Northeast", "Easton"}));
}

// A map whose 2,048 cells all name one shared nested grid of 2,048 (empty)
// cells: reading that grid's record once for each cell would cost the square
// of the file's size, so the records count against the walk's budget, which
// follows the file's size, and the walk ends there, incomplete.
TEST_F(MapLibraryTest, AWalkOfAGridThatEveryCellNamesEndsAtItsBudget) {
    // Without a budget the walk would read 2,048 x 2,048 = 4,194,304 nested cells out of a file of
    // about 4 x 2,048 = 8,192 bytes. The library itself still opens; it is the walk that stops.
    CountedPtr<MapLibraryFile> library = Open(SharedNestedGridLibrary(2048));
    ASSERT_TRUE(library);
    const MapWalkResult result = MapLibraryWalkFeatures(*library, [](const MapFeatureVisit&) { return true; });
    EXPECT_FALSE(result.complete);
}

// Compares the region writer's output byte for byte, with no library opened. Small numbers are
// stored compactly in one byte as 2n + 1: 0x05 is 2, 0x09 is 4 and 0x2D is 22. A cell's size
// covers its category list alone (4 bytes here), and the 22 bytes of feature data that follow are
// not counted in it.
TEST(MapRegion, TheCellTableGivesTheSizeOfTheCategoryListWithoutTheData) {
    std::vector<maplib::Category> categories = SampleCategories();
    maplib::Region region;
    region.origin = {0x10, 0x20};
    region.cell_size = {0x30, 0x40};
    // Rows are left at their default of 1, as the expected bytes show, so two columns need exactly
    // two cells.
    region.columns = 2;
    region.cells.resize(2);
    maplib::Feature place;
    place.name = "A";
    // Latitude comes first here but longitude is written first, and both are divided by 4: {8, 4}
    // becomes 1 for the longitude and then 2 for the latitude.
    place.single.positions = {{8, 4}};
    // The same feature twice gives 2 x 11 = 22 bytes of data, the length that the category entry
    // has to state.
    region.cells[1].entries = {{.category = 0, .features = {place, place}}};
    const std::vector<uint8_t> expected = {
        0x20, 0, 0, 0, 0x10, 0, 0, 0,  // origin: MLon, MLat
        0x40, 0, 0, 0, 0x30, 0, 0, 0,  // cell size
        2, 0, 1, 0,                    // columns, rows
        0x05,                          // two cells
        0x01, 0x01,                    // an empty cell
        0x01, 0x09,                    // offset 0, size 4: the count and one entry
        0x03, 0x01, 0x01, 0x2D,        // one entry: category 0, data at 0, 22 bytes
        1, 'A', 0x01, 1, 0, 0, 0, 2, 0, 0, 0,  // name, symbol, position / 4 (MLon first), twice
        1, 'A', 0x01, 1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(maplib::WriteRegion(region, categories).data, expected);
}

// Changes the header of a well-formed file and expects it to open for magic 0xAA55 with format 5
// and version 2, 3 or 4. The other rows each have one value outside that set, so a refusal can be
// traced to that value.
TEST_F(MapLibraryTest, HeadersOfOtherFormatsOrVersionsAreRefused) {
    struct Case {
        uint16_t magic, format, version;
        bool usable;
    } cases[] = {{0xAA55, 5, 1, false}, {0xAA55, 5, 2, true}, {0xAA55, 5, 3, true},
                 {0xAA55, 5, 4, true},  {0xAA55, 5, 5, false}, {0xAA55, 4, 4, false}, {0x55AA, 5, 4, false}};
    for (const Case& c : cases) {
        Library written = SampleLibrary();
        // The body is written in the case's own version when that is 2 to 4, since the layout
        // depends on it. Versions 1 and 5 get a version-4 body, and the number is put into the
        // header afterwards.
        written.version = c.version >= 2 && c.version <= 4 ? c.version : 4;
        std::vector<uint8_t> bytes = maplib::WriteLibrary(written);
        // The magic is stored low byte first, so 0xAA55 becomes 0x55, 0xAA. For format and version
        // only the low byte is replaced, which is enough for the small values used here.
        bytes[0] = static_cast<uint8_t>(c.magic);
        bytes[1] = static_cast<uint8_t>(c.magic >> 8);
        bytes[2] = static_cast<uint8_t>(c.format);
        bytes[4] = static_cast<uint8_t>(c.version);
        EXPECT_EQ(static_cast<bool>(Open(bytes)), c.usable) << c.magic << " " << c.format << " " << c.version;
    }
}

TEST_F(MapLibraryTest, TheProfileNearestTo640x480OfKind1With64ColoursIsChosen) {
    // In the first row 640x480 is exact but of kind 2, so it is passed over, and 600x460 (off by
    // 40 and 20) beats 800x600 (off by 160 and 120). In the second row both are off by 40 in one
    // direction and the earlier one wins. In the third neither has both the kind and the colours,
    // and -1 stands for a library that must not open.
    struct Case {
        std::vector<maplib::DisplayProfile> profiles;
        int16_t chosen;
    } cases[] = {
        {{{800, 600, 1, 64}, {640, 480, 2, 64}, {600, 460, 1, 64}}, 2},
        {{{680, 480, 1, 64}, {640, 520, 1, 64}}, 0},
        {{{640, 480, 1, 16}, {640, 480, 2, 64}}, -1},
    };
    for (const Case& c : cases) {
        // Every case begins a new scan, so its library is loaded as the first one and not as a
        // follower of the previous case's library.
        MapLoaderBeginScan();
        Library written = SampleLibrary();
        written.profiles = c.profiles;
        written.maps[0].profiles.assign(c.profiles.size(), written.maps[0].profiles[0]);
        CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
        if (c.chosen < 0) {
            EXPECT_FALSE(library) << "no profile fits: unusable";
        } else {
            ASSERT_TRUE(library);
            EXPECT_EQ(library->display_profile, c.chosen);
        }
    }
}

TEST_F(MapLibraryTest, ACategoryWithoutDataForTheChosenProfileMakesTheLibraryUnusable) {
    Library written = SampleLibrary();
    // The second profile matches exactly, so index 1 is chosen, and each category must hold data
    // for that index.
    written.profiles = {{320, 240, 1, 64}, {640, 480, 1, 64}};
    written.maps[0].profiles.assign(2, written.maps[0].profiles[0]);
    EXPECT_TRUE(Open(maplib::WriteLibrary(written)));
    // One pair leaves the road category with data for profile 0 alone. The same library opened
    // just before this change, so the refusal comes from the missing pair.
    written.categories[1].profile_pairs = 1;
    EXPECT_FALSE(Open(maplib::WriteLibrary(written)));
}

// The base map is opened first, so its categories are already loaded when the ordinary libraries
// arrive. If it could lend them, the first library would take them, and the loop below would find
// the base map's pointer.
TEST_F(MapLibraryTest, CategoriesAreSharedByNameButNeverWithTheBaseMap) {
    const std::vector<uint8_t> bytes = maplib::WriteLibrary(SampleLibrary());
    Library renamed = SampleLibrary();
    // Being a base map takes both this name and the background map device. The last part of the
    // test opens the same bytes on device 3 and gets an ordinary library.
    renamed.name = "BakRom1";
    const std::vector<uint8_t> base_bytes = maplib::WriteLibrary(renamed);

    CountedPtr<MapLibraryFile> base = Open(base_bytes, "BASE.qm7", kBackgroundMapDevice);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->base_map, 1);
    CountedPtr<MapLibraryFile> first = Open(bytes);
    CountedPtr<MapLibraryFile> second = Open(bytes);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->library_index, 1);
    EXPECT_EQ(second->library_index, 2);
    for (size_t i = 0; i < 4; ++i) {
        // The library pointer tells who owns a category. Both ordinary files have the same bytes,
        // so equal offsets alone would not show that anything is shared.
        EXPECT_EQ(first->category_blocks[i].library, first.Get()) << "not shared from the base map";
        EXPECT_EQ(second->category_blocks[i].library, first.Get()) << "shared by name";
        EXPECT_EQ(second->category_blocks[i].offset, first->category_blocks[i].offset);
        EXPECT_EQ(second->category_pattern_tables[i], first->category_pattern_tables[i]);
        EXPECT_EQ(MapLibraryGetCategoryTemplate(*second, static_cast<int32_t>(i)),
                  MapLibraryGetCategoryTemplate(*first, static_cast<int32_t>(i)))
            << "the template decoded once";
    }
    // Sharing is barred in the other direction too: categories of the same names are loaded by
    // now, from another base map as well as from ordinary libraries, and this one still keeps its
    // own.
    CountedPtr<MapLibraryFile> another_base = Open(base_bytes, "BASE2.qm7", kBackgroundMapDevice);
    ASSERT_TRUE(another_base);
    EXPECT_EQ(another_base->category_blocks[0].library, another_base.Get()) << "a base map never shares";

    CountedPtr<MapLibraryFile> elsewhere = Open(base_bytes, "BASE3.qm7", 3);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->base_map, 0) << "the base-map name counts only on the background map device";
}

// Another library's category of the same name is shared only when it is the
// same category: one whose template differs (another layer, another colour)
// keeps its own, and its features are read and drawn as its own says.
TEST_F(MapLibraryTest, ACategoryOfTheSameNameWithAnotherTemplateIsNotShared) {
    CountedPtr<MapLibraryFile> first = Open(maplib::WriteLibrary(SampleLibrary()));
    Library changed = SampleLibrary();
    // The sum is an int, so it is cast back to the 16-bit layer type. Categories 1 and 2 are
    // changed in different places, one in the layer and one inside the prototype, to show that the
    // comparison reaches both.
    changed.categories[1].layer = static_cast<uint16_t>(changed.categories[1].layer + 5);
    changed.categories[2].prototype.area_rules[0].part.fill_color = 12;
    CountedPtr<MapLibraryFile> second = Open(maplib::WriteLibrary(changed));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->category_blocks[0].library, first.Get()) << "the same category is shared";
    for (const int32_t i : {1, 2}) {
        EXPECT_EQ(second->category_blocks[static_cast<size_t>(i)].library, second.Get()) << "category " << i;
    }
    const CountedPtr<CategoryTemplate> line = MapLibraryGetCategoryTemplate(*second, 1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->layer_code, changed.categories[1].layer);
    const CountedPtr<CategoryTemplate> area = MapLibraryGetCategoryTemplate(*second, 2);
    ASSERT_TRUE(area && area->prototype);
    // Category 2 is an area in the sample, which is what makes the cast to AreaFeature valid. The
    // rule count is asserted before rules[0] is touched.
    const auto& prototype = static_cast<const AreaFeature&>(*area->prototype);
    ASSERT_GT(prototype.rule_count, 0u);
    EXPECT_EQ(prototype.rules[0].part.fill_color, 12);
}

// The table has one entry for each pattern of the file, in file order, holding the id it was
// registered under, or -1. A pattern that is not registered keeps its place, so the numbers of the
// others do not shift.
TEST_F(MapLibraryTest, FillPatternsRegisterOnceByNameAndTestPatternsNever) {
    Library written = SampleLibrary();
    // P2 in the next test has the same kind and size and does get an id, so it is the name that
    // keeps this one out. PLAIN is left out with kind 3 and no pixels.
    written.patterns.push_back({.name = "FILL_TESTS", .kind = 128, .width = 1, .height = 1, .pixels = {1}});
    written.patterns.push_back({.name = "PLAIN", .kind = 3});
    CountedPtr<MapLibraryFile> first = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pattern_table->ids, (std::vector<int32_t>{0, 1, -1, -1}));
    EXPECT_EQ(TheMapLoaderState().pattern_count, 2);
    GRSize size;
    // GetSymbolSize returns 0 on success. Asserting it first keeps the two checks below from
    // reading a size that was not filled in.
    ASSERT_EQ(GetSymbolSize(kMapPatternLibrary, 0, size), 0);
    EXPECT_EQ(size.width, 2);
    EXPECT_EQ(size.height, 2);

    // After the swap the file's entry 0 is the pattern already known as id 1 and the other way
    // round, so the table reads {1, 0}: ids follow the name and not the position.
    std::swap(written.patterns[0], written.patterns[1]);
    CountedPtr<MapLibraryFile> second = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pattern_table->ids, (std::vector<int32_t>{1, 0, -1, -1}));
    EXPECT_EQ(TheMapLoaderState().pattern_count, 2) << "no new bitmaps";
}

TEST_F(MapLibraryTest, SymbolIdsWithBit15UseTheLibrarysOwnTable) {
    Library written = SampleLibrary();
    written.patterns.push_back({.name = "P2", .kind = 128, .width = 1, .height = 1, .pixels = {4}});
    written.patterns.push_back({.name = "P3", .kind = 128, .width = 1, .height = 1, .pixels = {5}});
    CountedPtr<MapLibraryFile> first = Open(maplib::WriteLibrary(SampleLibrary()));
    // The sample's two patterns already have ids 0 and 1 from the first library. After the swap
    // the order is P3, the sample's second, P2, the sample's first. P3 is new and gets 2, the
    // second keeps 1, P2 gets 3 and the first keeps 0, which gives {2, 1, 3, 0}.
    std::swap(written.patterns[0], written.patterns[3]);
    CountedPtr<MapLibraryFile> second = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->pattern_table->ids, (std::vector<int32_t>{2, 1, 3, 0}));
    ASSERT_TRUE(MapLibraryGetCategoryTemplate(*second, 2));
    EXPECT_EQ(MapLibraryGetCategoryTemplate(*second, 2)->index, 2);
    // Bit 15 selects the library's own table and the lower bits are the index: 0x8003 is entry 3,
    // which holds id 0. Without the bit the number is looked up in the category's table.
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 0x8003), 0) << "the library's own entry 3";
    // The first library's category of the same name names other patterns by
    // the same numbers: the category is not shared, its table is its own.
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 0), 2) << "the category's own table";
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 1), 1);
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 3), 0);
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 4), -1) << "beyond the category's table";
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*first, 2, 0), 0) << "the first library's table";
    // 65535 has bit 15 set and leaves index 32,767, far beyond the four entries. Together with -1
    // this checks that such ids end as -1 and not as a read outside the table.
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 65535), -1);
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, -1), -1);
    EXPECT_EQ(MapLibrarySymbolIdOfCategory(*second, 2, 0x8009), -1) << "beyond the library's table";
}

// Position 0 means that a table is absent, so a text read fails even for index 0. Version 2 also
// has records 8 bytes apart where version 4 has 6.
TEST_F(MapLibraryTest, Version2HasNoTextTableOrSortedIndex) {
    Library written = SampleLibrary();
    written.version = 2;
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->record_step, 8);
    EXPECT_EQ(library->sorted_index_data, 0u);
    EXPECT_EQ(library->text_data, 0u);
    CellString text;
    MapReadBudget meter = MapReadBudget::Unbounded();
    EXPECT_FALSE(MapLibraryReadText(*library, 0, text, meter));

    written.version = 3;
    written.without_text_tables = true;
    // The version-3 library is opened while the version-2 one is still held, and in the same scan,
    // because the assignment takes place after Open returns.
    library = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->text_data, 0u) << "extent 0: no text table";
    // Section offsets count from section_base and not from the start of the file, so the base is
    // added to get a file position.
    EXPECT_EQ(library->sorted_index_data, library->section_base + library->sections[11].offset);
}

// Bisection needs the records without a first text to stand before all those with one, and the
// cases are built that way. They cover none empty, all empty, no records at all, and a border at
// either end; the valid count is the total less the empty ones.
TEST_F(MapLibraryTest, TheFirstFourTextRecordWithAFirstTextIsFoundByBisection) {
    struct Case {
        int empty_first;
        int total;
        uint32_t valid;
    } cases[] = {{3, 7, 4}, {0, 5, 5}, {6, 7, 1}, {7, 7, 0}, {0, 0, 0}, {1, 2, 1}};
    for (const Case& c : cases) {
        MapLoaderBeginScan();
        Library written = SampleLibrary();
        written.four_texts.clear();
        for (int i = 0; i < c.total; ++i) {
            written.four_texts.push_back({{i < c.empty_first ? "" : "name", "", "", ""}, static_cast<uint32_t>(i)});
        }
        CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
        ASSERT_TRUE(library);
        EXPECT_EQ(library->valid_record_count, c.valid) << c.empty_first << " of " << c.total;
        if (c.valid > 0) {
            // valid_record_offsets points at the first valid entry of a table of 4-byte offsets,
            // so stepping back 4 bytes for each empty record gives the table's start. With 3 empty
            // of 7 that is 12 bytes back, and the record data begins 28 bytes after the start,
            // right behind the table.
            const uint32_t table = library->valid_record_offsets - 4 * static_cast<uint32_t>(c.empty_first);
            EXPECT_EQ(library->record_data, table + 4 * static_cast<uint32_t>(c.total));
        } else {
            EXPECT_EQ(library->valid_record_offsets, 0u);
        }
    }
}

// The sample has two records with a first text, as the first test shows, so a count of 0 here
// comes from the missing road names and not from the records.
TEST_F(MapLibraryTest, WithoutRoadNamesTheFourTextRecordsAreNotLookedAt) {
    Library written = SampleLibrary();
    written.road_names.clear();
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(written));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->valid_record_count, 0u);
}

// 1000 indexes is the longest list accepted. A count this large takes two bytes, stored low byte
// first as 4n + 2: 1000 gives 4002, which is 0x0FA2, and 1001 gives 4006, which is 0x0FA6.
// Changing the low byte is therefore enough.
TEST_F(MapLibraryTest, ANamedListWithTooManyIndexesMakesTheLibraryUnusable) {
    Library written = SampleLibrary();
    written.named_lists[0].categories.assign(1000, 2);
    std::vector<uint8_t> bytes = maplib::WriteLibrary(written);
    EXPECT_TRUE(Open(bytes));
    // The writer refuses a longer list: its count is raised in the file, from
    // 1000 to 1001 (compact 0x0FA2 to 0x0FA6), before the 1000 indexes.
    std::vector<uint8_t> count_then_indexes{0xA2, 0x0F};
    for (int k = 0; k < 1000; ++k) {
        count_then_indexes.insert(count_then_indexes.end(), {0x02, 0x00});
    }
    // Searching for the count together with all its indexes, 2,002 bytes in a row, avoids hitting
    // a chance A2 0F elsewhere in the file.
    const auto at = std::search(bytes.begin(), bytes.end(), count_then_indexes.begin(), count_then_indexes.end());
    ASSERT_NE(at, bytes.end());
    *at = 0xA6;
    EXPECT_FALSE(Open(bytes));
}

TEST_F(MapLibraryTest, EveryTruncationOrDamagedCountIsRefusedWithoutReadingOutsideTheFile) {
    const std::vector<uint8_t> bytes = maplib::WriteLibrary(SampleLibrary());
    // Cuts at every length below 200 bytes and at every seventh one after that, which keeps the
    // run short while the start of the file is covered fully.
    for (size_t size = 0; size < bytes.size(); size += (size < 200 ? 1 : 7)) {
        MapLoaderBeginScan();
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(Open(prefix)) << "a library cut at " << size;
    }
    // Each byte set to 0xFF in turn: loading and walking stay inside the file.
    for (size_t at = 0; at < bytes.size(); ++at) {
        MapLoaderBeginScan();
        std::vector<uint8_t> damaged = bytes;
        damaged[at] = 0xFF;
        // A damaged byte may make the file unusable or may just change a value, so neither outcome
        // is expected here. A library that opens is also walked, which takes the damaged values
        // through the feature reading too.
        if (CountedPtr<MapLibraryFile> library = Open(damaged)) {
            (void)MapLibraryWalkFeatures(*library, [](const MapFeatureVisit&) { return true; });
        }
    }
}

// The library is written with empty tables of its own, so it can open only when its file name
// matches a preset. The preset lists master categories by number, and the library's features refer
// to places in that list: place 0 is master category 2 and place 1 is master category 0.
TEST_F(MapLibraryTest, PresetsBindLibrariesByTheirFileNameToTheMasterCategories) {
    maplib::MasterLibrary master;
    master.categories = SampleCategories();
    master.patterns = SampleLibrary().patterns;
    ASSERT_TRUE(MapLoaderLoadMasterBytes(BytesOf(maplib::WriteMasterLibrary(master)), 5, Cells("MASTER.mlb")));
    const DBLibraryReader& reader = *TheMapLoaderState().master;
    EXPECT_EQ(reader.category_count, 4);
    EXPECT_EQ(reader.pattern_table->ids, (std::vector<int32_t>{0, 1}));

    maplib::PresetList presets;
    // The master has categories 0 to 3, so 9 names one that does not exist. It tests that a bad
    // number leaves a gap and does not refuse the library.
    presets.presets = {{.name = "ABC", .categories = {2, 0, 9}, .patterns = {1}}};
    ASSERT_TRUE(MapLoaderLoadPresetBytes(BytesOf(maplib::WritePresetList(presets))));

    Library written = SampleLibrary();
    written.categories.clear();
    written.patterns.clear();
    written.profiles.clear();
    written.named_lists.clear();
    std::vector<maplib::Category> bound = {master.categories[2], master.categories[0]};
    // The writer still needs the categories to encode the features, so they are handed over apart
    // from the library's own empty list, in the preset's order. This is a pointer, so `bound` must
    // live until WriteLibrary has returned.
    written.feature_categories = &bound;
    written.maps[0].root.cells[0].entries = {{.category = 0, .features = {SampleArea()}},
                                             {.category = 1, .features = {SamplePoint("Bound", 45, 1)}}};
    written.maps[0].root.cells[1].entries.clear();
    const std::vector<uint8_t> bytes = maplib::WriteLibrary(written);

    // The name compared is what follows the last separator, either kind, without the extension,
    // and it must match as a whole: XABC does not count, nor does ABC as a folder name.
    struct Case {
        const char* file_name;
        bool bound;
    } cases[] = {{"MAPS\\ABC.qm7", true}, {"ABC.qm7", true}, {"/cards/2/ABC.qm7", true},
                 {"MAPS\\XABC.qm7", false}, {"ABC\\OTHER.qm7", false}};
    for (const Case& c : cases) {
        CountedPtr<MapLibraryFile> library = Open(bytes, c.file_name);
        if (!c.bound) {
            EXPECT_FALSE(library) << c.file_name << ": its own tables are empty";
            continue;
        }
        ASSERT_TRUE(library) << c.file_name;
        EXPECT_EQ(library->preset, 0);
        // The missing category is counted, so that the later checks find it empty in place 2 and
        // the numbers used by the features keep their meaning.
        EXPECT_EQ(library->category_count, 3);
        EXPECT_EQ(library->category_blocks[0].library, &reader);
        EXPECT_EQ(library->category_blocks[0].offset, reader.category_blocks[2].offset);
        EXPECT_EQ(library->category_blocks[1].offset, reader.category_blocks[0].offset);
        EXPECT_FALSE(library->category_blocks[2].library) << "the master has no category 9";
        EXPECT_FALSE(MapLibraryGetCategoryTemplate(*library, 2));
        // The preset's pattern list {1} makes a table of one entry, holding the id that the
        // master's pattern 1 was registered under.
        EXPECT_EQ(library->pattern_table->ids, (std::vector<int32_t>{1}));
        std::vector<std::string> names;
        const MapWalkResult result = MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit& visit) {
            if (visit.category_template->klass == kCategoryPoint) {
                names.push_back(Text(static_cast<PointFeature*>(visit.feature)->name));
            }
            return true;
        });
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(names, std::vector<std::string>{"Bound"});
    }
}

TEST_F(MapLibraryTest, AMasterWhoseBlockSizesDisagreeKeepsNoCategories) {
    maplib::MasterLibrary master;
    master.categories = SampleCategories();
    std::vector<uint8_t> bytes = maplib::WriteMasterLibrary(master);
    // The untouched bytes load first, so the refusal at the end can come only from the one byte
    // changed in between.
    ASSERT_TRUE(MapLoaderLoadMasterBytes(BytesOf(bytes), 5, Cells("M.mlb")));
    // The first category's size, in the first pair after its name.
    const uint32_t categories = bytes[12] | bytes[13] << 8;
    // Six bytes stand before the name, PLACE takes five and eight more follow, so the size is 19
    // bytes after the start of the categories. The check for 'P' at offset 6 stops the test if the
    // layout has moved, before a wrong byte is changed.
    const uint32_t size_at = categories + 1 + 4 + 1 + 5 + 4 + 4;
    ASSERT_EQ(bytes[categories + 6], 'P');
    bytes[size_at] = static_cast<uint8_t>(bytes[size_at] + 1);
    EXPECT_FALSE(MapLoaderLoadMasterBytes(BytesOf(bytes), 5, Cells("M.mlb")));
}

TEST_F(MapLibraryTest, TheTemplateCacheServesTwoReadersAtOnce) {
    CountedPtr<MapLibraryFile> library = Open(maplib::WriteLibrary(SampleLibrary()));
    ASSERT_TRUE(library);
    // The drawing task and the data search read templates only while the
    // firmware runs, and so with the kernel lock guarding every count word.
    testsupport::RuntimeStateScope running;
    // The two threads ask for different categories, so each would notice being handed the other's
    // template. The lambda captures by reference, so both threads must be joined before the
    // library and the scope above go away. A failed ASSERT ends just the thread's own loop.
    auto reader = [&](int32_t category, uint16_t klass) {
        for (int i = 0; i < 2000; ++i) {
            CountedPtr<CategoryTemplate> t = MapLibraryGetCategoryTemplate(*library, category);
            ASSERT_TRUE(t);
            ASSERT_EQ(t->klass, klass);
        }
    };
    std::thread drawing(reader, 1, kCategoryLine);
    std::thread search(reader, 2, kCategoryArea);
    drawing.join();
    search.join();
    // A number beyond the table falls back to category 0. That differs from a number inside the
    // table whose category is missing, which gives an empty pointer, as in the preset test.
    EXPECT_EQ(MapLibraryGetCategoryTemplate(*library, 99)->klass, kCategoryPoint) << "out of range: category 0";
    EXPECT_EQ(MapLibraryGetCategoryTemplate(*library, 0), MapLibraryGetCategoryTemplate(*library, 0))
        << "the same key hits the cache";
}

}  // namespace
}  // namespace qp::testing
