#include "program/editors/shell_editors.h"

#include <QAction>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/conversions/number_format.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/twips.h"
#include "program/editors/editor_openers.h"
#include "program/editors/list_windows.h"
#include "program/editors/point_editors.h"
#include "program/editors/print_options.h"
#include "program/editors/route_editor.h"
#include "program/editors/symbol_selection.h"
#include "program/editors/text_export.h"
#include "program/shell/main_menus.h"
#include "program/shell/main_window.h"
#include "program/shell/map_print.h"

namespace ktv {
namespace {

// The lengths of windows laid end to end along `room`: equal shares, except
// that no window gets less than its least length, the others sharing what
// those leave.
std::vector<int> Shares(int room, const std::vector<int>& least) {
    const size_t n = least.size();
    std::vector<int> lengths(n, 0);
    std::vector<bool> held(n, false);
    int left = room;
    int sharing = static_cast<int>(n);
    // A window whose least length is more than an equal share of what is
    // left keeps its least length, and the share is taken again.
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        for (size_t i = 0; i < n && !changed; ++i) {
            if (!held[i] && least[i] * sharing > left) {
                held[i] = true;
                lengths[i] = least[i];
                left -= least[i];
                --sharing;
                changed = true;
            }
        }
    }
    left = std::max(left, 0);
    // The first shares take the pixels that do not divide evenly.
    for (size_t i = 0, k = 0; i < n; ++i) {
        if (!held[i]) {
            lengths[i] = left / sharing + (static_cast<int>(k++) < left % sharing ? 1 : 0);
        }
    }
    return lengths;
}

// The windows that are not minimized, one above the other (horizontally) or
// side by side, each at least as long as its least size; when those leave no
// room, the last ones overlap the others rather than leave the client area.
void Tile(QMdiArea* area, bool horizontally) {
    std::vector<QMdiSubWindow*> windows;
    std::vector<int> least;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (!sub->isMinimized()) {
            windows.push_back(sub);
            least.push_back(horizontally ? sub->minimumHeight() : sub->minimumWidth());
        }
    }
    const QSize room = area->viewport()->size();
    const int along = horizontally ? room.height() : room.width();
    const std::vector<int> lengths = Shares(along, least);
    int at = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const int start = std::max(0, std::min(at, along - lengths[i]));
        windows[i]->showNormal();
        if (horizontally) {
            windows[i]->setGeometry(0, start, room.width(), lengths[i]);
        } else {
            windows[i]->setGeometry(start, 0, lengths[i], room.height());
        }
        at += lengths[i];
    }
}

// The windows that are not minimized, each a title bar's height right of and
// below the one under it, the topmost last; all of one size: the client area
// less the steps of a cascade a third of its height deep, so that they fill
// it, but never less than a window's least size. A cascade deeper than that
// starts again at the top left.
void Cascade(QMdiArea* area) {
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder)) {
        if (!sub->isMinimized()) {
            windows.push_back(sub);
        }
    }
    if (windows.empty()) {
        return;
    }
    const QSize room = area->viewport()->size();
    const QStyle* style = windows.front()->style();
    const int step = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()) +
                                  style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.front()),
                              8);
    const int steps = room.height() / (3 * step);
    const QSize size(room.width() - steps * step, room.height() - steps * step);
    for (size_t i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* sub = windows[i];
        sub->showNormal();
        const QSize own = size.expandedTo(sub->minimumSize());
        const int offset = step * static_cast<int>(i % static_cast<size_t>(steps + 1));
        const int x = std::max(0, std::min(offset, room.width() - own.width()));
        const int y = std::max(0, std::min(offset, room.height() - own.height()));
        sub->setGeometry(x, y, own.width(), own.height());
        sub->raise();
    }
    area->setActiveSubWindow(windows.back());
}

// The minimized windows in a row along the bottom.
void LineUpMinimized(QMdiArea* area) {
    int left = 0;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (sub->isMinimized()) {
            sub->move(left, area->viewport()->height() - sub->height());
            left += sub->width();
        }
    }
}

}  // namespace

ShellEditors::ShellEditors(FrmMain& main) : QObject(&main), main_(main) {
    ChildWindows::Frame frame;
    frame.AutoArrangeChecked = [this] { return main_.AutoArrangeChecked(); };
    frame.SetAutoArrangeChecked = [this](bool checked) { main_.SetAutoArrangeChecked(checked); };
    // A main window not shown yet has no client area of its real size: the
    // windows it would place there keep their own places until it shows.
    frame.Minimized = [this] { return main_.isMinimized() || !main_.isVisible(); };
    frame.ClientWidth = [this] { return ClientWidth(); };
    frame.ClientHeight = [this] { return ClientHeight(); };
    children_ = new ChildWindows(this, frame, main_.Values());
    children_->AfterCloseAll = [this] { main_.MDIForm_Resize(); };
    document_ = main_.TheGPSData();
    if (document_ != nullptr) {
        document_->Subscribe(this);
        symbols_.UseSetForCount(document_->MaxNumGPSIconSymbols());
    }
    // The master map is a child window for the whole run, whether it is in
    // the MDI area already or joins it later.
    for (QMdiSubWindow* sub : main_.MdiArea()->subWindowList()) {
        if (sub->widget() != nullptr && sub->widget()->objectName() == "frmPelorin") {
            children_->AddChildWindow(*sub->widget());
        }
    }
    main_.MasterMapAdded = [this](QWidget& map) { children_->AddChildWindow(map); };
    main_.PlaceMasterMap = [this] { children_->mnuWindowArrangeWindows_Click(true); };
    ConnectCommands();
}

// The main window's documents are gone by the time its children go: the
// windows were unloaded before (UnloadChildWindows).
ShellEditors::~ShellEditors() = default;

void ShellEditors::UnloadChildWindows() {
    children_->ArrangeSuspended = true;
    for (QWidget* window : children_->Windows()) {
        if (KindOfForm(window->objectName().toStdString()) != ChildKind::MasterMap) {
            // With its frame, at once: the documents go right after.
            auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
            delete window;
            delete sub;
        }
    }
    if (QWidget* chooser = LoadedSymbolSelection()) {
        delete chooser;
    }
    if (document_ != nullptr) {
        document_->Unsubscribe(this);
        document_ = nullptr;
    }
}

GPSData& ShellEditors::Document() {
    return *main_.TheGPSData();
}

void ShellEditors::NumIconSymbolsChanged() {
    const SymbolSet* before = &symbols_.Set();
    symbols_.UseSetForCount(Document().MaxNumGPSIconSymbols());
    if (&symbols_.Set() != before) {
        // The windows that refilled on this change before the set was
        // switched showed the old set: they and the map show the new one.
        Document().SetPositionFormat(Document().PositionFormat());
        Map().RedrawGPSData();
    }
}

std::string ShellEditors::FormatDistance(double miles) const {
    if (format_distance) {
        return format_distance(miles);
    }
    return platform::Format(miles, "#####0.0#") + " miles";
}

void ShellEditors::PushUndoOperation(int16_t MapOperation, const std::string& description) {
    main_.PushUndoOperation(MapOperation, description);
}

void ShellEditors::AddChildWindow(QWidget& window) {
    if (qobject_cast<QMdiSubWindow*>(window.parentWidget()) == nullptr) {
        LeaveKeysToTheMenus(*main_.MdiArea()->addSubWindow(&window));
    }
    children_->AddChildWindow(window);
}

void ShellEditors::RemoveChildWindow(QWidget& window) {
    // The frame goes with the form.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget())) {
        sub->deleteLater();
    }
    children_->RemoveChildWindow(window);
}

bool ShellEditors::AutoArrangeChecked() const {
    return main_.AutoArrangeChecked();
}

ArrangeValues& ShellEditors::Layout() {
    return main_.Values();
}

int32_t ShellEditors::ClientWidth() const {
    return platform::PixelsToTwipsX(main_.MdiArea()->viewport()->width());
}

int32_t ShellEditors::ClientHeight() const {
    return platform::PixelsToTwipsY(main_.MdiArea()->viewport()->height());
}

void ShellEditors::SetMenuEnabled(const std::string& item, bool enabled) {
    if (QAction* action = main_.Item(item)) {
        SetEnabled(action, enabled);
    }
}

void ShellEditors::Popup(const char* menu) {
    if (auto* popup = main_.findChild<QMenu*>(menu)) {
        popup->popup(QCursor::pos());
    }
}

QMenu* PrepareWaypointPopup(FrmMain& main, const WaypointObject& waypoint) {
    auto* menu = main.findChild<QMenu*>("mnuPopupWaypoint");
    if (menu == nullptr) {
        return nullptr;
    }
    // The menu is shared by every window: what the last one left is no guide
    // to this waypoint.
    const bool own = waypoint.WaypointType() == 0;
    if (QAction* edit = main.Item("mnuPopupWaypointEdit")) {
        edit->setEnabled(own);
        edit->setText(QString::fromStdString("Edit Waypoint " + waypoint.WptName()));
    }
    if (QAction* remove = main.Item("mnuPopupWaypointDelete")) {
        remove->setEnabled(own);
        remove->setText(QString::fromStdString("Delete Waypoint " + waypoint.WptName()));
    }
    for (QAction* action : menu->actions()) {
        if (action->property("routeEntry").isValid()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    if (QAction* first = main.Item("mnuPopupWaypointArray(0)")) {
        first->setVisible(false);
    }
    return menu;
}

void ShellEditors::ShowWaypointPopup(WaypointObject& waypoint) {
    SelectedWaypoint = waypoint.WptIndex();
    (void)PrepareWaypointPopup(main_, waypoint);
    Popup("mnuPopupWaypoint");
}

void ShellEditors::ShowRoutePopup(RouteObject& route) {
    SelectedRoute = route.RteIndex();
    Popup("mnuPopupRoute");
}

void ShellEditors::ShowIconPopup(IconObject& icon) {
    SelectedIcon = icon.IcnIndex();
    Popup("mnuPopupIcon");
}

void ShellEditors::ShowTrailPopup(TrailObject& trail) {
    SelectedTrail = trail.TrlIndex();
    Popup("mnuPopupTrail");
}

void ShellEditors::ShowRouteWaypointPopup(RouteObject& route, WaypointObject* waypoint, int16_t leg) {
    SelectedRoute = route.RteIndex();
    SelectedWaypoint = waypoint != nullptr ? waypoint->WptIndex() : int16_t{-1};
    PopupLeg = leg;
    Popup("mnuPopupRouteWaypoint");
}

QWidget* ShellEditors::OpenChildWindow(const ChildPlacement& placement) {
    static const std::pair<const char*, ListKind> lists[] = {{"EditWaypointList", ListKind::Waypoints},
                                                             {"EditRouteList", ListKind::Routes},
                                                             {"EditIconList", ListKind::Icons},
                                                             {"EditTrailList", ListKind::Trails}};
    for (const auto& [key, kind] : lists) {
        if (placement.Key == key) {
            return OpenListWindow(*this, kind);
        }
    }
    const auto number = static_cast<int16_t>(placement.Number);
    if (placement.Key == "EditWaypoint") {
        return EditWaypoint(*this, number);
    }
    if (placement.Key == "EditIcon") {
        return EditIcon(*this, number);
    }
    if (placement.Key == "EditRoute") {
        return EditRoute(*this, number);
    }
    return nullptr;
}

void ShellEditors::ConnectCommands() {
    const std::pair<const char*, const char*> lists[] = {{"mnuEditWaypoints", "EditWaypointList"},
                                                         {"mnuEditRoutes", "EditRouteList"},
                                                         {"mnuEditIcons", "EditIconList"},
                                                         {"mnuEditTrails", "EditTrailList"}};
    for (const auto& [item, key] : lists) {
        const std::string settings_key = key;
        main_.SetClickHandler(item, [this, settings_key] {
            ChildPlacement placement;
            placement.Key = settings_key;
            main_.OpenChildWindow(placement);
        });
    }
    main_.SetClickHandler("mnuFileExport", [this] {
        FrmExportFile form(Document(), &main_);
        form.exec();
    });
    main_.SetClickHandler("mnuPrint", [this] {
        // Without a printer the lists go to a PDF file the user is told of.
        (void)UseDefaultPdf(platform::SystemPrinter(), DefaultPrintFolder(main_.DataFolder()), "GPS Data");
        FrmPrintOptions form(Document(), symbols_, platform::SystemPrinter());
        if (form.Loaded()) {
            form.exec();
        }
    });
    main_.SetClickHandler("mnuWindowArrangeWindows", [this] { children_->mnuWindowArrangeWindows_Click(); });
    main_.SetClickHandler("mnuWindowAutoArrange", [this] {
        main_.SetAutoArrangeChecked(!main_.AutoArrangeChecked());
        if (main_.AutoArrangeChecked()) {
            children_->mnuWindowArrangeWindows_Click();
        }
    });
    // The windows report the sizes these commands give them as the user's
    // own, and with "Auto Arrange" checked would take them for the bands of
    // the arrangement: it reads unchecked while they move the windows, as
    // during Arrange Windows.
    const auto without_arranging = [this](const std::function<void(QMdiArea*)>& move) {
        return [this, move] {
            const bool auto_arrange = main_.AutoArrangeChecked();
            main_.SetAutoArrangeChecked(false);
            move(main_.MdiArea());
            main_.SetAutoArrangeChecked(auto_arrange);
        };
    };
    main_.SetClickHandler("mnuWindowCascade", without_arranging(Cascade));
    main_.SetClickHandler("mnuWindowTileHorizontally", without_arranging([](QMdiArea* area) { Tile(area, true); }));
    main_.SetClickHandler("mnuWindowTileVertically", without_arranging([](QMdiArea* area) { Tile(area, false); }));
    main_.SetClickHandler("mnuWindowArrangeIcons", without_arranging(LineUpMinimized));
    main_.SetClickHandler("mnuWindowCloseAll", [this] { children_->mnuWindowCloseAll_Click(); });
    struct Colour {
        const char* item;
        int32_t ViewSettings::*colour;
        const char* caption;
        bool (*has_items)(const GPSData&);
    };
    static const Colour colours[] = {
        {"mnuColorWaypointNames", &ViewSettings::WaypointColor, "Waypoint Names Color",
         [](const GPSData& d) { return !d.Waypoints().Empty(); }},
        {"mnuColorRouteLines", &ViewSettings::RouteColor, "Route Lines Color",
         [](const GPSData& d) { return !d.Routes().Empty(); }},
        {"mnuColorTrailLines", &ViewSettings::TrailColor, "Trail Lines Color",
         [](const GPSData& d) { return !d.Trails().Empty(); }},
    };
    for (const Colour& colour : colours) {
        main_.SetClickHandler(colour.item, [this, &colour] {
            const auto show = [this](const std::string& caption, int32_t current) {
                return show_color ? show_color(caption, current) : current;
            };
            RunColorCommand({main_.TheWindow().*colour.colour, colour.caption, colour.has_items(Document())}, show,
                            Map());
        });
    }
}

ShellEditors& InstallEditors(FrmMain& main) {
    auto* editors = new ShellEditors(main);
    if (UserDataCommands* commands = main.UserData()) {
        commands->EditWaypoint = [editors](int16_t n) { (void)EditWaypoint(*editors, n); };
        commands->EditRoute = [editors](int16_t n) { (void)EditRoute(*editors, n); };
        commands->EditIcon = [editors](int16_t n) { (void)EditIcon(*editors, n); };
        commands->InsertRouteWaypoints = [editors](QWidget& child) {
            if (auto* route_editor = dynamic_cast<FrmEditRoute*>(&child)) {
                editors->Map().SetupDropRouteWaypoints(route_editor->Route(), route_editor->SelectedRouteLeg());
            }
        };
    }
    main.ChildWindowOpener = [editors](const ChildPlacement& placement) { return editors->OpenChildWindow(placement); };
    main.EditorsOpen = [editors] {
        const ChildCounts counts = editors->CountChildren();
        return counts.NumEditDialogs > 0 || counts.NumEditRoutes > 0;
    };
    main.UnloadChildWindows = [editors] { editors->UnloadChildWindows(); };
    return *editors;
}

}  // namespace ktv
