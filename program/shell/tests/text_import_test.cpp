/*
 * Tests the import of waypoints and routes from text files, from the parsing of one line up to
 * whole runs against a document. The answers of the scripted file dialog are queued first; the
 * import then takes them in order, while the dialogs record the messages it shows. Results are
 * read back from those messages, from the document's counts and objects, and from the busy calls.
 * Because a refused file is asked for again, such a test also queues a cancel, which ends the
 * import.
 */
#include "program/shell/text_import.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "testsupport/late_action.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

TEST(ImportLine, ReadsLatitudeLongitudeAndName) {
    // A refused line may still leave its numbers in the result: 90 0 fails yet latitude reads 90,
    // whereas 45.5 alone leaves 0. The longitude limits are inclusive, so -180 and 180 pass and
    // 180.0001 does not.
    const struct {
        const char* line;
        bool ok;
        double latitude;
        double longitude;
        const char* name;
    } cases[] = {
        {"45.5 -122.25", true, 45.5, -122.25, ""},
        {"45.5 -122.25 My Camp", true, 45.5, -122.25, "My Camp"},
        {"45.50000000, -122.25000000, MY CAMP", true, 45.5, -122.25, "MY CAMP"},
        {"89.9999 -180", true, 89.9999, -180, ""},
        {"-89.5 180", true, -89.5, 180, ""},
        // The poles have no Mercator position.
        {"90 0", false, 90, 0, ""},
        {"-90 0", false, -90, 0, ""},
        {"90.000001 0", false, 90.000001, 0, ""},
        {"0 180.0001", false, 0, 180.0001, ""},
        {"0 -180.0001", false, 0, -180.0001, ""},
        {"45.5", false, 0, 0, ""},
        // Each number from its own field.
        {"10 20", true, 10, 20, ""},
        {"45 -122 3RD STREET", true, 45, -122, "3RD STREET"},
    };
    for (const auto& c : cases) {
        ImportLine line;
        EXPECT_EQ(ParseImportLine(c.line, line), c.ok) << c.line;
        EXPECT_DOUBLE_EQ(line.latitude, c.latitude) << c.line;
        if (std::string(c.line).find(' ') != std::string::npos) {
            EXPECT_DOUBLE_EQ(line.longitude, c.longitude) << c.line;
        }
        EXPECT_EQ(line.name, c.name) << c.line;
    }
}

// Each test gets its own folder, scripted dialogs and empty document; busy collects the import's
// calls in order.
class Import : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        // The stream is a temporary, closed at the end of this statement, so the text is written
        // out before the path is handed back. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void Run(bool route, const std::string& path) {
        dialogs.ChooseFile(path);
        ImportTextFile(route, document, [this](bool b) { busy.push_back(b); });
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& a : dialogs.asked) {
            texts.push_back(a.title + ": " + a.text);
        }
        return texts;
    }

    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    GPSData document;
    std::vector<bool> busy;
};

TEST_F(Import, AWaypointListMakesNewWaypointsEveryTime) {
    const std::string path = File("points.txt", "45.5 -122.25\r\n45.5 -122.25 My Camp\r\n");
    Run(false, path);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs[0].title, "Import Waypoint List");
    EXPECT_EQ(dialogs.file_dialogs[0].filter, "All Files (*.*)|*.*|Text Files (*.TXT)|*.TXT");
    EXPECT_EQ(dialogs.file_dialogs[0].filter_index, 2);
    // Texts()[0] is evaluated only when the check fails, thus only when there is a message to
    // index.
    EXPECT_TRUE(dialogs.asked.empty()) << Texts()[0];
    ASSERT_EQ(document.CountWaypoints(), 2);
    const WaypointObject* first = document.Waypoints().At(1);
    const WaypointObject* second = document.Waypoints().At(2);
    EXPECT_NEAR(first->Latitude(), 45.5, 1e-5);
    EXPECT_NEAR(first->Longitude(), -122.25, 1e-5);
    EXPECT_EQ(second->WptName(), "My Camp");
    // The first line gave no name, so the import had to make one up.
    EXPECT_NE(first->WptName(), "");
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    Run(false, path);
    // Equal positions and names are not merged in a waypoint list: two lines read twice make four
    // waypoints.
    EXPECT_EQ(document.CountWaypoints(), 4);
}

TEST_F(Import, ARouteSplitsWhenFullAndReusesWaypoints) {
    // The 2 caps the waypoints of one route, so the four entries left once the repeated A is
    // dropped fill two routes.
    document.StoreCapacities(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt);
    const std::string path = File("Trip.Day1.txt",
                                  "10 20 A\n10 20 A\n11 21 B\n12 22\n10 20 A\n");
    Run(true, path);
    EXPECT_TRUE(dialogs.asked.empty()) << Texts()[0];
    // A, B | new, A: the repeated A is put in once, the later A again.
    ASSERT_EQ(document.CountRoutes(), 2);
    const RouteObject* one = document.Routes().At(1);
    const RouteObject* two = document.Routes().At(2);
    // The name stops at the first dot of Trip.Day1.txt, and a number follows because the file
    // needed more than one route.
    EXPECT_EQ(one->RteName(), "Trip1");
    EXPECT_EQ(two->RteName(), "Trip2");
    // These are A, B and the unnamed point at 12 22; the later A reuses the stored one, which the
    // pointer comparison below proves.
    EXPECT_EQ(document.CountWaypoints(), 3);
    ASSERT_EQ(one->NumWaypoints(), 2);
    ASSERT_EQ(two->NumWaypoints(), 2);
    EXPECT_EQ(two->Waypoints()[1], one->Waypoints()[0]);

    // A file that fits one route names it by the file alone.
    Run(true, File("short.txt", "1 2\n"));
    EXPECT_EQ(document.Routes().At(3)->RteName(), "Short");
}

TEST_F(Import, ErrorsStopTheImportWithTheirMessages) {
    // limit, where given, lowers one capacity before the import; waypoints is the count left in
    // the document after the error. What was read before the bad line is kept: 1 2 followed by bad
    // leaves one waypoint. With no route to be had nothing is stored, and with one route waypoint
    // allowed the second point is refused before it enters the document.
    const struct {
        bool route;
        const char* text;
        std::function<void(GPSData&)> limit;
        std::string message;
        int16_t waypoints;
    } cases[] = {
        {false, "1 2\nbad\n3 4\n", {}, "Waypoint List Import Error: Illegal latitude/longitude encountered on line 2\r\n",
         1},
        {false, "90 10\n", {}, "Waypoint List Import Error: Illegal latitude/longitude encountered on line 1\r\n", 0},
        {true, "1 2\n3 4 X\n-90 10\n", {}, "Route Import Error: Illegal latitude/longitude encountered on line 3\r\n", 2},
        {false, "", {}, "Waypoint List Import Error: Error encountered on line 1\r\n", 0},
        {false, "1 1e999\n", {}, "Waypoint List Import Error: Error encountered on line 1\r\n", 0},
        {false, "1 2\n3 4\n",
         [](GPSData& d) { d.StoreCapacities(1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt); },
         "Waypoint List Import Error: No more free waypoints.\r\nDelete some waypoints, and then retry.", 1},
        {true, "1 2\n",
         [](GPSData& d) { d.StoreCapacities(std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt); },
         "Route Import Error: Unable to find an empty route.\r\nDelete a route and retry.", 0},
        {true, "1 2\n3 4\n",
         [](GPSData& d) { d.StoreCapacities(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1,
                                            std::nullopt); },
         "Route Import Error: No more route waypoints available.\r\nDelete some route waypoints and retry.", 1},
    };
    for (const auto& c : cases) {
        GPSData fresh;
        if (c.limit) {
            c.limit(fresh);
        }
        // asked gathers over the cases, so it is emptied for index 0 to be this case's message.
        dialogs.asked.clear();
        dialogs.ChooseFile(File("case.txt", c.text));
        ImportTextFile(c.route, fresh, [](bool) {});
        ASSERT_EQ(dialogs.asked.size(), 1u) << c.text;
        EXPECT_EQ(Texts()[0], c.message) << c.text;
        EXPECT_EQ(fresh.CountWaypoints(), c.waypoints) << c.text;
    }
}

TEST_F(Import, AnEmptyRouteFileLeavesAnEmptyRouteNamedByTheFile) {
    Run(true, File("empty.txt", ""));
    ASSERT_EQ(Texts(), std::vector<std::string>{"Route Import Error: Error encountered on line 1\r\n"});
    // The route is made before the first line is read, so the failure leaves it behind without
    // points.
    ASSERT_EQ(document.CountRoutes(), 1);
    EXPECT_EQ(document.Routes().At(1)->RteName(), "Empty");
}

TEST_F(Import, CancelEndsAndAMissingFileIsAskedAgain) {
    dialogs.CancelFile();
    ImportTextFile(false, document, [](bool) {});
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(dialogs.file_dialogs.size(), 1u);

    const std::string missing = dir.File("gone.txt");
    dialogs.ChooseFile(missing);
    // The missing file sends the import back to the dialog, so a cancel must be waiting there to
    // end it.
    dialogs.CancelFile();
    ImportTextFile(true, document, [](bool) {});
    EXPECT_EQ(Texts(), std::vector<std::string>{"Import Error: " + missing +
                                                " was not found.\r\nPlease verify the correct file name was given."});
    EXPECT_EQ(dialogs.file_dialogs.size(), 3u);
    EXPECT_EQ(document.CountRoutes(), 0);
}

// A name that leads to no file of data (a folder, a device, a named pipe, or
// a link to one) is refused with what it leads to and asked again, and
// nothing waits on it: the pipe has a writer that holds it open with a line
// in it, which an open and a read of it would wait on.
TEST_F(Import, ANameThatLeadsToNoFileOfDataIsRefusedAndAskedAgain) {
    const std::string pipe = dir.File("points.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // On Linux, opening a pipe for both reading and writing does not wait for another end, whereas
    // write-only would block until a reader came.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string line = "45.5 -122.25 PIPE\r\n";
    ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Should the import wait on the pipe, its end lets it go on (and fail).
    testsupport::LateAction end_of_pipe(std::chrono::seconds(3), [writer] { ::close(writer); });
    const std::string folder = dir.File("a folder.txt");
    std::filesystem::create_directories(folder);
    const std::string link_to_pipe = dir.File("link.txt");
    std::filesystem::create_symlink(pipe, link_to_pipe);
    const struct {
        std::string name;
        std::string kind;
    } cases[] = {
        {folder, "a folder"},
        {"/dev/null", "a device"},
        {link_to_pipe, "a named pipe"},
        {pipe, "a named pipe"},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        dialogs.asked.clear();
        dialogs.ChooseFile(c.name);
        dialogs.CancelFile();
        ImportTextFile(false, document, [](bool) {});
        EXPECT_EQ(Texts(), std::vector<std::string>{"Import Error: The file " + c.name +
                                                    " could not be opened: it is " + c.kind + ", not a file of data."})
            << c.name;
    }
    // Measured before the pipe is closed below. The limit of 2 s lies under the 3 s of the late
    // action, so an import that was released only by that action fails the check.
    const auto took = std::chrono::steady_clock::now() - started;
    // The writer is closed once: here if the late action was called off in time, otherwise by that
    // action.
    if (end_of_pipe.CallOff()) {
        ::close(writer);
    }
    EXPECT_LT(took, std::chrono::seconds(2)) << "the import waited on the pipe";
    EXPECT_EQ(document.CountWaypoints(), 0);
}

}  // namespace
}  // namespace ktv
