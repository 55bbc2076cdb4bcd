// Any bytes as a settings or border file: the reader applies what it can,
// reports what it cannot, finishes the load, never reads outside the bytes, keeps the recent-file menu
// within its size, and what it read writes out as a file that reads back to
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/check.h"
#include "program/shell/tests/memory_settings_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool merge : {false, true}) {
        ktv::MemorySettingsHost host;
        const bool loaded = ktv::LoadMapText(host, "/maps/fuzz.qmp", text, merge);
        // What cannot be read is said, and the steps after the last line run
        // whatever the file holds.
        qpfuzz::Check(loaded || !host.errors.empty());
        qpfuzz::Check(host.after_loads == 1);
        qpfuzz::Check(host.recent.Count() >= 1 && host.recent.Count() <= ktv::kMaxRecentFiles + 1);
        qpfuzz::Check(!host.separator.empty());
        qpfuzz::Check(host.view.CorridorWidth >= 1000);
        for (const bool config : {true, false}) {
            const std::string written = ktv::SettingsText(host, "/maps/out.qmp", config);
            ktv::MemorySettingsHost again;
            qpfuzz::Check(ktv::LoadMapText(again, "pelorin.ini", written, false));
            // The second generation writes exactly what it read.
            const std::string rewritten = ktv::SettingsText(again, "/maps/out.qmp", config);
            ktv::MemorySettingsHost third;
            qpfuzz::Check(ktv::LoadMapText(third, "pelorin.ini", rewritten, false));
            qpfuzz::Check(ktv::SettingsText(third, "/maps/out.qmp", config) == rewritten);
        }
    }
    return 0;
}
