// The map-data drive, temporary file names and the spelling
// of paths as the file system stores them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/drive_table.h"

namespace ktv {

// The first drive from A: to Z: of type CD-ROM, as its letter and ":"; the
// empty text when there is none. Without a table: the process's drives now.
[[nodiscard]] std::string FindCDROMDrive();
[[nodiscard]] std::string FindCDROMDrive(const platform::DriveTable& drives);

// The path of `fileName` in the folder for temporary files, or in the program's
// folder when the system has no such folder.
[[nodiscard]] std::string GetTempFolder(std::string_view fileName);

// The path of an existing file spelled as the file system spells it: each part
// of the path is matched exactly where it can be, else without regard to case
// (the first match in name order). Relative paths stay relative. A path with
// a drive letter ("E:\Maps\coast.qmp", also with "/") is looked up under that
// drive's folder and answered in that form, with "\" between the names. The
// empty text when no file matches, or the path names a folder or an unknown
// drive. Without a table: the process's drives now.
[[nodiscard]] std::string LocateFile(std::string_view path);
[[nodiscard]] std::string LocateFile(std::string_view path, const platform::DriveTable& drives);

// A path made whole: a relative one is taken in `folder` (the process's
// working folder when none is given), its "." parts dropped; an absolute
// path, a path with a drive letter and the empty text stay as they are. The
// program keeps a document's file by this name, which names the same file
// whatever folder the program runs in later, and a second start hands over
// its files so named, since the running program's folder is not its own.
[[nodiscard]] std::string AbsolutePath(std::string_view path, const std::string& folder = {});

// The pattern of mkstemp for a temporary file of ours beside `file`, in its
// folder: a save writes the whole copy there and renames it over the file only
// once it is whole. The name is hidden, carries a mark of ours and a digest of
// the file's whole name besides the file's name, cut to fit, so that it is no
// longer than a file name may be, whatever the file's, and names no file a
// user keeps. "XXXXXX" at its end.
[[nodiscard]] std::string TemporaryPatternBeside(const std::string& file);
// The copies that a save which did not finish left beside a file: files named
// as TemporaryPatternBeside names them, with six letters or digits for its
// "XXXXXX". Such a copy
// may be the only whole one of the newer data, so it is named to the user,
// never removed unasked. Full paths, in name order.
[[nodiscard]] std::vector<std::string> UnfinishedSaveCopies(const std::string& file);
// What the user is told of them; empty when there are none.
[[nodiscard]] std::string UnfinishedSaveText(const std::string& file);
// Removes the copies that the program's own saves of a file in its own
// folder (its settings) left; what cannot be removed stays.
void RemoveUnfinishedSaveCopies(const std::string& file);

}  // namespace ktv
