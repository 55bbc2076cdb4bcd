#include "testsupport/program_files.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace testsupport {

const char* FromProgramFolder(const char* relative) {
    static std::mutex lock;
    static std::set<std::string> paths;  // nodes keep their place: the pointers stay valid
    static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::filesystem::path normal = (folder / relative).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();  // a folder, without the separator at its end
    }
    const std::string path = normal.string();
    const std::lock_guard<std::mutex> hold(lock);
    return paths.insert(path).first->c_str();
}

}  // namespace testsupport
