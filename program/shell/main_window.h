// The main window: an MDI window that hosts the control and the open
// documents (whose life, behind their one door, is OpenDocuments'), its
// menus, toolbar and status bar, keeps the settings file and the recent
// files, runs the map border file commands, keeps its minimum size, and asks
// the documents about unsaved work before it closes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "program/data/gps_data.h"
#include "program/data/position_text.h"
#include "program/shell/hosted_control.h"
#include "program/shell/open_documents.h"
#include "program/shell/settings_file.h"
#include "program/shell/undo_stack.h"
#include "program/shell/user_data_commands.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMessageBox;
class QStatusBar;
class QTimer;
class QToolBar;

namespace platform {
class CommonDialog;
}

namespace ktv {

class Connection;
class FrmMain;
class FrmSplash;
class LinkCommands;
class SingleInstance;
class TransferSteps;

// What the main window needs of the master-map window: its splitter and layer
// pane, its device and memory-partition lists, and its redraws.
class MasterMapWindow {
public:
    virtual ~MasterMapWindow() = default;
    [[nodiscard]] virtual float MapSplit() const = 0;
    virtual void SetMapSplit(float twips) = 0;
    virtual void SetLayersVisible(bool visible) { layers_visible = visible; }
    [[nodiscard]] virtual int32_t DeviceCount() const = 0;
    [[nodiscard]] virtual int32_t FlashSectionCount() const = 0;
    virtual void ClearFlashSections() = 0;
    // The layer tree emptied and refilled from the map categories.
    virtual void RefillLayerTree() = 0;
    virtual void Form_Resize() = 0;
    virtual void picMapView_Paint() = 0;
    virtual void Form_KeyPress(int key) = 0;
    // The card list (lstDevices, entries with a key of host * 5 + device),
    // the card's file list, and the card and partition frames, which the unit
    // link fills and shows.
    [[nodiscard]] virtual int32_t DeviceKey(int32_t index) const = 0;
    virtual void RemoveDevice(int32_t index) = 0;
    virtual void AddDevice(const std::string& text, int32_t key) = 0;
    [[nodiscard]] virtual int32_t SelectedDevice() const = 0;
    virtual void SelectDevice(int32_t index) = 0;
    virtual void lstDevices_Click() = 0;
    virtual void ClearFiles() = 0;
    virtual void ShowCardFrames() = 0;
    [[nodiscard]] virtual bool CardFramesVisible() const = 0;
    virtual void AddFlashSection(const std::string& line) = 0;
    virtual void RedrawMap(int32_t delay_ms) = 0;
    // The zoom range that the last session left is the one in force: the
    // view keeps it at whatever size the map comes up.
    virtual void KeepZoomRangeInForce(double range) { (void)range; }
    virtual void EraseFlash() = 0;
    // Loads the window for the main window, which then shows it as its child;
    // the load reads the settings through the main window's Initialize, and
    // the window's first frame ends the splash.
    [[nodiscard]] virtual QWidget* Form_Load(FrmMain& main) = 0;
    // The main window is going: the window lets go of it.
    virtual void Form_Unload() = 0;
    // An edit on the map under way: a picked object following the mouse, a
    // border being drawn, a held button; and its end, committed or cancelled
    // as Escape ends it.
    [[nodiscard]] virtual bool EditUnderWay() const { return false; }
    virtual void EndEdit() {}

    bool layers_visible = true;
};

// A child window's frame in the main window's MDI area: its system menu keeps
// its items but takes no keys, which belong to the main window's menus (Ctrl+W
// is Insert, Waypoint there, not the frame's Close).
void LeaveKeysToTheMenus(QMdiSubWindow& frame);

// The transfer engine's steps and its progress dialog, as the unit link's
// handlers drive them; empty ones do nothing.
struct LinkTransferSteps {
    std::function<void()> StartTransferTimer;
    std::function<void(float percent)> ProgressMade;
    std::function<void(const std::string& caption, bool can_cancel)> BufferProgress;
    std::function<void()> CancelTransfer;
    std::function<bool()> EndTransferOfLostUnit;
    std::function<void()> UploadTrails;
    std::function<void(int32_t offset)> SetPacketOffset;
    std::function<void(int16_t state)> SetTransferState;
    std::function<void(bool older_protocol)> ShowTransfer;
};

// What the main window needs from the rest of the program.
struct ShellServices {
    std::string program_folder;   // "default.ini" and the program's resources
    std::string user_folder;      // "pelorin.ini" and the data folder
    std::string control_library;  // registers the control when none is; empty: no control
    // The addresses from which the control accepts TCP links ("a.b.c.d[/n],…");
    // empty: this machine only.
    std::string allowed_link_peers;
    // The TCP port on which the control waits for a unit to link in; 0: none
    // (a unit is then reached by Connect over a serial port).
    uint16_t link_listen_port = 0;
    // Shows the map-border file, border, estimate and build commands, the
    // Communications menu and the control's About box and property page,
    // which the standard menus keep hidden.
    bool all_menus = false;
    std::string border_library = "libCarvel.so";
    std::function<void()> ReadLibraries;
    std::function<void()> End;                    // ends the program at once
    std::shared_ptr<BorderLibrary> borders;       // the library by name when empty
    std::shared_ptr<MasterMapWindow> master_map;  // the master-map window; required
    // The map border document; the plain one when empty.
    std::function<std::unique_ptr<MapBorderDocument>(FrmMain&)> map_document;
    // Puts the list and editor windows into the main window; none: the
    // settings and list commands open no such windows.
    std::function<void(FrmMain&)> editors;
};

// While loaded, the main window is the program's source of the current
// position format.
class FrmMain : public QMainWindow, public SettingsHost, public PositionFormatSource {
public:
    FrmMain(ShellServices services, SingleInstance* instance = nullptr);
    ~FrmMain() override;

    void MDIForm_Load(FrmSplash* splash = nullptr);
    void Initialize();
    void MDIForm_Resize();
    void mnuFileExit_Click() { close(); }
    void MDIForm_QueryUnload(bool& Cancel);
    void MDIForm_Unload();

    // Opens one file named on a command line, dropped or handed over by a
    // second start through the documents' door; FileName becomes the whole
    // path found, in this program's folder when it was relative. True when
    // the file was opened or its load started; false when the open was
    // refused (a name that leads to no file the program reads is told so,
    // with the cause) or cancelled.
    bool ExecuteCommand(std::string& FileName);
    // Opens each file that the arguments of a start name, in their order,
    // each once the program is at rest and the one before has been opened
    // or refused; `handed_over` when a second start named them.
    void OpenNamedFiles(const std::vector<std::string>& arguments, bool handed_over);
    // The documents and the whole of their life: their undo steps, the work
    // under way on them, their door and what waits for it.
    [[nodiscard]] OpenDocuments& Documents() { return documents_; }
    // Takes the arguments of a second start: the window comes forward at
    // once; its options, and then each file it names, wait for the program
    // to be at rest.
    void HandOver(const std::vector<std::string>& arguments);
    // The map work that a close waited for has finished.
    void MapWorkFinished();

    // Size in twips.
    [[nodiscard]] int32_t Width() const;
    [[nodiscard]] int32_t Height() const;
    void SetWidth(int32_t twips);
    void SetHeight(int32_t twips);

    [[nodiscard]] std::string SettingsPath() const { return services_.user_folder + "/pelorin.ini"; }
    [[nodiscard]] std::string DataFolder() const { return services_.user_folder + "/data"; }
    // The folder of the program's own working copies, where no user keeps a
    // file: the data folder is where the user's own files go.
    [[nodiscard]] std::string WorkingFolder() const { return services_.user_folder + "/working"; }

    GPSData* TheGPSData() { return &documents_.GPS(); }
    MapBorderDocument& TheMapData() { return documents_.Map(); }
    ViewSettings& TheWindow() { return view_; }
    MasterMapWindow& frmPelorin() { return *master_map_; }
    HostedControl& Quillane() { return control_; }
    // Why the control does not listen on the port it was given for unit
    // links (KTV6_LINK_LISTEN); empty when it listens or was given none.
    // While the port is held by another program the window tries it again
    // at each tick of its clock, and listens once it is free.
    [[nodiscard]] const std::string& LinkListenError() const { return link_listen_error_; }

    // The start-up (Main) holds the window's messages from before its load
    // until the start has finished: no message box opens inside a step of
    // it. StartFinished shows those kept, one at a time, from the program's
    // own loop whenever it is at rest.
    void HoldMessagesWhileStarting();
    void StartFinished();
    // A message box for the user: at once, or once the start has finished.
    void Tell(const std::string& text, int32_t style, const std::string& title);
    // A message box for the user that opens from the program's own loop once
    // it is at rest, never inside the timer or event that has it to tell.
    void TellAtRest(const std::string& text, int32_t style, const std::string& title);
    // Whether the window was closed for good (the program ends).
    [[nodiscard]] bool Unloaded() const { return unloaded_; }
    // The box that counts the units refused a link while it is up; null
    // when none is up.
    [[nodiscard]] QWidget* RefusedLinksBox() const;
    // The user-data file, Edit and Insert commands; none before the load.
    [[nodiscard]] UserDataCommands* UserData() { return user_data_.get(); }
    // The control's own host, as the update requests of the load found it.
    [[nodiscard]] QMdiArea* MdiArea() const { return mdi_; }
    // The unit link's commands and handlers, and the link itself; null
    // without a control.
    [[nodiscard]] LinkCommands* Communications() const { return gps_connection_.get(); }
    [[nodiscard]] Connection* GPSConnection() const;
    LinkTransferSteps TransferSteps;
    // The transfer engine, its timers and dialogs; null without a link.
    [[nodiscard]] ktv::TransferSteps* Transfers() const { return transfers_.get(); }

    // Menus, toolbar and status bar.
    [[nodiscard]] QAction* Item(const std::string& name) const;
    [[nodiscard]] QToolBar* tlbTools() const { return tlbTools_; }
    [[nodiscard]] QAction* Button(const std::string& key) const;
    [[nodiscard]] std::string PanelText(int panel) const;
    // Puts a command behind a menu item (and so behind its toolbar button).
    void SetClickHandler(const std::string& item, std::function<void()> handler);
    // Runs the click handler of a menu item, whatever the item's state.
    void RunCommand(const std::string& item);
    void tlbTools_ButtonClick(const std::string& key);
    void mnuViewToolbar_Click();
    void mnuViewStatusbar_Click();
    void EnableButtons();
    void StatusText(const std::string& NewStatusText);
    std::string SetCursorPosition(int32_t X, int32_t Y);
    void ToolbarButton(const std::string& ButtonKey);
    void WindowEvents_ModeChange();
    void mnuMapModeCenter_Click();
    // Sets the map mode through the master map's view state (its change event
    // runs) and forgets the mode to return to; none: the stored mode only.
    std::function<void(int32_t mode)> MapModeSetter;
    int32_t EstimatedMapSize = 0;
    // The unit connection dialog's status line, when that dialog is there.
    std::function<void(const std::string&)> ConnectStatusText;

    // The undo stack.
    void PushUndoOperation(int16_t MapOperation, const std::string& description);
    void PerformUndoOperation();
    void PerformRedoOperation();
    void ClearUndoStack() override;
    void mnuEditUndo_Click();
    void mnuEditRedo_Click();

    // The recent files.
    void UpdateMenu(const std::string& FileName) override;
    void mnuFileArray_Click(int Index);

    // The settings file and border files; false when the file could not be
    // read or written.
    bool LoadMapFile(const std::string& FileName, bool Merge);
    bool SaveMapFile(const std::string& FileName, bool ConfigOnly);

    // Map border file commands.
    void mnuFileNew_Click();
    void mnuFileOpen_Click();
    void mnuFileMerge_Click();
    void mnuFileSave_Click();
    void mnuFileSaveAs_Click();
    void mnuFileResetConfig_Click();

    // SettingsHost.
    [[nodiscard]] int16_t WindowState() const override;
    void SetWindowState(int16_t state) override;
    [[nodiscard]] float FormHeight() const override { return static_cast<float>(Height()); }
    void SetFormHeight(float twips) override;
    [[nodiscard]] float FormWidth() const override { return static_cast<float>(Width()); }
    void SetFormWidth(float twips) override;
    [[nodiscard]] float FormTop() const override;
    void SetFormTop(float twips) override;
    [[nodiscard]] float FormLeft() const override;
    void SetFormLeft(float twips) override;
    // The window's place in its normal state, in pixels, inside the frame
    // that the window manager draws: the settings keep this place, which the
    // window manager keeps as asked whatever its frame.
    void MoveNormalPlace(QPoint place);
    [[nodiscard]] QPoint NormalPlace() const;
    // Moves the window down, once it is framed, when its title bar would lie
    // above the screen.
    void KeepTitleBarOnScreen();
    [[nodiscard]] float ScreenWidth() const override;
    [[nodiscard]] float ScreenHeight() const override;
    [[nodiscard]] bool ToolbarVisible() const override;
    void SetToolbarVisible(bool visible) override;
    [[nodiscard]] bool StatusbarVisible() const override;
    void SetStatusbarVisible(bool visible) override;
    [[nodiscard]] bool MapLayersChecked() const override;
    void SetMapLayersChecked(bool checked) override;
    [[nodiscard]] bool FlashInformationChecked() const override;
    void SetFlashInformationChecked(bool checked) override;
    [[nodiscard]] bool AutoArrangeChecked() const override;
    void SetAutoArrangeChecked(bool checked) override;
    [[nodiscard]] float MapSplit() const override { return master_map_->MapSplit(); }
    void SetMapSplit(float twips) override { master_map_->SetMapSplit(twips); }
    [[nodiscard]] int32_t PositionFormat() const override { return position_format_; }
    void SetPositionFormat(int32_t format) override;
    [[nodiscard]] std::vector<ChildPlacement> ListWindows() const override;
    [[nodiscard]] std::optional<ChildPlacement> MasterMapPlace() const override;
    void OpenChildWindow(const ChildPlacement& placement) override;
    // A place the settings kept, as far as it lies in the client area.
    [[nodiscard]] QRect KeptPlace(const ChildPlacement& placement) const;
    // Makes the window a settings line or a list command names (in the MDI
    // area or not yet); none when it opens nothing.
    std::function<QWidget*(const ChildPlacement&)> ChildWindowOpener;
    // Whether a waypoint, icon or route editor is open: a handed-over file
    // waits until none is.
    std::function<bool()> EditorsOpen;
    // Unloads the list and editor windows while the documents they show are
    // still there: when the window unloads and when it goes.
    std::function<void()> UnloadChildWindows;
    // The master map joins the child windows once it is in the MDI area, which
    // is after the editors are installed and the settings have been read.
    std::function<void(QWidget&)> MasterMapAdded;
    // Puts the master map where an arrangement of the child windows would:
    // its place at the start when Auto Arrange is off and the settings kept
    // none.
    std::function<void()> PlaceMasterMap;
    void AfterLoad() override;
    void RecentFilesChanged() override;
    void ShowFileError(const std::string& text) override;
    void ShowMessage(const std::string& text, int32_t style, const std::string& title) override {
        Tell(text, style, title);
    }
    [[nodiscard]] MainWindowValues& Values() override { return values_; }
    [[nodiscard]] ViewSettings& View() override { return view_; }
    [[nodiscard]] LinkSettings& Link() override { return link_; }
    [[nodiscard]] GPSData& Document() override { return documents_.GPS(); }
    [[nodiscard]] MapBorderDocument& Map() override { return documents_.Map(); }
    [[nodiscard]] BorderLibrary& Borders() override { return *borders_; }
    [[nodiscard]] RecentFileList& RecentFiles() override { return recent_; }
    [[nodiscard]] std::string& FieldSeparator() override;
    [[nodiscard]] std::vector<TransferControl>& TransferControls() override { return transfer_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A window that Restore Original Settings took out of its maximized
    // state takes the defaults' size and place once it is out of it.
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // The master map's resizes before its first frame (KeepZoomRangeUntilDrawn)
    // and the menu bar's caption keys (BuildMenus).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    // The hidden commands that ShellServices::all_menus asks for.
    void ShowAllCommands();
    void BuildToolbar();
    void BuildStatusBar();
    void ConnectMenuCommands();
    // Tells the user of the units that the control refused a link since the
    // last look (all of its links were in use) in one box that counts them:
    // shown without taking the keyboard, and not raised again while it is up.
    void ReportRefusedLinks();
    // Tries the unit link port again while another program holds it.
    void ListenAgain();
    // Looks for a moment of rest to show the kept messages in.
    void ShowKeptMessagesAtRest();
    void ShowKeptMessages();
    void SetPanel(int panel, const std::string& text);
    void UpdateUndoMenus();
    std::unique_ptr<UndoStep> MakeUndoStep(int16_t MapOperation);
    // Asks for a map border file with the common dialog; empty when the user
    // cancelled.
    [[nodiscard]] std::string AskMapFileName(bool save);
    // Restore Original Settings once the old borders may go.
    void ReadDefaults();
    void CreateMasterMap();
    // The window no longer gives the position format or owns the control's
    // dialogs: it unloads or goes.
    void LetGoOfTheProgram();
    // The start is over and the window not yet unloaded.
    [[nodiscard]] bool Running() const;
    // The list whose row is being renamed in place, if any.
    [[nodiscard]] QWidget* InlineEditor() const;
    void EndInlineEdit();
    // While a file loads the lists, the editors and the map take no input.
    void LockEditing(bool locked);

    ShellServices services_;
    SingleInstance* instance_;
    QMdiArea* mdi_;
    QToolBar* tlbTools_ = nullptr;
    QStatusBar* sbStatus_ = nullptr;
    std::vector<QLabel*> panels_;
    QTimer* clock_ = nullptr;
    QMdiSubWindow* map_subwindow_ = nullptr;
    // The master map's place that the settings kept, for a start with Auto
    // Arrange off.
    std::optional<ChildPlacement> kept_map_place_;
    std::shared_ptr<BorderLibrary> borders_;
    platform::CommonDialog* dlgCommonDialog_;
    std::shared_ptr<MasterMapWindow> master_map_;
    ViewSettings view_;
    LinkSettings link_;
    MainWindowValues values_;
    RecentFileList recent_;
    std::vector<QAction*> recent_actions_;
    OpenDocuments documents_;
    // Where the keyboard was before a load took the input from the lists and
    // the map.
    QPointer<QWidget> focus_before_lock_;
    std::vector<TransferControl> transfer_ = DefaultTransferControls();
    struct ChildWindow {
        QMdiSubWindow* window;
        ChildPlacement placement;
    };
    std::vector<ChildWindow> children_;
    std::map<std::string, std::function<void()>> handlers_;
    int32_t position_format_ = 0;
    HostedControl control_;
    std::string link_listen_error_;
    // Whether the port is tried again: another program held it.
    bool listen_again_ = false;
    // The refused links already reported, and the box that counts them.
    uint32_t links_refused_ = 0;
    uint32_t links_refused_told_ = 0;
    QPointer<QMessageBox> refused_box_;
    // Messages kept while the start runs, and what shows them after it.
    struct KeptMessage {
        std::string text;
        int32_t style = 0;
        std::string title;
    };
    std::deque<KeptMessage> kept_messages_;
    QTimer* message_timer_ = nullptr;
    bool starting_ = false;
    bool started_ = false;
    // After the control: it goes before the control is released.
    std::unique_ptr<LinkCommands> gps_connection_;
    bool arrange_suspended_ = false;
    // Where the window is in its normal state, in pixels, inside its frame:
    // what the settings keep while it is maximized or minimized, wherever the
    // window manager puts its frame then.
    QPoint normal_place_;
    bool unloaded_ = false;
    // A close waits for the GPS data file under way, and comes again once
    // it is done.
    bool close_when_file_done_ = false;
    // Restore Original Settings reads the defaults as into a minimized window
    // until their window state comes.
    bool reading_as_minimized_ = false;
    std::optional<QRect> pending_normal_place_;
    // The zoom range kept by the last session, until the master map's first
    // frame: every size the map passes through on the way to its real one
    // starts again from it. Applied at one of those sizes alone, a range
    // wider than that size shows would pin the view at its widest and the
    // kept range would be lost.
    std::optional<double> kept_zoom_range_;
    void KeepZoomRangeUntilDrawn(double range);
    // Made at the load, once the document and the control are there.
    std::unique_ptr<UserDataCommands> user_data_;
    // Last: it goes before the link and the user-data commands it uses.
    std::unique_ptr<ktv::TransferSteps> transfers_;
};

}  // namespace ktv
