// The working copies of GPS data files, each in a locked place of the program
// that made it.
#include "program/data/working_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "program/data/file_access.h"

namespace ktv {
namespace {

// A place is "run-" and six letters or digits (mkdtemp's), its lock file
// "lock", a copy "copy-" and a number with ".usr".
constexpr const char* kPlacePrefix = "run-";
constexpr const char* kLockName = "lock";
constexpr const char* kCopyPrefix = "copy-";
// Places tried before a start gives up: another program's start may take one
// that is being made, to clear it.
constexpr int kPlaceTries = 16;

bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

bool IsCopyName(const std::string& name) {
    if (!StartsWith(name, kCopyPrefix) || name.size() <= 9 || !name.ends_with(".usr")) {
        return false;
    }
    for (size_t i = 5; i + 4 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

// The lock of a place, held exclusively: its descriptor, or -1 with errno set
// when the place is gone, cannot be written, or another program holds it. A
// lock taken on a file that another start has unlinked meanwhile (it cleared
// the place) holds nothing, and is let go.
int LockPlace(const std::string& place) {
    const std::string lock = place + "/" + kLockName;
    // Read only: a lock holds no file open for writing, which would keep
    // the disk from being made read-only.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::lstat(lock.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
        const int error = errno == 0 ? EAGAIN : errno;
        (void)::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The names in a folder; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    (void)::closedir(dir);
    return names;
}

// Clears a place whose lock `fd` is held: its copies, its lock file and
// itself; anything else in it stays, and so does the folder then.
void ClearPlace(const std::string& place, int fd) {
    for (const std::string& name : NamesIn(place)) {
        if (IsCopyName(name)) {
            (void)::unlink((place + "/" + name).c_str());
        }
    }
    (void)::unlink((place + "/" + kLockName).c_str());
    (void)::rmdir(place.c_str());
    (void)::close(fd);
}

// A folder's path with its links resolved, as far as it exists.
std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path.lexically_normal() : resolved;
}

}  // namespace

WorkingCopies::WorkingCopies(std::string folder) : folder_(std::move(folder)) {
    for (const std::string& name : NamesIn(folder_)) {
        const std::string place = folder_ + "/" + name;
        struct stat st {};
        if (!StartsWith(name, kPlacePrefix) || ::lstat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        // A place whose lock no program holds belongs to a program that is
        // gone (or to one still making it, which then takes another).
        if (const int fd = LockPlace(place); fd >= 0) {
            ClearPlace(place, fd);
        }
    }
}

WorkingCopies::~WorkingCopies() {
    for (const std::string& copy : copies_) {
        (void)::unlink(copy.c_str());
    }
    if (lock_ >= 0) {
        ClearPlace(place_, lock_);
    }
}

int WorkingCopies::TakePlace() {
    if (lock_ >= 0) {
        return 0;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    int error = EAGAIN;
    for (int tries = 0; tries < kPlaceTries && lock_ < 0; ++tries) {
        std::string pattern = folder_ + "/" + kPlacePrefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return errno;
        }
        lock_ = LockPlace(pattern);
        if (lock_ >= 0) {
            place_ = pattern;
        } else {
            error = errno;
            // Gone already when another start cleared it.
            (void)::rmdir(pattern.c_str());
        }
    }
    return lock_ >= 0 ? 0 : error;
}

int WorkingCopies::Make(std::string& path) {
    path.clear();
    if (const int error = TakePlace(); error != 0) {
        return error;
    }
    for (;;) {
        const std::string copy = place_ + "/" + kCopyPrefix + std::to_string(++made_) + ".usr";
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        copies_.insert(copy);
        if (::close(fd) != 0) {
            const int error = errno;
            Remove(copy);
            return error;
        }
        path = copy;
        return 0;
    }
}

void WorkingCopies::Remove(const std::string& path) {
    if (copies_.erase(path) != 0) {
        (void)::unlink(path.c_str());
    }
}

bool WorkingCopies::Holds(const std::string& path) const {
    int error = 0;
    const std::string file = FileBehindLinks(path, error);
    std::filesystem::path where = std::filesystem::path(error != 0 ? path : file).parent_path();
    where = Resolved(where.empty() ? std::filesystem::path(".") : where);
    const std::filesystem::path folder = Resolved(folder_);
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), where.begin(), where.end());
    return end == folder.end();
}

}  // namespace ktv
