// Logical drives: each letter A to Z names a root folder with a drive type, as
// the program's drive letters did. The table of the process holds the system's
// root folder as C:, every mounted ISO 9660 or UDF file system as a CD-ROM drive
// from D: on, and any drive configured in place of those (a folder that holds a
// copy of a map-data disc, configured as a CD-ROM drive).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Drive types, in the numbers the program compares with.
inline constexpr uint32_t DRIVE_UNKNOWN = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr uint32_t DRIVE_REMOVABLE = 2;
inline constexpr uint32_t DRIVE_FIXED = 3;
inline constexpr uint32_t DRIVE_REMOTE = 4;
inline constexpr uint32_t DRIVE_CDROM = 5;
inline constexpr uint32_t DRIVE_RAMDISK = 6;

class DriveTable {
public:
    // Sets or replaces the drive of a letter ('A' to 'Z', either case); false
    // for any other letter or an empty root folder.
    bool SetDrive(char letter, std::string root_folder, uint32_t type);

    // Bit n set when the letter 'A' + n names a drive.
    [[nodiscard]] uint32_t GetLogicalDrives() const;
    // The type of the drive a root path names ("E:", "E:\" or "E:/");
    // DRIVE_NO_ROOT_DIR when the path names no drive of the table.
    [[nodiscard]] uint32_t GetDriveTypeA(std::string_view root_path) const;
    // The root folder of a drive letter; empty when the letter names none.
    [[nodiscard]] std::string RootFolder(char letter) const;
    // The path of this system that a path names. A path with a drive letter
    // ("E:", "E:\Maps\x.qmp", "e:/maps/x.qmp") names its drive's root folder
    // followed by the rest, "\" turned into "/"; empty when the letter names
    // no drive. Any other path is a path of this system and comes back as it is.
    [[nodiscard]] std::string ResolvePath(std::string_view path) const;

private:
    struct Drive {
        std::string root;  // empty: no drive
        uint32_t type = DRIVE_NO_ROOT_DIR;
    };
    std::array<Drive, 26> drives_;
};

// True when the path starts with a letter and ":".
[[nodiscard]] bool HasDriveLetter(std::string_view path);
// The separators of a path with a drive letter.
[[nodiscard]] inline bool IsDrivePathSeparator(char c) {
    return c == '\\' || c == '/';
}

// The drives that a mount table (the text of /proc/self/mounts) gives: C: the
// root folder "/", fixed, then each ISO 9660 and UDF mount, in the table's
// order, a CD-ROM drive from D: on while letters last. Lines that are not
// mount entries are skipped.
[[nodiscard]] DriveTable DriveTableFromMounts(std::string_view mounts);

// Configures a drive of the process in place of what the mount table gives for
// its letter; false as for SetDrive. A configured drive stays for the
// process's life.
bool ConfigureDrive(char letter, std::string root_folder, uint32_t type);

class ConfiguredDrives {
    // Tests forget the drives they configured through their probe.
    friend struct ConfiguredDrivesProbe;
    static void Clear();
};

// The process's drives now: the mount table's, with the configured ones over them.
[[nodiscard]] DriveTable CurrentDrives();

// The letter of the drive that holds a path: the path's own letter when it has
// one and the table knows it, else the drive whose root folder holds the path
// (the deepest such root); 0 when no drive holds it.
[[nodiscard]] char DriveOfPath(const DriveTable& drives, std::string_view path);

// The device control code that asks a drive to give up its medium.
inline constexpr uint32_t IOCTL_STORAGE_EJECT_MEDIA = 0x2D4808;

// Sends a device control code to a drive of the process ("E:" or "E:\");
// true when the drive carried it out. A removable drive configured for the
// process takes the eject: its medium leaves, so the letter names no drive
// any more. Fixed disks, CD-ROM drives and unknown letters refuse it, as does
// every other code.
bool DriveIoControl(std::string_view drive, uint32_t code);

// Ejects the drive that holds a file just written, so that a card can be taken
// out; true when the drive gave up its medium. Nothing happens on a fixed disk.
bool EjectDriveHolding(std::string_view path);

}  // namespace platform
