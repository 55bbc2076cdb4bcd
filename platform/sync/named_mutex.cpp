// Named mutexes as flock()ed files in the runtime folder.
#include "platform/sync/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

// With the five characters of the suffix the longest name is 255 bytes.
constexpr size_t kMaxLockFileName = 250;  // below NAME_MAX with room for the suffix
constexpr std::string_view kSuffix = ".lock";

bool IsPlainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string RuntimeFolder() {
    std::string folder;
    // An empty variable counts as unset; otherwise the folder would land in the file system's
    // root.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        folder = std::string(xdg) + "/ktv6";
    } else {
        folder = "/tmp/ktv6-" + std::to_string(getuid());
    }
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::string LockFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string file;
    for (char ch : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and give a bad index into
        // kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (IsPlainByte(c)) {
            file += ch;
        } else {
            // A slash (0x2F) becomes %2F. The percent sign is escaped as well, so a name that
            // already contains "%2F" gets a different file.
            file += '%';
            file += kHex[c >> 4];
            file += kHex[c & 15];
        }
    }
    // The limit applies after escaping: 83 slashes make 249 characters and pass, 84 make 252 and
    // do not.
    if (file.empty() || file.size() > kMaxLockFileName) {
        return {};
    }
    return file + std::string(kSuffix);
}

NamedMutex::~NamedMutex() {
    Close();
}

bool NamedMutex::Open(std::string_view name) {
    Close();
    const std::string file = LockFileName(name);
    if (file.empty()) {
        return false;
    }
    const std::string path = RuntimeFolder() + "/" + file;
    // O_CLOEXEC matters for the lock: a program started by exec would otherwise inherit the
    // descriptor and keep the lock held after this process ends.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
}

bool NamedMutex::TryLock() {
    if (fd_ < 0) {
        return false;
    }
    // Each open of the file locks apart from every other, in this process too.
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Only an interrupted call is repeated; a lock held elsewhere ends the attempt at once.
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void NamedMutex::Close() {
    if (fd_ >= 0) {
        close(fd_);  // also drops the lock
        fd_ = -1;
    }
}

}  // namespace platform
