// The folders of one test program: its home, its configuration, data, cache
// and runtime folders and its temporary folder all lie in one folder of its
// own, made when the program starts and removed when it ends. Nothing a test
// or a program it starts keeps for the user (a registration, settings, a
// data store) can then reach another test program, or the user who runs them.
#pragma once

#include <string>

namespace testsupport {

class TestProgramFolders {
public:
    // Sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
    // XDG_RUNTIME_DIR and TMPDIR (and GoogleTest's TEST_TMPDIR) to folders
    // inside a new folder; stops the program when that folder cannot be made.
    TestProgramFolders();
    ~TestProgramFolders();
    TestProgramFolders(const TestProgramFolders&) = delete;
    TestProgramFolders& operator=(const TestProgramFolders&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testsupport
