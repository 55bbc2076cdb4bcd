// The map set-up dialog (its loading, interlocks, corridor minimum and the
// order OK applies in) and the colour chooser with its palette names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "program/custommap/edit_layer.h"
#include "program/custommap/map_setup.h"
#include "program/data/window_view.h"

namespace ktv {
namespace {

// The getters answer from fields that a test sets before it builds the dialog. The logged setters
// leave those fields alone and append "Name=value" to `applied`, so one list shows both what OK
// applied and in which order. The current symbol is the exception: it is stored and not logged.
class RecordingSetupHost : public MapSetupHost {
public:
    bool ShowWaypointNames() override { return show_names; }
    bool DrawIcons() override { return icons; }
    bool DrawRoutes() override { return routes; }
    bool DrawOnlyEditingRoutes() override { return only_open; }
    bool DrawTrails() override { return trails; }
    bool DrawWaypoints() override { return waypoints; }
    int16_t DistanceUnits() override { return units; }
    bool DrawBlockBoundaries() override { return blocks; }
    bool DrawBorderHotspots() override { return hotspots; }
    int32_t CorridorWidth() override { return corridor; }
    bool UseHighDetail() override { return high_detail; }
    double dblZoomPercent() override { return zoom_percent; }
    double ZoomRange() override { return 42.5; }
    float LargestPolygonArea() override { return area; }

    // A bool reaches Log as a double, so true is written as 1 and false as 0.
    void SetShowWaypointNames(bool v) override { Log("ShowWaypointNames", v); }
    void SetDrawIcons(bool v) override { Log("DrawIcons", v); }
    void SetDrawRoutes(bool v) override { Log("DrawRoutes", v); }
    void SetDrawOnlyEditingRoutes(bool v) override { Log("DrawOnlyEditingRoutes", v); }
    void SetDrawWaypoints(bool v) override { Log("DrawWaypoints", v); }
    void SetDrawTrails(bool v) override { Log("DrawTrails", v); }
    void SetDistanceUnits(int16_t v) override { Log("DistanceUnits", v); }
    void SetPositionFormat(int32_t v) override { Log("PositionFormat", v); }
    void SetDrawBlockBoundaries(bool v) override { Log("DrawBlockBoundaries", v); }
    void SetDrawBorderHotspots(bool v) override { Log("DrawBorderHotspots", v); }
    void SetCorridorWidth(int32_t v) override { Log("CorridorWidth", v); }
    void SetUseHighDetail(bool v) override { Log("UseHighDetail", v); }
    void SetdblZoomPercent(double v) override { Log("dblZoomPercent", v); }
    void SetZoomRange(double v) override { Log("ZoomRange", v); }

    int32_t CurrentSymbol() override { return symbol; }
    // Changes the field at once and leaves `applied` alone, which is how a test tells a symbol
    // change from the settings that OK applies.
    void SetCurrentSymbol(int32_t s) override { symbol = s; }
    // Each request is noted, so `pictures` shows which symbols the dialog has drawn, in order; the
    // picture itself is blank.
    QPixmap SymbolPicture(int32_t s) override {
        pictures.push_back(s);
        return QPixmap(16, 16);
    }
    // Acts as a user who picks symbol 7, whatever symbol is current.
    int32_t GetNewSymbol(int32_t) override { return 7; }
    // Goes into the same list as the settings, so a test can see that the redraw comes after them.
    void Redraw(int32_t ms) override { Log("Redraw", ms); }

    // Default stream formatting drops needless zeros and keeps six significant digits: 42.5 gives
    // "42.5" and 12000 gives "12000", but 1234567 would give "1.23457e+06".
    void Log(const std::string& name, double value) {
        std::ostringstream text;
        text << name << "=" << value;
        applied.push_back(text.str());
    }

    bool show_names = true, icons = true, routes = true, only_open = false, trails = false, waypoints = true;
    int16_t units = 2;
    bool blocks = true, hotspots = false;
    int32_t corridor = 12000;
    bool high_detail = false;
    // Lies exactly halfway between two whole numbers, to show which way the slider rounds.
    double zoom_percent = 24.5;
    float area = 0;
    int32_t symbol = 3;
    std::vector<int32_t> pictures;
    std::vector<std::string> applied;
};

template <typename W>
W* Find(QWidget& form, const char* name) {
    // Matches both the object name and the type W, so a widget of that name but another class
    // counts as missing.
    W* widget = form.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(MapSetup, LoadsTheViewStateAndAppliesItInOrderOnOK) {
    RecordingSetupHost host;
    // The constructor loads the dialog from the host; the checks below read the widgets without
    // showing the form, so host fields must be set before this line.
    FrmMapSetup dialog(host);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Map Display Options");
    auto* tabs = Find<QTabWidget>(dialog, "tabMapSetup");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "Zoom");
    EXPECT_EQ(tabs->tabText(3).toStdString(), "Map Borders");
    EXPECT_EQ(Find<QComboBox>(dialog, "cboZoomRangeUnits")->currentText().toStdString(), "Kilometers");
    // The second entry stands for high detail being off; choosing the first one below is what
    // turns it into "UseHighDetail=1".
    EXPECT_EQ(Find<QComboBox>(dialog, "cboDetailLevel")->currentIndex(), 1);
    EXPECT_EQ(Find<QSlider>(dialog, "sldZoomChange")->value(), 24);  // 24.5 made whole, halves to even
    EXPECT_EQ(Find<QSlider>(dialog, "sldCorridorWidth")->value(), 12000);
    EXPECT_EQ(Find<QSlider>(dialog, "sldCorridorWidth")->minimum(), 6000);
    EXPECT_EQ(host.pictures, std::vector<int32_t>{3});

    dialog.SetSelectedPositionFormat(3);
    EXPECT_EQ(dialog.SelectedPositionFormat(), 3);
    // Formats count from 1 and the buttons from 0, so format 3 is the button with index 2.
    EXPECT_TRUE(Find<QRadioButton>(dialog, "optPositionFormat(2)")->isChecked());
    Find<QComboBox>(dialog, "cboDetailLevel")->setCurrentIndex(0);
    dialog.btnOK_Click();
    // Comparing the whole list catches a missing, extra or swapped call. The zoom percent goes
    // back as the slider's 24 although nobody moved it, while the zoom range keeps its fraction,
    // and the redraw comes last, when every setting is in place.
    EXPECT_EQ(host.applied,
              (std::vector<std::string>{"ShowWaypointNames=1", "DrawIcons=1", "DrawRoutes=1", "DrawOnlyEditingRoutes=0",
                                        "DrawWaypoints=1", "DrawTrails=0", "DistanceUnits=2", "PositionFormat=3",
                                        "DrawBlockBoundaries=1", "DrawBorderHotspots=0", "CorridorWidth=12000",
                                        "UseHighDetail=1", "dblZoomPercent=24", "ZoomRange=42.5", "Redraw=1"}));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(MapSetup, PositionFormatOutsideTheButtonsChangesNothing) {
    RecordingSetupHost host;
    FrmMapSetup dialog(host);
    // 0 means that no button is chosen, which is how the dialog starts here.
    EXPECT_EQ(dialog.SelectedPositionFormat(), 0);
    // 5 is taken first so that the two calls after it, just below and just above the range, have a
    // selection to leave alone.
    dialog.SetSelectedPositionFormat(5);
    dialog.SetSelectedPositionFormat(0);
    dialog.SetSelectedPositionFormat(6);
    EXPECT_EQ(dialog.SelectedPositionFormat(), 5);
}

// With no button chosen the selection reads 0, which is not a format; OK must leave the setter out
// rather than pass that on.
TEST(MapSetup, OKWithoutAPositionFormatKeepsTheFormatInForce) {
    RecordingSetupHost host;
    FrmMapSetup dialog(host);
    dialog.btnOK_Click();
    for (const std::string& line : host.applied) {
        // Looks for the name alone, so a call with any value fails, 0 included.
        EXPECT_EQ(line.find("PositionFormat"), std::string::npos) << line;
    }
}

TEST(MapSetup, RouteBoxesExcludeEachOtherAndNamesFollowWaypoints) {
    RecordingSetupHost host;
    host.routes = true;
    // Both route settings are on, which the boxes cannot show together; loading settles it in
    // favour of the open routes only.
    host.only_open = true;
    host.waypoints = false;
    host.show_names = true;
    FrmMapSetup dialog(host);
    auto* routes = Find<QCheckBox>(dialog, "chkDrawRoutes");
    auto* only_open = Find<QCheckBox>(dialog, "chkDrawOnlyOpenRoutes");
    auto* waypoints = Find<QCheckBox>(dialog, "chkDrawWaypoints");
    auto* names = Find<QCheckBox>(dialog, "chkShowWptNames");
    EXPECT_FALSE(routes->isChecked());
    EXPECT_TRUE(only_open->isChecked());
    EXPECT_FALSE(names->isEnabled());
    // Disabling the names box does not clear it: the choice is kept for when waypoints are drawn
    // again.
    EXPECT_TRUE(names->isChecked());

    routes->setChecked(true);
    EXPECT_FALSE(only_open->isChecked());
    // Clearing one box does not check the other, so both may be off; only checking one clears its
    // partner.
    routes->setChecked(false);
    EXPECT_FALSE(only_open->isChecked());
    only_open->setChecked(true);
    EXPECT_FALSE(routes->isChecked());
    waypoints->setChecked(true);
    EXPECT_TRUE(names->isEnabled());
    waypoints->setChecked(false);
    EXPECT_FALSE(names->isEnabled());

    dialog.btnOK_Click();
    // The names box is disabled at this point, yet its check mark is still applied. The indexes 0,
    // 2 and 3 rest on the order that the first test pins down.
    EXPECT_EQ(host.applied[0], "ShowWaypointNames=1");
    EXPECT_EQ(host.applied[2], "DrawRoutes=0");
    EXPECT_EQ(host.applied[3], "DrawOnlyEditingRoutes=1");
}

TEST(MapSetup, CorridorMinimumFollowsTheLargestBorder) {
    // The expected values fit the square root of the area divided by 2000, rounded and never under
    // 6000: 7.2E+10 gives exactly 6000, 1.0E+12 gives 22360.68 and so 22361, and 8.0E+12 gives
    // 63245.55 and so 63246.
    const struct {
        float area;
        int32_t minimum;
    } cases[] = {{0.0F, 6000}, {7.2E+10F, 6000}, {8.0E+12F, 63246}, {1.0E+12F, 22361}};
    for (const auto& c : cases) {
        EXPECT_EQ(CorridorMinimum(c.area), c.minimum) << c.area;
        RecordingSetupHost host;
        host.area = c.area;
        host.corridor = 12000;
        FrmMapSetup dialog(host);
        auto* slider = Find<QSlider>(dialog, "sldCorridorWidth");
        EXPECT_EQ(slider->minimum(), c.minimum) << c.area;
        // The stored width of 12000 is kept while the minimum is 6000, but is raised to 22361 or
        // 63246 when the minimum passes it.
        EXPECT_EQ(slider->value(), std::max(12000, c.minimum)) << c.area;
    }
}

TEST(MapSetup, ANewDefaultSymbolStaysAfterCancel) {
    RecordingSetupHost host;
    FrmMapSetup dialog(host);
    // The host answers with 7, which the dialog stores at once and draws, hence the second entry
    // in `pictures`.
    dialog.cmdSymbol_Click();
    EXPECT_EQ(host.symbol, 7);
    EXPECT_EQ(host.pictures, (std::vector<int32_t>{3, 7}));
    dialog.btnCancel_Click();
    EXPECT_EQ(host.symbol, 7);
    // Cancel applies none of the logged settings; the symbol stays because it was set before
    // Cancel and is not taken back.
    EXPECT_TRUE(host.applied.empty());
}

// ---- The colour chooser.

TEST(Palette, NamesAreTheHtmlKeywordsOfTheColours) {
    // Keyed by colour rather than by position, so a name is checked against the colour it stands
    // for; the order is checked with the table below.
    const std::map<platform::COLORREF, std::string> keywords = {
        {platform::RGB(0, 0, 0), "black"},      {platform::RGB(192, 192, 192), "silver"},
        {platform::RGB(128, 128, 128), "gray"}, {platform::RGB(255, 255, 255), "white"},
        {platform::RGB(128, 0, 0), "maroon"},   {platform::RGB(255, 0, 0), "red"},
        {platform::RGB(128, 0, 128), "purple"}, {platform::RGB(255, 0, 255), "fuchsia"},
        {platform::RGB(0, 128, 0), "green"},    {platform::RGB(0, 255, 0), "lime"},
        {platform::RGB(128, 128, 0), "olive"},  {platform::RGB(255, 255, 0), "yellow"},
        {platform::RGB(0, 0, 128), "navy"},     {platform::RGB(0, 0, 255), "blue"},
        {platform::RGB(0, 128, 128), "teal"},   {platform::RGB(0, 255, 255), "aqua"},
    };
    // The palette in index order. The chooser tests rely on these positions: 1 is navy, 9 blue, 13
    // fuchsia and 15 white.
    const platform::COLORREF classic[16] = {
        platform::RGB(0, 0, 0),       platform::RGB(0, 0, 128),     platform::RGB(0, 128, 0),
        platform::RGB(0, 128, 128),   platform::RGB(128, 0, 0),     platform::RGB(128, 0, 128),
        platform::RGB(128, 128, 0),   platform::RGB(192, 192, 192), platform::RGB(128, 128, 128),
        platform::RGB(0, 0, 255),     platform::RGB(0, 255, 0),     platform::RGB(0, 255, 255),
        platform::RGB(255, 0, 0),     platform::RGB(255, 0, 255),   platform::RGB(255, 255, 0),
        platform::RGB(255, 255, 255),
    };
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(PaletteColour(n), classic[n]) << n;
        // A colour without a keyword makes `at` throw, which fails the test.
        std::string keyword = keywords.at(classic[n]);
        // Raises the first letter only, so "black" becomes "Black", the form the palette names
        // have.
        keyword[0] = static_cast<char>(keyword[0] - 'a' + 'A');
        EXPECT_EQ(PaletteColourNames()[static_cast<size_t>(n)], keyword) << n;
    }
}

// Runs `act` on the colour chooser once it shows modally.
void WhenShown(std::function<void(FrmEditLayer&)> act) {
    // The timer fires only once an event loop runs, so WhenShown must be called before ShowColor,
    // whose modal loop then runs `act`. The lambda holds its own copy of `act`, since WhenShown
    // has returned by then. `act` has to end the dialog, or ShowColor would not return.
    QTimer::singleShot(0, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The visibility test passes over a chooser that exists but is not showing.
            if (auto* dialog = dynamic_cast<FrmEditLayer*>(widget); dialog != nullptr && dialog->isVisible()) {
                act(*dialog);
                return;
            }
        }
        ADD_FAILURE() << "the colour chooser was not shown";
    });
}

TEST(ColourChooser, OKWithoutAClickGivesTheOldColour) {
    // The dialog writes its result into this variable. It starts at 4, neither the old colour nor
    // the row shown, so the 13 at the end must come from OK.
    int32_t NewColor = 4;
    FrmEditLayer dialog(NewColor);
    WhenShown([](FrmEditLayer& shown) {
        EXPECT_EQ(shown.windowTitle().toStdString(), "Route Lines Color");
        QTreeWidget* list = shown.lvwColorStyles();
        EXPECT_EQ(list->topLevelItemCount(), 16);
        // Rows follow the palette index, so old colour 13 makes the Fuchsia row current.
        EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 13);
        EXPECT_EQ(list->topLevelItem(13)->text(0).toStdString(), "Fuchsia");
        shown.btnOK_Click();
    });
    dialog.ShowColor("Route Lines Color", 13);
    EXPECT_EQ(NewColor, 13);
}

TEST(ColourChooser, AClickedRowThenOKOrCancel) {
    int32_t NewColor = 2;
    FrmEditLayer dialog(NewColor);
    WhenShown([](FrmEditLayer& shown) {
        // Calls the click handler directly with the row number; the next showing sends a real
        // mouse click instead.
        shown.lvwColorStyles_Click(15);
        shown.btnOK_Click();
    });
    dialog.ShowColor("Trail Lines Color", 2);
    EXPECT_EQ(NewColor, 15);

    // The user clicks Blue's row, then Cancel.
    WhenShown([](FrmEditLayer& shown) {
        QTreeWidget* list = shown.lvwColorStyles();
        // The click goes to the viewport because that is the widget that takes the list's mouse
        // events, and visualItemRect gives its rectangle in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(9)).center());
        // Makes sure that the click did select Blue; without this, a click that missed would let
        // the check after Cancel pass too.
        EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 9);
        shown.btnCancel_Click();
    });
    dialog.ShowColor("Trail Lines Color", 15);
    // Still the 15 from the first showing: Cancel drops the clicked row 9.
    EXPECT_EQ(NewColor, 15);
    // Every showing starts afresh from the colour it is given, not from the
    // row clicked before.
    WhenShown([](FrmEditLayer& shown) {
        QTreeWidget* list = shown.lvwColorStyles();
        // The same dialog object is shown a third time, so row 9 or 15 here would mean a selection
        // left over from before.
        EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 1);
        shown.btnOK_Click();
    });
    dialog.ShowColor("Trail Lines Color", 1);
    // OK without a click writes the colour given to this showing, replacing the earlier 15.
    EXPECT_EQ(NewColor, 1);
}

}  // namespace
}  // namespace ktv
