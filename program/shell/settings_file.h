// The settings file ("pelorin.ini", "default.ini") and the map border file
// (".qmp"): one format of text lines, each a key, a blank and a value. The
// writer and the reader work on a SettingsHost, which is the main window and
// its neighbours in the program and plain values in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/shell/border_library.h"
#include "program/shell/map_document.h"
#include "program/shell/recent_files.h"

namespace ktv {

// A file larger than this is not a settings or border file.
inline constexpr size_t kMaxSettingsFileBytes = 64u << 20;
// A layer name is a map category's name in brackets, "(major)" or
// "(major:minor)", each name of a library at most 999 bytes long, and each of
// its bytes written in at most three: a file's reader takes at most this many
// of them, each at most as long as the longest a library can give, and passes
// over the rest.
inline constexpr size_t kMaxLayerNameBytes = 1 + 3 * 999 + 1 + 3 * 999 + 1;
inline constexpr size_t kMaxLayersOff = 1024;
inline constexpr float kMinFormWidth = 9495;
inline constexpr float kMinFormHeight = 6750;
// The largest size or place of a window, in twips: the most pixels a window
// can have (16777215), at 15 twips a pixel. A value past it names no window.
inline constexpr double kMostWindowTwips = 16777215.0 * 15;
// The serial ports the link takes, the parallel ports the card reader opens,
// the symbols a unit shows and the colours of the map's palette.
inline constexpr int16_t kMostComPort = 8;
inline constexpr int16_t kMostLptPort = 2;
inline constexpr int32_t kMostSymbol = 255;
inline constexpr int32_t kMostPaletteColour = 15;

// The unit link's settings (the link keeps them).
struct LinkSettings {
    int16_t ComPort = 1;
    bool AutoSelectComPort = false;
    int16_t LPTPort = 1;
    int32_t BaudRate = 9600;
    bool Connected = false;
    bool LPTPortOpen = false;
};

// The master map's view values that the files keep.
struct ViewSettings {
    bool ZoomedOutCompletely = false;
    int16_t MapFontSize = 10;
    bool MapFontBold = false;
    bool MapFontItalic = false;
    std::string MapFontName = "Courier New";
    bool ShowWaypointNames = true;
    bool DrawRoutes = true;
    bool DrawTrails = true;
    bool DrawWaypoints = true;
    bool DrawIcons = true;
    int32_t MidX = 0;
    int32_t MidY = 0;
    double dblZoomPercent = 10;
    int32_t RouteColor = 13;
    int32_t TrailColor = 12;
    int32_t WaypointColor = 0;
    bool UseHighDetail = false;
    int32_t PendrowsColor = 0;
    double ZoomRange = 10;
    int32_t CorridorWidth = 12000;
    bool DrawBlockBoundaries = false;
    bool DrawBorderHotspots = false;
    int32_t Mode = 0;

    void Center(int32_t x, int32_t y) {
        MidX = x;
        MidY = y;
    }
    // Corridors are never narrower than 1000 map units.
    void SetCorridorWidth(int32_t width) { CorridorWidth = width < 1000 ? 1000 : width; }
};

// One control of the transfer dialog that the settings keep: an option button
// (its group is the data type it belongs to) or an up-down box.
struct TransferControl {
    std::string Name;
    bool IsOption = false;
    std::string Group;
    bool Value = false;
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t UpDownValue = 0;
};
// The dialog's controls in their design order: for waypoints, routes, icons
// and trails the options All, None and range, then the range's two boxes.
[[nodiscard]] std::vector<TransferControl> DefaultTransferControls();

// The placement (twips) of an open list or editor window, by its settings key.
struct ChildPlacement {
    std::string Key;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Number = -1;  // editors: the object edited
    bool operator==(const ChildPlacement&) const = default;
};

// The values of the main window that the settings keep as plain numbers.
struct MainWindowValues {
    int32_t WAYPOINT_LIST_HEIGHT_PERCENT = 30;
    int32_t ROUTE_WIDTH = 4650;
    int32_t ROUTE_LIST_HEIGHT_PERCENT = 30;
    int32_t ICON_WIDTH = 4650;
    int32_t EDIT_DIALOG_SEPERATION = 500;
    int32_t ICON_LIST_HEIGHT_PERCENT = 80;
    int32_t InformationTop = 0;
    int32_t InformationLeft = 0;
    std::string FindWhat;
    std::string FindText;
    bool InitializingPelorin = false;
    double InitialZoomRange = 0;
    int16_t LoadedWindowState = 0;
};

// The least width of the route band and of the icon band beside the master
// map, and the least height of the waypoint band below it, in twips: a list
// in a narrower band shows little more than its frame.
inline constexpr int32_t kLeastBand = 1000;

// Mends band sizes that no arrangement can use, as an earlier run may have
// kept them: a band width of none or less, or a share of 0 or 100 percent or
// beyond, goes back to its value at a first start; a band narrower than
// kLeastBand widens to it; a negative step of the editors' cascade goes
// back to its first value too.
void RepairLayout(MainWindowValues& values);

// Everything a settings or border file reads and sets.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    // The main window: state 0 normal, 1 minimized, 2 maximized; sizes in twips.
    [[nodiscard]] virtual int16_t WindowState() const = 0;
    virtual void SetWindowState(int16_t state) = 0;
    [[nodiscard]] virtual float FormHeight() const = 0;
    virtual void SetFormHeight(float twips) = 0;
    [[nodiscard]] virtual float FormWidth() const = 0;
    virtual void SetFormWidth(float twips) = 0;
    [[nodiscard]] virtual float FormTop() const = 0;
    virtual void SetFormTop(float twips) = 0;
    [[nodiscard]] virtual float FormLeft() const = 0;
    virtual void SetFormLeft(float twips) = 0;
    [[nodiscard]] virtual float ScreenWidth() const = 0;
    [[nodiscard]] virtual float ScreenHeight() const = 0;

    // View toggles: each sets the control's visibility and its menu check.
    [[nodiscard]] virtual bool ToolbarVisible() const = 0;
    virtual void SetToolbarVisible(bool visible) = 0;
    [[nodiscard]] virtual bool StatusbarVisible() const = 0;
    virtual void SetStatusbarVisible(bool visible) = 0;
    [[nodiscard]] virtual bool MapLayersChecked() const = 0;
    virtual void SetMapLayersChecked(bool checked) = 0;
    [[nodiscard]] virtual bool FlashInformationChecked() const = 0;
    virtual void SetFlashInformationChecked(bool checked) = 0;
    [[nodiscard]] virtual bool AutoArrangeChecked() const = 0;
    virtual void SetAutoArrangeChecked(bool checked) = 0;

    // The master map's splitter, twips from the window's left.
    [[nodiscard]] virtual float MapSplit() const = 0;
    virtual void SetMapSplit(float twips) = 0;
    [[nodiscard]] virtual int32_t PositionFormat() const = 0;
    virtual void SetPositionFormat(int32_t format) = 0;

    // Child windows: the open list windows in their order, and new ones.
    [[nodiscard]] virtual std::vector<ChildPlacement> ListWindows() const = 0;
    // The master map's place ("MasterMap"), where it has one; a line of it
    // read goes to OpenChildWindow.
    [[nodiscard]] virtual std::optional<ChildPlacement> MasterMapPlace() const { return std::nullopt; }
    virtual void OpenChildWindow(const ChildPlacement& placement) = 0;

    // After a whole file was read: the layer tree, the menus, the layout and
    // the map are brought up to date.
    virtual void AfterLoad() = 0;
    virtual void ClearUndoStack() = 0;
    // Puts a file at the top of the recent-file list.
    virtual void UpdateMenu(const std::string& FileName) = 0;
    // The recent-file list was rebuilt from the file's lines.
    virtual void RecentFilesChanged() {}
    // "Error loading file." or "Error saving file.", titled "File Error".
    virtual void ShowFileError(const std::string& text) = 0;
    // Any other message of a load (a message box of that text, style and title).
    virtual void ShowMessage(const std::string& text, int32_t style, const std::string& title);

    [[nodiscard]] virtual MainWindowValues& Values() = 0;
    [[nodiscard]] virtual ViewSettings& View() = 0;
    [[nodiscard]] virtual LinkSettings& Link() = 0;
    [[nodiscard]] virtual GPSData& Document() = 0;
    [[nodiscard]] virtual MapBorderDocument& Map() = 0;
    [[nodiscard]] virtual BorderLibrary& Borders() = 0;
    [[nodiscard]] virtual RecentFileList& RecentFiles() = 0;
    [[nodiscard]] virtual std::string& FieldSeparator() = 0;
    [[nodiscard]] virtual std::vector<TransferControl>& TransferControls() = 0;
};

// The text of a file as SaveMapFile writes it, lines ending in CR LF. Saving a
// border file (ConfigOnly false) empties the undo stack.
[[nodiscard]] std::string SettingsText(SettingsHost& host, const std::string& FileName, bool ConfigOnly);

// Writes the file through a temporary file beside it, renamed over it only
// when complete, so a failed save never leaves a user's file half-written.
// Shows "Error saving file." and answers false on failure. A border file
// joins the recent files once written.
bool SaveMapFile(SettingsHost& host, const std::string& FileName, bool ConfigOnly);

// Reads and applies a file. A file that cannot be read empties the border
// document, shows "Error loading file." and answers false. A line whose value
// cannot be read, or lies outside what its key may hold, leaves what it sets
// at its default; the rest of the file is read and applied all the same, and
// one message names those lines. A border that cannot be read whole empties
// the border document (a file Save would otherwise write back in part), and
// the answer is false.
bool LoadMapFile(SettingsHost& host, const std::string& FileName, bool Merge);
// The same over text already in memory.
bool LoadMapText(SettingsHost& host, const std::string& FileName, const std::string& text, bool Merge);

// The lines of a file: each ends at CR LF, CR or LF.
[[nodiscard]] std::vector<std::string> SplitSettingsLines(const std::string& text);

}  // namespace ktv
