// Any bytes as a master list of map libraries and as the map document's lines
// of a border file: fields never hold a line end, the entries taken as
// library names never name a folder, and the document takes every line and
// keeps its switched-off layers as names in brackets.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program/custommap/library_list.h"
#include "program/custommap/map_data.h"
#include "program/shell/print_form.h"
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
    for (const std::string& field : ktv::ReadDelimitedFields(text)) {
        Check(field.find_first_of("\r\n") == std::string::npos);
        if (ktv::IsPlainLibraryName(field)) {
            Check(field.find_first_of("/\\") == std::string::npos && field != "..");
        }
    }
    ktv::MemoryBorders borders;
    ktv::MapData map(&borders, nullptr, [](auto&&...) { return 0; });
    for (const std::string& line : ktv::SplitSettingsLines(text)) {
        Check(map.SetMapOption(ktv::KeyOf(line), line, false));
    }
    for (int32_t i = 0; !map.GetLayerOff(i).empty(); ++i) {
        Check(map.GetLayerOff(i).front() == '(');
        Check(i < static_cast<int32_t>(size) + 1);
    }
    std::string out;
    map.SaveFile(out, true);
    map.SaveFile(out, false);
    return 0;
}
