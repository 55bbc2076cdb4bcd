// The "Map Display Options" dialog: distance units, zoom step, position
// format, which user data is drawn, the map detail, the default symbol, the
// corridor width and the drawing of block boundaries and node squares.
// Everything but the default symbol takes effect on OK.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace ktv {

// What the dialog reads and sets: the master map's view state, the main
// window's position format, the user data's default symbol and the master
// map's redraw. Each setter is the view state's own, with its side effects.
class MapSetupHost {
public:
    virtual ~MapSetupHost() = default;
    [[nodiscard]] virtual bool ShowWaypointNames() = 0;
    [[nodiscard]] virtual bool DrawIcons() = 0;
    [[nodiscard]] virtual bool DrawRoutes() = 0;
    [[nodiscard]] virtual bool DrawOnlyEditingRoutes() = 0;
    [[nodiscard]] virtual bool DrawTrails() = 0;
    [[nodiscard]] virtual bool DrawWaypoints() = 0;
    [[nodiscard]] virtual int16_t DistanceUnits() = 0;
    [[nodiscard]] virtual bool DrawBlockBoundaries() = 0;
    [[nodiscard]] virtual bool DrawBorderHotspots() = 0;
    [[nodiscard]] virtual int32_t CorridorWidth() = 0;
    [[nodiscard]] virtual bool UseHighDetail() = 0;
    [[nodiscard]] virtual double dblZoomPercent() = 0;
    [[nodiscard]] virtual double ZoomRange() = 0;
    // MapData.GetLargestPolygonArea.
    [[nodiscard]] virtual float LargestPolygonArea() = 0;

    virtual void SetShowWaypointNames(bool value) = 0;
    virtual void SetDrawIcons(bool value) = 0;
    virtual void SetDrawRoutes(bool value) = 0;
    virtual void SetDrawOnlyEditingRoutes(bool value) = 0;
    virtual void SetDrawWaypoints(bool value) = 0;
    virtual void SetDrawTrails(bool value) = 0;
    virtual void SetDistanceUnits(int16_t value) = 0;
    virtual void SetPositionFormat(int32_t value) = 0;
    virtual void SetDrawBlockBoundaries(bool value) = 0;
    virtual void SetDrawBorderHotspots(bool value) = 0;
    virtual void SetCorridorWidth(int32_t value) = 0;
    virtual void SetUseHighDetail(bool value) = 0;
    virtual void SetdblZoomPercent(double value) = 0;
    virtual void SetZoomRange(double value) = 0;

    // The default symbol of new waypoints and icons, its picture, and the
    // symbol chooser (which answers the symbol picked).
    [[nodiscard]] virtual int32_t CurrentSymbol() = 0;
    virtual void SetCurrentSymbol(int32_t symbol) = 0;
    [[nodiscard]] virtual QPixmap SymbolPicture(int32_t symbol) = 0;
    [[nodiscard]] virtual int32_t GetNewSymbol(int32_t current) = 0;

    virtual void Redraw(int32_t milliseconds) = 0;
    virtual void DoEvents() {}
};

// The corridor slider's design minimum, in map units.
inline constexpr int32_t kCorridorMinimum = 6000;
// The corridor slider's minimum for the largest closed border.
[[nodiscard]] int32_t CorridorMinimum(float largest_area, int32_t design_minimum = kCorridorMinimum);

class FrmMapSetup : public QDialog {
public:
    explicit FrmMapSetup(MapSetupHost& host, QWidget* parent = nullptr);

    [[nodiscard]] int16_t SelectedPositionFormat() const;
    void SetSelectedPositionFormat(int16_t NewValue);

    // Shows the dialog modally; returns when OK or Cancel closed it.
    void Show();
    void btnOK_Click();
    void btnCancel_Click();
    void cmdSymbol_Click();

private:
    void Form_Load();
    void ShowSymbol();

    MapSetupHost& host_;
    QTabWidget* tabMapSetup_;
    QComboBox* cboZoomRangeUnits_;
    QSlider* sldZoomChange_;
    std::array<QRadioButton*, 5> optPositionFormat_{};
    QCheckBox* chkDrawWaypoints_;
    QCheckBox* chkShowWptNames_;
    QCheckBox* chkDrawRoutes_;
    QCheckBox* chkDrawTrails_;
    QCheckBox* chkDrawIcons_;
    QCheckBox* chkDrawOnlyOpenRoutes_;
    QComboBox* cboDetailLevel_;
    QLabel* imgIcon_;
    QPushButton* cmdSymbol_;
    QSlider* sldCorridorWidth_;
    QCheckBox* chkDrawBlocks_;
    QCheckBox* chkDrawHotspots_;
};

}  // namespace ktv
