// The map set-up dialog on Qt widgets, each named as the form's control.
#include "program/custommap/map_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "platform/conversions/numbers.h"
#include "platform/forms/event_loop.h"

namespace ktv {
namespace {

// A picture that answers a click, as the form's image control did.
class ClickLabel : public QLabel {
public:
    explicit ClickLabel(std::function<void()> clicked) : clicked_(std::move(clicked)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the press keeps it from travelling on to the parent widget. The button is not
        // looked at, so a right click counts as well, and the callback runs on the press, not the
        // release.
        event->accept();
        clicked_();
    }

private:
    std::function<void()> clicked_;
};

// Hands the widget back in its own type, so that one expression can create it, name it and store
// it in a typed member.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QLabel* Label(const char* name, const char* text) {
    auto* label = Named(new QLabel(text), name);
    label->setWordWrap(true);
    return label;
}

QGroupBox* Frame(const char* name, const char* caption) {
    return Named(new QGroupBox(caption), name);
}

QCheckBox* Check(const char* name, const char* text) {
    return Named(new QCheckBox(text), name);
}

// The steps are in the slider's own units: `small_step` is what an arrow key moves, `large_step`
// what a page key moves.
QSlider* Slider(const char* name, int minimum, int maximum, int ticks, int small_step, int large_step) {
    auto* slider = Named(new QSlider(Qt::Horizontal), name);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(ticks);
    slider->setSingleStep(small_step);
    slider->setPageStep(large_step);
    return slider;
}

void SetChecked(QCheckBox* box, bool value) {
    box->setChecked(value);
}

}  // namespace

// Keeps the corridor's width in proportion to the largest area: once the area exceeds 2000 squares
// of the design minimum, the minimum grows to the side of a square that fits 2000 times. With 6000
// the limit is 72,000,000,000; an area of 288,000,000,000 gives the root of 144,000,000, so 12000.
// At or below the limit the design minimum stands.
int32_t CorridorMinimum(float largest_area, int32_t design_minimum) {
    const double area = largest_area;
    // Multiplied as double, since the square of a large minimum would overflow 32 bits.
    const double square = static_cast<double>(design_minimum) * design_minimum;
    if (area / square > 2000.0) {
        return platform::CLng(std::sqrt(area / 2000.0));
    }
    return design_minimum;
}

// Builds the four tabs, connects the signals and loads the host's values last, so the host must be
// ready before the dialog is constructed and must outlive it, being held by reference. Widgets
// made without a parent get one when their layout is installed, and Qt then deletes them with the
// dialog.
FrmMapSetup::FrmMapSetup(MapSetupHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName("frmMapSetup");
    setWindowTitle("Map Display Options");
    tabMapSetup_ = Named(new QTabWidget, "tabMapSetup");

    // Zoom.
    auto* zoom = new QWidget;
    auto* zoom_layout = new QVBoxLayout(zoom);
    QGroupBox* fraZoomRange = Frame("fraZoomRange", "Zoom Range Units");
    auto* range_layout = new QVBoxLayout(fraZoomRange);
    cboZoomRangeUnits_ = Named(new QComboBox, "cboZoomRangeUnits");
    // The order is part of the data: an entry's index is the distance unit read from the host and
    // written back, Miles being 0 and Mercator Meters 3.
    cboZoomRangeUnits_->addItems({"Miles", "Nautical Miles", "Kilometers", "Mercator Meters"});
    range_layout->addWidget(cboZoomRangeUnits_);
    range_layout->addWidget(
        Label("Label1", "Controls the units of measure in which the Master Map is displayed and zoomed."));
    range_layout->addWidget(Named(new QLabel, "imgZoom"));
    QGroupBox* fraZoomChange = Frame("fraZoomChange", "Map Zoom Change");
    auto* change_layout = new QVBoxLayout(fraZoomChange);
    sldZoomChange_ = Slider("sldZoomChange", 10, 100, 10, 1, 5);
    auto* ends = new QHBoxLayout;
    ends->addWidget(Label("Label4", "10%"));
    ends->addStretch();
    ends->addWidget(Label("Label5", "100%"));
    change_layout->addWidget(sldZoomChange_);
    change_layout->addLayout(ends);
    change_layout->addWidget(Label("Label3", "Controls the amount of change when you zoom in or zoom out one click."));
    change_layout->addWidget(Named(new QLabel, "imgZoom2"));
    zoom_layout->addWidget(fraZoomRange);
    zoom_layout->addWidget(fraZoomChange);
    tabMapSetup_->addTab(zoom, "Zoom");

    // Position format.
    auto* format = new QWidget;
    auto* format_layout = new QVBoxLayout(format);
    QGroupBox* fraPositionFormat = Frame("fraPositionFormat", "");
    auto* options = new QVBoxLayout(fraPositionFormat);
    const char* const format_texts[] = {"None", "Degrees", "Deg, Min", "Deg, Min, Sec", "Mercator Meter"};
    // The buttons share one parent, so Qt lets only one be checked at a time. The index is the
    // format less one: "None" is format 1 and "Mercator Meter" format 5. No button is checked
    // here.
    for (size_t i = 0; i < optPositionFormat_.size(); ++i) {
        optPositionFormat_[i] = new QRadioButton(format_texts[i]);
        optPositionFormat_[i]->setObjectName(QString("optPositionFormat(%1)").arg(i));
        options->addWidget(optPositionFormat_[i]);
    }
    format_layout->addWidget(fraPositionFormat);
    format_layout->addWidget(Label("Label8", "Controls the format in which positions are displayed."));
    tabMapSetup_->addTab(format, "Position Format");

    // Display.
    auto* display = new QWidget;
    auto* display_layout = new QVBoxLayout(display);
    QGroupBox* Frame1 = Frame("Frame1", "GPS Data");
    auto* data_layout = new QVBoxLayout(Frame1);
    chkDrawWaypoints_ = Check("chkDrawWaypoints", "Draw waypoints");
    chkShowWptNames_ = Check("chkShowWptNames", "Show waypoint names");
    chkDrawRoutes_ = Check("chkDrawRoutes", "Draw all routes");
    chkDrawTrails_ = Check("chkDrawTrails", "Draw trails");
    chkDrawIcons_ = Check("chkDrawIcons", "Draw icons");
    chkDrawOnlyOpenRoutes_ = Check("chkDrawOnlyOpenRoutes", "Draw only open routes");
    for (QCheckBox* box :
         {chkDrawWaypoints_, chkShowWptNames_, chkDrawRoutes_, chkDrawTrails_, chkDrawIcons_, chkDrawOnlyOpenRoutes_}) {
        data_layout->addWidget(box);
    }
    data_layout->addWidget(Label("Label9", "Determines what information is shown or drawn on the Master Map"));
    QGroupBox* fraDetail = Frame("fraDetail", "Detail Level Used");
    auto* detail_layout = new QVBoxLayout(fraDetail);
    cboDetailLevel_ = Named(new QComboBox, "cboDetailLevel");
    // Index 0 stands for high detail, both on loading and on OK, so the order of the two entries
    // must stay.
    cboDetailLevel_->addItems({"High Map Detail", "Medium Map Detail"});
    detail_layout->addWidget(cboDetailLevel_);
    detail_layout->addWidget(Label("Label13", "Allows you to set the level of map detail used for your map."));
    QGroupBox* fraSymbol = Frame("fraSymbol", "Default Symbol");
    auto* symbol_layout = new QHBoxLayout(fraSymbol);
    imgIcon_ = Named(new ClickLabel([this] { cmdSymbol_Click(); }), "imgIcon");
    imgIcon_->setToolTip("Click to change the default symbol.");
    cmdSymbol_ = Named(new QPushButton("Change Symbol"), "cmdSymbol");
    symbol_layout->addWidget(imgIcon_);
    symbol_layout->addWidget(cmdSymbol_);
    symbol_layout->addWidget(Label("Label7", "The default symbol for your waypoints and icons."));
    display_layout->addWidget(Frame1);
    display_layout->addWidget(fraDetail);
    display_layout->addWidget(fraSymbol);
    tabMapSetup_->addTab(display, "Display");

    // Map borders.
    auto* borders = new QWidget;
    auto* borders_layout = new QVBoxLayout(borders);
    QGroupBox* fraWidth = Frame("fraWidth", "Corridor Width");
    auto* width_layout = new QVBoxLayout(fraWidth);
    // This minimum is only the starting one: Form_Load passes it to CorridorMinimum and may raise
    // it.
    sldCorridorWidth_ = Slider("sldCorridorWidth", kCorridorMinimum, 400000, 24000, 1000, 20000);
    width_layout->addWidget(Label("Label6", "Corridor Width"));
    width_layout->addWidget(sldCorridorWidth_);
    width_layout->addWidget(Label("Label12", "Corridor width determines the width of corridor maps."));
    QGroupBox* fraBlock = Frame("fraBlock", "Draw Block Boundaries");
    auto* block_layout = new QVBoxLayout(fraBlock);
    chkDrawBlocks_ = Check("chkDrawBlocks", "Draw block boundaries");
    block_layout->addWidget(chkDrawBlocks_);
    block_layout->addWidget(
        Label("Label10", "Draw block boundaries show the boundaries of the actual cartography data blocks."));
    QGroupBox* fraHotspots = Frame("fraHotspots", "Draw Corridor Hot Spots");
    auto* hotspot_layout = new QVBoxLayout(fraHotspots);
    chkDrawHotspots_ = Check("chkDrawHotspots", "Draw corridor hotspots");
    hotspot_layout->addWidget(chkDrawHotspots_);
    hotspot_layout->addWidget(
        Label("Label11", "Draw corridor hotspots shows the black squares on the corners of map borders."));
    borders_layout->addWidget(fraWidth);
    borders_layout->addWidget(fraBlock);
    borders_layout->addWidget(fraHotspots);
    tabMapSetup_->addTab(borders, "Map Borders");

    auto* btnOK = Named(new QPushButton("OK"), "btnOK");
    auto* btnCancel = Named(new QPushButton("Cancel"), "btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabMapSetup_);
    layout->addLayout(buttons);

    // The interlocks run while the dialog loads, too.
    QObject::connect(chkDrawRoutes_, &QCheckBox::toggled, this, [this](bool checked) {
        // Only checking clears the other box; unchecking leaves it alone, so both can be off.
        // Clearing it fires its own signal with false, which does nothing, so the two handlers
        // cannot chase each other.
        if (checked) {
            chkDrawOnlyOpenRoutes_->setChecked(false);
        }
    });
    QObject::connect(chkDrawOnlyOpenRoutes_, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked) {
            chkDrawRoutes_->setChecked(false);
        }
    });
    // Disabling the names box does not uncheck it: its mark survives while waypoints are off, and
    // OK still saves it.
    QObject::connect(chkDrawWaypoints_, &QCheckBox::toggled, this,
                     [this](bool checked) { chkShowWptNames_->setEnabled(checked); });
    QObject::connect(cmdSymbol_, &QPushButton::clicked, this, [this] { cmdSymbol_Click(); });
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    Form_Load();
}

// Asks the host for the symbol each time, so a new symbol must be set there before this is called.
void FrmMapSetup::ShowSymbol() {
    imgIcon_->setPixmap(host_.SymbolPicture(host_.CurrentSymbol()));
}

// Copies the host's state into the controls. The position format is not among it, as the host only
// offers a setter: the buttons stay unchecked until SetSelectedPositionFormat is called.
void FrmMapSetup::Form_Load() {
    ShowSymbol();
    SetChecked(chkShowWptNames_, host_.ShowWaypointNames());
    SetChecked(chkDrawIcons_, host_.DrawIcons());
    SetChecked(chkDrawRoutes_, host_.DrawRoutes());
    // Loaded after "all routes" on purpose or not, this order decides a conflict: if the host
    // reports both as true, checking this box clears the other one.
    SetChecked(chkDrawOnlyOpenRoutes_, host_.DrawOnlyEditingRoutes());
    SetChecked(chkDrawTrails_, host_.DrawTrails());
    SetChecked(chkDrawWaypoints_, host_.DrawWaypoints());
    // Set by hand because the signal comes only on a change: a new box is unchecked already, so
    // loading false would leave the names box enabled.
    chkShowWptNames_->setEnabled(chkDrawWaypoints_->isChecked());
    const int16_t units = host_.DistanceUnits();
    // A unit outside the list, such as 4 or -1, shows as Miles, and OK then stores 0.
    cboZoomRangeUnits_->setCurrentIndex(units >= 0 && units < cboZoomRangeUnits_->count() ? units : 0);
    SetChecked(chkDrawBlocks_, host_.DrawBlockBoundaries());
    SetChecked(chkDrawHotspots_, host_.DrawBorderHotspots());
    sldCorridorWidth_->setValue(host_.CorridorWidth());
    cboDetailLevel_->setCurrentIndex(host_.UseHighDetail() ? 0 : 1);
    // Raising the minimum also lifts a smaller value: a width of 8000 under a new minimum of 12000
    // becomes 12000, which OK then saves. Qt raises the maximum too if the minimum passes it.
    sldCorridorWidth_->setMinimum(CorridorMinimum(host_.LargestPolygonArea(), sldCorridorWidth_->minimum()));
    // The slider holds whole numbers from 10 to 100, so a fraction is lost and a value outside is
    // pulled to the nearer end.
    sldZoomChange_->setValue(platform::CLng(host_.dblZoomPercent()));
}

// Answers 1 to 5, or 0 when nothing is checked; "Deg, Min" at index 2 gives 3.
int16_t FrmMapSetup::SelectedPositionFormat() const {
    for (size_t i = 0; i < optPositionFormat_.size(); ++i) {
        if (optPositionFormat_[i]->isChecked()) {
            return static_cast<int16_t>(i + 1);
        }
    }
    return 0;
}

void FrmMapSetup::SetSelectedPositionFormat(int16_t NewValue) {
    // Any other number is ignored and leaves the selection as it was, so passing 0 does not clear
    // it.
    if (NewValue >= 1 && NewValue <= 5) {
        optPositionFormat_[static_cast<size_t>(NewValue - 1)]->setChecked(true);
    }
}

void FrmMapSetup::Show() {
    platform::ShowModal(*this);
}

void FrmMapSetup::cmdSymbol_Click() {
    // Stored in the host at once, so Cancel does not take it back. The picture is refreshed
    // afterwards because ShowSymbol reads the stored symbol.
    host_.SetCurrentSymbol(host_.GetNewSymbol(host_.CurrentSymbol()));
    ShowSymbol();
}

// Writes every control to the host first and asks for the redraw only afterwards, so that the map
// is drawn with the complete set of options.
void FrmMapSetup::btnOK_Click() {
    host_.SetShowWaypointNames(chkShowWptNames_->isChecked());
    host_.SetDrawIcons(chkDrawIcons_->isChecked());
    host_.SetDrawRoutes(chkDrawRoutes_->isChecked());
    host_.SetDrawOnlyEditingRoutes(chkDrawOnlyOpenRoutes_->isChecked());
    host_.SetDrawWaypoints(chkDrawWaypoints_->isChecked());
    host_.SetDrawTrails(chkDrawTrails_->isChecked());
    host_.SetDistanceUnits(static_cast<int16_t>(cboZoomRangeUnits_->currentIndex()));
    // With no format chosen the one in force stays: format 0 is none of the
    // program's formats.
    if (const int16_t format = SelectedPositionFormat(); format != 0) {
        host_.SetPositionFormat(format);
    }
    host_.SetDrawBlockBoundaries(chkDrawBlocks_->isChecked());
    host_.SetDrawBorderHotspots(chkDrawHotspots_->isChecked());
    host_.SetCorridorWidth(sldCorridorWidth_->value());
    host_.SetUseHighDetail(cboDetailLevel_->currentIndex() == 0);
    host_.SetdblZoomPercent(sldZoomChange_->value());
    // The range itself does not change; writing it back runs the setter's side effects once the
    // new unit, corridor and zoom step are in place.
    host_.SetZoomRange(host_.ZoomRange());
    // Hidden before the events are handled, so that the dialog is already off the screen when the
    // redraw is requested; accept() then ends the modal run with the accepted result.
    hide();
    host_.DoEvents();
    host_.Redraw(1);
    accept();
}

// Writes nothing to the host, so the controls' values are simply dropped, and no redraw is
// requested.
void FrmMapSetup::btnCancel_Click() {
    hide();
    host_.DoEvents();
    reject();
}

}  // namespace ktv
