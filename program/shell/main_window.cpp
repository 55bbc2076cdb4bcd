#include "program/shell/main_window.h"

#include <sys/stat.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <filesystem>

#include "platform/conversions/numbers.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/twips.h"
#include "program/data/files_and_drives.h"
#include "program/shell/general.h"
#include "program/shell/single_instance.h"
#include "program/shell/small_windows.h"

namespace ktv {
namespace {

constexpr int32_t kMinWidthTwips = 9495;
constexpr int32_t kMinHeightTwips = 6750;
constexpr uint32_t kFrameDoneMessage = platform::WM_USER + 1;

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void EnsureFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// Asks the save question; true when the caller must stop.
bool AskToSave(const std::string& question, bool& dirty, const std::function<void()>& save) {
    const int32_t answer =
        platform::MsgBox(question + "\r\nDo you wish to save the changes?", platform::vbYesNoCancel, "Save File");
    if (answer == platform::vbYes) {
        if (save) {
            save();
        }
        return dirty;  // still changed: the save did not happen
    }
    return answer == platform::vbCancel;
}

}  // namespace

FrmMain::FrmMain(ShellServices services, SingleInstance* instance)
    : services_(std::move(services)), instance_(instance), mdi_(new QMdiArea(this)) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(kApplicationTitle.data(), static_cast<int>(kApplicationTitle.size())));
    platform::SetApplicationTitle(std::string(kApplicationTitle));
    mdi_->setObjectName("MDIClient");
    setCentralWidget(mdi_);
    // The smallest size the frame can be dragged to.
    setMinimumSize(platform::TwipsToPixelsX(kMinWidthTwips), platform::TwipsToPixelsY(kMinHeightTwips));
    if (!services_.End) {
        services_.End = [] { QCoreApplication::exit(0); };
    }
    BuildMenus();
}

FrmMain::~FrmMain() {
    if (map_window_ != 0) {
        platform::DestroyWindow(map_window_);
    }
}

void FrmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("mnuFileExit");
    QObject::connect(exit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    QMenu* window = menuBar()->addMenu("&Window");
    window->setObjectName("mnuWindow");
    mnuWindowAutoArrange = window->addAction("&Auto Arrange");
    mnuWindowAutoArrange->setObjectName("mnuWindowAutoArrange");
    mnuWindowAutoArrange->setCheckable(true);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mnuHelp");
    QAction* about = help->addAction("&About KTV 6");
    about->setObjectName("mnuHelpAbout");
    QObject::connect(about, &QAction::triggered, this, [this] {
        FrmAbout box(this);
        box.exec();
    });
}

void FrmMain::MDIForm_Load(FrmSplash* splash) {
    DebugTrace("Setting up drag accept");
    InitializingPelorin = true;
    arrange_suspended_ = true;
    setAcceptDrops(true);
    DebugTrace("Tagging window");
    if (instance_ != nullptr) {
        instance_->Listen([this](const std::string& text) { CommandLineHandedOver(text); });
    }
    DebugTrace("Loading strings");
    DebugTrace("Setting defaults");
    Globals().FieldSeparator = "\t";
    WAYPOINT_LIST_HEIGHT_PERCENT = 30;
    ROUTE_WIDTH = 4650;
    ROUTE_LIST_HEIGHT_PERCENT = 30;
    ICON_WIDTH = 4650;
    EDIT_DIALOG_SEPERATION = 500;
    ICON_LIST_HEIGHT_PERCENT = 80;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screen_px = screen != nullptr ? screen->size() : QSize(1024, 768);
    InformationTop =
        static_cast<int32_t>(platform::RoundHalfEven(platform::PixelsToTwipsY(screen_px.height()) / 2.0 - 2000));
    InformationLeft =
        static_cast<int32_t>(platform::RoundHalfEven(platform::PixelsToTwipsX(screen_px.width()) / 2.0 - 2000));
    FindWhat.clear();
    FindText.clear();
    if (splash != nullptr) {
        splash->setParent(this, splash->windowFlags());
        splash->show();
    }
    DebugTrace("Initializing objects");
    gps_data_ = std::make_unique<GPSData>();
    map_data_ = MapDocument{};
    view_ = ViewDefaults{};
    DebugTrace("QuillaneEvents");
    if (!services_.control_library.empty() || !services_.program_folder.empty()) {
        if (!control_.Create(services_.control_library, control_error_)) {
            DebugTrace(control_error_);
        }
    }
    DebugTrace("frmPelorin");
    DebugTrace("Waiting for flash to come up");
    map_data_.MapPath.clear();
    view_.Mode = 0;
    CreateMasterMap();
    InitializingPelorin = false;
    view_.ZoomRange = InitialZoomRange;
    arrange_suspended_ = false;
    MDIForm_Resize();
}

void FrmMain::CreateMasterMap() {
    auto* map = new QLabel("Master map");
    map->setObjectName("frmPelorin");
    map->setAlignment(Qt::AlignCenter);
    frmPelorin_ = mdi_->addSubWindow(map);
    frmPelorin_->setWindowTitle("Master Map");
    // The master map's load reads the settings.
    Initialize();
    show();
    frmPelorin_->showMaximized();
    // The first frame: its end arrives as a posted message on the map's
    // window, run by the loop like every control event.
    map_window_ = platform::CreateWindow("frmPelorin", "Master Map", [this](const platform::WindowMessage& m) {
        if (m.message == kFrameDoneMessage) {
            MasterMapFrameDone();
        }
    });
    platform::PostMessage(map_window_, kFrameDoneMessage, 0, 0);
}

void FrmMain::MasterMapFrameDone() {
    Globals().FirstFrameReady = true;
    Globals().MapPaintBusy = false;
    MapWorkFinished();
}

void FrmMain::Initialize() {
    const std::string ini = SettingsPath();
    if (FileExists(ini)) {
        DebugTrace("Loading ini file");
        if (services_.LoadMapFile) {
            services_.LoadMapFile(ini, false);
        }
        return;
    }
    DebugTrace("First time run");
    SetHeight(8160);
    SetWidth(10275);
    PositionFormat = 4;
    view_.PendrowsColor = 0;
    view_.RouteColor = 13;
    view_.TrailColor = 2;
    view_.ZoomRange = 10000;
    // The end of the load applies the zoom range kept while loading; without
    // this a first run would end up with a zoom range of 0.
    if (InitializingPelorin) {
        InitialZoomRange = view_.ZoomRange;
    }
    view_.CenterX = -5547312;
    view_.CenterY = 3491803;
    mnuWindowAutoArrange->setChecked(true);
    ComPort = 1;
    const std::string defaults = services_.program_folder + "/default.ini";
    if (FileExists(defaults)) {
        if (services_.LoadMapFile) {
            services_.LoadMapFile(defaults, false);
        }
    } else {
        platform::MsgBox("'Default.ini' file not found!", platform::vbCritical | platform::vbOKOnly,
                         "Installation Error");
    }
    EnsureFolder(DataFolder());
    map_data_.MapPath = DataFolder();
    EnsureFolder(DataFolder());
    gps_data_->SetPath(DataFolder());
}

int32_t FrmMain::Width() const {
    return platform::PixelsToTwipsX(width());
}
int32_t FrmMain::Height() const {
    return platform::PixelsToTwipsY(height());
}
void FrmMain::SetWidth(int32_t twips) {
    resize(platform::TwipsToPixelsX(twips), height());
    MDIForm_Resize();
}
void FrmMain::SetHeight(int32_t twips) {
    resize(width(), platform::TwipsToPixelsY(twips));
    MDIForm_Resize();
}

void FrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    MDIForm_Resize();
}

void FrmMain::MDIForm_Resize() {
    DebugTrace("Resize");
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (normal) {
        if (Width() < kMinWidthTwips) {
            resize(platform::TwipsToPixelsX(kMinWidthTwips), height());
            return;
        }
        if (Height() < kMinHeightTwips) {
            resize(width(), platform::TwipsToPixelsY(kMinHeightTwips));
            return;
        }
        if (LoadedWindowState == 2 && (x() < 0 || y() < 0)) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen != nullptr) {
                const QRect area = screen->geometry();
                move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
            }
        }
    }
}

bool FrmMain::AbortMapDirty(const std::string* Explanation) {
    if (!map_data_.Dirty) {
        return false;
    }
    const std::string name = map_data_.FileName.empty() ? std::string("Untitled") : map_data_.FileName;
    const std::string question =
        Explanation != nullptr ? *Explanation : "The map in the " + name + " file has changed.";
    return AskToSave(question, map_data_.Dirty, services_.SaveMap);
}

bool FrmMain::AbortGPSDirty(const std::string* Explanation) {
    if (gps_data_ == nullptr || !gps_data_->Dirty()) {
        return false;
    }
    const std::string question = Explanation != nullptr        ? *Explanation
                                 : gps_data_->FileName.empty() ? std::string("Untitled data file has changed.")
                                                               : gps_data_->FileName + " has changed.";
    bool dirty = true;
    const bool stop = AskToSave(question, dirty, [this, &dirty] {
        if (services_.SaveGPSData) {
            services_.SaveGPSData();
        }
        dirty = gps_data_->Dirty();
    });
    return stop;
}

void FrmMain::closeEvent(QCloseEvent* event) {
    bool cancel = false;
    MDIForm_QueryUnload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    MDIForm_Unload();
    event->accept();
}

void FrmMain::MDIForm_QueryUnload(bool& Cancel) {
    DebugTrace("QueryUnload");
    if (AbortMapDirty()) {
        Cancel = true;
    }
    if (!Cancel && AbortGPSDirty()) {
        Cancel = true;
    }
    if (Globals().MapPaintBusy) {
        Globals().EndPending = !Cancel;
        Cancel = true;
    }
}

void FrmMain::MapWorkFinished() {
    if (!Globals().EndPending) {
        return;
    }
    // The end skips the unload handlers, but the session's settings are kept.
    if (services_.SaveSettingsFile) {
        services_.SaveSettingsFile(SettingsPath());
    }
    services_.End();
}

void FrmMain::MDIForm_Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    // The child windows go first; the master map's unload saves the settings.
    if (services_.SaveSettingsFile) {
        services_.SaveSettingsFile(SettingsPath());
    }
    DebugTrace("MDIForm_Unload");
    if (instance_ != nullptr) {
        instance_->Close();
    }
    arrange_suspended_ = true;
    DebugTrace("Unloading transfer");
    DebugTrace("Unloading icons");
    DebugTrace("Unloading serial connect");
    hide();
    DebugTrace("Killing objects manually");
    control_.Release();
    DebugTrace("Killing GPSData");
    gps_data_.reset();
    DebugTrace("Calling End");
    services_.End();
}

bool FrmMain::ExecuteCommand(std::string& FileName) {
    FileName = LocateFile(FileName, platform::CurrentDrives());
    if (FileName.empty()) {
        return false;
    }
    switch (FileKindOf(FileName)) {
        case FileKind::MapBorders: {
            if (AbortMapDirty()) {
                return false;
            }
            map_data_.ClearMap();
            map_data_.FileName = FileName;
            const QCursor cursor = this->cursor();
            setCursor(Qt::WaitCursor);
            platform::DoEvents();
            if (services_.LoadMapFile) {
                services_.LoadMapFile(map_data_.FileName, false);
            }
            setCursor(cursor);
            map_data_.Dirty = false;
            return true;
        }
        case FileKind::UserData: {
            if (AbortGPSDirty()) {
                return false;
            }
            gps_data_->FileName = FileName;
            const QCursor cursor = this->cursor();
            setCursor(Qt::WaitCursor);
            platform::DoEvents();
            gps_data_->OpenFile(false);
            setCursor(cursor);
            gps_data_->SetDirty(false);
            return true;
        }
        case FileKind::Unknown:
            break;
    }
    return false;
}

void FrmMain::CommandLineHandedOver(const std::string& text) {
    ReadCommandOptions(text, platform::CurrentDrives(), Globals());
    if (services_.ReadLibraries) {
        services_.ReadLibraries();
    }
    ExecuteCommandLine(text, [this](std::string& name) { return ExecuteCommand(name); });
    if (isMinimized()) {
        showNormal();
    }
}

}  // namespace ktv
