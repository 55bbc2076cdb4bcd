// The master map's layer tree on a map library with more layer codes than the
// map database registers: the layers that cannot be drawn say so in the tree.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include <filesystem>
#include <fstream>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/tests/master_map_fixture.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;
using master_map_tests::PumpUntil;

// The map-data disc holds one library whose map names 31 layer codes; the
// categories "Lights:Red" and "Lights:Green" are drawn in its 30th and 31st.
class MasterMapManyLayers : public MasterMapWindow {
protected:
    std::string MapDisc() override {
        const maplib::Library library = qp::testing::ManyLayersLibrary(455);
        const std::string disc = dir.File("disc");
        std::filesystem::create_directories(disc);
        maplib::WriteFile(disc + "/lights.qm7", maplib::WriteLibrary(library));
        std::ofstream(program + "/res/MasterList.txt", std::ios::binary | std::ios::trunc) << "lights.qm7\r\n";
        return disc;
    }
};

TEST_F(MasterMapManyLayers, TheLayersPastTheThirtiethCodeSayTheyCannotBeShown) {
    QtLayerTree* tree = map->tvLayers();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tree->Node("Lights:Green") != nullptr; }));
    const auto text = [&](const char* key) {
        const QTreeWidgetItem* node = tree->Node(key);
        return node != nullptr ? node->text(0).toStdString() : std::string("(no node ") + key + ")";
    };
    EXPECT_EQ(text("Lights:Red"), "Red");
    EXPECT_EQ(text("Lights:Green"), "Green (cannot be shown: the open maps use more than 30 layers)");
    EXPECT_EQ(text("Lights"), "Lights");
    EXPECT_EQ(text("Places:Towns"), "Towns");
    ASSERT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace ktv
