// A custom map built by the running program and then drawn by the control
// shows its map outline on every side of the map's box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "testsupport/scoped_env.h"

namespace ktv {
namespace {

using master_map_tests::PicturePath;
using testing::AddRectangle;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MapBox {
    bool read = false;
    int32_t west = 0, south = 0, east = 0, north = 0;
};

// The box of the one map of a custom map, read with the map database.
MapBox BoxOf(const std::vector<uint8_t>& bytes) {
    MapBox box;
    qp::MapLoaderBeginScan();
    {
        qp::CountedPtr<qp::MapLibraryFile> library =
            qp::MapLoaderOpenLibraryBytes(qp::testing::BytesOf(bytes), 3, 1, qp::testing::Cells("MAPS\\CUSTOM.qm7"));
        if (library && library->maps.size() == 1) {
            const qp::MapDescriptor& map = library->maps[0];
            box = {true, map.south_west.MLon, map.south_west.MLat, map.north_east.MLon, map.north_east.MLat};
        }
    }
    qp::MapLoaderBeginScan();
    return box;
}

class CustomMapOutline : public master_map_tests::MasterMapWindow {
protected:
    void SetUp() override {
        MasterMapWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        document = dynamic_cast<MapData*>(&main->TheMapData());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(WaitIdle());
    }
    void AddServices() override {
        std::filesystem::create_directories(temp);
        services.editors = [](FrmMain& main) { (void)InstallMapCommands(main); };
    }
    void BeforeClose() override { (void)main->Borders().TClearAll(); }

    testsupport::ScopedEnv tmpdir{"TMPDIR", dir.File("tmp")};
    std::string temp = dir.File("tmp");
    MapData* document = nullptr;
};

TEST_F(CustomMapOutline, TheBuiltMapIsOutlinedOnAllFourSides) {
    // A rectangle over Colorado, in map units, built into a custom map.
    AddRectangle(main->Borders(), -11911046, 4481017, -11632961, 4819449);
    SettleBorders(main->Borders());
    main->EnableButtons();
    dialogs.ChooseFile(user + "/Colorado.qcm");
    main->RunCommand("mnuMapBuildMap");
    const std::string built = document->CartridgeFileName();
    ASSERT_FALSE(built.empty());

    // The map's box as the map database reads it from the built file.
    const MapBox box = BoxOf(ReadBytes(built));
    ASSERT_TRUE(box.read);
    const int32_t west = box.west;
    const int32_t south = box.south;
    const int32_t east = box.east;
    const int32_t north = box.north;

    // The built map alone, in the middle of the page with room around it.
    ASSERT_NO_FATAL_FAILURE(
        ShowTheBuiltMapAlone(*document, west, south, east, north, "custom_map_outline_drawn_by_the_control"));
    const platform::Bitmap& page = map->picMapView()->Image();
    const auto px = [this](int32_t x) { return PageX(x); };
    const auto py = [this](int32_t y) { return PageY(y); };
    const int left = px(west);
    const int right = px(east);
    const int top = py(north);
    const int bottom = py(south);
    ASSERT_GT(left, 10);
    ASSERT_LT(right, page.Width() - 10);
    ASSERT_GT(top, 10);
    ASSERT_LT(bottom, page.Height() - 10);

    // Along each side, away from the corners: the share of the side's pixels
    // that have the outline's black within two pixels across it, or a place's
    // label drawn over it (whose silver halo covers what lies under the
    // letters).
    const platform::COLORREF black = platform::RGB(0, 0, 0);
    const platform::COLORREF halo = platform::RGB(192, 192, 192);
    const auto share = [&](bool vertical, int at, int from, int to) {
        int hits = 0;
        int steps = 0;
        for (int along = from + 5; along <= to - 5; ++along, ++steps) {
            for (int across = at - 2; across <= at + 2; ++across) {
                const platform::COLORREF pixel = vertical ? page.Pixel(across, along) : page.Pixel(along, across);
                if (pixel == black || pixel == halo) {
                    ++hits;
                    break;
                }
            }
        }
        return steps == 0 ? 0.0 : static_cast<double>(hits) / steps;
    };
    const struct {
        const char* side;
        double share;
    } sides[] = {
        {"west", share(true, left, top, bottom)},
        {"east", share(true, right, top, bottom)},
        {"north", share(false, top, left, right)},
        {"south", share(false, bottom, left, right)},
    };
    for (const auto& s : sides) {
        EXPECT_GT(s.share, 0.95) << s.side;
    }
    // Halfway between the sides the map's own drawing is not black all along.
    EXPECT_LT(share(true, (left + right) / 2, top, bottom), 0.5);
}

}  // namespace
}  // namespace ktv
