// The master map's layer tree on a map library with more layer codes than the
// map database registers: the layers that cannot be drawn say so in the tree.
#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidgetItem>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/shell/main_window.h"
#include "program/shell/settings_file.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;
using master_map_tests::PumpUntil;

// The map-data disc holds one library whose map names 31 layer codes; the
// categories "Lights:Red" and "Lights:Green" are drawn in its 30th and 31st.
class MasterMapManyLayers : public MasterMapWindow {
protected:
    virtual maplib::Library Library() { return qp::testing::ManyLayersLibrary(455); }
    virtual std::string DiscFolder() { return dir.File("disc"); }
    std::string MapDisc() override {
        const maplib::Library library = Library();
        const std::string disc = DiscFolder();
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

// A map-data folder whose path is longer than 259 characters: its libraries
// are read by their whole paths, and drawn.
class MasterMapLongDataFolder : public MasterMapManyLayers {
protected:
    std::string DiscFolder() override {
        return dir.File("disc") + "/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
               std::string(100, 'f');
    }
};

TEST_F(MasterMapLongDataFolder, TheLibrariesAreReadByTheirWholePaths) {
    ASSERT_GT(DiscFolder().size(), 300u);
    QtLayerTree* tree = map->tvLayers();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return tree->Node("Lights:Green") != nullptr; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dialogs.AskedTexts(), "");
    std::ifstream in(program + "/res/UsedList.txt", std::ios::binary);
    const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(list.find(DiscFolder() + "/lights.qm7\r\n"), std::string::npos) << list;
}

// With the 32nd code given to "Beacons:Blue", the only category of its major,
// the major says it cannot be shown too; every major holding a category that
// cannot be shown starts open, so that the marks show without a click. The
// tree goes to QP_TEST_OUTPUT as a picture.
class MasterMapUnshownMajor : public MasterMapManyLayers {
protected:
    maplib::Library Library() override {
        maplib::Library library = qp::testing::ManyLayersLibrary(456);
        maplib::Category beacon = library.categories.back();
        beacon.major = "Beacons";
        beacon.minor = "Blue";
        beacon.layer = 456;
        beacon.second_layer = 456;
        library.categories.push_back(beacon);
        return library;
    }
};

TEST_F(MasterMapUnshownMajor, TheMajorOfOnlyUnshownLayersIsMarkedAndMarkedNodesStartOpen) {
    QtLayerTree* tree = map->tvLayers();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tree->Node("Beacons:Blue") != nullptr; }));
    ASSERT_TRUE(WaitIdle());
    const std::string unshown = " (cannot be shown: the open maps use more than 30 layers)";
    const struct {
        const char* key;
        std::string text;
        bool open;
    } nodes[] = {
        {"Beacons", "Beacons" + unshown, true},     {"Beacons:Blue", "Blue" + unshown, false},
        {"Lights", "Lights", true},                 {"Lights:Red", "Red", false},
        {"Lights:Green", "Green" + unshown, false}, {"Places", "Places", false},
    };
    for (const auto& node : nodes) {
        const QTreeWidgetItem* item = tree->Node(node.key);
        ASSERT_NE(item, nullptr) << node.key;
        EXPECT_EQ(item->text(0).toStdString(), node.text) << node.key;
        EXPECT_EQ(item->isExpanded(), node.open) << node.key;
    }
    tree->resize(520, 260);
    EXPECT_TRUE(tree->grab().save(QString::fromStdString(master_map_tests::PicturePath("layer_tree_unshown"))));
}

// The settings file's switched-off layers, start after start: as many as a
// file keeps come back in the order the user chose and go out again as they
// came (a restart changes nothing); a layer switched off past them is refused
// with a message and stays on; a file holding more says so when it loads.
class MasterMapLayersOff : public MasterMapManyLayers {
protected:
    // A start of the program, its last window closed before.
    void Restart() {
        StartAgain();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        ASSERT_TRUE(WaitIdle());
    }
    std::string LayerLines() const {
        std::ifstream in(user + "/pelorin.ini", std::ios::binary);
        std::string lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("LayerOff ", 0) == 0) {
                lines += line.substr(0, line.find('\r')) + "\n";
            }
        }
        return lines;
    }
    static std::string Names(size_t count) {
        std::string lines;
        for (size_t n = 1; n <= count; ++n) {
            lines += "LayerOff (Layer " + std::to_string((n * 7919) % 10007) + ")\r\n";
        }
        return lines;
    }
    void Write(const std::string& lines) {
        std::ofstream(user + "/pelorin.ini", std::ios::binary | std::ios::trunc) << lines;
    }
};

TEST_F(MasterMapLayersOff, ComeBackInTheirOrderAndOnePastTheBoundIsRefused) {
    ASSERT_TRUE(WaitIdle());
    main->close();
    main.reset();
    const std::string kept = Names(kMaxLayersOff);
    std::string expected = kept;
    std::erase(expected, '\r');
    Write(kept);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Restart();
        EXPECT_EQ(dialogs.AskedTexts(), "");
        if (start == 2) {
            // A layer of the map switched off past the bound.
            QtLayerTree* tree = map->tvLayers();
            ASSERT_NE(tree, nullptr);
            ASSERT_GT(tree->topLevelItemCount(), 0);
            QTreeWidgetItem* node = tree->topLevelItem(0);
            ASSERT_EQ(QtLayerTree::ImageOf(*node), kLayerImageOn);
            tree->scrollToItem(node);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              tree->visualItemRect(node).center());
            EXPECT_EQ(dialogs.AskedTexts(), "No more than 1024 layers can be switched off: switch one on first.\n");
            EXPECT_EQ(QtLayerTree::ImageOf(*node), kLayerImageOn);
            dialogs.asked.clear();
        }
        ASSERT_TRUE(WaitIdle());
        main->close();
        main.reset();
        EXPECT_EQ(LayerLines(), expected);
        Write(kept);
    }
    // A file past the bound (written by hand) loads what it can keep, and
    // says what it passed over.
    Write(Names(kMaxLayersOff + 2));
    Restart();
    EXPECT_EQ(dialogs.AskedTexts(),
              "2 switched-off layers in the file were passed over: no more than 1024 are kept, each named in at "
              "most " +
                  std::to_string(kMaxLayerNameBytes) + " characters. Those layers are drawn.\n");
    dialogs.asked.clear();
    main->close();
    main.reset();
    EXPECT_EQ(LayerLines(), expected);
    Restart();
}

// Categories with every character a map library takes in their names:
// brackets, colons, quotes, "%", blanks at both ends, control characters, and
// names as long as a library holds (a layer name of 2,001 bytes). Each
// switched off with the mouse stays off over restarts, and no other goes off.
class MasterMapOddLayerNames : public MasterMapWindow {
protected:
    struct Name {
        std::string major;
        std::string minor;  // empty for the major's own node
        bool off;
    };
    static std::vector<Name> Names() {
        return {
            {"Paren", "Harbour (West)", true},
            {"Paren", "", false},
            {"West", "Box", false},
            {"West", "", false},
            {"Br (x)", "", true},
            {"Br (x)", "Inner)(", false},
            {"Co:lon", "in:side", true},
            {"Co:lon", "", false},
            {"Quotes \"dq\" 'sq'", "\"\"", true},
            {"  Spaced  ", "  both ends  ", true},
            {"  Spaced  ", "", false},
            {"Per%cent %41", "", true},
            {"Per%cent %41", "%28", false},
            {"Tab\there", "line\r\nend", true},
            {std::string(999, 'L'), std::string(999, '('), true},
            {std::string(999, 'L'), "", false},
        };
    }
    std::string MapDisc() override {
        maplib::Library library = qp::testing::SampleLibrary();
        const maplib::Category model = library.categories[0];
        for (const Name& name : Names()) {
            if (!name.minor.empty()) {
                maplib::Category category = model;
                category.major = name.major;
                category.minor = name.minor;
                library.categories.push_back(category);
            }
        }
        const std::string disc = dir.File("disc");
        std::filesystem::create_directories(disc);
        maplib::WriteFile(disc + "/odd.qm7", maplib::WriteLibrary(library));
        std::ofstream(program + "/res/MasterList.txt", std::ios::binary | std::ios::trunc) << "odd.qm7\r\n";
        return disc;
    }
    static std::string Key(const Name& name) {
        return name.minor.empty() ? LayerKey(name.major) : LayerKey(name.major, name.minor);
    }
    void Click(QtLayerTree& tree, QTreeWidgetItem& node) {
        if (node.parent() != nullptr) {
            node.parent()->setExpanded(true);
        }
        tree.scrollToItem(&node);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.visualItemRect(&node).center());
    }
};

TEST_F(MasterMapOddLayerNames, EachSwitchedOffStaysOffOverRestartsAndNoOtherGoesOff) {
    QtLayerTree* tree = map->tvLayers();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tree->Node(Key(Names().back())) != nullptr; }));
    ASSERT_TRUE(WaitIdle());
    tree->resize(400, 600);
    for (const Name& name : Names()) {
        QTreeWidgetItem* node = tree->Node(Key(name));
        ASSERT_NE(node, nullptr) << Key(name);
        EXPECT_EQ(node->text(0).toStdString(), name.minor.empty() ? name.major : name.minor);
        if (name.off) {
            Click(*tree, *node);
            ASSERT_EQ(QtLayerTree::ImageOf(*node), kLayerImageOff) << Key(name);
        }
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_TRUE(WaitIdle());
        main->close();
        main.reset();
        StartAgain();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(dialogs.AskedTexts(), "");
        tree = map->tvLayers();
        ASSERT_NE(tree, nullptr);
        for (const Name& name : Names()) {
            const QTreeWidgetItem* node = tree->Node(Key(name));
            ASSERT_NE(node, nullptr) << Key(name);
            EXPECT_EQ(QtLayerTree::ImageOf(*node), name.off ? kLayerImageOff : kLayerImageOn) << Key(name);
        }
    }
}

}  // namespace
}  // namespace ktv
