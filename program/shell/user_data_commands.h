// The main window's user-data commands: New, Open, Save, Save As and Save All
// of GPS data files with the progress window, the text imports, the Edit and
// Insert menus that act on the active child window, and the handlers of the
// document's events that report errors and keep the master map in step.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/data/gps_data.h"
#include "program/data/usr_files.h"
#include "program/shell/open_documents.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace qp {
class QuillaneEventSink;
}

namespace ktv {

class CardUserData;
class FrmMain;

// Hands the control's four user-data load and save events to the ".usr" files
// and to the card's user-data window (either may be missing); each ignores
// what it did not start.
void RouteUserDataEvents(qp::QuillaneEventSink& events, ControlUsrFiles* usr, CardUserData* card);

// What every child window of the main window offers to the Edit menu. A child
// that does not derive from it is asked for slots of these names instead.
class EditableChild {
public:
    virtual ~EditableChild() = default;
    virtual void Copy() = 0;
    virtual void Delete() = 0;
    virtual void Paste() = 0;
    virtual void SelectAll() {}
};

// The progress window of a ".usr" load or save: caption "File Information".
// It never takes the keyboard from the main window.
class FrmOpenGPSProgress : public QDialog, public UsrProgress {
public:
    explicit FrmOpenGPSProgress(QWidget* owner);
    void Show() override;
    void SetValue(int16_t p) override;
    void RunMessageLoop() override;
    void Hide() override;

private:
    QProgressBar* pgbProgress_;
    QLabel* lblStatus_;
    QLabel* lblDescription_;
};

// The symbol picture set for a number of icon symbols: the first whose grid
// has exactly that many cells, else the set at index 2.
[[nodiscard]] int32_t SymbolSetFor(int32_t symbols, const std::vector<int32_t>& grid_cells);
// Cells of the grids of the three symbol picture sets: 1 × 15, 1 × 28, 4 × 11.
inline const std::vector<int32_t> kSymbolSetCells = {15, 28, 44};

class UserDataCommands : private GPSDataObserver {
public:
    // Puts the commands behind the main window's menu items, subscribes to its
    // document and, when the window hosts a control, to the control's
    // user-data events.
    explicit UserDataCommands(FrmMain& main);
    ~UserDataCommands() override;
    UserDataCommands(const UserDataCommands&) = delete;
    UserDataCommands& operator=(const UserDataCommands&) = delete;

    // File menu.
    void mnuFileNewGPSData_Click();
    void mnuFileOpenGPSData_Click();
    void mnuFileSaveGPSData_Click();
    void mnuFileSaveGPSDataAs_Click();
    void mnuFileSaveAll_Click();
    // Opens a GPS data file by name (recent files, command line, dropped
    // files) as the replacement of the documents' door (the dirty check is
    // the door's): the file, whole, when the document holds its data or the
    // load that replaces it started (the documents are told of it); nothing
    // when the file could not be read, or its load was refused or failed at
    // once, and the document stays as it was. Once the file is read it goes
    // to the top of the recent files when `list` is true.
    OpenDocuments::Replacement OpenGPSDataFile(const std::string& name, bool show_progress, bool list = true);

    // Edit and Insert menus.
    void mnuEditCopy_Click();
    void mnuEditCut_Click();
    void mnuEditDelete_Click();
    void mnuEditPaste_Click();
    void mnuEditSelectAll_Click();
    void mnuEditCreateNewWaypoint_Click();
    void mnuEditCreateNewRoute_Click();
    void mnuEditCreateNewIcon_Click();
    void mnuEditInsertWaypoints_Click();

    // The active child window; none when no child is open. Tests set it.
    std::function<QWidget*()> ActiveChild;
    // Open a new editor window on the record of the number (the Insert
    // commands); the editors set them when they join the main window.
    std::function<void(int16_t)> EditWaypoint;
    std::function<void(int16_t)> EditRoute;
    std::function<void(int16_t)> EditIcon;
    // Puts the master map into route-waypoint mode for the route of a route
    // editor at its selected leg; nothing for any other window.
    std::function<void(QWidget& child)> InsertRouteWaypoints;
    // Sends the eject request to the drive of a path once a file is written.
    std::function<void(const std::string&)> EjectDrive;

    // Runs the window messages, but none of the user's input, until the GPS
    // data file that the control reads or writes is done; at once when none is.
    void WaitForFile();

    [[nodiscard]] ControlUsrFiles* UsrFiles() { return usr_.get(); }
    [[nodiscard]] int32_t SymbolSet() const { return symbol_set_; }

private:
    // GPSDataObserver.
    void FileError(const std::string& message) override;
    void Warning(const std::string& message) override;
    void RouteAdded(int16_t) override;
    void RouteChanged(int16_t) override;
    void RouteRemoved(int16_t) override;
    void RouteListModified() override;
    void WaypointAdded(int16_t) override { Redraw(); }
    void WaypointChanged(int16_t) override { Redraw(); }
    void WaypointRemoved(int16_t) override { Redraw(); }
    void IconAdded(int16_t) override { Redraw(); }
    void IconChanged(int16_t) override { Redraw(); }
    void IconRemoved(int16_t) override { Redraw(); }
    void TrailAdded(int16_t) override { Redraw(); }
    void TrailChanged(int16_t) override { Redraw(); }
    void TrailRemoved(int16_t) override { Redraw(); }
    void WaypointListModified() override { Redraw(); }
    void IconListModified() override { Redraw(); }
    void TrailListModified() override { Redraw(); }
    void NumIconSymbolsChanged() override;

    void Redraw();
    // The map paints the routes again once the loop next turns: a burst of
    // route changes (every route of a file as it loads) paints once.
    void PaintRoutes();
    void LeaveRouteDropWhenNoRoute();
    void Busy(const std::function<void()>& work);
    // Repaints the toolbar; whether a child window is active.
    [[nodiscard]] bool ChildActive();
    void CallChild(const char* procedure);
    // Writes the document into `target`; whether it was written whole, and
    // the document is then that file.
    bool SaveAndEject(const std::string& target);
    [[nodiscard]] GPSData& Document();

    FrmMain& main_;
    GPSData* subscribed_ = nullptr;
    std::unique_ptr<FrmOpenGPSProgress> progress_;
    std::unique_ptr<QTimer> route_paint_;
    std::unique_ptr<ControlUsrFiles> usr_;
    int32_t symbol_set_ = 2;
    // The ".usr" file being read goes to the recent files once read.
    bool list_when_loaded_ = true;
    // Whether the running save of a ".usr" file put it in place.
    bool usr_saved_ = false;
};

}  // namespace ktv
