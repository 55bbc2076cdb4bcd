#include "testsupport/own_folders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

TestProgramFolders::TestProgramFolders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qp-tests-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("the test program's own folder");
        std::exit(1);
    }
    path_ = pattern;
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {{"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                   {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"},    {"TMPDIR", "tmp"}};
    for (const auto& f : folders) {
        const std::string folder = path_ + "/" + f.folder;
        // The runtime folder must be the user's alone; the others may as well be.
        if (mkdir(folder.c_str(), 0700) != 0 || setenv(f.variable, folder.c_str(), 1) != 0) {
            std::perror(folder.c_str());
            std::exit(1);
        }
    }
    // GoogleTest's own temporary files (captured output) go there too.
    (void)setenv("TEST_TMPDIR", (path_ + "/tmp/").c_str(), 1);
}

TestProgramFolders::~TestProgramFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
