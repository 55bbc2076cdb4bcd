// The main window: an MDI window that hosts the control, owns the shared
// documents, loads the settings at start, keeps its minimum size, and asks
// about unsaved work before it closes.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window.h"
#include "program/data/gps_data.h"
#include "program/shell/hosted_control.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;

namespace ktv {

class FrmSplash;
class SingleInstance;

// The map border document as far as the shell needs it.
struct MapDocument {
    std::string FileName;
    std::string MapPath;
    bool Dirty = false;
    void ClearMap() {
        FileName.clear();
        Dirty = false;
    }
};

// The view values that a first run sets.
struct ViewDefaults {
    int32_t PendrowsColor = 0;
    int32_t RouteColor = 0;
    int32_t TrailColor = 0;
    double ZoomRange = 0;
    int32_t CenterX = 0;
    int32_t CenterY = 0;
    int32_t Mode = 0;
};

// What the main window needs from the rest of the program; tests fill it.
struct ShellServices {
    std::string program_folder;   // "default.ini" and the program's resources
    std::string user_folder;      // "pelorin.ini" and the data folder
    std::string control_library;  // registers the control when none is; empty: no control
    std::function<void(const std::string& path, bool merge)> LoadMapFile;
    std::function<void(const std::string& path)> SaveSettingsFile;
    std::function<void()> ReadLibraries;
    std::function<void()> SaveMap;      // File, Save (or Save As) of the borders
    std::function<void()> SaveGPSData;  // File, Save (or Save As) of the user data
    std::function<void()> End;          // ends the program at once
};

class FrmMain : public QMainWindow {
public:
    FrmMain(ShellServices services, SingleInstance* instance = nullptr);
    ~FrmMain() override;

    void MDIForm_Load(FrmSplash* splash = nullptr);
    void Initialize();
    void MDIForm_Resize();
    void mnuFileExit_Click() { close(); }
    void MDIForm_QueryUnload(bool& Cancel);
    void MDIForm_Unload();
    [[nodiscard]] bool AbortMapDirty(const std::string* Explanation = nullptr);
    [[nodiscard]] bool AbortGPSDirty(const std::string* Explanation = nullptr);

    // Opens one file named on a command line, a dropped file or a handed-over
    // line; FileName becomes the full path found. True when a file was opened.
    bool ExecuteCommand(std::string& FileName);
    // A command line handed over by a second start.
    void CommandLineHandedOver(const std::string& text);
    // The map work that a close waited for has finished.
    void MapWorkFinished();

    // Size in twips.
    [[nodiscard]] int32_t Width() const;
    [[nodiscard]] int32_t Height() const;
    void SetWidth(int32_t twips);
    void SetHeight(int32_t twips);

    [[nodiscard]] std::string SettingsPath() const { return services_.user_folder + "/pelorin.ini"; }
    [[nodiscard]] std::string DataFolder() const { return services_.user_folder + "/data"; }

    GPSData* TheGPSData() { return gps_data_.get(); }
    MapDocument& TheMapData() { return map_data_; }
    ViewDefaults& TheWindow() { return view_; }
    HostedControl& Quillane() { return control_; }
    [[nodiscard]] const std::string& ControlError() const { return control_error_; }
    [[nodiscard]] QMdiArea* MdiArea() const { return mdi_; }

    bool InitializingPelorin = false;
    double InitialZoomRange = 0;
    int32_t PositionFormat = 0;
    int32_t ComPort = 0;
    int32_t LoadedWindowState = 0;
    int32_t WAYPOINT_LIST_HEIGHT_PERCENT = 0, ROUTE_WIDTH = 0, ROUTE_LIST_HEIGHT_PERCENT = 0, ICON_WIDTH = 0,
            EDIT_DIALOG_SEPERATION = 0, ICON_LIST_HEIGHT_PERCENT = 0;
    int32_t InformationTop = 0, InformationLeft = 0;
    std::string FindWhat, FindText;
    QAction* mnuWindowAutoArrange = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenus();
    void CreateMasterMap();
    void MasterMapFrameDone();

    ShellServices services_;
    SingleInstance* instance_;
    QMdiArea* mdi_;
    QMdiSubWindow* frmPelorin_ = nullptr;
    platform::WindowHandle map_window_ = 0;
    std::unique_ptr<GPSData> gps_data_;
    MapDocument map_data_;
    ViewDefaults view_;
    HostedControl control_;
    std::string control_error_;
    bool arrange_suspended_ = false;
    bool unloaded_ = false;
};

}  // namespace ktv
