// Named mutexes as flock()ed files in the runtime folder.
#include "platform/sync/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

constexpr size_t kMaxLockFileName = 250;  // below NAME_MAX with room for the suffix
constexpr std::string_view kSuffix = ".lock";

bool IsPlainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool TryFlock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string RuntimeFolder() {
    std::string folder;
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
        const auto c = static_cast<unsigned char>(ch);
        if (IsPlainByte(c)) {
            file += ch;
        } else {
            file += '%';
            file += kHex[c >> 4];
            file += kHex[c & 15];
        }
    }
    if (file.empty() || file.size() > kMaxLockFileName) {
        return {};
    }
    return file + std::string(kSuffix);
}

NamedMutex::~NamedMutex() {
    Close();
}

bool NamedMutex::Open(std::string_view name) {
    std::lock_guard guard(mutex_);
    CloseLocked();
    const std::string file = LockFileName(name);
    if (file.empty()) {
        return false;
    }
    const std::string path = RuntimeFolder() + "/" + file;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ++generation_;
    return fd_ >= 0;
}

void NamedMutex::Close() {
    std::lock_guard guard(mutex_);
    CloseLocked();
}

void NamedMutex::CloseLocked() {
    if (fd_ >= 0) {
        close(fd_);  // also drops a lock still held
        fd_ = -1;
    }
    claimed_ = false;
    depth_ = 0;
    owner_ = {};
    released_.notify_all();
}

bool NamedMutex::IsOpen() const {
    std::lock_guard guard(mutex_);
    return fd_ >= 0;
}

WaitResult NamedMutex::Lock(uint32_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    const auto free_or_ours = [&] { return fd_ < 0 || !claimed_ || (owner_ == self && depth_ > 0); };
    if (timeout_ms == kWaitForever) {
        released_.wait(lock, free_or_ours);
    } else if (!released_.wait_until(lock, deadline, free_or_ours)) {
        return WaitResult::TimedOut;
    }
    if (fd_ < 0) {
        return WaitResult::TimedOut;
    }
    if (claimed_) {
        ++depth_;
        return WaitResult::Signalled;
    }
    claimed_ = true;
    owner_ = self;
    const uint64_t generation = generation_;
    // flock cannot wait with a limit; poll it, a few milliseconds apart, without
    // holding the object's mutex so that a Close from another thread gets in.
    while (!TryFlock(fd_)) {
        if (timeout_ms != kWaitForever && Clock::now() >= deadline) {
            claimed_ = false;
            owner_ = {};
            released_.notify_all();
            return WaitResult::TimedOut;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
        if (generation_ != generation || fd_ < 0 || !claimed_) {
            return WaitResult::TimedOut;  // closed meanwhile: the claim went with the file
        }
    }
    depth_ = 1;
    return WaitResult::Signalled;
}

void NamedMutex::Unlock() {
    std::lock_guard guard(mutex_);
    if (depth_ == 0) {
        return;
    }
    if (--depth_ == 0) {
        flock(fd_, LOCK_UN);
        claimed_ = false;
        owner_ = {};
        released_.notify_all();
    }
}

}  // namespace platform
