// The map document in the main window: the shell runs it in place of its
// plain document, and a border file read by the shell reaches it.
#include "program/custommap/program_map_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/forms/dialogs.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/program_files.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

TEST(ProgramMapData, TheMainWindowRunsTheMapDocument) {
    Globals() = ProgramGlobals{};
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("program/res"));
    std::filesystem::create_directories(dir.File("user"));
    std::ofstream(dir.File("program/res/MasterList.txt")) << "base.qm7\r\n";
    std::ofstream(dir.File("program/res/base.qm7")) << "x";
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    services.borders = std::make_shared<MemoryBorders>();
    services.master_map = std::make_shared<CountingMasterMap>();
    services.map_document = [&](FrmMain& main) {
        return MakeProgramMapData(main, CARVEL_LIBRARY, dir.File("program/res"));
    };
    testsupport::ScriptedDialogs dialogs;
    FrmMain main(services);
    auto* map = dynamic_cast<MapData*>(&main.TheMapData());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->FileName(), "Untitled");
    // Without the master map's view state no detail level was applied: the
    // list for the control waits for one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("program/res/UsedList.txt")));

    // A border file: its borders go to the engine, its own lines to the document.
    const std::string file = dir.File("user/lakes.qmp");
    std::ofstream(file) << "HeaderText kept header\r\nPolygon 0 True 5\r\nPoint 0 0 0\r\nPoint 1 100 0\r\n"
                           "Point 2 100 100\r\nPoint 3 0 100\r\nPoint 4 0 0\r\nLayerOff (Roads)\r\n";
    ASSERT_TRUE(main.LoadMapFile(file, false));
    EXPECT_EQ(main.Borders().TGetNumPolygons(), 1);
    EXPECT_EQ(map->GetLayerOff(0), "(Roads)");
    EXPECT_EQ(map->GetLargestPolygonArea(), 10000.0F);

    // Without a control there are no layers to build.
    map->EstimateCartridge();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "No map layers selected!");
    // The build list went to the program's master-list folder, from its list.
    std::ifstream build_list(dir.File("program/res/BuildList.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(build_list), std::istreambuf_iterator<char>()),
              dir.File("program/res/base.qm7") + "\r\n");
    EXPECT_EQ(main.EstimatedMapSize, 0);
    Globals() = ProgramGlobals{};
}

}  // namespace
}  // namespace ktv
