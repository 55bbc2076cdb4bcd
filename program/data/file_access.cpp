// The files a user names, read and written through their links.
#include "program/data/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "program/data/files_and_drives.h"

namespace ktv {
namespace {

// As many links as the system itself follows in one name.
constexpr int kMostLinks = 40;
constexpr size_t kBlock = 1 << 16;

// The callers use stat or fstat, which answer for the file a symbolic link leads to, so a link
// never shows up here as a kind of its own.
EntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::Folder;
    }
    if (S_ISFIFO(mode)) {
        return EntryKind::Pipe;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return EntryKind::Device;
    }
    if (S_ISSOCK(mode)) {
        return EntryKind::Socket;
    }
    return EntryKind::Other;
}

std::string FolderOf(const std::string& file) {
    const std::filesystem::path path(file);
    return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

mode_t NewFileMode() {
    // The mask can only be read by setting it, so it is cleared and then put back. A mask of 022
    // gives 0666 & ~022 = 0644. WriteFileThrough needs this because mkstemp makes its file for the
    // owner alone.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Copies the whole of `from` over the start of `to` and cuts `to` to its
// length: 0 or the system error; `touched` once a byte of `to` may have
// changed.
int CopyInto(int from, int to, bool& touched) {
    std::vector<char> block(kBlock);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, block.data(), block.size(), at);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        // pwrite may take fewer bytes than it is given: if 40000 of 65536 go in at offset 0, the
        // next call writes 25536 at 40000.
        for (ssize_t done = 0; done < n;) {
            // Set before the call, since a write that fails may still have changed the file.
            touched = true;
            const ssize_t w = ::pwrite(to, block.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += w;
        }
        at += n;
    }
    // The cut below changes the file too, even when the source is empty and the loop wrote
    // nothing.
    touched = true;
    // Without the cut, shorter contents would keep the tail of the old ones. Without fsync,
    // WriteInPlace could remove its copy before the new bytes are on the disk.
    if (::ftruncate(to, at) != 0 || ::fsync(to) != 0) {
        return errno;
    }
    return 0;
}

// Writes the finished copy over the file in place, so that every name of it
// keeps leading to it. The copy goes once it is in; it stays, whole, beside a
// file that a failed write may have changed.
void WriteInPlace(const std::string& copy, FileWrite& write) {
    bool touched = false;
    int error = 0;
    const int from = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    // There is no O_TRUNC, so the old contents stand until CopyInto starts. O_NONBLOCK keeps the
    // open from waiting should the name have come to lead to a pipe since WriteFileThrough looked.
    const int to = from < 0 ? -1 : ::open(write.file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (from < 0 || to < 0) {
        error = errno;
        write.read_only = to < 0 && (error == EACCES || error == EPERM);
    } else if (::fstat(to, &now) != 0) {
        error = errno;
    } else if (!S_ISREG(now.st_mode)) {
        write.refused = KindOfMode(now.st_mode);
    } else {
        error = CopyInto(from, to, touched);
    }
    if (to >= 0 && ::close(to) != 0 && error == 0) {
        error = errno;
    }
    if (from >= 0) {
        (void)::close(from);
    }
    // After a failure that came before the first write, the file is still as it was and the copy
    // is not needed.
    if (!(touched && error != 0)) {
        (void)::unlink(copy.c_str());
    }
    write.error = write.read_only ? 0 : error;
}

}  // namespace

EntryKind EntryKindOf(const std::string& path) {
    struct stat st {};
    // Every failure of stat counts as Missing, not just an absent name: links in a loop give the
    // same answer. CannotOpenText calls stat itself to tell the causes apart.
    if (::stat(path.c_str(), &st) != 0) {
        return EntryKind::Missing;
    }
    return KindOfMode(st.st_mode);
}

std::string EntryKindText(EntryKind kind) {
    switch (kind) {
        case EntryKind::Folder:
            return "a folder";
        case EntryKind::Pipe:
            return "a named pipe";
        case EntryKind::Device:
            return "a device";
        case EntryKind::Socket:
            return "a socket";
        case EntryKind::Missing:
            return "missing";
        case EntryKind::Regular:
            return "a file";
        case EntryKind::Other:
            break;
    }
    return "not a file of data";
}

std::string NotAFileText(const std::string& path, EntryKind kind, const std::string& done) {
    return "The file " + path + " could not be " + done + ": it is " + EntryKindText(kind) + ", not a file of data.";
}

std::string CannotOpenText(const std::string& path) {
    const auto cannot = [&path](const std::string& why) { return "The file " + path + " could not be opened: " + why; };
    const auto cause = [](int error) -> std::string {
        switch (error) {
            case ENOENT:
            case ENOTDIR:
                return "there is no such file.";
            case ELOOP:
                return "its links lead round in a loop.";
            case EACCES:
            case EPERM:
                return "the program may not read it.";
            default:
                return std::string(std::strerror(error)) + ".";
        }
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return cannot(cause(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return NotAFileText(path, KindOfMode(st.st_mode), "opened");
    }
    // A real open asks the system whether this program may read the file, which the mode bits
    // alone do not tell.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return cannot(cause(errno));
    }
    (void)::close(fd);
    return {};
}

std::string FileBehindLinks(const std::string& path, int& error) {
    error = 0;
    std::string current = path;
    // Up to 40 links are followed: the pass with `links` at 40 may still find the end, but another
    // link there leads to ELOOP.
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat st {};
        // A failed lstat also ends the walk, without an error: a link to a file not made yet gives
        // that file's path, and WriteFileThrough makes it there.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        // One byte more than the link's length, because readlink cuts silently: a completely
        // filled buffer may hold a cut text, so it is doubled and the link read again. A reported
        // size of 0 starts with 256 bytes.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = 0;
        while ((n = ::readlink(current.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<size_t>(n) == target.size()) {
            target.resize(target.size() * 2);
        }
        if (n < 0) {
            error = errno;
            return {};
        }
        const std::filesystem::path named(std::string(target.data(), static_cast<size_t>(n)));
        const std::filesystem::path link(current);
        // The link "maps/a" holding "../b" gives "maps/../b". The ".." is left to the system,
        // since striking it out of the text would go wrong where "maps" is itself a link.
        current =
            named.is_absolute() || !link.has_parent_path() ? named.string() : (link.parent_path() / named).string();
    }
    error = ELOOP;
    return {};
}

int OpenFileForReading(const std::string& path, EntryKind& kind) {
    // Looked at before it is opened: the open of a named pipe waits for a
    // writer, and that of a device may act on it.
    kind = EntryKindOf(path);
    if (kind != EntryKind::Regular) {
        if (kind == EntryKind::Missing) {
            errno = ENOENT;
        }
        return -1;
    }
    // It may have become one since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        kind = S_ISREG(st.st_mode) ? EntryKind::Regular : KindOfMode(st.st_mode);
        (void)::close(fd);
        errno = error;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadUserFile(const std::string& path, uint64_t most, std::string& bytes, EntryKind& kind) {
    const int fd = OpenFileForReading(path, kind);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool read = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= most;
    if (read) {
        bytes.assign(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (read && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // An end before the size seen at the start (n is 0) means the file got shorter
            // meanwhile and counts as a failure, with `bytes` filled only in part. An interrupted
            // read adds nothing and is tried again.
            read = n > 0 || (n < 0 && errno == EINTR);
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    (void)::close(fd);
    return read;
}

FileWrite WriteFileThrough(const std::string& path, const std::function<int(int fd)>& fill) {
    FileWrite write;
    // Links are followed first because rename replaces the very name it is given: a plain file
    // would take the link's place.
    write.file = FileBehindLinks(path, write.error);
    if (write.error != 0) {
        write.file = path;
        return write;
    }
    struct stat existing {};
    const bool exists = ::stat(write.file.c_str(), &existing) == 0;
    // Only ENOENT means a new file. After another failure it is unknown what is there, so nothing
    // is made.
    if (!exists && errno != ENOENT) {
        write.error = errno;
        return write;
    }
    if (exists) {
        write.refused = KindOfMode(existing.st_mode);
        if (write.refused != EntryKind::Regular) {
            return write;
        }
        // Asked for explicitly, because rename needs permission on the folder only and would
        // replace a read-only file.
        if ((existing.st_mode & S_IWUSR) == 0) {
            write.read_only = true;
            return write;
        }
    }
    std::string copy = TemporaryPatternBeside(write.file);
    // mkstemp writes the name it chose into `copy`. The copy lies in the file's own folder, so the
    // rename below stays within one file system.
    const int fd = ::mkstemp(copy.data());
    if (fd < 0) {
        write.error = errno;
        return write;
    }
    // A copy whose mode cannot be set is whole all the same: it keeps the
    // owner-only mode it was made with.
    (void)::fchmod(fd, exists ? existing.st_mode & 07777 : NewFileMode());
    int error = fill(fd);
    // The contents must be on the disk before the rename, or a power cut could leave the name on a
    // file whose bytes never arrived.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        (void)::unlink(copy.c_str());
        write.error = error;
        return write;
    }
    // A rename would move only this name to the new file; the other hard links would keep the old
    // contents.
    if (exists && existing.st_nlink > 1) {
        WriteInPlace(copy, write);
        return write;
    }
    if (::rename(copy.c_str(), write.file.c_str()) != 0) {
        write.error = errno;
        (void)::unlink(copy.c_str());
    }
    return write;
}

int WriteAllTo(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

FileWrite WriteFileThrough(const std::string& path, std::string_view bytes) {
    // `fill` runs before the call returns, so the view's bytes need to live only that long.
    return WriteFileThrough(path, [bytes](int fd) { return WriteAllTo(fd, bytes); });
}

FileWrite CopyFileThrough(const std::string& source, const std::string& path) {
    // Opened before WriteFileThrough starts, so that a source that cannot be opened leaves the
    // target's folder untouched.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        FileWrite write;
        write.file = path;
        write.source_error = errno;
        return write;
    }
    FileWrite write = WriteFileThrough(path, [in](int fd) {
        bool touched = false;
        // `touched` goes unused: this target is the new copy, which WriteFileThrough removes after
        // an error.
        return CopyInto(in, fd, touched);
    });
    (void)::close(in);
    return write;
}

// Meant for a write that is not Ok(). The flags are asked first because they can be set while
// `error` is 0, for which strerror has no cause to give.
std::string FileWriteCause(const FileWrite& write) {
    const std::string folder = FolderOf(write.file);
    if (write.refused != EntryKind::Regular) {
        return "it is " + EntryKindText(write.refused) + ", not a file of data.";
    }
    if (write.read_only) {
        return "the file is read-only.";
    }
    if (write.source_error != 0) {
        return "what it was to hold could not be read: " + std::string(std::strerror(write.source_error)) + ".";
    }
    switch (write.error) {
        case EROFS:
            return "the disk of " + folder + " is read-only.";
        case EACCES:
        case EPERM:
            return "the folder " + folder + " cannot be written.";
        case ENOSPC:
        case EDQUOT:
            return "the disk of " + folder + " is full.";
        case EFBIG:
            return "it is larger than the system lets this program write a file (a limit on the size of files).";
        case ENOENT:
        case ENOTDIR:
            return "the folder " + folder + " does not exist.";
        case ELOOP:
            return "its name leads through too many links.";
        case ENAMETOOLONG:
            return "its name is too long.";
        default:
            return std::string(std::strerror(write.error)) + ".";
    }
}

}  // namespace ktv
