// The map border document: its name and header, its file lines, the built map
// it forgets, the switched-off layers and the layer tree, and the library lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "program/custommap/library_list.h"
#include "program/custommap/map_data.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using testing::AddRectangle;
using testing::CountingEvents;
using testing::FakeCategory;
using testing::FakeControl;
using testing::RecordingHost;

// Opened in binary so the CR LF pairs that the tests compare come through unchanged. A file that
// can't be opened reads as an empty string, so a test that cares whether a file is there must ask
// std::filesystem::exists instead.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folders are made first because an ofstream creates a file but not the folder it goes in. The
// stream is a temporary, closed at the end of its statement, so the bytes can be read back as soon
// as this returns. An existing file is replaced, which lets a test empty MasterList.txt by writing
// "".
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class MapDataTest : public ::testing::Test {
protected:
    // The map gets the addresses of borders and host, plus a callable that takes any arguments and
    // answers 0. SetEvents waits for the constructor body because events is declared after map and
    // is built only once map is.
    MapDataTest() : map(&borders, &host, [](auto&&...) { return 0; }) { map.SetEvents(&events); }

    // Members are built in the order declared and destroyed in reverse. With borders and host
    // ahead of map, the pointers map holds stay good for the whole of its life.
    MemoryBorders borders;
    RecordingHost host;
    MapData map;
    CountingEvents events;
};

// Both slashes part folders, and the name ends at the first "." after the last of them:
// "/maps/coast.line.qmp" gives "coast", not "coast.line". A "." in a folder, as in
// "/maps.old/plain", cuts nothing. The host is null here, so naming a document has to work without
// one.
TEST(MapName, FromTheFileName) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"/home/u/maps/Lakes.qmp", "Lakes"}, {"C:\\Maps\\Lakes.qmp", "Lakes"}, {"Untitled", "Untitled"}, {"", ""},
        {"/maps/coast.line.qmp", "coast"},   {"/maps/.hidden", ".hidden"},  // a "." in the first place is kept
        {"/maps.old/plain", "plain"},        {"/maps/ends.", "ends"},          {"/maps/", ""},
    };
    MemoryBorders borders;
    MapData map(&borders, nullptr, [](auto&&...) { return 0; });
    for (const auto& c : cases) {
        map.SetFileName(c.file);
        EXPECT_EQ(map.MapName(), c.name) << c.file;
    }
}

TEST_F(MapDataTest, StartsUntitledWithoutAnEvent) {
    MapData fresh(&borders, &host, [](auto&&...) { return 0; });
    EXPECT_EQ(fresh.FileName(), "Untitled");
    EXPECT_FALSE(fresh.Dirty());
    EXPECT_FALSE(fresh.CartridgeDirty());
    EXPECT_EQ(events.names, 0);
}

// The second call passes the name already held and still counts, so SetFileName does not compare
// the new name with the old before it raises the event.
TEST_F(MapDataTest, EveryAssignmentOfTheNameRaisesNameChanged) {
    map.SetFileName("/a/x.qmp");
    map.SetFileName("/a/x.qmp");
    EXPECT_EQ(events.names, 2);
}

// The master map and the main window both hear the document; a sink that
// left hears nothing more.
TEST_F(MapDataTest, EverySinkHearsTheEventsUntilItLeaves) {
    CountingEvents main_window;
    map.AddEvents(&main_window);
    // Adding a sink that is already in the list must change nothing. Were it held twice,
    // main_window.names would be 2 after the first SetFileName below.
    map.AddEvents(&main_window);
    map.SetFileName("/a/x.qmp");
    FakeControl control;
    // The fields are name, drawn, present and the minor categories. One present category takes the
    // number of layers from none to one, and that change is what makes UpdateLayers raise the
    // refresh, even though it is given no tree.
    control.majors = {{"Roads", 1, 1, {}}};
    host.control = &control;
    map.UpdateLayers(nullptr);
    EXPECT_EQ(events.names, 1);
    EXPECT_EQ(events.refreshes, 1);
    EXPECT_EQ(main_window.names, 1);
    EXPECT_EQ(main_window.refreshes, 1);
    map.SetFileName("");
    EXPECT_EQ(events.names, 2);
    EXPECT_EQ(main_window.names, 2);
}

// What the control has to tell about the map libraries goes to the status
// bar, all of it at once, and each notice to the trace; what was taken is not
// told again.
TEST_F(MapDataTest, MapLibraryNoticesGoToTheStatusBarAndTheTraceOnce) {
    FakeControl control;
    host.control = &control;
    map.TellMapNotices();
    EXPECT_TRUE(host.status.empty()) << "nothing to tell";
    control.map_notices = {"The map library A.qm7 is not opened: it asks for more work than its size allows",
                           "The map library B.qm7 is drawn in part: it asks for more work than its size allows"};
    map.TellMapNotices();
    ASSERT_EQ(host.status.size(), 1u);
    // The notices are joined in the order the control held them, with two spaces between and none
    // after the last.
    EXPECT_EQ(host.status[0],
              "The map library A.qm7 is not opened: it asks for more work than its size allows  "
              "The map library B.qm7 is drawn in part: it asks for more work than its size allows");
    EXPECT_TRUE(control.map_notices.empty()) << "all taken";
    // rfind with position 0 can match only at the start of the string, so this counts the traces
    // that begin with the prefix. Two are expected, one for each notice, although the status bar
    // got a single line.
    EXPECT_EQ(
        std::count_if(host.traces.begin(), host.traces.end(),
                      [](const std::string& t) { return t.rfind("Map library notice: The map library ", 0) == 0; }),
        2);
    map.TellMapNotices();
    EXPECT_EQ(host.status.size(), 1u) << "told once";
}

TEST(HeaderText, ColumnsOfNameDateAndYear) {
    // The name is cut or padded to 8 characters and the date to 9, with one space after each, and
    // the year follows: 8 + 1 + 9 + 1 + 4 = 23. "Lakes" gets three blanks of padding and the
    // separator, and "2024-03-05" loses its last digit.
    EXPECT_EQ(MakeHeaderText("Lakes", "05/03/24", 2024), "Lakes    05/03/24  2024");
    EXPECT_EQ(MakeHeaderText("VeryLongName", "2024-03-05", 2024), "VeryLong 2024-03-0 2024");
}

TEST_F(MapDataTest, HeaderTextIsRebuiltWhileTheDocumentHasAName) {
    map.SetFileName("/maps/Lakes.qmp");
    // This text is not seen while the document has a name, since HeaderText then builds its answer
    // from the name and date. ClearMap empties the name, and from there on the stored text is what
    // HeaderText returns.
    map.SetHeaderText("kept");
    const std::string header = map.HeaderText();
    EXPECT_EQ(header.substr(0, 9), "Lakes    ");
    EXPECT_EQ(header.size(), 23u);
    // The year's column starts at 8 + 1 + 9 = 18, with the separating space.
    EXPECT_EQ(header.substr(18), " 2024");

    map.ClearMap();
    EXPECT_EQ(map.FileName(), "");
    EXPECT_EQ(map.MapName(), "");
    EXPECT_EQ(map.HeaderText(), "");
    map.SetHeaderText("from a file");
    EXPECT_EQ(map.HeaderText(), "from a file");
}

TEST_F(MapDataTest, MapPathFollowsTheFileOrKeepsTheStoredFolder) {
    // The stored folder shows through only while the file name is empty. "Untitled" is a name
    // without a folder, so it hides "/stored/" and gives "". ClearMap empties the name but leaves
    // the stored folder alone, which brings it back.
    map.SetMapPath("/stored/");
    EXPECT_EQ(map.MapPath(), "");  // "Untitled" has no folder
    map.SetFileName("/maps/Lakes.qmp");
    EXPECT_EQ(map.MapPath(), "/maps/");
    map.ClearMap();
    EXPECT_EQ(map.MapPath(), "/stored/");
}

TEST_F(MapDataTest, MarkingTheBuiltMapOutOfDateDeletesItOnce) {
    testsupport::TempDir dir;
    WriteText(dir.File("built.qm7"), "map");
    map.SetCartridgeFileName(dir.File("built.qm7"));
    EXPECT_EQ(map.CartridgeFileLen(), 3);
    // Marking the built map out of date removes the file from the disk and forgets its name, so
    // the length falls from 3, the bytes of "map", to 0.
    map.SetCartridgeDirty(true);
    EXPECT_FALSE(std::filesystem::exists(dir.File("built.qm7")));
    EXPECT_EQ(map.CartridgeFileName(), "");
    EXPECT_EQ(map.CartridgeFileLen(), 0);
    // The count is taken after the first marking. The document is already out of date at the
    // second, so that one must return without having the host refresh its buttons again.
    const int refreshed = host.enable_buttons;
    map.SetCartridgeDirty(true);
    EXPECT_EQ(host.enable_buttons, refreshed);
}

TEST_F(MapDataTest, BorderLinesInPrintZones) {
    AddRectangle(borders, -10000000, 3000000, -9000000, 4000000);
    (void)borders.TAddPolyline(0);
    (void)borders.TAddPolyPoint(5, -7);
    (void)borders.TAddPolyPoint(123456789, 0);
    std::string out;
    map.SetFileName("/maps/Lakes.qmp");
    map.SaveFile(out, false);
    // The header line is taken from the map itself, so the date in it does not matter to the test.
    const std::string header = "HeaderText " + map.HeaderText() + "\r\n";
    // An ASSERT, because the substr below throws when its start lies beyond the end of the text.
    // Stopping here gives a readable failure instead.
    ASSERT_EQ(out.substr(0, header.size()), header);
    // Fields start every 14 columns. A number that is not negative has a blank in the place of its
    // sign, and a blank follows each number, so "-10000000" starts in column 28 and "123456789" in
    // column 29, counted from 0. A polygon line holds its index, True for the rectangle or False
    // for the polyline, and its number of points. Point numbers start again from 0 in each
    // polygon, and the rectangle's fifth point repeats its first.
    EXPECT_EQ(out.substr(header.size()),
              "Polygon        0            True           5 \r\n"
              "Point          0            -10000000      3000000 \r\n"
              "Point          1            -9000000       3000000 \r\n"
              "Point          2            -9000000       4000000 \r\n"
              "Point          3            -10000000      4000000 \r\n"
              "Point          4            -10000000      3000000 \r\n"
              "Polygon        1            False          2 \r\n"
              "Point          0             5            -7 \r\n"
              "Point          1             123456789     0 \r\n");
}

TEST_F(MapDataTest, SettingsLinesAndBorderLinesAreKeptApart) {
    AddRectangle(borders, 0, 0, 10, 10);
    map.SetFileName("/maps/Lakes.qmp");
    map.SavedBinaryPath = "/built/";
    std::string config;
    // The second argument picks what is written: true gives the settings lines and false the
    // header and borders. MapPath was never set here, so "/maps/" comes from the file name.
    map.SaveFile(config, true);
    EXPECT_EQ(config, "MapPath /maps/\r\nSavedBinaryPath /built/\r\n");
    std::string border_file;
    map.SaveFile(border_file, false);
    EXPECT_EQ(border_file.find("MapPath"), std::string::npos);
    EXPECT_EQ(border_file.find("SavedBinaryPath"), std::string::npos);
    EXPECT_NE(border_file.find("Polygon"), std::string::npos);
}

TEST_F(MapDataTest, SetMapOptionLines) {
    // A keyword with no value, or with blanks only, leaves the old folder. A value keeps its inner
    // spaces, as in "/my maps/". A header line is passed over when merging, so the open document
    // keeps its own. Keywords are matched by case, so "mappath" changes nothing, and lines that
    // are not used still return true.
    const struct {
        const char* line;
        bool merge;
        const char* map_path;
        const char* saved;
        const char* header;
    } cases[] = {
        {"MapPath", false, "/old/", "", "old"},
        {"MapPath    ", false, "/old/", "", "old"},
        {"MapPath /my maps/", false, "/my maps/", "", "old"},
        {"SavedBinaryPath /out put/", false, "/old/", "/out put/", "old"},
        {"HeaderText new header", true, "/old/", "", "old"},
        {"HeaderText new header", false, "/old/", "", "new header"},
        {"MapSeries 12", false, "/old/", "", "old"},
        {"Library name True 1 2.5", false, "/old/", "", "old"},
        {"mappath /lower/", false, "/old/", "", "old"},
        {"Unknown whatever", false, "/old/", "", "old"},
    };
    for (const auto& c : cases) {
        MapData fresh(&borders, &host, [](auto&&...) { return 0; });
        // With the default "Untitled", MapPath and HeaderText would answer from the name. An empty
        // name makes them show the stored values that the option lines change.
        fresh.SetFileName("");
        fresh.SetMapPath("/old/");
        fresh.SetHeaderText("old");
        const std::string line = c.line;
        // The first argument is the line up to its first space. For a line without one, find
        // returns npos and substr gives the whole line, so "MapPath" is its own keyword.
        EXPECT_TRUE(fresh.SetMapOption(line.substr(0, line.find(' ')), line, c.merge)) << c.line;
        EXPECT_EQ(fresh.MapPath(), c.map_path) << c.line;
        EXPECT_EQ(fresh.SavedBinaryPath, c.saved) << c.line;
        EXPECT_EQ(fresh.HeaderText(), c.header) << c.line;
    }
}

TEST_F(MapDataTest, ClearMapSwitchesEveryPresentCategoryBackOn) {
    FakeControl control;
    // Roads is present and not drawn, so it is switched on together with both of its minor
    // categories, Tracks included although it is already drawn. Lakes is drawn already and gets no
    // call. Absent is not present, so neither it nor Inner is touched.
    control.majors = {{"Roads", 0, 1, {{"Highways", 0, 1, {}}, {"Tracks", 1, 0, {}}}},
                      {"Lakes", 1, 1, {}},
                      {"Absent", 0, 0, {{"Inner", 0, 1, {}}}}};
    host.control = &control;
    AddRectangle(borders, 0, 0, 10, 10);
    map.SetFileName("/maps/x.qmp");
    map.SetDirty(true);
    map.ClearMap();
    EXPECT_EQ(borders.TGetNumPolygons(), 0);
    EXPECT_FALSE(map.Dirty());
    EXPECT_EQ(control.calls,
              (std::vector<std::string>{"major Roads -1", "minor Roads:Highways -1", "minor Roads:Tracks -1"}));
    // The switched-off list is forgotten, which marks the built map out of date.
    EXPECT_TRUE(map.CartridgeDirty());
}

TEST_F(MapDataTest, LayerOffListKeepsTheOrderSwitchedOffAndOneCopy) {
    map.LayerOff("(A)");
    map.LayerOff("(B)");
    // A second switch-off of the same layer neither adds a copy nor moves it to the end: "(A)"
    // stays at 0 and index 2 is still empty. An index outside the list, negative ones too, answers
    // "".
    map.LayerOff("(A)");
    EXPECT_EQ(map.GetLayerOff(0), "(A)");
    EXPECT_EQ(map.GetLayerOff(1), "(B)");
    EXPECT_EQ(map.GetLayerOff(2), "");
    EXPECT_EQ(map.GetLayerOff(-1), "");
    EXPECT_EQ(map.CountLayersOff(), 2u);
    // Taking an entry out closes the gap, so "(B)" moves from 1 to 0. A loop that removes layers
    // while counting its index up would step over entries.
    map.LayerOn("(A)");
    EXPECT_EQ(map.GetLayerOff(0), "(B)");
    EXPECT_EQ(map.GetLayerOff(1), "");
    map.LayerOff("(Roads:Highways)");
    EXPECT_EQ(map.GetLayerOff(1), "(Roads:Highways)");
    map.ClearLayersListOff();
    EXPECT_EQ(map.GetLayerOff(0), "");
    EXPECT_EQ(map.CountLayersOff(), 0u);

    // Asked in turn again after a change, the names are those of the list
    // as it is now.
    map.LayerOff("(C)");
    map.LayerOff("(A)");
    map.LayerOff("(Bees)");
    EXPECT_EQ(map.GetLayerOff(1), "(A)");
    map.LayerOn("(A)");
    EXPECT_EQ(map.GetLayerOff(1), "(Bees)");
    map.ClearLayersListOff();
}

TEST_F(MapDataTest, LayerSwitchesReachTheControlByName) {
    FakeControl control;
    control.majors = {{"Roads", 1, 1, {{"Highways", 1, 1, {}}}}};
    host.control = &control;
    // The brackets are taken off and a ":" decides between a major and a minor category. The
    // control has no "Unknown", yet the call is still made, so names are passed on without being
    // looked up first.
    const struct {
        bool on;
        const char* layer;
        const char* call;
    } cases[] = {
        {false, "(Roads)", "major Roads 0"},
        {true, "(Roads)", "major Roads 1"},
        {false, "(Roads:Highways)", "minor Roads:Highways 0"},
        {true, "(Roads:Highways)", "minor Roads:Highways 1"},
        {false, "(Unknown)", "major Unknown 0"},
    };
    for (const auto& c : cases) {
        control.calls.clear();
        if (c.on) {
            map.LayerOn(c.layer);
        } else {
            map.LayerOff(c.layer);
        }
        // Comparing with a list of one also catches a second call, such as a major category being
        // switched along with its minor one.
        EXPECT_EQ(control.calls, std::vector<std::string>{c.call}) << c.layer;
    }
    // A name too short to hold its brackets reaches nothing.
    control.calls.clear();
    map.LayerOff("x");
    EXPECT_TRUE(control.calls.empty());
}

TEST_F(MapDataTest, LayersMarkTheDocumentOnlyWhileBordersExist) {
    map.LayerOff("(A)");
    EXPECT_FALSE(map.Dirty());
    EXPECT_FALSE(map.CartridgeDirty());
    AddRectangle(borders, 0, 0, 10, 10);
    // Switching a layer on is a change just as switching it off is. Without a polygon the same
    // kind of call left both flags false, and with one it sets the document's flag and the built
    // map's together.
    map.LayerOn("(A)");
    EXPECT_TRUE(map.Dirty());
    EXPECT_TRUE(map.CartridgeDirty());
}

TEST_F(MapDataTest, LayerOffLinesFromAFileSwitchTheCategoryOff) {
    FakeControl control;
    control.majors = {{"Roads", 1, 1, {}}};
    host.control = &control;
    // The keyword and the whole line are both passed, and the value keeps its brackets, which is
    // the form the off list stores. The line has to do both halves of the work: list the layer and
    // tell the control.
    EXPECT_TRUE(map.SetMapOption("LayerOff", "LayerOff (Roads)", false));
    EXPECT_EQ(control.majors[0].drawn, 0);
    EXPECT_EQ(map.GetLayerOff(0), "(Roads)");
}

class LayerTreeTest : public MapDataTest {
protected:
    // The host is given the tree as well, because ClearMap takes no tree argument and its rebuild
    // must still reach this one. Declared last, the tree is destroyed before the control, map and
    // host it works with.
    LayerTreeTest() : tree(map, host) {
        control.majors = {{"Roads", 1, 1, {{"Highways", 0, 1, {}}, {"Hidden", 1, 0, {}}}},
                          {"Lakes", 0, 1, {{"Gone", 1, 0, {}}}},
                          {"Absent", 1, 0, {{"Inner", 1, 1, {}}}}};
        host.control = &control;
        host.tree = &tree;
    }
    FakeControl control;
    QtLayerTree tree;
};

TEST_F(LayerTreeTest, TreeOfPresentCategoriesRebuiltOnlyWhenTheirNumberChanges) {
    map.UpdateLayers(&tree);
    EXPECT_EQ(events.refreshes, 1);
    EXPECT_TRUE(host.categories_changed);
    // The three are Roads, Roads:Highways and Lakes. Hidden and Gone are not present, and Inner,
    // though present itself, sits under a major category that is not.
    ASSERT_EQ(tree.Count(), 3);
    ASSERT_NE(tree.Node("Roads"), nullptr);
    EXPECT_EQ(QtLayerTree::ImageOf(*tree.Node("Roads")), kLayerImageOn);
    ASSERT_NE(tree.Node("Roads:Highways"), nullptr);
    EXPECT_EQ(tree.Node("Roads:Highways")->text(0).toStdString(), "Highways");
    EXPECT_EQ(QtLayerTree::ImageOf(*tree.Node("Roads:Highways")), kLayerImageOff);
    EXPECT_EQ(tree.Node("Roads:Hidden"), nullptr);
    // A major category without a present minor category still has its node.
    ASSERT_NE(tree.Node("Lakes"), nullptr);
    EXPECT_EQ(QtLayerTree::ImageOf(*tree.Node("Lakes")), kLayerImageOff);
    EXPECT_EQ(tree.Node("Absent:Inner"), nullptr);

    // The open node is the witness here: a rebuild would put a new, collapsed item in its place.
    // The number of present categories has not changed, so the second update must leave the items
    // alone.
    tree.Node("Roads")->setExpanded(true);
    map.UpdateLayers(&tree);
    EXPECT_EQ(events.refreshes, 1);
    EXPECT_TRUE(tree.Node("Roads")->isExpanded());

    control.majors[2].present = 1;
    map.UpdateLayers(&tree);
    EXPECT_EQ(events.refreshes, 2);
    EXPECT_NE(tree.Node("Absent:Inner"), nullptr);
}

TEST_F(LayerTreeTest, ClickingANodeSwitchesItsLayerAndFlipsItsImage) {
    map.UpdateLayers(&tree);
    QTreeWidgetItem* highways = tree.Node("Roads:Highways");
    ASSERT_NE(highways, nullptr);
    highways->setSelected(true);
    // Highways starts switched off, so the first click turns it on and the second turns it off
    // again. The item pointer is used across both clicks, which holds only because a click changes
    // the image in place and does not rebuild the tree.
    tree.NodeClick(highways);
    EXPECT_EQ(control.calls.back(), "minor Roads:Highways 1");
    EXPECT_EQ(QtLayerTree::ImageOf(*highways), kLayerImageOn);
    EXPECT_FALSE(highways->isSelected());
    // Compared with a list of one, so a single click asks for exactly one redraw.
    EXPECT_EQ(host.redraws, std::vector<int32_t>{500});
    tree.NodeClick(highways);
    EXPECT_EQ(control.calls.back(), "minor Roads:Highways 0");
    EXPECT_EQ(QtLayerTree::ImageOf(*highways), kLayerImageOff);
    EXPECT_EQ(map.GetLayerOff(0), "(Roads:Highways)");

    // The handler also works on a plain LayerNode with no widget behind it. It reports back
    // through the node, changing its image and clearing Selected.
    LayerNode node{"Roads", kLayerImageOn, true};
    tvLayers_NodeClick(map, host, node);
    EXPECT_EQ(control.calls.back(), "major Roads 0");
    EXPECT_EQ(node.Image, kLayerImageOff);
    EXPECT_FALSE(node.Selected);

    // A node collapsed while selected is selected no more, and its layer
    // stays as it was.
    QTreeWidgetItem* roads = tree.Node("Roads");
    roads->setExpanded(true);
    // Qt puts off laying out a view until events are processed, and no event loop runs here. Doing
    // it now lets the collapse below act on items the view already knows.
    tree.doItemsLayout();
    roads->setSelected(true);
    // Collapsing a node must not pass for a click on it, so the number of control calls has to
    // stay the same.
    const size_t calls = control.calls.size();
    tree.collapseItem(roads);
    EXPECT_FALSE(roads->isExpanded());
    EXPECT_FALSE(roads->isSelected());
    EXPECT_EQ(control.calls.size(), calls);
}

TEST_F(LayerTreeTest, ClearingTheOffListRebuildsTheTreeAfterClearMap) {
    map.UpdateLayers(&tree);
    map.ClearMap();
    // ClearMap forgets the layer count, so the tree is rebuilt from the
    // categories it switched back on.
    EXPECT_EQ(events.refreshes, 2);
    // Lakes started switched off, so this image shows that the tree was filled after ClearMap had
    // switched the categories on, not before.
    EXPECT_EQ(QtLayerTree::ImageOf(*tree.Node("Lakes")), kLayerImageOn);
}

// ---- The library lists.

class LibraryListTest : public MapDataTest {
protected:
    // Setting the folder reads the libraries at once. There is no master list yet, so that first
    // reading writes no list, and a test starts with an empty folder.
    LibraryListTest() {
        std::filesystem::create_directories(res());
        map.SetMasterQm7ListPath(res());
    }
    std::string res() const { return dir.File("res"); }
    std::string Drive(char letter) const { return dir.File(std::string("cd") + letter); }
    // ASSERT_TRUE returns from this helper, not from the test that called it, so after a failure
    // here the test goes on without the drive.
    void AddCDROM(char letter) {
        std::filesystem::create_directories(Drive(letter));
        ASSERT_TRUE(host.drives.SetDrive(letter, Drive(letter), platform::DRIVE_CDROM));
    }
    // Splits at CR LF. For "a\r\nb\r\n" start goes 0, 3, 6, and 6 is the size, so nothing is left
    // over; a last line without its ending leaves start short and fails the test. EXPECT is used
    // because ASSERT can't stand in a function that returns a value. A file that is not there
    // gives no lines and no failure.
    std::vector<std::string> Lines(const std::string& file) const {
        std::vector<std::string> lines;
        const std::string text = ReadText(res() + "/" + file);
        size_t start = 0;
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        return lines;
    }
    testsupport::TempDir dir;
};

TEST(MasterListFields, DelimitedInput) {
    // Blanks around a field are dropped, a comma inside quotes belongs to the name, a bare LF ends
    // a line as CR LF does, and the last field needs no line ending.
    EXPECT_EQ(ReadDelimitedFields("a.qm7\r\n  b.qm7 , \"c d.qm7\"\n\"e,f.qm7\" \r\nlast.qm7"),
              (std::vector<std::string>{"a.qm7", "b.qm7", "c d.qm7", "e,f.qm7", "last.qm7"}));
    EXPECT_TRUE(ReadDelimitedFields("").empty());
    // A quote left open ends with its line, as every field does.
    EXPECT_EQ(ReadDelimitedFields("\"open.qm7 \r\nnext.qm7\n\"\n\"a,b.qm7"),
              (std::vector<std::string>{"open.qm7", "next.qm7", "", "a,b.qm7"}));
}

// An entry is joined to the library folder to make a path, so one with a slash of either kind, or
// "..", could lead out of that folder. A name must also have an extension, which rules out the
// empty string.
TEST(MasterListFields, OnlyBareNamesAreLibraries) {
    EXPECT_TRUE(IsPlainLibraryName("world.qm7"));
    EXPECT_FALSE(IsPlainLibraryName("../world.qm7"));
    EXPECT_FALSE(IsPlainLibraryName("sub\\world.qm7"));
    EXPECT_FALSE(IsPlainLibraryName(".."));
    EXPECT_FALSE(IsPlainLibraryName("noextension"));
    EXPECT_FALSE(IsPlainLibraryName(""));
}

TEST_F(LibraryListTest, TheFolderWinsOverDrivesAndTheFirstDriveWins) {
    AddCDROM('E');
    AddCDROM('G');
    // A fixed disk is not searched. It holds a copy of nowhere.qm7, yet that library stays off the
    // build list and no path on this disk appears in the control's list.
    ASSERT_TRUE(host.drives.SetDrive('F', dir.File("fixed"), platform::DRIVE_FIXED));
    WriteText(res() + "/MasterList.txt", "both.qm7\r\nfolder.qm7\r\ndrives.qm7\r\nsecond.qm7\r\nnowhere.qm7\r\n");
    WriteText(res() + "/both.qm7", "x");
    WriteText(res() + "/folder.qm7", "x");
    WriteText(Drive('E') + "/both.qm7", "x");
    WriteText(Drive('E') + "/drives.qm7", "x");
    WriteText(Drive('G') + "/drives.qm7", "x");
    WriteText(Drive('G') + "/second.qm7", "x");
    WriteText(Drive('E') + "/second.qm7", "");  // empty: counts as missing
    WriteText(dir.File("fixed") + "/nowhere.qm7", "x");

    // With false, a library gets at most one line, for the first file found that is not empty: the
    // folder first, then the CD-ROM drives by letter. E has an empty second.qm7, so the line
    // points to G, and nowhere.qm7 gets none.
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"),
              (std::vector<std::string>{res() + "/both.qm7", res() + "/folder.qm7", Drive('E') + "/drives.qm7",
                                        Drive('G') + "/second.qm7"}));

    // With true, a library missing from the folder gets a line for each CD-ROM drive, whether or
    // not the file is on it. So nowhere.qm7 is listed under E and G, and E's empty second.qm7 is
    // listed too.
    ASSERT_TRUE(map.MakeUsedList("UsedList.txt", true));
    EXPECT_EQ(
        Lines("UsedList.txt"),
        (std::vector<std::string>{res() + "/both.qm7", res() + "/folder.qm7", Drive('E') + "/drives.qm7",
                                  Drive('G') + "/drives.qm7", Drive('E') + "/second.qm7", Drive('G') + "/second.qm7",
                                  Drive('E') + "/nowhere.qm7", Drive('G') + "/nowhere.qm7"}));
}

// The built map's line does not fit on the disk: the control is never given
// a list that ends in part of a path.
TEST_F(LibraryListTest, ABuiltMapWhoseLineDoesNotFitLeavesTheListWhole) {
    WriteText(res() + "/MasterList.txt", "folder.qm7\r\n");
    WriteText(res() + "/folder.qm7", "x");
    const std::string built = dir.File("Built map.qm7");
    WriteText(built, "m");
    map.SetCartridgeFileName(built);
    const std::string listed = res() + "/folder.qm7\r\n";
    {
        // The limit leaves room for the master list's line and 3 bytes more, so writing the built
        // map's line starts and then fails partway. Those 3 bytes must not stay in the file. The
        // limit ends with the block, and the second reading can then write the line in full.
        const testsupport::FileSizeLimit limit(listed.size() + 3);
        (void)map.ReadLibraries();
    }
    EXPECT_EQ(ReadText(res() + "/UsedList.txt"), listed);
    ASSERT_EQ(map.ReadLibraries(), 1);
    EXPECT_EQ(ReadText(res() + "/UsedList.txt"), listed + built + "\r\n") << "with room, the line is there";
}

TEST_F(LibraryListTest, CapitalExtensionsAndFoldersInEntriesDoNotQualify) {
    WriteText(res() + "/MasterList.txt", "upper.QM7\r\n../outside.qm7\r\nkept.qm7\r\n\r\nnodot\r\n");
    WriteText(res() + "/upper.QM7", "x");
    // The file really exists where "../outside.qm7" leads, so its absence from both lists is due
    // to the entry's form and not to a missing file.
    WriteText(dir.File("outside.qm7"), "x");
    WriteText(res() + "/kept.qm7", "x");
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"), std::vector<std::string>{res() + "/kept.qm7"});
    // For the control every entry qualifies, whatever its extension.
    ASSERT_TRUE(map.MakeUsedList("UsedList.txt", true));
    EXPECT_EQ(Lines("UsedList.txt"), (std::vector<std::string>{res() + "/upper.QM7", res() + "/kept.qm7"}));
}

TEST_F(LibraryListTest, AQuoteLeftOpenTakesOnlyItsOwnLine) {
    // If the open quote ran on to the next quote mark, the one before last.qm7, it would swallow
    // next.qm7 into its own field.
    WriteText(res() + "/MasterList.txt", "\"open.qm7\r\nnext.qm7\r\n\"last.qm7\"\r\n");
    for (const char* name : {"open.qm7", "next.qm7", "last.qm7"}) {
        WriteText(res() + "/" + name, "x");
    }
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"),
              (std::vector<std::string>{res() + "/open.qm7", res() + "/next.qm7", res() + "/last.qm7"}));
}

TEST_F(LibraryListTest, HighDetailLibrariesOnlyWithHighDetail) {
    WriteText(res() + "/MasterList.txt", "LargeScaleUS.qm7\r\nbase.qm7\r\nRoadOverlay.qm7\r\n");
    for (const char* name : {"LargeScaleUS.qm7", "base.qm7", "RoadOverlay.qm7"}) {
        WriteText(res() + "/" + name, "x");
    }
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"), std::vector<std::string>{res() + "/base.qm7"});
    // The setting is asked for on each call, so the same master list now gives three lines, in the
    // master list's order, and the earlier BuildList.txt is replaced.
    host.high_detail = true;
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"),
              (std::vector<std::string>{res() + "/LargeScaleUS.qm7", res() + "/base.qm7", res() + "/RoadOverlay.qm7"}));
}

TEST_F(LibraryListTest, WithoutCDROMDrivesMissingLibrariesAreLeftOut) {
    WriteText(res() + "/MasterList.txt", "here.qm7\r\nmissing.qm7\r\n");
    WriteText(res() + "/here.qm7", "x");
    ASSERT_TRUE(map.MakeUsedList("UsedList.txt", true));
    EXPECT_EQ(Lines("UsedList.txt"), std::vector<std::string>{res() + "/here.qm7"});
    // An empty master list is not a failure: the call returns true and overwrites the earlier list
    // with an empty one. A master list that does not exist is another matter, and then no list is
    // written.
    WriteText(res() + "/MasterList.txt", "");
    ASSERT_TRUE(map.MakeUsedList("UsedList.txt", true));
    EXPECT_TRUE(Lines("UsedList.txt").empty());
}

TEST_F(LibraryListTest, ReadLibrariesTellsTheControlOnlyWhileTheDetailIsValid) {
    FakeControl control;
    host.control = &control;
    WriteText(res() + "/MasterList.txt", "here.qm7\r\n");
    WriteText(res() + "/here.qm7", "x");
    host.detail_valid = false;
    EXPECT_EQ(map.ReadLibraries(), 0);
    EXPECT_TRUE(control.registry_files.empty());
    host.detail_valid = true;
    EXPECT_EQ(map.ReadLibraries(), 1);
    EXPECT_EQ(control.registry_files, std::vector<std::string>{res() + "/UsedList.txt"});
    // Setting the folder reads the libraries again.
    map.SetMasterQm7ListPath(res());
    EXPECT_EQ(control.registry_files.size(), 2u);
    // Without a master list nothing is written and the control is not told.
    std::filesystem::remove(res() + "/MasterList.txt");
    // Removed so that the check below can tell a list newly written from the one left by the
    // earlier readings.
    std::filesystem::remove(res() + "/UsedList.txt");
    EXPECT_EQ(map.ReadLibraries(), 0);
    EXPECT_FALSE(std::filesystem::exists(res() + "/UsedList.txt"));
    EXPECT_EQ(control.registry_files.size(), 2u);
}

// The built custom map is a library the control draws: listed last while it
// exists, and the control told again without it once it is gone.
TEST_F(LibraryListTest, TheBuiltMapIsListedForTheControlWhileItExists) {
    FakeControl control;
    host.control = &control;
    WriteText(res() + "/MasterList.txt", "here.qm7\r\n");
    WriteText(res() + "/here.qm7", "x");
    const std::string built = dir.File("tmp/Lakes.qm7");
    WriteText(built, "built");
    map.SetCartridgeFileName(built);
    EXPECT_EQ(map.ReadLibraries(), 1);
    EXPECT_EQ(Lines("UsedList.txt"), (std::vector<std::string>{res() + "/here.qm7", built}));
    // The build list is made from the master list alone.
    ASSERT_TRUE(map.MakeUsedList("BuildList.txt", false));
    EXPECT_EQ(Lines("BuildList.txt"), std::vector<std::string>{res() + "/here.qm7"});

    host.redraws.clear();
    // Dropping the built map deletes its file, writes the list again without it and hands that
    // list to the control. That is the second registry call, the first being from ReadLibraries
    // above.
    map.ClearCartridge();
    EXPECT_FALSE(std::filesystem::exists(built));
    EXPECT_EQ(Lines("UsedList.txt"), std::vector<std::string>{res() + "/here.qm7"});
    EXPECT_EQ(control.registry_files.size(), 2u);
    EXPECT_EQ(host.redraws, std::vector<int32_t>{kCartridgeRedrawMs});

    // A name whose file is not there (a build that made nothing) is not listed.
    map.SetCartridgeFileName(dir.File("tmp/none.qm7"));
    // The name is set but no file stands behind it. The reading still succeeds and leaves the line
    // out, so the control is not sent to a file that does not exist.
    EXPECT_EQ(map.ReadLibraries(), 1);
    EXPECT_EQ(Lines("UsedList.txt"), std::vector<std::string>{res() + "/here.qm7"});
}

}  // namespace
}  // namespace ktv
