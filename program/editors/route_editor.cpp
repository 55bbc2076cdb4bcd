/*
 * Shows one route of the document as list rows and turns label edits, clipboard text, drops and
 * deletions into changes of that route. A row's key carries its place in the route, and that
 * number is the link from a row back to its waypoint. Change reports from the document and the
 * route lead to FillList, which rebuilds the rows, or to WaypointChanged, which updates them in
 * place. Operations that walk rows or alter the route run inside Busy, which holds rebuilds back
 * until they end. A window needs EditRoute after construction to get its route, and Unload takes
 * back its registrations once.
 */
#include "program/editors/route_editor.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/conversions/numbers.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/twips.h"
#include "program/data/position_text.h"
#include "program/editors/editor_openers.h"
#include "program/editors/point_editors.h"
#include "program/editors/record_text.h"

namespace ktv {
namespace {

// PositionOf skips this prefix by its length, seven characters with the blank, so the two must
// change together.
const char* const kRowPrefix = "RteWpt ";

std::string RowKey(int32_t p) {
    return kRowPrefix + std::to_string(p);
}

}  // namespace

// Only the first whole entry goes. With "Rte:12Rte:1" and route 1, the match at 0 is followed by
// the digit 2 and is passed over; the match at 6 ends the text, so "Rte:12" is left.
std::string WithoutRouteEntry(const std::string& list, int16_t route) {
    const std::string entry = "Rte:" + std::to_string(route);
    size_t at = 0;
    while ((at = list.find(entry, at)) != std::string::npos) {
        const size_t end = at + entry.size();
        // A whole entry ends where the next one starts or the text ends.
        if (end == list.size() || list[end] < '0' || list[end] > '9') {
            return list.substr(0, at) + list.substr(end);
        }
        at = end;
    }
    return list;
}

FrmEditRoute::FrmEditRoute(EditorHost& host) : host_(host), document_(host.Document()) {
    setObjectName("frmEditRoute");
    // Closing the window also deletes it, so nobody has to own the pointer that the free function
    // EditRoute hands out.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(platform::TwipsToPixelsX(4650), platform::TwipsToPixelsY(3600));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new ListControl(this, "lvwWaypoints", {{"Name", 1440}, {"Leg Length", 1100}, {"Position", 2600}});
    layout->addWidget(list_);
    // Rows stay in route order.
    list_->setSortingEnabled(false);
    list_->BeforeLabelEdit = [this] { return BeforeLabelEdit(); };
    list_->AfterLabelEdit = [this](const std::string& text) { AfterLabelEdit(text); };
    list_->OLEStartDrag = [this] { OLEStartDrag(); };
    list_->setDragEnabled(true);
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
    // Mouse events of an item view arrive at its viewport, not at the list, so the filter for
    // MouseUp has to sit there.
    list_->viewport()->installEventFilter(this);
    platform::DropHandlers handlers;
    handlers.OLEDragOver = [this](const platform::DropData&, int32_t& effect, int32_t x, int32_t y, int32_t state) {
        effect = platform::vbDropEffectCopy;
        // The row under the pointer is marked here, and the drop below uses the marked row instead
        // of its own coordinates.
        list_->SetDropTarget(state == platform::vbLeave ? nullptr : list_->itemAt(x, y));
    };
    handlers.OLEDragDrop = [this](const platform::DropData& data, int32_t& effect, int32_t, int32_t) {
        OLEDragDrop(data, effect, list_->DropTarget());
    };
    platform::AcceptDataDrops(*list_->viewport(), std::move(handlers));
    // Form_Load.
    document_.Subscribe(this);
    host_.AddChildWindow(*this);
}

// Covers a window deleted without being closed; after a close, Unload returns at once.
FrmEditRoute::~FrmEditRoute() {
    Unload();
}

// Moves the record subscription from the old route to the one now at `number`. The old route is
// left while route_ still holds it. route_ may be null afterwards, and FillList then reports
// failure.
void FrmEditRoute::SetRoute(int16_t number) {
    if (route_) {
        route_->Unsubscribe(this);
    }
    route_ = document_.Routes().Shared(number);
    if (route_) {
        route_->Subscribe(this);
    }
}

bool FrmEditRoute::EditRoute(int16_t number) {
    number_ = number;
    SetRoute(number);
    // The entry is added before it is known whether the route exists; on failure Unload takes it
    // out again.
    host_.EditingRouteList() += "Rte:" + std::to_string(number);
    host_.Map().RedrawGPSData();
    if (!FillList()) {
        Unload();
        // Deferred, because this method is still running on the object. After false the caller
        // must drop its pointer.
        deleteLater();
        return false;
    }
    show();
    return true;
}

void FrmEditRoute::Unload() {
    if (unloaded_) {
        return;
    }
    // Set before the teardown steps, so that a report arriving during them finds the window
    // unloaded and does not refill the list.
    unloaded_ = true;
    Form_Deactivate();
    if (route_) {
        route_->Unsubscribe(this);
    }
    document_.Unsubscribe(this);
    host_.RemoveChildWindow(*this);
    host_.EditingRouteList() = WithoutRouteEntry(host_.EditingRouteList(), number_);
    host_.Map().PaintGPSData();
}

void FrmEditRoute::closeEvent(QCloseEvent* event) {
    // Done here and not left to the destructor, since a window deleted on close lives on until the
    // event loop gets to it.
    Unload();
    event->accept();
}

bool FrmEditRoute::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Form_Activate();
    } else if (event->type() == QEvent::WindowDeactivate) {
        Form_Deactivate();
    }
    // The activation events are only observed; QWidget still has to handle them.
    return QWidget::event(event);
}

void FrmEditRoute::Form_Activate() {
    host_.SetMenuEnabled("mnuEditInsertWaypoints", true);
}

void FrmEditRoute::Form_Deactivate() {
    host_.SetMenuEnabled("mnuEditInsertWaypoints", false);
}

// "RteWpt 12" gives 12 and the end row gives 999. A key without a number gives 0, which is also
// the first point, so callers test for a null row first.
int16_t FrmEditRoute::PositionOf(const QTreeWidgetItem* row) {
    return static_cast<int16_t>(KeyNumber(ListControl::KeyOf(row), 7));
}

// The texts follow the column order set in the constructor. route_ must not be null.
std::vector<std::string> FrmEditRoute::RowTexts(int16_t p, const WaypointObject& waypoint) const {
    return {waypoint.WptName(), host_.FormatDistance(route_->LegDistance(p)),
            FormatLatitude(waypoint.Y()) + " " + FormatLongitude(waypoint.X())};
}

void FrmEditRoute::SetPicture(QTreeWidgetItem* row, const WaypointObject& waypoint) const {
    // Pictures are counted from 1, so symbol 0 takes picture 1. A null image sets an empty icon,
    // which clears the picture of a row updated in place.
    const QImage image = host_.Symbols().SmallPicture(waypoint.WptSymbol() + 1);
    row->setIcon(0, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

WaypointObject* FrmEditRoute::WaypointOfRow(const QTreeWidgetItem* row) const {
    if (!route_ || row == nullptr) {
        return nullptr;
    }
    // The range test gives null for the end row in a route of up to 999 points, and for rows that
    // outlived their points while a refill is held back.
    const int16_t p = PositionOf(row);
    return p >= 0 && p < route_->NumWaypoints() ? route_->Waypoint(p) : nullptr;
}

bool FrmEditRoute::FillList() {
    // Tested before busy_, so a lost route is reported as a failure even in the middle of an
    // operation.
    if (!route_) {
        return false;
    }
    // The rows must survive while an operation holds pointers to them. The request is noted and
    // counts as success; Busy makes up for it.
    if (busy_) {
        refill_pending_ = true;
        return true;
    }
    // clear() deletes the rows, so the selection is kept as a key. The key names a place, not a
    // waypoint: after an insertion above it, the same place is selected again. Only this one row
    // is restored from a multiple selection.
    const std::string remembered = ListControl::KeyOf(list_->SelectedItem());
    setWindowTitle(QString::fromStdString("Route: " + route_->RteName()));
    list_->clear();
    const QImage first = host_.Symbols().SmallPicture(1);
    if (!first.isNull()) {
        list_->setIconSize(first.size());
    }
    for (int16_t p = 0; p < route_->NumWaypoints(); ++p) {
        // A point without a waypoint gets no row, but the later rows keep their true places in
        // their keys.
        if (const WaypointObject* waypoint = route_->Waypoint(p)) {
            SetPicture(list_->AddRow(RowKey(p), RowTexts(p, *waypoint)), *waypoint);
        }
    }
    list_->AddRow(RowKey(kEndOfRoute), {"(End of Route)", "", ""});
    if (!remembered.empty()) {
        if (QTreeWidgetItem* row = list_->FindRow(remembered)) {
            list_->setCurrentItem(row);
            row->setSelected(true);
        }
    }
    refill_pending_ = false;
    return true;
}

void FrmEditRoute::RefreshList() {
    if (refill_pending_ && !FillList()) {
        close();
    }
}

// However many changes the operation causes, the list is refilled at most once, after it. A return
// inside the operation leaves only the lambda, so busy_ is still reset. Operations must not nest:
// the inner one would reset busy_ while the outer one still walks its rows.
template <typename F>
void FrmEditRoute::Busy(F&& operation) {
    busy_ = true;
    operation();
    busy_ = false;
    RefreshList();
}

void FrmEditRoute::Refill() {
    if (!unloaded_ && !FillList()) {
        close();
    }
}

void FrmEditRoute::RouteChanged(int16_t n) {
    if (route_ && n == route_->RteIndex()) {
        Refill();
    }
}

void FrmEditRoute::RouteRemoved(int16_t n) {
    if (route_ && n == route_->RteIndex() && !unloaded_) {
        // The number is looked up again; if it no longer has a route, Refill closes the window.
        SetRoute(number_);
        Refill();
    }
}

void FrmEditRoute::RouteListModified() {
    if (!unloaded_) {
        SetRoute(number_);
        Refill();
    }
}

void FrmEditRoute::RecordRemoved() {
    if (!unloaded_) {
        close();
    }
}

// Rows are changed without being rebuilt, so the selection stays and this may run during Busy. The
// search does not stop at the first match, since a route can pass a waypoint twice: with points 4,
// 7, 4 and n = 4, rows 0 and 2 change.
void FrmEditRoute::WaypointChanged(int16_t n) {
    const WaypointObject* waypoint = document_.Waypoint(n);
    if (waypoint == nullptr || !route_ || unloaded_) {
        return;
    }
    for (QTreeWidgetItem* row : list_->Rows()) {
        const int16_t p = PositionOf(row);
        if (p == kEndOfRoute || p < 0 || p >= route_->NumWaypoints()) {
            continue;
        }
        if (route_->Waypoints()[static_cast<size_t>(p)] == n) {
            ListControl::SetTexts(row, RowTexts(p, *waypoint));
            SetPicture(row, *waypoint);
        }
    }
}

// The place where pasted records go in: the selected row's, 999 when rows exist but none is
// selected, and 0 for an empty list.
int16_t FrmEditRoute::SelectedRouteLeg() const {
    if (list_->topLevelItemCount() == 0) {
        return 0;
    }
    const QTreeWidgetItem* row = list_->SelectedItem();
    return row == nullptr ? kEndOfRoute : PositionOf(row);
}

// ---- Renaming, double-click, pop-up menu.

bool FrmEditRoute::BeforeLabelEdit() {
    const QTreeWidgetItem* row = list_->SelectedItem();
    const WaypointObject* waypoint = WaypointOfRow(row);
    if (row == nullptr || PositionOf(row) == kEndOfRoute || waypoint == nullptr || waypoint->WaypointType() != 0) {
        return false;
    }
    // Pushed before the editing starts, so the undo state still has the old name that
    // AfterLabelEdit replaces.
    host_.PushUndoOperation(kUserDataOperation, "Edit Waypoint Name");
    return true;
}

void FrmEditRoute::AfterLabelEdit(const std::string& NewString) {
    if (WaypointObject* waypoint = WaypointOfRow(list_->SelectedItem())) {
        waypoint->SetWptName(NewString);
    }
}

void FrmEditRoute::DblClick() {
    const QTreeWidgetItem* row = list_->SelectedItem();
    const WaypointObject* waypoint = WaypointOfRow(row);
    // The end row ends here silently, while a waypoint of nonzero type gets a beep.
    if (waypoint == nullptr) {
        return;
    }
    if (waypoint->WaypointType() != 0) {
        platform::Dialogs().Beep();
        return;
    }
    EditWaypoint(host_, waypoint->WptIndex());
}

void FrmEditRoute::MouseUp(Qt::MouseButton button, const QPoint& position) {
    if (button != Qt::RightButton || !route_) {
        return;
    }
    QTreeWidgetItem* row = list_->itemAt(position);
    if (row == nullptr) {
        return;
    }
    // The end row brings up the menu too, with a null waypoint and leg 999.
    host_.ShowRouteWaypointPopup(*route_, WaypointOfRow(row), PositionOf(row));
}

bool FrmEditRoute::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        MouseUp(mouse->button(), mouse->position().toPoint());
    }
    // The release is passed on, so the list still does its own handling of the click.
    return QWidget::eventFilter(watched, event);
}

// ---- Copy, paste, delete, select all.

std::string FrmEditRoute::CopyText() {
    std::string text;
    // Records come out in route order with a line break between them and none at the end. The end
    // row has no waypoint and adds nothing.
    Busy([&] {
        for (QTreeWidgetItem* row : list_->Rows()) {
            if (!row->isSelected()) {
                continue;
            }
            if (const WaypointObject* waypoint = WaypointOfRow(row)) {
                if (!text.empty()) {
                    text += "\r\n";
                }
                text += waypoint->MakeString();
            }
        }
    });
    return text;
}

void FrmEditRoute::Copy() {
    platform::Clipboard::Clear();
    platform::Clipboard::SetText(CopyText());
}

// For a record numbered 5: a free slot 5 is filled with it; a waypoint 5 with exactly the same
// position and name is used as it is, even if altitude or symbol differ; otherwise a new waypoint
// is made under another number. `stop` is set when the document has no room for one.
WaypointObject* FrmEditRoute::WaypointForRecord(const WaypointObject& record, bool& stop) {
    const int16_t number = record.WptIndex();
    const bool in_range = number >= 0 && number < document_.MaxNumGPSWaypoints();
    WaypointObject* existing = in_range ? document_.Waypoint(number) : nullptr;
    if (in_range && existing == nullptr) {
        return document_.AddWaypoint(number, record.X(), record.Y(), record.Altitude, record.WptName(),
                                     record.WptSymbol(), record.DateModified(), record.WaypointType());
    }
    if (existing != nullptr && existing->X() == record.X() && existing->Y() == record.Y() &&
        existing->WptName() == record.WptName()) {
        return existing;
    }
    // The number names another waypoint here (a record from another document)
    // or no slot of this unit: the record's waypoint comes in as a new one.
    WaypointObject* added = document_.AddNewWaypoint();
    if (added == nullptr) {
        stop = true;
        return nullptr;
    }
    added->SetX(record.X());
    added->SetY(record.Y());
    added->Altitude = record.Altitude;
    added->SetWptName(GPSData::TranslateName(record.WptName(), added->WptIndex()));
    added->SetWptSymbol(record.WptSymbol());
    added->SetDateModified(record.DateModified());
    added->SetWaypointType(record.WaypointType());
    return added;
}

// The loop relies on ParseString taking each record it reads out of `text`. Three records pasted
// at 2 go in at 2, 3 and 4, and `position` ends at 5. An error clears the rest of the text, but
// the records already inserted stay.
void FrmEditRoute::PasteText(std::string& text, int16_t& position) {
    Busy([&] {
        for (;;) {
            // Checked for each record, because a report during the last insertion may have left
            // the window without a route.
            if (!route_) {
                return;
            }
            WaypointObject scratch(nullptr);
            if (!scratch.ParseString(text)) {
                return;
            }
            bool stop = false;
            WaypointObject* waypoint = WaypointForRecord(scratch, stop);
            if (stop || waypoint == nullptr) {
                text.clear();
                return;
            }
            const std::string error = route_->AddWaypoint(waypoint->WptIndex(), position);
            if (!error.empty()) {
                platform::MsgBox(error, platform::vbInformation | platform::vbOKOnly, "Paste Error");
                text.clear();
                return;
            }
            ++position;
        }
    });
}

void FrmEditRoute::Paste() {
    std::string text = platform::Clipboard::GetText();
    int16_t position = SelectedRouteLeg();
    PasteText(text, position);
}

void FrmEditRoute::Delete() {
    Busy([&] {
        if (!route_) {
            return;
        }
        const std::vector<QTreeWidgetItem*> rows = list_->Rows();
        std::vector<int16_t> legs;
        // Walked from the end, so that removing one leg does not shift those still to go. With
        // legs 1 and 3 selected, 3 goes first; the other way round, the old leg 3 would have
        // become leg 2. The numbers are collected before the first removal.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if ((*row)->isSelected()) {
                legs.push_back(PositionOf(*row));
            }
        }
        for (const int16_t p : legs) {
            if (route_) {
                route_->RemoveLeg(p);
            }
        }
    });
}

void FrmEditRoute::SelectAll() {
    Busy([&] {
        // The end row is selected as well; CopyText passes over it.
        for (QTreeWidgetItem* row : list_->Rows()) {
            row->setSelected(true);
        }
    });
}

// ---- Drag and drop.

void FrmEditRoute::OLEStartDrag() {
    auto* data = new platform::DataObject;
    // Only the format is announced here. OLESetData makes the bytes from the selection when they
    // are asked for.
    data->SetFormat(kWaypointDragFormat);
    data->OLESetData = [this](platform::DataObject& object, int32_t asked) { OLESetData(object, asked); };
    (void)platform::StartDrag(*list_, data, platform::vbDropEffectCopy);
}

void FrmEditRoute::OLESetData(platform::DataObject& data, int32_t format) {
    if (format == kWaypointDragFormat) {
        data.SetData(format, DragBytes(CopyText()));
    }
}

void FrmEditRoute::OLEDragDrop(const platform::DropData& data, int32_t& effect, QTreeWidgetItem* target) {
    effect = platform::vbDropEffectCopy;
    if (target != nullptr && data.GetFormat(kWaypointDragFormat)) {
        std::optional<std::string> text = DropText(data.GetData(kWaypointDragFormat));
        if (text && !text->empty()) {
            host_.PushUndoOperation(kUserDataOperation, "Drag Drop");
            // Read before PasteText, whose refill deletes the rows and with them `target`.
            int16_t position = PositionOf(target);
            PasteText(*text, position);
        }
    }
    list_->SetDropTarget(nullptr);
}

// ---- Layout.

void FrmEditRoute::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void FrmEditRoute::Form_Resize() {
    // The size an arrangement gave the window, reported once it shows, is
    // not the user's.
    if (isMinimized() || !host_.AutoArrangeChecked() || SizedByTheArrangement(host_, *this)) {
        return;
    }
    const QSize outer = OuterSizeTwips(*this);
    const double W = outer.width();
    const double H = outer.height();
    const double CH = host_.ClientHeight();
    const ChildCounts counts = host_.CountChildren();
    ArrangeValues& values = host_.Layout();
    try {
        values.ROUTE_WIDTH = platform::CLng(W);
        if (counts.NumEditRouteLists >= 1 && CH > 0) {
            // The share of the height left to the list above the editors. Two editors of 1800
            // twips in a client height of 9000 take 40 percent, which gives 60. If the conversion
            // overflows, the old value stays and the arranging goes on.
            values.ROUTE_LIST_HEIGHT_PERCENT = platform::CLng(100 - 100 * counts.NumEditRoutes * H / CH);
        }
    } catch (const platform::OverflowError&) {
    }
    // A size the arrangement could not use (a list as wide as the main
    // window leaves the route band none) is mended first.
    RepairLayout(values);
    host_.ArrangeWindows(1000);
}

// On failure the window has already arranged its own deletion, so null is returned and nothing is
// left to free.
FrmEditRoute* EditRoute(EditorHost& host, int16_t number) {
    auto* window = new FrmEditRoute(host);
    return window->EditRoute(number) ? window : nullptr;
}

}  // namespace ktv
