// The program's start-up module: the names and texts of the program, its
// global state, the command options and the opening of the one file that a
// command line names.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/drives/drive_table.h"
#include "program/data/debug_trace.h"

namespace ktv {

inline constexpr std::string_view kApplicationTitle = "KTV 6";
inline constexpr int kVersionMajor = 6;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 12;
// "Version 6.0.12".
[[nodiscard]] std::string VersionLine();

// Globals of the program, all used on the GUI thread only.
struct ProgramGlobals {
    std::string MapDataDrive;
    // The entry templates of positions in formats 2 to 5 ('#' a digit
    // place), element format - 2; the position editors' masks.
    std::array<std::string, 4> LatitudeTemplates = {"##.########\u00b0", "##\u00b0##.###'", "##\u00b0##'##.#\"",
                                                    "########"};
    std::array<std::string, 4> LongitudeTemplates = {"###.########\u00b0", "###\u00b0##.###'",
                                                     "###\u00b0##'##.#\"", "########"};
    bool FirstFrameReady = false;
    bool MapPaintBusy = false;
    bool EndPending = false;
};
[[nodiscard]] ProgramGlobals& Globals();

// Sets MapDataDrive from "/d": its third character and ":" ("/dE" and "/DE:"
// give "E:", "/d" alone ":"), else the first CD-ROM drive of the table.
void ReadCommandOptions(std::string_view commandLine, const platform::DriveTable& drives, ProgramGlobals& globals);

enum class FileKind { Unknown, MapBorders, UserData };
// The kind of a file by its name's extension, without regard to case: ".qmp"
// map borders, ".trv" and ".usr" user data. A folder called "x.qmp files" does
// not make a text file inside it a border file.
[[nodiscard]] FileKind FileKindOf(std::string_view path);

// Tries `execute` on the whole line, then on the tail after each blank in
// turn, until one opens a file: the longest tail that starts at a word and
// names a file is opened, and only one. `execute` may change its argument (to
// the full path it found).
void ExecuteCommandLine(std::string_view commandLine, const std::function<bool(std::string&)>& execute);

// Makes a folder holding a copy of the map-data disc (the demo map libraries)
// the first CD-ROM drive: the lowest letter from D: on that is a CD-ROM drive
// or no drive at all. Returns that drive ("D:"), or empty text when the folder
// does not exist or no letter is left.
std::string UseMapDataFolder(const std::string& folder);

// The path without surrounding blanks and without one trailing "\" or "/".
[[nodiscard]] std::string StripTrailingBackslash(std::string_view path);

// The folder a file dialog starts in: `last` (where a file was last saved or
// opened, a drive path allowed) while that folder is there, else `fallback`
// (the data folder): a dialog given no folder starts above every folder.
[[nodiscard]] std::string DialogStartFolder(const std::string& last, const std::string& fallback);

}  // namespace ktv
