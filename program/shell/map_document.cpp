// The plain map border document.
#include "program/shell/map_document.h"

#include <filesystem>

#include "program/data/text_functions.h"
#include "program/shell/print_form.h"

namespace ktv {
namespace {

// Keeps the plain border document's state and turns it into text lines and back. SaveFile hands
// the state to AppendDocumentLines, which writes either settings lines or border lines. In the
// other direction, SetMapOption lets ReadDocumentLine classify a line and then stores its value.
// The map name is derived from the file name on each call, as is the folder when the file name has
// one, so neither can drift from it.
size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

}  // namespace

std::string MapNameOf(const std::string& file_name) {
    const size_t slash = LastSeparator(file_name);
    std::string name = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
    const size_t dot = name.find('.');
    // The name ends at its first dot, so "maps/coast.v2.txt" gives "coast". A dot in first place
    // is not a cut, which keeps ".txt" whole instead of leaving an empty name.
    if (dot != std::string::npos && dot >= 1) {
        name.resize(dot);
    }
    return name;
}

int32_t BuiltMapLength(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(path, ec);
    // A length above 2147483647 does not fit the int32_t result and gives 0, as a failed size
    // query does.
    return ec || size > 0x7FFFFFFF ? 0 : static_cast<int32_t>(size);
}

void AppendDocumentLines(std::string& out, bool ConfigOnly, const std::string& header, const std::string& map_path,
                         const std::string& saved_binary_path, BorderLibrary* borders) {
    if (ConfigOnly) {
        if (!map_path.empty()) {
            out += "MapPath " + map_path + "\r\n";
        }
        if (!saved_binary_path.empty()) {
            out += "SavedBinaryPath " + saved_binary_path + "\r\n";
        }
        // Settings output ends here, so header and borders passed along with ConfigOnly are
        // ignored.
        return;
    }
    if (!header.empty()) {
        out += "HeaderText " + header + "\r\n";
    }
    if (borders == nullptr) {
        return;
    }
    const std::vector<BorderShape> shapes = ReadBorders(*borders);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const BorderShape& shape = shapes[i];
        out += PrintZones({"Polygon ", PrintNumber(static_cast<int64_t>(i)), PrintBoolean(shape.closed),
                           PrintNumber(static_cast<int64_t>(shape.points.size()))}) +
               "\r\n";
        // Point numbers restart at 0 in each polygon; the count on the "Polygon" line tells how
        // many follow.
        for (size_t j = 0; j < shape.points.size(); ++j) {
            out += PrintZones({"Point ", PrintNumber(static_cast<int64_t>(j)), PrintNumber(shape.points[j].first),
                               PrintNumber(shape.points[j].second)}) +
                   "\r\n";
        }
    }
}

DocumentLine ReadDocumentLine(const std::string& key, const std::string& line, bool merge) {
    if (key == "LayerOff") {
        return {DocumentLine::kLayerOff, RestOfLine(line)};
    }
    // A path line without a value falls through to kNone, so SetMapOption leaves the current path
    // as it is.
    if ((key == "MapPath" || key == "SavedBinaryPath") && !NextWord(line, 2).empty()) {
        return {key == "MapPath" ? DocumentLine::kMapPath : DocumentLine::kSavedBinaryPath, RestOfLine(line)};
    }
    if (key == "HeaderText" && !merge) {
        return {DocumentLine::kHeaderText, RestOfLine(line)};
    }
    return {};
}

std::string BorderDocument::MapName() const {
    return MapNameOf(file_name_);
}

std::string BorderDocument::MapPath() const {
    // A document without a file of its own ("Untitled") keeps the folder it
    // was given, so the file dialogs and the settings do not lose it.
    const size_t slash = LastSeparator(file_name_);
    // The separator stays on the folder: "maps/coast.txt" gives "maps/".
    return slash == std::string::npos ? map_path_ : file_name_.substr(0, slash + 1);
}

int32_t BorderDocument::CartridgeFileLen() const {
    return BuiltMapLength(cartridge_);
}

void BorderDocument::ClearMap() {
    if (borders_ != nullptr) {
        (void)borders_->TClearAll();
    }
    // The name becomes empty, not "Untitled", so MapPath then falls back to map_path_, which is
    // kept here along with SavedBinaryPath.
    file_name_.clear();
    header_text_.clear();
    dirty_ = false;
    cartridge_.clear();
    ClearLayersListOff();
}

std::string BorderDocument::GetLayerOff(int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < layers_off_.size() ? layers_off_[static_cast<size_t>(i)]
                                                                 : std::string();
}

void BorderDocument::LayerOff(const std::string& layer) {
    // Empty names are never stored, so an empty result from GetLayerOff can only mean an index out
    // of range.
    if (!layer.empty()) {
        layers_off_.push_back(layer);
    }
}

bool BorderDocument::SetMapOption(const std::string& key, const std::string& line, bool merge) {
    const DocumentLine read = ReadDocumentLine(key, line, merge);
    switch (read.kind) {
        case DocumentLine::kLayerOff: LayerOff(read.value); break;
        case DocumentLine::kMapPath: map_path_ = read.value; break;
        case DocumentLine::kSavedBinaryPath: SavedBinaryPath = read.value; break;
        case DocumentLine::kHeaderText: header_text_ = read.value; break;
        case DocumentLine::kNone: break;
    }
    // Unknown lines are skipped without stopping the reader.
    return true;
}

void BorderDocument::SaveFile(std::string& out, bool ConfigOnly) {
    // MapPath() is written rather than map_path_, so the folder of a named file takes precedence.
    AppendDocumentLines(out, ConfigOnly, ConfigOnly ? std::string() : HeaderText(), ConfigOnly ? MapPath() : "",
                        SavedBinaryPath, borders_);
}

}  // namespace ktv
