/*
 * Exercises drive tables built by hand, tables read from mount text, and the table of the process.
 * The first two kinds are local to a test and need no cleaning up. Tests that configure drives
 * change state shared by the process, so they clear it at the start and again at the end.
 * CurrentDrives also reads the real mounts of the machine, so those tests ask about chosen letters
 * rather than the whole mask.
 */
#include "platform/drives/drive_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/drives/tests/configured_drives_probe.h"

namespace platform {
namespace {

TEST(DriveTable, AnswersLettersAndRootPaths) {
    DriveTable table;
    EXPECT_TRUE(table.SetDrive('C', "/", DRIVE_FIXED));
    EXPECT_TRUE(table.SetDrive('e', "/media/disc", DRIVE_CDROM));
    EXPECT_FALSE(table.SetDrive('1', "/x", DRIVE_FIXED));
    EXPECT_FALSE(table.SetDrive('F', "", DRIVE_FIXED));
    // C is bit 2 and E is bit 4, set through a lower-case letter. The two refused calls must leave
    // no bit behind.
    EXPECT_EQ(table.GetLogicalDrives(), (1u << 2) | (1u << 4));
    EXPECT_EQ(table.GetDriveTypeA("C:"), DRIVE_FIXED);
    EXPECT_EQ(table.GetDriveTypeA("E:\\"), DRIVE_CDROM);
    EXPECT_EQ(table.GetDriveTypeA("e:/"), DRIVE_CDROM);
    // These cover a letter without a drive, a missing colon, a third character that is no
    // separator, a path going beyond the root, a sign in place of the letter and two letters.
    for (const char* path : {"D:", "E", "E:x", "E:\\x", "", "?:", "EE:"}) {
        EXPECT_EQ(table.GetDriveTypeA(path), DRIVE_NO_ROOT_DIR) << path;
    }
    EXPECT_EQ(table.RootFolder('E'), "/media/disc");
    EXPECT_EQ(table.RootFolder('D'), "");
}

TEST(DriveTable, ResolvesPathsWithDriveLetters) {
    DriveTable table;
    ASSERT_TRUE(table.SetDrive('C', "/", DRIVE_FIXED));
    ASSERT_TRUE(table.SetDrive('E', "/media/disc", DRIVE_CDROM));
    const struct {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"E:\\Maps\\Coast.qmp", "/media/disc/Maps/Coast.qmp"},
        {"e:/Maps/Coast.qmp", "/media/disc/Maps/Coast.qmp"},
        {"E:Maps\\x", "/media/disc/Maps/x"},
        {"E:\\\\/x", "/media/disc/x"},
        {"E:", "/media/disc/"},
        {"C:\\tmp\\a", "/tmp/a"},
        {"D:\\x", ""},               // no such drive
        {"/srv/x\\y", "/srv/x\\y"},  // a path of this system as it is
        {"maps\\x", "maps\\x"},
        {"1:\\x", "1:\\x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // An empty result means an unknown drive, except for the empty path, which simply comes
        // back unchanged.
        EXPECT_EQ(table.ResolvePath(c.path), c.resolved) << c.path;
        // Works out the expected answer from the text itself, testing the length first so that the
        // second character exists.
        EXPECT_EQ(HasDriveLetter(c.path),
                  std::string(c.path).size() >= 2 && std::isalpha(c.path[0]) && c.path[1] == ':')
            << c.path;
    }
}

TEST(DriveTableFromMounts, DiscFileSystemsBecomeCdromDrivesInOrder) {
    const char* mounts =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "/dev/sr0 /media/user/MAP\\040DISC iso9660 ro,nosuid 0 0\n"
        "proc /proc proc rw 0 0\n"
        "garbage\n"
        "\n"
        "/dev/sr1 /mnt/dvd udf ro 0 0\n"
        "/dev/sr2 relative iso9660 ro 0 0";  // not an absolute mount point
    const DriveTable table = DriveTableFromMounts(mounts);
    // Bits 2, 3 and 4 are C, D and E. The ext4, proc, malformed, empty and relative entries use up
    // no letter, so the second disc gets E although other lines stand between.
    EXPECT_EQ(table.GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));
    EXPECT_EQ(table.GetDriveTypeA("C:"), DRIVE_FIXED);
    EXPECT_EQ(table.RootFolder('C'), "/");
    EXPECT_EQ(table.GetDriveTypeA("D:"), DRIVE_CDROM);
    // The escape \040 in the mount text has become a blank.
    EXPECT_EQ(table.RootFolder('D'), "/media/user/MAP DISC");
    EXPECT_EQ(table.RootFolder('E'), "/mnt/dvd");
}

TEST(DriveTableFromMounts, StopsAtZ) {
    std::string mounts;
    // More mounts than letters: D to Z holds 23, so d0 to d22 get a drive and the remaining 17 are
    // dropped.
    for (int i = 0; i < 40; ++i) {
        mounts += "/dev/sr" + std::to_string(i) + " /mnt/d" + std::to_string(i) + " iso9660 ro 0 0\n";
    }
    const DriveTable table = DriveTableFromMounts(mounts);
    // Bits 2 to 25 are set; A and B stay free because discs start at D.
    EXPECT_EQ(table.GetLogicalDrives(), 0x3FFFFFCu);  // C: to Z:
    EXPECT_EQ(table.RootFolder('Z'), "/mnt/d22");
}

TEST(CurrentDrives, ConfiguredDrivesStandOverTheMounts) {
    // Drops whatever an earlier test configured, since C: is expected to come from the mounts
    // first.
    ConfiguredDrivesProbe::Clear();
    EXPECT_EQ(CurrentDrives().GetDriveTypeA("C:"), DRIVE_FIXED);
    EXPECT_TRUE(ConfigureDrive('C', "/srv/maps", DRIVE_CDROM));
    EXPECT_TRUE(ConfigureDrive('B', "/srv/other", DRIVE_REMOVABLE));
    // Taken after both calls because a table is a snapshot and does not follow later
    // configuration.
    const DriveTable table = CurrentDrives();
    EXPECT_EQ(table.GetDriveTypeA("C:"), DRIVE_CDROM);
    EXPECT_EQ(table.RootFolder('C'), "/srv/maps");
    EXPECT_EQ(table.GetDriveTypeA("B:"), DRIVE_REMOVABLE);
    ConfiguredDrivesProbe::Clear();
    // With the configured drive gone, C: falls back to the root folder.
    EXPECT_EQ(CurrentDrives().RootFolder('C'), "/");
}

TEST(DriveOfPath, TheOwnLetterOrTheDeepestRootThatHoldsThePath) {
    DriveTable table;
    ASSERT_TRUE(table.SetDrive('C', "/", DRIVE_FIXED));
    ASSERT_TRUE(table.SetDrive('E', "/media/card", DRIVE_REMOVABLE));
    // The trailing slash is deliberate: the root must still match "/media/card/inner/x" and win
    // over the shorter root of E.
    ASSERT_TRUE(table.SetDrive('F', "/media/card/inner/", DRIVE_REMOVABLE));
    const struct {
        const char* path;
        char drive;
    } cases[] = {
        {"E:\\maps\\x.qcm", 'E'}, {"e:/x", 'e'},          {"D:\\x", 0},
        {"/media/card/x.qcm", 'E'}, {"/media/card", 'E'}, {"/media/cards/x", 'C'},
        {"/media/card/inner/x", 'F'}, {"/home/x", 'C'},   {"relative/x", 0},
    };
    // "/media/cards/x" shares its first characters with the root of E but belongs to C, as the
    // match must end at a folder boundary. "relative/x" has no drive because even "/" is not its
    // beginning.
    for (const auto& c : cases) {
        EXPECT_EQ(DriveOfPath(table, c.path), c.drive) << c.path;
    }
}

TEST(DriveIoControl, AConfiguredRemovableDriveGivesUpItsMediumAndOthersRefuse) {
    ConfiguredDrivesProbe::Clear();
    ASSERT_TRUE(ConfigureDrive('R', "/tmp/card", DRIVE_REMOVABLE));
    ASSERT_TRUE(ConfigureDrive('S', "/tmp/disk", DRIVE_FIXED));
    EXPECT_FALSE(DriveIoControl("S:", IOCTL_STORAGE_EJECT_MEDIA));
    // A code one above the eject code is refused even by a drive that could eject.
    EXPECT_FALSE(DriveIoControl("R:", 0x2D4809));
    EXPECT_FALSE(DriveIoControl("Q:", IOCTL_STORAGE_EJECT_MEDIA));
    EXPECT_FALSE(DriveIoControl("", IOCTL_STORAGE_EJECT_MEDIA));
    // None of the refused calls may have changed the removable drive.
    EXPECT_EQ(CurrentDrives().GetDriveTypeA("R:"), DRIVE_REMOVABLE);
    // A lower-case letter with a backslash reaches the drive configured as R.
    EXPECT_TRUE(DriveIoControl("r:\\", IOCTL_STORAGE_EJECT_MEDIA));
    EXPECT_EQ(CurrentDrives().GetDriveTypeA("R:"), DRIVE_NO_ROOT_DIR);
    // Ejecting rebuilds the configured table, so the other drive has to survive the copy.
    EXPECT_EQ(CurrentDrives().GetDriveTypeA("S:"), DRIVE_FIXED);
    // Ejected once, the drive has nothing more to give up.
    EXPECT_FALSE(DriveIoControl("R:", IOCTL_STORAGE_EJECT_MEDIA));
    ConfiguredDrivesProbe::Clear();
}

}  // namespace
}  // namespace platform
