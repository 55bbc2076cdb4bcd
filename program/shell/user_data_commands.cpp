// The main window's user-data file commands, Edit and Insert menus, text
// imports and document event handlers.
#include "program/shell/user_data_commands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/conversions/text.h"
#include "platform/drives/drive_table.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "program/data/files_and_drives.h"
#include "program/link/card_user_data.h"
#include "program/shell/main_window.h"
#include "program/shell/text_import.h"

namespace ktv {

void RouteUserDataEvents(qp::QuillaneEventSink& events, ControlUsrFiles* usr, CardUserData* card) {
    const auto both = [usr, card](const auto& tell) {
        if (usr != nullptr) {
            tell(*usr);
        }
        if (card != nullptr) {
            tell(*card);
        }
    };
    events.On<qp::QuillaneEvent::DRLoadUserDataUpdate>(
        [both](int16_t p) { both([p](auto& to) { to.DRLoadUserDataUpdate(p); }); });
    events.On<qp::QuillaneEvent::DRLoadUserDataDone>(
        [both](int32_t e) { both([e](auto& to) { to.DRLoadUserDataDone(e); }); });
    events.On<qp::QuillaneEvent::DRSaveUserDataUpdate>(
        [both](int16_t p) { both([p](auto& to) { to.DRSaveUserDataUpdate(p); }); });
    events.On<qp::QuillaneEvent::DRSaveUserDataDone>(
        [both](int32_t e) { both([e](auto& to) { to.DRSaveUserDataDone(e); }); });
}

namespace {

// Message boxes of the document, shown by the forms runtime.
class DocumentBoxes : public UserNotifier {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        platform::MsgBox(text, (icon == MessageIcon::Critical ? platform::vbCritical : platform::vbInformation),
                         title);
    }
};
DocumentBoxes g_boxes;

bool IsUsr(const std::string& name) {
    return platform::LCase(name).find(".usr") != std::string::npos;
}

constexpr int32_t kRedrawDelayMs = 200;
// Prompt before overwriting, hide the read-only box, show a Help button.
constexpr int32_t kGPSFileFlags = 22;

}  // namespace

// ------------------------------------------------------------ progress window

FrmOpenGPSProgress::FrmOpenGPSProgress(QWidget* owner)
    : QDialog(owner),
      pgbProgress_(new QProgressBar(this)),
      lblStatus_(new QLabel(this)),
      lblDescription_(new QLabel("Status of Completion...", this)) {
    setObjectName("frmOpenGPSProgress");
    setWindowTitle("File Information");
    setModal(false);
    // It takes neither the keyboard nor the focus, whatever the window
    // manager would give a new window: the keys stay with the main window,
    // whose menus answer them while a file loads or saves as they answer a
    // click (refused with a word, or run once the file is done), and none is
    // lost in this window, which has nothing to do with them.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    pgbProgress_->setObjectName("pgbProgress");
    pgbProgress_->setRange(0, 100);
    pgbProgress_->setValue(0);
    pgbProgress_->setTextVisible(false);
    lblStatus_->setObjectName("lblStatus");
    lblDescription_->setObjectName("lblDescription");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDescription_);
    layout->addWidget(pgbProgress_);
    layout->addWidget(lblStatus_);
}

void FrmOpenGPSProgress::Show() {
    show();
}

void FrmOpenGPSProgress::SetValue(int16_t p) {
    pgbProgress_->setValue(std::clamp<int>(p, 0, 100));
    lblStatus_->setText(QString::number(p) + "%");
}

void FrmOpenGPSProgress::RunMessageLoop() {
    platform::DoEvents();
}

void FrmOpenGPSProgress::Hide() {
    hide();
}

// ------------------------------------------------------------------- helpers

int32_t SymbolSetFor(int32_t symbols, const std::vector<int32_t>& grid_cells) {
    for (size_t i = 0; i < grid_cells.size(); ++i) {
        if (grid_cells[i] == symbols) {
            return static_cast<int32_t>(i);
        }
    }
    return 2;
}

// ------------------------------------------------------------------ commands

UserDataCommands::UserDataCommands(FrmMain& main)
    : main_(main), progress_(std::make_unique<FrmOpenGPSProgress>(&main)), route_paint_(std::make_unique<QTimer>()) {
    route_paint_->setSingleShot(true);
    route_paint_->setInterval(0);
    QObject::connect(route_paint_.get(), &QTimer::timeout, [this] { main_.frmPelorin().picMapView_Paint(); });
    EjectDrive = [](const std::string& path) { (void)platform::EjectDriveHolding(path); };
    ActiveChild = [this]() -> QWidget* {
        QMdiSubWindow* active = main_.MdiArea()->activeSubWindow();
        return active != nullptr ? active->widget() : nullptr;
    };
    GPSData& document = Document();
    if (qp::IQuillane* control = main.Quillane().Control()) {
        usr_ = std::make_unique<ControlUsrFiles>(*control, *progress_, main.WorkingFolder());
        // Only a file that was read or written joins the recent files.
        usr_->Saved = [this](const std::string& target) {
            usr_saved_ = true;
            main_.UpdateMenu(target);
            if (EjectDrive) {
                EjectDrive(target);
            }
        };
        usr_->LoadEnded = [this](const std::string& file, bool loaded) {
            if (loaded && list_when_loaded_) {
                main_.UpdateMenu(file);
            }
            // The door is through, or the document stays as it was.
            main_.Documents().LoadEnded(loaded);
        };
        RouteUserDataEvents(main.Quillane().Events(), usr_.get(), nullptr);
        document.usr_files = usr_.get();
    }
    if (document.notifier == nullptr) {
        document.notifier = &g_boxes;
    }
    document.Subscribe(this);
    subscribed_ = &document;

    const std::pair<const char*, void (UserDataCommands::*)()> items[] = {
        {"mnuFileNewGPSData", &UserDataCommands::mnuFileNewGPSData_Click},
        {"mnuFileOpenGPSData", &UserDataCommands::mnuFileOpenGPSData_Click},
        {"mnuFileSaveGPSData", &UserDataCommands::mnuFileSaveGPSData_Click},
        {"mnuFileSaveGPSDataAs", &UserDataCommands::mnuFileSaveGPSDataAs_Click},
        {"mnuFileSaveAll", &UserDataCommands::mnuFileSaveAll_Click},
        {"mnuEditCopy", &UserDataCommands::mnuEditCopy_Click},
        {"mnuEditCut", &UserDataCommands::mnuEditCut_Click},
        {"mnuEditDelete", &UserDataCommands::mnuEditDelete_Click},
        {"mnuEditPaste", &UserDataCommands::mnuEditPaste_Click},
        {"mnuEditSelectAll", &UserDataCommands::mnuEditSelectAll_Click},
        {"mnuEditCreateNewWaypoint", &UserDataCommands::mnuEditCreateNewWaypoint_Click},
        {"mnuEditCreateNewRoute", &UserDataCommands::mnuEditCreateNewRoute_Click},
        {"mnuEditCreateNewIcon", &UserDataCommands::mnuEditCreateNewIcon_Click},
        {"mnuEditInsertWaypoints", &UserDataCommands::mnuEditInsertWaypoints_Click},
    };
    for (const auto& [item, handler] : items) {
        main.SetClickHandler(item, [this, handler = handler] { (this->*handler)(); });
    }
    const auto import = [this](bool route) {
        ImportTextFile(route, Document(), [this](bool busy) {
            main_.setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
        });
    };
    main.SetClickHandler("mnuFileImportRoute", [import] { import(true); });
    main.SetClickHandler("mnuFileImportWaypointList", [import] { import(false); });
}

UserDataCommands::~UserDataCommands() {
    if (subscribed_ != nullptr && subscribed_ == main_.TheGPSData()) {
        subscribed_->Unsubscribe(this);
        if (subscribed_->usr_files == usr_.get()) {
            subscribed_->usr_files = nullptr;
        }
        if (subscribed_->notifier == &g_boxes) {
            subscribed_->notifier = nullptr;
        }
    }
    if (usr_) {
        qp::QuillaneEventSink& events = main_.Quillane().Events();
        events.On<qp::QuillaneEvent::DRLoadUserDataUpdate>([](int16_t) {});
        events.On<qp::QuillaneEvent::DRLoadUserDataDone>([](int32_t) {});
        events.On<qp::QuillaneEvent::DRSaveUserDataUpdate>([](int16_t) {});
        events.On<qp::QuillaneEvent::DRSaveUserDataDone>([](int32_t) {});
    }
}

GPSData& UserDataCommands::Document() {
    return *main_.TheGPSData();
}

void UserDataCommands::Busy(const std::function<void()>& work) {
    const QCursor cursor = main_.cursor();
    main_.setCursor(Qt::WaitCursor);
    platform::DoEvents();
    work();
    main_.setCursor(cursor);
}

void UserDataCommands::WaitForFile() {
    if (!usr_ || !usr_->Busy()) {
        return;
    }
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &loop, [this, &loop] {
        if (!usr_->Busy()) {
            loop.quit();
        }
    });
    done.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void UserDataCommands::mnuFileNewGPSData_Click() {
    main_.tlbTools()->update();
    (void)main_.Documents().Replace(DocumentKind::GPSData, nullptr, [this] {
        Document().NewGPSDataFile();
        Document().SetDirty(false);
        return OpenDocuments::Replacement("");
    });
}

void UserDataCommands::mnuFileOpenGPSData_Click() {
    main_.tlbTools()->update();
    platform::FileDialogAnswer answer;
    (void)main_.Documents().Replace(
        DocumentKind::GPSData,
        [&] {
            platform::FileDialogRequest request;
            request.flags = kGPSFileFlags;
            request.init_dir = Document().Path();
            request.default_ext = "usr";
            request.file_name = Document().FileName();
            request.filter = "GPS Data File (*.usr)|*.usr|KTV File (*.trv)|*.trv|All Files (*.*)|*.*";
            request.filter_index = 1;
            answer = platform::Dialogs().ShowFileDialog(request);
            // Cancel ends the command and leaves the document as it is.
            return answer.chosen && !answer.file_name.empty();
        },
        [&] { return OpenGPSDataFile(answer.file_name, answer.filter_index == 1); });
}

OpenDocuments::Replacement UserDataCommands::OpenGPSDataFile(const std::string& name, bool show_progress, bool list) {
    GPSData& document = Document();
    // The file is the one named wherever the program runs on.
    const std::string FileName = AbsolutePath(name);
    if (show_progress) {
        progress_->Show();
        platform::DoEvents();
    }
    if (IsUsr(FileName) && usr_) {
        // The load carries its own file: the document keeps its name and
        // data until the load has read the file, and keeps them when it
        // cannot.
        Busy([&] { usr_->Load(document, FileName); });
        if (!usr_->Busy()) {
            // Refused or failed at once: no done event will hide the window.
            progress_->Hide();
            return std::nullopt;
        }
        list_when_loaded_ = list;
        main_.Documents().LoadStarted(FileName);
        return FileName;
    }
    // Read into a document of its own, which takes this one's place only
    // once the whole file was read: a file that cannot be read leaves the
    // document, its data and its name as they were.
    bool read = false;
    Busy([&] { read = document.OpenFile(FileName, main_.Link().Connected); });
    // A file of the older format is read by now; nothing else hides the window.
    progress_->Hide();
    if (!read) {
        return std::nullopt;
    }
    document.SetDirty(false);
    if (list) {
        main_.UpdateMenu(FileName);
    }
    return FileName;
}

bool UserDataCommands::SaveAndEject(const std::string& target) {
    GPSData& document = Document();
    if (IsUsr(target) && !usr_) {
        // Without the control there is no writer of the file: it stays unsaved.
        return false;
    }
    if (IsUsr(target)) {
        // Cleared first: a save that fails or is refused marks it again, and
        // the drive is ejected once the file is in place. The file is written
        // when the control says it is done: nothing goes on before that, so
        // that a close, or an open over the document, knows whether it was
        // saved.
        document.SetDirty(false);
        usr_saved_ = false;
        Busy([&] {
            document.SaveFile(target);
            WaitForFile();
        });
        if (usr_saved_) {
            main_.Documents().Saved(target);
        }
        return usr_saved_;
    }
    bool written = false;
    Busy([&] { written = document.SaveFile(target); });
    // A file that could not be written stays unsaved, and unlisted.
    if (!written) {
        return false;
    }
    main_.Documents().Saved(target);
    main_.UpdateMenu(target);
    document.SetDirty(false);
    if (EjectDrive) {
        EjectDrive(target);
    }
    return true;
}

void UserDataCommands::mnuFileSaveGPSData_Click() {
    main_.tlbTools()->update();
    if (Document().FileName().empty()) {
        mnuFileSaveGPSDataAs_Click();
    } else {
        SaveAndEject(Document().FileName());
    }
    main_.mnuMapModeCenter_Click();
}

void UserDataCommands::mnuFileSaveGPSDataAs_Click() {
    main_.tlbTools()->update();
    platform::FileDialogRequest request;
    request.save = true;
    request.flags = kGPSFileFlags;
    request.init_dir = Document().Path();
    request.default_ext = "usr";
    request.file_name = Document().FileName();
    request.filter = "GPS Data File (*.usr)|*.usr|All Files (*.*)|*.*";
    request.filter_index = 1;
    const platform::FileDialogAnswer answer = platform::Dialogs().ShowFileDialog(request);
    if (!answer.chosen || answer.file_name.empty()) {
        return;
    }
    // The document takes the name once its file is written: a file that
    // could not be written leaves it under its own name, which Save and the
    // question at the end then go to.
    SaveAndEject(answer.file_name);
}

void UserDataCommands::mnuFileSaveAll_Click() {
    main_.mnuFileSave_Click();
    mnuFileSaveGPSData_Click();
}

// ---------------------------------------------------------- Edit and Insert

void UserDataCommands::CallChild(const char* procedure) {
    QWidget* child = ActiveChild ? ActiveChild() : nullptr;
    if (child == nullptr) {
        return;
    }
    if (auto* editable = dynamic_cast<EditableChild*>(child)) {
        const std::string name = procedure;
        if (name == "Copy") {
            editable->Copy();
        } else if (name == "Delete") {
            editable->Delete();
        } else if (name == "Paste") {
            editable->Paste();
        } else if (name == "SelectAll") {
            editable->SelectAll();
        }
        return;
    }
    // Otherwise the child's procedures of these names.
    (void)QMetaObject::invokeMethod(child, procedure, Qt::DirectConnection);
}

bool UserDataCommands::ChildActive() {
    main_.tlbTools()->update();
    return ActiveChild && ActiveChild() != nullptr;
}

void UserDataCommands::mnuEditCopy_Click() {
    if (!ChildActive()) {
        return;
    }
    Busy([this] { CallChild("Copy"); });
}

void UserDataCommands::mnuEditCut_Click() {
    if (!ChildActive()) {
        return;
    }
    main_.PushUndoOperation(0, "Cut");
    Busy([this] {
        CallChild("Copy");
        CallChild("Delete");
    });
}

void UserDataCommands::mnuEditDelete_Click() {
    if (!ChildActive()) {
        return;
    }
    main_.PushUndoOperation(0, "Delete");
    Busy([this] { CallChild("Delete"); });
}

void UserDataCommands::mnuEditPaste_Click() {
    if (!ChildActive()) {
        return;
    }
    main_.PushUndoOperation(0, "Paste");
    Busy([this] { CallChild("Paste"); });
}

void UserDataCommands::mnuEditSelectAll_Click() {
    if (!ChildActive()) {
        return;
    }
    Busy([this] { CallChild("SelectAll"); });
}

void UserDataCommands::mnuEditCreateNewWaypoint_Click() {
    main_.tlbTools()->update();
    main_.PushUndoOperation(0, "Create New Waypoint");
    if (WaypointObject* w = Document().AddNewWaypoint(); w != nullptr && EditWaypoint) {
        EditWaypoint(w->WptIndex());
    }
}

void UserDataCommands::mnuEditCreateNewRoute_Click() {
    main_.tlbTools()->update();
    main_.PushUndoOperation(0, "Create New Route");
    if (RouteObject* r = Document().AddNewRoute(); r != nullptr && EditRoute) {
        EditRoute(r->RteIndex());
    }
}

void UserDataCommands::mnuEditCreateNewIcon_Click() {
    main_.tlbTools()->update();
    main_.PushUndoOperation(0, "Create New Icon");
    if (IconObject* i = Document().AddNewIcon(); i != nullptr && EditIcon) {
        EditIcon(i->IcnIndex());
    }
}

void UserDataCommands::mnuEditInsertWaypoints_Click() {
    main_.tlbTools()->update();
    QWidget* child = ActiveChild ? ActiveChild() : nullptr;
    if (child != nullptr && InsertRouteWaypoints) {
        InsertRouteWaypoints(*child);
    }
}

// ------------------------------------------------------------ document events

void UserDataCommands::FileError(const std::string& message) {
    platform::MsgBox(message, platform::vbInformation | platform::vbOKOnly, "Load Error");
}

void UserDataCommands::Warning(const std::string& message) {
    platform::MsgBox(message, platform::vbCritical | platform::vbOKOnly, "Warning");
}

void UserDataCommands::Redraw() {
    // The map's own delayed redraw: a burst of changes gives one new frame,
    // which shows the data as it is by then.
    main_.frmPelorin().RedrawMap(kRedrawDelayMs);
}

void UserDataCommands::PaintRoutes() {
    if (!route_paint_->isActive()) {
        route_paint_->start();
    }
}

void UserDataCommands::RouteAdded(int16_t) {
    PaintRoutes();
}

void UserDataCommands::RouteChanged(int16_t) {
    PaintRoutes();
}

void UserDataCommands::LeaveRouteDropWhenNoRoute() {
    if (main_.TheWindow().Mode == 4 && Document().EditingRoute() == nullptr) {
        // Through the map's view state, so that the toolbar and the pointer
        // follow and the mode to return to is forgotten.
        if (main_.MapModeSetter) {
            main_.MapModeSetter(0);
        } else {
            main_.TheWindow().Mode = 0;
        }
    }
}

void UserDataCommands::RouteRemoved(int16_t) {
    LeaveRouteDropWhenNoRoute();
    Redraw();
}

void UserDataCommands::RouteListModified() {
    GPSData& document = Document();
    if (const RouteObject* editing = document.EditingRoute()) {
        // The route of that number as the new list has it, or none.
        document.SetEditingRoute(document.Routes().Shared(editing->RteIndex()));
    }
    LeaveRouteDropWhenNoRoute();
    Redraw();
}

void UserDataCommands::NumIconSymbolsChanged() {
    symbol_set_ = SymbolSetFor(Document().MaxNumGPSIconSymbols(), kSymbolSetCells);
    // The list and editor windows redraw themselves with the new pictures.
    Document().SetPositionFormat(Document().PositionFormat());
}

}  // namespace ktv
