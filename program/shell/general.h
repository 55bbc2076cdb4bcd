// The program's start-up module: the names and texts of the program, its
// global state, and the options and file names of its command line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The arguments of a start, one by one as the shell gives them (argv from 1).
[[nodiscard]] std::vector<std::string> CommandArguments(int argc, char** argv);

// Whether an argument is an option: "/d" with a drive letter and its colon or
// without ("/dE", "/DE:", "/d" alone), or "/noslow", without regard to case.
// Every other argument names a file, whole, blanks and all.
[[nodiscard]] bool IsCommandOption(std::string_view argument);
// The arguments that name files, in their order.
[[nodiscard]] std::vector<std::string> NamedFiles(const std::vector<std::string>& arguments);

// Sets MapDataDrive from the first "/d" option: its third character and ":"
// ("/dE" and "/DE:" give "E:", "/d" alone ":"), else the first CD-ROM drive
// of the table.
void ReadCommandOptions(const std::vector<std::string>& arguments, const platform::DriveTable& drives,
                        ProgramGlobals& globals);

enum class FileKind { Unknown, MapBorders, UserData };
// The kind of a file by its name's extension, without regard to case: ".qmp"
// map borders, ".trv" and ".usr" user data. A folder called "x.qmp files" does
// not make a text file inside it a border file.
[[nodiscard]] FileKind FileKindOf(std::string_view path);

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
