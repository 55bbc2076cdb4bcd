// The route editor: one route's points as rows with their leg lengths and
// positions and a last "(End of Route)" row; renaming of the points'
// waypoints, copying, pasting, deleting and dragging of legs, insertion from
// the map, and the list of routes with an open editor.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/drag_drop.h"
#include "program/data/gps_data.h"
#include "program/editors/editor_host.h"
#include "program/editors/list_control.h"

namespace ktv {

// The key number of the end row: the place after the last point.
inline constexpr int16_t kEndOfRoute = 999;

// The list of edited routes without one whole entry "Rte:" and the number
// (entries of other routes stay, also those whose numbers begin alike).
[[nodiscard]] std::string WithoutRouteEntry(const std::string& list, int16_t route);

class FrmEditRoute : public QWidget, public EditCommands, private GPSDataObserver, private RecordObserver {
public:
    explicit FrmEditRoute(EditorHost& host);
    ~FrmEditRoute() override;

    // Opens the editor on the route's number: true when shown.
    bool EditRoute(int16_t number);
    [[nodiscard]] RouteObject* Route() const { return route_.get(); }
    [[nodiscard]] int16_t SelectedRouteLeg() const;

    void Copy() override;
    void Delete() override;
    void Paste() override;
    void SelectAll() override;

    [[nodiscard]] bool FillList();
    void RefreshList();
    [[nodiscard]] std::string CopyText();
    // Inserts the text's waypoint records at `position`, which advances.
    void PasteText(std::string& text, int16_t& position);

    [[nodiscard]] bool BeforeLabelEdit();
    void AfterLabelEdit(const std::string& NewString);
    void DblClick();
    void MouseUp(Qt::MouseButton button, const QPoint& position);
    void Form_Resize();
    void Form_Activate();
    void Form_Deactivate();

    // Drag and drop: the drag's data, and a drop on the row `target` (none:
    // no row under the pointer).
    void OLEStartDrag();
    void OLESetData(platform::DataObject& data, int32_t format);
    void OLEDragDrop(const platform::DropData& data, int32_t& effect, QTreeWidgetItem* target);

    [[nodiscard]] ListControl& lvwWaypoints() const { return *list_; }
    // The position of a row (999 for the end row).
    [[nodiscard]] static int16_t PositionOf(const QTreeWidgetItem* row);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct EditorProbe;

    // GPSDataObserver.
    void PositionFormatChanged() override { Refill(); }
    void RouteChanged(int16_t n) override;
    void RouteRemoved(int16_t n) override;
    void RouteListModified() override;
    void WaypointChanged(int16_t n) override;
    // RecordObserver of the route.
    void RecordChanged() override { Refill(); }
    void RecordRemoved() override;

    void Refill();
    void SetRoute(int16_t number);
    [[nodiscard]] std::vector<std::string> RowTexts(int16_t p, const WaypointObject& waypoint) const;
    void SetPicture(QTreeWidgetItem* row, const WaypointObject& waypoint) const;
    [[nodiscard]] WaypointObject* WaypointOfRow(const QTreeWidgetItem* row) const;
    // The waypoint a pasted record stands for in this document (see PasteText).
    WaypointObject* WaypointForRecord(const WaypointObject& record, bool& stop);
    template <typename F>
    void Busy(F&& operation);
    void Unload();

    EditorHost& host_;
    GPSData& document_;
    ListControl* list_;
    std::shared_ptr<RouteObject> route_;
    int16_t number_ = 0;
    bool busy_ = false;
    bool refill_pending_ = false;
    bool unloaded_ = false;
};

}  // namespace ktv
