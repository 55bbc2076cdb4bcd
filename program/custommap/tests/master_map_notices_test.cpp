// The master map over a map-data disc that holds, beside the demo libraries,
// crafted libraries: two copies of a library whose many categories share one
// name and a library whose load passes its bounds, or every crafted shape at
// 262 KB. The program stays up, draws its first frame and the demo maps, and
// tells a refused library by name in the status bar.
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
using master_map_tests::PicturePath;

using qp::fuzzing::CraftedShape;

// The crafted libraries on the disc: file name and bytes.
using Crafted = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class MasterMapCraftedLibraries : public MasterMapWindow {
protected:
    virtual Crafted Libraries() {
        const std::vector<uint8_t> same = qp::fuzzing::CraftedLibrary(CraftedShape::kSameNamedCategories, 262144);
        return {{"same1.qm7", same},
                {"same2.qm7", same},
                {"past.qm7", qp::fuzzing::CraftedLibrary(CraftedShape::kOverlappingBlocks, 262144)}};
    }

    // The status bar's texts as they come from now on: the link's own
    // follow. Put back when the case ends, however it ends: the window's
    // close in the fixture's tear-down writes on the status bar after the
    // case's own texts are gone.
    void HearStatusBar() {
        passed_on_ = main->ConnectStatusText;
        main->ConnectStatusText = [this](const std::string& text) {
            said.push_back(text);
            if (passed_on_) {
                passed_on_(text);
            }
        };
    }
    void BeforeClose() override {
        if (passed_on_) {
            main->ConnectStatusText = passed_on_;
        }
    }
    // What the status bar said of map libraries, a line each.
    std::string Told() const {
        std::string told;
        for (const std::string& text : said) {
            if (text.find("map library") != std::string::npos) {
                told += text + "\n";
            }
        }
        return told;
    }

    std::vector<std::string> said;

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
        std::ofstream list(program + "/res/MasterList.txt", std::ios::binary | std::ios::app);
        for (const auto& [name, bytes] : Libraries()) {
            maplib::WriteFile(disc + "/" + name, bytes);
            list << name << "\r\n";
        }
        return disc;
    }

private:
    std::function<void(const std::string&)> passed_on_;
};

// Every crafted shape at 262 KB, twice those whose cost shows so.
class MasterMapEveryCraftedShape : public MasterMapCraftedLibraries {
protected:
    Crafted Libraries() override {
        Crafted crafted;
        for (const CraftedShape shape : qp::fuzzing::kCraftedShapes) {
            if (qp::fuzzing::CraftedShapeIsWellFormed(shape)) {
                continue;
            }
            const std::vector<uint8_t> bytes = qp::fuzzing::CraftedLibrary(shape, 262144);
            for (int copy = 0; copy < (qp::fuzzing::CraftedShapeIsOpenedTwice(shape) ? 2 : 1); ++copy) {
                crafted.emplace_back("c" + std::to_string(crafted.size()) + ".qm7", bytes);
                opened += qp::fuzzing::CraftedShapeIsRefused(shape) ? 0 : 1;
                if (qp::fuzzing::CraftedShapeIsRefused(shape)) {
                    refused.push_back(crafted.back().first);
                }
            }
        }
        return crafted;
    }

    int16_t opened = 0;
    std::vector<std::string> refused;
};

TEST_F(MasterMapCraftedLibraries, TheOtherLibrariesAreDrawnAndTheRefusedOneIsNamed) {
    HearStatusBar();
    ASSERT_TRUE(WaitIdle()) << "a first frame is drawn";
    int16_t libraries = 0;
    ASSERT_EQ(main->Quillane().Control()->DBGetNumQM7Libraries(&libraries), 0);
    EXPECT_EQ(libraries, 5) << "the demo libraries and the pair";
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95) << "land and water are drawn";
    const std::string told = Told();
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

TEST_F(MasterMapEveryCraftedShape, TheProgramDrawsItsFirstFrameAndTheDemoMaps) {
    HearStatusBar();
    ASSERT_TRUE(WaitIdle()) << "a first frame is drawn";
    int16_t libraries = 0;
    ASSERT_EQ(main->Quillane().Control()->DBGetNumQM7Libraries(&libraries), 0);
    EXPECT_EQ(libraries, 3 + opened) << "the demo libraries and every crafted one not refused";
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95) << "land and water are drawn";
    ASSERT_TRUE(testsupport::WriteBitmapPng(map->picMapView()->Image(), PicturePath("every_crafted_shape")));
    const std::string told = Told();
    for (const std::string& name : refused) {
        EXPECT_NE(told.find(name + " is not opened"), std::string::npos) << name << ": " << told;
    }
    // The demo libraries are read whole.
    for (const char* demo : {"world_base", "world_detail", "us_detail"}) {
        EXPECT_EQ(told.find(demo), std::string::npos) << told;
    }
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle()) << "and the next";
    EXPECT_EQ(dialogs.AskedTexts(), "");
}

}  // namespace
}  // namespace ktv
