// The master map over a map-data disc that holds, beside the demo libraries,
// two copies of a library whose many categories share one name and a library
// whose load passes its bounds: the program stays up, draws the demo maps,
// and tells the refused library by name in the status bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/mapdb/crafted_libraries.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/shell/main_window.h"
#include "tools/maplib/map_library_writer.h"

namespace ktv {
namespace {

using master_map_tests::CommonestShare;
using master_map_tests::MasterMapWindow;

class MasterMapCraftedLibraries : public MasterMapWindow {
protected:
    std::string MapDisc() override {
        const std::string demo = MasterMapWindow::MapDisc();
        if (demo.empty()) {
            return {};
        }
        const std::string disc = dir.File("disc");
        std::filesystem::create_directories(disc);
        for (const auto& entry : std::filesystem::directory_iterator(demo)) {
            std::filesystem::create_symlink(std::filesystem::absolute(entry.path()),
                                            disc + "/" + entry.path().filename().string());
        }
        const std::vector<uint8_t> same =
            qp::fuzzing::CraftedLibrary(qp::fuzzing::CraftedShape::kSameNamedCategories, 262144);
        maplib::WriteFile(disc + "/same1.qm7", same);
        maplib::WriteFile(disc + "/same2.qm7", same);
        maplib::WriteFile(disc + "/past.qm7",
                          qp::fuzzing::CraftedLibrary(qp::fuzzing::CraftedShape::kOverlappingBlocks, 262144));
        std::ofstream(program + "/res/MasterList.txt", std::ios::binary | std::ios::app)
            << "same1.qm7\r\nsame2.qm7\r\npast.qm7\r\n";
        return disc;
    }
};

TEST_F(MasterMapCraftedLibraries, TheOtherLibrariesAreDrawnAndTheRefusedOneIsNamed) {
    // The status bar's texts as they come: the link's own follow.
    std::vector<std::string> said;
    const auto passed_on = main->ConnectStatusText;
    main->ConnectStatusText = [&said, passed_on](const std::string& text) {
        said.push_back(text);
        if (passed_on) {
            passed_on(text);
        }
    };
    // Put back however the case ends: the window's close in the fixture's
    // tear-down writes on the status bar after `said` is gone.
    struct PutBack {
        FrmMain& main;
        std::function<void(const std::string&)> hook;
        ~PutBack() { main.ConnectStatusText = hook; }
    } put_back{*main, passed_on};
    ASSERT_TRUE(WaitIdle()) << "a first frame is drawn";
    int16_t libraries = 0;
    ASSERT_EQ(main->Quillane().Control()->DBGetNumQM7Libraries(&libraries), 0);
    EXPECT_EQ(libraries, 5) << "the demo libraries and the pair";
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95) << "land and water are drawn";
    std::string told;
    for (const std::string& text : said) {
        if (text.find("map library") != std::string::npos) {
            told += text + "\n";
        }
    }
    EXPECT_NE(told.find("past.qm7 is not opened: it asks for more work than its size allows\n"), std::string::npos)
        << told;
    EXPECT_EQ(told.find("same"), std::string::npos) << "the pair opens: " << told;
    // Told once: later frames say no more.
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle());
    const auto notices = std::count_if(said.begin(), said.end(), [](const std::string& text) {
        return text.find("past.qm7 is not opened") != std::string::npos;
    });
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(dialogs.AskedTexts(), "");
}

}  // namespace
}  // namespace ktv
