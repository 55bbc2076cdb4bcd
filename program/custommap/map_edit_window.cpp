// The master-map window's mouse and keys: the editing rules of map_editing
// bound to the window, the main window and the user data, and the picking,
// dropping and moving of waypoints and icons.
#include <QAction>
#include <QCursor>
#include <QMenu>

#include "control/automation/quillane_interface.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "program/custommap/map_editing.h"
#include "program/custommap/map_popups.h"
#include "program/custommap/master_map.h"
#include "program/data/gps_data.h"
#include "program/editors/shell_editors.h"
#include "program/shell/general.h"

namespace ktv {

namespace {

// Catches what a hit test selects, passing it on to the hooks already there.
class SelectionCatch : public ShellHooks {
public:
    // Puts itself in the document's shell hook for as long as it lives. next_ takes the old hook
    // in the initializer list, before the body overwrites document.shell; the other way round the
    // catch would forward to itself without end.
    explicit SelectionCatch(GPSData& document) : document_(document), next_(document.shell) {
        document_.shell = this;
    }
    // Gives the document its former hook back, so the catch must not outlive the document, and
    // nested catches must end in reverse order of their making.
    ~SelectionCatch() override { document_.shell = next_; }
    SelectionCatch(const SelectionCatch&) = delete;
    SelectionCatch& operator=(const SelectionCatch&) = delete;
    void SetSelectedWaypoint(WaypointObject* waypoint) override {
        this->waypoint = waypoint;
        if (next_ != nullptr) {
            next_->SetSelectedWaypoint(waypoint);
        }
    }
    void SetSelectedIcon(IconObject* icon) override {
        this->icon = icon;
        if (next_ != nullptr) {
            next_->SetSelectedIcon(icon);
        }
    }
    // Edit requests are only handed on; the catch keeps nothing of them.
    void EditWaypoint(int16_t number) override {
        if (next_ != nullptr) {
            next_->EditWaypoint(number);
        }
    }
    void EditIcon(int16_t number) override {
        if (next_ != nullptr) {
            next_->EditIcon(number);
        }
    }
    // Stays null when the hit test selected no waypoint, which is how HitTest knows to leave the
    // earlier number alone.
    WaypointObject* waypoint = nullptr;
    IconObject* icon = nullptr;

private:
    GPSData& document_;
    ShellHooks* next_;
};

}  // namespace

// Carries the editor's requests to the window and the main window. It holds only a reference to
// the window and no state of its own.
class FrmPelorin::EditHost : public MapEditHost {
public:
    explicit EditHost(FrmPelorin& map) : map_(map) {}
    MapWindowObject& View() override { return *map_.window_; }
    // Without a main window the answer is null, and the editor then skips its border steps.
    BorderLibrary* Borders() override { return map_.main_ != nullptr ? &map_.main_->Borders() : nullptr; }
    void SetMapDirty() override {
        if (map_.main_ != nullptr) {
            map_.main_->TheMapData().SetDirty(true);
        }
    }
    void RefreshDisplay() override { map_.picDisplay_Paint(); }
    void PaintDisplay() override { map_.picDisplay_Paint(); }
    void PaintMapView() override { map_.picMapView_Paint(); }
    void Redraw(int32_t delay_ms) override { map_.Redraw(delay_ms); }
    void Zoom(int16_t index) override { map_.btnZoom_Click(index); }
    // main_ is not tested here or in the next two calls: the editor makes them while handling a
    // release, and picDisplay_MouseUp returns early without a main window.
    void EnableButtons() override { map_.main_->EnableButtons(); }
    void StatusText(const std::string& text) override { map_.main_->StatusText(text); }
    void PerformUndo() override { map_.main_->PerformUndoOperation(); }
    void ShowPopup(float X, float Y) override { map_.ShowObjectPopup(X, Y); }
    bool PickUp(float X, float Y) override { return map_.PickUpObject(X, Y); }
    void Follow(int32_t mode, float X, float Y) override { map_.FollowObject(mode, X, Y); }
    void Drop(int32_t mode, float X, float Y) override { map_.DropObject(mode, X, Y); }

private:
    FrmPelorin& map_;
};

// Makes the editor at its first use. The host comes first because the editor keeps a reference to
// it. ButtonsDown and DrawingBorder are passed by reference, so window and editor work on the same
// two values and a change by either is seen by both.
MapEditor& FrmPelorin::Editor() {
    if (!editor_) {
        edit_host_ = std::make_unique<EditHost>(*this);
        editor_ = std::make_unique<MapEditor>(*edit_host_, ButtonsDown, DrawingBorder);
    }
    return *editor_;
}

void FrmPelorin::picDisplay_MouseDown(int16_t Button, int16_t Shift, float X, float Y) {
    if (window_ == nullptr || main_ == nullptr) {
        return;
    }
    // While a file loads the documents are not there to edit: the press is
    // refused with a word, and its release comes to nothing.
    if (main_->Documents().RefuseEditWhileLoading()) {
        return;
    }
    Editor().MouseDown(Button, Shift, X, Y);
}

// Tests Loading() without a message, since the press has already given one. If loading ends
// between a refused press and its release, the editor gets a release with no button recorded as
// held, and its button rules then do nothing.
void FrmPelorin::picDisplay_MouseUp(int16_t Button, int16_t Shift, float X, float Y) {
    if (window_ == nullptr || main_ == nullptr || main_->Documents().Loading()) {
        return;
    }
    Editor().MouseUp(Button, Shift, X, Y);
}

// Has no loading test, unlike the mouse handlers. EndEdit comes through here too, so an edit can
// still be ended while a file loads.
void FrmPelorin::Form_KeyPress(int key) {
    if (window_ == nullptr || main_ == nullptr) {
        return;
    }
    Editor().KeyPress(static_cast<int16_t>(key));
}

// Counts held buttons, a border in progress and the modes that last for one action. The drop
// modes, and a border mode with nothing begun, do not count as an edit.
bool FrmPelorin::EditUnderWay() const {
    if (window_ == nullptr) {
        return false;
    }
    const int32_t mode = window_->Mode();
    return ButtonsDown != 0 || DrawingBorder || mode == kModeMoveWaypoint || mode == kModeMoveIcon ||
           mode == kModeStretchZoom;
}

void FrmPelorin::EndEdit() {
    // As Escape ends it: a picked object stays where it was moved to, a
    // polyline ends at its last point, a border being dragged is taken back.
    Form_KeyPress(kKeyEscape);
}

void FrmPelorin::EditMouseMove(float X, float Y) {
    Editor().MouseMove(X, Y);
}

// Finds the object at a point in map units and records its number in the window and the editors.
// The numbers change only when something was caught, so callers must look at the result before
// using them; after a miss they still name an earlier object.
int32_t FrmPelorin::HitTest(float X, float Y) {
    GPSData* document = main_->TheGPSData();
    if (document == nullptr || window_->pix_per_unit_x == 0) {
        return kNothingSelected;
    }
    // Ten pixels expressed in map units, then squared for SelectObject. At 0.5 pixels per unit, t
    // is 20 and distance is 400. The test above keeps a zero scale out of this division.
    const float t = 10.0F / window_->pix_per_unit_x;
    float distance = t * t;
    // Must be in place before SelectObject runs, because the selected object arrives through the
    // hook and not in the result.
    SelectionCatch caught(*document);
    const int32_t result = document->SelectObject(X, Y, UserDataWindow(), distance);
    if (caught.waypoint != nullptr) {
        SelectedWaypoint = caught.waypoint->WptIndex();
    }
    if (caught.icon != nullptr) {
        SelectedIcon = caught.icon->IcnIndex();
    }
    if (editors_ != nullptr) {
        editors_->SelectedWaypoint = SelectedWaypoint;
        editors_->SelectedIcon = SelectedIcon;
    }
    return result;
}

void FrmPelorin::ShowObjectPopup(float X, float Y) {
    const int32_t hit = HitTest(X, Y);
    GPSData* document = main_->TheGPSData();
    // The document needs no null test in either branch: without one, HitTest answers
    // kNothingSelected.
    if (hit == kIconSelected) {
        if (auto* menu = main_->findChild<QMenu*>("mnuPopupIcon")) {
            menu->setDefaultAction(main_->Item("mnuPopupIconEdit"));
            menu->popup(QCursor::pos());
        }
    } else if (hit == kWaypointSelected) {
        if (WaypointObject* waypoint = document->Waypoint(SelectedWaypoint)) {
            // The menu is only shown here and its command runs later, so the lambda takes a copy
            // of the number; SelectedWaypoint may have changed by then. For the same reason it
            // asks for the document again.
            const int16_t selected = SelectedWaypoint;
            FillWaypointPopup(*main_, *document, *waypoint, [this, selected](int16_t route) {
                GPSData* data = main_->TheGPSData();
                if (data == nullptr) {
                    return;
                }
                if (auto at = RouteInsertPoint(*data, route, selected)) {
                    SetupDropRouteWaypoints(at->first, at->second);
                }
            });
            if (auto* menu = main_->findChild<QMenu*>("mnuPopupWaypoint")) {
                menu->popup(QCursor::pos());
            }
        }
    }
}

// Picks up the object at the press point, and false tells the editor to centre the map instead.
// The undo step is pushed before the mode changes, so it exists before the first movement and a
// right click during the move can take it back.
bool FrmPelorin::PickUpObject(float X, float Y) {
    const int32_t hit = HitTest(X, Y);
    if (hit == kWaypointSelected) {
        main_->PushUndoOperation(0, "Move Waypoint");
        window_->SetMode(kModeMoveWaypoint);
        return true;
    }
    if (hit == kIconSelected) {
        main_->PushUndoOperation(0, "Move Icon");
        window_->SetMode(kModeMoveIcon);
        return true;
    }
    return false;
}

// Moves the picked object itself with each mouse move, rounded to whole map units, so dropping it
// needs no further change of position. The editor calls this for the two move modes only, which is
// why the else branch can assume an icon.
void FrmPelorin::FollowObject(int32_t mode, float X, float Y) {
    GPSData* document = main_->TheGPSData();
    if (document == nullptr) {
        return;
    }
    if (mode == kModeMoveWaypoint) {
        WaypointObject* waypoint = document->Waypoint(SelectedWaypoint);
        if (waypoint == nullptr) {
            return;
        }
        waypoint->SetX(Nearest(X));
        waypoint->SetY(Nearest(Y));
    } else {
        IconObject* icon = document->Icon(SelectedIcon);
        if (icon == nullptr) {
            return;
        }
        icon->SetX(Nearest(X));
        icon->SetY(Nearest(Y));
    }
    // No new frame while the object moves: the last frame's clean picture
    // goes back on the map page and the user data is drawn over it again.
    if (!FrameInProgress) {
        tmrRedraw_->SetEnabled(false);
        // A canvas handle of -1 means there is no picture to copy, so the copy is skipped. The
        // user data below is drawn in either case.
        if (qp::IQuillane* control = Control(); control != nullptr && CanvasHandle != -1) {
            Skippable([&] {
                if (control->GRCopyCanvas(picMapView_->hDC()->Number(), 0, 0, CanvasHandle) != 0) {
                    // The clean picture did not come back: a new frame
                    // replaces what the moving object was drawn over.
                    Redraw(0);
                }
            });
        }
    }
    if (mode == kModeMoveIcon) {
        tmrRedraw_->SetEnabled(false);
    }
    Skippable([&] { DrawData(*window_); });
    picDisplay_Paint();
}

// Carries out one click of a drop mode. Each branch pushes its undo step before it touches the
// user data, so the step precedes the change it has to cover.
void FrmPelorin::DropObject(int32_t mode, float X, float Y) {
    GPSData* document = main_->TheGPSData();
    if (document == nullptr) {
        return;
    }
    if (mode == kModeDropWaypoints) {
        main_->PushUndoOperation(0, "Drop Waypoint");
        if (WaypointObject* waypoint = document->AddNewWaypoint()) {
            waypoint->SetX(Nearest(X));
            waypoint->SetY(Nearest(Y));
            PaintGPSData();
        }
    } else if (mode == kModeDropIcons) {
        main_->PushUndoOperation(0, "Drop Icon");
        if (IconObject* icon = document->AddNewIcon()) {
            icon->SetX(Nearest(X));
            icon->SetY(Nearest(Y));
            PaintGPSData();
        }
    } else if (mode == kModeDropRouteWaypoints) {
        if (document->EditingRoute() == nullptr) {
            // Already in mode 4, so the command only brings its state up to
            // date.
            main_->RunCommand("mnuMapModeDropRteWpts");
        }
        // Asked again because the command above may have set the route. With still no route, the
        // drop ends before an undo step is pushed.
        RouteObject* route = document->EditingRoute();
        if (route == nullptr) {
            return;
        }
        main_->PushUndoOperation(0, "Add Waypoint To Route");
        float tolerance = 0;
        WaypointObject* waypoint = document->GetWaypoint(X, Y, UserDataWindow(), tolerance);
        if (waypoint == nullptr) {
            (void)platform::MsgBox("Unable to create a new waypoint.\r\nDelete a waypoint and try again.", 64,
                                   "Error");
            return;
        }
        // An empty message means success. The leg then advances, so the next click inserts behind
        // this waypoint: from leg 3, a success moves on to 4, while a refusal shows the message
        // and stays at 3.
        const std::string message = route->AddWaypoint(waypoint->WptIndex(), document->EditingRouteLeg);
        if (message.empty()) {
            ++document->EditingRouteLeg;
        } else {
            (void)platform::MsgBox(message, 64, "Paste Error");
        }
        PaintGPSData();
    }
}

// Null for Route is allowed and leaves the document with no route being edited. Otherwise the
// document's own shared pointer is looked up by index, so ownership is shared and not built anew
// from the raw pointer. Route and leg are set before the mode, so the first drop finds both ready.
void FrmPelorin::SetupDropRouteWaypoints(RouteObject* Route, int16_t RouteLeg) {
    GPSData* document = main_ != nullptr ? main_->TheGPSData() : nullptr;
    if (document == nullptr || window_ == nullptr) {
        return;
    }
    std::shared_ptr<RouteObject> shared;
    if (Route != nullptr) {
        shared = document->Routes().Shared(Route->RteIndex());
    }
    document->SetEditingRoute(shared);
    document->EditingRouteLeg = RouteLeg;
    window_->SetMode(kModeDropRouteWaypoints);
    main_->EnableButtons();
}

}  // namespace ktv
