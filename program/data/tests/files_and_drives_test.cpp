/*
 * Checks three things: which drive counts as the CD-ROM, where a temporary file is placed, and how
 * a path typed in any case is turned into the stored spelling. Drives come either from a table the
 * test fills and passes, or from the configured drives shared by the whole process. A test that
 * uses the shared ones clears them before and after, so that no drive leaks into another test. The
 * path lookups run against a small folder tree built afresh for them, with names that differ in
 * case alone, so they need a file system that tells case apart.
 */
#include "program/data/files_and_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/drives/folders.h"
#include "platform/drives/tests/configured_drives_probe.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

// F is set before E, and A last of all. The answer still goes from "" to "E:" to "A:", so the
// letter decides and not the order of setting; the fixed drives C and D do not count.
TEST(FindCDROMDrive, IsTheFirstCdromFromA) {
    platform::DriveTable table;
    ASSERT_TRUE(table.SetDrive('C', "/", platform::DRIVE_FIXED));
    ASSERT_TRUE(table.SetDrive('D', "/data", platform::DRIVE_FIXED));
    EXPECT_EQ(FindCDROMDrive(table), "");
    ASSERT_TRUE(table.SetDrive('F', "/mnt/f", platform::DRIVE_CDROM));
    ASSERT_TRUE(table.SetDrive('E', "/mnt/e", platform::DRIVE_CDROM));
    EXPECT_EQ(FindCDROMDrive(table), "E:");
    ASSERT_TRUE(table.SetDrive('A', "/mnt/a", platform::DRIVE_CDROM));
    EXPECT_EQ(FindCDROMDrive(table), "A:");
}

// Without a table the search reads the configured drives. A drive left over at A would win over B,
// hence the clearing first.
TEST(FindCDROMDrive, FindsAFolderConfiguredAsADisc) {
    testsupport::TempDir disc;
    platform::ConfiguredDrivesProbe::Clear();
    ASSERT_TRUE(platform::ConfigureDrive('B', disc.Path(), platform::DRIVE_CDROM));
    EXPECT_EQ(FindCDROMDrive(), "B:");
    platform::ConfiguredDrivesProbe::Clear();
}

TEST(GetTempFolder, NamesAFileInTheTemporaryFolder) {
    testsupport::TempDir dir;
    {
        // The inner block ends this setting of TMPDIR before the next one is made.
        testsupport::ScopedEnv tmpdir("TMPDIR", dir.Path());
        EXPECT_EQ(GetTempFolder("map.tmp"), dir.Path() + "/map.tmp");
    }
    // When TMPDIR names a folder that does not exist, the file goes to the program's folder.
    testsupport::ScopedEnv tmpdir("TMPDIR", dir.File("missing"));
    EXPECT_EQ(GetTempFolder("map.tmp"), platform::ProgramFolder() + "/map.tmp");
}

class LocateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.Path() + "/Maps/East");
        Touch("Maps/East/Coast.QMP");
        Touch("Maps/a.txt");
        Touch("Maps/A.txt");
        Touch("maps");  // a file spelled like the folder
    }
    // A stream creates the file but not its folders, so SetUp makes the folders first.
    void Touch(const std::string& name) { std::ofstream(dir_.File(name)) << "x"; }
    std::string Path(const std::string& name) const { return dir_.File(name); }

    testsupport::TempDir dir_;
};

TEST_F(LocateFileTest, SpellsThePathAsStored) {
    EXPECT_EQ(LocateFile(Path("maps/east/coast.qmp")), Path("Maps/East/Coast.QMP"));
    EXPECT_EQ(LocateFile(Path("MAPS/EAST/COAST.QMP")), Path("Maps/East/Coast.QMP"));
    // The ".." step stays in the result and is not folded away, while the doubled slash in the
    // next case shrinks to one.
    EXPECT_EQ(LocateFile(Path("Maps/East/../east/Coast.qmp")), Path("Maps/East/../East/Coast.QMP"));
    EXPECT_EQ(LocateFile(Path("Maps//East/Coast.QMP")), Path("Maps/East/Coast.QMP"));
}

TEST_F(LocateFileTest, PrefersTheExactNameThenTheFirstInOrder) {
    EXPECT_EQ(LocateFile(Path("Maps/a.txt")), Path("Maps/a.txt"));
    EXPECT_EQ(LocateFile(Path("Maps/A.txt")), Path("Maps/A.txt"));
    // Both files match "A.TXT" when case is ignored and neither matches exactly. "A" sorts before
    // "a", so A.txt wins whatever order the folder is listed in.
    EXPECT_EQ(LocateFile(Path("Maps/A.TXT")), Path("Maps/A.txt"));
    EXPECT_EQ(LocateFile(Path("maps")), Path("maps"));  // the file, not the folder
}

TEST_F(LocateFileTest, NothingForMissingFilesAndFolders) {
    EXPECT_EQ(LocateFile(Path("Maps/East/west.qmp")), "");
    EXPECT_EQ(LocateFile(Path("Nowhere/Coast.QMP")), "");
    EXPECT_EQ(LocateFile(Path("Maps/East")), "");
    EXPECT_EQ(LocateFile(Path("Maps/East/Coast.QMP/")), "");
    EXPECT_EQ(LocateFile(Path("Maps/East/..")), "");
    EXPECT_EQ(LocateFile(""), "");
    EXPECT_EQ(LocateFile("/"), "");
    // A C call would stop at the null character and see the existing file "maps"; the lookup has
    // to reject the whole string.
    EXPECT_EQ(LocateFile(Path("maps") + std::string(1, '\0') + "x"), "");
}

TEST_F(LocateFileTest, DriveLetterPathsAreLookedUpUnderTheDrivesFolder) {
    platform::DriveTable drives;
    ASSERT_TRUE(drives.SetDrive('E', dir_.Path(), platform::DRIVE_CDROM));
    struct Case {
        std::string path;
        std::string located;
    };
    // The letter keeps the case it was typed in, separators come back as single "\", and "E:maps"
    // without a separator is read from the top of the drive.
    const Case cases[] = {
        {"E:\\maps\\east\\coast.qmp", "E:\\Maps\\East\\Coast.QMP"},
        {"e:/MAPS/EAST/COAST.QMP", "e:\\Maps\\East\\Coast.QMP"},
        {"E:\\Maps/East\\\\Coast.QMP", "E:\\Maps\\East\\Coast.QMP"},
        {"E:maps\\a.txt", "E:\\Maps\\a.txt"},
        {"E:\\Maps\\East\\..\\A.TXT", "E:\\Maps\\East\\..\\A.txt"},
        {"E:\\maps", "E:\\maps"},  // the file, not the folder
        {"E:\\Maps\\East", ""},    // a folder
        {"E:\\Maps\\East\\Coast.QMP\\", ""},
        {"E:\\Maps\\East\\west.qmp", ""},
        {"E:", ""},
        {"E:\\", ""},
        {"D:\\Maps\\a.txt", ""},  // no such drive
        {"1:\\Maps\\a.txt", ""},  // not a drive letter: a relative path of this system
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocateFile(c.path, drives), c.located) << c.path;
    }
    // Paths of this system keep "\" as a character of their names.
    EXPECT_EQ(LocateFile(Path("Maps\\a.txt"), drives), "");
}

TEST_F(LocateFileTest, FindsAFileOnTheDiscThatFindCDROMDriveNames) {
    platform::ConfiguredDrivesProbe::Clear();
    ASSERT_TRUE(platform::ConfigureDrive('B', dir_.Path(), platform::DRIVE_CDROM));
    const std::string drive = FindCDROMDrive();
    ASSERT_EQ(drive, "B:");
    EXPECT_EQ(LocateFile(drive + "\\MAPS\\east\\coast.qmp"), "B:\\Maps\\East\\Coast.QMP");
    platform::ConfiguredDrivesProbe::Clear();
    // The same path now finds nothing, so the drives are consulted at the time of the call.
    EXPECT_EQ(LocateFile(drive + "\\MAPS\\east\\coast.qmp"), "");
}

TEST_F(LocateFileTest, RelativePathsStayRelative) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    EXPECT_EQ(LocateFile("maps/EAST/coast.qmp"), "Maps/East/Coast.QMP");
    EXPECT_EQ(LocateFile("./Maps/a.txt"), "./Maps/a.txt");
    // The current folder belongs to the whole process; it is put back before the temporary folder
    // goes.
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace ktv
