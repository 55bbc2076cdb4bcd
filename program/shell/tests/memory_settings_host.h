// The settings file over plain values, without windows: what the fuzz target
// and the reader's tests read files into.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "program/shell/settings_file.h"

namespace ktv {

// A border engine that only keeps what it is given: polylines of points, a
// mode, and a log of the calls that change them.
class MemoryBorders : public BorderLibrary {
public:
    // Starts a new, empty shape that becomes the last in the list, which is where the points that
    // follow go. Any non-zero argument counts as closed.
    int32_t TAddPolyline(int32_t closed) override {
        shapes.push_back(BorderShape{closed != 0, {}});
        return 1;
    }
    // Points carry no shape index: each goes to the end of the shape added last, so the order of
    // calls decides which shape owns it. A point that comes before any polyline gets a default
    // shape to hold it, as back() on an empty vector is undefined.
    int32_t TAddPolyPoint(int32_t x, int32_t y) override {
        if (shapes.empty()) {
            shapes.emplace_back();
        }
        shapes.back().points.emplace_back(x, y);
        return 1;
    }
    int32_t TSetMode(int32_t m) override {
        mode = m;
        return 1;
    }
    // Accepted without effect: the shapes stay as they are, though the call reports 1.
    int32_t TSendPoint(int32_t, int32_t) override { return 1; }
    // Nothing is ever deleted or undone here; the 0 tells the caller so.
    int32_t TDeletePoint(int32_t, int32_t) override { return 0; }
    int32_t TUndo() override { return 0; }
    // Drops the shapes and their points but leaves the mode as last set.
    int32_t TClearAll() override {
        shapes.clear();
        return 1;
    }
    int32_t TGetNumPolygons() override { return static_cast<int32_t>(shapes.size()); }
    // Counts the stretches between neighbouring points, not the points stored: four points give 3,
    // a single point gives 0. The test for an empty shape keeps the result from becoming -1, and
    // an index out of range gives 0 too. The closing stretch of a closed shape is not counted.
    int32_t TGetNumPoints(int32_t i) override {
        return Valid(i) && !shapes[static_cast<size_t>(i)].points.empty()
                   ? static_cast<int32_t>(shapes[static_cast<size_t>(i)].points.size()) - 1
                   : 0;
    }
    // Here j numbers a stretch and end picks which of its two points to read. With three points j
    // may be 0 or 1; j = 1 with end = 0 reads point 1, with end = 1 point 2. Both outputs are
    // zeroed before the checks, so a refused call leaves 0, 0; x and y must not be null.
    int32_t TGetPoint(int32_t i, int32_t j, int32_t end, int32_t* x, int32_t* y) override {
        *x = *y = 0;
        if (!Valid(i) || j < 0 || j >= TGetNumPoints(i)) {
            return 0;
        }
        const auto& point = shapes[static_cast<size_t>(i)].points[static_cast<size_t>(j + (end != 0 ? 1 : 0))];
        *x = point.first;
        *y = point.second;
        return 1;
    }
    // An index out of range reads as open.
    int32_t TIsPolyLineClosed(int32_t i) override {
        return Valid(i) && shapes[static_cast<size_t>(i)].closed ? 1 : 0;
    }

    // A shape's place in this vector is the index the reading calls take.
    std::vector<BorderShape> shapes;
    int32_t mode = 0;

private:
    [[nodiscard]] bool Valid(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < shapes.size(); }
};

// Keeps every setting in a public field, so a test can set the state before a read or write and
// look at it afterwards. The accessors that return references hand out the fields themselves, so
// changes made through them land here directly.
class MemorySettingsHost : public SettingsHost {
public:
    MemorySettingsHost() : map(&borders) {}

    [[nodiscard]] int16_t WindowState() const override { return window_state; }
    void SetWindowState(int16_t state) override { window_state = state; }
    [[nodiscard]] float FormHeight() const override { return height; }
    void SetFormHeight(float twips) override { height = twips; }
    [[nodiscard]] float FormWidth() const override { return width; }
    void SetFormWidth(float twips) override { width = twips; }
    [[nodiscard]] float FormTop() const override { return top; }
    void SetFormTop(float twips) override { top = twips; }
    [[nodiscard]] float FormLeft() const override { return left; }
    void SetFormLeft(float twips) override { left = twips; }
    // The screen size has no setter in this class; change the fields to try another screen.
    [[nodiscard]] float ScreenWidth() const override { return screen_width; }
    [[nodiscard]] float ScreenHeight() const override { return screen_height; }
    [[nodiscard]] bool ToolbarVisible() const override { return toolbar; }
    void SetToolbarVisible(bool v) override { toolbar = v; }
    [[nodiscard]] bool StatusbarVisible() const override { return statusbar; }
    void SetStatusbarVisible(bool v) override { statusbar = v; }
    [[nodiscard]] bool MapLayersChecked() const override { return map_layers; }
    void SetMapLayersChecked(bool v) override { map_layers = v; }
    [[nodiscard]] bool FlashInformationChecked() const override { return flash_information; }
    void SetFlashInformationChecked(bool v) override { flash_information = v; }
    [[nodiscard]] bool AutoArrangeChecked() const override { return auto_arrange; }
    void SetAutoArrangeChecked(bool v) override { auto_arrange = v; }
    [[nodiscard]] float MapSplit() const override { return map_split; }
    void SetMapSplit(float twips) override { map_split = twips; }
    [[nodiscard]] int32_t PositionFormat() const override { return position_format; }
    void SetPositionFormat(int32_t format) override { position_format = format; }
    // The list windows among the children opened; editors are not kept.
    [[nodiscard]] std::vector<ChildPlacement> ListWindows() const override {
        std::vector<ChildPlacement> lists;
        for (const ChildPlacement& child : children) {
            // The length test must come first: for a key shorter than four characters the unsigned
            // subtraction would wrap and compare would throw. "RouteList" has nine characters, so
            // the four from position 5 are compared and match; the bare key "List" is left out.
            if (child.Key.size() > 4 && child.Key.compare(child.Key.size() - 4, 4, "List") == 0) {
                lists.push_back(child);
            }
        }
        return lists;
    }
    // Keeps every placement in the order opened, repeats and editors included; the filtering is
    // done in ListWindows.
    void OpenChildWindow(const ChildPlacement& placement) override { children.push_back(placement); }
    void AfterLoad() override { ++after_loads; }
    // Only counted; the border shapes are not touched.
    void ClearUndoStack() override { ++undo_clears; }
    void UpdateMenu(const std::string& FileName) override { recent.UpdateMenu(FileName); }
    void ShowFileError(const std::string& text) override { errors.push_back(text); }
    [[nodiscard]] MainWindowValues& Values() override { return values; }
    [[nodiscard]] ViewSettings& View() override { return view; }
    [[nodiscard]] LinkSettings& Link() override { return link; }
    [[nodiscard]] GPSData& Document() override { return document; }
    [[nodiscard]] MapBorderDocument& Map() override { return map; }
    [[nodiscard]] BorderLibrary& Borders() override { return borders; }
    [[nodiscard]] RecentFileList& RecentFiles() override { return recent; }
    [[nodiscard]] std::string& FieldSeparator() override { return separator; }
    [[nodiscard]] std::vector<TransferControl>& TransferControls() override { return transfer; }

    int16_t window_state = 0;
    // In twips, 1440 to the inch: at 96 pixels to the inch a pixel is 15 twips, so the width of
    // 10275 is 685 pixels.
    float height = 8160, width = 10275, top = 0, left = 0;
    float screen_width = 15360, screen_height = 11520;
    bool toolbar = true, statusbar = true, map_layers = true, flash_information = false, auto_arrange = true;
    float map_split = 3000;
    int32_t position_format = 4;
    std::vector<ChildPlacement> children;
    int after_loads = 0;
    int undo_clears = 0;
    std::vector<std::string> errors;
    MainWindowValues values;
    ViewSettings view;
    LinkSettings link;
    GPSData document;
    // Must stay declared ahead of map, whose constructor takes its address: members are built in
    // order of declaration and destroyed in reverse.
    MemoryBorders borders;
    BorderDocument map;
    RecentFileList recent;
    std::string separator = "\t";
    std::vector<TransferControl> transfer = DefaultTransferControls();
};

}  // namespace ktv
