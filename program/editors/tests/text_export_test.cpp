// The text export: exact lines with CR LF, the items of waypoints and routes,
// the proposed file name, the list and its selection, and a file that cannot
// be written.
#include "program/editors/text_export.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/data/tests/document_name_probe.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// Checks the text export from a single line up to the dialog. ExportLine formats one position,
// ExportText joins the lines of the chosen waypoints or routes, and FrmExportFile writes the text
// for the list's selection to the named file. The line format is pinned with literal text first;
// later tests mostly build their expected text with ExportLine from the stored waypoints. Files
// are read in binary, so that line ends are compared byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TextExport, LinesAreByteExact) {
    struct Case {
        double lat, lon;
        std::string name;
        bool names;
        std::string line;
    };
    // Positions have eight decimals and names go out unquoted, so "A, B" keeps its comma. A tiny
    // negative that rounds to zero loses its minus sign, 0.123456789 rounds up to 0.12345679, and
    // an empty name still leaves its comma and space.
    const Case cases[] = {
        {52.37125, -1.08334, "HOME", true, "52.37125000, -1.08334000, HOME\r\n"},
        {0, 179.5, "any", false, "0.00000000, 179.50000000\r\n"},
        {-33.5, 151.25, "any", false, "-33.50000000, 151.25000000\r\n"},
        {1.5, 2.25, "A, B", true, "1.50000000, 2.25000000, A, B\r\n"},
        {-0.000000001, 0.123456789, "", true, "0.00000000, 0.12345679, \r\n"},
        {-89.999999999, -180, "S", true, "-90.00000000, -180.00000000, S\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportLine(c.lat, c.lon, c.name, c.names), c.line) << c.line;
    }
}

// The folder keeps its closing separator, slash or backslash, so a file name can be appended
// directly. A path without a separator gives an empty folder.
TEST(TextExport, FolderOfPath) {
    EXPECT_EQ(FolderOfPath(""), "");
    EXPECT_EQ(FolderOfPath("Trip.usr"), "");
    EXPECT_EQ(FolderOfPath("/data/Trip.usr"), "/data/");
    EXPECT_EQ(FolderOfPath("C:\\Data\\Trip.usr"), "C:\\Data\\");
}

class TextExportData : public ::testing::Test {
protected:
    // Degrees are converted to Mercator coordinates before they are stored, X from the longitude
    // and Y from the latitude, so the position read back may differ slightly from the one passed
    // in.
    void AddWaypoint(int16_t n, const std::string& name, double lat, double lon) {
        data.AddWaypoint(n, LongitudeToMercatorX(lon), LatitudeToMercatorY(lat), 0, name, 0, platform::Date{}, 0);
    }
    // Formats the position as stored rather than as passed in, which keeps conversion differences
    // out of the comparison. Waypoint n must have been added before.
    std::string Line(int16_t n, bool names = true) {
        const WaypointObject* w = data.Waypoint(n);
        return ExportLine(w->Latitude(), w->Longitude(), w->WptName(), names);
    }
    // Carries out widget deletions still queued in Qt while the fixture's data exists; members are
    // destroyed only after TearDown.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    GPSData data;
};

TEST_F(TextExportData, RoutesRepeatPointsAndSkipMissingWaypoints) {
    AddWaypoint(0, "HOME", 52.37125, -1.08334);
    AddWaypoint(1, "B", 10, 20);
    AddWaypoint(2, "C", -10, -20);
    data.AddRoute(0, "Empty", 0, {});
    data.AddRoute(1, "Loop", 4, {0, 1, 7, 0});
    data.AddRoute(2, "Back", 1, {2});
    // Route 1 visits 0, 1, 7 and 0. There is no waypoint 7, so it gives three lines, with waypoint
    // 0 written twice, and route 2 follows with its single point.
    EXPECT_EQ(ExportText(data, true, {1, 2}, true), Line(0) + Line(1) + Line(0) + Line(2));
    // With false the numbers mean waypoints. They are written in the order given, not sorted, and
    // the unknown 5 is passed over.
    EXPECT_EQ(ExportText(data, false, {2, 5, 0}, false), Line(2, false) + Line(0, false));
    EXPECT_EQ(ExportText(data, true, {9}, true), "");
}

// A waypoint on the equator and the prime meridian is written at zero, not a
// hair south or west of it.
TEST_F(TextExportData, ZeroIsWrittenAsZero) {
    AddWaypoint(0, "Null Island", 0, 0);
    data.AddFileWaypoint(1, 0.0, 0.0, "File", 0, 0, "", 0);
    // Compared with literal text, because an expectation built by Line() would carry the same
    // wrong sign as the export.
    EXPECT_EQ(ExportText(data, false, {0, 1}, true),
              "0.00000000, 0.00000000, Null Island\r\n0.00000000, 0.00000000, File\r\n");
}

TEST_F(TextExportData, DialogListsSelectsAndWrites) {
    // The process number in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("ktv_export_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    AddWaypoint(0, "A", 1, 2);
    AddWaypoint(1, "B", 3, 4);
    AddWaypoint(2, "C", 5, 6);
    AddWaypoint(3, "D", 7, 8);
    AddWaypoint(4, "E", 9, 10);
    data.AddRoute(0, "Empty", 0, {});
    data.AddRoute(3, "R4", 2, {4, 0});
    {
        FrmExportFile form(data);
        // The data has no document name yet, so the proposed file name comes without a folder.
        EXPECT_EQ(form.txtFileName().text().toStdString(), "Output.TXT");
        ASSERT_EQ(form.lstExportItems().count(), 5);
        // Waypoint 0 is listed as 1: the list counts from 1, the data from 0. All items start out
        // selected.
        EXPECT_EQ(form.lstExportItems().item(0)->text().toStdString(), "1 A");
        EXPECT_EQ(form.lstExportItems().selectedItems().size(), 5);
        form.lstExportItems().clearSelection();
        form.lstExportItems().item(0)->setSelected(true);
        form.lstExportItems().item(2)->setSelected(true);
        // A and C were selected, so inverting must leave exactly B, D and E.
        form.InvertSelection();
        std::vector<std::string> selected;
        for (int i = 0; i < 5; ++i) {
            if (form.lstExportItems().item(i)->isSelected()) {
                selected.push_back(form.lstExportItems().item(i)->text().toStdString());
            }
        }
        EXPECT_EQ(selected, (std::vector<std::string>{"2 B", "4 D", "5 E"}));

        form.ListItems(true);
        // Route 0 has no points and is not listed. The only row shows route 3, as number 4, so a
        // row's position cannot be used as the route's number.
        ASSERT_EQ(form.lstExportItems().count(), 1);
        EXPECT_EQ(form.lstExportItems().item(0)->text().toStdString(), "4 R4");
        // Browse names the list shown.
        testsupport::ScriptedDialogs dialogs;
        // The answer has to be queued before Browse runs, since the scripted dialogs reply in
        // place of a user.
        dialogs.CancelFile();
        form.Browse();
        ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
        EXPECT_EQ(dialogs.file_dialogs[0].title, "Export Route");
        // Going back to waypoints fills the list again and selects all five, whatever was selected
        // before.
        form.ListItems(false);
        EXPECT_EQ(form.lstExportItems().selectedItems().size(), 5);

        // A cancelled Browse leaves the name; a chosen one replaces it.
        dialogs.CancelFile();
        form.Browse();
        EXPECT_EQ(form.txtFileName().text().toStdString(), "Output.TXT");
        ASSERT_EQ(dialogs.file_dialogs.size(), 2u);
        EXPECT_EQ(dialogs.file_dialogs[1].title, "Export Waypoint List");
        EXPECT_EQ(dialogs.file_dialogs[1].filter_index, 2);
        EXPECT_TRUE(dialogs.file_dialogs[1].save);

        const auto out = folder / "out.txt";
        dialogs.ChooseFile(out.string());
        form.Browse();
        EXPECT_EQ(form.txtFileName().text().toStdString(), out.string());

        // A real click makes the dialog list the routes again. Route 3 holds points 4 and 0, so
        // its two lines come out in that order, here without names.
        form.optRoutes().click();
        form.chkIncudeNames().setChecked(false);
        ASSERT_TRUE(form.Export());
        EXPECT_EQ(ReadFile(out), Line(4, false) + Line(0, false));

        // A folder that does not exist: reported, the dialog keeps its choices.
        form.txtFileName().setText(QString::fromStdString((folder / "missing" / "x.txt").string()));
        EXPECT_FALSE(form.Export());
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].style, platform::vbExclamation);
        EXPECT_TRUE(form.optRoutes().isChecked());
    }
    {
        // Nothing selected: the file is emptied.
        DocumentNameProbe::Name(data, (folder / "Trip.usr").string());
        FrmExportFile form(data);
        EXPECT_EQ(form.txtFileName().text().toStdString(), (folder / "Output.TXT").string());
        {
            // The inner block closes the stream, so the old text is on disk before the export has
            // to remove it.
            std::ofstream old(folder / "Output.TXT");
            old << "old";
        }
        form.lstExportItems().clearSelection();
        ASSERT_TRUE(form.Export());
        EXPECT_EQ(ReadFile(folder / "Output.TXT"), "");
    }
    std::filesystem::remove_all(folder);
}

// The file the name leads to is the one written: through a link, which stays
// a link, and never a name that leads to no file of data, which is refused
// with what it leads to and waits on nothing (the pipe has a reader, so that
// a write to it would go through).
TEST_F(TextExportData, TheFileANameLeadsToIsWrittenAndNoOtherKind) {
    testsupport::TempDir dir;
    AddWaypoint(0, "A", 1, 2);
    const std::string real = dir.File("real.txt");
    std::ofstream(real) << "old";
    const std::string link = dir.File("link.txt");
    // The target is relative and is resolved from the link's own folder, which is also where
    // real.txt lies.
    std::filesystem::create_symlink("real.txt", link);
    const std::string pipe = dir.File("out.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Without O_NONBLOCK, opening the pipe for reading would wait for a writer, and so would the
    // read at the end of the test.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    testsupport::ScriptedDialogs dialogs;
    FrmExportFile form(data);
    form.txtFileName().setText(QString::fromStdString(link));
    ASSERT_TRUE(form.Export());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), Line(0));

    const std::string folder = dir.File("folder.txt");
    std::filesystem::create_directory(folder);
    const struct {
        std::string name;
        std::string kind;
    } refused[] = {{pipe, "a named pipe"}, {folder, "a folder"}};
    for (const auto& c : refused) {
        // Clearing the record makes the count of one below belong to this case alone.
        dialogs.asked.clear();
        FrmExportFile again(data);
        again.txtFileName().setText(QString::fromStdString(c.name));
        EXPECT_FALSE(again.Export()) << c.name;
        ASSERT_EQ(dialogs.asked.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.asked[0].text,
                  "The file " + c.name + " could not be saved: it is " + c.kind + ", not a file of data.");
    }
    char byte = 0;
    // The read gives 0 when no writer has the pipe open and -1 when one does but has sent nothing.
    // A result of 1 would mean that exported text had reached the pipe, where it stays while this
    // reader is open.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the export wrote into the pipe";
    ::close(reader);
}

}  // namespace
}  // namespace ktv
