// Reading and writing the files a user names: the file a name leads to is the
// one read and written, through whatever symbolic or hard links lead there,
// and a name that leads to no file of data (a named pipe, a device, a socket,
// a folder) is refused before anything waits on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ktv {

// What a name leads to once its symbolic links are followed.
enum class EntryKind { Missing, Regular, Folder, Pipe, Device, Socket, Other };

// The kind of the file a name leads to.
[[nodiscard]] EntryKind EntryKindOf(const std::string& path);
// "a named pipe", "a folder", "a device", "a socket", "not a file of data".
[[nodiscard]] std::string EntryKindText(EntryKind kind);
// Why a name that leads to no file of data was not `done` ("opened",
// "saved"): "The file X could not be opened: it is a named pipe, not a file
// of data."
[[nodiscard]] std::string NotAFileText(const std::string& path, EntryKind kind, const std::string& done);

// Why a file a user named cannot be opened for reading: "The file X could not
// be opened: there is no such file." (or: it is a folder..., its links lead
// round in a loop, the program may not read it, ...); empty when it can be.
// The file is only looked at: a named pipe or a device is not opened.
[[nodiscard]] std::string CannotOpenText(const std::string& path);

// The path of the file a name leads to: every symbolic link on the way at its
// end is replaced by what it names (a relative link from the link's folder),
// as often as it takes, so that a file made there is made in that file's
// folder. A name that is no link is answered as it is, whether or not the
// file exists. Empty, with `error` set, when the links loop or cannot be read.
[[nodiscard]] std::string FileBehindLinks(const std::string& path, int& error);

// Opens a user's file for reading without waiting on it: the descriptor (to
// be closed by the caller), or -1. A name that leads to something other than
// a regular file gives -1 and its kind in `kind`; otherwise `kind` is
// Regular, or Missing, and errno tells why the open failed.
[[nodiscard]] int OpenFileForReading(const std::string& path, EntryKind& kind);

// Reads the whole of a user's file of at most `most` bytes, as
// OpenFileForReading opens it: false when it cannot be read, is larger, or
// its name leads to no file of data (`kind` then says what it leads to).
[[nodiscard]] bool ReadUserFile(const std::string& path, uint64_t most, std::string& bytes, EntryKind& kind);

// How a write of a user's file went.
struct FileWrite {
    // 0, or the system error of the step that failed.
    int error = 0;
    // A name that leads to no file of data is refused with its kind, and
    // nothing is written.
    EntryKind refused = EntryKind::Regular;
    // The file is there but has no write permission for its owner.
    bool read_only = false;
    // The file the name leads to (the one written or refused).
    std::string file;
    // The system error of reading what a copy copies; nothing is written then.
    int source_error = 0;
    [[nodiscard]] bool Ok() const {
        return error == 0 && source_error == 0 && refused == EntryKind::Regular && !read_only;
    }
};

// Writes a user's file whole, through the links its name is reached by. The
// new contents are written, by `fill` (0 or the system error of its write),
// into a file of our own beside the file the name leads to; a file with a
// single name then takes its place (a kill at any step leaves the old or the
// new file whole), with the old file's permissions or, for a new one, those
// a file the user makes gets. A file with several names (hard links) is
// written over in place, so that every name keeps leading to it; a kill in
// that write leaves the whole new copy beside it, which the file's next
// opening names. A file that is read-only for its owner is refused whoever
// runs the program; a name that leads to no file of data is refused.
[[nodiscard]] FileWrite WriteFileThrough(const std::string& path, const std::function<int(int fd)>& fill);
[[nodiscard]] FileWrite WriteFileThrough(const std::string& path, std::string_view bytes);
// The contents of the file `source` (0 or the system error of reading it).
[[nodiscard]] FileWrite CopyFileThrough(const std::string& source, const std::string& path);

// Why the write of `name` failed, as the end of a sentence: "the file is
// read-only.", "the disk of /media/card is full.", ...
[[nodiscard]] std::string FileWriteCause(const FileWrite& write);

// All of the bytes to the descriptor: 0 or the system error.
[[nodiscard]] int WriteAllTo(int fd, std::string_view bytes);

}  // namespace ktv
