/*
 * Checks the free functions that turn the start arguments into the map-data drive and the file
 * names to open, tell a file's kind, shape short texts and write the trace. The argument tests run
 * a table of cases through one call each and compare the result; ReadCommandOptions writes its
 * result into a ProgramGlobals passed to it. The map-data folder test follows the whole path
 * instead: a folder becomes a drive, the current drive table shows it, and the option reader picks
 * it up as the default.
 */
#include "program/shell/general.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/drives/tests/configured_drives_probe.h"
#include "program/data/files_and_drives.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// The option is "/d", in either case, with one letter and perhaps a colon; the letter's own case
// is kept, so "/de" gives "e:". A bare "/d" still counts as given: it yields ":" and does not fall
// back to the CD-ROM at F:.
TEST(ReadCommandOptions, TakesTheDriveLetterOrTheFirstCdRom) {
    platform::DriveTable drives;
    ASSERT_TRUE(drives.SetDrive('C', "/", platform::DRIVE_FIXED));
    ASSERT_TRUE(drives.SetDrive('F', "/media/cd", platform::DRIVE_CDROM));
    const struct {
        std::vector<std::string> arguments;
        const char* drive;
    } cases[] = {
        {{"/dE"}, "E:"},
        {{"/dE:"}, "E:"},
        {{"/DE:"}, "E:"},
        {{"x.usr", "/dG:", "/noslow"}, "G:"},
        {{"/d"}, ":"},
        {{}, "F:"},
        {{"/noslow", "a.qmp"}, "F:"},
        {{"/NOSLOW", "/de"}, "e:"},
        // A path's folders are no options, nor is a name with a blank.
        {{"/home/dave/trip.usr"}, "F:"},
        {{"/dave.usr"}, "F:"},
        {{"/dE trip.usr"}, "F:"},
        {{"/data/trip.usr", "/dG"}, "G:"},
    };
    for (const auto& c : cases) {
        // Fresh globals for each case, so a drive left by the one before cannot pass for this
        // result.
        ProgramGlobals globals;
        ReadCommandOptions(c.arguments, drives, globals);
        EXPECT_EQ(globals.MapDataDrive, c.drive) << c.arguments.size();
    }
    // With neither an option nor a CD-ROM in the table the drive stays empty.
    ProgramGlobals none;
    ReadCommandOptions({}, platform::DriveTable(), none);
    EXPECT_EQ(none.MapDataDrive, "");
}

// Each argument that is no option names one file, whole, in its place: a
// name with blanks is one name, and its last words name no other file.
TEST(NamedFiles, EachArgumentThatIsNoOptionIsOneName) {
    // "/dE:" is dropped as an option, but "/dE:x" has text after the colon and so is a name. An
    // empty argument is kept as a name too.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> names;
    } cases[] = {
        {{}, {}},
        {{"/dE:", "a.qmp", "b.usr"}, {"a.qmp", "b.usr"}},
        {{"my p5.usr"}, {"my p5.usr"}},
        {{"bad.usr", "/noslow", "c.usr", "/NoSlow"}, {"bad.usr", "c.usr"}},
        {{"/dave.usr", "/dE:x", ""}, {"/dave.usr", "/dE:x", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamedFiles(c.arguments), c.names) << c.arguments.size();
    }
}

TEST(UseMapDataFolder, MakesTheFolderTheFirstCdRomDrive) {
    testsupport::TempDir disc;
    const std::string drive = UseMapDataFolder(disc.Path());
    ASSERT_EQ(drive.size(), 2u);
    EXPECT_GE(drive[0], 'D');
    // Read after the call, since the table is expected to hold the new drive.
    const platform::DriveTable drives = platform::CurrentDrives();
    EXPECT_EQ(drives.RootFolder(drive[0]), disc.Path());
    EXPECT_EQ(FindCDROMDrive(drives), drive);
    ProgramGlobals globals;
    ReadCommandOptions({}, drives, globals);
    EXPECT_EQ(globals.MapDataDrive, drive);
    platform::ConfiguredDrivesProbe::Clear();
    EXPECT_EQ(UseMapDataFolder(disc.File("missing")), "");
    EXPECT_EQ(UseMapDataFolder(""), "");
}

// The extension is what follows the last dot of the last path part, in either case. Both slashes
// end a folder, so "E:\\maps.qmp\\list" has no extension, and "qmp" without a dot has none either.
TEST(FileKindOf, GoesByTheNamesExtensionOnly) {
    const struct {
        const char* path;
        FileKind kind;
    } cases[] = {
        {"/data/coast.qmp", FileKind::MapBorders},
        {"/data/COAST.QMP", FileKind::MapBorders},
        {"trip.usr", FileKind::UserData},
        {"E:\\Old\\trip.TRV", FileKind::UserData},
        {"/home/a/x.qmp files/notes.txt", FileKind::Unknown},
        {"/home/a/x.usr/readme", FileKind::Unknown},
        {"/home/a/coast.qmp.bak", FileKind::Unknown},
        {"E:\\maps.qmp\\list", FileKind::Unknown},
        {"qmp", FileKind::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileKindOf(c.path), c.kind) << c.path;
    }
}

TEST(General, TextsAndTemplates) {
    EXPECT_EQ(VersionLine(), "Version 6.0.12");
    EXPECT_EQ(StripTrailingBackslash("  E:\\ "), "E:");
    EXPECT_EQ(StripTrailingBackslash("E:"), "E:");
    EXPECT_EQ(StripTrailingBackslash("   "), "");
    const ProgramGlobals g;
    EXPECT_EQ(g.LatitudeTemplates[2], "##\u00b0##'##.#\"");
    EXPECT_EQ(g.LongitudeTemplates[0], "###.########\u00b0");
    EXPECT_EQ(g.LongitudeTemplates[3], "########");
}

// Asked for, the trace is one line per text on the standard error; a file's
// name in it cannot move the terminal's cursor or start a line of its own.
TEST(DebugTrace, OneLineOnTheStandardErrorWithControlCharactersShownAsQuestionMarks) {
    // The cast gives the braced list one element type; null stands for the variable being unset.
    for (const char* unasked : {static_cast<const char*>(nullptr), "", "0"}) {
        testsupport::ScopedEnv trace("KTV6_TRACE", unasked != nullptr ? std::optional<std::string>(unasked)
                                                                      : std::nullopt);
        ::testing::internal::CaptureStderr();
        DebugTrace("Splash shown");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << (unasked != nullptr ? unasked : "(unset)");
    }
    testsupport::ScopedEnv trace("KTV6_TRACE", "1");
    ::testing::internal::CaptureStderr();
    DebugTrace("Splash shown");
    // Escape, carriage return, line feed and delete become one question mark each, while the
    // printable "[2J" stays.
    DebugTrace("LoadMapFile: /maps/a\x1b[2J\r\nb\x7f.qmp");
    DebugTrace("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ktv6: Splash shown\nktv6: LoadMapFile: /maps/a?[2J??b?.qmp\nktv6: \n");
}

}  // namespace
}  // namespace ktv
