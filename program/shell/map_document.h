// The map border document as the settings file, the border file commands and
// the menus use it: its name and folders, its changed flag, the built custom
// map, the switched-off map layers, and the lines it keeps in a settings or
// border file. BorderDocument is the plain document the shell runs with; the
// map creation code gives the full one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/shell/border_library.h"

namespace ktv {

class MapBorderDocument {
public:
    virtual ~MapBorderDocument() = default;

    [[nodiscard]] virtual std::string FileName() const = 0;
    virtual void SetFileName(const std::string& name) = 0;
    // The file name without folder and extension.
    [[nodiscard]] virtual std::string MapName() const = 0;
    [[nodiscard]] virtual std::string MapPath() const = 0;
    virtual void SetMapPath(const std::string& folder) = 0;
    [[nodiscard]] virtual std::string HeaderText() = 0;
    virtual void SetHeaderText(const std::string& text) = 0;
    [[nodiscard]] virtual bool Dirty() const = 0;
    virtual void SetDirty(bool dirty) = 0;
    [[nodiscard]] virtual std::string CartridgeFileName() const = 0;
    [[nodiscard]] virtual int32_t CartridgeFileLen() const = 0;

    // Removes every border and forgets the name, header, built map and
    // switched-off layers.
    virtual void ClearMap() = 0;
    virtual void ClearLayersListOff() = 0;
    // The i-th switched-off layer (from 0); "" past the last.
    [[nodiscard]] virtual std::string GetLayerOff(int32_t i) const = 0;
    // Applies a line the settings reader does not know; false stops the reading.
    virtual bool SetMapOption(const std::string& key, const std::string& line, bool merge) = 0;
    // Appends the document's own lines (CR LF after each).
    virtual void SaveFile(std::string& out, bool ConfigOnly) = 0;
};

// What every map document shares: its name from its file name, the length of
// its built map, and its own lines of a settings or border file.

// The file name without folder and extension ("" for "").
[[nodiscard]] std::string MapNameOf(const std::string& file_name);
// The file's length in bytes; 0 when it is not a readable regular file.
[[nodiscard]] int32_t BuiltMapLength(const std::string& path);
// Appends the document's lines (CR LF after each): for a border file the
// header (when not empty) and the borders as "Polygon" and "Point" lines in
// print zones; for the settings file (ConfigOnly) the map path and the saved
// folder, each when not empty.
void AppendDocumentLines(std::string& out, bool ConfigOnly, const std::string& header, const std::string& map_path,
                         const std::string& saved_binary_path, BorderLibrary* borders);
// One line of a settings or border file as the document takes it.
struct DocumentLine {
    enum Kind { kNone, kLayerOff, kMapPath, kSavedBinaryPath, kHeaderText } kind = kNone;
    std::string value;
};
// "LayerOff", "MapPath" and "SavedBinaryPath" (with a value) and
// "HeaderText" (not while merging); every other line (the "MapSeries" and
// "Library" lines of older files among them) gives kNone.
[[nodiscard]] DocumentLine ReadDocumentLine(const std::string& key, const std::string& line, bool merge);

// The plain document the shell runs with when it is given none.
class BorderDocument : public MapBorderDocument {
public:
    explicit BorderDocument(BorderLibrary* borders) : borders_(borders) {}

    [[nodiscard]] std::string FileName() const override { return file_name_; }
    void SetFileName(const std::string& name) override { file_name_ = name; }
    [[nodiscard]] std::string MapName() const override;
    [[nodiscard]] std::string MapPath() const override;
    void SetMapPath(const std::string& folder) override { map_path_ = folder; }
    [[nodiscard]] std::string HeaderText() override { return header_text_; }
    void SetHeaderText(const std::string& text) override { header_text_ = text; }
    [[nodiscard]] bool Dirty() const override { return dirty_; }
    void SetDirty(bool dirty) override { dirty_ = dirty; }
    [[nodiscard]] std::string CartridgeFileName() const override { return cartridge_; }
    void SetCartridgeFileName(const std::string& name) { cartridge_ = name; }
    [[nodiscard]] int32_t CartridgeFileLen() const override;

    void ClearMap() override;
    void ClearLayersListOff() override { layers_off_.clear(); }
    [[nodiscard]] std::string GetLayerOff(int32_t i) const override;
    void LayerOff(const std::string& layer);
    bool SetMapOption(const std::string& key, const std::string& line, bool merge) override;
    void SaveFile(std::string& out, bool ConfigOnly) override;

    std::string SavedBinaryPath;

private:
    BorderLibrary* borders_;
    std::string file_name_ = "Untitled";
    std::string map_path_;
    std::string header_text_;
    std::string cartridge_;
    bool dirty_ = false;
    std::vector<std::string> layers_off_;
};

}  // namespace ktv
