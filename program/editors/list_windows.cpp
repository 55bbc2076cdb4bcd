/*
 * One window class shows four kinds of item, and a table row picked by the kind supplies its
 * title, size, columns, key prefix and drag format. Rows are tied to document items by a text key
 * made of the prefix and the item number, and operations turn that key back into a number to reach
 * the document. Document events rewrite single rows, but while a bulk operation runs they only set
 * a flag, and one refill follows. Copying and dragging turn the selected rows into text records;
 * pasting and dropping make new items from such records. The window stays subscribed to the
 * document from construction until Unload.
 */
#include "program/editors/list_windows.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/conversions/number_format.h"
#include "platform/conversions/numbers.h"
#include "platform/conversions/text.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/twips.h"
#include "program/data/position_text.h"
#include "program/data/text_record.h"
#include "program/editors/editor_openers.h"
#include "program/editors/record_text.h"

namespace ktv {

// The table is indexed by the enum's value, so its rows must stand in the order Waypoints, Routes,
// Icons, Trails, and a new kind needs a row at the matching place. It is built on the first call
// and lasts as long as the program, so callers may keep the reference.
const ListKindDescription& DescriptionOf(ListKind kind) {
    // The values follow the field order of ListKindDescription. Each prefix is four characters
    // long, its blank included, to match the 4 that NumberOf passes on. The number of columns must
    // equal the number of texts RowOf makes for the kind.
    static const ListKindDescription descriptions[] = {
        {"frmEditWaypoints",
         "Waypoint List",
         6345,
         3600,
         "lvwWaypoints",
         "Wpt ",
         {{"Name", 1440}, {"Latitude", 1440}, {"Longitude", 1440}, {"Date", 1200}, {"#", 400}},
         true,
         "Edit Waypoint Name",
         kWaypointDragFormat},
        {"frmEditRoutes",
         "Route List",
         3285,
         2715,
         "lvwRoutes",
         "Rte ",
         {{"Name", 1440}, {"Total Distance", 1000}, {"# Wpts", 500}, {"#", 400}},
         false,
         "Edit Route Name",
         0},
        {"frmEditIcons",
         "Icon List",
         4680,
         3195,
         "lvwIcons",
         "Icn ",
         {{"Symbol", 900}, {"Latitude", 1200}, {"Longitude", 1200}},
         true,
         "",
         kIconDragFormat},
        {"frmEditTrails",
         "Trail List",
         4680,
         3195,
         "lvwTrails",
         "Trl ",
         {{"Name", 1400}, {"Points", 500}, {"Origin", 2000}, {"#", 400}},
         false,
         "Edit Trail Name",
         kTrailDragFormat},
    };
    return descriptions[static_cast<int>(kind)];
}

// The host and its document are held by reference and used again in Unload, so both must outlive
// the window.
FrmEditList::FrmEditList(EditorHost& host, ListKind kind, QWidget* parent)
    : QWidget(parent), host_(host), document_(host.Document()), kind_(kind) {
    const ListKindDescription& kind_row = DescriptionOf(kind);
    setObjectName(kind_row.form);
    setWindowTitle(kind_row.caption);
    // Closing the window also deletes it, so a pointer kept by a caller is dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(platform::TwipsToPixelsX(kind_row.width_twips), platform::TwipsToPixelsY(kind_row.height_twips));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new ListControl(this, kind_row.list, kind_row.columns);
    layout->addWidget(list_);
    // These callbacks capture this window, which is why the destructor clears them before the list
    // is torn down.
    list_->ColumnClick = [this](int column) { ColumnClick(column); };
    list_->BeforeLabelEdit = [this] { return BeforeLabelEdit(); };
    list_->AfterLabelEdit = [this](const std::string& text) { AfterLabelEdit(text); };
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(); });
    // The tree is a scroll area whose mouse events arrive at its viewport, so the filter has to
    // sit there and not on the list itself.
    list_->viewport()->installEventFilter(this);
    // The routes row has drag format 0, so a route list is neither a source nor a target of drags.
    if (kind_row.drag_format != 0) {
        list_->setDragEnabled(true);
        list_->OLEStartDrag = [this] { OLEStartDrag(); };
        platform::DropHandlers handlers;
        // A drag passing over the list is shown as a copy whatever it carries; the format is
        // tested only at the drop, in OLEDragDrop.
        handlers.OLEDragOver = [](const platform::DropData&, int32_t& effect, int32_t, int32_t, int32_t) {
            effect = platform::vbDropEffectCopy;
        };
        handlers.OLEDragDrop = [this](const platform::DropData& data, int32_t& effect, int32_t, int32_t) {
            OLEDragDrop(data, effect);
        };
        platform::AcceptDataDrops(*list_->viewport(), std::move(handlers));
    }
    // With this policy Qt opens no context menu and passes right-button events on as plain mouse
    // events, so the release reaches eventFilter and MouseUp can show the pop-up.
    list_->setContextMenuPolicy(Qt::PreventContextMenu);
    // Form_Load.
    document_.Subscribe(this);
    // The document subscription and this registration are both undone in Unload, and anything
    // added here needs its counterpart there.
    host_.AddChildWindow(*this);
    FillList();
}

// The list is a child widget, so it is deleted by the QWidget destructor, after this class's own
// part is gone. A callback still set at that point would run on a half-destroyed window.
FrmEditList::~FrmEditList() {
    // A rename still open ends as the list goes, after this window's part.
    list_->BeforeLabelEdit = nullptr;
    list_->AfterLabelEdit = nullptr;
    list_->ColumnClick = nullptr;
    Unload();
}

// Both closeEvent and the destructor come here, since a window can be deleted without being
// closed. The flag turns the second call into nothing, so the subscription and the registration
// are taken back once.
void FrmEditList::Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    document_.Unsubscribe(this);
    host_.RemoveChildWindow(*this);
}

// Unloading happens at the close itself because Qt deletes the window only later, and document
// events arriving in between must not reach it.
void FrmEditList::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

// The key holds the item number counted from zero, while the "#" column shows one more: waypoint 4
// has the key "Wpt 4" and shows 005.
std::string FrmEditList::KeyFor(int32_t n) const {
    return DescriptionOf(kind_).prefix + std::to_string(n);
}

// The inverse of KeyFor; the 4 is the length of the prefix and has to change with the table if a
// prefix of another length is added.
int32_t FrmEditList::NumberOf(const QTreeWidgetItem* row) const {
    return KeyNumber(ListControl::KeyOf(row), 4);
}

// The texts are made in the column order of the table in DescriptionOf, so a column added there
// needs a text here at the same place. Routes and trails have no symbol and leave the picture at
// 0.
bool FrmEditList::RowOf(int16_t n, std::vector<std::string>& texts, int32_t& picture) const {
    picture = 0;
    switch (kind_) {
    case ListKind::Waypoints: {
        const WaypointObject* w = document_.Waypoint(n);
        // Only waypoints of type 0 are listed; the others exist in the document but get no row.
        if (w == nullptr || w->WaypointType() != 0) {
            return false;
        }
        texts = {w->WptName(), FormatLatitude(w->Y()), FormatLongitude(w->X()), ShortDateTime(w->DateModified()),
                 platform::Format(n + 1, "000")};
        // Picture numbers run one above symbol numbers, so symbol 0 uses picture 1.
        picture = w->WptSymbol() + 1;
        return true;
    }
    case ListKind::Routes: {
        const RouteObject* r = document_.Route(n);
        if (r == nullptr) {
            return false;
        }
        texts = {r->RteName(), host_.FormatDistance(r->TotalDistance()), std::to_string(r->NumWaypoints()),
                 platform::Format(n + 1, "00")};
        return true;
    }
    case ListKind::Icons: {
        const IconObject* i = document_.Icon(n);
        if (i == nullptr) {
            return false;
        }
        texts = {host_.Symbols().Name(i->IcnSymbol()), FormatLatitude(i->Y()), FormatLongitude(i->X())};
        picture = i->IcnSymbol() + 1;
        return true;
    }
    case ListKind::Trails: {
        const TrailObject* t = document_.Trail(n);
        if (t == nullptr) {
            return false;
        }
        // The real number of points: a trail of 10 points shows 10.
        texts = {t->TrlName(), std::to_string(t->NumPoints()),
                 FormatLatitude(t->PointY(0)) + " " + FormatLongitude(t->PointX(0)), platform::Format(n + 1, "00")};
        return true;
    }
    }
    return false;
}

// A symbol without an image sets an empty icon, which also clears the picture a changed row had
// before.
void FrmEditList::SetPicture(QTreeWidgetItem* row, int32_t picture) const {
    if (!DescriptionOf(kind_).pictures) {
        return;
    }
    const QImage image = host_.Symbols().SmallPicture(picture);
    row->setIcon(0, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

// A number without a listed item adds nothing, which lets FillList pass trail numbers with gaps
// and waypoints of any type without testing them first.
void FrmEditList::AddItemRow(int16_t n) {
    std::vector<std::string> texts;
    int32_t picture = 0;
    if (RowOf(n, texts, picture)) {
        SetPicture(list_->AddRow(KeyFor(n), texts), picture);
    }
}

// Rebuilds all rows from the document. During a bulk operation it only leaves a mark, and Bulk
// then causes one fill at the end. Only the row given by SelectedItem is selected again, so a
// multiple selection shrinks to that one row.
void FrmEditList::FillList() {
    if (UpdatingList) {
        RefillPending = true;
        return;
    }
    // The icon size applies to the whole list and is taken from picture 1; if that has no image,
    // the size stays as it was.
    if (DescriptionOf(kind_).pictures) {
        const QImage first = host_.Symbols().SmallPicture(1);
        if (!first.isNull()) {
            list_->setIconSize(first.size());
        }
    }
    // The selection is remembered by key because clear() deletes the row objects, so it must be
    // read before that call.
    const std::string remembered = ListControl::KeyOf(list_->SelectedItem());
    list_->clear();
    switch (kind_) {
    case ListKind::Waypoints:
        for (const auto& entry : document_.Waypoints().Entries()) {
            AddItemRow(entry.first);
        }
        break;
    case ListKind::Routes:
        for (const auto& entry : document_.Routes().Entries()) {
            AddItemRow(entry.first);
        }
        break;
    case ListKind::Icons:
        for (const auto& entry : document_.Icons().Entries()) {
            AddItemRow(entry.first);
        }
        break;
    case ListKind::Trails:
        // Trails are walked by number, both ends included, and AddItemRow skips the unused ones.
        // The counter is wider than an item number, so it can step past the largest one and end
        // the loop.
        for (int32_t n = 0; n <= document_.MaxNumGPSTrails(); ++n) {
            AddItemRow(static_cast<int16_t>(n));
        }
        break;
    }
    if (!remembered.empty()) {
        // The remembered item may be gone by now; then no row is found and none is selected.
        if (QTreeWidgetItem* row = list_->FindRow(remembered)) {
            list_->setCurrentItem(row);
            row->setSelected(true);
        }
    }
    RefillPending = false;
}

// Does nothing unless a fill was put off, so an operation that changed no item keeps the rows and
// their selection untouched.
void FrmEditList::RefreshList() {
    if (RefillPending) {
        FillList();
    }
}

// UpdatingList has to be cleared before RefreshList, or FillList would only mark itself pending
// again. Deleting 50 rows thus costs one refill and not 50 row removals. Calls must not be nested:
// the inner one would clear the flag while the outer is still at work.
template <typename F>
void FrmEditList::Bulk(F&& operation) {
    UpdatingList = true;
    operation();
    UpdatingList = false;
    RefreshList();
}

// An empty list gives 0, which is also the number of the first item, so a result of 0 does not
// prove that a row is selected.
int32_t FrmEditList::SelectedItemNumber() const {
    if (list_->topLevelItemCount() == 0) {
        return 0;
    }
    return NumberOf(list_->SelectedItem());
}

// ---- Single-item updates.

void FrmEditList::ItemAdded(ListKind kind, int16_t n) {
    // The window hears the events of all four kinds and drops those of the other three here.
    if (kind != kind_) {
        return;
    }
    if (UpdatingList) {
        RefillPending = true;
        return;
    }
    // RowOf decides whether a row appears at all, so adding a waypoint of a type other than 0
    // leaves the list as it was.
    AddItemRow(n);
}

// Rewrites the existing row in place, so the selection survives. An item without a row is left out
// even if it could be listed now; it appears with the next full fill.
void FrmEditList::ItemChanged(ListKind kind, int16_t n) {
    if (kind != kind_) {
        return;
    }
    if (UpdatingList) {
        RefillPending = true;
        return;
    }
    QTreeWidgetItem* row = list_->FindRow(KeyFor(n));
    std::vector<std::string> texts;
    int32_t picture = 0;
    if (row == nullptr) {
        return;
    }
    // A waypoint whose type changed keeps its row until the next full fill.
    if (kind_ == ListKind::Waypoints) {
        const WaypointObject* w = document_.Waypoint(n);
        if (w == nullptr) {
            return;
        }
        texts = {w->WptName(), FormatLatitude(w->Y()), FormatLongitude(w->X()), ShortDateTime(w->DateModified()),
                 platform::Format(n + 1, "000")};
        picture = w->WptSymbol() + 1;
    } else if (!RowOf(n, texts, picture)) {
        return;
    }
    ListControl::SetTexts(row, texts);
    SetPicture(row, picture);
}

void FrmEditList::ItemRemoved(ListKind kind, int16_t n) {
    if (kind != kind_) {
        return;
    }
    if (UpdatingList) {
        RefillPending = true;
        return;
    }
    // Deleting a tree item also takes it out of its tree. For an item that had no row the pointer
    // is null, and deleting null does nothing.
    delete list_->FindRow(KeyFor(n));
}

// Acts in two kinds of window: a waypoint list rewrites the waypoint's own row, and a route list
// rewrites the routes that pass through it.
void FrmEditList::WaypointChanged(int16_t n) {
    ItemChanged(ListKind::Waypoints, n);
    if (kind_ != ListKind::Routes) {
        return;
    }
    // A route's distance depends on its waypoints: each route that uses the
    // waypoint is rewritten once.
    std::vector<int16_t> routes;
    for (const auto& entry : document_.Routes().Entries()) {
        for (const int16_t w : entry.second->Waypoints()) {
            if (w == n) {
                routes.push_back(entry.first);
                // Stopping at the first match enters a route once even if it visits the waypoint
                // repeatedly: with waypoints 3, 7, 3 a change of waypoint 3 rewrites its row one
                // time.
                break;
            }
        }
    }
    for (const int16_t r : routes) {
        ItemChanged(ListKind::Routes, r);
    }
}
void FrmEditList::RouteChanged(int16_t n) {
    ItemChanged(ListKind::Routes, n);
}
void FrmEditList::TrailChanged(int16_t n) {
    ItemChanged(ListKind::Trails, n);
}
void FrmEditList::IconChanged(int16_t n) {
    ItemChanged(ListKind::Icons, n);
}
void FrmEditList::WaypointAdded(int16_t n) {
    ItemAdded(ListKind::Waypoints, n);
}
void FrmEditList::RouteAdded(int16_t n) {
    ItemAdded(ListKind::Routes, n);
}
void FrmEditList::TrailAdded(int16_t n) {
    ItemAdded(ListKind::Trails, n);
}
void FrmEditList::IconAdded(int16_t n) {
    ItemAdded(ListKind::Icons, n);
}
void FrmEditList::WaypointRemoved(int16_t n) {
    ItemRemoved(ListKind::Waypoints, n);
}
void FrmEditList::RouteRemoved(int16_t n) {
    ItemRemoved(ListKind::Routes, n);
}
void FrmEditList::TrailRemoved(int16_t n) {
    ItemRemoved(ListKind::Trails, n);
}
void FrmEditList::IconRemoved(int16_t n) {
    ItemRemoved(ListKind::Icons, n);
}
// A change of the whole list gives no item number, so the rows are all rebuilt; inside a bulk
// operation FillList puts the work off by itself.
void FrmEditList::WaypointListModified() {
    if (kind_ == ListKind::Waypoints) {
        FillList();
    }
}
void FrmEditList::RouteListModified() {
    if (kind_ == ListKind::Routes) {
        FillList();
    }
}
void FrmEditList::TrailListModified() {
    if (kind_ == ListKind::Trails) {
        FillList();
    }
}
void FrmEditList::IconListModified() {
    if (kind_ == ListKind::Icons) {
        FillList();
    }
}

// ---- The Edit menu's operations.

void FrmEditList::Delete() {
    // The numbers are collected before the first deletion. The rows stay in place while the
    // document shrinks, because removal events only mark a refill during Bulk, and they are
    // replaced together at the end.
    Bulk([this] {
        std::vector<int16_t> numbers;
        for (QTreeWidgetItem* row : list_->Rows()) {
            if (row->isSelected()) {
                numbers.push_back(static_cast<int16_t>(NumberOf(row)));
            }
        }
        for (const int16_t n : numbers) {
            switch (kind_) {
            case ListKind::Waypoints:
                document_.DeleteWaypoint(n);
                break;
            case ListKind::Routes:
                document_.DeleteRoute(n);
                break;
            case ListKind::Icons:
                document_.DeleteIcon(n);
                break;
            case ListKind::Trails:
                document_.DeleteTrail(n);
                break;
            }
        }
    });
}

void FrmEditList::SelectAll() {
    Bulk([this] {
        for (QTreeWidgetItem* row : list_->Rows()) {
            row->setSelected(true);
        }
    });
}

// Joins the text records of the selected rows in the order Rows() gives them, with a line break
// between records and none after the last. Without a selection the result is empty.
std::string FrmEditList::CopyText() {
    std::string text;
    Bulk([&] {
        for (QTreeWidgetItem* row : list_->Rows()) {
            if (!row->isSelected()) {
                continue;
            }
            const auto n = static_cast<int16_t>(NumberOf(row));
            std::string record;
            switch (kind_) {
            case ListKind::Waypoints:
                if (const WaypointObject* w = document_.Waypoint(n)) {
                    record = w->MakeString();
                }
                break;
            case ListKind::Routes:
                if (const RouteObject* r = document_.Route(n)) {
                    record = r->MakeString();
                }
                break;
            case ListKind::Icons:
                if (const IconObject* i = document_.Icon(n)) {
                    record = i->MakeString();
                }
                break;
            case ListKind::Trails:
                if (const TrailObject* t = document_.Trail(n)) {
                    record = t->MakeString();
                }
                break;
            }
            // An item that no longer exists, or that has no text, adds neither a record nor a
            // stray line break.
            if (record.empty()) {
                continue;
            }
            if (!text.empty()) {
                text += "\r\n";
            }
            text += record;
        }
    });
    return text;
}

namespace {

// How a paste of one record went.
enum class Pasted { Added, Unreadable, NoRoom };

// Takes the first record of the kind off the text and makes a new item of it
// with `fill`: Unreadable when the text has no such record at its front,
// NoRoom when the document has no free number (the record is then left in
// `refused`, as text).
template <typename Record, typename Add, typename Fill>
Pasted PasteRecord(std::string& text, GPSData* parse_document, Add add, Fill fill, std::string& refused) {
    // The record is parsed into a scratch object first, so text that cannot be read does not use
    // up a number of the document.
    Record parsed(parse_document);
    if (!parsed.ParseString(text)) {
        return Pasted::Unreadable;
    }
    Record* made = add();
    if (made == nullptr) {
        // The parsed record has already been taken off the text, so its wording for the message
        // has to be made again from the object.
        refused = parsed.MakeString();
        return Pasted::NoRoom;
    }
    fill(*made, parsed);
    return Pasted::Added;
}

// The start of a pasted text, as a message shows where the paste stopped.
std::string TextStart(const std::string& text) {
    // Exactly 40 characters are shown whole; 41 are cut to 40 and followed by the dots.
    return text.size() > 40 ? text.substr(0, 40) + "..." : text;
}

const char* KindName(ListKind kind) {
    switch (kind) {
    case ListKind::Waypoints:
        return "waypoint";
    case ListKind::Routes:
        return "route";
    case ListKind::Icons:
        return "icon";
    case ListKind::Trails:
        return "trail";
    }
    return "record";
}

}  // namespace

// The text is taken by value because PasteRecord eats it from the front, record by record. What
// remains after the loop tells how the paste ended: only blanks when all was read, otherwise the
// records left out.
void FrmEditList::PasteText(std::string text) {
    Pasted last = Pasted::Added;
    int32_t added = 0;
    std::string refused;
    Bulk([&] {
        GPSData& d = document_;
        Pasted more = Pasted::Added;
        // The step runs after the pass, so only passes that made an item count. With three good
        // records the fourth pass finds none, the loop ends as Unreadable with added at 3, and the
        // blank rest keeps it from being reported.
        for (; more == Pasted::Added; added += more == Pasted::Added ? 1 : 0) {
            switch (kind_) {
            case ListKind::Waypoints:
                more = PasteRecord<WaypointObject>(
                    text, nullptr, [&] { return d.AddNewWaypoint(false); },
                    [](WaypointObject& w, const WaypointObject& parsed) {
                        w.SetX(parsed.X());
                        w.SetY(parsed.Y());
                        w.SetWptSymbol(parsed.WptSymbol());
                        // The name is fitted to the number the new waypoint received, since the
                        // number in the pasted record is not kept.
                        w.SetWptName(GPSData::TranslateName(parsed.WptName(), w.WptIndex()));
                        w.SetDateModified(parsed.DateModified());
                    },
                    refused);
                break;
            case ListKind::Routes:
                more = PasteRecord<RouteObject>(
                    text, &d, [&] { return d.AddNewRoute(false); },
                    [&](RouteObject& r, const RouteObject& parsed) {
                        r.SetRteName(GPSData::TranslateName(parsed.RteName(), r.RteIndex()));
                        r.SetWaypointsCollection(parsed.Waypoints());
                        // Announced after the name and the waypoints are both set, so observers
                        // read the finished route.
                        d.FireRouteChanged(r.RteIndex());
                    },
                    refused);
                break;
            case ListKind::Icons:
                more = PasteRecord<IconObject>(
                    text, nullptr, [&] { return d.AddNewIcon(false); },
                    [](IconObject& i, const IconObject& parsed) {
                        i.SetX(parsed.X());
                        i.SetY(parsed.Y());
                        i.SetIcnSymbol(parsed.IcnSymbol());
                    },
                    refused);
                break;
            case ListKind::Trails:
                more = PasteRecord<TrailObject>(
                    text, &d, [&] { return d.AddNewTrail(false); },
                    [](TrailObject& t, const TrailObject& parsed) { t.CopyPoints(parsed); }, refused);
                break;
            }
        }
        last = more;
    });
    if (last == Pasted::NoRoom) {
        // The record that found no room and every one after it: how many of
        // how many, and where the paste stopped.
        const int32_t left = 1 + CountTextRecords(text);
        document_.ShowMessage(GPSData::UnableToCreateText(KindName(kind_)) + "\r\n" + std::to_string(left) +
                                  " of the " + std::to_string(added + left) + " records of the pasted text " +
                                  (left == 1 ? "was" : "were") + " not added: the paste stopped at \"" +
                                  TextStart(refused) + "\".",
                              "Error", MessageIcon::Information);
        return;
    }
    // A record this list cannot take ends the paste: what it left out is
    // said, as the document says a paste it has no room for.
    const std::string rest = platform::Trim(text);
    if (last == Pasted::Unreadable && !rest.empty()) {
        const int32_t left = CountTextRecords(rest);
        document_.ShowMessage(std::to_string(left) + (left == 1 ? " record" : " records") + " of the pasted text " +
                                  (left == 1 ? "was" : "were") + " not added: the paste stopped at \"" +
                                  TextStart(rest) + "\", which is no " + KindName(kind_) + " this list can take.",
                              "Paste Error", MessageIcon::Information);
    }
}

// The clipboard is cleared first, so copying without a selection still drops what it held.
void FrmEditList::Copy() {
    platform::Clipboard::Clear();
    platform::Clipboard::SetText(CopyText());
}

void FrmEditList::Paste() {
    PasteText(platform::Clipboard::GetText());
}

// ---- The list control's events.

void FrmEditList::ColumnClick(int column) {
    Qt::SortOrder order = list_->SortOrder();
    // A second click on the sorted column reverses the order, while a click on another column
    // keeps the current direction: after Name descending, a click on Latitude sorts that
    // descending too.
    if (list_->SortKey() == column) {
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    list_->Sort(column, order);
}

// Returning false refuses the edit, as for icons, whose undo text is empty. The undo step is
// pushed when editing opens, while the old name is still in the document.
bool FrmEditList::BeforeLabelEdit() {
    const char* undo = DescriptionOf(kind_).rename_undo;
    if (*undo == '\0') {
        return false;
    }
    host_.PushUndoOperation(kUserDataOperation, undo);
    return true;
}

// The item is found through the selection and not through the edited row, so this relies on the
// two being the same. The lookup skips an item that was deleted while its name was being edited.
void FrmEditList::AfterLabelEdit(const std::string& NewString) {
    const auto n = static_cast<int16_t>(SelectedItemNumber());
    switch (kind_) {
    case ListKind::Waypoints:
        if (WaypointObject* w = document_.Waypoint(n)) {
            w->SetWptName(NewString);
        }
        break;
    case ListKind::Routes:
        if (RouteObject* r = document_.Route(n)) {
            r->SetRteName(NewString);
        }
        break;
    case ListKind::Trails:
        if (TrailObject* t = document_.Trail(n)) {
            t->SetTrlName(NewString);
        }
        break;
    case ListKind::Icons:
        break;
    }
}

// Trails open no editor from here. The editors that do open belong to themselves, so the returned
// pointers are not kept.
void FrmEditList::DblClick() {
    const auto n = static_cast<int16_t>(SelectedItemNumber());
    switch (kind_) {
    case ListKind::Waypoints:
        if (document_.Waypoint(n) != nullptr) {
            EditWaypoint(host_, n);
        }
        break;
    case ListKind::Routes:
        EditRoute(host_, n);
        break;
    case ListKind::Icons:
        EditIcon(host_, n);
        break;
    case ListKind::Trails:
        break;
    }
}

// Waypoints use the selected row, while the other kinds use the row under the pointer, so a right
// click on empty space can still show a menu only in a waypoint list.
void FrmEditList::MouseUp(Qt::MouseButton button, const QPoint& position) {
    if (button != Qt::RightButton) {
        return;
    }
    if (kind_ == ListKind::Waypoints) {
        QTreeWidgetItem* row = list_->SelectedItem();
        if (row == nullptr) {
            return;
        }
        if (WaypointObject* w = document_.Waypoint(static_cast<int16_t>(NumberOf(row)))) {
            host_.ShowWaypointPopup(*w);
        }
        return;
    }
    // itemAt expects viewport coordinates, and eventFilter supplies them because the event came
    // from the viewport.
    QTreeWidgetItem* row = list_->itemAt(position);
    if (row == nullptr) {
        return;
    }
    const auto n = static_cast<int16_t>(NumberOf(row));
    if (kind_ == ListKind::Routes) {
        if (RouteObject* r = document_.Route(n)) {
            host_.ShowRoutePopup(*r);
        }
    } else if (kind_ == ListKind::Icons) {
        if (IconObject* i = document_.Icon(n)) {
            host_.ShowIconPopup(*i);
        }
    } else if (TrailObject* t = document_.Trail(n)) {
        host_.ShowTrailPopup(*t);
    }
}

// The release is only observed: the base filter returns false, so the tree still handles the
// event, after MouseUp has run.
bool FrmEditList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        MouseUp(mouse->button(), mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void FrmEditList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A size given before the window showed is reported as it shows: one
    // restored from the settings, while the main window may not have its own
    // size yet (a maximized one is not maximized until the window manager
    // has framed it), is no size of the user's.
    if (isVisible()) {
        Form_Resize();
    }
}

// Turns the size the user gave this window into the widths and height shares kept in the host's
// layout values, then has all windows arranged by them.
void FrmEditList::Form_Resize() {
    // The size an arrangement gave the window, reported once it shows, is
    // not the user's.
    if (isMinimized() || !host_.AutoArrangeChecked() || SizedByTheArrangement(host_, *this)) {
        return;
    }
    const QSize outer = OuterSizeTwips(*this);
    const double W = outer.width();
    const double H = outer.height();
    const double CW = host_.ClientWidth();
    const double CH = host_.ClientHeight();
    const ChildCounts counts = host_.CountChildren();
    ArrangeValues& values = host_.Layout();
    // Every error here is ignored: a value that cannot be computed is left.
    const auto store = [](int32_t& target, double value) {
        try {
            target = platform::CLng(value);
        } catch (const platform::OverflowError&) {
        }
    };
    if (CH <= 0) {
        return;
    }
    // R is the height left for icon and trail lists below the waypoint lists. With a client height
    // of 10000 and a waypoint share of 40 percent it is 6000; without a waypoint list it is the
    // full height.
    const double R = counts.NumEditWaypointLists < 1 ? CH : CH - CH / 100 * values.WAYPOINT_LIST_HEIGHT_PERCENT;
    switch (kind_) {
    case ListKind::Waypoints:
        store(values.WAYPOINT_LIST_HEIGHT_PERCENT, H * 100 / CH);
        if (counts.NumEditRoutes > 0 || counts.NumEditRouteLists >= 1) {
            // The routes get the width that the waypoint lists leave beside them: a client width
            // of 12000 with two lists of 4000 gives 4000.
            store(values.ROUTE_WIDTH, CW - W * counts.NumEditWaypointLists);
        }
        break;
    case ListKind::Routes:
        store(values.ROUTE_WIDTH, W);
        if (counts.NumEditRoutes > 0) {
            // The lists of one kind share the band, so the height counts once per list: two route
            // lists of 2000 in a height of 10000 give 40 percent.
            store(values.ROUTE_LIST_HEIGHT_PERCENT, 100 * counts.NumEditRouteLists * H / CH);
        }
        break;
    case ListKind::Icons:
        store(values.ICON_WIDTH, W);
        if (counts.NumEditTrailLists > 0 && R > 0) {
            store(values.ICON_LIST_HEIGHT_PERCENT, 100 * counts.NumEditIconLists * H / R);
        }
        break;
    case ListKind::Trails:
        // Icon and trail lists stand in one band, so both kinds write the same width.
        store(values.ICON_WIDTH, W);
        if (counts.NumEditIconLists > 0 && R > 0) {
            // Only the icon share is stored, so a trail list stores what it leaves over: one list
            // of 1500 in 6000 takes 25 percent and leaves 75 for the icons.
            store(values.ICON_LIST_HEIGHT_PERCENT, 100 - 100 * counts.NumEditTrailLists * H / R);
        }
        break;
    }
    // A size the arrangement could not use (a list as wide as the main
    // window leaves the route band none) is mended first.
    RepairLayout(values);
    host_.ArrangeWindows(1000);
}

// ---- Drag and drop.

void FrmEditList::OLEStartDrag() {
    const int32_t format = DescriptionOf(kind_).drag_format;
    auto* data = new platform::DataObject;
    // Only the format is announced here. The records are made in OLESetData when the drop target
    // asks for them, from the rows selected at that time.
    data->SetFormat(format);
    data->OLESetData = [this](platform::DataObject& object, int32_t asked) { OLESetData(object, asked); };
    (void)platform::StartDrag(*list_, data, platform::vbDropEffectCopy);
}

void FrmEditList::OLESetData(platform::DataObject& data, int32_t format) {
    if (format != DescriptionOf(kind_).drag_format) {
        return;
    }
    data.SetData(format, DragBytes(CopyText()));
}

// The undo step comes after the format and the content have both been accepted, so a refused drop
// leaves no empty entry in the undo list.
void FrmEditList::OLEDragDrop(const platform::DropData& data, int32_t& effect) {
    effect = platform::vbDropEffectCopy;
    const int32_t format = DescriptionOf(kind_).drag_format;
    if (format == 0 || !data.GetFormat(format)) {
        return;
    }
    const std::optional<std::string> text = DropText(data.GetData(format));
    if (!text) {
        return;
    }
    host_.PushUndoOperation(kUserDataOperation, "Drag Drop");
    PasteText(*text);
}

}  // namespace ktv

namespace ktv {

// The window has no parent and deletes itself when closed, so the caller must neither delete it
// nor use the pointer after that.
FrmEditList* OpenListWindow(EditorHost& host, ListKind kind) {
    auto* window = new FrmEditList(host, kind);
    window->show();
    return window;
}

}  // namespace ktv
