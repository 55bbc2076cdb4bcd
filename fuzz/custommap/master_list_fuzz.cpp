// Any bytes as a master list of map libraries and as the map document's lines
// of a border file: fields never hold a line end, the entries taken as
// library names never name a folder, and the document takes every line and
// keeps its switched-off layers as names in brackets; category names of any
// bytes come back whole from their layer names.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/check.h"
#include "program/custommap/library_list.h"
#include "program/custommap/map_data.h"
#include "program/custommap/map_layers.h"
#include "program/shell/print_form.h"
#include "program/shell/tests/memory_settings_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& field : ktv::ReadDelimitedFields(text)) {
        qpfuzz::Check(field.find_first_of("\r\n") == std::string::npos);
        if (ktv::IsPlainLibraryName(field)) {
            qpfuzz::Check(field.find_first_of("/\\") == std::string::npos && field != "..");
        }
    }
    ktv::MemoryBorders borders;
    ktv::MapData map(&borders, nullptr, [](auto&&...) { return 0; });
    for (const std::string& line : ktv::SplitSettingsLines(text)) {
        qpfuzz::Check(map.SetMapOption(ktv::KeyOf(line), line, false));
    }
    for (int32_t i = 0; !map.GetLayerOff(i).empty(); ++i) {
        qpfuzz::Check(map.GetLayerOff(i).front() == '(');
        qpfuzz::Check(i < static_cast<int32_t>(size) + 1);
    }
    std::string out;
    map.SaveFile(out, true);
    map.SaveFile(out, false);
    // Any bytes as two category names: their layer name is one name, and
    // gives them back whole; any bytes as a layer name read as names.
    const std::string major = text.substr(0, size / 2);
    const std::string minor = text.substr(size / 2);
    for (const std::string& layer :
         {ktv::LayerNameOfKey(ktv::LayerKey(major, minor)), ktv::LayerNameOfKey(ktv::LayerKey(major))}) {
        qpfuzz::Check(ktv::IsOneLayerName(layer));
        std::string read_major;
        std::optional<std::string> read_minor;
        qpfuzz::Check(ktv::SplitLayerName(layer, read_major, read_minor));
        qpfuzz::Check(read_major == major);
        qpfuzz::Check(read_minor.has_value() == (layer.size() > ktv::LayerKey(major).size() + 2));
        qpfuzz::Check(!read_minor || *read_minor == minor);
    }
    std::string read_major;
    std::optional<std::string> read_minor;
    qpfuzz::Check(ktv::SplitLayerName(text, read_major, read_minor) == (size >= 2));
    return 0;
}
