/*
 * Drives the settings and border file code in both directions: lines go into a MemorySettingsHost
 * through LoadMapText or LoadMapFile, and a filled host goes out through SettingsText or
 * SaveMapFile. The reading tests state what a line does to the host, above all when its value is
 * bad: the load goes on, and one message names the lines. The writing tests compare exact bytes
 * built from FillFixedState and the shared line tables. The round trips save to a temporary
 * folder, read into a second host and compare the two, also under a locale with a decimal comma.
 */
#include "program/shell/settings_file.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>

#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/program_files.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// Ends each line with CR LF, the last one included. The same helper builds the reader's input and
// the writer's expected bytes, so a missing final line end would show as a difference.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

using shell_tests::ReadFile;

// The host lives for one test, and several Load calls in that test act on it one after another, so
// a later load starts from what the earlier ones left.
class SettingsReader : public ::testing::Test {
protected:
    // The default name ends in .ini, which keeps it out of the recent files; tests that need a
    // border file's name pass their own.
    bool Load(const std::vector<std::string>& lines, bool merge = false, const std::string& name = "pelorin.ini") {
        return LoadMapText(host, name, Crlf(lines), merge);
    }
    MemorySettingsHost host;
};

// Sizes are raised to a minimum height of 6750 and width of 9495, and the position is kept on the
// screen. Left 20000 becomes 15000 - 9495 = 5505, where the window's right edge meets the
// screen's, and a top of -300 becomes 0.
TEST_F(SettingsReader, MainWindowPlacementKeys) {
    host.screen_width = 15000;
    host.screen_height = 11000;
    ASSERT_TRUE(Load({"FormHeight 5000", "FormWidth 100", "FormTop -300", "FormLeft 20000"}));
    EXPECT_EQ(host.height, 6750);
    EXPECT_EQ(host.width, 9495);
    EXPECT_EQ(host.top, 0);
    EXPECT_EQ(host.left, 15000 - 9495);
    // There is no height line here: the limit 11000 - 6750 = 4250 uses the height the first load
    // left in the host.
    ASSERT_TRUE(Load({"FormTop 12000"}));
    EXPECT_EQ(host.top, 11000 - 6750);
}

// State 1 leaves the window in state 0. With state 2 the height and width lines are passed over,
// so the host keeps 8160 by 10275, while top and left are still taken.
TEST_F(SettingsReader, WindowStateGovernsTheSizeKeys) {
    ASSERT_TRUE(Load({"FormState 1"}));
    EXPECT_EQ(host.window_state, 0);
    ASSERT_TRUE(Load({"FormState 2", "FormHeight 9000", "FormWidth 12000", "FormTop 100", "FormLeft 200"}));
    EXPECT_EQ(host.window_state, 2);
    EXPECT_EQ(host.values.LoadedWindowState, 2);
    EXPECT_EQ(host.height, 8160);
    EXPECT_EQ(host.width, 10275);
    EXPECT_EQ(host.top, 100);
    EXPECT_EQ(host.left, 200);
}

// A value that cannot be read, or lies outside what its key may hold, takes
// its default; the line is named in one message and every other line, those
// after it included, is applied, the steps after the last line too.
TEST_F(SettingsReader, ABadValueTakesItsDefaultAndTheRestIsRead) {
    // What a bad value leaves behind depends on the key. ComPort goes back to 1 even after a good
    // 3 on the line before; ZoomRange has no default, so 25 stays, and a host not yet given one
    // keeps its 10. A bad character code spoils the whole delimiter, which becomes a tab, yet a
    // bad number in a window line becomes 0 on its own and the other three are kept.
    const struct {
        std::vector<std::string> lines;
        std::function<void(MemorySettingsHost&)> check;
    } cases[] = {
        {{"FormHeight abc"}, [](auto& h) { EXPECT_EQ(h.height, 8160); }},
        {{"FormState"}, [](auto& h) { EXPECT_EQ(h.window_state, 0); }},
        {{"FormState x"}, [](auto& h) { EXPECT_EQ(h.window_state, 0); }},
        {{"FormState 7"}, [](auto& h) { EXPECT_EQ(h.window_state, 0); }},
        {{"ComPort 3", "ComPort 99999"}, [](auto& h) { EXPECT_EQ(h.link.ComPort, 1); }},
        {{"BaudRate 1,5"}, [](auto& h) { EXPECT_EQ(h.link.BaudRate, 9600); }},
        {{"MapFontSize 40000"}, [](auto& h) { EXPECT_EQ(h.view.MapFontSize, 10); }},
        {{"ClipboardDelimiter  44  256 "}, [](auto& h) { EXPECT_EQ(h.separator, "\t"); }},
        {{"File3 /maps/x.qmp"}, [](auto& h) { EXPECT_TRUE(h.recent.Files().empty()); }},
        {{"MidX 1E20"}, [](auto& h) { EXPECT_EQ(h.view.MidX, 0); }},
        {{"ZoomRange 25", "ZoomRange 0"}, [](auto& h) { EXPECT_EQ(h.view.ZoomRange, 25); }},
        {{"ZoomRange -3"}, [](auto& h) { EXPECT_EQ(h.view.ZoomRange, 10); }},
        {{"EditRoute 99999 1 2 3 4"}, [](auto& h) { EXPECT_TRUE(h.children.empty()); }},
        {{"EditWaypointList 1 2 3E20 4"},
         [](auto& h) { EXPECT_EQ(h.children, (std::vector<ChildPlacement>{{"EditWaypointList", 1, 2, 0, 4, -1}})); }},
        {{"Polygon  0  True  2", "Point 0 1 1", "Point 1 9E20 1"}, [](auto& h) { EXPECT_TRUE(h.borders.shapes.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        MemorySettingsHost fresh;
        // Starts true so that the False line put in front has something to change. The flag is
        // applied after the last line, so it also shows that the load ran to its end.
        fresh.auto_arrange = true;
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.begin(), "AutoArrangeWindows False");
        lines.push_back("LPTPort 2");
        lines.push_back("LayerOff (Roads)");
        // Only the border case returns false. It also leaves no switched-off layer in the map,
        // although a LayerOff line follows, while LPTPort, a plain setting, keeps the value read.
        const bool border = c.lines.front().starts_with("Polygon");
        // A border read in part leaves the border document empty.
        EXPECT_EQ(LoadMapText(fresh, "/opt/ktv6/pelorin.ini", Crlf(lines), false), !border);
        c.check(fresh);
        EXPECT_EQ(fresh.link.LPTPort, 2);
        EXPECT_EQ(fresh.map.GetLayerOff(0), border ? "" : "(Roads)");
        EXPECT_FALSE(fresh.auto_arrange);
        EXPECT_EQ(fresh.after_loads, 1);
        ASSERT_EQ(fresh.errors.size(), 1u);
        const size_t bad = c.lines.size() == 1 || border ? 2 : 3;
        EXPECT_TRUE(fresh.errors[0].starts_with("Error loading file.\r\nA line of pelorin.ini was not read"))
            << fresh.errors[0];
        EXPECT_NE(fresh.errors[0].find("\r\nline " + std::to_string(bad) + ": " + lines[bad - 1]), std::string::npos)
            << fresh.errors[0];
    }
    // Many bad lines make one message, which names the first few.
    MemorySettingsHost many;
    std::vector<std::string> lines(500, "FormState x");
    lines.push_back("ComPort 7");
    EXPECT_TRUE(LoadMapText(many, "pelorin.ini", Crlf(lines), false));
    EXPECT_EQ(many.link.ComPort, 7);
    ASSERT_EQ(many.errors.size(), 1u);
    EXPECT_TRUE(many.errors[0].starts_with("Error loading file.\r\n500 lines of pelorin.ini were not read"));
    EXPECT_TRUE(many.errors[0].ends_with("\r\nline 10: FormState x\r\nand 490 more.")) << many.errors[0];
}

// Every number a settings or border file holds has its range: a value outside
// it takes its default (or, without one, the setting keeps what it held), and
// its line is named; the same value just inside the range is taken.
TEST_F(SettingsReader, EveryNumberOutsideItsRangeTakesItsDefault) {
    // Each row has a line outside its key's range and one inside, and a check that is told which
    // was read. Being in range does not mean being kept as written: FormHeight 0 is accepted and
    // then raised to 6750, whereas -5000 is refused and gives 8160. In the same way CorridorWidth
    // 0 becomes 1000 where -1 gives 12000.
    const struct {
        const char* out;
        const char* in;
        std::function<void(MemorySettingsHost&, bool)> check;
    } cases[] = {
        {"FormHeight 1e30", "FormHeight 9000", [](auto& h, bool in) { EXPECT_EQ(h.height, in ? 9000 : 8160); }},
        {"FormHeight 99999999999", "FormHeight 5000", [](auto& h, bool in) { EXPECT_EQ(h.height, in ? 6750 : 8160); }},
        {"FormHeight 3.4e38", "FormHeight 0", [](auto& h, bool in) { EXPECT_EQ(h.height, in ? 6750 : 8160); }},
        {"FormHeight -5000", "FormHeight 251658225",
         [](auto& h, bool in) { EXPECT_EQ(h.height, in ? 251658225.0F : 8160); }},
        {"FormWidth 1e30", "FormWidth 12000", [](auto& h, bool in) { EXPECT_EQ(h.width, in ? 12000 : 10275); }},
        {"FormWidth -5000", "FormWidth 100", [](auto& h, bool in) { EXPECT_EQ(h.width, in ? 9495 : 10275); }},
        {"FormTop 1e30", "FormTop -300", [](auto& h, bool) { EXPECT_EQ(h.top, 0); }},
        {"FormLeft -1e30", "FormLeft 200", [](auto& h, bool in) { EXPECT_EQ(h.left, in ? 200 : 0); }},
        {"ComPort 9", "ComPort 8", [](auto& h, bool in) { EXPECT_EQ(h.link.ComPort, in ? 8 : 1); }},
        {"ComPort 0", "ComPort 1", [](auto& h, bool) { EXPECT_EQ(h.link.ComPort, 1); }},
        {"LPTPort 3", "LPTPort 2", [](auto& h, bool in) { EXPECT_EQ(h.link.LPTPort, in ? 2 : 1); }},
        {"BaudRate 115201", "BaudRate 115200",
         [](auto& h, bool in) { EXPECT_EQ(h.link.BaudRate, in ? 115200 : 9600); }},
        {"BaudRate 1199", "BaudRate 1200", [](auto& h, bool in) { EXPECT_EQ(h.link.BaudRate, in ? 1200 : 9600); }},
        {"PositionFormat 6", "PositionFormat 5", [](auto& h, bool in) { EXPECT_EQ(h.position_format, in ? 5 : 4); }},
        {"PositionFormat 1", "PositionFormat 2", [](auto& h, bool in) { EXPECT_EQ(h.position_format, in ? 2 : 4); }},
        {"MapSplit -1", "MapSplit 0", [](auto& h, bool in) { EXPECT_EQ(h.map_split, in ? 0 : 3000); }},
        {"MapSplit 1e30", "MapSplit 4000", [](auto& h, bool in) { EXPECT_EQ(h.map_split, in ? 4000 : 3000); }},
        {"DefaultSymbol 256", "DefaultSymbol 255",
         [](auto& h, bool in) { EXPECT_EQ(h.document.CurrentSymbol, in ? 255 : 0); }},
        {"DefaultSymbol -1", "DefaultSymbol 0", [](auto& h, bool) { EXPECT_EQ(h.document.CurrentSymbol, 0); }},
        {"InformationTop 300000000", "InformationTop -20",
         [](auto& h, bool in) { EXPECT_EQ(h.values.InformationTop, in ? -20 : 0); }},
        {"InformationLeft -300000000", "InformationLeft 20",
         [](auto& h, bool in) { EXPECT_EQ(h.values.InformationLeft, in ? 20 : 0); }},
        {"MapFontSize 0", "MapFontSize 1", [](auto& h, bool in) { EXPECT_EQ(h.view.MapFontSize, in ? 1 : 10); }},
        {"MapZoomChange 101", "MapZoomChange 100",
         [](auto& h, bool in) { EXPECT_EQ(h.view.dblZoomPercent, in ? 100 : 10); }},
        {"MapZoomChange 9", "MapZoomChange 12.5",
         [](auto& h, bool in) { EXPECT_EQ(h.view.dblZoomPercent, in ? 12.5 : 10); }},
        {"WaypointListHeightPercent 100", "WaypointListHeightPercent 99",
         [](auto& h, bool in) { EXPECT_EQ(h.values.WAYPOINT_LIST_HEIGHT_PERCENT, in ? 99 : 30); }},
        {"RouteListHeightPercent 0", "RouteListHeightPercent 1",
         [](auto& h, bool in) { EXPECT_EQ(h.values.ROUTE_LIST_HEIGHT_PERCENT, in ? 1 : 30); }},
        {"IconListHeightPercent -5", "IconListHeightPercent 50",
         [](auto& h, bool in) { EXPECT_EQ(h.values.ICON_LIST_HEIGHT_PERCENT, in ? 50 : 80); }},
        {"RouteWidth 0", "RouteWidth 6000",
         [](auto& h, bool in) { EXPECT_EQ(h.values.ROUTE_WIDTH, in ? 6000 : 4650); }},
        {"IconWidth 300000000", "IconWidth 5000",
         [](auto& h, bool in) { EXPECT_EQ(h.values.ICON_WIDTH, in ? 5000 : 4650); }},
        {"EditDialogSeperation -1", "EditDialogSeperation 0",
         [](auto& h, bool in) { EXPECT_EQ(h.values.EDIT_DIALOG_SEPERATION, in ? 0 : 500); }},
        {"PendrowsColor 16", "PendrowsColor 15",
         [](auto& h, bool in) { EXPECT_EQ(h.view.PendrowsColor, in ? 15 : 0); }},
        {"WaypointNamesColor -1", "WaypointNamesColor 3",
         [](auto& h, bool in) { EXPECT_EQ(h.view.WaypointColor, in ? 3 : 0); }},
        {"RouteLinesColor 16777215", "RouteLinesColor 0",
         [](auto& h, bool in) { EXPECT_EQ(h.view.RouteColor, in ? 0 : 13); }},
        {"TrailLinesColor 99", "TrailLinesColor 15",
         [](auto& h, bool in) { EXPECT_EQ(h.view.TrailColor, in ? 15 : 12); }},
        {"MidX 20000000", "MidX -19000000", [](auto& h, bool in) { EXPECT_EQ(h.view.MidX, in ? -19000000 : 0); }},
        {"MidY -300000000", "MidY 30000000", [](auto& h, bool in) { EXPECT_EQ(h.view.MidY, in ? 30000000 : 0); }},
        {"CorridorWidth -1", "CorridorWidth 0",
         [](auto& h, bool in) { EXPECT_EQ(h.view.CorridorWidth, in ? 1000 : 12000); }},
        {"EditWaypointList 1 2 300000000 4", "EditWaypointList 1 2 3 4",
         [](auto& h, bool in) {
             // The third number alone falls back to 0; its neighbours stay as read.
             EXPECT_EQ(h.children, (std::vector<ChildPlacement>{{"EditWaypointList", 1, 2, in ? 3 : 0, 4, -1}}));
         }},
    };
    for (const auto& c : cases) {
        // Both lines of a row run against a new host, so neither result can be left over from the
        // other.
        for (const bool in : {false, true}) {
            const std::string line = in ? c.in : c.out;
            SCOPED_TRACE(line);
            MemorySettingsHost fresh;
            EXPECT_TRUE(LoadMapText(fresh, "pelorin.ini", Crlf({"FindWhat before", line, "FindText after"}), false));
            c.check(fresh, in);
            EXPECT_EQ(fresh.values.FindWhat, "before");
            EXPECT_EQ(fresh.values.FindText, "after");
            if (in) {
                // Some rows give the same value either way, such as those for ComPort 1 and
                // FormTop -300, so the absence of a message is what proves the line was accepted.
                // The text after << is evaluated only when the check fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(fresh.errors.empty()) << fresh.errors.front();
            } else {
                ASSERT_EQ(fresh.errors.size(), 1u);
                EXPECT_TRUE(fresh.errors[0].ends_with("read:\r\nline 2: " + line)) << fresh.errors[0];
            }
        }
    }
}

// MapSplit is read leniently, so abc is 0, where FormHeight abc is refused. A switch is on for the
// word true, whatever its case, so 1 is off. Keys are matched with their case: formstate leaves
// the state at 0. When ComPort is repeated the last line wins, and its 2.5 rounds to the even
// number, 2.
TEST_F(SettingsReader, ReadingKindsTable) {
    // ClipboardDelimiter holds character codes: 44 and 32 make a comma and a blank. With no codes,
    // or with a 0 first, the separator is a tab.
    const struct {
        std::vector<std::string> lines;
        std::function<void(MemorySettingsHost&)> check;
    } cases[] = {
        {{"AutoSelectComPort TRUE"}, [](auto& h) { EXPECT_TRUE(h.link.AutoSelectComPort); }},
        {{"AutoSelectComPort 1"}, [](auto& h) { EXPECT_FALSE(h.link.AutoSelectComPort); }},
        {{"MapSplit abc"}, [](auto& h) { EXPECT_EQ(h.map_split, 0); }},
        {{"MapSplit 2500.5"}, [](auto& h) { EXPECT_EQ(h.map_split, 2500.5F); }},
        {{"ClipboardDelimiter  44  32 "}, [](auto& h) { EXPECT_EQ(h.separator, ", "); }},
        {{"ClipboardDelimiter"}, [](auto& h) { EXPECT_EQ(h.separator, "\t"); }},
        {{"ClipboardDelimiter  0 "}, [](auto& h) { EXPECT_EQ(h.separator, "\t"); }},
        {{"ClipboardDelimiter  0  -3 "}, [](auto& h) { EXPECT_EQ(h.separator, "\t"); }},
        {{"ClipboardDelimiter  59 "}, [](auto& h) { EXPECT_EQ(h.separator, ";"); }},
        {{"GPSDataPath /home/u/my maps"}, [](auto& h) { EXPECT_EQ(h.document.Path(), "/home/u/my maps"); }},
        {{"GPSDataPath "}, [](auto& h) { EXPECT_EQ(h.document.Path(), "/kept"); }},
        {{"formstate 2"}, [](auto& h) { EXPECT_EQ(h.window_state, 0); }},
        {{"ComPort 2", "ComPort 5"}, [](auto& h) { EXPECT_EQ(h.link.ComPort, 5); }},
        {{"ComPort 2.5"}, [](auto& h) { EXPECT_EQ(h.link.ComPort, 2); }},
        {{"LPTPort 2", "BaudRate 4800"}, [](auto& h) {
             EXPECT_EQ(h.link.LPTPort, 2);
             EXPECT_EQ(h.link.BaudRate, 4800);
         }},
        {{"EditWaypointList 1 2 3 4", "EditWaypointList 5 6 7 8"},
         [](auto& h) {
             // Window lines add up instead of replacing each other: two of the same kind give two
             // placements.
             EXPECT_EQ(h.children, (std::vector<ChildPlacement>{{"EditWaypointList", 1, 2, 3, 4, -1},
                                                                {"EditWaypointList", 5, 6, 7, 8, -1}}));
         }},
        {{"MasterMap 0 0 15000 9600"},
         [](auto& h) { EXPECT_EQ(h.children, (std::vector<ChildPlacement>{{"MasterMap", 0, 0, 15000, 9600, -1}})); }},
        {{"EditRoute 3 10 20 30 40", "EditIcon 1 2 3 4"},
         [](auto& h) {
             // A route line starts with the route's index, so its placement is 10 20 30 40 and the
             // 3 goes last; window kinds without an index carry -1.
             EXPECT_EQ(h.children, (std::vector<ChildPlacement>{{"EditRoute", 10, 20, 30, 40, 3},
                                                                {"EditIcon", 1, 2, 3, 4, -1}}));
         }},
        {{"TransferOption optRteNone", "TransferRange udWptMax 1500", "TransferOption optNothing"},
         [](auto& h) {
             // Choosing optRteNone switches optRteAll off but leaves optWptAll, which belongs to
             // another group, on. The name optNothing is passed over. The range line leaves Max at
             // 1500 as well, so the control can hold its value.
             for (const TransferControl& c : h.transfer) {
                 if (c.Name == "optRteNone" || c.Name == "optWptAll") {
                     EXPECT_TRUE(c.Value);
                 }
                 if (c.Name == "optRteAll") {
                     EXPECT_FALSE(c.Value);
                 }
                 if (c.Name == "udWptMax") {
                     EXPECT_EQ(c.UpDownValue, 1500);
                     EXPECT_EQ(c.Max, 1500);
                 }
             }
         }},
        {{"MapZoomChange 12.5", "MapFontName Courier  New", "MapFontSize 12", "FindText a  b"},
         [](auto& h) {
             EXPECT_EQ(h.view.dblZoomPercent, 12.5);
             // Only the first blank ends the key, so the doubled blank inside the name stays.
             EXPECT_EQ(h.view.MapFontName, "Courier  New");
             EXPECT_EQ(h.view.MapFontSize, 12);
             EXPECT_EQ(h.values.FindText, "a  b");
         }},
        {{"CorridorWidth 500", "MidX -100", "MidY 200", "ZoomRange 25.5"},
         [](auto& h) {
             // 500 is accepted but lies below the smallest corridor, so 1000 is used.
             EXPECT_EQ(h.view.CorridorWidth, 1000);
             EXPECT_EQ(h.view.MidX, -100);
             EXPECT_EQ(h.view.MidY, 200);
             EXPECT_EQ(h.view.ZoomRange, 25.5);
         }},
        {{"LayerOff Roads and streets", "Unknown line", "", " FormState 2", "BackColor 5"},
         [](auto& h) {
             EXPECT_EQ(h.map.GetLayerOff(0), "Roads and streets");
             // Past the last name the map answers with an empty string, which a loop further down
             // uses as its end.
             EXPECT_EQ(h.map.GetLayerOff(1), "");
             // The leading blank makes the key empty, so this FormState counts as an unknown line,
             // and unknown lines raise no message.
             EXPECT_EQ(h.window_state, 0);
             EXPECT_TRUE(h.errors.empty());
         }},
    };
    for (const auto& c : cases) {
        MemorySettingsHost fresh;
        // Set beforehand so that GPSDataPath with an empty value can be seen to leave the old path
        // alone.
        fresh.document.SetPath("/kept");
        ASSERT_TRUE(LoadMapText(fresh, "pelorin.ini", Crlf(c.lines), false)) << c.lines.front();
        c.check(fresh);
        EXPECT_EQ(fresh.after_loads, 1);
    }
}

// The second file says nothing about arranging, yet the step after the lines still applies the
// value remembered from the first file.
TEST_F(SettingsReader, AutoArrangeIsAppliedAfterTheLastLine) {
    host.auto_arrange = true;
    ASSERT_TRUE(Load({"AutoArrangeWindows False"}));
    EXPECT_FALSE(host.auto_arrange);
    ASSERT_TRUE(Load({"ComPort 2"}));
    EXPECT_FALSE(host.auto_arrange);  // the remembered check
}

// While InitializingPelorin is set, the range read is parked in InitialZoomRange and the view
// keeps its 7, so the flag has to be set before the load.
TEST_F(SettingsReader, ZoomRangeWaitsWhileTheMainWindowLoads) {
    host.values.InitializingPelorin = true;
    host.view.ZoomRange = 7;
    ASSERT_TRUE(Load({"ZoomRange 30"}));
    EXPECT_EQ(host.view.ZoomRange, 7);
    EXPECT_EQ(host.values.InitialZoomRange, 30);
}

// The same two lines are loaded twice and only the merge flag differs. A merge keeps the position
// format and header the host already has; a plain load replaces both.
TEST_F(SettingsReader, MergeSkipsPositionFormatAndHeaderText) {
    host.map.SetHeaderText("kept");
    ASSERT_TRUE(Load({"PositionFormat 2", "HeaderText other"}, true, "/maps/b.qmp"));
    EXPECT_EQ(host.position_format, 4);
    EXPECT_EQ(host.map.HeaderText(), "kept");
    ASSERT_TRUE(Load({"PositionFormat 2", "HeaderText other"}, false, "/maps/b.qmp"));
    EXPECT_EQ(host.position_format, 2);
    EXPECT_EQ(host.map.HeaderText(), "other");
}

// The first polygon announces one point and is dropped without failing the load, so shapes[0] is
// the second. Its False lands in the shape's flag, and single and double blanks between the
// numbers are both accepted.
TEST_F(SettingsReader, BordersNeedMoreThanOnePoint) {
    ASSERT_TRUE(Load({"Polygon  0  True  1", "Point 0 5 5", "Polygon  1  False  2", "Point  0  -10  20",
                      "Point  1  30  -40"},
                     false, "/maps/a.qmp"));
    ASSERT_EQ(host.borders.shapes.size(), 1U);
    EXPECT_EQ(host.borders.shapes[0], (BorderShape{false, {{-10, 20}, {30, -40}}}));
    EXPECT_EQ(host.borders.mode, TAVO_MODE_LAST_POINT);
}

// The folder named mini contains the letters ini, so the test tells a check of the file's own name
// from a search through the whole path.
TEST_F(SettingsReader, OnlyBorderFilesJoinTheRecentFiles) {
    for (const std::string name : {"/opt/ktv6/pelorin.ini", "/opt/ktv6/default.ini", "/home/.x/mini/setup.ini"}) {
        ASSERT_TRUE(LoadMapText(host, name, "", false));
    }
    EXPECT_TRUE(host.recent.Files().empty());
    ASSERT_TRUE(LoadMapText(host, "/home/u/.config/mini/coast.qmp", "", false));
    EXPECT_EQ(host.recent.Files(), std::vector<std::string>{"/home/u/.config/mini/coast.qmp"});
}

// File2x is not the key File2, and File7 lies too far on, so neither makes an entry. Two names
// remain, and the separator stands third.
TEST_F(SettingsReader, RecentFileLinesRebuildTheMenu) {
    ASSERT_TRUE(Load({"File1 /a b.qmp", "File2 /c.usr", "File2x ignored", "File7 /too/far"}));
    EXPECT_EQ(host.recent.Files(), (std::vector<std::string>{"/a b.qmp", "/c.usr"}));
    EXPECT_EQ(host.recent.Items()[1].Caption, "&2 /c.usr");
    EXPECT_EQ(host.recent.Items()[2], (MenuArrayItem{"-", "-", true, true}));
}

// CR LF counts as one line end, so the blank line in the second text gives one empty string, and
// no further one is made after the final line end.
TEST_F(SettingsReader, LinesEndAtCrLfCrOrLf) {
    EXPECT_EQ(SplitSettingsLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitSettingsLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(SplitSettingsLines("").empty());
}

TEST_F(SettingsReader, TheShippedDefaultsReadCleanly) {
    // Set to values the file must overwrite; with a new host's 0 and 4 the checks below would pass
    // even if the file named neither key.
    host.window_state = 2;
    host.position_format = 0;
    ASSERT_TRUE(LoadMapFile(host, SHIPPED_DEFAULT_INI, false));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.window_state, 0);  // Restore Original Settings relies on it
    EXPECT_EQ(host.position_format, 4);
    EXPECT_EQ(host.document.CurrentSymbol, 18);
    EXPECT_TRUE(host.recent.Files().empty());
}

// The file cannot be opened, so there are no lines to name and the message stays without detail.
TEST_F(SettingsReader, AMissingFileSaysSo) {
    EXPECT_FALSE(LoadMapFile(host, "/nonexistent/pelorin.ini", false));
    EXPECT_EQ(host.errors, std::vector<std::string>{"Error loading file."});
}

// A fixed state, written as the settings file and as a border file.
void FillFixedState(MemorySettingsHost& host) {
    host.window_state = 0;
    host.height = 8160;
    host.width = 10275;
    host.top = 600;
    // A fractional position, written as 1234.5; with the ZoomRange of .5 and the zoom of 12.5 it
    // makes the decimal point matter.
    host.left = 1234.5F;
    host.link = LinkSettings{2, true, 1, 9600, false, false};
    host.position_format = 4;
    host.flash_information = false;
    host.map_split = 3000;
    host.document.CurrentSymbol = 18;
    host.document.SetPath("/home/u/data");
    host.map.SetMapPath("/home/u/maps");
    host.children = {{"EditWaypointList", 0, 0, 4650, 2400, -1}};
    host.values.InformationTop = 3760;
    host.values.InformationLeft = 5680;
    host.values.FindWhat = "Name";
    host.values.FindText = "HOME";
    host.view.dblZoomPercent = 12.5;
    host.view.MidX = -5547312;
    host.view.MidY = 3491803;
    host.view.ZoomRange = 0.5;
    host.view.CorridorWidth = 12000;
    host.map.LayerOff("Roads");
    // Opened oldest first: a.qmp comes second and is therefore written as File1.
    host.recent.UpdateMenu("/home/u/maps/b.qmp");
    host.recent.UpdateMenu("/home/u/maps/a.qmp");
    host.map.SavedBinaryPath = "/home/u/built";
    host.map.SetHeaderText("Coast    header");
    // The polyline is opened first and the points are then added to it. The argument 1 appears in
    // the file as True, and the three points as the count 3.
    host.borders.TAddPolyline(1);
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {20, 0}, {20, -20}}) {
        host.borders.TAddPolyPoint(x, y);
    }
}

// These lines stand in both kinds of file, so the two byte tests share them. A printed number
// begins with its sign position: MidY has the key's blank and an empty sign place, two blanks in
// all, while the minus of MidX fills that place.
const std::vector<std::string> kViewLines = {
    "UseHighDetailMaps False",   "PendrowsColor  0 ",      "WaypointNamesColor  0 ", "RouteLinesColor  13 ",
    "TrailLinesColor  12 ",      "MidX -5547312 ",         "MidY  3491803 ",         "ZoomRange  .5 ",
};
// Kept apart from the view lines because a border file has CorridorWidth between the two groups.
const std::vector<std::string> kDrawLines = {
    "DrawBlocks False", "DrawHotspots False", "DrawWaypoints True", "DrawIcons True",
    "DrawTrails True",  "DrawRoutes True",    "ShowWaypointNames True", "LayerOff Roads",
};

// Bytes are compared, so order and blanks count. Spacing differs by key: FormWidth has two blanks
// before its number, FormHeight and LPTPort one, and the window line has single blanks and none at
// its end. The tab separator is written as its code, 9.
TEST(SettingsWriter, SettingsFileBytes) {
    MemorySettingsHost host;
    FillFixedState(host);
    std::vector<std::string> lines = {
        "Version 6.0",
        "FormState  0 ",
        "FormHeight 8160 ",
        "FormWidth  10275 ",
        "FormTop  600 ",
        "FormLeft  1234.5 ",
        "ComPort  2 ",
        "AutoSelectComPort True",
        "LPTPort 1 ",
        "BaudRate  9600 ",
        "PositionFormat  4 ",
        "ViewToolbar True",
        "ViewStatusbar True",
        "ViewMapLayers True",
        "ViewFlashInformation False",
        "AutoArrangeWindows True",
        "MapSplit  3000 ",
        "DefaultSymbol  18 ",
        "ClipboardDelimiter  9  ",
        "TransferOption optWptAll",
        "TransferRange udWptMin 1 ",
        "TransferRange udWptMax 999 ",
        "TransferOption optRteAll",
        "TransferRange udRteMin 1 ",
        "TransferRange udRteMax 99 ",
        "TransferOption optIcnAll",
        "TransferRange udIcnMin 1 ",
        "TransferRange udIcnMax 999 ",
        "TransferOption optTrlAll",
        "TransferRange udTrlMin 1 ",
        "TransferRange udTrlMax 99 ",
        "GPSDataPath /home/u/data",
        "MapBorderDataPath /home/u/maps",
        "EditWaypointList 0 0 4650 2400",
        "InformationTop  3760 ",
        "InformationLeft  5680 ",
        "FindWhat Name",
        "FindText HOME",
        "MapFontSize  10 ",
        "MapFontBold False",
        "MapFontItalic False",
        "MapFontName Courier New",
        "MapZoomChange  12.5 ",
        "WaypointListHeightPercent  30 ",
        "RouteWidth  4650 ",
        "RouteListHeightPercent  30 ",
        "IconWidth  4650 ",
        "EditDialogSeperation  500 ",
        "IconListHeightPercent  80 ",
    };
    lines.insert(lines.end(), kViewLines.begin(), kViewLines.end());
    lines.insert(lines.end(), kDrawLines.begin(), kDrawLines.end());
    // The recent files come after the layers, newest as number 1. The border test below expects no
    // such lines.
    lines.insert(lines.end(), {"File1 /home/u/maps/a.qmp", "File2 /home/u/maps/b.qmp", "MapPath /home/u/maps",
                               "SavedBinaryPath /home/u/built"});
    EXPECT_EQ(SettingsText(host, "pelorin.ini", true), Crlf(lines));
    EXPECT_EQ(host.undo_clears, 0);
}

// A border file goes from the version straight to the view lines. It adds CorridorWidth, the
// header and the shapes, and carries no window placement, link or recent-file lines.
TEST(SettingsWriter, BorderFileBytes) {
    MemorySettingsHost host;
    FillFixedState(host);
    std::vector<std::string> lines = {"Version 6.0"};
    lines.insert(lines.end(), kViewLines.begin(), kViewLines.end());
    lines.push_back("CorridorWidth  12000 ");
    lines.insert(lines.end(), kDrawLines.begin(), kDrawLines.end());
    // Shape lines are set in zones of 14 columns. The last -20 begins at column 42, counted from
    // 0, where the line above it has a blank and its 0 at 43, since the minus takes the sign
    // position.
    lines.insert(lines.end(), {
                                  "HeaderText Coast    header",
                                  "Polygon        0            True           3 ",
                                  "Point          0             0             0 ",
                                  "Point          1             20            0 ",
                                  "Point          2             20           -20 ",
                              });
    EXPECT_EQ(SettingsText(host, "/home/u/maps/c.qmp", false), Crlf(lines));
    // Building the border text is enough to clear undo once, though nothing is saved here;
    // building the settings text above clears nothing.
    EXPECT_EQ(host.undo_clears, 1);
}

// What a settings file carries, compared after a write and a read.
void ExpectSameSettings(MemorySettingsHost& a, MemorySettingsHost& b) {
    // The fractions used, such as 1234.5, 12.5 and 2999.25, are exact in binary and short in
    // decimal, so plain equality holds after going through text.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.view.dblZoomPercent, b.view.dblZoomPercent);
    EXPECT_EQ(a.view.ZoomRange, b.view.ZoomRange);
    EXPECT_EQ(a.view.MidX, b.view.MidX);
    EXPECT_EQ(a.map_split, b.map_split);
    EXPECT_EQ(a.link.ComPort, b.link.ComPort);
    EXPECT_EQ(a.link.AutoSelectComPort, b.link.AutoSelectComPort);
    EXPECT_EQ(a.document.CurrentSymbol, b.document.CurrentSymbol);
    EXPECT_EQ(a.document.Path(), b.document.Path());
    EXPECT_EQ(a.values.FindText, b.values.FindText);
    EXPECT_EQ(a.children, b.children);
    EXPECT_EQ(a.recent.Files(), b.recent.Files());
    EXPECT_EQ(a.map.GetLayerOff(0), b.map.GetLayerOff(0));
    EXPECT_EQ(a.map.SavedBinaryPath, b.map.SavedBinaryPath);
    EXPECT_EQ(a.separator, b.separator);
}

// A numeric facet with a decimal comma, as in many European locales.
struct CommaPunct : std::numpunct<char> {
    // With this facet a stream that follows the global locale writes 12.5 as 12,5, which the
    // strict reader refuses.
    char do_decimal_point() const override { return ','; }
};

class RoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(RoundTrip, WriteThenReadGivesTheSameValues) {
    const bool comma = GetParam();
    // Three separate settings can decide how numbers are printed: the C++ global locale, Qt's
    // default and the C library's LC_NUMERIC. A C++ locale with a hand-made facet has no name and
    // so does not change the C one, which is why that is set separately below. The locale object
    // takes over the facet and deletes it.
    const std::locale old_locale = std::locale::global(comma ? std::locale(std::locale::classic(), new CommaPunct)
                                                             : std::locale::classic());
    const QLocale old_qlocale;
    // Copied into a string, because the text setlocale returns may be overwritten by the next
    // call.
    const std::string old_c = std::setlocale(LC_NUMERIC, nullptr);
    if (comma) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Which of these exists depends on the system. If none does, the C locale stays as it was
        // and the other two still bring the comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                break;
            }
        }
    }
    testsupport::TempDir dir;
    MemorySettingsHost written;
    FillFixedState(written);
    written.separator = ",;";
    written.view.dblZoomPercent = 12.5;
    written.map_split = 2999.25F;
    const std::string path = dir.File("pelorin.ini");
    ASSERT_TRUE(SaveMapFile(written, path, true));
    const std::string text = ReadFile(path);
    // Looks at the bytes, since a writer and a reader that both used commas would still agree with
    // each other.
    EXPECT_NE(text.find("MapZoomChange  12.5 \r\n"), std::string::npos);
    MemorySettingsHost read;
    ASSERT_TRUE(LoadMapFile(read, path, false));
    ExpectSameSettings(written, read);

    // Shapes, corridor and header are not among the settings file's lines, so they need a border
    // file of their own.
    MemorySettingsHost borders_read;
    ASSERT_TRUE(SaveMapFile(written, dir.File("c.qmp"), false));
    ASSERT_TRUE(LoadMapFile(borders_read, dir.File("c.qmp"), false));
    EXPECT_EQ(borders_read.borders.shapes, written.borders.shapes);
    EXPECT_EQ(borders_read.view.CorridorWidth, written.view.CorridorWidth);
    EXPECT_EQ(borders_read.map.HeaderText(), written.map.HeaderText());

    std::setlocale(LC_NUMERIC, old_c.c_str());
    QLocale::setDefault(old_qlocale);
    std::locale::global(old_locale);
}

INSTANTIATE_TEST_SUITE_P(Locales, RoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CommaLocale" : "CLocale"; });

// A host whose child-window list fails halfway through the writing.
class FailingHost : public MemorySettingsHost {
public:
    [[nodiscard]] std::vector<ChildPlacement> ListWindows() const override {
        throw std::runtime_error("window gone");
    }
};

TEST(SettingsWriter, AFailedSaveLeavesTheOldFileWhole) {
    testsupport::TempDir dir;
    FailingHost host;
    const std::string path = dir.File("pelorin.ini");
    // The temporary stream is closed at the end of this statement, so the old content is in the
    // file before the save starts.
    std::ofstream(path, std::ios::binary) << "Version 6.0\r\nComPort  3 \r\n";
    EXPECT_FALSE(SaveMapFile(host, path, true));
    // The exception does not leave SaveMapFile; its text follows the path in the message.
    EXPECT_EQ(host.errors, std::vector<std::string>{"Error saving file.\r\n" + path + ": window gone"});
    EXPECT_EQ(ReadFile(path), "Version 6.0\r\nComPort  3 \r\n");
    // A folder in the file's place cannot be replaced; no temporary file stays.
    std::filesystem::create_directories(dir.File("taken.qmp/inside"));
    MemorySettingsHost plain;
    EXPECT_FALSE(SaveMapFile(plain, dir.File("taken.qmp"), false));
    EXPECT_EQ(plain.errors, std::vector<std::string>{"Error saving file.\r\n" + dir.File("taken.qmp") +
                                                     ": it is a folder, not a file of data."});
    EXPECT_TRUE(plain.recent.Files().empty());
    // The two entries are pelorin.ini and the folder taken.qmp; a leftover temporary file would
    // make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
              2);
}

// Whatever the recent-file list holds, the settings file written from it reads
// back at the next start: a name that no line can carry (empty, blanks only, or
// holding a line end) is left out and the lines after it keep their order.
TEST(SettingsWriter, TheRecentFilesItWritesReadBack) {
    // The reader refuses a number that skips ahead, so a name left out must not leave a hole in
    // the numbering: with the empty name dropped, c.qmp is File1 and a.qmp File2. A line end in a
    // name would split its line, and the rest could pass for a File1 line of its own.
    const struct {
        const char* what;
        std::vector<std::string> opened;  // oldest first, through the menu
        std::string border_file;          // read before the save, when not empty
        std::vector<std::string> listed;  // newest first, after the next start
    } cases[] = {
        {"an empty name", {"/m/a.qmp", "", "/m/c.qmp"}, "", {"/m/c.qmp", "/m/a.qmp"}},
        {"blanks only", {"/m/a.qmp", "   ", "/m/c.qmp"}, "", {"/m/c.qmp", "/m/a.qmp"}},
        {"a line end in a name",
         {"/m/a.qmp", "/m/x\nFile1 y.qmp", "/m/r\rs.qmp", "/m/c.qmp"},
         "",
         {"/m/c.qmp", "/m/a.qmp"}},
        {"a name beginning with a blank", {" /m/a.qmp"}, "", {" /m/a.qmp"}},
        // Repeated lines in a hand-made border file leave a gap in the list.
        {"a gap from repeated lines",
         {},
         "File1 a\rFile1 b\rFile1 b\rFile4 c\r\n",
         {"/m/b.qmp", "b", "-", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        MemorySettingsHost written;
        for (const std::string& name : c.opened) {
            written.UpdateMenu(name);
        }
        if (!c.border_file.empty()) {
            // Loading adds the border file itself, which is why /m/b.qmp heads the expected list.
            // Bare CRs end lines too, so the text holds four File lines.
            ASSERT_TRUE(LoadMapText(written, "/m/b.qmp", c.border_file, false));
        }
        const std::string path = dir.File("pelorin.ini");
        ASSERT_TRUE(SaveMapFile(written, path, true));
        MemorySettingsHost read;
        EXPECT_TRUE(LoadMapFile(read, path, false)) << ReadFile(path);
        EXPECT_TRUE(read.errors.empty());
        EXPECT_EQ(read.recent.Files(), c.listed);
        // And the next save writes the same lines again.
        const std::string again = dir.File("again.ini");
        ASSERT_TRUE(SaveMapFile(read, again, true));
        EXPECT_EQ(ReadFile(again), ReadFile(path));
    }
}

// The reason after the path is the system's own text for the error. A name that could not be saved
// does not enter the menu.
TEST(SettingsWriter, ASaveToAMissingFolderFailsAndListsNothing) {
    MemorySettingsHost host;
    EXPECT_FALSE(SaveMapFile(host, "/nonexistent-folder/x.qmp", false));
    EXPECT_EQ(host.errors, std::vector<std::string>{
                               "Error saving file.\r\n/nonexistent-folder/x.qmp: No such file or directory"});
    EXPECT_TRUE(host.recent.Files().empty());
}

// Whatever layers the map has switched off, the file written from them reads
// back whole: a name longer than a line may carry, or one past the number of
// lines a file may hold, is left out, and the rest of the file is kept.
TEST(SettingsWriter, TheSwitchedOffLayersItWritesReadBack) {
    // Builds a name of exactly length bytes that differs for each n: name(3, 12) is "(3:", eight x
    // and ")". The length must leave room for the number, or resize would cut it and names could
    // coincide.
    const auto name = [](size_t n, size_t length) {
        std::string text = "(" + std::to_string(n) + ":";
        text.resize(length - 1, 'x');
        return text + ")";
    };
    const struct {
        const char* what;
        size_t count;
        size_t length;
        // How many of the count names may come back, before the place taken by "(Roads)" is
        // allowed for.
        size_t kept;
    } cases[] = {
        // "(major:minor)" of the longest names a library holds, 999 bytes each.
        {"a library's longest name", 1, 1 + 999 + 1 + 999 + 1, 1},
        {"a name as long as may be", 1, kMaxLayerNameBytes, 1},
        {"a name one byte too long", 1, kMaxLayerNameBytes + 1, 0},
        {"as many names as may be", kMaxLayersOff, 12, kMaxLayersOff},
        {"one name too many", kMaxLayersOff + 1, 12, kMaxLayersOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // Both kinds of file carry LayerOff lines, so both are tried.
        for (const bool config_only : {true, false}) {
            MemorySettingsHost written;
            written.map.LayerOff("(Roads)");
            for (size_t n = 0; n < c.count; ++n) {
                written.map.LayerOff(name(n, c.length));
            }
            const std::string path = dir.File(config_only ? "pelorin.ini" : "borders.qmp");
            ASSERT_TRUE(SaveMapFile(written, path, config_only));
            MemorySettingsHost read;
            EXPECT_TRUE(LoadMapFile(read, path, false));
            EXPECT_TRUE(read.errors.empty());
            // With kMaxLayersOff names after "(Roads)", 1024 + 1 layers are switched off and 1024
            // come back, so the last generated name is the one left out.
            std::vector<std::string> off;
            for (int32_t i = 0; !read.map.GetLayerOff(i).empty(); ++i) {
                off.push_back(read.map.GetLayerOff(i));
            }
            // "(Roads)" came first and is kept; the names after it as far as they fit.
            ASSERT_EQ(off.size(), std::min(c.kept + 1, kMaxLayersOff));
            EXPECT_EQ(off[0], "(Roads)");
            for (size_t k = 1; k < off.size(); ++k) {
                // Positions can be compared one to one because what is left out comes at the end.
                EXPECT_EQ(off[k], written.map.GetLayerOff(static_cast<int32_t>(k)));
            }
        }
    }
}

// A file that does hold such lines (written by hand, or before the writer
// left them out) loads; only those lines are passed over, and the load says
// how many.
TEST_F(SettingsReader, LayerLinesPastTheirBoundsAreSkipped) {
    // The brackets make the second name kMaxLayerNameBytes + 2 long, so it is passed over.
    std::string text = "LayerOff (Roads)\r\nLayerOff (" + std::string(kMaxLayerNameBytes, 'x') + ")\r\n";
    // "(Roads)" already holds a place, so of these 1024 names the last, (1024), finds none. With
    // the overlong one that makes the 2 in the message.
    for (size_t n = 1; n <= kMaxLayersOff; ++n) {
        text += "LayerOff (" + std::to_string(n) + ")\r\n";
    }
    text += "BackColor 5\r\n";
    EXPECT_TRUE(LoadMapText(host, "x.qmp", text, false));
    EXPECT_EQ(host.errors, (std::vector<std::string>{
                               "2 switched-off layers in the file were passed over: no more than 1024 are kept, each "
                               "named in at most 5997 characters. Those layers are drawn."}));
    EXPECT_EQ(host.map.GetLayerOff(0), "(Roads)");
    // The overlong name took no place: (1) follows "(Roads)" directly.
    EXPECT_EQ(host.map.GetLayerOff(1), "(1)");
    EXPECT_EQ(host.map.GetLayerOff(static_cast<int32_t>(kMaxLayersOff) - 1), "(1023)");
    EXPECT_EQ(host.map.GetLayerOff(static_cast<int32_t>(kMaxLayersOff)), "");
}

}  // namespace
}  // namespace ktv
