// The services of a main window under test: the program's and the user's
// folders in the test's folder, the built control, a master map without a map
// and the map borders in memory.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/temp_dir.h"

namespace ktv {

// The folders are "program" (with a "default.ini" holding `defaults`) and
// "user" in `dir`; the program's end does nothing.
inline ShellServices MainWindowServices(const testsupport::TempDir& dir, BuiltControl& control,
                                        const std::string& defaults = "") {
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    std::filesystem::create_directories(services.program_folder);
    std::filesystem::create_directories(services.user_folder);
    std::ofstream(services.program_folder + "/default.ini") << defaults;
    control.Use(services);
    services.master_map = std::make_shared<CountingMasterMap>();
    services.End = [] {};
    services.borders = std::make_shared<MemoryBorders>();
    return services;
}

}  // namespace ktv
