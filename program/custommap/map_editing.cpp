// Mouse and key input on the master map.
#include "program/custommap/map_editing.h"

#include "platform/conversions/numbers.h"

namespace ktv {

// For example 2.5 gives 2 and 3.5 gives 4. Widening to double is exact, and a float holds each
// whole number up to 16777216.
int32_t Nearest(float v) {
    return platform::CLng(static_cast<double>(v));
}

// Drops the library's answer, so steps that depend on it call TSendPoint themselves.
void MapEditor::SendPoint(float X, float Y) {
    if (BorderLibrary* borders = host_.Borders()) {
        (void)borders->TSendPoint(Nearest(X), Nearest(Y));
    }
}

// Ends the library's edit at (X, Y): a dragged square, a caught node or a
// polyline's last point.
void MapEditor::EndEdit(float X, float Y) {
    // The mode goes first, because it tells the library how to take the point that follows.
    // DrawingBorder is left to the callers, which clear it themselves.
    if (BorderLibrary* borders = host_.Borders()) {
        (void)borders->TSetMode(TAVO_MODE_LAST_POINT);
    }
    host_.SetMapDirty();
    SendPoint(X, Y);
    Skippable([&] { host_.RefreshDisplay(); });
}

void MapEditor::MouseDown(int16_t Button, int16_t Shift, float X, float Y) {
    MapWindowObject& view = host_.View();
    // The press point is kept for later: a stretch zoom and a dragged border start from it, and
    // picking up and centring use it instead of the release point.
    view.MouseDownX = X;
    view.MouseDownY = Y;
    // Buttons add up as bits: left (1) and then right (2) give 3, which is the give-up case below.
    // Clearing the set there makes both later releases find nothing held.
    ButtonsDown = static_cast<int16_t>(ButtonsDown | Button);
    if (ButtonsDown == (kLeftButton | kRightButton)) {
        // Both buttons: give up whatever was under way.
        ButtonsDown = 0;
        KeyPress(kKeyEscape);
        return;
    }
    if (Button == kLeftButton) {
        // The call to MouseUp also clears the left bit, so the real release that follows finds no
        // held button and does not act a second time.
        if (view.Mode() == kModeCreateBorder && DrawingBorder) {
            // A second press ends the border being dragged right here.
            MouseUp(Button, Shift, X, Y);
        }
    } else if (Button == kRightButton && view.Mode() == kModePolyline) {
        if (DrawingBorder) {
            EndEdit(X, Y);
            DrawingBorder = false;
            // Without this the release of the same right button would count as a right click in
            // border mode and delete a border at that place.
            ButtonsDown = 0;
        }
        view.SetMode(kModeCreateBorder);
    }
}

void MapEditor::MouseMove(float X, float Y) {
    MapWindowObject& view = host_.View();
    const int32_t mode = view.Mode();
    if (mode == kModeStretchZoom) {
        view.StretchZoomX2 = X;
        view.StretchZoomY2 = Y;
        return;
    }
    // A left drag outside the border modes becomes a stretch zoom once it leaves click distance,
    // with the press point as first corner. The return covers shorter moves too, so a picked
    // object does not follow while the left button is down.
    if (ButtonsDown == kLeftButton && mode != kModeCreateBorder && mode != kModePolyline) {
        if (!view.ClickDistance(X, Y)) {
            view.StretchZoomX1 = view.MouseDownX;
            view.StretchZoomY1 = view.MouseDownY;
            view.StretchZoomX2 = X;
            view.StretchZoomY2 = Y;
            view.SetMode(kModeStretchZoom);
        }
        return;
    }
    if (mode == kModeCreateBorder || mode == kModePolyline) {
        BorderLibrary* borders = host_.Borders();
        if (!DrawingBorder) {
            // The border starts at the press point, not where the drag was noticed. Only the
            // answers 1 and 2 begin an edit; after another answer DrawingBorder stays false and
            // the next move tries again.
            if (mode == kModeCreateBorder && ButtonsDown == kLeftButton && !view.ClickDistance(X, Y) &&
                borders != nullptr) {
                (void)borders->TSetMode(TAVO_MODE_START_BORDER);
                const int32_t r = borders->TSendPoint(Nearest(view.MouseDownX), Nearest(view.MouseDownY));
                if (r == 1 || r == 2) {
                    host_.SetMapDirty();
                    DrawingBorder = true;
                }
            }
        } else {
            host_.SetMapDirty();
            SendPoint(X, Y);
            Skippable([&] { host_.PaintDisplay(); });
        }
    } else if (mode == kModeMoveWaypoint || mode == kModeMoveIcon) {
        // Reached without the left button held: a picked object follows the free mouse until the
        // next click.
        Skippable([&] { host_.Follow(mode, X, Y); });
    }
}

void MapEditor::MouseUp(int16_t Button, int16_t /*Shift*/, float X, float Y) {
    MapWindowObject& view = host_.View();
    // The buttons held before this release. The tests below want exactly one, so releasing left
    // while middle is also down (1 + 4 = 5) does nothing.
    const int16_t held = ButtonsDown;
    ButtonsDown = static_cast<int16_t>(ButtonsDown & ~Button);
    const int32_t mode = view.Mode();
    // The release of whichever button ends the zoom, before the button rules are looked at. The
    // mode then goes back to the one in use before the drag.
    if (mode == kModeStretchZoom) {
        Skippable([&] { host_.StatusText("Ready"); });
        view.StretchZoom();
        view.RevertMode();
        ButtonsDown = 0;
        Skippable([&] { host_.Redraw(1); });
        return;
    }
    if (held == kRightButton) {
        switch (mode) {
        case kModeCenter:
            if (view.ClickDistance(X, Y)) {
                Skippable([&] { host_.ShowPopup(X, Y); });
            }
            break;
        case kModeCreateBorder:
        case kModePolyline:
            // With no border begun, a right click deletes at that point and a right drag does
            // nothing. During an edit it acts as Escape.
            if (!DrawingBorder) {
                if (view.ClickDistance(X, Y)) {
                    if (BorderLibrary* borders = host_.Borders()) {
                        (void)borders->TDeletePoint(Nearest(X), Nearest(Y));
                    }
                    // A deleted border is a change to the border document: a
                    // close must ask before it is lost.
                    host_.SetMapDirty();
                    Skippable([&] { host_.EnableButtons(); });
                    Skippable([&] { host_.RefreshDisplay(); });
                }
            } else {
                KeyPress(kKeyEscape);
            }
            break;
        case kModeMoveWaypoint:
        case kModeMoveIcon:
            // The undo comes before Escape: it takes back the step PickUp pushed, and Escape then
            // leaves the move mode. A left click, further down, sends Escape alone and so keeps
            // the new place.
            Skippable([&] { host_.PerformUndo(); });
            KeyPress(kKeyEscape);
            break;
        default:
            KeyPress(kKeyEscape);
            break;
        }
        return;
    }
    if (held == kLeftButton) {
        switch (mode) {
        case kModeCenter:
            if (view.ClickDistance(X, Y)) {
                // Starts false, so the map is centred unless PickUp reports an object. After a
                // pick-up the mode is already a move mode and the view stays put.
                bool picked = false;
                Skippable([&] { picked = host_.PickUp(view.MouseDownX, view.MouseDownY); });
                if (!picked) {
                    view.Center(Nearest(view.MouseDownX), Nearest(view.MouseDownY));
                    Skippable([&] { host_.PaintMapView(); });
                }
            }
            break;
        case kModeCreateBorder:
        case kModePolyline:
            BorderClick(X, Y);
            Skippable([&] { host_.EnableButtons(); });
            break;
        case kModeDropWaypoints:
        case kModeDropRouteWaypoints:
        case kModeDropIcons:
            if (view.ClickDistance(X, Y)) {
                Skippable([&] { host_.Drop(mode, X, Y); });
            }
            break;
        case kModeMoveWaypoint:
        case kModeMoveIcon:
            KeyPress(kKeyEscape);
            break;
        default:
            break;
        }
    }
}

void MapEditor::BorderClick(float X, float Y) {
    MapWindowObject& view = host_.View();
    // In polyline mode each release sets a point, however far the mouse moved since the press. In
    // border mode it is a click only when no border is being dragged and the mouse stayed near the
    // press point.
    const bool click = (!DrawingBorder && view.ClickDistance(X, Y)) || view.Mode() == kModePolyline;
    BorderLibrary* borders = host_.Borders();
    if (!click) {
        DrawingBorder = false;
        EndEdit(X, Y);
        return;
    }
    view.SetMode(kModePolyline);
    if (!DrawingBorder) {
        // Without a library r stays 0, so NodeCaught becomes false.
        int32_t r = 0;
        if (borders != nullptr) {
            (void)borders->TSetMode(TAVO_MODE_START_POLYLINE);
        }
        host_.SetMapDirty();
        if (borders != nullptr) {
            r = borders->TSendPoint(Nearest(X), Nearest(Y));
        }
        // Decides what the next click does. After 2, a caught node, that click puts the node down
        // and ends the edit. After another answer, each click adds a point until a right press or
        // Escape ends the line.
        NodeCaught = r == 2;
        DrawingBorder = true;
    } else if (!NodeCaught) {
        if (borders != nullptr) {
            (void)borders->TSetMode(TAVO_MODE_SAVE_POLYLINE_POINT);
        }
        host_.SetMapDirty();
        SendPoint(X, Y);
        Skippable([&] { host_.RefreshDisplay(); });
    } else {
        // Cleared before the refresh because the window's painting reads this flag.
        DrawingBorder = false;
        if (borders != nullptr) {
            (void)borders->TSetMode(TAVO_MODE_LAST_POINT);
        }
        view.SetMode(kModeCreateBorder);
        host_.SetMapDirty();
        SendPoint(X, Y);
        Skippable([&] { host_.RefreshDisplay(); });
    }
}

// Also called by the mouse handlers with Escape, as the common way to end or give up an action.
// Other keys leave the mode and the held buttons alone.
void MapEditor::KeyPress(int16_t KeyAscii) {
    MapWindowObject& view = host_.View();
    if (KeyAscii == '+') {
        host_.Zoom(1);
    }
    if (KeyAscii == '-') {
        host_.Zoom(0);
    }
    if (KeyAscii != kKeyEscape) {
        return;
    }
    ButtonsDown = 0;
    BorderLibrary* borders = host_.Borders();
    switch (view.Mode()) {
    case kModeCreateBorder:
        // With no border begun, Escape changes neither the document nor the mode; the polyline
        // case below does the same.
        if (DrawingBorder) {
            if (borders != nullptr) {
                (void)borders->TUndo();
            }
            // Taking the border back changes the document as much as drawing
            // it did.
            host_.SetMapDirty();
            host_.RefreshDisplay();
            DrawingBorder = false;
        }
        break;
    case kModePolyline:
        if (DrawingBorder) {
            if (borders != nullptr) {
                (void)borders->TSetMode(TAVO_MODE_LAST_POINT);
                (void)borders->TSendPoint(0, 0);
            }
            host_.RefreshDisplay();
            DrawingBorder = false;
            view.SetMode(kModeCreateBorder);
        }
        break;
    // Takes the drop, move and stretch modes back to centring. An object being moved keeps its
    // present place, since nothing is undone here.
    default:
        view.SetMode(kModeCenter);
        view.ClearOldMode();
        break;
    }
    host_.RefreshDisplay();
}

}  // namespace ktv
