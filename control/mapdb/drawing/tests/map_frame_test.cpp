// Whole frames of the demo map libraries: the plotter composes them from the
// map database's layers, drawn by the DatabaseDrawing task, with every task of
// this host running. The frames are written as PNG pictures beside the test
// (or into QP_PICTURE_DIR) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <vector>
#include <fstream>
#include <map>
#include <string>

#include "control/datastore/ds_module.h"
#include "control/graphics/gr_client.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/drawing/tests/drawing_task_unload.h"
#include "control/mapdb/service/db_client.h"
#include "control/mapdb/service/db_service.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/pl_client.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/tests/plotter_state_probe.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/file_manager.h"
#include "control/storage/registry_device.h"
#include "testsupport/demo_maps.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

constexpr GRSize kFrameSize{640, 480};
constexpr double kPi = 3.14159265358979323846;
// Scheme colour of the frame's background.
constexpr uint32_t kBackground = 9;

MPosition Degrees(double lat, double lon) {
    return MPositionFromRPosition({lat * kPi / 180.0, lon * kPi / 180.0});
}

class MapFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string list = dir_.File("maps.txt");
        if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
            GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
        }
        for (const std::string& extra : ExtraLibraries()) {
            std::ofstream(list, std::ios::app) << extra << "\n";
        }
        InstallRuntimeTasks();
        FLManagerLoad();
        DSModuleLoad();
        PLModuleLoad();
        DBModuleLoad();
        DBDrawingLoad();
        SetRegistryFilename(CellStringFromText(list.c_str(), -1));
        FirmwareStart(dir_.File("ktv6.exe"));
        started_ = true;
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kDBModule) == 1; }));
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kPLModule) == 1; }));
        DBClient database;
        database.RescanLibraries();
        // The scan answers its count once it has ended.
        uint16_t count = 0;
        ASSERT_TRUE(WaitUntil([&] { return database.GetNumQM7Libraries(count) == 0 && count >= 3; }));
        ASSERT_EQ(count, 3) << "the demo libraries, and only those";
        // The layers of the libraries reach the plotter with the scan.
        ASSERT_TRUE(WaitUntil([] { return PlotterStateProbe::LayerCount(*ThePlotterState()) > 9; }));
    }
    void TearDown() override {
        if (!started_) {
            return;
        }
        target_ = ResourceHandle();
        canvas_ = nullptr;
        FirmwareStop();
        TheComponentDirectory().DirectoryClear();
        SetRegistryFilename(CellString());
        DBDrawingUnload();
        DBModuleUnload();
        MapLoaderBeginScan();
        PLModuleUnload();
        DSModuleUnload();
        FLManagerUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        ShutdownFlagClear();
    }

    // Draws the frame of the rectangle and answers the colours it holds, by
    // count; writes it as the PNG picture of that name.
    std::map<uint8_t, int> DrawFrame(const MRect& rect, const char* picture) {
        GRClient graphics(MessageAddress{});
        EXPECT_EQ(graphics.RequestCanvas(kFrameSize, 1, 0, target_), 0);
        Mailbox replies;
        const MPosition centre{rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2};
        PLClient plotter(MessageAddress{});
        plotter.DrawFrame(1, MailboxAddress(replies), 0, target_, ResourceHandle(), rect, 0, centre, kBackground, 0,
                          MailboxAddress(replies));
        bool done = false;
        while (!done) {
            if (MailboxWait(replies, 60000, {}) != 0) {
                ADD_FAILURE() << "no FrameDone";
                return {};
            }
            CountedPtr<Message> message;
            while (MailboxTake(replies, message) == 0) {
                EXPECT_EQ(dynamic_cast<const PLFrameAbortedMessage*>(message.Get()), nullptr) << "aborted";
                done = done || dynamic_cast<const PLFrameDoneMessage*>(message.Get()) != nullptr;
            }
        }
        CountedPtr<GRCanvas> canvas = FindCanvas(target_);
        if (!canvas) {
            ADD_FAILURE() << "the target canvas is gone";
            return {};
        }
        canvas_ = canvas;
        const char* dir = std::getenv("QP_PICTURE_DIR");
        const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + picture;
        EXPECT_TRUE(test::WriteCanvasPng(*canvas, path));
        std::printf("the frame: %s\n", path.c_str());
        std::map<uint8_t, int> colours;
        for (int y = 0; y < kFrameSize.height; ++y) {
            for (int x = 0; x < kFrameSize.width; ++x) {
                ++colours[canvas->bitmap.Row(y)[x]];
            }
        }
        return colours;
    }

    // The palette colour of a position on the last frame drawn, whose view is
    // the rectangle: the frame maps each axis of it linearly onto the canvas.
    uint8_t ColourAt(const MRect& rect, double lat, double lon) const {
        const MPosition p = Degrees(lat, lon);
        const double x = static_cast<double>(p.MLon - rect.MinLon) * kFrameSize.width / (rect.MaxLon - rect.MinLon);
        const double y = static_cast<double>(rect.MaxLat - p.MLat) * kFrameSize.height / (rect.MaxLat - rect.MinLat);
        return canvas_->bitmap.Row(static_cast<int32_t>(y))[static_cast<int32_t>(x)];
    }

    // Whether each place is drawn as land on the last frame, whose view is
    // the rectangle: the demo libraries fill their land with palette colour 20.
    struct Place {
        const char* name;
        double lat, lon;
        bool land;
    };
    void ExpectLand(const MRect& rect, std::initializer_list<Place> places) const {
        constexpr uint8_t kLand = 20;
        for (const Place& place : places) {
            EXPECT_EQ(ColourAt(rect, place.lat, place.lon) == kLand, place.land) << place.name;
        }
    }

    // The rows of a column of the last frame that hold the colour.
    int RowsOf(int32_t x, uint8_t colour) const {
        int rows = 0;
        for (int32_t y = 0; y < kFrameSize.height; ++y) {
            rows += canvas_->bitmap.Row(y)[x] == colour ? 1 : 0;
        }
        return rows;
    }

    // Files named in the library list after the demo libraries.
    virtual std::vector<std::string> ExtraLibraries() { return {}; }

    testsupport::TempDir dir_;
    CountedPtr<GRCanvas> canvas_;
    ResourceHandle target_;
    bool started_ = false;
};

// A view spans less than half the world's longitudes (its extent is wrapped):
// the widest frame, from the Pacific to Asia. The demo maps carry no outline:
// their libraries' rectangles are not drawn as lines across land and sea (the
// states' library's east edge ran down the Atlantic at 65 degrees west).
TEST_F(MapFrameTest, AWorldFrameShowsTheCoverageAndNoLibrarysRectangle) {
    const MPosition south_west = Degrees(-60.0, -130.0);
    const MPosition north_east = Degrees(75.0, 49.9);
    std::map<uint8_t, int> colours =
        DrawFrame({south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon}, "map_frame_world.png");
    ASSERT_TRUE(canvas_);
    // The feature layers draw a few pixels in the background's colour too.
    EXPECT_LT(colours[GetColorValue(kBackground)], kFrameSize.width * kFrameSize.height / 50)
        << "the base maps' coverage, and what lies on it, fill the frame";
    EXPECT_GT(colours[GetColorValue(kMapCoverageScheme)], 0);
    // Down the open Atlantic at 65 degrees west, where the states' library
    // ends, the sea is bare.
    const MRect rect{south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon};
    for (const double lat : {21.0, 24.0, 27.0, 30.0, 35.0, 38.0, 41.0}) {
        for (const double lon : {-65.3, -65.0, -64.7}) {
            EXPECT_NE(ColourAt(rect, lat, lon), GetColorValue(kMapOutlineScheme)) << lat << " N " << -lon << " W";
        }
    }
}

TEST_F(MapFrameTest, AFrameOfTheStatesIsCoveredByTheDetailMaps) {
    const MPosition south_west = Degrees(24.0, -126.0);
    const MPosition north_east = Degrees(50.0, -66.0);
    std::map<uint8_t, int> colours =
        DrawFrame({south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon}, "map_frame_us.png");
    // The libraries' outlines all lie beyond this view.
    // The feature layers draw a few pixels in the background's colour too.
    EXPECT_LT(colours[GetColorValue(kBackground)], kFrameSize.width * kFrameSize.height / 50)
        << "the base maps' coverage, and what lies on it, fill the frame";
    EXPECT_GT(colours[GetColorValue(kMapCoverageScheme)], 0);
}

// Land and sea reach every edge of a frame: its last column is filled as its
// first is, not left in the background's colour.
TEST_F(MapFrameTest, LandAndSeaReachTheFramesEveryEdge) {
    const struct {
        const char* picture;
        double south, west, north, east;
    } frames[] = {
        {"map_frame_edges_world.png", -60.0, -130.0, 75.0, 49.9},
        {"map_frame_edges_europe.png", 35.0, -12.0, 60.0, 30.0},
        {"map_frame_edges_maine.png", 43.0, -71.0, 45.5, -66.0},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.picture);
        const MPosition south_west = Degrees(frame.south, frame.west);
        const MPosition north_east = Degrees(frame.north, frame.east);
        (void)DrawFrame({south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon}, frame.picture);
        ASSERT_TRUE(canvas_);
        // The feature layers draw a few pixels in the background's colour.
        const uint8_t background = GetColorValue(kBackground);
        const int allowed = kFrameSize.height / 20;
        const int32_t last = kFrameSize.width - 1;
        EXPECT_LE(RowsOf(0, background), allowed) << "the first column";
        EXPECT_LE(RowsOf(last, background), allowed) << "the last column";
        EXPECT_LE(RowsOf(last - 1, background), allowed) << "the column before the last";
        // Land reaches the last column as it reaches the one before: the sea
        // shows there no more than there, also where the frame ends on the
        // edge of the detail map's cells (30 degrees east).
        const uint8_t sea = GetColorValue(kMapCoverageScheme);
        EXPECT_NEAR(RowsOf(last, sea), RowsOf(last - 1, sea), kFrameSize.height / 40) << "sea in the last column";
        EXPECT_NEAR(RowsOf(0, sea), RowsOf(1, sea), kFrameSize.height / 40) << "sea in the first column";
    }
}

// The western Atlantic with the east edge of the states' library across it:
// the land on both sides of that edge, and on the islands within and beyond
// it, is filled by the base map and the world's detail map together.
TEST_F(MapFrameTest, LandIsFilledOnBothSidesOfTheStatesLibrarysEdge) {
    const MPosition south_west = Degrees(-3.0, -100.0);
    const MPosition north_east = Degrees(56.0, -5.0);
    const MRect rect{south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon};
    (void)DrawFrame(rect, "map_frame_atlantic.png");
    ASSERT_TRUE(canvas_);
    ExpectLand(rect, {
                         {"Pennsylvania", 40.8, -77.5, true},
                         {"Nova Scotia", 45.1, -63.2, true},
                         {"Newfoundland", 48.6, -56.0, true},
                         {"Labrador", 53.0, -62.0, true},
                         {"Cuba", 22.2, -79.0, true},
                         {"Hispaniola", 19.0, -71.0, true},
                         {"Venezuela", 8.0, -65.0, true},
                         {"Mauritania", 20.0, -11.0, true},
                         {"the Atlantic", 35.0, -45.0, false},
                         {"the Caribbean", 15.0, -75.0, false},
                     });
}

// A frame almost half the world wide, from the Americas to Asia: the base
// map's cells east of the meridian opposite its west edge are drawn as well.
TEST_F(MapFrameTest, AWideFrameFillsTheLandUpToItsEastEdge) {
    const MPosition south_west = Degrees(-40.0, -80.0);
    const MPosition north_east = Degrees(60.0, 99.9);
    const MRect rect{south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon};
    (void)DrawFrame(rect, "map_frame_wide.png");
    ASSERT_TRUE(canvas_);
    ExpectLand(rect, {
                         {"India", 22.0, 78.0, true},
                         {"Bangladesh", 24.0, 90.4, true},
                         {"Mongolia", 47.0, 97.0, true},
                         {"Myanmar", 21.0, 96.0, true},
                         {"Tibet", 32.0, 92.0, true},
                         {"Thailand", 15.0, 99.0, true},
                         {"the Bay of Bengal", 15.0, 88.0, false},
                         {"the Andaman Sea", 12.0, 97.0, false},
                     });
}

// Frames as wide as half the world, centred east of Africa: the base map's
// cell that reaches the meridian opposite the view's west edge holds mainland
// coasts that begin beyond that meridian and run back into the view. Along a
// known coast (Indochina and China, Japan) the coast line is drawn beside the
// land, as it is everywhere else.
TEST_F(MapFrameTest, AWideFrameDrawsTheCoastUpToItsEastEdge) {
    constexpr uint8_t kLand = 20;
    constexpr uint8_t kCoast = 0;
    const struct {
        const char* picture;
        double west, east;
        // The known coast: a box of latitudes and longitudes.
        double south, north, coast_west, coast_east;
    } frames[] = {
        {"map_frame_wide_east_40.png", -49.9, 129.9, 8.0, 40.0, 95.0, 125.0},
        {"map_frame_wide_east_60.png", -29.9, 149.9, 30.0, 45.0, 135.0, 145.0},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.picture);
        const MPosition south_west = Degrees(-40.0, frame.west);
        const MPosition north_east = Degrees(60.0, frame.east);
        const MRect rect{south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon};
        (void)DrawFrame(rect, frame.picture);
        ASSERT_TRUE(canvas_);
        const uint8_t sea = GetColorValue(kMapCoverageScheme);
        const auto pixel = [&](int32_t x, int32_t y) { return canvas_->bitmap.Row(y)[x]; };
        const MPosition low = Degrees(frame.south, frame.coast_west);
        const MPosition high = Degrees(frame.north, frame.coast_east);
        const auto column = [&](int32_t lon) {
            return static_cast<int32_t>(static_cast<double>(lon - rect.MinLon) * kFrameSize.width /
                                        (rect.MaxLon - rect.MinLon));
        };
        const auto row = [&](int32_t lat) {
            return static_cast<int32_t>(static_cast<double>(rect.MaxLat - lat) * kFrameSize.height /
                                        (rect.MaxLat - rect.MinLat));
        };
        // Land pixels beside the sea, and of those the ones with a coast pixel
        // beside them; and the coast pixels in the box.
        int edges = 0;
        int coasted = 0;
        int coast = 0;
        for (int32_t y = std::max(row(high.MLat), 1); y <= std::min(row(low.MLat), kFrameSize.height - 2); ++y) {
            for (int32_t x = std::max(column(low.MLon), 1); x <= std::min(column(high.MLon), kFrameSize.width - 2);
                 ++x) {
                coast += pixel(x, y) == kCoast ? 1 : 0;
                if (pixel(x, y) != kLand) {
                    continue;
                }
                if (pixel(x - 1, y) != sea && pixel(x + 1, y) != sea && pixel(x, y - 1) != sea &&
                    pixel(x, y + 1) != sea) {
                    continue;
                }
                ++edges;
                bool beside = false;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        beside = beside || pixel(x + dx, y + dy) == kCoast;
                    }
                }
                coasted += beside ? 1 : 0;
            }
        }
        EXPECT_GT(coast, 150) << "coast pixels along the known coast";
        EXPECT_GE(coasted * 10, edges * 9) << coasted << " of " << edges << " land pixels beside the sea have a coast";
    }
}

// The rectangle of a frame centred on the latitude, from west to east, with
// the frame's proportions.
MRect FrameAcross(double centre_lat, double west, double east) {
    const MPosition w = Degrees(centre_lat, west);
    const MPosition e = Degrees(centre_lat, east);
    const auto half_height =
        static_cast<int32_t>(static_cast<int64_t>(e.MLon - w.MLon) * kFrameSize.height / kFrameSize.width / 2);
    return {w.MLat - half_height, w.MLon, w.MLat + half_height, e.MLon};
}

// Land cut along the edges of cells and tiles is filled as one: at the
// scales where the land's 1.25 degree tiles and 10 degree cells show (about
// 700 to 6,000 m a pixel), no run of sea one pixel wide crosses land along a
// cut line (in New England, tile edges at 72.5, 71.25 and 67.5 W).
TEST_F(MapFrameTest, LandCutIntoTilesAndCellsFillsWithoutSeams) {
    constexpr uint8_t kLand = 20;
    const struct {
        const char* picture;
        double centre_lat, west, east;
    } frames[] = {
        {"map_frame_seams_new_england.png", 43.5, -75.5, -65.5}, {"map_frame_seams_maine.png", 45.0, -72.0, -66.0},
        {"map_frame_seams_great_lakes.png", 45.0, -95.0, -70.0}, {"map_frame_seams_quebec.png", 50.0, -85.0, -55.0},
        {"map_frame_seams_canada.png", 45.0, -110.0, -60.0},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.picture);
        (void)DrawFrame(FrameAcross(frame.centre_lat, frame.west, frame.east), frame.picture);
        ASSERT_TRUE(canvas_);
        const uint8_t sea = GetColorValue(kMapCoverageScheme);
        const auto pixel = [&](int32_t x, int32_t y) { return canvas_->bitmap.Row(y)[x]; };
        // Sea pixels with land on both sides, by column (land west and east)
        // and by row (land north and south). A few are channels; a cut line
        // makes a run of them.
        std::map<int32_t, int> columns;
        std::map<int32_t, int> rows;
        for (int32_t y = 1; y + 1 < kFrameSize.height; ++y) {
            for (int32_t x = 1; x + 1 < kFrameSize.width; ++x) {
                if (pixel(x, y) == sea) {
                    columns[x] += pixel(x - 1, y) == kLand && pixel(x + 1, y) == kLand ? 1 : 0;
                    rows[y] += pixel(x, y - 1) == kLand && pixel(x, y + 1) == kLand ? 1 : 0;
                }
            }
        }
        for (const auto& [x, count] : columns) {
            EXPECT_LT(count, 4) << "sea between land in column " << x;
        }
        for (const auto& [y, count] : rows) {
            EXPECT_LT(count, 4) << "sea between land in row " << y;
        }
    }
}

// Frames whose east edge lies on, just west of or just east of the 10 degree
// cell edge at 60 W, 30 to 50 degrees wide: Quebec and Labrador north of 51 N,
// in the top row of cells, stay land.
TEST_F(MapFrameTest, AFrameEndingAtACellEdgeKeepsItsEasternCells) {
    for (const double width : {30.0, 40.0, 50.0}) {
        for (const double east : {-60.05, -60.0, -59.95}) {
            const std::string picture = "map_frame_cell_edge_" + std::to_string(static_cast<int>(width)) + "_" +
                                        std::to_string(static_cast<int>(std::lround(-east * 100))) + ".png";
            SCOPED_TRACE(picture);
            const MRect rect = FrameAcross(45.0, east - width, east);
            (void)DrawFrame(rect, picture.c_str());
            ASSERT_TRUE(canvas_);
            // Land, with its lakes, coasts and labels, between 51.5 N and the
            // frame's top, 78 and 61 W; sea where the cells are left out.
            constexpr uint8_t kLand = 20;
            const MPosition low = Degrees(51.5, -78.0);
            const MPosition high = Degrees(45.0, -61.0);
            const auto x = [&](int32_t lon) {
                return static_cast<int32_t>(static_cast<double>(lon - rect.MinLon) * kFrameSize.width /
                                            (rect.MaxLon - rect.MinLon));
            };
            const int32_t bottom = static_cast<int32_t>(static_cast<double>(rect.MaxLat - low.MLat) *
                                                        kFrameSize.height / (rect.MaxLat - rect.MinLat));
            int land = 0;
            int all = 0;
            for (int32_t row = 1; row < bottom; ++row) {
                for (int32_t column = x(low.MLon); column < x(high.MLon); ++column) {
                    land += canvas_->bitmap.Row(row)[column] == kLand ? 1 : 0;
                    ++all;
                }
            }
            ASSERT_GT(all, 0);
            EXPECT_GT(land * 10, all * 6) << land << " of " << all << " pixels land";
        }
    }
}

// A library too large for the counted heap beside everything else (114 MiB,
// its header's sizes matching the file) is refused at the scan; the host goes
// on serving: canvases can still be had and frames are still drawn.
class HugeLibraryFrameTest : public MapFrameTest {
protected:
    std::vector<std::string> ExtraLibraries() override {
        const std::string big = dir_.File("huge.qm7");
        std::ifstream in(testsupport::DemoMapPath("world_base.qm7"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() <= kMapLibraryHeaderSize) {
            return {};
        }
        constexpr uint32_t kSize = 114u << 20;
        uint32_t s1 = 0;
        std::memcpy(&s1, bytes.data() + 8, 4);
        const uint32_t s2 = kSize - kMapLibraryHeaderSize - s1;
        std::memcpy(bytes.data() + 12, &s2, 4);
        std::ofstream out(big, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        std::filesystem::resize_file(big, kSize);
        return {big};
    }
};

TEST_F(HugeLibraryFrameTest, ALibraryTooLargeForTheHeapIsRefusedAndTheHostGoesOn) {
    GRClient graphics(MessageAddress{});
    std::vector<ResourceHandle> canvases(20);
    for (ResourceHandle& canvas : canvases) {
        EXPECT_EQ(graphics.RequestCanvas(kFrameSize, 1, 0, canvas), 0);
    }
    canvases.clear();
    const MPosition south_west = Degrees(24.0, -126.0);
    const MPosition north_east = Degrees(50.0, -66.0);
    std::map<uint8_t, int> colours =
        DrawFrame({south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon}, "map_frame_after_huge.png");
    EXPECT_GT(colours[GetColorValue(kMapCoverageScheme)], 0);
}

}  // namespace
}  // namespace qp::testing
