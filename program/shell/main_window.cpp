#include "program/shell/main_window.h"

#include <sys/stat.h>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/conversions/numbers.h"
#include "platform/conversions/text.h"
#include "platform/forms/common_dialog.h"
#include "platform/forms/control_dialogs.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/drag_drop.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/twips.h"
#include "platform/window/process_info.h"
#include "program/data/clipboard_text.h"
#include "program/data/files_and_drives.h"
#include "program/data/position_text.h"
#include "program/data/small_numbers.h"
#include "program/data/undo_object.h"
#include "program/shell/general.h"
#include "program/shell/help_update.h"
#include "program/shell/link_commands.h"
#include "program/shell/main_menus.h"
#include "program/shell/single_instance.h"
#include "program/shell/small_windows.h"
#include "program/shell/transfer_steps.h"

namespace ktv {
namespace {

constexpr int32_t kMinWidthTwips = 9495;
constexpr int32_t kMinHeightTwips = 6750;
constexpr int kEscapeKey = 27;

// The program as the control knows it: the control keeps its own files beside
// the program, named after the running program.
std::string ControlProgramPath(const std::string& program_folder) {
    const std::string name = std::filesystem::path(platform::ProgramPath()).filename().string();
    return program_folder + "/" + (name.empty() ? std::string("ktv6") : name);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

void EnsureFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// The main window's size at a first run, in twips.
constexpr int32_t kFirstRunHeight = 8160;
constexpr int32_t kFirstRunWidth = 10275;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The status bar's panels side by side at their widths, the last one taking
// what is left. In a window narrower than the panels, those that may give way
// give up room in proportion to their widths, so that the others (the clock)
// stay whole, and the last one, always empty, gets what is left, if anything.
// Laid out by a box layout, panels squeezed below their least widths kept those
// widths and were drawn over one another (a long cursor position ran into the
// status text).
class PanelStrip : public QWidget {
public:
    explicit PanelStrip(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // A panel that `fits_text` widens for a longer text: into the room that
    // the last panel has beyond its least width, then into what the panels
    // that give way leave beyond their own texts.
    void Add(QLabel* panel, int width, int least_width, bool gives_way, bool fits_text) {
        panels_.push_back({panel, width, least_width, gives_way, fits_text});
    }
    [[nodiscard]] QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (const Panel& p : panels_) {
            width += std::max(p.width, p.least_width) + kGap;
            height = std::max(height, p.label->sizeHint().height());
        }
        return {width, height};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    // Lays the panels out again for their texts.
    void Relayout() { Layout(); }

protected:
    void resizeEvent(QResizeEvent*) override { Layout(); }

private:
    void Layout() {
        if (panels_.empty()) {
            return;
        }
        const size_t n = panels_.size() - 1;  // the panels before the last
        std::vector<int> widths(n);
        std::vector<int> needs(n);
        int total = 0;
        for (size_t i = 0; i < n; ++i) {
            needs[i] = panels_[i].label->sizeHint().width();
            widths[i] = panels_[i].fits_text ? std::max(panels_[i].width, needs[i]) : panels_[i].width;
            total += widths[i];
        }
        // Room for them that leaves the last panel its least width.
        const int room = this->width() - static_cast<int>(n) * kGap - panels_.back().least_width;
        // Too wide: the panels that give way first give up, in proportion,
        // what they have beyond their own texts; then a widened panel goes
        // back towards its width.
        int over = total - room;
        int slack_total = 0;
        for (size_t i = 0; i < n; ++i) {
            if (panels_[i].gives_way && !panels_[i].fits_text) {
                slack_total += std::max(0, widths[i] - needs[i]);
            }
        }
        const int from_slack = std::clamp(over, 0, slack_total);
        // Shares by running totals, so that they add up to `from_slack`.
        int64_t slack_seen = 0;
        int taken = 0;
        for (size_t i = 0; i < n && from_slack > 0; ++i) {
            if (panels_[i].gives_way && !panels_[i].fits_text) {
                slack_seen += std::max(0, widths[i] - needs[i]);
                const auto upto = static_cast<int>((from_slack * slack_seen + slack_total - 1) / slack_total);
                widths[i] -= upto - taken;
                taken = upto;
            }
        }
        over -= from_slack;
        for (size_t i = 0; i < n && over > 0; ++i) {
            if (panels_[i].fits_text) {
                const int back = std::min(over, std::max(0, widths[i] - panels_[i].width));
                widths[i] -= back;
                over -= back;
            }
        }
        // Still too wide for the window: the panels that give way shrink in
        // proportion, and the last panel has what is left.
        int needed = 0;
        int giving = 0;
        for (size_t i = 0; i < n; ++i) {
            needed += widths[i] + kGap;
            giving += panels_[i].gives_way ? widths[i] : 0;
        }
        int short_by = giving > 0 ? std::min(std::max(0, needed - this->width()), giving) : 0;
        int x = 0;
        for (size_t i = 0; i <= n; ++i) {
            const Panel& p = panels_[i];
            int width = i < n ? widths[i] : std::max(0, this->width() - x);
            if (i < n && p.gives_way && short_by > 0) {
                const int given = std::min(short_by, (short_by * widths[i] + giving - 1) / giving);
                width -= given;
                short_by -= given;
                giving -= widths[i];
            }
            p.label->setGeometry(x, 0, width, height());
            // A text that does not fit shows whole in the panel's tool tip.
            if (p.fits_text) {
                p.label->setToolTip(p.label->sizeHint().width() > width ? p.label->text() : QString());
            }
            x += width + kGap;
        }
    }

    static constexpr int kGap = 2;
    struct Panel {
        QLabel* label;
        int width;
        int least_width;
        bool gives_way;
        bool fits_text;
    };
    std::vector<Panel> panels_;
};

}  // namespace

void LeaveKeysToTheMenus(QMdiSubWindow& frame) {
    if (QMenu* menu = frame.systemMenu()) {
        for (QAction* item : menu->actions()) {
            item->setShortcuts({});
        }
    }
}

namespace {

// The commands that work on the windows alone, which run while a file loads.
const std::set<std::string, std::less<>> kCommandsDuringALoad = {"mnuFileExit",
                                                                 "mnuViewToolbar",
                                                                 "mnuViewStatusbar",
                                                                 "mnuViewFlashInformation",
                                                                 "mnuViewMapLayers",
                                                                 "mnuWindowArrangeIcons",
                                                                 "mnuWindowArrangeWindows",
                                                                 "mnuWindowAutoArrange",
                                                                 "mnuWindowCascade",
                                                                 "mnuWindowTileHorizontally",
                                                                 "mnuWindowTileVertically",
                                                                 "mnuMapZoomIn",
                                                                 "mnuMapZoomOut",
                                                                 "mnuMapModeCenter",
                                                                 "mnuHelpItem(0)",
                                                                 "mnuHelpItem(1)",
                                                                 "mnuHelpItem(2)",
                                                                 "mnuHelpControlAbout",
                                                                 "mnuHelpControlProperties",
                                                                 "mnuPrintSetup"};
// The commands that replace a document or download into it, which run once
// a file under way has loaded.
const std::set<std::string, std::less<>> kCommandsAfterALoad = {
    "mnuFileNewGPSData", "mnuFileOpenGPSData", "mnuFileNew", "mnuFileOpen", "mnuFileResetConfig", "mnuTransferData"};

bool IsListWindowKey(const std::string& key) {
    return key == "EditRouteList" || key == "EditWaypointList" || key == "EditIconList" || key == "EditTrailList";
}

// The settings line of the master map's place.
constexpr const char* kMasterMapKey = "MasterMap";

ChildPlacement PlacementOf(const std::string& key, const QRect& geometry) {
    return {key, platform::PixelsToTwipsX(geometry.x()), platform::PixelsToTwipsY(geometry.y()),
            platform::PixelsToTwipsX(geometry.width()), platform::PixelsToTwipsY(geometry.height()), -1};
}

// The toolbar pictures, from the platform's standard set.
QIcon ToolbarPicture(const QStyle& style, int picture) {
    static const QStyle::StandardPixmap pixmaps[] = {
        QStyle::SP_ArrowUp,              // 1 centre
        QStyle::SP_FileIcon,             // 2 new user data
        QStyle::SP_FileDialogNewFolder,  // 3 new borders
        QStyle::SP_DialogOpenButton,     // 4 open user data
        QStyle::SP_DirOpenIcon,          // 5 open borders
        QStyle::SP_DialogSaveButton,     // 6 save user data
        QStyle::SP_DriveFDIcon,          // 7 save borders
        QStyle::SP_TitleBarNormalButton, // 8 create borders
        QStyle::SP_ComputerIcon,         // 9 build
        QStyle::SP_DialogApplyButton,    // 10 waypoints
        QStyle::SP_ArrowRight,           // 11 route
        QStyle::SP_DialogYesButton,      // 12 icons
        QStyle::SP_FileDialogDetailedView,  // 13 categories
        QStyle::SP_MessageBoxQuestion,   // 14 estimate
    };
    if (picture < 1 || picture > 14) {
        return {};
    }
    return style.standardIcon(pixmaps[picture - 1]);
}

// An undo record: the user data, and for a border operation the borders too.
class ShellUndoStep : public UndoStep {
public:
    ShellUndoStep(GPSData& document, BorderLibrary& borders, int16_t kind, std::function<void()> borders_restored)
        : data_(document), borders_(borders), restored_(std::move(borders_restored)) {
        data_.SetMapOperation(kind);
        if (kind != 0) {
            shapes_ = ReadBorders(borders_);
        }
    }
    [[nodiscard]] int16_t MapOperation() const override { return data_.MapOperation(); }
    void Undo() override {
        data_.Undo();
        if (data_.MapOperation() != 0) {
            RestoreBorders(borders_, shapes_);
            if (restored_) {
                restored_();
            }
        }
    }

private:
    UndoObject data_;
    BorderLibrary& borders_;
    std::vector<BorderShape> shapes_;
    std::function<void()> restored_;
};

// The user-data document, with the units file that lies beside the program.
std::unique_ptr<GPSData> NewUserDataDocument(const std::string& program_folder) {
    return std::make_unique<GPSData>(program_folder.empty() ? std::string() : program_folder + "/GPS.INI");
}

}  // namespace

FrmMain::FrmMain(ShellServices services, SingleInstance* instance)
    : services_(std::move(services)),
      instance_(instance),
      mdi_(new QMdiArea(this)),
      dlgCommonDialog_(new platform::CommonDialog(this, "dlgCommonDialog")),
      documents_(OpenDocuments::Hooks{[this](int16_t kind) { return MakeUndoStep(kind); },
                                      [this] { UpdateUndoMenus(); },
                                      [this] {
                                          if (user_data_) {
                                              user_data_->mnuFileSaveGPSData_Click();
                                          }
                                      },
                                      [this] {
                                          if (documents_.Map().FileName() != "Untitled") {
                                              mnuFileSave_Click();
                                          } else {
                                              mnuFileSaveAs_Click();
                                          }
                                      },
                                      [this] { mnuMapModeCenter_Click(); },
                                      [this](bool locked) { LockEditing(locked); }, [this] { return Running(); },
                                      [this] { return unloaded_; }, [this] { return EditorsOpen && EditorsOpen(); }}) {
    setObjectName("frmMain");
    // The work on the documents that a replacement ends: an edit on the map,
    // and a row of a list being renamed in place (committed); and the work
    // that ends by itself, which nothing may replace them in the middle of: a
    // GPS data file that the control reads or writes, and a transfer with a
    // unit.
    documents_.AddWork({[this] { return master_map_ != nullptr && master_map_->EditUnderWay(); },
                        [this] { master_map_->EndEdit(); }});
    documents_.AddWork({[this] { return InlineEditor() != nullptr; }, [this] { EndInlineEdit(); }});
    documents_.AddWork(
        {[this] { return user_data_ && user_data_->UsrFiles() != nullptr && user_data_->UsrFiles()->Busy(); }, {}});
    documents_.AddWork({[this] { return transfers_ && transfers_->Engine().Running(); }, {}});
    setWindowTitle(QString::fromUtf8(kApplicationTitle.data(), static_cast<int>(kApplicationTitle.size())));
    platform::SetApplicationTitle(std::string(kApplicationTitle));
    mdi_->setObjectName("MDIClient");
    setCentralWidget(mdi_);
    // The smallest size the frame can be dragged to.
    setMinimumSize(platform::TwipsToPixelsX(kMinWidthTwips), platform::TwipsToPixelsY(kMinHeightTwips));
    if (!services_.End) {
        services_.End = [] { QCoreApplication::exit(0); };
    }
    borders_ = services_.borders ? services_.borders : std::shared_ptr<BorderLibrary>(MakeCarvelLibrary(services_.border_library));
    master_map_ = services_.master_map;
    documents_.SetGPS(NewUserDataDocument(services_.program_folder));
    documents_.SetMap(services_.map_document ? services_.map_document(*this)
                                             : std::make_unique<BorderDocument>(borders_.get()));
    BuildMenus();
    BuildToolbar();
    BuildStatusBar();
    if (services_.all_menus) {
        ShowAllCommands();
    }
    ConnectMenuCommands();
}

FrmMain::~FrmMain() {
    // Children that go after the window's own members may run the event
    // loop on their way out; the clock must not tick into panels gone by then.
    clock_->stop();
    if (UnloadChildWindows) {
        UnloadChildWindows();
    }
    master_map_->Form_Unload();
    LetGoOfTheProgram();
    // Child windows still here go with the window's widgets, after its
    // members: they must not report to the list of children any more.
    for (const ChildWindow& child : children_) {
        QObject::disconnect(child.window, nullptr, this, nullptr);
    }
}

void FrmMain::BuildMenus() {
    BuildMenuTree(*this);
    // The menu bar takes the caption keys of its hidden menus as well: a key
    // that a hidden menu shares with a shown one would reach the hidden one
    // every other press (the hidden Color menu and Communications share C).
    menuBar()->installEventFilter(this);
    // The recent files are elements of a menu array that begins with one
    // hidden separator just above Exit.
    recent_actions_.push_back(Item("mnuFileArray(0)"));
    recent_actions_.front()->setSeparator(true);
    QObject::connect(recent_actions_.front(), &QAction::triggered, this, [this] { mnuFileArray_Click(0); });
}

void FrmMain::ShowAllCommands() {
    static const char* const items[] = {"mnuFileNew",
                                        "mnuFileOpen",
                                        "mnuFileSave",
                                        "mnuFileSaveAs",
                                        "mnuFileMapFileDataSeperator",
                                        "mnuFileMerge",
                                        "mnuMapModeCreateBorder",
                                        "mnuMapModePolyLine",
                                        "mnuMapModeSeperator1",
                                        "mnuMapEstimate",
                                        "mnuMapBuildMap",
                                        "mnuSerial",
                                        "mnuHelpControlSeparator",
                                        "mnuHelpControlAbout",
                                        "mnuHelpControlProperties"};
    for (const char* name : items) {
        if (QAction* item = Item(name)) {
            item->setVisible(true);
        }
    }
    for (const char* key : {"newborder", "openborder", "saveborder", "create", "map", "cartridgeestimate"}) {
        Button(key)->setVisible(true);
    }
}

void FrmMain::BuildToolbar() {
    tlbTools_ = addToolBar("Toolbar");
    tlbTools_->setObjectName("tlbTools");
    tlbTools_->setMovable(false);
    for (const ToolbarButtonRow& entry : ToolbarButtons()) {
        QAction* button = nullptr;
        const std::string key = entry.key;
        if (key.empty()) {
            button = tlbTools_->addSeparator();
        } else {
            button = tlbTools_->addAction(ToolbarPicture(*style(), entry.picture), Q(entry.tooltip));
            button->setToolTip(Q(entry.tooltip));
            button->setCheckable(true);
            QObject::connect(button, &QAction::triggered, this, [this, key] {
                // The pressed look belongs to the program, not to the click.
                Button(key)->setChecked(!Button(key)->isChecked());
                tlbTools_ButtonClick(key);
            });
        }
        button->setObjectName(Q("tlbTools:" + key));
        button->setData(Q(key));
        button->setVisible(entry.shown);
    }
    Button("center")->setChecked(true);
}

void FrmMain::BuildStatusBar() {
    sbStatus_ = statusBar();
    sbStatus_->setObjectName("sbStatus");
    auto* strip = new PanelStrip(sbStatus_);
    strip->setObjectName("sbStatusPanels");
    int number = 1;
    for (const StatusPanelRow& entry : StatusPanels()) {
        auto* panel = new QLabel(strip);
        panel->setObjectName(Q("sbStatus:" + std::to_string(number)));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setToolTip(Q(entry.tooltip));
        // Panel 5 is the clock, which stays whole; panel 4, the status text,
        // widens for a long text into the empty panel 6.
        strip->Add(panel, platform::TwipsToPixelsX(entry.width_twips), platform::TwipsToPixelsX(entry.min_width_twips),
                   number != 5, number == 4);
        panels_.push_back(panel);
        ++number;
    }
    sbStatus_->addPermanentWidget(strip, 1);
    clock_ = new QTimer(this);
    const auto tick = [this] {
        panels_[4]->setText(QTime::currentTime().toString("h:mm"));
        ReportRefusedLinks();
        ListenAgain();
    };
    QObject::connect(clock_, &QTimer::timeout, this, tick);
    tick();
    clock_->start(1000);
}

void FrmMain::ReportRefusedLinks() {
    const uint32_t refused = control_.LinksRefused();
    if (refused <= links_refused_ || !Running()) {
        return;
    }
    DebugTrace("A unit was refused a link: all links are in use");
    // Counted from the box's opening: a box already up only changes its count.
    if (refused_box_ == nullptr) {
        links_refused_told_ = 0;
    }
    links_refused_told_ += refused - links_refused_;
    links_refused_ = refused;
    const std::string text =
        (links_refused_told_ == 1 ? std::string("A unit asked to link and was refused")
                                  : std::to_string(links_refused_told_) + " times a unit asked to link and was refused") +
        ": all 20 links are in use.\r\nIt can link once another unit leaves.";
    if (refused_box_ != nullptr) {
        refused_box_->setText(Q(text));
        return;
    }
    // Not modal and shown without taking the keyboard: a peer that asks
    // again and again keeps no box in front of the user's work.
    auto* box = new QMessageBox(QMessageBox::Warning, "Communications Error", Q(text), QMessageBox::Ok, this);
    box->setObjectName("RefusedLinksBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    refused_box_ = box;
    box->show();
}

QWidget* FrmMain::RefusedLinksBox() const {
    return refused_box_.data();
}

void FrmMain::ListenAgain() {
    if (!listen_again_ || unloaded_ || control_.Control() == nullptr) {
        return;
    }
    std::string error;
    if (control_.StartListening(services_.link_listen_port, error)) {
        listen_again_ = false;
        link_listen_error_.clear();
        DebugTrace("Listening for units");
    }
}

void FrmMain::HoldMessagesWhileStarting() {
    starting_ = true;
}

void FrmMain::StartFinished() {
    starting_ = false;
    started_ = true;
    if (!kept_messages_.empty()) {
        ShowKeptMessagesAtRest();
    }
}

void FrmMain::ShowKeptMessagesAtRest() {
    if (message_timer_ == nullptr) {
        // Looked at again and again, as a handed-over line is: a dialog may
        // stay up for as long as the user likes.
        message_timer_ = new QTimer(this);
        message_timer_->setInterval(100);
        QObject::connect(message_timer_, &QTimer::timeout, this, [this] { ShowKeptMessages(); });
    }
    message_timer_->start();
}

void FrmMain::ShowKeptMessages() {
    if (kept_messages_.empty() || unloaded_) {
        message_timer_->stop();
        return;
    }
    if (!documents_.AtRest()) {
        return;
    }
    const KeptMessage message = kept_messages_.front();
    kept_messages_.pop_front();
    DebugTrace("Message: " + message.title);
    (void)platform::MsgBox(message.text, message.style, message.title);
}

void FrmMain::Tell(const std::string& text, int32_t style, const std::string& title) {
    if (starting_) {
        kept_messages_.push_back({text, style, title});
        return;
    }
    (void)platform::MsgBox(text, style, title);
}

void FrmMain::TellAtRest(const std::string& text, int32_t style, const std::string& title) {
    kept_messages_.push_back({text, style, title});
    if (!starting_) {
        ShowKeptMessagesAtRest();
    }
}

void FrmMain::ConnectMenuCommands() {
    handlers_ = {
        {"mnuFileExit", [this] { mnuFileExit_Click(); }},
        {"mnuFileNew", [this] { mnuFileNew_Click(); }},
        {"mnuFileOpen", [this] { mnuFileOpen_Click(); }},
        {"mnuFileMerge", [this] { mnuFileMerge_Click(); }},
        {"mnuFileSave", [this] { mnuFileSave_Click(); }},
        {"mnuFileSaveAs", [this] { mnuFileSaveAs_Click(); }},
        {"mnuFileResetConfig", [this] { mnuFileResetConfig_Click(); }},
        {"mnuEditUndo", [this] { mnuEditUndo_Click(); }},
        {"mnuEditRedo", [this] { mnuEditRedo_Click(); }},
        {"mnuViewToolbar", [this] { mnuViewToolbar_Click(); }},
        {"mnuViewStatusbar", [this] { mnuViewStatusbar_Click(); }},
        {"mnuMapModeCenter", [this] { mnuMapModeCenter_Click(); }},
        {"mnuPrintSetup",
         [this] {
             // Every set-up starts from landscape; the choice stays in the
             // dialog control for the map prints that follow.
             platform::CommonDialog& dialog = *dlgCommonDialog_;
             dialog.DialogTitle = "Print Setup";
             dialog.Flags = platform::cdlPDPrintSetup | platform::cdlPDNoPageNums | platform::cdlPDHidePrintToFile;
             dialog.Orientation = platform::cdlLandscape;
             (void)dialog.ShowPrinter();
             dialog.DialogTitle.clear();
         }},
        {"mnuHelpItem(0)", [this] { (void)OpenHelpTopics(services_.program_folder); }},
        {"mnuSerialUpdateUnitSoftware",
         [this] {
             (void)UpdateUnitSoftware(Globals().MapDataDrive, documents_.GPS().UpdatePostfix(),
                                      platform::CurrentDrives(), [this] { RunCommand("mnuGPSDisconnect"); });
         }},
        {"mnuHelpItem(2)", [this] { (void)ShowAbout(this); }},
        {"mnuHelpControlAbout",
         [this] {
             if (qp::IQuillane* quillane = control_.Control()) {
                 quillane->AboutBox();
             }
         }},
        {"mnuHelpControlProperties",
         [this] {
             if (qp::IQuillane* quillane = control_.Control()) {
                 if (!platform::Succeeded(quillane->DoVerb(platform::OLEIVERB_PROPERTIES))) {
                     (void)platform::MsgBox("The control has no property page to show.", platform::vbInformation,
                                            "Properties");
                 }
             }
         }},
    };
    for (const MenuRow& menu : MainMenuTree()) {
        for (const MenuItemRow& entry : menu.items) {
            const std::string name = entry.name;
            QAction* action = Item(name);
            if (action == nullptr || name.rfind("mnuFileArray", 0) == 0) {
                continue;
            }
            QObject::connect(action, &QAction::triggered, this, [this, name, action] {
                // A check mark belongs to the command, not to the click.
                if (action->isCheckable()) {
                    action->setChecked(!action->isChecked());
                }
                RunCommand(name);
            });
        }
    }
}

Connection* FrmMain::GPSConnection() const {
    return gps_connection_ ? &gps_connection_->GPSConnection() : nullptr;
}

QAction* FrmMain::Item(const std::string& name) const {
    return findChild<QAction*>(Q(name));
}

QAction* FrmMain::Button(const std::string& key) const {
    return tlbTools_->findChild<QAction*>(Q("tlbTools:" + key));
}

std::string FrmMain::PanelText(int panel) const {
    return panel >= 1 && panel <= static_cast<int>(panels_.size()) ? panels_[panel - 1]->text().toStdString()
                                                                   : std::string();
}

void FrmMain::SetPanel(int panel, const std::string& text) {
    QLabel* label = panels_[static_cast<size_t>(panel - 1)];
    label->setText(Q(text));
    if (auto* strip = dynamic_cast<PanelStrip*>(label->parentWidget())) {
        strip->Relayout();
    }
}

void FrmMain::SetClickHandler(const std::string& item, std::function<void()> handler) {
    handlers_[item] = std::move(handler);
}

void FrmMain::RunCommand(const std::string& item) {
    // While a file loads the documents are not there to edit: what would
    // replace them waits for the load, and what works on them is refused.
    // What works on the windows alone runs.
    if (documents_.Loading() && !kCommandsDuringALoad.contains(item)) {
        if (kCommandsAfterALoad.contains(item)) {
            documents_.WhenFree([this, item] { RunCommand(item); });
        } else {
            (void)documents_.RefuseEditWhileLoading();
        }
        return;
    }
    const auto found = handlers_.find(item);
    if (found != handlers_.end() && found->second) {
        // Copied: a command may replace its own handler.
        const std::function<void()> handler = found->second;
        handler();
    }
}

void FrmMain::tlbTools_ButtonClick(const std::string& key) {
    if (key.empty()) {
        return;
    }
    for (const ToolbarButtonRow& entry : ToolbarButtons()) {
        if (key == entry.key) {
            RunCommand(entry.runs);
            return;
        }
    }
}

void FrmMain::mnuViewToolbar_Click() {
    SetToolbarVisible(!ToolbarVisible());
    if (AutoArrangeChecked()) {
        RunCommand("mnuWindowArrangeWindows");
    }
}

void FrmMain::mnuViewStatusbar_Click() {
    SetStatusbarVisible(!StatusbarVisible());
    if (AutoArrangeChecked()) {
        RunCommand("mnuWindowArrangeWindows");
    }
}

void FrmMain::EnableButtons() {
    static const char* const mode_items[] = {"mnuMapModeCenter",   "mnuMapModeCreateBorder", "mnuMapModePolyLine",
                                             "mnuMapModeDropWpts", "mnuMapModeDropRteWpts",  "mnuMapModeDropIcns"};
    for (const char* name : mode_items) {
        Item(name)->setChecked(false);
    }
    switch (view_.Mode) {
        case 0: Item("mnuMapModeCenter")->setChecked(true); break;
        case 1:
        case 2: Item("mnuMapModeCreateBorder")->setChecked(true); break;
        case 3: Item("mnuMapModeDropWpts")->setChecked(true); break;
        case 4: Item("mnuMapModeDropRteWpts")->setChecked(true); break;
        case 5: Item("mnuMapModeDropIcns")->setChecked(true); break;
        default: break;
    }
    const bool borders = borders_->TGetNumPolygons() > 0;
    SetEnabled(Button("map"), borders);
    SetEnabled(Button("cartridgeestimate"), borders);
    SetEnabled(Item("mnuMapBuildMap"), borders);
    SetEnabled(Item("mnuMapEstimate"), borders);

    const bool connected = link_.Connected;
    const bool lpt = link_.LPTPortOpen;
    SetEnabled(Item("mnuTransferData"), lpt || connected);
    SetEnabled(Button("transferdata"), lpt || connected);
    SetEnabled(Item("mnuGPSConnect"), !connected);
    SetEnabled(Item("mnuGPSDisconnect"), connected);
    SetEnabled(Item("mnuGPSMMC"), !lpt);
    SetEnabled(Item("mnuGPSMMCDisconnect"), lpt);
    SetEnabled(Button("disconnect"), connected);
    SetEnabled(Button("connect"), !connected);
    SetEnabled(Button("mmcconnect"), !lpt);
    SetEnabled(Button("mmcdisconnect"), lpt);

    const bool device_present = master_map_->DeviceCount() > 0 || master_map_->FlashSectionCount() > 0;
    const bool built = !documents_.Map().CartridgeFileName().empty();
    SetEnabled(Item("mnuGPSEraseSection"), device_present);
    SetEnabled(Item("mnuUploadMap"), built && device_present);
    SetEnabled(Button("download"), built && device_present);
    SetEnabled(Button("downloadalt"), built && device_present);
    SetEnabled(Button("savemap"), built);
    SetEnabled(Item("mnuFileSaveBuiltMap"), built);

    Item("mnuGPSFormatDevice")->setVisible(true);
    SetEnabled(Item("mnuGPSFormatDevice"), lpt || connected);
    Item("mnuGPSEraseSection")->setText("&Erase File");
    master_map_->ClearFlashSections();

    if (connected) {
        const Connection* unit = GPSConnection();
        SetPanel(2, unit != nullptr ? unit->LinkName() : "COM" + std::to_string(link_.ComPort));
        StatusText(documents_.GPS().ProductName);
    } else if (lpt) {
        SetPanel(2, "Parallel port open");
        StatusText("");
    } else {
        SetPanel(2, "Not connected");
        StatusText("Ready to connect");
    }
    if (built) {
        SetPanel(1, "Map size: " + FormatMegabytes(documents_.Map().CartridgeFileLen()) + " MB");
    } else if (EstimatedMapSize > 0) {
        SetPanel(1, "Map not built");
    }
    WindowEvents_ModeChange();
}

void FrmMain::StatusText(const std::string& NewStatusText) {
    SetPanel(4, NewStatusText);
    if (ConnectStatusText) {
        ConnectStatusText(NewStatusText);
    }
}

std::string FrmMain::SetCursorPosition(int32_t X, int32_t Y) {
    const int32_t format = position_format_;
    if (format == 1) {
        SetPanel(3, "");
    } else if (format == 5) {
        SetPanel(3, FormatLongitude(X, format) + "  " + FormatLatitude(Y, format));
    } else {
        SetPanel(3, FormatLatitude(Y, format) + "  " + FormatLongitude(X, format));
    }
    return PanelText(3);
}

void FrmMain::ToolbarButton(const std::string& ButtonKey) {
    for (QAction* button : tlbTools_->actions()) {
        const std::string key = button->data().toString().toStdString();
        button->setChecked(!ButtonKey.empty() && key == ButtonKey);
    }
}

void FrmMain::WindowEvents_ModeChange() {
    // Moving a picked object is part of centre mode.
    static const char* const keys[] = {"center", "create", "polyline", "dropwpt", "droprtewpt",
                                       "dropicn", "center", "center"};
    ToolbarButton(view_.Mode >= 0 && view_.Mode <= 7 ? keys[view_.Mode] : "");
    if (view_.Mode != 4 && documents_.GPS().EditingRoute() != nullptr) {
        documents_.GPS().SetEditingRoute(nullptr);
    }
}

void FrmMain::mnuMapModeCenter_Click() {
    tlbTools_->update();
    ToolbarButton("center");
    if (MapModeSetter) {
        MapModeSetter(0);
    } else {
        view_.Mode = 0;
    }
    EnableButtons();
}

void FrmMain::SetPositionFormat(int32_t format) {
    position_format_ = format;
    documents_.GPS().SetPositionFormat(format);
}

// ---- The undo stack.

std::unique_ptr<UndoStep> FrmMain::MakeUndoStep(int16_t MapOperation) {
    return std::make_unique<ShellUndoStep>(documents_.GPS(), *borders_, MapOperation, [this] {
        master_map_->picMapView_Paint();
        EnableButtons();
    });
}

void FrmMain::UpdateUndoMenus() {
    const UndoMenuState& menus = documents_.UndoMenus();
    Item("mnuEditUndo")->setText(Q(menus.UndoCaption));
    SetEnabled(Item("mnuEditUndo"), menus.UndoEnabled);
    Item("mnuEditRedo")->setText(Q(menus.RedoCaption));
    SetEnabled(Item("mnuEditRedo"), menus.RedoEnabled);
}

void FrmMain::PushUndoOperation(int16_t MapOperation, const std::string& description) {
    documents_.PushUndoOperation(MapOperation, description);
}

void FrmMain::PerformUndoOperation() {
    documents_.PerformUndoOperation();
}

void FrmMain::PerformRedoOperation() {
    documents_.PerformRedoOperation();
}

void FrmMain::ClearUndoStack() {
    documents_.ClearUndoStack();
}

namespace {

// Whether a list is editing one of its items in place. The view keeps its
// state to itself and its subclasses: it is read through one.
struct ItemViewState : QAbstractItemView {
    using QAbstractItemView::state;
    static constexpr State kEditing = EditingState;
};

bool Editing(const QAbstractItemView& view) {
    return (view.*&ItemViewState::state)() == ItemViewState::kEditing;
}

}  // namespace

QWidget* FrmMain::InlineEditor() const {
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        if (Editing(*view)) {
            return view;
        }
    }
    return nullptr;
}

void FrmMain::LockEditing(bool locked) {
    // The lists, the editors and the map take no input; the menus ask the
    // documents themselves.
    if (locked) {
        focus_before_lock_ = QApplication::focusWidget();
        mdi_->setEnabled(false);
        return;
    }
    mdi_->setEnabled(true);
    if (focus_before_lock_ != nullptr && focus_before_lock_->isVisible()) {
        focus_before_lock_->setFocus();
    }
    focus_before_lock_ = nullptr;
}

void FrmMain::EndInlineEdit() {
    while (auto* view = static_cast<QAbstractItemView*>(InlineEditor())) {
        // The typed text is committed as Enter would commit it.
        QWidget* editor = view->indexWidget(view->currentIndex());
        if (editor == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        if (Editing(*view)) {
            return;
        }
    }
}

void FrmMain::mnuEditUndo_Click() {
    tlbTools_->update();
    PerformUndoOperation();
}

void FrmMain::mnuEditRedo_Click() {
    tlbTools_->update();
    PerformRedoOperation();
}

// ---- The recent files.

void FrmMain::UpdateMenu(const std::string& FileName) {
    const QCursor cursor = this->cursor();
    setCursor(Qt::WaitCursor);
    recent_.UpdateMenu(FileName);
    RecentFilesChanged();
    setCursor(cursor);
}

void FrmMain::RecentFilesChanged() {
    const std::vector<MenuArrayItem>& items = recent_.Items();
    QMenu* file = findChild<QMenu*>("mnuFile");
    QAction* exit = Item("mnuFileExit");
    while (recent_actions_.size() < items.size()) {
        const int index = static_cast<int>(recent_actions_.size());
        auto* action = new QAction(file);
        action->setObjectName(Q("mnuFileArray(" + std::to_string(index) + ")"));
        file->insertAction(exit, action);
        QObject::connect(action, &QAction::triggered, this, [this, index] { mnuFileArray_Click(index); });
        recent_actions_.push_back(action);
    }
    while (recent_actions_.size() > items.size()) {
        delete recent_actions_.back();
        recent_actions_.pop_back();
    }
    for (size_t i = 0; i < items.size(); ++i) {
        QAction* action = recent_actions_[i];
        // A caption "-" makes the element a separator line.
        const bool separator = items[i].Caption == "-";
        action->setSeparator(separator);
        action->setText(separator ? QString() : Q(items[i].Caption));
        action->setData(Q(items[i].Tag));
        action->setVisible(items[i].Visible);
        SetEnabled(action, items[i].Enabled);
    }
}

void FrmMain::mnuFileArray_Click(int Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= recent_.Count()) {
        return;
    }
    const std::string tag = recent_.Items()[static_cast<size_t>(Index)].Tag;
    if (tag.empty() || tag == "-") {
        return;
    }
    // A file that a load under way would replace opens once it has ended.
    documents_.WhenFree([this, tag] {
        const std::string kind = platform::LCase(tag.size() >= 3 ? tag.substr(tag.size() - 3) : tag);
        if (kind == "trv" || kind == "usr") {
            (void)documents_.Replace(DocumentKind::GPSData, nullptr, [&] {
                return user_data_ ? user_data_->OpenGPSDataFile(tag, false, false) : std::nullopt;
            });
            return;
        }
        (void)documents_.Replace(DocumentKind::MapBorders, nullptr, [&] {
            documents_.Map().ClearMap();
            documents_.Map().SetFileName(tag);
            LoadMapFile(documents_.Map().FileName(), false);
            documents_.Map().SetDirty(false);
            return OpenDocuments::Replacement(tag);
        });
    });
}

// ---- Settings and border files.

bool FrmMain::LoadMapFile(const std::string& FileName, bool Merge) {
    return ktv::LoadMapFile(*this, FileName, Merge);
}

bool FrmMain::SaveMapFile(const std::string& FileName, bool ConfigOnly) {
    if (const Connection* link = GPSConnection(); link != nullptr && ConfigOnly) {
        link_.ComPort = link->ComPort();
        link_.AutoSelectComPort = link->AutoSelectComPort;
        link_.LPTPort = link->LPTPort();
        link_.BaudRate = link->BaudRate();
    }
    return ktv::SaveMapFile(*this, FileName, ConfigOnly);
}

std::string FrmMain::AskMapFileName(bool save) {
    platform::CommonDialog& dialog = *dlgCommonDialog_;
    dialog.Flags = platform::cdlOFNOverwritePrompt | platform::cdlOFNHideReadOnly | platform::cdlOFNHelpButton;
    dialog.InitDir = DialogStartFolder(documents_.Map().MapPath(), DataFolder());
    dialog.DefaultExt = "qmp";
    dialog.FileName = documents_.Map().MapName();
    dialog.Filter = save ? "All Files (*.*)|*.*|Map Border Files (*.qmp)|*.qmp"
                         : "All Files (*.*)|*.*|Map Border File (*.qmp)|*.qmp";
    dialog.FilterIndex = 2;
    if (!(save ? dialog.ShowSave() : dialog.ShowOpen())) {
        return {};
    }
    return dialog.FileName;
}

void FrmMain::mnuFileNew_Click() {
    tlbTools_->update();
    (void)documents_.Replace(DocumentKind::MapBorders, nullptr, [this] {
        master_map_->Form_KeyPress(kEscapeKey);
        documents_.Map().ClearMap();
        view_.SetCorridorWidth(12000);
        master_map_->picMapView_Paint();
        return OpenDocuments::Replacement("");
    });
}

void FrmMain::mnuFileOpen_Click() {
    tlbTools_->update();
    std::string chosen;
    (void)documents_.Replace(
        DocumentKind::MapBorders,
        [&] {
            chosen = AskMapFileName(false);
            return !chosen.empty();
        },
        [&] {
            documents_.Map().ClearMap();
            documents_.Map().SetFileName(chosen);
            view_.ZoomedOutCompletely = false;
            LoadMapFile(documents_.Map().FileName(), false);
            documents_.Map().SetDirty(false);
            return OpenDocuments::Replacement(chosen);
        });
}

void FrmMain::mnuFileMerge_Click() {
    tlbTools_->update();
    // The borders as they are now become the undo step, before the dialog.
    PushUndoOperation(kMapOperation, "Merge Map");
    const std::string chosen = AskMapFileName(false);
    if (chosen.empty()) {
        return;
    }
    LoadMapFile(chosen, true);
}

void FrmMain::mnuFileSave_Click() {
    tlbTools_->update();
    ToolbarButton("center");
    const std::string name = documents_.Map().FileName();
    if (!name.empty() && name != "Untitled") {
        // A failed save leaves the document changed, so a close can stop.
        if (SaveMapFile(name, false)) {
            documents_.Map().SetDirty(false);
        }
    } else {
        mnuFileSaveAs_Click();
    }
    mnuMapModeCenter_Click();
}

void FrmMain::mnuFileSaveAs_Click() {
    tlbTools_->update();
    const std::string chosen = AskMapFileName(true);
    if (chosen.empty()) {
        return;
    }
    // A save that fails leaves the document named as it was.
    const std::string name = documents_.Map().FileName();
    const std::string header = documents_.Map().HeaderText();
    documents_.Map().SetHeaderText("");
    documents_.Map().SetFileName(chosen);
    if (SaveMapFile(documents_.Map().FileName(), false)) {
        documents_.Map().SetDirty(false);
    } else {
        documents_.Map().SetFileName(name);
        documents_.Map().SetHeaderText(header);
    }
}

void FrmMain::mnuFileResetConfig_Click() {
    tlbTools_->update();
    (void)documents_.Replace(DocumentKind::MapBorders, nullptr, [this] {
        ReadDefaults();
        return OpenDocuments::Replacement(documents_.Map().FileName());
    });
}

void FrmMain::ReadDefaults() {
    documents_.Map().ClearMap();
    const bool was_maximized = (windowState() & Qt::WindowMaximized) != 0;
    // The defaults are read as into a minimized window, so that their sizes
    // apply whatever state the window was in. The window manager is not asked
    // to iconify it: it would do so after the file had given the window its
    // state back, and leave it iconified where nobody sees it. The original
    // settings are the first run's under the defaults': the first run's size
    // where the defaults give none.
    reading_as_minimized_ = true;
    // Arranged once, at the end.
    const bool suspended = arrange_suspended_;
    arrange_suspended_ = true;
    SetHeight(kFirstRunHeight);
    SetWidth(kFirstRunWidth);
    arrange_suspended_ = suspended;
    LoadMapFile(services_.program_folder + "/default.ini", false);
    reading_as_minimized_ = false;
    SetFormLeft(ScreenWidth() / 2 - FormWidth() / 2);
    SetFormTop(ScreenHeight() / 2 - FormHeight() / 2);
    if (was_maximized && !(windowState() & Qt::WindowMaximized)) {
        // The window manager gives a window it no longer maximizes the size
        // and place it had before: those of the defaults are asked for again
        // once it has.
        pending_normal_place_ = QRect(normal_place_, QSize(platform::TwipsToPixelsX(Width()),
                                                           platform::TwipsToPixelsY(Height())));
    }
    documents_.Map().SetDirty(false);
    if (AutoArrangeChecked()) {
        RunCommand("mnuWindowArrangeWindows");
    }
}

// ---- SettingsHost.

int16_t FrmMain::WindowState() const {
    if (reading_as_minimized_) {
        return 1;
    }
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) {
        return 1;
    }
    return (state & Qt::WindowMaximized) ? 2 : 0;
}

void FrmMain::SetWindowState(int16_t state) {
    reading_as_minimized_ = false;
    setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

namespace {

// A size in twips as a whole number, rounded: no larger than a window can be,
// so that no value converts out of an int's range.
int32_t WholeSizeTwips(float twips) {
    if (std::isnan(twips)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(platform::RoundHalfEven(twips), -kMostWindowTwips, kMostWindowTwips));
}

// The room the screens give a window, in pixels: the available area of the
// screens of the desktop it is on, less the frame the window manager drew
// around the window where it has. A size or place that a setting gives is
// held to it as it is applied: a window larger than every screen shows the
// user nothing of its own, and one of the largest size cannot be drawn.
QRect ScreensRoom(const QWidget& window) {
    const QScreen* on = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    const QRect room = on != nullptr ? on->availableVirtualGeometry() : QRect(0, 0, 1024, 768);
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return room.adjusted(inside.left() - frame.left(), inside.top() - frame.top(), inside.right() - frame.right(),
                         inside.bottom() - frame.bottom());
}

// A place of the window in the room, with as much of the window in it as
// its size lets.
QPoint PlaceInRoom(const QWidget& window, QPoint place) {
    const QRect room = ScreensRoom(window);
    return {std::clamp(place.x(), room.left(), std::max(room.left(), room.left() + room.width() - window.width())),
            std::clamp(place.y(), room.top(), std::max(room.top(), room.top() + room.height() - window.height()))};
}

}  // namespace

void FrmMain::SetFormHeight(float twips) {
    SetHeight(std::min(WholeSizeTwips(twips), platform::PixelsToTwipsY(ScreensRoom(*this).height())));
}

void FrmMain::SetFormWidth(float twips) {
    SetWidth(std::min(WholeSizeTwips(twips), platform::PixelsToTwipsX(ScreensRoom(*this).width())));
}

float FrmMain::FormTop() const {
    return static_cast<float>(platform::PixelsToTwipsY(NormalPlace().y()));
}

void FrmMain::SetFormTop(float twips) {
    MoveNormalPlace(PlaceInRoom(*this, {NormalPlace().x(), platform::TwipsToPixelsY(twips)}));
}

float FrmMain::FormLeft() const {
    return static_cast<float>(platform::PixelsToTwipsX(NormalPlace().x()));
}

void FrmMain::SetFormLeft(float twips) {
    MoveNormalPlace(PlaceInRoom(*this, {platform::TwipsToPixelsX(twips), NormalPlace().y()}));
}

QPoint FrmMain::NormalPlace() const {
    // The place of the window inside its frame: what the window manager keeps
    // where it was asked for, whatever frame it draws around it. Before the
    // window shows, and while it is maximized, the place it has in its normal state.
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    return normal && isVisible() ? geometry().topLeft() : normal_place_;
}

void FrmMain::MoveNormalPlace(QPoint place) {
    // A move ends a maximized state, and the settings give the place of the
    // window in its normal state after its state: a window that they
    // maximized stays so, and the lists they reopen go into the room it has
    // maximized.
    const Qt::WindowStates state = windowState();
    normal_place_ = place;
    setGeometry(QRect(place, size()));
    if (windowState() != state) {
        setWindowState(state);
    }
}

void FrmMain::KeepTitleBarOnScreen() {
    // Once the window manager has framed the window: a place kept for the
    // window itself can put the frame's title bar above the screen.
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    auto looks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer, looks] {
        constexpr int kLooks = 100;  // five seconds
        const QRect frame = frameGeometry();
        const bool framed = isVisible() && frame != geometry();
        if (!framed && ++*looks < kLooks) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        const QScreen* on = screen();
        if (!framed || on == nullptr || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
            return;
        }
        const int above = on->availableGeometry().top() - frame.top();
        if (above > 0) {
            MoveNormalPlace(geometry().topLeft() + QPoint(0, above));
        }
    });
    timer->start();
}

void FrmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        normal_place_ = geometry().topLeft();
    }
}

float FrmMain::ScreenWidth() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return static_cast<float>(platform::PixelsToTwipsX(screen != nullptr ? screen->geometry().width() : 1024));
}

float FrmMain::ScreenHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return static_cast<float>(platform::PixelsToTwipsY(screen != nullptr ? screen->geometry().height() : 768));
}

bool FrmMain::ToolbarVisible() const {
    return !tlbTools_->isHidden();
}

void FrmMain::SetToolbarVisible(bool visible) {
    tlbTools_->setVisible(visible);
    Item("mnuViewToolbar")->setChecked(visible);
}

bool FrmMain::StatusbarVisible() const {
    return !sbStatus_->isHidden();
}

void FrmMain::SetStatusbarVisible(bool visible) {
    sbStatus_->setVisible(visible);
    Item("mnuViewStatusbar")->setChecked(visible);
}

bool FrmMain::MapLayersChecked() const {
    return Item("mnuViewMapLayers")->isChecked();
}

void FrmMain::SetMapLayersChecked(bool checked) {
    master_map_->SetLayersVisible(checked);
    Item("mnuViewMapLayers")->setChecked(checked);
}

bool FrmMain::FlashInformationChecked() const {
    return Item("mnuViewFlashInformation")->isChecked();
}

void FrmMain::SetFlashInformationChecked(bool checked) {
    Item("mnuViewFlashInformation")->setChecked(checked);
}

bool FrmMain::AutoArrangeChecked() const {
    return Item("mnuWindowAutoArrange")->isChecked();
}

void FrmMain::SetAutoArrangeChecked(bool checked) {
    Item("mnuWindowAutoArrange")->setChecked(checked);
}

std::optional<ChildPlacement> FrmMain::MasterMapPlace() const {
    // With Auto Arrange off the place is the user's, and the map's size sets
    // how wide a view it shows.
    if (map_subwindow_ == nullptr) {
        return std::nullopt;
    }
    return PlacementOf(kMasterMapKey,
                       map_subwindow_->isMaximized() ? mdi_->viewport()->rect() : map_subwindow_->geometry());
}

std::vector<ChildPlacement> FrmMain::ListWindows() const {
    std::vector<ChildPlacement> placements;
    for (const ChildWindow& child : children_) {
        if (IsListWindowKey(child.placement.Key)) {
            placements.push_back(PlacementOf(child.placement.Key, child.window->geometry()));
        }
    }
    return placements;
}

QRect FrmMain::KeptPlace(const ChildPlacement& placement) const {
    // A place kept by an earlier run is taken as far as it lies in the client
    // area, or in the main window while that is not laid out yet. A window
    // that the settings maximized has its normal size until the window
    // manager has framed it (after the settings are read and the windows
    // shown): its places are held to the screen it is maximized on.
    const bool laid_out = isVisible() && mdi_->viewport()->width() > 0 && mdi_->viewport()->height() > 0;
    QSize room = laid_out ? mdi_->viewport()->size() : size();
    if ((windowState() & Qt::WindowMaximized) && screen() != nullptr) {
        room = room.expandedTo(screen()->availableGeometry().size());
    }
    const int width = std::min(platform::TwipsToPixelsX(placement.Width), room.width());
    const int height = std::min(platform::TwipsToPixelsY(placement.Height), room.height());
    const int left = std::clamp(platform::TwipsToPixelsX(placement.Left), 0, std::max(room.width() - width, 0));
    const int top = std::clamp(platform::TwipsToPixelsY(placement.Top), 0, std::max(room.height() - height, 0));
    return {left, top, width, height};
}

void FrmMain::OpenChildWindow(const ChildPlacement& placement) {
    if (placement.Key == kMasterMapKey) {
        // Taken as the program starts; a window of no size has none.
        if (values_.InitializingPelorin && placement.Width > 0 && placement.Height > 0) {
            kept_map_place_ = placement;
        }
        return;
    }
    // The list and editor windows are the editors' own: without them nothing
    // opens, and neither does an editor whose record is gone.
    QWidget* form = ChildWindowOpener ? ChildWindowOpener(placement) : nullptr;
    if (form == nullptr) {
        return;
    }
    auto* window = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (window == nullptr) {
        window = mdi_->addSubWindow(form);
        LeaveKeysToTheMenus(*window);
    }
    // A window of no size takes the place a new one gets.
    if (placement.Width > 0 && placement.Height > 0) {
        window->setGeometry(KeptPlace(placement));
    }
    window->show();
    children_.push_back({window, placement});
    QObject::connect(window, &QObject::destroyed, this, [this, window] {
        std::erase_if(children_, [window](const ChildWindow& child) { return child.window == window; });
    });
}

void FrmMain::AfterLoad() {
    if (Connection* link = GPSConnection()) {
        link->SetComPort(link_.ComPort);
        link->AutoSelectComPort = link_.AutoSelectComPort;
        link->SetLPTPort(link_.LPTPort);
        link->SetBaudRate(link_.BaudRate);
    }
    master_map_->RefillLayerTree();
    EnableButtons();
    master_map_->Form_Resize();
    master_map_->picMapView_Paint();
}

void FrmMain::ShowFileError(const std::string& text) {
    Tell(text, platform::vbCritical, "File Error");
}

std::string& FrmMain::FieldSeparator() {
    return ktv::FieldSeparator();
}

// ---- Loading, sizing and closing.

void FrmMain::MDIForm_Load(FrmSplash* splash) {
    DebugTrace("Setting up drag accept");
    // Lists, printouts and editors write positions in this window's format,
    // and the control's own dialogs show over it.
    SetPositionFormatSource(this);
    platform::ShowControlDialogsOver(this);
    values_.InitializingPelorin = true;
    arrange_suspended_ = true;
    // Files dropped from the desktop open one by one, as if named on a command
    // line.
    platform::AcceptFileDrops(*this, [this](const std::vector<std::string>& files) {
        // Each through the door, once the one before has ended (a file that
        // the control loads ends later): what each open answers is not looked
        // at.
        for (const std::string& file : files) {
            documents_.WhenFree([this, file] {
                std::string name = file;
                (void)ExecuteCommand(name);
            });
        }
    });
    DebugTrace("Tagging window");
    if (instance_ != nullptr) {
        instance_->Listen([this](const std::vector<std::string>& arguments) { HandOver(arguments); });
    }
    DebugTrace("Loading strings");
    DebugTrace("Setting defaults");
    ktv::FieldSeparator() = "\t";
    values_.WAYPOINT_LIST_HEIGHT_PERCENT = 30;
    values_.ROUTE_WIDTH = 4650;
    values_.ROUTE_LIST_HEIGHT_PERCENT = 30;
    values_.ICON_WIDTH = 4650;
    values_.EDIT_DIALOG_SEPERATION = 500;
    values_.ICON_LIST_HEIGHT_PERCENT = 80;
    values_.InformationTop = static_cast<int32_t>(platform::RoundHalfEven(ScreenHeight() / 2.0 - 2000));
    values_.InformationLeft = static_cast<int32_t>(platform::RoundHalfEven(ScreenWidth() / 2.0 - 2000));
    values_.FindWhat.clear();
    values_.FindText.clear();
    ClearUndoStack();
    if (splash != nullptr) {
        splash->setParent(this, splash->windowFlags());
        splash->show();
    }
    DebugTrace("Initializing objects");
    view_ = ViewSettings{};
    documents_.SetGPS(NewUserDataDocument(services_.program_folder));
    documents_.SetMap(services_.map_document ? services_.map_document(*this)
                                             : std::make_unique<BorderDocument>(borders_.get()));
    DebugTrace("QuillaneEvents");
    if (!services_.control_library.empty() || !services_.program_folder.empty()) {
        std::string error;
        if (!control_.Create(services_.control_library, ControlProgramPath(services_.program_folder), error)) {
            DebugTrace(error);
            // The program goes on without maps and links; the user learns why.
            Tell("The map and unit control could not be loaded: " + error +
                     ".\r\nMaps, units and memory cards cannot be used until it is installed again.",
                 platform::vbCritical | platform::vbOKOnly, "Installation Error");
        } else if (!services_.allowed_link_peers.empty() &&
                   !control_.SetAllowedLinkPeers(services_.allowed_link_peers, error)) {
            // Links then stay limited to this machine.
            DebugTrace(error);
            Tell("The addresses allowed to link (KTV6_LINK_PEERS) were not taken: " + error +
                     ".\r\nUnits can link from this machine only.",
                 platform::vbCritical | platform::vbOKOnly, "Communications Error");
        }
        // Refusals before this window's start were another window's to report.
        links_refused_ = control_.LinksRefused();
        if (services_.link_listen_port != 0 && control_.Control() != nullptr) {
            std::string error;
            int32_t code = 0;
            if (!control_.StartListening(services_.link_listen_port, error, &code)) {
                DebugTrace(error);
                link_listen_error_ = error;
                // A port that another program holds is tried again until it
                // is free; any other failure stays.
                const bool held = code == EADDRINUSE;
                listen_again_ = held;
                Tell("Units cannot link in over TCP (KTV6_LINK_LISTEN): " + error + ".\r\n" +
                         (held ? "The program listens there as soon as the port is free."
                               : "The program will not listen there in this session."),
                     platform::vbExclamation | platform::vbOKOnly, "Communications Error");
            }
        }
    }
    DebugTrace("frmPelorin");
    DebugTrace("Waiting for flash to come up");
    if (services_.ReadLibraries) {
        services_.ReadLibraries();
    }
    if (qp::IQuillane* quillane = control_.Control()) {
        // The local data store may still hold a past session's records.
        quillane->DSDeleteAllWaypoints();
        quillane->DSDeleteAllIcons();
        quillane->DSDeleteAllRoutes();
        quillane->DSDeleteAllTrails();
    }
    DebugTrace("Requesting quillane updates");
    gps_connection_ = LinkCommands::ForMainWindow(*this);
    if (gps_connection_) {
        Connection& link = gps_connection_->GPSConnection();
        link.RequestUpdates();
        for (auto& [item, command] : gps_connection_->MenuCommands()) {
            SetClickHandler(item, std::move(command));
        }
    }
    DebugTrace("Updates requested");
    user_data_ = std::make_unique<UserDataCommands>(*this);
    if (gps_connection_) {
        transfers_ = std::make_unique<ktv::TransferSteps>(*this, gps_connection_->GPSConnection(),
                                                         gps_connection_->Control());
    }
    documents_.GPS().SetMaxNumGPSIconSymbols(42);
    view_.Mode = 0;
    CreateMasterMap();
    values_.InitializingPelorin = false;
    // The range that the last session left is in force. The first run's
    // range, applied on the way at whatever size the map had then, may have
    // zoomed the view out completely: that was no state of the session's,
    // and the map may come up at its real size before this, with no resize
    // after it to start the view again from the kept range.
    view_.ZoomedOutCompletely = false;
    view_.ZoomRange = values_.InitialZoomRange;
    master_map_->KeepZoomRangeInForce(values_.InitialZoomRange);
    KeepZoomRangeUntilDrawn(values_.InitialZoomRange);
    arrange_suspended_ = false;
    // With Auto Arrange off the master map comes back where the user left
    // it, and so at the size that set how wide a view it showed; without a
    // kept place, beside the lists.
    if (!AutoArrangeChecked()) {
        if (kept_map_place_) {
            map_subwindow_->setGeometry(KeptPlace(*kept_map_place_));
        } else if (PlaceMasterMap) {
            PlaceMasterMap();
        }
    }
    kept_map_place_.reset();
    MDIForm_Resize();
}

void FrmMain::KeepZoomRangeUntilDrawn(double range) {
    QWidget* map = map_subwindow_ != nullptr ? map_subwindow_->widget() : nullptr;
    if (map == nullptr || Globals().FirstFrameReady) {
        return;
    }
    kept_zoom_range_ = range;
    map->installEventFilter(this);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut && watched == menuBar()) {
        const QKeySequence key = static_cast<QShortcutEvent*>(event)->key();
        QAction* shown = nullptr;
        bool hidden = false;
        for (QAction* menu : menuBar()->actions()) {
            if (QKeySequence::mnemonic(menu->text()) != key) {
                continue;
            }
            if (!menu->isVisible()) {
                hidden = true;
            } else if (shown == nullptr) {
                shown = menu;
            }
        }
        if (hidden) {
            // The key goes to the shown menu that has it, every time.
            if (shown != nullptr) {
                menuBar()->setActiveAction(shown);
            }
            return true;
        }
    }
    if (event->type() == QEvent::Resize && kept_zoom_range_ && map_subwindow_ != nullptr &&
        watched == map_subwindow_->widget()) {
        if (Globals().FirstFrameReady) {
            // The map has been drawn at its real size: from now on a resize
            // keeps the view as it is.
            kept_zoom_range_.reset();
            watched->removeEventFilter(this);
        } else {
            // Before the map's own resize handler applies the range.
            view_.ZoomedOutCompletely = false;
            view_.ZoomRange = *kept_zoom_range_;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FrmMain::CreateMasterMap() {
    // The editors come before the settings, which reopen their windows.
    if (services_.editors) {
        services_.editors(*this);
    }
    // The master map's load reads the settings; its first frame, drawn by the
    // control, ends the splash.
    QWidget* map = master_map_->Form_Load(*this);
    map_subwindow_ = mdi_->addSubWindow(map);
    LeaveKeysToTheMenus(*map_subwindow_);
    map_subwindow_->setWindowTitle("Master Map");
    if (MasterMapAdded) {
        MasterMapAdded(*map);
    }
    show();
    KeepTitleBarOnScreen();
    // In its normal state beside the list windows that the settings opened,
    // where the arrangement of the child windows puts it; maximized only
    // where no such arrangement is.
    if (PlaceMasterMap) {
        map_subwindow_->showNormal();
    } else {
        map_subwindow_->showMaximized();
    }
    // Joining after them, the map would cover the windows the settings
    // opened where it meets them: they come in front of it, in the order
    // they opened, and the last of them is the active window.
    if (!children_.empty()) {
        mdi_->setActiveSubWindow(children_.back().window);
    }
    for (const ChildWindow& child : children_) {
        child.window->raise();
    }
}

void FrmMain::Initialize() {
    const std::string ini = SettingsPath();
    // A copy of the settings that an earlier run did not finish writing: the
    // file itself is what that run last wrote whole.
    RemoveUnfinishedSaveCopies(ini);
    const bool later_run = FileExists(ini);
    DebugTrace(later_run ? "Loading ini file" : "First time run");
    // A later run starts from the first run's settings too: what the user's
    // file lacks, cut short or damaged, keeps its default.
    SetHeight(kFirstRunHeight);
    SetWidth(kFirstRunWidth);
    SetPositionFormat(4);
    view_.PendrowsColor = 0;
    view_.RouteColor = 13;
    view_.TrailColor = 2;
    view_.ZoomRange = 10000;
    // The end of the load applies the zoom range kept while loading; without
    // this a first run would end up with a zoom range of 0.
    if (values_.InitializingPelorin) {
        values_.InitialZoomRange = view_.ZoomRange;
    }
    view_.Center(-5547312, 3491803);
    SetAutoArrangeChecked(true);
    link_.ComPort = 1;
    const std::string defaults = services_.program_folder + "/default.ini";
    if (FileExists(defaults)) {
        LoadMapFile(defaults, false);
    } else if (!later_run) {
        Tell("'Default.ini' file not found!", platform::vbCritical | platform::vbOKOnly, "Installation Error");
        master_map_->RefillLayerTree();
        EnableButtons();
    }
    if (later_run) {
        LoadMapFile(ini, false);
        return;
    }
    EnsureFolder(DataFolder());
    documents_.Map().SetMapPath(DataFolder());
    EnsureFolder(DataFolder());
    documents_.GPS().SetPath(DataFolder());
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

void FrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && pending_normal_place_ &&
        !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const QRect place = *pending_normal_place_;
        pending_normal_place_.reset();
        // After the window manager's own geometry for the state.
        QTimer::singleShot(0, this, [this, place] {
            resize(place.size());
            MoveNormalPlace(place.topLeft());
        });
    }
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
        if (values_.LoadedWindowState == 2 && (x() < 0 || y() < 0)) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen != nullptr) {
                const QRect area = screen->geometry();
                move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
            }
        }
    }
    if (!arrange_suspended_ && AutoArrangeChecked()) {
        RunCommand("mnuWindowArrangeWindows");
    }
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    // A GPS data file that the control reads or writes is done first: the
    // control it needs goes with the window. The close waits for it in the
    // main loop, not in a loop of its own: it may have come in while that
    // file's end showed its progress, and that end, below this call, could
    // not go on while it waited.
    if (user_data_ && user_data_->UsrFiles() != nullptr && user_data_->UsrFiles()->Busy()) {
        event->ignore();
        if (!close_when_file_done_) {
            close_when_file_done_ = true;
            auto* again = new QTimer(this);
            again->setInterval(20);
            QObject::connect(again, &QTimer::timeout, this, [this, again] {
                if (user_data_ && user_data_->UsrFiles() != nullptr && user_data_->UsrFiles()->Busy()) {
                    return;
                }
                again->stop();
                again->deleteLater();
                close_when_file_done_ = false;
                close();
            });
            again->start();
        }
        return;
    }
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
    // The documents close as another file would replace them: what was under
    // way on them ends before their save questions.
    documents_.EndWork();
    if (documents_.AbortMapDirty()) {
        Cancel = true;
    }
    if (!Cancel && documents_.AbortGPSDirty()) {
        Cancel = true;
    }
    // A second start handed its files over (while the questions were up, or
    // before, and they wait still): the program stays to open them, as that
    // start was told it would.
    if (!Cancel && documents_.HandedOverWaits()) {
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
    SaveMapFile(SettingsPath(), true);
    DebugTrace("Calling End");
    services_.End();
}

void FrmMain::MDIForm_Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    // The child windows go first; the master map's unload saves the settings.
    SaveMapFile(SettingsPath(), true);
    if (UnloadChildWindows) {
        UnloadChildWindows();
    }
    // The master map holds handles of the control (its canvas, the feature
    // under the pointer): it gives them back while the control is there.
    master_map_->Form_Unload();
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
    transfers_.reset();
    gps_connection_.reset();
    control_.Release();
    LetGoOfTheProgram();
    DebugTrace("Killing undo stack");
    documents_.ClearUndoStack();
    DebugTrace("Killing GPSData");
    user_data_.reset();
    documents_.SetGPS(NewUserDataDocument(services_.program_folder));
    DebugTrace("Calling End");
    services_.End();
}

void FrmMain::LetGoOfTheProgram() {
    SetPositionFormatSource(nullptr);
    platform::ShowControlDialogsOver(nullptr);
}

bool FrmMain::ExecuteCommand(std::string& FileName) {
    // The name of a file in this program's folder, or where a second start
    // named it, made whole: the document is that file wherever the program
    // runs on. A name that leads to nothing the program can read is refused
    // with the cause.
    const platform::DriveTable drives = platform::CurrentDrives();
    const std::string located = LocateFile(FileName, drives);
    const std::string named = AbsolutePath(located.empty() ? FileName : located);
    const std::string why = CannotOpenText(platform::HasDriveLetter(named) ? drives.ResolvePath(named) : named);
    if (located.empty() || !why.empty()) {
        Tell(why.empty() ? "The file " + named + " could not be opened." : why, platform::vbCritical, "File Error");
        return false;
    }
    FileName = named;
    switch (FileKindOf(FileName)) {
        case FileKind::MapBorders:
            return documents_.Replace(DocumentKind::MapBorders, nullptr, [&] {
                documents_.Map().ClearMap();
                documents_.Map().SetFileName(FileName);
                const QCursor cursor = this->cursor();
                setCursor(Qt::WaitCursor);
                platform::DoEvents();
                LoadMapFile(documents_.Map().FileName(), false);
                setCursor(cursor);
                documents_.Map().SetDirty(false);
                return OpenDocuments::Replacement(FileName);
            });
        case FileKind::UserData:
            return documents_.Replace(DocumentKind::GPSData, nullptr, [&] {
                return user_data_ ? user_data_->OpenGPSDataFile(FileName, false) : std::nullopt;
            });
        case FileKind::Unknown:
            break;
    }
    Tell("The file " + FileName +
             " could not be opened: the program opens map border files (.qmp) and GPS data files (.usr, .trv).",
         platform::vbCritical, "File Error");
    return false;
}

void FrmMain::OpenNamedFiles(const std::vector<std::string>& arguments, bool handed_over) {
    for (const std::string& file : NamedFiles(arguments)) {
        documents_.WhenAtRest(
            [this, file] {
                std::string name = file;
                (void)ExecuteCommand(name);
            },
            handed_over);
    }
}

void FrmMain::HandOver(const std::vector<std::string>& arguments) {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    // A dialog that is up stays in front of the window it belongs to.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    // The options and the files wait their turn together, behind what waited
    // before them.
    documents_.WhenAtRest(
        [this, arguments] {
            ReadCommandOptions(arguments, platform::CurrentDrives(), Globals());
            if (services_.ReadLibraries) {
                services_.ReadLibraries();
            }
            if (isMinimized()) {
                showNormal();
            }
        },
        true);
    OpenNamedFiles(arguments, true);
}

bool FrmMain::Running() const {
    return !unloaded_ && !starting_ && (started_ || Globals().FirstFrameReady);
}

}  // namespace ktv
