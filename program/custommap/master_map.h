// The master-map window: the map that the control draws, the column of frames
// beside it (map categories, cards or memory partitions, files on a card), the
// scroll buttons and zoom controls, its layout on every resize, the delayed
// redraw and the frames asked of the control with their three events.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/custommap/cursor_snap.h"
#include "program/custommap/map_paint.h"
#include "program/custommap/master_view.h"
#include "program/custommap/splitter.h"
#include "program/shell/main_window.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QObject;
class QEvent;
class QListWidget;
class QPushButton;

namespace platform {
class PictureBox;
class Timer;
}  // namespace platform

namespace qp {
class IQuillane;
}

namespace ktv {

class MapData;
class QtLayerTree;
class MasterMapHost;
class ShellEditors;
class MapSeam;
class MapEditor;
class MapEditHost;
class PopupCommands;
class MapCardCommands;
class RouteObject;

// The zoom ranges offered, largest first, in the user's distance unit.
[[nodiscard]] const std::vector<std::string>& ZoomRangeTable();

// The zoom list as it drops down: the table's values from m to M, with the
// current range c put in its place when it is none of them; `selected` is the
// row of c.
struct ZoomList {
    std::vector<std::string> rows;
    int32_t selected = -1;
};
[[nodiscard]] ZoomList BuildZoomList(const std::vector<std::string>& table, double c, double m, double M);

// Frame request ids travel as 16-bit numbers: the counter wraps from 32767 to
// 1, past 0 and the negative numbers, so that it never stops the program and
// never repeats an id that is still in flight.
[[nodiscard]] int32_t NextFrameRequestID(int32_t id);

// Frames that end aborted one after another are asked for again this many
// times; then the map gives up, saying so on the status bar.
inline constexpr int32_t kMostFramesAborted = 5;
inline constexpr const char* kMapNotDrawnText = "The map could not be drawn: too little memory for its pictures.";

class FrmPelorin : public MasterMapWindow {
public:
    // `carvel_library`: the map-cutting library that follows the view (empty:
    // none); `pendrow_library`: the line-drawing library of routes and trails
    // (empty: the one beside the map-cutting library, else the build's).
    explicit FrmPelorin(std::string carvel_library = {}, std::string pendrow_library = {});
    ~FrmPelorin() override;
    FrmPelorin(const FrmPelorin&) = delete;
    FrmPelorin& operator=(const FrmPelorin&) = delete;

    // The main window's view of the window.
    [[nodiscard]] QWidget* Form_Load(FrmMain& main) override;
    void Form_Unload() override;
    [[nodiscard]] float MapSplit() const override;
    void SetMapSplit(float twips) override;
    void SetLayersVisible(bool visible) override;
    [[nodiscard]] int32_t DeviceCount() const override;
    [[nodiscard]] int32_t FlashSectionCount() const override;
    void ClearFlashSections() override;
    void RefillLayerTree() override;
    // The card list, the card's files and their frames, for the unit link.
    [[nodiscard]] int32_t DeviceKey(int32_t index) const override;
    void RemoveDevice(int32_t index) override;
    void AddDevice(const std::string& text, int32_t key) override;
    [[nodiscard]] int32_t SelectedDevice() const override;
    void SelectDevice(int32_t index) override;
    void ClearFiles() override;
    void ShowCardFrames() override;
    [[nodiscard]] bool CardFramesVisible() const override;
    void AddFlashSection(const std::string& line) override;
    // The card's file list, Upload Map and Erase Map.
    void lstDevices_Click() override;
    void EraseFlash() override;
    void RedrawMap(int32_t delay_ms) override { Redraw(delay_ms); }
    void KeepZoomRangeInForce(double range) override {
        if (window_) {
            window_->KeepRangeInForce(range);
        }
    }
    void Form_Resize() override;
    void picMapView_Paint() override;

    // The view state that the window draws (null before the load).
    [[nodiscard]] MapWindowObject* TheWindow() const { return window_.get(); }
    [[nodiscard]] QWidget* Form() const { return form_; }
    [[nodiscard]] platform::PictureBox* picDisplay() const { return picDisplay_; }
    [[nodiscard]] platform::PictureBox* picMapView() const { return picMapView_; }
    [[nodiscard]] QComboBox* cboZoomRange() const { return cboZoomRange_; }
    [[nodiscard]] QtLayerTree* tvLayers() const { return tvLayers_; }
    [[nodiscard]] platform::Timer* tmrRedraw() const { return tmrRedraw_; }

    // The delayed redraw.
    void Redraw(int32_t Milleseconds);
    void tmrRedraw_Timer();

    // Frames.
    void DrawMap(MapWindowObject& Window);
    void QuillaneEvents_PLFrameUpdated(int16_t RequestID, int16_t MapInstance);
    // The partial picture of the frame that waits for one copied and shown,
    // unless the frame has moved on meanwhile.
    void ShowPartialPicture();
    void QuillaneEvents_PLFrameDone(int16_t RequestID);
    void QuillaneEvents_PLFrameAborted(int16_t RequestID, int16_t MapInstance);
    [[nodiscard]] bool CategoriesChanged() const { return categories_changed_; }
    void SetCategoriesChanged(bool changed) { categories_changed_ = changed; }

    // Scrolling and zooming.
    void btnScroll_Click(int16_t Index);
    void btnZoom_Click(int16_t Index);
    void cboZoomRange_DropDown();
    void cboZoomRange_Click();
    void cboZoomRange_KeyPress(int16_t& KeyAscii);

    // The Edit menu's commands: the map page and the caption go to the
    // clipboard; nothing is pasted or deleted here.
    void Copy();
    void Paste() {}
    void Delete() {}

    // Activation (true) and deactivation of the window among the main
    // window's children.
    void Form_Activate(bool active);

    // Composes the visible map: the map page with the user data, the borders
    // over it, and the stretch-zoom rectangle, the route being edited and the
    // hourglass over that. Each step that fails is skipped.
    void picDisplay_Paint();
    // The hourglass in the lower-left corner of the visible map.
    void PaintDisplayExtras();

    // The user data: drawn onto a view's surface (the map page for the map's
    // own view), drawn again over the map page and shown, or drawn on a clean
    // map from the last frame's canvas.
    void DrawData(WindowObject& Window);
    void DrawData(MapWindowObject& Window);
    void RedrawGPSData();
    void PaintGPSData();
    // The view the user data draws in, following the map's view and surface.
    [[nodiscard]] MapDataWindow& UserDataWindow();

    // The map feature tool tip.
    void tmrTooltip_Timer();
    void QuillaneEvents_DRMapFeatureSelected(int16_t RequestID, int16_t MapFeatureFound, int16_t MapFeatureHandle,
                                             const std::string& MapFeatureText);
    [[nodiscard]] tCursorSnap& CursorSnap();
    [[nodiscard]] QLabel* txtToolTip() const { return txtToolTip_; }
    [[nodiscard]] platform::Timer* tmrTooltip() const { return tmrTooltip_; }
    [[nodiscard]] platform::PictureBox* picHiddenPage() const { return picHiddenPage_; }

    // The mouse over the visible map (map units): the cursor's place for the
    // tool tip and the route being edited, the tool tip hidden and asked
    // again; the editing of each mode hooks in here.
    void picDisplay_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
    // Presses, releases and keys: border editing, zoom and centring, and the
    // picking and dropping of waypoints and icons, by the map mode.
    void picDisplay_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void picDisplay_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void Form_KeyPress(int key) override;
    [[nodiscard]] bool EditUnderWay() const override;
    void EndEdit() override;
    // Map clicks add waypoints to `Route` at `RouteLeg` from now on.
    void SetupDropRouteWaypoints(RouteObject* Route, int16_t RouteLeg);
    [[nodiscard]] MapEditor& Editor();
    // The list and editor windows' side of the program; null without them.
    [[nodiscard]] ShellEditors* Editors() const { return editors_; }
    // The waypoint and icon the last hit test found (numbers; -1 none).
    int16_t SelectedWaypoint = -1;
    int16_t SelectedIcon = -1;

    // The splitter bar between the column and the map.
    [[nodiscard]] cSplitDDC& Splitter() { return *splitter_; }
    [[nodiscard]] QtSplitScreen& SplitScreen() { return *split_screen_; }

    // The colour handed between the main window's colour commands and the
    // colour dialog.
    int32_t NewColor = 0;

    // The frame state.
    int32_t CanvasHandle = -1;
    int32_t CanvasWidth = 0;
    int32_t CanvasHeight = 0;
    int32_t FrameRequestID = 0;
    // Frames ended aborted since the last one drawn or asked for.
    int32_t FramesAborted = 0;
    bool ViewReady = true;
    bool FrameInProgress = false;
    bool FillingZoomRanges = false;

    // The mouse over the map and the tool tip.
    float CursorX = 0;
    float CursorY = 0;
    bool CursorKnown = false;
    bool MouseOverMap = false;
    float ToolTipX = 0;
    float ToolTipY = 0;
    bool ToolTipPending = false;
    int16_t ButtonsDown = 0;
    bool DrawingBorder = false;

private:
    class FormWidget;
    friend class FormWidget;
    void BuildControls();
    void ConnectEvents();
    void CopyCanvas();
    void ReleaseCanvas();
    // With "Auto Arrange" on, the bands around the map take the room that a
    // resize of the map left them.
    void ArrangeAroundTheMap();
    void ShowZoomRange();
    void PlaceZoomControls(double client_width, double client_height);
    // The zoom box's width, and how far the zoom buttons and box reach left
    // of the window's right edge (twips).
    [[nodiscard]] double ZoomBoxWidth() const;
    [[nodiscard]] double ZoomRowReach() const;
    void ApplyTypedRange();
    [[nodiscard]] qp::IQuillane* Control() const;
    [[nodiscard]] bool DrawSelectedFeature();
    void ComposeSteps();
    void DrawStretchRectangle();
    void DrawEditingRoute();
    void ConnectEditors();
    bool FilterDisplayEvent(QEvent* event);
    class EditHost;
    friend class EditHost;
    void EditMouseMove(float X, float Y);
    [[nodiscard]] int32_t HitTest(float X, float Y);
    void ShowObjectPopup(float X, float Y);
    [[nodiscard]] bool PickUpObject(float X, float Y);
    void FollowObject(int32_t mode, float X, float Y);
    void DropObject(int32_t mode, float X, float Y);
    std::unique_ptr<MapEditHost> edit_host_;
    std::unique_ptr<MapEditor> editor_;
    std::unique_ptr<PopupCommands> popup_commands_;
    std::unique_ptr<MapCardCommands> card_commands_;

    std::string carvel_library_;
    std::string pendrow_library_;
    std::unique_ptr<MapLines> lines_;
    FrmMain* main_ = nullptr;
    MapData* map_data_ = nullptr;
    std::unique_ptr<BorderView> borders_;
    std::unique_ptr<MapWindowObject> window_;
    std::unique_ptr<MasterMapHost> layer_host_;
    std::unique_ptr<QuillaneFeatureSource> feature_source_;
    std::unique_ptr<tCursorSnap> cursor_snap_;
    std::unique_ptr<MapDataWindow> data_window_;
    std::unique_ptr<PictureBoxDisplay> map_page_surface_;
    std::unique_ptr<PictureBoxDisplay> display_surface_;
    std::unique_ptr<QtSplitScreen> split_screen_;
    std::unique_ptr<cSplitDDC> splitter_;
    std::unique_ptr<SplitControl> split_control_;
    std::unique_ptr<MapSeam> editors_seam_;
    std::unique_ptr<QObject> display_filter_;
    ShellEditors* editors_ = nullptr;
    bool categories_changed_ = false;
    // Calls of Redraw so far: a redraw due at once runs only if no later call
    // has set the timer again.
    uint64_t redraws_asked_ = 0;
    // The frame whose partial picture waits to be shown, if one does, and
    // the wait, which the frame's end cancels.
    std::optional<int32_t> partial_picture_of_;
    QPointer<QTimer> partial_picture_timer_;
    bool active_ = false;
    bool was_maximized_ = false;
    float split_left_ = 2940;

    QPointer<QWidget> form_;
    platform::PictureBox* picDisplay_ = nullptr;
    platform::PictureBox* picMapView_ = nullptr;
    platform::PictureBox* picHiddenPage_ = nullptr;
    QWidget* picSplit_ = nullptr;
    QGroupBox* fraLayers_ = nullptr;
    QtLayerTree* tvLayers_ = nullptr;
    QGroupBox* fraDevices_ = nullptr;
    QListWidget* lstDevices_ = nullptr;
    QGroupBox* fraFlashSections_ = nullptr;
    QLabel* lblMemoryPartitions_ = nullptr;
    QListWidget* lstFlashSections_ = nullptr;
    QGroupBox* fraFiles_ = nullptr;
    QListWidget* lstFiles_ = nullptr;
    std::vector<QPushButton*> btnScroll_;
    std::vector<QPushButton*> btnZoom_;
    QComboBox* cboZoomRange_ = nullptr;
    platform::Timer* tmrRedraw_ = nullptr;
    platform::Timer* tmrTooltip_ = nullptr;
    QLabel* txtToolTip_ = nullptr;
    QLabel* lblToolTipSize_ = nullptr;
};

}  // namespace ktv
