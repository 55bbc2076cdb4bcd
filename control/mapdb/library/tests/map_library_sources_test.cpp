// Libraries read through the file manager, and the demo map libraries made
// from public geography.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/storage/tests/storage_fixture.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

// The whole file is read as raw bytes, with no newline translation or whitespace skipping. A path
// that cannot be opened gives an empty vector rather than an error; the demo test below relies on
// that to tell that a map is absent.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The loader's state is reached through free functions rather than held by this fixture, so a scan
// is begun on both sides of a test. Both calls fall between the base SetUp and the base TearDown,
// while the storage fixture is still standing.
class MapLibraryFileManagerTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        MapLoaderBeginScan();
    }
    void TearDown() override {
        MapLoaderBeginScan();
        StorageTest::TearDown();
    }
    // Files added before the device is polled; their ids once it was.
    int16_t AddLibrary(MemoryDevice& device, const char* name, const std::vector<uint8_t>& bytes) {
        // The index is the file's place in device.files and stays the test's handle for it: the
        // bytes are filled in through it now, and IdOf reads the id through it later.
        const int16_t index = device.AddFile(name, 0);
        device.files[static_cast<size_t>(index)].bytes = bytes;
        return index;
    }
    uint32_t IdOf(const MemoryDevice& device, int16_t index) { return device.files[static_cast<size_t>(index)].id; }
};

TEST_F(MapLibraryFileManagerTest, ALibraryLoadsThroughTheFileManagerWithItsDeviceType) {
    maplib::Library written = SampleLibrary();
    written.name = "BakRom1";
    MemoryDevice& device = UseMemoryDevice(512, true);
    // Set ahead of Poll, so the device already has this type when the manager looks at it.
    device.device_type = kBackgroundMapDevice;
    const int16_t base = AddLibrary(device, "BASE.qm7", maplib::WriteLibrary(written));
    maplib::MasterLibrary master;
    master.categories = SampleCategories();
    const int16_t master_file = AddLibrary(device, "M.mlb", maplib::WriteMasterLibrary(master));
    maplib::PresetList presets;
    presets.presets = {{.name = "X", .categories = {1}}};
    const int16_t presets_file = AddLibrary(device, "P.mdr", maplib::WritePresetList(presets));
    // Nothing above has a usable id until this call, so each IdOf in this test has to come after
    // it.
    manager->Poll();
    const uint32_t id = IdOf(device, base);
    CountedPtr<MapLibraryFile> library = MapLoaderOpenLibrary(id, Cells("BASE.qm7"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->file_id, id);
    EXPECT_EQ(library->base_map, 1);
    uint32_t features = 0;
    (void)MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit&) {
        // The walk's own result is discarded, so the count checked below is what would show a walk
        // cut short. Returning true asks for the next feature.
        ++features;
        return true;
    });
    EXPECT_EQ(features, 6u);
    // The three files added above are the whole content of the device, and an id this far off
    // matches none of them. The loader answers with an empty pointer.
    EXPECT_FALSE(MapLoaderOpenLibrary(id + 1000, Cells("NONE.qm7"))) << "a file that cannot be opened";

    EXPECT_TRUE(MapLoaderLoadMaster(IdOf(device, master_file), Cells("M.mlb")));
    EXPECT_TRUE(MapLoaderLoadPresets(IdOf(device, presets_file)));
    EXPECT_EQ(TheMapLoaderState().presets.size(), 1u);
}

// The tool runs as a separate process and its output goes through the same Open as the fixture's
// own libraries, so writer and reader are checked against each other.
TEST_F(MapLibraryTest, TheToolWritesALibraryFromItsPlainDescription) {
    testsupport::TempDir dir;
    const std::string out = dir.File("harbour.qm7");
    const testsupport::CommandResult result =
        testsupport::RunCommand({QP_MAPLIB_TOOL, "library", std::string(QP_MAPLIB_EXAMPLES) + "/harbour.json", out});
    // An ASSERT, because the rest of the test reads the file the tool should have written; its
    // error text is shown on failure.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    CountedPtr<MapLibraryFile> library = Open(ReadFile(out), "HARBOUR.qm7");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->header.version, 3);
    EXPECT_EQ(library->category_count, 3);
    EXPECT_EQ(library->pattern_table->ids, std::vector<int32_t>{0});
    std::vector<std::string> names;
    EXPECT_TRUE(MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit& visit) {
                    // The class check has to come before the cast: the visit hands over a general
                    // feature pointer, and a PointFeature is there just for this class.
                    if (visit.category_template->klass == kCategoryPoint) {
                        names.push_back(Text(static_cast<PointFeature*>(visit.feature)->name));
                    }
                    return true;
                }).complete);
    // The vector comparison also fixes the order in which the walk reaches the two buoys.
    EXPECT_EQ(names, (std::vector<std::string>{"Buoy 7", "Buoy 8"}));
    CellString text;
    MapReadBudget meter = MapReadBudget::Unbounded();
    ASSERT_TRUE(MapLibraryReadText(*library, 1, text, meter));
    EXPECT_EQ(Text(text), "Pier");

    // The library just written serves as the bad input, since it is binary and not JSON. The
    // output path gets a suffix so that the run cannot overwrite its own input.
    const testsupport::CommandResult bad = testsupport::RunCommand({QP_MAPLIB_TOOL, "library", out, out + "2"});
    EXPECT_NE(bad.exit_code, 0) << "a description that is not JSON";
}

// A named list holds at most 1000 category indexes, or the library cannot be
// used at all: the tool writes one at that limit, and refuses one past it,
// naming the list, with no file left behind.
TEST_F(MapLibraryTest, TheToolRefusesANamedListOfMoreIndexesThanALibraryTakes) {
    testsupport::TempDir dir;
    std::ifstream in(std::string(QP_MAPLIB_EXAMPLES) + "/harbour.json");
    const std::string example{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The splice below drops the example's first character and supplies its own brace, which works
    // if the file starts with the brace and no blank or byte order mark.
    ASSERT_EQ(example.front(), '{');
    // One size on each side of the limit: 1000 must pass and 1001 must fail.
    for (const size_t indexes : {size_t{1000}, size_t{1001}}) {
        SCOPED_TRACE(indexes);
        std::string list = "\"named_lists\": [{\"major\": \"BUOYS\", \"minor\": \"GREEN\", \"categories\": [0";
        // The list already starts with one index, so counting from 1 adds indexes - 1 more: 999
        // for the 1000 case. Repeating index 0 is enough, as the length is what is tested.
        for (size_t k = 1; k < indexes; ++k) {
            list += ", 0";
        }
        const std::string description = dir.File("lists.json");
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the tool starts. Both passes reuse the file name, hence the truncation.
        std::ofstream(description, std::ios::trunc) << "{" << list << "]}]," << example.substr(1);
        // The size is part of the name; with a shared name, the file from the 1000 pass would make
        // the check for no leftover file fail in the 1001 pass.
        const std::string out = dir.File("lists" + std::to_string(indexes) + ".qm7");
        const testsupport::CommandResult result =
            testsupport::RunCommand({QP_MAPLIB_TOOL, "library", description, out});
        if (indexes <= kNamedListIndexLimit) {
            ASSERT_EQ(result.exit_code, 0) << result.err;
            CountedPtr<MapLibraryFile> library = Open(ReadFile(out), "LISTS.qm7");
            ASSERT_TRUE(library);
            EXPECT_EQ(library->named_lists.size(), 1u);
        } else {
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.err,
                      "maplib: the named list \"BUOYS:GREEN\" names 1001 category indexes; a library's list holds at "
                      "most 1000\n");
            EXPECT_FALSE(std::ifstream(out).good());
        }
    }
}

// What the tool refuses in a description names the description file and the
// place in it; a text too long for a library names the text and what it is
// (a feature's name, with its category), and no file is left behind.
TEST_F(MapLibraryTest, TheToolsRefusalsNameTheFileAndThePlace) {
    testsupport::TempDir dir;
    std::ifstream in(std::string(QP_MAPLIB_EXAMPLES) + "/harbour.json");
    const std::string example{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t buoy = example.find("\"Buoy 8\"");
    ASSERT_NE(buoy, std::string::npos);
    // Five bytes of "Buoy " and 995 letters make exactly 1000, the shortest length that the tool
    // refuses.
    const std::string long_name = "Buoy " + std::string(995, 'B');
    std::string nested_regions;
    constexpr size_t kRegions = 20000;
    for (size_t i = 0; i < kRegions; ++i) {
        // Each region opens five JSON levels (three objects and two arrays), and the closing text
        // below shuts the same five. A limit of 200 levels is therefore passed after about 40 of
        // the 20,000 regions.
        nested_regions += R"({"cells": [{"entries": [{"category": 0, "nested": )";
    }
    nested_regions += "{}";
    for (size_t i = 0; i < kRegions; ++i) {
        nested_regions += "}]}]}";
    }
    // Each case pairs a description with fragments the error must contain. The first text is 29
    // characters long, so column 30 is the place just past its end. In the second, /maps/1 is the
    // second map, counted from zero. In the last, buoy + 8 skips the old name with both its
    // quotes.
    const struct {
        const char* what;
        std::string description;
        std::vector<std::string> named;
    } cases[] = {
        {"cut short", R"({"name": "Harbour", "maps": [)", {"line 1, column 30"}},
        {"a map's text that is a number", R"({"maps": [{"text": "a"}, {"text": 5}]})", {"(/maps/1/text)"}},
        {"regions nested 20,000 deep", R"({"maps": [{"root": )" + nested_regions + "}]}",
         {"nested more than 200 levels deep", "/maps/0/root/cells/0/entries/0/nested/cells/0/entries/0/nested/"}},
        {"a buoy's name of 1000 bytes",
         example.substr(0, buoy) + "\"" + long_name + "\"" + example.substr(buoy + 8),
         {"a map text is 1000 bytes or longer", "the name of a feature of category \"Navigation aids\" \"Buoys\"",
          "\"Buoy BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB...\" (1000 bytes)"}},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string description = dir.File("refused" + std::to_string(i) + ".json");
        std::ofstream(description, std::ios::trunc) << c.description;
        // The counter moves on here, after the description's name has used it, so both files of a
        // case carry the same number.
        const std::string out = dir.File("refused" + std::to_string(i++) + ".qm7");
        const testsupport::CommandResult result =
            testsupport::RunCommand({QP_MAPLIB_TOOL, "library", description, out});
        EXPECT_EQ(result.exit_code, 1) << result.err.substr(0, 2000);
        EXPECT_EQ(result.err.rfind("maplib: ", 0), 0u) << result.err.substr(0, 2000);
        // The nested description is over a megabyte, so an error that echoed its input would fail
        // here. The messages of these checks are cut to 2000 characters for the same reason.
        EXPECT_LT(result.err.size(), 1000u) << "the error is a line, not the description";
        std::vector<std::string> named = c.named;
        // The label decides this: the error for the overlong name points at the text itself, so
        // the description's path is not demanded there. Changing that label would change what is
        // checked.
        if (std::string(c.what).find("buoy") == std::string::npos) {
            named.push_back(description);
        }
        for (const std::string& part : named) {
            EXPECT_NE(result.err.find(part), std::string::npos) << part << " in " << result.err.substr(0, 2000);
        }
        EXPECT_FALSE(std::ifstream(out).good());
    }
}

// The demo libraries are made by ./test and ./run from the npm packages.
std::string DemoPath(const char* name) {
    // Without the variable the path becomes "/" and the name; if nothing is there, ReadFile
    // returns no bytes and the test is skipped.
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return std::string(dir != nullptr ? dir : "") + "/" + name;
}

TEST_F(MapLibraryTest, TheDemoLibrariesLoadAndHoldKnownPlaces) {
    // The order matters: Place::library below is an index into this list, 1 for world_detail and 2
    // for us_detail.
    const char* names[] = {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"};
    std::vector<CountedPtr<MapLibraryFile>> libraries;
    for (const char* name : names) {
        const std::vector<uint8_t> bytes = ReadFile(DemoPath(name));
        // One absent map skips the whole test, because the counts at the end are totals over all
        // three.
        if (bytes.empty()) {
            GTEST_SKIP() << "no demo map " << DemoPath(name) << " (made by ./test and ./run)";
        }
        CountedPtr<MapLibraryFile> library = Open(bytes, name);
        ASSERT_TRUE(library) << name;
        libraries.push_back(library);
    }
    // Name and position as cities.json gives them.
    struct Place {
        // Compared byte for byte with the feature's text, so the accented letter is written as the
        // single byte 0xED and not as UTF-8.
        const char* name;
        double lat, lon;
        size_t library;
        bool found;
    } places[] = {{"Paris", 48.85341, 2.3488, 1, false},
                  {"Reykjav\xEDk", 64.13548, -21.89541, 1, false},
                  {"Seattle", 47.60621, -122.33207, 2, false},
                  {"Honolulu", 21.30694, -157.85833, 2, false}};
    std::map<uint16_t, uint32_t> per_class;
    for (size_t l = 0; l < libraries.size(); ++l) {
        uint32_t features = 0;
        const MapWalkResult result = MapLibraryWalkFeatures(*libraries[l], [&](const MapFeatureVisit& visit) {
            ++features;
            ++per_class[visit.category_template->klass];
            if (visit.category_template->klass != kCategoryPoint) {
                return true;
            }
            const auto& point = static_cast<const PointFeature&>(*visit.feature);
            const MPosition& stored = point.parts.positions[0];
            // Stored coordinates are in steps of the part's scale; multiplying brings them to the
            // units of the expected position.
            const MPosition at{stored.MLat * point.parts.scale, stored.MLon * point.parts.scale};
            for (Place& place : places) {
                // The table is in degrees and the conversion takes radians: 48.85341 becomes about
                // 0.8527.
                const MPosition expected = MPositionFromRPosition({place.lat * kPi / 180.0, place.lon * kPi / 180.0});
                // The name alone could match another place of the same name, so the position must
                // agree too, to less than 16 units on both axes.
                if (place.library == l && Text(point.name) == place.name && std::abs(at.MLat - expected.MLat) < 16 &&
                    std::abs(at.MLon - expected.MLon) < 16) {
                    place.found = true;
                }
            }
            return true;
        });
        EXPECT_TRUE(result.complete) << names[l];
        EXPECT_GT(features, 100u) << names[l];
    }
    for (const Place& place : places) {
        EXPECT_TRUE(place.found) << place.name;
    }
    // These totals run over the three libraries together, so they do not show which one a class
    // came from.
    EXPECT_GT(per_class[kCategoryArea], 100u) << "land";
    EXPECT_GT(per_class[kCategoryLine], 1000u) << "coastlines and borders";
    EXPECT_GT(per_class[kCategoryPoint], 100000u) << "places";
}

}  // namespace
}  // namespace qp::testing
