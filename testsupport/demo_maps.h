// The demo map libraries that ./test and ./run make from public geography, for
// tests that draw or search real maps. Their folder is QP_DEMO_MAPS.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

inline std::string DemoMapPath(const char* name) {
    const char* dir = std::getenv("QP_DEMO_MAPS");
    return std::string(dir != nullptr ? dir : "") + "/" + name;
}

// Writes the list file that names the three demo libraries, base map first, as
// the map database's registry reads it. Gives the path of a library that is not
// there (the caller skips its test), or an empty text when all are.
inline std::string WriteDemoMapList(const std::string& list) {
    std::ofstream out(list);
    for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
        const std::string path = DemoMapPath(name);
        if (!std::ifstream(path).good()) {
            return path;
        }
        out << path << "\n";
    }
    return {};
}

}  // namespace testsupport
