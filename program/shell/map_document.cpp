// The plain map border document.
#include "program/shell/map_document.h"

#include <filesystem>

#include "program/data/text_functions.h"
#include "program/shell/print_form.h"

namespace ktv {
namespace {

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

}  // namespace

std::string BorderDocument::MapName() const {
    const size_t slash = LastSeparator(file_name_);
    std::string name = slash == std::string::npos ? file_name_ : file_name_.substr(slash + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos && dot >= 1) {
        name.resize(dot);
    }
    return name;
}

std::string BorderDocument::MapPath() const {
    // A document without a file of its own ("Untitled") keeps the folder it
    // was given, so the file dialogs and the settings do not lose it.
    const size_t slash = LastSeparator(file_name_);
    return slash == std::string::npos ? map_path_ : file_name_.substr(0, slash + 1);
}

int32_t BorderDocument::CartridgeFileLen() const {
    if (cartridge_.empty()) {
        return 0;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(cartridge_, ec);
    return ec || size > 0x7FFFFFFF ? 0 : static_cast<int32_t>(size);
}

void BorderDocument::ClearMap() {
    if (borders_ != nullptr) {
        (void)borders_->TClearAll();
    }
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
    if (!layer.empty()) {
        layers_off_.push_back(layer);
    }
}

bool BorderDocument::SetMapOption(const std::string& key, const std::string& line, bool merge) {
    if (key == "LayerOff") {
        LayerOff(RestOfLine(line));
    } else if (key == "MapPath") {
        if (!NextWord(line, 2).empty()) {
            map_path_ = RestOfLine(line);
        }
    } else if (key == "SavedBinaryPath") {
        if (!NextWord(line, 2).empty()) {
            SavedBinaryPath = RestOfLine(line);
        }
    } else if (key == "HeaderText") {
        if (!merge) {
            header_text_ = RestOfLine(line);
        }
    }
    // "MapSeries" and "Library" lines of older files carry nothing kept now.
    return true;
}

void BorderDocument::SaveFile(std::string& out, bool ConfigOnly) {
    const std::string header = HeaderText();
    if (!ConfigOnly && !header.empty()) {
        out += "HeaderText " + header + "\r\n";
    }
    if (ConfigOnly) {
        const std::string path = MapPath();
        if (!path.empty()) {
            out += "MapPath " + path + "\r\n";
        }
        if (!SavedBinaryPath.empty()) {
            out += "SavedBinaryPath " + SavedBinaryPath + "\r\n";
        }
        return;
    }
    if (borders_ == nullptr) {
        return;
    }
    const std::vector<BorderShape> shapes = ReadBorders(*borders_);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const BorderShape& shape = shapes[i];
        out += PrintZones({"Polygon ", PrintNumber(static_cast<int64_t>(i)), PrintBoolean(shape.closed),
                           PrintNumber(static_cast<int64_t>(shape.points.size()))}) +
               "\r\n";
        for (size_t j = 0; j < shape.points.size(); ++j) {
            out += PrintZones({"Point ", PrintNumber(static_cast<int64_t>(j)), PrintNumber(shape.points[j].first),
                               PrintNumber(shape.points[j].second)}) +
                   "\r\n";
        }
    }
}

}  // namespace ktv
