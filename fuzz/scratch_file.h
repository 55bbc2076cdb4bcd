// The one scratch file of a fuzz process in the temp folder: made unique on
// first use and removed when the process ends, so that runs leave nothing
// behind. Targets that need a file on disk write or open it here.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qpfuzz {

// The file lives as long as this object: its destructor runs at exit, while
// the name is still there to remove it by.
class ScratchFile {
public:
    ScratchFile() : path_((std::filesystem::temp_directory_path() / "qp-fuzz-XXXXXX").string()) {
        const int fd = mkstemp(path_.data());
        if (fd < 0) {
            std::abort();
        }
        close(fd);
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline const std::string& ScratchPath() {
    static const ScratchFile file;
    return file.Path();
}

}  // namespace qpfuzz
