#include "control/runtime/messaging/control_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "control/runtime/messaging/task_launcher.h"

namespace qp {
namespace {

// Places in the user's data folder after the first, for programs of one user
// that run side by side.
constexpr int kMoreUserPlaces = 8;

// The lock held on `base`'s lock file, or -1 when the place cannot be
// written or another program holds it.
int LockPlace(const std::string& base) {
    const std::string log = base + ".dat";
    // A log of another user's that this one may not write is not a place.
    if (access(log.c_str(), F_OK) == 0 && access(log.c_str(), R_OK | W_OK) != 0) {
        return -1;
    }
    const int fd = ::open((log + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string UserDataFolderOf(std::string_view program_name) {
    std::filesystem::path folder;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        folder = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return (folder / program_name).string();
}

bool ControlFilesPlace::Take(std::string_view program_path) {
    Release();
    const std::string beside = EmulatorBaseName(program_path);
    std::vector<std::string> places{beside};
    const std::string name = std::filesystem::path(beside).filename().string();
    if (const std::string folder = UserDataFolderOf(name); !folder.empty() && !name.empty()) {
        places.push_back(folder + "/" + name);
        for (int n = 2; n < 2 + kMoreUserPlaces; ++n) {
            places.push_back(folder + "/" + name + "-" + std::to_string(n));
        }
    }
    for (size_t i = 0; i < places.size(); ++i) {
        if (i == 1) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(places[i]).parent_path(), ignored);
        }
        lock_ = LockPlace(places[i]);
        if (lock_ >= 0) {
            base_ = places[i];
            return true;
        }
    }
    base_ = beside;
    return false;
}

void ControlFilesPlace::Release() {
    if (lock_ >= 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

}  // namespace qp
