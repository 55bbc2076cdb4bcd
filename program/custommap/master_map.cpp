// The master-map window.
#include "program/custommap/master_map.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>

#include "control/automation/quillane_interface.h"
#include "platform/conversions/numbers.h"
#include "platform/forms/bitmap_image.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/overlay_button.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "platform/forms/twips.h"
#include "platform/gdi/raster_ops.h"
#include "program/custommap/border_area.h"
#include "program/custommap/edit_layer.h"
#include "program/custommap/map_card_commands.h"
#include "program/custommap/map_data.h"
#include "program/custommap/map_editing.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/map_menu.h"
#include "program/custommap/popup_commands.h"
#include "program/custommap/tool_tip.h"
#include "program/data/text_functions.h"
#include "program/editors/shell_editors.h"
#include "program/editors/symbol_sets.h"
#include "program/shell/general.h"
#include "program/shell/main_menus.h"

namespace ktv {

// The design sizes (twips) that the layout keeps.
namespace {

constexpr int32_t kMinMapWidth = 4995;
constexpr int32_t kMinMapHeight = 5190;
constexpr int32_t kDesignClientWidth = 10410;
constexpr int32_t kDesignClientHeight = 7410;
constexpr int32_t kDisplayTop = 60;
constexpr int32_t kDisplayBottomMargin = kDesignClientHeight - 7245 - kDisplayTop;
constexpr int32_t kSplitWidth = 135;
constexpr int32_t kFrameLeft = 60;
constexpr int32_t kScrollButtonSize = 375;
constexpr int32_t kScrollButtonPlace = 435;
constexpr int32_t kScrollInset = 30;
constexpr int32_t kZoomTop = 6960;
constexpr int32_t kZoomButtonWidth = 690;
constexpr int32_t kZoomButtonHeight = 330;
constexpr int32_t kZoomOutLeft = 7800;
constexpr int32_t kZoomInLeft = 8490;
constexpr int32_t kZoomBoxLeft = 9185;
constexpr int32_t kZoomBoxWidth = 975;
constexpr int32_t kZoomBoxHeight = 315;
// The least room between two controls that sit side by side on the map.
constexpr int32_t kControlGap = 30;
// The layout strip's panels: the category panel's least length and the other
// two groups' lengths, with the gap a status bar leaves before each panel.
constexpr int32_t kPanel1MinWidth = 200;
constexpr int32_t kPanel2Devices = 975;
constexpr int32_t kPanel2Partitions = 2545;
constexpr int32_t kPanel3Width = 1565;
constexpr int32_t kPanelGap = 30;
// The splitter keeps this many pixels from the window's right edge.
constexpr int32_t kSplitRightBorder = 200;
constexpr int32_t kRedrawAfterResizeMs = 200;
// After a user's resize the windows around the map are arranged once the
// resizing has stopped this long.
constexpr int32_t kArrangeAfterResizeMs = 1000;
constexpr int32_t kRedrawRetryMs = 200;
constexpr int32_t kRedrawStaleMs = 10;
constexpr int32_t kNotifyWaitMs = 50;
// A partial picture waits a screen refresh: a frame that ends sooner shows
// its end alone, since no screen could have shown the part before it, and
// composing the part would only delay the whole.
constexpr int32_t kPartialPictureDelayMs = 16;
constexpr int32_t kTooltipIntervalMs = 250;
// The splitter's limits in pixels from the window's left and right edges.
constexpr int32_t kSplitLeftBorder = 130;
// Feature search distances, pixels.
constexpr int16_t kFeaturePixelDistance = 10;


// The mode sets its pointer on the drawing surface; the visible box shows it.
void MirrorCursor(platform::PictureBox& display, const platform::PictureBox& surface) {
    if (display.MousePointer() != surface.MousePointer()) {
        display.SetMousePointer(surface.MousePointer());
    }
    if (display.MouseIcon() != surface.MouseIcon()) {
        display.SetMouseIcon(surface.MouseIcon());
    }
}

// The mouse pointers of the map modes, made once from the icon form's pictures.
std::shared_ptr<const platform::Bitmap> ModePointer(int32_t mode) {
    static const auto make = [](const QImage& image) {
        return std::make_shared<const platform::Bitmap>(platform::FromQImage(image));
    };
    static const std::shared_ptr<const platform::Bitmap> border = make(FrmIcons::Instance().imgArrowPoly);
    static const std::shared_ptr<const platform::Bitmap> waypoints = make(FrmIcons::Instance().imgArrowWpt);
    static const std::shared_ptr<const platform::Bitmap> route = make(FrmIcons::Instance().imgArrowRte);
    static const std::shared_ptr<const platform::Bitmap> icons = make(FrmIcons::Instance().imgArrowIcn);
    switch (mode) {
        case kModeCreateBorder: return border;
        case kModeDropWaypoints: return waypoints;
        case kModeDropRouteWaypoints: return route;
        case kModeDropIcons: return icons;
        default: return nullptr;
    }
}

// A frame's inner list: its place in the frame and the group it belongs to.
struct InnerPlace {
    int32_t left;
    int32_t top;
};
constexpr InnerPlace kTreePlace{135, 240};
constexpr InnerPlace kDevicesPlace{120, 210};
constexpr InnerPlace kPartitionsPlace{105, 435};
constexpr InnerPlace kFilesPlace{120, 210};

int Px(double twips) {
    return platform::TwipsToPixelsX(twips);
}
int Py(double twips) {
    return platform::TwipsToPixelsY(twips);
}

void Place(QWidget* widget, double left, double top, double width, double height) {
    widget->setGeometry(Px(left), Py(top), std::max(Px(width), 0), std::max(Py(height), 0));
}

}  // namespace

const std::vector<std::string>& ZoomRangeTable() {
    static const std::vector<std::string> table = {
        "8000.0", "4000.0", "3000.0", "2000.0", "1500.0", "1000.0", "800.0", "600.0", "400.0",
        "300.0",  "200.0",  "150.0",  "100.0",  "80.0",   "60.0",   "40.0",  "30.0",  "20.0",
        "15.0",   "10.0",   "8.0",    "6.0",    "5.0",    "4.0",    "3.0",   "2.0",   "1.5",
        "1.0",    "0.8",    "0.6",    "0.4",    "0.3",    "0.2",    "0.15",  "0.1"};
    return table;
}

ZoomList BuildZoomList(const std::vector<std::string>& table, double c, double m, double M) {
    ZoomList list;
    bool placed = false;
    for (const std::string& entry : table) {
        const double v = platform::Val(entry);
        if (!placed && v < c) {
            list.rows.push_back(FormatZoom(c));
            list.selected = static_cast<int32_t>(list.rows.size()) - 1;
            placed = true;
        }
        if (v == c) {
            placed = true;
            list.selected = static_cast<int32_t>(list.rows.size());
        }
        if (m <= v && v <= M) {
            list.rows.push_back(FormatZoom(v));
        }
    }
    // Below every entry; or equal to one that is out of range.
    if (list.selected < 0 || list.selected >= static_cast<int32_t>(list.rows.size())) {
        list.rows.push_back(FormatZoom(c));
        list.selected = static_cast<int32_t>(list.rows.size()) - 1;
    }
    return list;
}

int32_t NextFrameRequestID(int32_t id) {
    return id >= 32767 || id < 0 ? 1 : id + 1;
}

// What the map document and the layer tree need of the window.
class MasterMapHost : public MapDataHost, public MapDataEvents {
public:
    explicit MasterMapHost(FrmPelorin& map) : map_(map) {}
    LayerTree* tvLayers() override;
    void SetCategoriesChanged(bool changed) override { map_.SetCategoriesChanged(changed); }
    void Redraw(int32_t milliseconds) override { map_.Redraw(milliseconds); }
    void NeedRefresh() override { map_.Redraw(kRedrawStaleMs); }

private:
    FrmPelorin& map_;
};

LayerTree* MasterMapHost::tvLayers() {
    return map_.tvLayers();
}

// What the list and editor windows ask of the master map.
class MapSeam : public MasterMapSeam {
public:
    explicit MapSeam(FrmPelorin& map) : map_(map) {}
    void RedrawGPSData() override { map_.RedrawGPSData(); }
    void PaintGPSData() override { map_.PaintGPSData(); }
    void Redraw(int32_t delay_ms) override { map_.Redraw(delay_ms); }
    void Center(int32_t x, int32_t y) override {
        if (MapWindowObject* view = map_.TheWindow()) {
            view->Center(x, y);
        }
    }
    void SetupDropRouteWaypoints(RouteObject* route, int16_t leg) override { map_.SetupDropRouteWaypoints(route, leg); }

private:
    FrmPelorin& map_;
};

// The window itself: its resizes lay it out, its close box is refused, and
// the Edit menu reaches the map's commands through it.
class FrmPelorin::FormWidget : public QWidget, public EditableChild {
public:
    explicit FormWidget(FrmPelorin& owner) : owner_(owner) { setObjectName("frmPelorin"); }
    void Copy() override { owner_.Copy(); }
    void Delete() override { owner_.Delete(); }
    void Paste() override { owner_.Paste(); }

protected:
    bool event(QEvent* event) override {
        // The window's edge stops at its least size, in the frame the main
        // window puts it in; every smaller size set in any other way (the
        // settings, an arrangement) becomes that size too.
        if (event->type() == QEvent::ParentChange) {
            if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
                frame->setMinimumSize(Px(kMinMapWidth), Py(kMinMapHeight));
            }
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_.Form_Resize();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        if (event->key() == Qt::Key_Escape) {
            owner_.Form_KeyPress(kKeyEscape);
        } else if (!text.isEmpty() && text.at(0).unicode() < 128) {
            owner_.Form_KeyPress(text.at(0).unicode());
        } else {
            QWidget::keyPressEvent(event);
        }
    }
    // The master map closes only with the program.
    void closeEvent(QCloseEvent* event) override {
        platform::Dialogs().Beep();
        event->ignore();
    }

private:
    FrmPelorin& owner_;
};

namespace {

// The bar between the column and the map: its mouse goes to the splitter,
// which follows the mouse within the window's limits while the button is held.
class SplitBar : public QWidget {
public:
    SplitBar(QWidget* parent, FrmPelorin& owner) : QWidget(parent), owner_(owner) { setObjectName("picSplit"); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const QPoint at = event->position().toPoint();
        owner_.SplitScreen().Track(this, at);
        owner_.Splitter().SplitterMouseDown(parentWidget(), at.x(), at.y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        owner_.SplitScreen().Track(this, at);
        owner_.Splitter().SplitterFormMouseMove(at.x(), at.y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        owner_.SplitScreen().Track(this, at);
        if (owner_.Splitter().SplitterFormMouseUp(at.x(), at.y())) {
            owner_.Form_Resize();
        }
    }

private:
    FrmPelorin& owner_;
};

// The splitter control as the splitter moves it: its left edge is the
// column's width that the layout keeps.
class SplitBarControl : public SplitControl {
public:
    SplitBarControl(QWidget& bar, std::function<void(double)> left) : bar_(bar), left_(std::move(left)) {}
    void SetBorderStyle(int32_t) override {}
    void SetMousePointer(int32_t pointer) override { platform::SetMousePointer(bar_, pointer); }
    void SetLeft(double twips) override { left_(twips); }
    void SetTop(double) override {}

private:
    QWidget& bar_;
    std::function<void(double)> left_;
};

// The mouse over the visible map, in its scale (map units).
class DisplayMouse : public QObject {
public:
    explicit DisplayMouse(std::function<bool(QEvent*)> filter) : filter_(std::move(filter)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        (void)watched;
        return filter_(event);
    }

private:
    std::function<bool(QEvent*)> filter_;
};

// The zoom box: its list is built afresh as it drops down, and the keys typed
// into it pass the window's key handler first. The keyboard's keys reach the
// box itself, which hands them on to its line edit.
class ZoomCombo : public QComboBox {
public:
    ZoomCombo(QWidget* parent, FrmPelorin& owner) : QComboBox(parent), owner_(owner) {
        setObjectName("cboZoomRange");
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        // What is typed is the range: no list entry that starts the same way
        // completes it.
        setCompleter(nullptr);
    }
    void showPopup() override {
        owner_.cboZoomRange_DropDown();
        QComboBox::showPopup();
    }

protected:
    bool event(QEvent* event) override {
        // The keys of the window's menus (Ctrl+Z undo, Ctrl+Y redo, ...) stay
        // the menus' while the box has the keyboard, as everywhere else in
        // the window; its line edit would take them for its own.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->modifiers().testFlag(Qt::ControlModifier)) {
            event->ignore();
            return true;
        }
        return QComboBox::event(event);
    }
    void keyPressEvent(QKeyEvent* key) override {
        int16_t ascii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ascii = 13;
        } else if (key->key() == Qt::Key_Backspace) {
            ascii = 8;
        } else if (!key->text().isEmpty() && key->text().at(0).unicode() < 128) {
            ascii = static_cast<int16_t>(key->text().at(0).unicode());
        } else {
            // Movement and editing keys that type nothing.
            QComboBox::keyPressEvent(key);
            return;
        }
        owner_.cboZoomRange_KeyPress(ascii);
        if (ascii != 0) {
            QComboBox::keyPressEvent(key);
        }
    }

private:
    FrmPelorin& owner_;
};

QGroupBox* MakeFrame(QWidget* parent, const char* name, const char* caption) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    return frame;
}

// The type of the lists of cards, memory partitions and files: Courier at
// the window's own size, which reads as well as the window's other texts.
QFont ListFont(const QFont& window_font) {
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(window_font.pointSizeF());
    return font;
}

// The width of the longest line of those lists (a card's name of 10
// characters, a blank and "123.45 MB free"; a file's name of 15, a blank and
// "123.45 MB"), with the list's frame and the margins of its rows.
int LongestListLine(const QFont& font) {
    constexpr int kLongestLine = 25;
    constexpr int kFrameAndMargins = 8;
    return QFontMetrics(font).horizontalAdvance(QString(kLongestLine, 'M')) + kFrameAndMargins;
}

QListWidget* MakeList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(ListFont(parent->font()));
    return list;
}

}  // namespace

FrmPelorin::FrmPelorin(std::string carvel_library, std::string pendrow_library)
    : carvel_library_(std::move(carvel_library)), pendrow_library_(std::move(pendrow_library)) {}

FrmPelorin::~FrmPelorin() {
    Form_Unload();
    delete form_.data();
}

void FrmPelorin::Form_Unload() {
    if (main_ == nullptr) {
        return;
    }
    if (map_data_ != nullptr) {
        // The custom map built during the run lives in the temporary folder
        // and goes with the window.
        map_data_->ClearCartridge();
        map_data_->SetEvents(nullptr);
        map_data_ = nullptr;
    }
    qp::QuillaneEventSink& events = main_->Quillane().Events();
    events.On<qp::QuillaneEvent::PLFrameUpdated>([](int16_t, int16_t) {});
    events.On<qp::QuillaneEvent::PLFrameDone>([](int16_t) {});
    events.On<qp::QuillaneEvent::PLFrameAborted>([](int16_t, int16_t) {});
    events.On<qp::QuillaneEvent::DRMapFeatureSelected>([](int16_t, int16_t, int16_t, const std::string&) {});
    // The feature under the cursor and the canvas are given back while the
    // control is there.
    cursor_snap_.reset();
    ReleaseCanvas();
    if (GPSData* data = main_->TheGPSData(); data != nullptr && data->lines == lines_.get()) {
        data->lines = nullptr;
    }
    if (editors_ != nullptr) {
        editors_->master_map = nullptr;
        editors_->format_distance = nullptr;
        editors_->show_color = nullptr;
        editors_ = nullptr;
    }
    if (form_) {
        if (QMdiArea* area = main_->MdiArea()) {
            QObject::disconnect(area, nullptr, form_, nullptr);
        }
        tmrRedraw_->SetEnabled(false);
        tmrTooltip_->SetEnabled(false);
        if (display_filter_) {
            picDisplay_->removeEventFilter(display_filter_.get());
        }
    }
    popup_commands_.reset();
    card_commands_.reset();
    window_->OnModeChange = nullptr;
    main_->MapModeSetter = nullptr;
    main_ = nullptr;
}

qp::IQuillane* FrmPelorin::Control() const {
    return main_ != nullptr ? main_->Quillane().Control() : nullptr;
}

QWidget* FrmPelorin::Form_Load(FrmMain& main) {
    main_ = &main;
    map_data_ = dynamic_cast<MapData*>(&main.TheMapData());
    if (!carvel_library_.empty()) {
        borders_ = MakeCarvelView(carvel_library_);
    }
    window_ = std::make_unique<MapWindowObject>(main.TheWindow(), borders_.get());
    // A new mode shows its cursor and draws the user data and the view again.
    window_->OnModeChange = [this, &main] {
        main.WindowEvents_ModeChange();
        if (form_ && main.TheGPSData() != nullptr) {
            DrawData(*window_);
        }
        picDisplay_Paint();
    };
    window_->ModeCursor = ModePointer;
    InstallMapMenu(main, *this);
    window_->ReadLibraries = [this] { return map_data_ != nullptr ? map_data_->ReadLibraries() : int16_t{0}; };
    layer_host_ = std::make_unique<MasterMapHost>(*this);
    // Routes and trails draw their lines through the line-drawing library.
    if (GPSData* data = main.TheGPSData(); data != nullptr && data->lines == nullptr) {
        lines_ = std::make_unique<MapLines>(pendrow_library_, carvel_library_);
        data->lines = lines_.get();
    }
    feature_source_ = std::make_unique<QuillaneFeatureSource>(Control());
    cursor_snap_ = std::make_unique<tCursorSnap>(*feature_source_);
    CursorKnown = false;
    MouseOverMap = false;
    ToolTipPending = false;
    categories_changed_ = false;
    BuildControls();
    window_->SetDisplay(picMapView_);
    ConnectEditors();
    popup_commands_ = std::make_unique<PopupCommands>(main, *this);
    // The settings reach a window that exists.
    main.Initialize();
    // The library list is built for the detail level the settings chose.
    if (!window_->DetailValid()) {
        window_->SetUseHighDetail(window_->UseHighDetail());
    }
    ConnectEvents();
    card_commands_ = std::make_unique<MapCardCommands>(main, *lstDevices_, *lstFiles_);
    CanvasHandle = -1;
    CanvasWidth = 0;
    CanvasHeight = 0;
    ViewReady = true;
    if (borders_) {
        borders_->TSetSelectWidth(5);
        borders_->TSetNodeSize(10);
        borders_->TSetBlockSize(24000);
    }
    window_->SetCorridorWidth(12000);
    if (map_data_ != nullptr) {
        map_data_->SetEvents(layer_host_.get());
    }
    if (QMdiArea* area = main.MdiArea()) {
        QObject::connect(area, &QMdiArea::subWindowActivated, form_,
                         [this](QMdiSubWindow* window) { Form_Activate(window != nullptr && window->widget() == form_); });
    }
    return form_;
}

void FrmPelorin::ConnectEditors() {
    // The editors' object is a plain child of the main window (no meta-object
    // of its own to find it by).
    editors_ = nullptr;
    for (QObject* child : main_->children()) {
        if (auto* editors = dynamic_cast<ShellEditors*>(child)) {
            editors_ = editors;
            break;
        }
    }
    if (editors_ == nullptr) {
        return;
    }
    editors_seam_ = std::make_unique<MapSeam>(*this);
    editors_->master_map = editors_seam_.get();
    editors_->format_distance = [this](double miles) { return window_->FormatDistance(miles); };
    editors_->show_color = [this](const std::string& caption, int32_t colour) {
        NewColor = colour;
        FrmEditLayer dialog(NewColor, form_);
        dialog.ShowColor(caption, colour);
        return NewColor;
    };
}

MapDataWindow& FrmPelorin::UserDataWindow() {
    if (!data_window_) {
        data_window_ = std::make_unique<MapDataWindow>([this](int32_t& symbol) {
            if (editors_ != nullptr) {
                return editors_->Symbols().GetWaypointPicture(symbol);
            }
            static const SymbolSetInForce plain;
            return plain.GetWaypointPicture(symbol);
        });
    }
    if (editors_ != nullptr) {
        data_window_->editing_routes = &editors_->EditingRouteList();
    }
    if (window_ != nullptr) {
        if (!map_page_surface_ && picMapView_ != nullptr) {
            map_page_surface_ = std::make_unique<PictureBoxDisplay>(*picMapView_);
        }
        data_window_->Follow(*window_, map_page_surface_.get());
    }
    return *data_window_;
}

tCursorSnap& FrmPelorin::CursorSnap() {
    if (!cursor_snap_) {
        if (!feature_source_) {
            feature_source_ = std::make_unique<QuillaneFeatureSource>(Control());
        }
        cursor_snap_ = std::make_unique<tCursorSnap>(*feature_source_);
    }
    return *cursor_snap_;
}

void FrmPelorin::Copy() {
    if (!form_) {
        return;
    }
    try {
        platform::Clipboard::Clear();
        platform::Clipboard::SetPicture(picMapView_->Image());
        // The caption as the window shows it: the frame's in the main window.
        const auto* frame = qobject_cast<const QMdiSubWindow*>(form_->parentWidget());
        const QString caption = frame != nullptr ? frame->windowTitle() : form_->windowTitle();
        platform::Clipboard::SetText(caption.toStdString());
    } catch (const std::exception&) {
        // A clipboard that cannot be had ends the command silently.
    }
}

void FrmPelorin::Form_Activate(bool active) {
    // The master map has no user data of its own to cut, delete, paste or select.
    if (main_ == nullptr || active == active_) {
        return;
    }
    active_ = active;
    for (const char* item : {"mnuEditCut", "mnuEditDelete", "mnuEditPaste", "mnuEditSelectAll"}) {
        if (QAction* action = main_->Item(item)) {
            SetEnabled(action, !active);
        }
    }
}

void FrmPelorin::BuildControls() {
    form_ = new FormWidget(*this);
    QWidget* form = form_;
    form->resize(Px(kDesignClientWidth), Py(kDesignClientHeight));

    picDisplay_ = new platform::PictureBox(form, "picDisplay");
    picDisplay_->SetBackColor(platform::RGB(255, 255, 255));
    picDisplay_->SetMousePointer(platform::vbCrosshair);
    Place(picDisplay_, 3060, kDisplayTop, 7005, 7245);
    partial_picture_timer_ = new QTimer(picDisplay_);
    partial_picture_timer_->setSingleShot(true);
    QObject::connect(partial_picture_timer_, &QTimer::timeout, picDisplay_, [this] { ShowPartialPicture(); });
    picMapView_ = new platform::PictureBox(form, "picMapView");
    picMapView_->hide();
    Place(picMapView_, 4560, 1440, 4395, 2355);
    picHiddenPage_ = new platform::PictureBox(form, "picHiddenPage");
    picHiddenPage_->hide();
    Place(picHiddenPage_, 5520, 4320, 4395, 2355);

    picSplit_ = new SplitBar(form, *this);
    Place(picSplit_, split_left_, 0, kSplitWidth, kDesignClientHeight);
    split_screen_ = std::make_unique<QtSplitScreen>();
    splitter_ = std::make_unique<cSplitDDC>(*split_screen_);
    split_control_ = std::make_unique<SplitBarControl>(*picSplit_, [this](double twips) {
        split_left_ = static_cast<float>(twips);
        Place(picSplit_, split_left_, 0, kSplitWidth, platform::PixelsToTwipsY(form_->height()));
    });
    splitter_->SetSplitObject(split_control_.get());
    splitter_->SetOrientation(1);
    splitter_->SetBorder(1, kSplitLeftBorder);
    splitter_->SetBorder(3, kSplitRightBorder);

    // The tool tip: a box in the tool-tip colours above the map, and a label
    // never shown that measures its text.
    txtToolTip_ = new QLabel(form);
    txtToolTip_->setObjectName("txtToolTip");
    txtToolTip_->setAutoFillBackground(true);
    txtToolTip_->setPalette(QToolTip::palette());
    txtToolTip_->setFont(QToolTip::font());
    txtToolTip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtToolTip_->setContentsMargins(2, 1, 2, 1);
    txtToolTip_->setFrameShape(QFrame::Box);
    txtToolTip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    txtToolTip_->hide();
    lblToolTipSize_ = new QLabel(form);
    lblToolTipSize_->setObjectName("lblToolTipSize");
    lblToolTipSize_->setFont(QToolTip::font());
    lblToolTipSize_->setContentsMargins(0, 0, 0, 0);
    lblToolTipSize_->hide();
    tmrTooltip_ = new platform::Timer(form, "tmrTooltip", kTooltipIntervalMs, false);
    tmrTooltip_->OnTimer = [this] { tmrTooltip_Timer(); };
    picDisplay_->setMouseTracking(true);
    display_filter_ = std::make_unique<DisplayMouse>([this](QEvent* event) { return FilterDisplayEvent(event); });
    picDisplay_->installEventFilter(display_filter_.get());

    fraLayers_ = MakeFrame(form, "fraLayers", "Map Category Options");
    if (map_data_ != nullptr) {
        tvLayers_ = new QtLayerTree(*map_data_, *layer_host_, fraLayers_);
    }
    fraDevices_ = MakeFrame(form, "fraDevices", "Available MMC Cards");
    lstDevices_ = MakeList(fraDevices_, "lstDevices");
    fraFlashSections_ = MakeFrame(form, "fraFlashSections", "Flash Memory Partitions");
    lblMemoryPartitions_ = new QLabel("#      Size                  Description", fraFlashSections_);
    lblMemoryPartitions_->setObjectName("lblMemoryPartitions");
    Place(lblMemoryPartitions_, 165, 225, 2280, 195);
    lstFlashSections_ = MakeList(fraFlashSections_, "lstFlashSections");
    fraFiles_ = MakeFrame(form, "fraFiles", "Files Stored  on Card");
    lstFiles_ = MakeList(fraFiles_, "lstFiles");
    // The column starts wide enough for those lists' longest line; the
    // splitter, or the settings, move it.
    split_left_ = std::max(split_left_, static_cast<float>(kFrameLeft + 2 * kDevicesPlace.left +
                                                           platform::PixelsToTwipsX(LongestListLine(lstDevices_->font()))));
    Place(picSplit_, split_left_, 0, kSplitWidth, kDesignClientHeight);
    // No card or unit is there at start.
    fraDevices_->hide();
    fraFlashSections_->hide();
    fraFiles_->hide();

    static const char* const kScrollNames[] = {"North", "East", "South", "West"};
    static const char* const kScrollCaptions[] = {"^", ">", "v", "<"};
    for (int16_t i = 0; i < 4; ++i) {
        // Over the map, so painted again with each frame it shows.
        auto* button = new platform::OverlayButton(kScrollCaptions[i], form);
        button->setObjectName(QString("btnScroll(%1)").arg(i));
        button->setToolTip(kScrollNames[i]);
        button->resize(Px(kScrollButtonSize), Py(kScrollButtonSize));
        QObject::connect(button, &QPushButton::clicked, form, [this, i] { btnScroll_Click(i); });
        btnScroll_.push_back(button);
    }
    for (int16_t i = 0; i < 2; ++i) {
        auto* button = new QPushButton(i == 1 ? "Z-In" : "Z-Out", form);
        button->setObjectName(QString("btnZoom(%1)").arg(i));
        Place(button, i == 1 ? kZoomInLeft : kZoomOutLeft, kZoomTop, kZoomButtonWidth, kZoomButtonHeight);
        QObject::connect(button, &QPushButton::clicked, form, [this, i] { btnZoom_Click(i); });
        btnZoom_.push_back(button);
    }
    cboZoomRange_ = new ZoomCombo(form, *this);
    for (const std::string& row : ZoomRangeTable()) {
        cboZoomRange_->addItem(QString::fromStdString(row));
    }
    cboZoomRange_->setEditText("50");
    Place(cboZoomRange_, kZoomBoxLeft, kZoomTop, kZoomBoxWidth, kZoomBoxHeight);
    QObject::connect(cboZoomRange_, &QComboBox::activated, form, [this](int) { cboZoomRange_Click(); });

    tmrRedraw_ = new platform::Timer(form, "tmrRedraw", 1000, false);
    tmrRedraw_->OnTimer = [this] { tmrRedraw_Timer(); };
}

void FrmPelorin::ConnectEvents() {
    qp::QuillaneEventSink& events = main_->Quillane().Events();
    events.On<qp::QuillaneEvent::PLFrameUpdated>(
        [this](int16_t RequestID, int16_t MapInstance) { QuillaneEvents_PLFrameUpdated(RequestID, MapInstance); });
    events.On<qp::QuillaneEvent::PLFrameDone>([this](int16_t RequestID) { QuillaneEvents_PLFrameDone(RequestID); });
    events.On<qp::QuillaneEvent::PLFrameAborted>(
        [this](int16_t RequestID, int16_t MapInstance) { QuillaneEvents_PLFrameAborted(RequestID, MapInstance); });
    events.On<qp::QuillaneEvent::DRMapFeatureSelected>(
        [this](int16_t RequestID, int16_t Found, int16_t Handle, const std::string& Text) {
            QuillaneEvents_DRMapFeatureSelected(RequestID, Found, Handle, Text);
        });
}

float FrmPelorin::MapSplit() const {
    return split_left_;
}

void FrmPelorin::SetMapSplit(float twips) {
    split_left_ = twips;
    if (picSplit_ != nullptr) {
        Place(picSplit_, split_left_, 0, kSplitWidth, platform::PixelsToTwipsY(form_->height()));
    }
}

void FrmPelorin::SetLayersVisible(bool visible) {
    MasterMapWindow::SetLayersVisible(visible);
    if (fraLayers_ != nullptr) {
        fraLayers_->setVisible(visible);
    }
}

int32_t FrmPelorin::DeviceCount() const {
    return lstDevices_ != nullptr ? lstDevices_->count() : 0;
}

int32_t FrmPelorin::FlashSectionCount() const {
    return lstFlashSections_ != nullptr ? lstFlashSections_->count() : 0;
}

void FrmPelorin::ClearFlashSections() {
    if (lstFlashSections_ != nullptr) {
        lstFlashSections_->clear();
    }
}

int32_t FrmPelorin::DeviceKey(int32_t index) const {
    QListWidgetItem* item = lstDevices_ != nullptr ? lstDevices_->item(index) : nullptr;
    return item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
}

// The link rebuilds a host's rows in the card list and then chooses the card
// again itself; a row that goes or comes meanwhile chooses nothing, since the
// list is then half made and the control's host is the one being listed.
void FrmPelorin::RemoveDevice(int32_t index) {
    if (lstDevices_ != nullptr && index >= 0 && index < lstDevices_->count()) {
        const QSignalBlocker rebuilding(lstDevices_);
        delete lstDevices_->takeItem(index);
    }
}

void FrmPelorin::AddDevice(const std::string& text, int32_t key) {
    if (lstDevices_ != nullptr) {
        const QSignalBlocker rebuilding(lstDevices_);
        auto* item = new QListWidgetItem(QString::fromStdString(text), lstDevices_);
        item->setData(Qt::UserRole, key);
    }
}

int32_t FrmPelorin::SelectedDevice() const {
    if (lstDevices_ == nullptr) {
        return -1;
    }
    const QList<QListWidgetItem*> selected = lstDevices_->selectedItems();
    return selected.isEmpty() ? -1 : lstDevices_->row(selected.front());
}

void FrmPelorin::SelectDevice(int32_t index) {
    if (lstDevices_ == nullptr || index < 0 || index >= lstDevices_->count()) {
        return;
    }
    // Chosen again, a card that stayed chosen lists its files all the same:
    // the link emptied the file list before.
    const bool chosen_already = SelectedDevice() == index;
    lstDevices_->setCurrentRow(index);
    lstDevices_->scrollToItem(lstDevices_->item(index));
    if (chosen_already) {
        lstDevices_Click();
    }
}

void FrmPelorin::lstDevices_Click() {
    if (card_commands_) {
        card_commands_->lstDevices_Click();
    }
}

void FrmPelorin::EraseFlash() {
    if (card_commands_) {
        card_commands_->EraseFlash();
    }
}

void FrmPelorin::ClearFiles() {
    if (lstFiles_ != nullptr) {
        lstFiles_->clear();
    }
}

void FrmPelorin::ShowCardFrames() {
    if (fraDevices_ != nullptr) {
        fraFlashSections_->hide();
        fraDevices_->show();
        fraFiles_->show();
    }
}

bool FrmPelorin::CardFramesVisible() const {
    return form_ && fraDevices_ != nullptr &&
           (fraDevices_->isVisibleTo(form_) || fraFlashSections_->isVisibleTo(form_));
}

void FrmPelorin::AddFlashSection(const std::string& line) {
    if (lstFlashSections_ != nullptr) {
        lstFlashSections_->addItem(QString::fromStdString(line));
    }
}

void FrmPelorin::RefillLayerTree() {
    if (map_data_ != nullptr) {
        map_data_->UpdateLayers(tvLayers_);
    }
}

void FrmPelorin::Form_Resize() {
    if (!form_ || window_ == nullptr) {
        return;
    }
    auto* frame = qobject_cast<QMdiSubWindow*>(form_->parentWidget());
    if (frame != nullptr && frame->isMinimized()) {
        return;
    }
    ViewReady = false;
    // Back from maximized to a place partly off the main window's client
    // area: the window is centred in that area.
    if (frame != nullptr) {
        const bool maximized = frame->isMaximized();
        if (!maximized && was_maximized_ && (frame->x() < 0 || frame->y() < 0)) {
            if (const QWidget* area = frame->parentWidget()) {
                frame->move(area->width() / 2 - frame->width() / 2, area->height() / 2 - frame->height() / 2);
            }
        }
        was_maximized_ = maximized;
    }
    const double CW = platform::PixelsToTwipsX(form_->width());
    const double CH = platform::PixelsToTwipsY(form_->height());
    const auto* outer = form_->parentWidget() != nullptr ? form_->parentWidget() : form_.data();
    const double outer_width = platform::PixelsToTwipsX(outer->width());

    // The layout strip: the visible groups end to end down the client height;
    // the category group takes what the others leave.
    const bool group1 = fraLayers_->isVisibleTo(form_);
    const bool group2 = fraDevices_->isVisibleTo(form_) || fraFlashSections_->isVisibleTo(form_);
    const bool group3 = fraFiles_->isVisibleTo(form_);
    const double width2 = fraFlashSections_->isVisibleTo(form_) ? kPanel2Partitions : kPanel2Devices;
    double others = (group2 ? width2 + kPanelGap : 0) + (group3 ? kPanel3Width + kPanelGap : 0);
    const double width1 = std::max<double>(CH - others - kPanelGap, kPanel1MinWidth);
    struct Panel {
        double left = 0;
        double width = 0;
    };
    Panel panels[4];
    double at = 0;
    const bool visible[4] = {false, group1, group2, group3};
    const double widths[4] = {0, width1, width2, kPanel3Width};
    for (int p = 1; p <= 3; ++p) {
        if (visible[p]) {
            panels[p] = {at + kPanelGap, widths[p]};
            at += kPanelGap + widths[p];
        }
    }

    // The splitter stays clear of the right edge, and leaves the map the
    // room its bottom row needs: the "v" button beside the zoom buttons and
    // the zoom box, which keep their place at the lower right.
    double split = split_left_;
    const double right_border = kSplitRightBorder * platform::TwipsPerPixelX();
    if (right_border > CW - split + kSplitWidth) {
        split = CW - right_border + kSplitWidth;
    }
    const double least_display = ZoomRowReach() + kControlGap + kScrollButtonSize + kScrollInset;
    split = std::min(split, CW - (outer_width - CW) / 2 - kSplitWidth - least_display);
    split = std::max(split, kFrameLeft + 130.0 * platform::TwipsPerPixelX() / 2);
    const bool any_frame = group1 || group2 || group3;
    picSplit_->setVisible(any_frame);
    Place(picSplit_, split, 0, kSplitWidth, CH);

    const double frame_width = split - kFrameLeft;
    const auto lay_frame = [&](QGroupBox* frame, int group) {
        Place(frame, kFrameLeft, panels[group].left, frame_width, panels[group].width);
    };
    // Inner lists keep their left margin on the right and at the bottom; a
    // frame too short for its list's top gives the list no height, never a
    // negative one.
    const auto lay_inner = [&](QWidget* inner, InnerPlace place, int group) {
        const double height = std::max(0.0, panels[group].width - place.top - place.left);
        const double width = std::max(0.0, frame_width - 2.0 * place.left);
        Place(inner, place.left, place.top, width, height);
    };
    lay_frame(fraLayers_, 1);
    if (tvLayers_ != nullptr) {
        lay_inner(tvLayers_, kTreePlace, 1);
    }
    lay_frame(fraDevices_, 2);
    lay_inner(lstDevices_, kDevicesPlace, 2);
    lay_frame(fraFlashSections_, 2);
    lay_inner(lstFlashSections_, kPartitionsPlace, 2);
    lay_frame(fraFiles_, 3);
    lay_inner(lstFiles_, kFilesPlace, 3);

    // The map fills the client area right of the column; the zoom controls
    // keep their distance from the lower-right corner.
    const double display_left = any_frame ? (outer_width - CW) / 2 + frame_width + kFrameLeft + kSplitWidth : 0;
    const double display_width = std::max(CW - display_left, 15.0);
    const double display_height = std::max(CH - kDisplayTop - kDisplayBottomMargin, 15.0);
    Place(picDisplay_, display_left, kDisplayTop, display_width, display_height);
    PlaceZoomControls(CW, CH);

    // The scroll buttons sit just inside the edges of the map, centred; the
    // "v" button moves left of the zoom buttons where it would cover them.
    const double mid_x = display_left + display_width / 2 - kScrollButtonPlace / 2.0 + kScrollInset;
    const double mid_y = kDisplayTop + display_height / 2 - kScrollButtonPlace / 2.0 + kScrollInset;
    const double south_x =
        std::max(display_left + kScrollInset,
                 std::min(mid_x, CW - ZoomRowReach() - kControlGap - kScrollButtonSize));
    const double places[4][2] = {
        {mid_x, kDisplayTop + kScrollInset},
        {display_left + display_width - kScrollButtonPlace + kScrollInset, mid_y},
        {south_x, kDisplayTop + display_height - kScrollButtonPlace + kScrollInset},
        {display_left + kScrollInset, mid_y},
    };
    for (int i = 0; i < 4; ++i) {
        Place(btnScroll_[static_cast<size_t>(i)], places[i][0], places[i][1], kScrollButtonSize, kScrollButtonSize);
        btnScroll_[static_cast<size_t>(i)]->raise();
    }

    // The pages keep the map's size.
    picMapView_->SetWidth(picDisplay_->Width());
    picMapView_->SetHeight(picDisplay_->Height());
    picHiddenPage_->SetWidth(picDisplay_->Width());
    picHiddenPage_->SetHeight(picDisplay_->Height());

    ArrangeAroundTheMap();
    window_->Apply();
    // The canvas has the old size.
    ReleaseCanvas();
    Redraw(kRedrawAfterResizeMs);
}

void FrmPelorin::ArrangeAroundTheMap() {
    // Only the user's resize of the window in its normal state says how much
    // room the bands get; an arrangement unchecks "Auto Arrange" while it
    // moves the windows, and a maximized map leaves no room to measure.
    auto* frame = qobject_cast<QMdiSubWindow*>(form_->parentWidget());
    if (main_ == nullptr || editors_ == nullptr || frame == nullptr || frame->isMaximized() ||
        !main_->AutoArrangeChecked() || main_->Values().InitializingPelorin) {
        return;
    }
    const double width = platform::PixelsToTwipsX(frame->width());
    const double height = platform::PixelsToTwipsY(frame->height());
    const double SW = editors_->ClientWidth();
    const double SH = editors_->ClientHeight();
    if (SH <= 0) {
        return;
    }
    // The size the arrangement gave the map (also where the bands gave way
    // to its least size), kept while its column or its controls are laid
    // out again, is none of the user's choosing.
    if (SizedByTheArrangement(*editors_, *form_)) {
        return;
    }
    const ChildCounts counts = editors_->CountChildren();
    ArrangeValues& values = editors_->Layout();
    const auto whole = [](double twips) { return static_cast<int32_t>(platform::RoundHalfEven(twips)); };
    if (counts.NumEditWaypointLists > 0) {
        values.WAYPOINT_LIST_HEIGHT_PERCENT = whole(100 - height * 100 / SH);
    }
    // Only the bands that are there take the room the map leaves: a band
    // given the width of one that is not would open its next list with
    // none.
    const bool route_band = counts.NumEditRouteLists > 0 || counts.NumEditRoutes > 0;
    if (counts.NumEditIconLists > 0 || counts.NumEditTrailLists > 0) {
        values.ICON_WIDTH = whole(SW - width - (route_band ? values.ROUTE_WIDTH : 0));
        if (values.ICON_WIDTH < kLeastBand && route_band) {
            values.ICON_WIDTH = kLeastBand;
            values.ROUTE_WIDTH = whole(SW - width - values.ICON_WIDTH);
        }
    } else if (route_band) {
        values.ROUTE_WIDTH = whole(SW - width);
    }
    // A map made as wide as the main window leaves the bands beside it no
    // room: they keep the least width a list can be seen in, and the map
    // gives way. One as high leaves the waypoint band a share it cannot
    // have, which goes back to its first value.
    values.ROUTE_WIDTH = std::max(values.ROUTE_WIDTH, kLeastBand);
    values.ICON_WIDTH = std::max(values.ICON_WIDTH, kLeastBand);
    RepairLayout(values);
    editors_->ArrangeWindows(kArrangeAfterResizeMs);
}

double FrmPelorin::ZoomBoxWidth() const {
    // As wide as the longest range the box shows ("#####0.0#") needs in this
    // font, never narrower than its design width.
    QStyleOptionComboBox option;
    option.initFrom(cboZoomRange_);
    option.editable = true;
    const QSize text(cboZoomRange_->fontMetrics().horizontalAdvance(QStringLiteral("888888.88")) + 4,
                     cboZoomRange_->fontMetrics().height());
    const int needed = cboZoomRange_->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, cboZoomRange_).width();
    return std::max<double>(kZoomBoxWidth, platform::PixelsToTwipsX(needed));
}

double FrmPelorin::ZoomRowReach() const {
    return kDesignClientWidth - kZoomOutLeft + ZoomBoxWidth() - kZoomBoxWidth;
}

void FrmPelorin::PlaceZoomControls(double CW, double CH) {
    // The buttons keep their place to the left of the box.
    const double box_width = ZoomBoxWidth();
    const double extra = box_width - kZoomBoxWidth;
    const double zoom_top = CH - (kDesignClientHeight - kZoomTop);
    Place(btnZoom_[0], CW - (kDesignClientWidth - kZoomOutLeft) - extra, zoom_top, kZoomButtonWidth,
          kZoomButtonHeight);
    Place(btnZoom_[1], CW - (kDesignClientWidth - kZoomInLeft) - extra, zoom_top, kZoomButtonWidth, kZoomButtonHeight);
    Place(cboZoomRange_, CW - (kDesignClientWidth - kZoomBoxLeft) - extra, zoom_top, box_width, kZoomBoxHeight);
    for (QWidget* w : {static_cast<QWidget*>(btnZoom_[0]), static_cast<QWidget*>(btnZoom_[1]),
                       static_cast<QWidget*>(cboZoomRange_)}) {
        w->raise();
    }
}

void FrmPelorin::ReleaseCanvas() {
    CanvasWidth = 0;
    CanvasHeight = 0;
    if (qp::IQuillane* control = Control(); control != nullptr && CanvasHandle != -1) {
        control->GRReleaseCanvas(CanvasHandle);
    }
    CanvasHandle = -1;
}

void FrmPelorin::Redraw(int32_t Milleseconds) {
    FramesAborted = 0;
    if (FrameInProgress) {
        FrameRequestID = NextFrameRequestID(FrameRequestID);
        if (qp::IQuillane* control = Control()) {
            control->PLAbortFrame(static_cast<int16_t>(FrameRequestID), CanvasHandle);
        }
    }
    if (tmrRedraw_ == nullptr) {
        return;
    }
    tmrRedraw_->SetEnabled(false);
    tmrRedraw_->SetInterval(Milleseconds);
    tmrRedraw_->SetEnabled(true);
    // The shortest delay asks for the redraw at once: it comes on the loop's
    // next turn, once the events already waiting have run, rather than a
    // whole millisecond on. Changes made in one turn still give one frame,
    // and any later call in the turn takes over with its own delay.
    const uint64_t asked = ++redraws_asked_;
    if (Milleseconds <= 1) {
        QTimer::singleShot(0, tmrRedraw_, [this, asked] {
            if (asked == redraws_asked_) {
                tmrRedraw_Timer();
            }
        });
    }
}

void FrmPelorin::tmrRedraw_Timer() {
    if (!tmrRedraw_->Enabled()) {
        return;
    }
    tmrRedraw_->SetEnabled(false);
    ViewReady = true;
    qp::IQuillane* control = Control();
    if (control == nullptr) {
        // No control draws this map: the start-up must not wait for a frame
        // that never comes.
        Globals().FirstFrameReady = true;
        return;
    }
    if (CanvasHandle == -1) {
        const int32_t width = platform::TwipsToPixelsX(picDisplay_->Width());
        const int32_t height = platform::TwipsToPixelsY(picDisplay_->Height());
        if (width > 0 && height > 0 && width <= INT16_MAX && height <= INT16_MAX) {
            if (control->GRRequestCanvas(static_cast<int16_t>(width), static_cast<int16_t>(height), 1, 1,
                                         &CanvasHandle) != 0) {
                // No canvas: the draw is tried again below.
                CanvasHandle = -1;
            }
            CanvasWidth = width;
            CanvasHeight = height;
        }
    }
    if (CanvasHandle == -1) {
        CanvasWidth = 0;
        CanvasHeight = 0;
        Redraw(kRedrawRetryMs);
        return;
    }
    picMapView_Paint();
}

void FrmPelorin::ShowZoomRange() {
    // The same text again changes nothing, and would cost the box its work
    // of taking a new text with every frame.
    const QString text = QString::fromStdString(FormatZoom(window_->MilesToDistance(window_->ZoomRange())));
    if (cboZoomRange_->currentText() != text) {
        cboZoomRange_->setEditText(text);
    }
}

void FrmPelorin::picMapView_Paint() {
    Globals().MapPaintBusy = true;
    if (window_ != nullptr && ViewReady && form_) {
        tmrRedraw_->SetEnabled(false);
        platform::DoEvents();
        // The pending events may have closed the window.
        if (!form_ || window_ == nullptr) {
            Globals().MapPaintBusy = false;
            return;
        }
        ShowZoomRange();
        picMapView_->Cls();
        DrawMap(*window_);
        return;
    }
    Globals().MapPaintBusy = false;
    if (Globals().EndPending && main_ != nullptr) {
        main_->MapWorkFinished();
    }
}

void FrmPelorin::DrawMap(MapWindowObject& Window) {
    qp::IQuillane* control = Control();
    if (FrameInProgress) {
        // The running frame becomes stale; its own end starts the next one.
        FrameRequestID = NextFrameRequestID(FrameRequestID);
        if (control != nullptr) {
            control->PLAbortFrame(static_cast<int16_t>(FrameRequestID), CanvasHandle);
        }
        ReleaseCanvas();
        return;
    }
    // The stored centre and range may have been set directly (settings,
    // menu commands): the frame shows the view they make.
    Window.Apply();
    if (control == nullptr) {
        // No frame would ever end: nothing stays busy.
        Globals().MapPaintBusy = false;
        return;
    }
    FrameInProgress = true;
    FrameRequestID = NextFrameRequestID(FrameRequestID);
    Globals().MapPaintBusy = true;
    PaintDisplayExtras();
    if (categories_changed_) {
        categories_changed_ = false;
        control->DSScanCategories();
    }
    int32_t centre_y = 0;
    int32_t centre_x = 0;
    try {
        centre_y = platform::CLng((static_cast<double>(Window.MaxY) + Window.MinY) / 2);
        centre_x = platform::CLng((static_cast<double>(Window.MaxX) + Window.MinX) / 2);
    } catch (const std::exception&) {
    }
    control->PLDrawFrame(static_cast<int16_t>(FrameRequestID), Window.MinY, Window.MinX, Window.MaxY, Window.MaxX, 0,
                         centre_y, centre_x, CanvasHandle, 1);
}

void FrmPelorin::CopyCanvas() {
    qp::IQuillane* control = Control();
    if (control == nullptr) {
        return;
    }
    int16_t NotifyID = 0;
    control->GRNotifySender(CanvasHandle, NotifyID);
    // A frame that was not flushed, finished or copied is not drawn over: the
    // picture stays the one before it.
    if (control->GRFlush(CanvasHandle) == 0 && control->GRWaitForNotify(CanvasHandle, &NotifyID, kNotifyWaitMs) == 0 &&
        control->GRCopyCanvas(picMapView_->hDC()->Number(), 0, 0, CanvasHandle) == 0) {
        if (main_->TheGPSData() != nullptr && window_ != nullptr) {
            DrawData(*window_);
        }
    }
}

void FrmPelorin::DrawData(WindowObject& Window) {
    if (main_ != nullptr && main_->TheGPSData() != nullptr) {
        main_->TheGPSData()->Draw(Window);
    }
}

void FrmPelorin::DrawData(MapWindowObject& Window) {
    if (&Window != window_.get()) {
        return;
    }
    DrawData(UserDataWindow());
}

void FrmPelorin::RedrawGPSData() {
    Globals().MapPaintBusy = true;
    if (ViewReady && form_) {
        ShowZoomRange();
        if (main_->TheGPSData() != nullptr && window_ != nullptr) {
            DrawData(*window_);
        }
    }
    picDisplay_Paint();
    Globals().MapPaintBusy = false;
}

void FrmPelorin::PaintGPSData() {
    qp::IQuillane* control = Control();
    if (!ViewReady || CanvasHandle == -1 || control == nullptr || !form_) {
        return;
    }
    tmrRedraw_->SetEnabled(false);
    int16_t NotifyID = 0;
    control->GRNotifySender(CanvasHandle, NotifyID);
    // As CopyCanvas: a frame that did not come whole is not drawn over.
    if (control->GRFlush(CanvasHandle) != 0 || control->GRWaitForNotify(CanvasHandle, &NotifyID, kNotifyWaitMs) != 0 ||
        control->GRCopyCanvas(picMapView_->hDC()->Number(), 0, 0, CanvasHandle) != 0) {
        return;
    }
    if (main_->TheGPSData() != nullptr && window_ != nullptr) {
        RedrawGPSData();
    }
}

void FrmPelorin::picDisplay_Paint() {
    Globals().MapPaintBusy = true;
    if (form_) {
        ComposeSteps();
        picDisplay_->Refresh();
    }
    Globals().MapPaintBusy = false;
}

void FrmPelorin::ComposeSteps() {
    platform::PictureBox& display = *picDisplay_;
    platform::PictureBox& page = *picMapView_;
    platform::PictureBox& hidden = *picHiddenPage_;
    Skippable([&] { MirrorCursor(display, page); });
    // All three boxes have one size and one scale.
    Skippable([&] {
        if (display.ScaleLeft() != page.ScaleLeft() || display.ScaleTop() != page.ScaleTop() ||
            display.ScaleWidth() != page.ScaleWidth() || display.ScaleHeight() != page.ScaleHeight()) {
            page.SetWidth(display.Width());
            page.SetHeight(display.Height());
            hidden.SetWidth(display.Width());
            hidden.SetHeight(display.Height());
            const double left = page.ScaleLeft();
            const double top = page.ScaleTop();
            const double right = left + page.ScaleWidth();
            const double bottom = top + page.ScaleHeight();
            display.Scale(left, top, right, bottom);
            hidden.Scale(left, top, right, bottom);
        }
    });
    Skippable([&] {
        const platform::Bitmap& map = page.Image();
        (void)platform::BitBlt(hidden.hDC(), 0, 0, map.Width(), map.Height(), map, 0, 0, platform::SRCCOPY);
    });
    // The largest closed border keeps the corridors in proportion to it.
    Skippable([&] {
        if (window_ == nullptr || main_ == nullptr) {
            return;
        }
        const float area = LargestClosedBorderArea(main_->Borders());
        const int32_t width = WidenedCorridor(area, window_->values.CorridorWidth);
        if (width != window_->values.CorridorWidth) {
            window_->SetCorridorWidth(width);
        }
    });
    Skippable([&] {
        if (borders_) {
            (void)borders_->TDraw(hidden.hDC(), 1);
        }
    });
    Skippable([&] {
        const platform::Bitmap& composed = hidden.Image();
        (void)platform::BitBlt(display.hDC(), 0, 0, composed.Width(), composed.Height(), composed, 0, 0,
                               platform::SRCCOPY);
    });
    Skippable([&] {
        if (window_ != nullptr && window_->Mode() == kModeStretchZoom) {
            DrawStretchRectangle();
        }
    });
    Skippable([&] {
        if (window_ != nullptr && window_->Mode() == kModeDropRouteWaypoints && main_->TheGPSData() != nullptr &&
            main_->TheGPSData()->EditingRoute() != nullptr) {
            DrawEditingRoute();
        }
    });
    Skippable([&] {
        if (FrameInProgress) {
            PaintDisplayExtras();
        }
    });
    Skippable([&] {
        if (txtToolTip_->isVisible()) {
            txtToolTip_->raise();
            txtToolTip_->update();
        }
    });
    Skippable([&] {
        if (window_ != nullptr) {
            ShowZoomRange();
        }
    });
}

void FrmPelorin::DrawStretchRectangle() {
    platform::PictureBox& display = *picDisplay_;
    platform::PictureBox* surface = window_->Display();
    if (surface == nullptr) {
        return;
    }
    const StretchRectangle r = StretchZoomRectangle(window_->StretchZoomX1, window_->StretchZoomY1,
                                                    window_->StretchZoomX2, window_->StretchZoomY2, surface->Width(),
                                                    surface->Height());
    if (main_ != nullptr) {
        main_->StatusText("Zoom range - " + FormatZoom(window_->MilesToDistance(StretchZoomMiles(r))));
    }
    const auto px = [&display](double x) {
        return platform::CLng(display.ScaleX(x - display.ScaleLeft(), display.ScaleMode(), platform::vbPixels));
    };
    const auto py = [&display](double y) {
        return platform::CLng(display.ScaleY(y - display.ScaleTop(), display.ScaleMode(), platform::vbPixels));
    };
    DrawFocusRect(display, px(r.Left), py(r.Top), px(r.Right), py(r.Bottom));
}

void FrmPelorin::DrawEditingRoute() {
    GPSData& data = *main_->TheGPSData();
    RouteObject& route = *data.EditingRoute();
    if (!display_surface_) {
        display_surface_ = std::make_unique<PictureBoxDisplay>(*picDisplay_);
    }
    MapDataWindow& window = UserDataWindow();
    // Drawn straight onto the visible box, never onto the map page.
    window.Follow(*window_, display_surface_.get());
    struct Back {
        FrmPelorin& map;
        ~Back() { (void)map.UserDataWindow(); }
    } back{*this};
    if (CursorKnown) {
        route.EditDraw(window, data.EditingRouteLeg, CursorX, CursorY);
        return;
    }
    if (const WaypointObject* waypoint = route.Waypoint(data.EditingRouteLeg)) {
        route.EditDraw(window, data.EditingRouteLeg, static_cast<float>(waypoint->X()),
                       static_cast<float>(waypoint->Y()));
    }
}

void FrmPelorin::PaintDisplayExtras() {
    if (picDisplay_ == nullptr) {
        return;
    }
    const PictureClip& hourglass = FrmIcons::Instance().pccHourGlass;
    PaintHourglass(*picDisplay_, hourglass);
    // Only the corner it covers changed; a pixel more each way for rounding.
    picDisplay_->update(QRect(0, picDisplay_->height() - hourglass.CellHeight - 1, hourglass.CellWidth + 2,
                              hourglass.CellHeight + 2));
}

void FrmPelorin::QuillaneEvents_PLFrameUpdated(int16_t RequestID, int16_t /*MapInstance*/) {
    if (RequestID == static_cast<int16_t>(FrameRequestID) && CanvasHandle != -1) {
        // Shown a screen refresh on, with the parts drawn by then: the frame's
        // end, if it comes first, brings the whole picture instead.
        if (partial_picture_of_ != FrameRequestID && partial_picture_timer_) {
            partial_picture_of_ = FrameRequestID;
            partial_picture_timer_->start(kPartialPictureDelayMs);
        }
        return;
    }
    ReleaseCanvas();
}

void FrmPelorin::ShowPartialPicture() {
    if (!partial_picture_of_) {
        return;
    }
    // Only while the frame that asked is still the one being drawn.
    const int32_t RequestID = *partial_picture_of_;
    partial_picture_of_.reset();
    if (RequestID == FrameRequestID && FrameInProgress && CanvasHandle != -1) {
        CopyCanvas();
        picDisplay_Paint();
    }
}

void FrmPelorin::QuillaneEvents_PLFrameDone(int16_t RequestID) {
    Globals().FirstFrameReady = true;
    if (RequestID == static_cast<int16_t>(FrameRequestID) && CanvasHandle != -1) {
        FrameInProgress = false;
        FramesAborted = 0;
        partial_picture_of_.reset();
        if (partial_picture_timer_) {
            partial_picture_timer_->stop();
        }
        CopyCanvas();
        // The window messages that waited for the frame run once before its
        // picture is shown: a click made while it was drawn is taken now.
        platform::DoEvents();
        if (!form_) {
            Globals().MapPaintBusy = false;
            return;
        }
        picDisplay_Paint();
        // A frame those messages started keeps the map busy until its end.
        if (!FrameInProgress) {
            Globals().MapPaintBusy = false;
        }
        if (Globals().EndPending && main_ != nullptr) {
            main_->MapWorkFinished();
            return;
        }
    } else {
        ReleaseCanvas();
        FrameInProgress = false;
        Redraw(kRedrawStaleMs);
    }
    if (map_data_ != nullptr) {
        map_data_->UpdateLayers(tvLayers_);
        map_data_->TellMapNotices();
    }
}

void FrmPelorin::QuillaneEvents_PLFrameAborted(int16_t /*RequestID*/, int16_t /*MapInstance*/) {
    FrameInProgress = false;
    if (window_ == nullptr) {
        return;
    }
    // The plotter ends a frame aborted when it has no room for its work
    // canvas: asked again at once it would fail again at once, so it is asked
    // at the redraw timer's pace, and not at all after a few failures.
    const int32_t aborted = FramesAborted + 1;
    if (aborted > kMostFramesAborted) {
        FramesAborted = 0;
        Globals().FirstFrameReady = true;
        Globals().MapPaintBusy = false;
        if (main_ != nullptr) {
            main_->StatusText(kMapNotDrawnText);
            if (Globals().EndPending) {
                main_->MapWorkFinished();
            }
        }
        return;
    }
    Redraw(kRedrawRetryMs);
    FramesAborted = aborted;
}

void FrmPelorin::tmrTooltip_Timer() {
    if (window_ == nullptr || !form_) {
        return;
    }
    ToolTipQuestion question;
    question.mode = window_->Mode();
    question.cursor_x = CursorX;
    question.cursor_y = CursorY;
    question.asked_x = ToolTipX;
    question.asked_y = ToolTipY;
    question.buttons_down = ButtonsDown;
    question.drawing_border = DrawingBorder;
    if (!ToolTipMayAsk(question)) {
        return;
    }
    tmrTooltip_->SetEnabled(false);
    ToolTipY = CursorY;
    ToolTipX = CursorX;
    ToolTipPending = true;
    int32_t width = 0;
    int32_t height = 0;
    Skippable([&] { width = platform::TwipsToPixelsX(picDisplay_->Width()); });
    Skippable([&] { height = platform::TwipsToPixelsY(picDisplay_->Height()); });
    Skippable([&] {
        qp::IQuillane* control = Control();
        if (control == nullptr) {
            return;
        }
        const MapWindowObject& w = *window_;
        control->DRFindSelectedMapFeature(
            0, 0, 0, platform::CLng(CursorY), platform::CLng(CursorX), w.MinY, w.MinX, w.MaxY, w.MaxX,
            platform::CInt(width), platform::CInt(height), 0, platform::CLng((static_cast<double>(w.MinY) + w.MaxY) / 2),
            platform::CLng((static_cast<double>(w.MinX) + w.MaxX) / 2), 1.0, kFeaturePixelDistance,
            kFeaturePixelDistance);
    });
}

void FrmPelorin::QuillaneEvents_DRMapFeatureSelected(int16_t /*RequestID*/, int16_t MapFeatureFound,
                                                     int16_t MapFeatureHandle, const std::string& MapFeatureText) {
    CursorSnap().SetMapFeatureHandle(MapFeatureHandle);
    ToolTipPending = false;
    if (!MouseOverMap || !form_ || window_ == nullptr) {
        return;
    }
    if (MapFeatureFound != 0 && CursorX == ToolTipX && CursorY == ToolTipY) {
        if (!MapFeatureText.empty()) {
            int32_t px = 0;
            int32_t py = 0;
            Skippable([&] {
                px = platform::CLng(picDisplay_->ScaleX(CursorX - picDisplay_->ScaleLeft(), picDisplay_->ScaleMode(),
                                                        platform::vbTwips));
            });
            Skippable([&] {
                py = platform::CLng(picDisplay_->ScaleY(CursorY - picDisplay_->ScaleTop(), picDisplay_->ScaleMode(),
                                                        platform::vbTwips));
            });
            const QString text = QString::fromStdString(CleanDisplayText(MapFeatureText));
            Skippable([&] {
                lblToolTipSize_->setText(text);
                lblToolTipSize_->adjustSize();
                const ToolTipBox box = PlaceToolTip(
                    platform::PixelsToTwipsX(lblToolTipSize_->width()), platform::PixelsToTwipsY(lblToolTipSize_->height()),
                    px, py, CursorX < static_cast<float>(window_->values.MidX),
                    platform::PixelsToTwipsX(picDisplay_->x()), platform::PixelsToTwipsY(picDisplay_->y()));
                txtToolTip_->setText(text);
                Place(txtToolTip_, box.Left, box.Top, box.Width, box.Height);
                txtToolTip_->raise();
                txtToolTip_->setVisible(true);
            });
        }
        Skippable([&] { (void)DrawSelectedFeature(); });
        return;
    }
    Skippable([&] {
        txtToolTip_->setVisible(false);
        txtToolTip_->clear();
    });
    Skippable([&] { CursorSnap().SetMapFeatureHandle(-1); });
    Skippable([&] { (void)DrawSelectedFeature(); });
    Skippable([&] {
        tmrTooltip_->SetEnabled(false);
        tmrTooltip_->SetEnabled(true);
    });
}

bool FrmPelorin::DrawSelectedFeature() {
    qp::IQuillane* control = Control();
    if (FrameInProgress || CanvasHandle == -1 || control == nullptr || window_ == nullptr) {
        return false;
    }
    const int16_t width = platform::CInt(platform::TwipsToPixelsX(picDisplay_->Width()));
    const int16_t height = platform::CInt(platform::TwipsToPixelsY(picDisplay_->Height()));
    int32_t canvas = -1;
    if (control->GRRequestCanvas(width, height, 1, 1, &canvas) != 0 || canvas == -1) {
        return false;
    }
    const MapWindowObject& w = *window_;
    control->GRCopyArea(canvas, width, height, CanvasHandle, 0, 0, 0, 0);
    // The canvas is shown only once it is drawn whole; otherwise the picture
    // stays as it is.
    bool drawn = control->GRFlush(canvas) == 0;
    if (drawn && control->DBDrawMapFeature(0, 0, canvas, 0, 0, w.MinY, w.MinX, w.MaxY, w.MaxX, width, height, 0,
                                           platform::CLng((static_cast<double>(w.MinY) + w.MaxY) / 2),
                                           platform::CLng((static_cast<double>(w.MinX) + w.MaxX) / 2), 1.0,
                                           static_cast<int16_t>(CursorSnap().MapFeatureHandle())) != 0) {
        // No feature is marked, or the marked one cannot be drawn: the canvas
        // holds the map alone, which is shown so that no older mark stays.
    }
    int16_t NotifyID = 0;
    control->GRNotifySender(canvas, NotifyID);
    drawn = drawn && control->GRFlush(canvas) == 0 && control->GRWaitForNotify(canvas, &NotifyID, kNotifyWaitMs) == 0 &&
            control->GRCopyCanvas(picMapView_->hDC()->Number(), 0, 0, canvas) == 0;
    control->GRReleaseCanvas(canvas);
    if (!drawn) {
        return false;
    }
    if (main_->TheGPSData() != nullptr) {
        DrawData(*window_);
    }
    picDisplay_Paint();
    return true;
}

bool FrmPelorin::FilterDisplayEvent(QEvent* event) {
    // The mouse's pixel position in the picture's user scale.
    const auto scaled = [this](const QMouseEvent& mouse) {
        const QPointF at = mouse.position();
        const auto x = static_cast<float>(picDisplay_->ScaleLeft() +
                                          picDisplay_->ScaleX(at.x(), platform::vbPixels, picDisplay_->ScaleMode()));
        const auto y = static_cast<float>(picDisplay_->ScaleTop() +
                                          picDisplay_->ScaleY(at.y(), platform::vbPixels, picDisplay_->ScaleMode()));
        return std::pair{x, y};
    };
    if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto [x, y] = scaled(*mouse);
        const auto buttons = static_cast<int16_t>((mouse->buttons() & (Qt::LeftButton | Qt::RightButton)).toInt());
        picDisplay_MouseMove(buttons, 0, x, y);
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto [x, y] = scaled(*mouse);
        const Qt::MouseButton pressed = mouse->button();
        const int16_t button = pressed == Qt::LeftButton ? kLeftButton
                               : pressed == Qt::RightButton ? kRightButton
                                                            : kMiddleButton;
        if (event->type() == QEvent::MouseButtonPress) {
            picDisplay_MouseDown(button, 0, x, y);
        } else {
            picDisplay_MouseUp(button, 0, x, y);
        }
        return true;
    } else if (event->type() == QEvent::Leave) {
        MouseOverMap = false;
    }
    return false;
}

void FrmPelorin::picDisplay_MouseMove(int16_t /*Button*/, int16_t /*Shift*/, float X, float Y) {
    if (window_ == nullptr || !form_) {
        return;
    }
    // Covered where the cursor is: the tip answers only over the map itself.
    Skippable([&] {
        const QPoint pixel(platform::CLng(picDisplay_->ScaleX(X - picDisplay_->ScaleLeft(), picDisplay_->ScaleMode(),
                                                             platform::vbPixels)),
                           platform::CLng(picDisplay_->ScaleY(Y - picDisplay_->ScaleTop(), picDisplay_->ScaleMode(),
                                                             platform::vbPixels)));
        const QWidget* top = form_->childAt(picDisplay_->mapTo(form_, pixel));
        MouseOverMap = top == picDisplay_;
    });
    CursorKnown = true;
    Skippable([&] { (void)main_->SetCursorPosition(platform::CLng(X), platform::CLng(Y)); });
    if (X != ToolTipX || Y != ToolTipY) {
        txtToolTip_->setVisible(false);
        txtToolTip_->clear();
    }
    const int32_t mode = window_->Mode();
    if (!ToolTipPending && !(X == ToolTipX && Y == ToolTipY) && ButtonsDown == 0 && mode != kModeMoveWaypoint &&
        mode != kModeMoveIcon && mode != kModeStretchZoom && !DrawingBorder) {
        tmrTooltip_->SetEnabled(false);
        tmrTooltip_->SetEnabled(true);
    }
    Skippable([&] { EditMouseMove(X, Y); });
    CursorX = X;
    CursorY = Y;
    Skippable([&] { MirrorCursor(*picDisplay_, *picMapView_); });
    if (window_->Mode() == kModeDropRouteWaypoints || window_->Mode() == kModeStretchZoom) {
        picDisplay_Paint();
    }
}

void FrmPelorin::btnScroll_Click(int16_t Index) {
    if (window_ == nullptr) {
        return;
    }
    window_->Pan(Index);
    picMapView_Paint();
}

void FrmPelorin::btnZoom_Click(int16_t Index) {
    if (window_ == nullptr) {
        return;
    }
    const bool changed = Index == 1 ? window_->ZoomIn() : window_->ZoomOut();
    if (!changed) {
        platform::Dialogs().Beep();
        return;
    }
    ShowZoomRange();
    Redraw(1);
}

void FrmPelorin::cboZoomRange_DropDown() {
    if (window_ == nullptr) {
        return;
    }
    FillingZoomRanges = true;
    cboZoomRange_->clear();
    const ZoomList list =
        BuildZoomList(ZoomRangeTable(), window_->MilesToDistance(window_->ZoomRange()),
                      window_->MilesToDistance(window_->MinZoomRange()), window_->MilesToDistance(window_->MaxZoomRange()));
    for (const std::string& row : list.rows) {
        cboZoomRange_->addItem(QString::fromStdString(row));
    }
    cboZoomRange_->setCurrentIndex(list.selected);
    FillingZoomRanges = false;
}

void FrmPelorin::ApplyTypedRange() {
    double typed = 0;
    try {
        typed = platform::Val(cboZoomRange_->currentText().toStdString());
    } catch (const std::exception&) {
    }
    window_->values.ZoomedOutCompletely = false;
    window_->SetZoomRange(window_->DistanceToMiles(typed));
}

void FrmPelorin::cboZoomRange_Click() {
    if (FillingZoomRanges || window_ == nullptr) {
        return;
    }
    ApplyTypedRange();
    ShowZoomRange();
    picMapView_Paint();
}

void FrmPelorin::cboZoomRange_KeyPress(int16_t& KeyAscii) {
    if (FillingZoomRanges || window_ == nullptr) {
        return;
    }
    if ((KeyAscii >= '0' && KeyAscii <= '9') || KeyAscii == '.' || KeyAscii == 8) {
        return;
    }
    if (KeyAscii == 13) {
        ApplyTypedRange();
        picMapView_Paint();
    }
    KeyAscii = 0;
}

}  // namespace ktv
