// maplib: writes map libraries. "maplib demo CACHE OUT" makes the demo map
// data from the unpacked npm packages in CACHE.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/maplib/demo_data.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "demo" && argc == 4) {
            maplib::MakeDemoLibraries(argv[2], argv[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "maplib: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: maplib demo NPM_CACHE_DIR OUT_DIR\n");
    return 2;
}
