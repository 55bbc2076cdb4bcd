// The estimate and the build of the custom map: the area measures and the
// large-map guard over plain borders, and the whole road over the demo maps
// with the real map-cutting library and atlas binder, the built map read back
// with the map database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "outside/atlasbinder/custom_map.h"
#include "platform/dynlib/bound_function.h"
#include "platform/forms/dialogs.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/pens.h"
#include "program/custommap/map_data.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/program_files.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using testing::AddRectangle;
using testing::FakeCategory;
using testing::FakeControl;
using testing::RecordingHost;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The measures are taken with a null host and a stub build call, so they must work from the
// borders alone. The largest area looks at whole polygons, while the US total counts just the part
// inside a fixed box. The second row puts half its width, 500000 of 1000000 units, outside the
// box, which places the west edge at -13898483.
TEST(BorderAreas, RectanglesInsideAndAcrossTheBox) {
    const struct {
        int32_t x0, y0, x1, y1;
        bool closed;
        float largest;
        float us;
    } cases[] = {
        {-10000000, 3000000, -9000000, 4000000, true, 1.0E+12F, 1.0E+12F},
        // Half of it west of the box.
        {-14398483, 3000000, -13398483, 4000000, true, 1.0E+12F, 5.0E+11F},
        // Wholly east of the box.
        {0, 0, 1000000, 1000000, true, 1.0E+12F, 0.0F},
        // Corridors never count.
        {-10000000, 3000000, -9000000, 4000000, false, 0.0F, 0.0F},
    };
    for (const auto& c : cases) {
        MemoryBorders borders;
        MapData map(&borders, nullptr, [](auto&&...) { return 0; });
        if (c.closed) {
            AddRectangle(borders, c.x0, c.y0, c.x1, c.y1);
        } else {
            (void)borders.TAddPolyline(0);
            for (const auto& [x, y] : {std::pair{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}}) {
                (void)borders.TAddPolyPoint(x, y);
            }
        }
        EXPECT_EQ(map.GetLargestPolygonArea(), c.largest) << c.x0;
        EXPECT_EQ(map.GetUSTotalArea(), c.us) << c.x0;
    }
    MemoryBorders borders;
    MapData map(&borders, nullptr, [](auto&&...) { return 0; });
    AddRectangle(borders, -10000000, 3000000, -9000000, 4000000);
    AddRectangle(borders, -12000000, 3000000, -10000000, 3500000);
    // The second rectangle is 2000000 by 500000, again 1E+12. The largest therefore stays at one
    // rectangle's area while the total adds both.
    EXPECT_EQ(map.GetLargestPolygonArea(), 1.0E+12F);
    EXPECT_EQ(map.GetUSTotalArea(), 2.0E+12F);
}

TEST(BorderAreas, ABorderCountsItsTrueAreaNotTheRectangleThroughTwoCorners) {
    // A right triangle inside the box: corners 1 and 3 span 1e12, the
    // triangle covers half of it.
    MemoryBorders borders;
    MapData map(&borders, nullptr, [](auto&&...) { return 0; });
    (void)borders.TAddPolyline(1);
    // The fourth point repeats the first to close the triangle.
    for (const auto& [x, y] : {std::pair{-10000000, 3000000}, {-9000000, 3000000}, {-9000000, 4000000},
                               {-10000000, 3000000}}) {
        (void)borders.TAddPolyPoint(x, y);
    }
    EXPECT_EQ(map.GetLargestPolygonArea(), 5.0E+11F);
    EXPECT_EQ(map.GetUSTotalArea(), 5.0E+11F);
}

// The document over plain borders and a recording build call.
class BuildTest : public ::testing::Test {
protected:
    BuildTest()
        : map(&borders, &host,
              [this](const std::string& output, const std::string& list, const std::string& definition,
                     const std::string& layers) {
                  calls.push_back({output, list, definition, layers});
                  // Taken inside the call, since the document puts both mouse pointers back before
                  // it returns and a later look would miss the change.
                  pointers_during_call = {host.main_pointer, host.display_pointer};
                  if (!output_bytes.empty()) {
                      std::ofstream(output, std::ios::binary) << output_bytes;
                  } else if (make_empty_output) {
                      std::ofstream(output, std::ios::binary).flush();
                  }
                  return 1;
              }) {
        std::filesystem::create_directories(dir.File("res"));
        std::filesystem::create_directories(dir.File("tmp"));
        host.temp_folder = dir.File("tmp") + "/";
        host.control = &control;
        // The first number is the drawn flag and the second the present flag. The set mixes them
        // on purpose: Tracks is present but not drawn, while Lanes and Places are drawn but not
        // present.
        control.majors = {{"Roads", 1, 1, {{"Highways", 1, 1, {}}, {"Tracks", 0, 1, {}}, {"Lanes", 1, 0, {}}}},
                          {"Lakes", 0, 1, {}},
                          {"Places", 1, 0, {}}};
        map.SetMasterQm7ListPath(dir.File("res"));
        map.SetFileName("/maps/Lakes.qmp");
    }

    struct Call {
        std::string output, list, definition, layers;
    };
    // The document holds pointers to the borders and the host, so both are declared before it and
    // outlive it.
    testsupport::TempDir dir;
    MemoryBorders borders;
    RecordingHost host;
    FakeControl control;
    MapData map;
    testsupport::ScriptedDialogs dialogs;
    std::vector<Call> calls;
    // The -1 pair stands for a build call that has not happened yet.
    std::pair<int32_t, int32_t> pointers_during_call{-1, -1};
    std::string output_bytes;
    bool make_empty_output = false;
};

// Each drawn major category is written with its drawn minors after commas and closed with a
// semicolon. Tracks is left out as not drawn, and so is Lakes; with no drawn major the list is
// empty, which is what stops a build.
TEST_F(BuildTest, LayerListOfTheDrawnCategories) {
    // Present flags are not consulted; a drawn major without drawn minors is
    // still an item.
    EXPECT_EQ(map.LayerList(), "Roads,Highways,Lanes;Places;");
    for (FakeCategory& major : control.majors) {
        major.drawn = 0;
    }
    EXPECT_EQ(map.LayerList(), "");
}

// The size is a little-endian number: 10 27 01 00 reads as 0x00012710, which is 75536. The bytes
// after it are ignored. The string is built with an explicit length because a plain literal would
// end at the zero byte.
TEST_F(BuildTest, EstimateReadsTheSizeFromTheOutputsFirstFourBytes) {
    output_bytes = std::string("\x10\x27\x01\x00rest", 8);
    map.EstimateCartridge();
    ASSERT_EQ(calls.size(), 1u);
    // The output takes the base name of the map file, with .dat for an estimate and .qm7 for a
    // build, so neither overwrites the other's file.
    EXPECT_EQ(calls[0].output, dir.File("tmp") + "/Lakes.dat");
    EXPECT_EQ(calls[0].list, dir.File("res") + "/BuildList.txt");
    EXPECT_EQ(calls[0].definition, dir.File("res") + "/MasterDefinitionLibrary.dat");
    EXPECT_EQ(calls[0].layers, "Estimate;Roads,Highways,Lanes;Places;");
    // Both windows show pointer 11 during the call and get their own earlier pointers back. Those
    // differ, 0 and 99, so restoring one window's value to the other would be noticed.
    EXPECT_EQ(pointers_during_call, (std::pair<int32_t, int32_t>{11, 11}));
    EXPECT_EQ(host.main_pointer, 0);
    EXPECT_EQ(host.display_pointer, 99);
    EXPECT_EQ(host.status, std::vector<std::string>{"Estimating map size - please wait"});
    EXPECT_EQ(host.estimated, 0x12710);
    // An estimate clears the dirty flag but leaves the file name empty, as there is no built map
    // to save.
    EXPECT_FALSE(map.CartridgeDirty());
    EXPECT_EQ(map.CartridgeFileName(), "");
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_TRUE(dialogs.asked.empty());
}

// Estimate and build must both stop before the build call and report the same error. The rectangle
// gives the map a border, so the lack of layers is the sole reason to stop.
TEST_F(BuildTest, NoLayersNoCall) {
    for (FakeCategory& major : control.majors) {
        major.drawn = 0;
    }
    AddRectangle(borders, 0, 0, 10, 10);
    for (const bool estimate : {true, false}) {
        // Cleared in each round, so that the single message counted below belongs to this round.
        dialogs.asked.clear();
        if (estimate) {
            map.EstimateCartridge();
        } else {
            map.CreateCartridge();
        }
        EXPECT_TRUE(calls.empty());
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text, "No map layers selected!");
        EXPECT_EQ(dialogs.asked[0].style, 48);
        EXPECT_EQ(dialogs.asked[0].title, "Build Error");
        EXPECT_TRUE(map.CartridgeDirty());
        EXPECT_EQ(map.CartridgeFileName(), "");
        EXPECT_EQ(host.main_pointer, 0);
        EXPECT_EQ(host.display_pointer, 99);
    }
}

// An empty output fails; the build, which the user waits for to save its
// map, says so.
TEST_F(BuildTest, AnEmptyOutputFailsAndTheBuildSaysSo) {
    make_empty_output = true;
    // A failed estimate stays silent, unlike the failed build after it.
    map.EstimateCartridge();
    EXPECT_TRUE(map.CartridgeDirty());
    EXPECT_EQ(host.estimated, 0);
    EXPECT_TRUE(dialogs.asked.empty());
    map.CreateCartridge();
    EXPECT_TRUE(map.CartridgeDirty());
    EXPECT_EQ(map.CartridgeFileName(), "");
    // The empty file must also be gone, so nothing later can take it for a built map.
    EXPECT_FALSE(std::filesystem::exists(dir.File("tmp") + "/Lakes.qm7"));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "The custom map was not made: no map data could be read for its borders, or its "
                                     "file could not be written.");
    EXPECT_EQ(dialogs.asked[0].title, "Build Error");
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(host.main_pointer, 0);
    EXPECT_EQ(host.display_pointer, 99);
}

TEST_F(BuildTest, AnOutputOfAnEarlierRunThatStaysIsNeverThisRunsResult) {
    output_bytes = "built";
    // Earlier outputs that cannot be deleted: folders with something in them.
    for (const char* stale : {"Lakes.dat/x", "Lakes.qm7/x"}) {
        // A folder now stands at the output's own path, and the x inside keeps a plain remove from
        // deleting it.
        std::filesystem::create_directories(dir.File("tmp") + "/" + stale);
    }
    // If the old output cannot be cleared away, the build call is not made at all; otherwise what
    // is left there could pass for the new result.
    map.EstimateCartridge();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(map.CartridgeDirty());
    EXPECT_EQ(host.estimated, 0);
    map.CreateCartridge();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(map.CartridgeDirty());
    EXPECT_EQ(map.CartridgeFileName(), "");
    EXPECT_EQ(host.saves, 0);
    // A stale file that can be deleted is, and the build runs.
    std::filesystem::remove_all(dir.File("tmp") + "/Lakes.qm7");
    std::ofstream(dir.File("tmp") + "/Lakes.qm7") << "stale";
    map.CreateCartridge();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(map.CartridgeFileLen(), 5);
}

// The size is given in units of 1048576 bytes: 1572864 / 1048576 = 1.5, shown as 1.50. The map
// name has neither folder nor extension here, and the output still gets its .qm7.
TEST_F(BuildTest, BuildReportsTheSizeAndSavesTheMap) {
    output_bytes = std::string(1572864, 'm');
    map.SetFileName("Untitled");
    map.CreateCartridge();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].output, dir.File("tmp") + "/Untitled.qm7");
    EXPECT_EQ(calls[0].layers, "Roads,Highways,Lanes;Places;");
    EXPECT_EQ(map.CartridgeFileName(), dir.File("tmp") + "/Untitled.qm7");
    EXPECT_FALSE(map.CartridgeDirty());
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text,
              "The size of your custom map is 1.50  MB.\r\nClick the OK button to save your custom map");
    EXPECT_EQ(dialogs.asked[0].style, 64);
    EXPECT_EQ(dialogs.asked[0].title, "File Information");
    // The message comes before the save, and one build leads to exactly one save.
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(host.status, std::vector<std::string>{"Creating map - please wait"});
}

// Whatever folders, parent steps or missing last part the map's name has, the output must sit
// directly in the temporary folder. Slashes and backslashes are both tried.
TEST_F(BuildTest, FileNamesCannotLeadTheOutputOutOfTheTemporaryFolder) {
    output_bytes = "built";
    for (const char* name : {"/maps/../../etc/passwd", "C:\\maps\\..\\..\\evil.qmp", "/maps/..", "/maps/"}) {
        calls.clear();
        map.SetFileName(name);
        map.CreateCartridge();
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_EQ(std::filesystem::path(calls[0].output).parent_path(), std::filesystem::path(dir.File("tmp"))) << name;
    }
}

// The guard asks only when high detail is on and the US total lies above 1.5E+12. The first
// rectangle is 1500000 by 1000000, exactly the limit, so the build runs unasked.
TEST_F(BuildTest, LargeHighDetailMapsAskFirst) {
    output_bytes = "built";
    const std::string question =
        "You have created a very large map covering high detail areas.\r\n"
        "The output map file will be very large, and\r\n"
        "this build will take an extremely long time.\r\n"
        "It is recommended you change your map option to use low detail.\r\n"
        "\r\n"
        "Do you wish to continue building?";
    // 1.5E+12 exactly as a single: no question.
    AddRectangle(borders, -10000000, 3000000, -8500000, 4000000);
    host.high_detail = true;
    map.CreateCartridge();
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "File Information");

    // Adds 1000 by 1000, or 1E+6, which is enough to show at single precision near 1.5E+12, where
    // neighbouring values lie 131072 apart. The largest polygon has not grown, so it is the sum of
    // the areas that brings up the question.
    AddRectangle(borders, -10000000, 5000000, -9999000, 5001000);
    dialogs.asked.clear();
    host.status.clear();
    dialogs.Answer(platform::vbNo);
    map.CreateCartridge();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, question);
    EXPECT_EQ(dialogs.asked[0].style, platform::vbYesNo);
    // Still the one call from before. The status text is empty too, so the question comes before
    // any sign of work starts.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(host.status.empty());
    // Refusing also drops the result of the earlier successful build: the map is dirty again and
    // has no file name.
    EXPECT_TRUE(map.CartridgeDirty());
    EXPECT_EQ(map.CartridgeFileName(), "");

    dialogs.asked.clear();
    dialogs.Answer(platform::vbYes);
    map.CreateCartridge();
    // The borders are the same as for the refused build; the answer alone lets this one through.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(map.CartridgeDirty());

    // With high detail off, never.
    host.high_detail = false;
    dialogs.asked.clear();
    map.CreateCartridge();
    EXPECT_EQ(calls.size(), 3u);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "File Information");
}

// ---- The whole road over the demo maps.

std::string DemoFolder() {
    // getenv returns null for an unset variable, and a std::string must not be made from null.
    const char* folder = std::getenv("QP_DEMO_MAPS");
    return folder != nullptr ? folder : "";
}

// Runs the document with the real border library and build call, while the host and the control
// remain fakes. The demo maps are served as a CD-ROM drive.
class DemoBuild : public qp::testing::MapLibraryTest {
protected:
    void SetUp() override {
        qp::testing::MapLibraryTest::SetUp();
        for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
            if (!std::ifstream(DemoFolder() + "/" + name).good()) {
                // The skip returns from SetUp at once, before the borders and the document exist;
                // TearDown still runs and has to cope with that.
                GTEST_SKIP() << "no demo map " << DemoFolder() << "/" << name << " (made by ./test and ./run)";
            }
        }
        // The borders are cleared here and again in TearDown, so that a test neither finds nor
        // leaves any in the library.
        borders = MakeCarvelLibrary(CARVEL_LIBRARY);
        (void)borders->TClearAll();
        platform::BoundFunction<int32_t(int32_t)> set_block_size(CARVEL_LIBRARY, "TSetBlockSize");
        (void)set_block_size(24000);
        std::filesystem::create_directories(dir.File("res"));
        std::filesystem::create_directories(dir.File("tmp"));
        // The map-data disc is a configured CD-ROM drive; the master list in
        // the resource folder names its libraries.
        std::ofstream(dir.File("res") + "/MasterList.txt")
            << "world_base.qm7\r\nworld_detail.qm7\r\nus_detail.qm7\r\nmissing.qm7\r\n";
        // The drive must be of the CD-ROM kind for the document to look there for the listed maps.
        // The fourth name in the list has no file on it.
        ASSERT_TRUE(host.drives.SetDrive('E', DemoFolder(), platform::DRIVE_CDROM));
        host.temp_folder = dir.File("tmp") + "/";
        host.control = &control;
        control.majors = {{"Boundaries", 1, 1, {{"Countries", 1, 1, {}}, {"States", 1, 1, {}}}},
                          {"Cities", 1, 1, {{"Populated places", 1, 1, {}}}},
                          {"Land", 1, 1, {}},
                          {"Coast", 1, 1, {{"Coastline", 1, 1, {}}}}};
        map = std::make_unique<MapData>(borders.get(), &host, BindMakeCartridge(CARVEL_LIBRARY));
        map->SetMasterQm7ListPath(dir.File("res"));
        map->SetFileName("/maps/Colorado.qmp");
        // A rectangle over Colorado, in map units.
        AddRectangle(*borders, -11911046, 4481017, -11632961, 4819449);
        SettleBorders(*borders);
    }
    void TearDown() override {
        // Null when SetUp skipped before loading the library.
        if (borders) {
            (void)borders->TClearAll();
        }
        // The document holds a plain pointer to the borders, so it goes first, while they still
        // exist.
        map.reset();
        qp::testing::MapLibraryTest::TearDown();
    }

    testsupport::TempDir dir;
    std::unique_ptr<BorderLibrary> borders;
    RecordingHost host;
    FakeControl control;
    std::unique_ptr<MapData> map;
    testsupport::ScriptedDialogs dialogs;
};

// Follows one border through the estimate, the list of source maps and the build, then opens the
// result with the map database to check that it is a readable map of the right region.
TEST_F(DemoBuild, EstimateBuildAndReadBack) {
    ASSERT_EQ(borders->TGetNumPolygons(), 1);
    map->EstimateCartridge();
    EXPECT_FALSE(map->CartridgeDirty());
    EXPECT_GT(host.estimated, 0);
    const std::vector<uint8_t> list = ReadBytes(dir.File("res") + "/BuildList.txt");
    // The list holds the full path of each map found on the drive, in the master list's order and
    // with its line ends; the fourth name is left out because its file is not there.
    EXPECT_EQ(std::string(list.begin(), list.end()), DemoFolder() + "/world_base.qm7\r\n" + DemoFolder() +
                                                         "/world_detail.qm7\r\n" + DemoFolder() + "/us_detail.qm7\r\n");

    map->CreateCartridge();
    ASSERT_FALSE(map->CartridgeDirty());
    ASSERT_EQ(map->CartridgeFileName(), dir.File("tmp") + "/Colorado.qm7");
    // The estimate must equal the built file's length to the byte, not just come near it.
    EXPECT_EQ(map->CartridgeFileLen(), host.estimated);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "File Information");
    EXPECT_EQ(host.saves, 1);

    qp::CountedPtr<qp::MapLibraryFile> library = Open(ReadBytes(map->CartridgeFileName()), "MAPS\\COLORADO.qm7");
    ASSERT_TRUE(library);
    // Drawn as the map database holds it, over a view a little wider than
    // the border: every feature lies near the border.
    constexpr int32_t kWest = -12011046;
    // The view starts 100000 units north and west of the border's corner. At 1000 units a pixel
    // the border runs from x 100 to 378 and from y 100 to 438, which fits the 480 by 540 bitmap
    // with room around it.
    constexpr int32_t kNorth = 4919449;
    constexpr int32_t kUnitsPerPixel = 1000;
    platform::Bitmap bitmap(480, 540, platform::RGB(255, 255, 255));
    platform::DeviceContext dc(bitmap);
    uint32_t features = 0;
    uint32_t far_away = 0;
    const qp::MapWalkResult walk = qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
        ++features;
        std::vector<platform::POINT> points;
        for (const qp::MPosition& p : atlasbinder::FeatureAnchors(visit)) {
            // Latitude grows northwards and pixel rows grow downwards, so y is measured down from
            // the north edge.
            points.push_back({(p.MLon - kWest) / kUnitsPerPixel, (kNorth - p.MLat) / kUnitsPerPixel});
            // Counts points, not features. The limits lie about a million units outside the border
            // on every side, which leaves room for features that reach past it.
            far_away += p.MLon < -13000000 || p.MLon > -10500000 || p.MLat < 3500000 || p.MLat > 5800000 ? 1 : 0;
        }
        // A single point has no line to draw, so it becomes a small square that can be seen in the
        // picture.
        if (points.size() == 1) {
            const platform::POINT c = points[0];
            const platform::POINT dot[] = {
                {c.x - 1, c.y - 1}, {c.x + 1, c.y - 1}, {c.x + 1, c.y + 1}, {c.x - 1, c.y + 1}};
            platform::Polygon(&dc, dot, 4);
        } else if (points.size() > 1) {
            platform::Polyline(&dc, points.data(), static_cast<int>(points.size()));
        }
        return true;
    });
    // Every visit returned true, so an incomplete walk would mean that the built file could not be
    // read to its end.
    EXPECT_TRUE(walk.complete);
    EXPECT_GT(features, 10u);
    EXPECT_EQ(far_away, 0u);
    // The picture is for looking at and is written only when a folder is named; the checks above
    // do not depend on it.
    if (const char* png = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(bitmap, std::string(png) + "/custom_map_built_by_the_document.png"));
    }
}

}  // namespace
}  // namespace ktv
