// The four list windows of the user data (waypoints, routes, icons, trails):
// one table per window that follows the document's events row by row, with
// sorting, renaming in place, the item editors, the Edit menu's operations,
// clipboard text and drag and drop of the kind's text records, pop-up menus and
// the size report to the main window's arrangement.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/drag_drop.h"
#include "program/data/gps_data.h"
#include "program/editors/editor_host.h"
#include "program/editors/list_control.h"

class QTreeWidgetItem;

namespace ktv {

enum class ListKind { Waypoints, Routes, Icons, Trails };

// What tells the four windows apart.
struct ListKindDescription {
    const char* form;     // frmEditWaypoints, ...
    const char* caption;  // "Waypoint List", ...
    int32_t width_twips;
    int32_t height_twips;
    const char* list;    // lvwWaypoints, ...
    const char* prefix;  // "Wpt ", ...
    std::vector<ColumnRow> columns;
    bool pictures;
    const char* rename_undo;  // empty: renaming is refused
    int32_t drag_format;      // 0: none
};
[[nodiscard]] const ListKindDescription& DescriptionOf(ListKind kind);

class FrmEditList : public QWidget, public EditCommands, private GPSDataObserver {
public:
    // Loads the window: subscribes to the document, registers with the main
    // window and fills the list.
    FrmEditList(EditorHost& host, ListKind kind, QWidget* parent = nullptr);
    ~FrmEditList() override;

    [[nodiscard]] ListKind Kind() const { return kind_; }
    [[nodiscard]] ListControl& List() const { return *list_; }

    // The Edit menu's operations.
    void Copy() override;
    void Delete() override;
    void Paste() override;
    void SelectAll() override;

    void FillList();
    void RefreshList();
    [[nodiscard]] int32_t SelectedItemNumber() const;
    [[nodiscard]] std::string CopyText();
    void PasteText(std::string text);

    // The list control's events.
    void ColumnClick(int column);
    [[nodiscard]] bool BeforeLabelEdit();
    void AfterLabelEdit(const std::string& NewString);
    void DblClick();
    void MouseUp(Qt::MouseButton button, const QPoint& position);
    void Form_Resize();

    // Drag and drop: the data of the drag format made from the selection, and
    // a drop of data onto the list.
    void OLESetData(platform::DataObject& data, int32_t format);
    void OLEDragDrop(const platform::DropData& data, int32_t& effect);
    void OLEStartDrag();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // GPSDataObserver.
    void PositionFormatChanged() override { FillList(); }
    void WaypointChanged(int16_t n) override;
    void RouteChanged(int16_t n) override;
    void TrailChanged(int16_t n) override;
    void IconChanged(int16_t n) override;
    void WaypointAdded(int16_t n) override;
    void RouteAdded(int16_t n) override;
    void TrailAdded(int16_t n) override;
    void IconAdded(int16_t n) override;
    void WaypointRemoved(int16_t n) override;
    void RouteRemoved(int16_t n) override;
    void TrailRemoved(int16_t n) override;
    void IconRemoved(int16_t n) override;
    void WaypointListModified() override;
    void RouteListModified() override;
    void TrailListModified() override;
    void IconListModified() override;

    void ItemAdded(ListKind kind, int16_t n);
    void ItemChanged(ListKind kind, int16_t n);
    void ItemRemoved(ListKind kind, int16_t n);
    // The row's texts and picture for item n; false when there is no such item
    // (or, for waypoints, it is not listed).
    [[nodiscard]] bool RowOf(int16_t n, std::vector<std::string>& texts, int32_t& picture) const;
    void AddItemRow(int16_t n);
    void SetPicture(QTreeWidgetItem* row, int32_t picture) const;
    [[nodiscard]] std::string KeyFor(int32_t n) const;
    [[nodiscard]] int32_t NumberOf(const QTreeWidgetItem* row) const;
    // Runs a bulk operation: document events meanwhile only mark one refill.
    template <typename F>
    void Bulk(F&& operation);
    void Unload();

    EditorHost& host_;
    GPSData& document_;
    ListKind kind_;
    ListControl* list_;
    bool UpdatingList = false;
    bool RefillPending = false;
    bool unloaded_ = false;
};

}  // namespace ktv
