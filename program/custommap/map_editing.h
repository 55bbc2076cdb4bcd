// Mouse and key input on the master map: which mode and button do what, the
// click-or-drag test, the stretch zoom, centring, and the editing of map
// borders through the map-cutting library. The window supplies the surfaces,
// the library and the user-data actions through MapEditHost, so the rules can
// be driven by scripted input without a window.
#pragma once

#include <cstdint>
#include <string>

#include "program/custommap/master_view.h"
#include "program/shell/border_library.h"

namespace ktv {

// Mouse buttons as the handlers receive them.
inline constexpr int16_t kLeftButton = 1;
inline constexpr int16_t kRightButton = 2;
inline constexpr int16_t kMiddleButton = 4;
inline constexpr int16_t kKeyEscape = 27;

class MapEditHost {
public:
    virtual ~MapEditHost() = default;
    [[nodiscard]] virtual MapWindowObject& View() = 0;
    // Null: no library; border steps are skipped.
    [[nodiscard]] virtual BorderLibrary* Borders() = 0;
    // The map border document has changed.
    virtual void SetMapDirty() = 0;
    // Recompose the visible map from the cached page (picDisplay.Refresh and
    // picDisplay_Paint both end here).
    virtual void RefreshDisplay() = 0;
    virtual void PaintDisplay() = 0;
    // A new map frame of the current view.
    virtual void PaintMapView() = 0;
    virtual void Redraw(int32_t delay_ms) = 0;
    virtual void Zoom(int16_t index) = 0;
    virtual void EnableButtons() = 0;
    virtual void StatusText(const std::string& text) = 0;
    virtual void PerformUndo() = 0;
    // The user-data actions (map units): the pop-up of the object at (X, Y),
    // the pick-up at the press point (false: nothing there), the picked object
    // following the mouse, and the drops of modes 3, 4 and 5.
    virtual void ShowPopup(float X, float Y) = 0;
    [[nodiscard]] virtual bool PickUp(float X, float Y) = 0;
    virtual void Follow(int32_t mode, float X, float Y) = 0;
    virtual void Drop(int32_t mode, float X, float Y) = 0;
};

class MapEditor {
public:
    // The button set and the border flag live with the window, which its
    // painting and tool tip read.
    MapEditor(MapEditHost& host, int16_t& buttons_down, bool& drawing_border)
        : ButtonsDown(buttons_down), DrawingBorder(drawing_border), host_(host) {}

    void MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    // The mode work of a mouse move (the window does the status bar, the tool
    // tip and the cursor around it).
    void MouseMove(float X, float Y);
    void MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void KeyPress(int16_t KeyAscii);

    // Pressed buttons since they went down: 1 left, 2 right, 4 middle.
    int16_t& ButtonsDown;
    // A border edit started here is under way in the library.
    bool& DrawingBorder;
    // The polyline edit began on an existing border node.
    bool NodeCaught = false;

private:
    void BorderClick(float X, float Y);
    void EndEdit(float X, float Y);
    void SendPoint(float X, float Y);

    MapEditHost& host_;
};

// The whole number nearest to v, a half going to the even neighbour.
[[nodiscard]] int32_t Nearest(float v);

}  // namespace ktv
