// Scripted mouse and key input on the master map against a recording border
// library and the real one.
#include "program/custommap/map_editing.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ktv {
namespace {

// Records every call; TSendPoint answers from a script (1 when it runs out).
class RecordingBorders : public BorderLibrary {
public:
    int32_t TAddPolyline(int32_t) override { return 1; }
    int32_t TAddPolyPoint(int32_t, int32_t) override { return 1; }
    int32_t TSetMode(int32_t mode) override {
        calls.push_back("TSetMode " + std::to_string(mode));
        return 1;
    }
    // Each call is logged before its answer is picked and uses up one scripted answer. With
    // answers = {2}, the first point sent gets 2 and later ones get 1.
    int32_t TSendPoint(int32_t x, int32_t y) override {
        calls.push_back("TSendPoint " + std::to_string(x) + " " + std::to_string(y));
        if (answers.empty()) {
            return 1;
        }
        const int32_t r = answers.front();
        answers.pop_front();
        return r;
    }
    int32_t TDeletePoint(int32_t x, int32_t y) override {
        calls.push_back("TDeletePoint " + std::to_string(x) + " " + std::to_string(y));
        return 1;
    }
    int32_t TUndo() override {
        calls.push_back("TUndo");
        return 1;
    }
    int32_t TClearAll() override { return 1; }
    int32_t TGetNumPolygons() override { return 0; }
    int32_t TGetNumPoints(int32_t) override { return 0; }
    int32_t TGetPoint(int32_t, int32_t, int32_t, int32_t* x, int32_t* y) override {
        *x = *y = 0;
        return 0;
    }
    int32_t TIsPolyLineClosed(int32_t) override { return 0; }

    std::vector<std::string> calls;
    std::deque<int32_t> answers;
};

// The editor's host for these tests. Calls whose order or arguments matter go to log as text.
// Refreshes, paints, button updates and the dirty flag are kept apart, so exact comparisons of log
// do not depend on them.
class Host : public MapEditHost {
public:
    Host() : view(values, nullptr) {
        // Two map units per pixel: 10 pixels are 20 units exactly.
        view.pix_per_unit_x = 0.5f;
        // Negative because pixel rows run against map y; a drag has to count the same in both
        // directions.
        view.pix_per_unit_y = -0.5f;
    }
    MapWindowObject& View() override { return view; }
    BorderLibrary* Borders() override { return &borders; }
    void SetMapDirty() override { dirty = true; }
    void RefreshDisplay() override { ++refreshes; }
    void PaintDisplay() override { ++paints; }
    void PaintMapView() override { log.push_back("frame"); }
    void Redraw(int32_t ms) override { log.push_back("redraw " + std::to_string(ms)); }
    void Zoom(int16_t index) override { log.push_back("zoom " + std::to_string(index)); }
    void EnableButtons() override { ++enables; }
    void StatusText(const std::string& text) override { log.push_back("status " + text); }
    void PerformUndo() override { log.push_back("undo"); }
    void ShowPopup(float X, float Y) override { log.push_back("popup " + Pos(X, Y)); }
    // With the default false, a click in centre mode goes on to centre the map; with true the
    // click ends at the pick-up.
    bool PickUp(float X, float Y) override {
        log.push_back("pickup " + Pos(X, Y));
        return pick_result;
    }
    void Follow(int32_t mode, float X, float Y) override {
        log.push_back("follow " + std::to_string(mode) + " " + Pos(X, Y));
    }
    void Drop(int32_t mode, float X, float Y) override {
        log.push_back("drop " + std::to_string(mode) + " " + Pos(X, Y));
    }
    // Rounds to whole units, so log entries can be compared as plain text.
    static std::string Pos(float X, float Y) {
        return std::to_string(Nearest(X)) + " " + std::to_string(Nearest(Y));
    }

    // Must stay declared before view, whose constructor takes it. Tests read the centre that view
    // has set from here.
    ViewSettings values;
    MapWindowObject view;
    RecordingBorders borders;
    bool dirty = false;
    bool pick_result = false;
    int refreshes = 0;
    int paints = 0;
    int enables = 0;
    std::vector<std::string> log;
};

class MapEditing : public ::testing::Test {
protected:
    void Mode(int32_t mode) {
        host.view.SetMode(mode);
        // Clearing comes after SetMode, so an old mode left by the switch does not carry over into
        // the case under test.
        host.view.ClearOldMode();
    }
    // A press, moves to each point, and the release at the last.
    void Drag(int16_t button, float x0, float y0, const std::vector<std::pair<float, float>>& path) {
        // An empty path makes a plain click: the release falls on the press point with no move in
        // between.
        editor.MouseDown(button, 0, x0, y0);
        float x = x0;
        float y = y0;
        for (const auto& [px, py] : path) {
            x = px;
            y = py;
            editor.MouseMove(x, y);
        }
        editor.MouseUp(button, 0, x, y);
    }
    // Members are initialised in declaration order, so host, buttons and drawing must come before
    // editor, which is built from them.
    Host host;
    int16_t buttons = 0;
    bool drawing = false;
    MapEditor editor{host, buttons, drawing};
};

TEST_F(MapEditing, ClickOrDragIsDecidedAtTenPixelsStrictly) {
    struct Case {
        float dx, dy;
        bool centres;
    };
    // At 0.5 pixels per unit, 18 units are 9 pixels, still a click, while 20 units are exactly 10
    // and already a drag. The last case moves 9.75 pixels on both axes, about 13.8 along the
    // diagonal, and is still a click, so each axis is measured by itself.
    for (const Case& c : {Case{18, 0, true}, Case{0, -18, true}, Case{20, 0, false}, Case{0, 20, false},
                          Case{-20, -20, false}, Case{19.5f, 19.5f, true}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        host.log.clear();
        Mode(kModeCenter);
        // Set again on each pass, so that centring or zooming in one case cannot change the pixel
        // distances of the next.
        host.view.pix_per_unit_x = 0.5f;
        host.view.pix_per_unit_y = -0.5f;
        editor.MouseDown(kLeftButton, 0, 1000, 2000);
        editor.MouseMove(1000 + c.dx, 2000 + c.dy);
        if (c.centres) {
            EXPECT_EQ(host.view.Mode(), kModeCenter);
            editor.MouseUp(kLeftButton, 0, 1000 + c.dx, 2000 + c.dy);
            // The press point is centred, not the release point.
            EXPECT_EQ(host.log, (std::vector<std::string>{"pickup 1000 2000", "frame"}));
            EXPECT_EQ(host.values.MidX, 1000);
            EXPECT_EQ(host.values.MidY, 2000);
        } else {
            // Fatal, because the stretch corners below mean something only once the zoom has
            // begun.
            ASSERT_EQ(host.view.Mode(), kModeStretchZoom);
            EXPECT_EQ(host.view.StretchZoomX1, 1000);
            EXPECT_EQ(host.view.StretchZoomX2, 1000 + c.dx);
            // Releasing ends the zoom and returns to the mode that was active before it, unlike
            // the abandoned zoom in the next test.
            editor.MouseUp(kLeftButton, 0, 1000 + c.dx, 2000 + c.dy);
            EXPECT_EQ(host.view.Mode(), kModeCenter);
            EXPECT_EQ(host.log, (std::vector<std::string>{"status Ready", "redraw 1"}));
        }
        EXPECT_EQ(editor.ButtonsDown, 0);
    }
}

TEST_F(MapEditing, BothButtonsActAsEscapeAndTheReleasesDoNothing) {
    Mode(kModeDropWaypoints);
    editor.MouseDown(kLeftButton, 0, 0, 0);
    editor.MouseMove(40, 40);  // a stretch zoom begins
    ASSERT_EQ(host.view.Mode(), kModeStretchZoom);
    editor.MouseDown(kRightButton, 0, 40, 40);
    // Abandoned: centre mode, not the drop mode from before the zoom.
    EXPECT_EQ(host.view.Mode(), kModeCenter);
    EXPECT_EQ(editor.ButtonsDown, 0);
    // The second press has already set ButtonsDown to 0, so these releases find no button held: no
    // drop, no popup and no change of mode.
    editor.MouseUp(kLeftButton, 0, 40, 40);
    editor.MouseUp(kRightButton, 0, 40, 40);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.view.Mode(), kModeCenter);
}

TEST_F(MapEditing, SquareBorderDraggedInCreateMode) {
    Mode(kModeCreateBorder);
    // The move to 110 is 5 pixels and sends nothing. The one to 130 is 15 pixels and starts the
    // border in mode 11, at the press point rather than at 130. The third move sends its point
    // rounded, 200.4 to 200 and 300.6 to 301, and the release sends it again under mode 5.
    Drag(kLeftButton, 100, 100, {{110, 110}, {130, 130}, {200.4f, 300.6f}});
    EXPECT_EQ(host.borders.calls, (std::vector<std::string>{"TSetMode 11", "TSendPoint 100 100", "TSendPoint 200 301", "TSetMode 5",
                                                            "TSendPoint 200 301"}));
    EXPECT_TRUE(host.dirty);
    EXPECT_FALSE(editor.DrawingBorder);
    EXPECT_EQ(host.view.Mode(), kModeCreateBorder);
}

TEST_F(MapEditing, StartOnASegmentRepeatsTheStartAndTheReleaseEndsTheEdit) {
    Mode(kModeCreateBorder);
    // The first 3 makes the editor set mode 11 and send the start again. The second 3 brings no
    // further try, and the move to 150 sends nothing, so the only 150 150 comes from the release.
    host.borders.answers = {3, 3};
    Drag(kLeftButton, 100, 100, {{130, 130}, {150, 150}});
    EXPECT_EQ(host.borders.calls,
              (std::vector<std::string>{"TSetMode 11", "TSendPoint 100 100", "TSetMode 11", "TSendPoint 100 100",
                                        "TSetMode 5", "TSendPoint 150 150"}));
}

TEST_F(MapEditing, PolylineByClicksEndedByRightPress) {
    Mode(kModeCreateBorder);
    Drag(kLeftButton, 10, 10, {});
    EXPECT_EQ(host.view.Mode(), kModePolyline);
    editor.MouseMove(60, 70);  // rubber band
    Drag(kLeftButton, 60, 70, {});
    editor.MouseMove(90, 20);
    editor.MouseDown(kRightButton, 0, 90, 20);
    EXPECT_EQ(host.view.Mode(), kModeCreateBorder);
    editor.MouseUp(kRightButton, 0, 90, 20);  // nothing held any more
    // By input: the first click gives mode 1 and 10 10, the move sends 60 70, the second click
    // gives mode 2 and 60 70, the next move sends 90 20, and the right press gives mode 5 and 90
    // 20.
    EXPECT_EQ(host.borders.calls,
              (std::vector<std::string>{"TSetMode 1", "TSendPoint 10 10", "TSendPoint 60 70", "TSetMode 2",
                                        "TSendPoint 60 70", "TSendPoint 90 20", "TSetMode 5", "TSendPoint 90 20"}));
    EXPECT_FALSE(editor.DrawingBorder);
}

TEST_F(MapEditing, CaughtNodeMovedAndDroppedByTheNextClick) {
    Mode(kModeCreateBorder);
    // Answer 2 to the first point means a node was caught. The next click then ends the edit with
    // mode 5, where a polyline would go on with mode 2.
    host.borders.answers = {2};
    Drag(kLeftButton, 10, 10, {});
    EXPECT_TRUE(editor.NodeCaught);
    editor.MouseMove(300, 400);
    Drag(kLeftButton, 300, 400, {});
    EXPECT_EQ(host.view.Mode(), kModeCreateBorder);
    EXPECT_EQ(host.borders.calls, (std::vector<std::string>{"TSetMode 1", "TSendPoint 10 10", "TSendPoint 300 400",
                                                            "TSetMode 5", "TSendPoint 300 400"}));
    EXPECT_FALSE(editor.DrawingBorder);
}

TEST_F(MapEditing, NodeCaughtByADragFollowsAndIsDroppedAtTheRelease) {
    Mode(kModeCreateBorder);
    host.borders.answers = {2};
    // The first move is 20 pixels, so the edit starts as a drag in mode 11, not as a click in mode
    // 1. The release drops the node, with no second click needed.
    Drag(kLeftButton, 10, 10, {{50, 50}, {80, 90}});
    EXPECT_EQ(host.borders.calls,
              (std::vector<std::string>{"TSetMode 11", "TSendPoint 10 10", "TSendPoint 80 90", "TSetMode 5",
                                        "TSendPoint 80 90"}));
}

TEST_F(MapEditing, RightClickDeletesAndMarksTheBordersChanged) {
    Mode(kModeCreateBorder);
    Drag(kRightButton, 500, 600, {});
    EXPECT_EQ(host.borders.calls, (std::vector<std::string>{"TDeletePoint 500 600"}));
    EXPECT_TRUE(host.dirty);
    EXPECT_EQ(host.enables, 1);
    // A right drag deletes nothing.
    host.borders.calls.clear();
    // 40 units are 20 pixels, well past the click limit.
    Drag(kRightButton, 500, 600, {{540, 600}});
    EXPECT_TRUE(host.borders.calls.empty());
}

TEST_F(MapEditing, EscapeDuringADragTakesTheBorderBackAndMarksItChanged) {
    Mode(kModeCreateBorder);
    editor.MouseDown(kLeftButton, 0, 0, 0);
    editor.MouseMove(100, 100);
    // Reset after the border has started, so that a true value below can come only from the
    // Escape.
    host.dirty = false;
    editor.KeyPress(kKeyEscape);
    EXPECT_EQ(host.borders.calls.back(), "TUndo");
    EXPECT_TRUE(host.dirty);
    EXPECT_EQ(host.view.Mode(), kModeCreateBorder);
    EXPECT_FALSE(editor.DrawingBorder);
}

TEST_F(MapEditing, EscapeEndsAPolylineAndLeavesAnIdlePolylineModeAlone) {
    // Polyline mode with nothing being drawn: Escape has no edit to end, so the mode stays and the
    // library is not called.
    Mode(kModePolyline);
    editor.KeyPress(kKeyEscape);
    EXPECT_EQ(host.view.Mode(), kModePolyline);
    EXPECT_TRUE(host.borders.calls.empty());
    Drag(kLeftButton, 10, 10, {});
    editor.KeyPress(kKeyEscape);
    EXPECT_EQ(host.view.Mode(), kModeCreateBorder);
    // The closing point is 0 0 and not the clicked 10 10; no MouseMove has run in this test.
    EXPECT_EQ(host.borders.calls, (std::vector<std::string>{"TSetMode 1", "TSendPoint 10 10", "TSetMode 5",
                                                            "TSendPoint 0 0"}));
}

TEST_F(MapEditing, KeysZoomAndEscapeReturnsToCentre) {
    Mode(kModeDropIcons);
    // The keys share one run: plus logs zoom 1, minus logs zoom 0, x does nothing, and Escape
    // leaves the drop mode.
    for (int16_t key : {int16_t{'+'}, int16_t{'-'}, int16_t{'x'}, kKeyEscape}) {
        editor.KeyPress(key);
    }
    EXPECT_EQ(host.log, (std::vector<std::string>{"zoom 1", "zoom 0"}));
    EXPECT_EQ(host.view.Mode(), kModeCenter);
    EXPECT_EQ(host.view.OldMode(), kModeCenter);
}

TEST_F(MapEditing, DispatchOfClicksByMode) {
    struct Case {
        int32_t mode;
        int16_t button;
        std::vector<std::string> log;
        int32_t mode_after;
    };
    const std::vector<Case> cases = {
        {kModeCenter, kRightButton, {"popup 30 40"}, kModeCenter},
        {kModeDropWaypoints, kLeftButton, {"drop 3 30 40"}, kModeDropWaypoints},
        {kModeDropRouteWaypoints, kLeftButton, {"drop 4 30 40"}, kModeDropRouteWaypoints},
        {kModeDropIcons, kLeftButton, {"drop 5 30 40"}, kModeDropIcons},
        {kModeDropWaypoints, kRightButton, {}, kModeCenter},
        {kModeMoveWaypoint, kLeftButton, {}, kModeCenter},
        {kModeMoveIcon, kRightButton, {"undo"}, kModeCenter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        host.log.clear();
        Mode(c.mode);
        // Press and release differ by 5 units, 2.5 pixels, so this is still a click. The logged 30
        // 40 shows that popups and drops use the release point, whereas centring uses the press
        // point.
        editor.MouseDown(c.button, 0, 25, 35);
        editor.MouseUp(c.button, 0, 30, 40);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(host.view.Mode(), c.mode_after);
    }
}

TEST_F(MapEditing, PickedObjectFollowsOnlyWhileTheLeftButtonIsUp) {
    Mode(kModeCenter);
    host.pick_result = true;
    editor.MouseDown(kLeftButton, 0, 5, 5);
    editor.MouseUp(kLeftButton, 0, 5, 5);
    // No "frame" follows the pick-up, so a click that picks something up does not also centre the
    // map.
    EXPECT_EQ(host.log, (std::vector<std::string>{"pickup 5 5"}));
    host.log.clear();
    // The fake PickUp only returns true and changes no mode, so the test enters the move mode
    // itself.
    host.view.SetMode(kModeMoveWaypoint);
    editor.MouseMove(50, 60);
    editor.MouseDown(kLeftButton, 0, 50, 60);
    editor.MouseMove(55, 60);  // held: no follow
    EXPECT_EQ(host.log, (std::vector<std::string>{"follow 6 50 60"}));
}

TEST_F(MapEditing, MiddleButtonBlocksTheOtherReleases) {
    Mode(kModeCenter);
    editor.MouseDown(kMiddleButton, 0, 0, 0);
    editor.MouseDown(kLeftButton, 0, 0, 0);
    // Without the middle button held, this release would be a click in centre mode and log a
    // pick-up. It still clears its own bit, leaving only the middle button's.
    editor.MouseUp(kLeftButton, 0, 0, 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(editor.ButtonsDown, kMiddleButton);
}

}  // namespace
}  // namespace ktv
