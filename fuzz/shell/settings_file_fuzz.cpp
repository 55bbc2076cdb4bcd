// Any bytes as a settings or border file: the reader applies what it can,
// reports what it cannot, finishes the load, never reads outside the bytes, keeps the recent-file menu
// within its size, and what it read writes out as a file that reads back to
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program/shell/tests/memory_settings_host.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool merge : {false, true}) {
        ktv::MemorySettingsHost host;
        const bool loaded = ktv::LoadMapText(host, "/maps/fuzz.qmp", text, merge);
        // What cannot be read is said, and the steps after the last line run
        // whatever the file holds.
        Check(loaded || !host.errors.empty());
        Check(host.after_loads == 1);
        Check(host.recent.Count() >= 1 && host.recent.Count() <= ktv::kMaxRecentFiles + 1);
        Check(!host.separator.empty());
        Check(host.view.CorridorWidth >= 1000);
        for (const bool config : {true, false}) {
            const std::string written = ktv::SettingsText(host, "/maps/out.qmp", config);
            ktv::MemorySettingsHost again;
            Check(ktv::LoadMapText(again, "pelorin.ini", written, false));
            // The second generation writes exactly what it read.
            const std::string rewritten = ktv::SettingsText(again, "/maps/out.qmp", config);
            ktv::MemorySettingsHost third;
            Check(ktv::LoadMapText(third, "pelorin.ini", rewritten, false));
            Check(ktv::SettingsText(third, "/maps/out.qmp", config) == rewritten);
        }
    }
    return 0;
}
