/*
 * Presents a flat list of keyed, text-sorted rows on top of a Qt tree widget and leaves decisions
 * about the data to the owning window through callbacks. A row enters the key map in AddRow and
 * leaves it in its own destructor, so lookups stay in step with deletions made anywhere in Qt. An
 * edit passes the check in edit(), and its text then goes from the delegate to the window rather
 * than into the row. Inserted and changed rows widen the columns through FitColumns, and emptying
 * the list brings back the widths recorded at construction.
 */
#include "program/editors/list_control.h"

#include <QHeaderView>
#include <algorithm>
#include <QMetaProperty>
#include <QStyledItemDelegate>

#include "platform/forms/twips.h"

namespace ktv {
namespace {

constexpr int kKeyRole = Qt::UserRole + 1;
// Set on the row that a drag over the list would drop on.
constexpr int kDropTargetRole = Qt::UserRole + 2;

// Hands the edited text to the window instead of writing it into the row: the
// window renames the record, whose change event rewrites the row.
class LabelDelegate : public QStyledItemDelegate {
public:
    LabelDelegate(ListControl* list) : QStyledItemDelegate(list), list_(list) {}
    // Reads the text through the editor's user property, so it need not know the editor's class.
    // The model argument is left untouched: the row keeps its old text until the window changes
    // it, and without a callback the edit is dropped.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        const QByteArray property = editor->metaObject()->userProperty().name();
        const QString text = editor->property(property.constData()).toString();
        if (list_->AfterLabelEdit) {
            list_->AfterLabelEdit(text.toStdString());
        }
    }

private:
    ListControl* list_;
};

}  // namespace

// A row that takes its key out of the list's keys when it goes.
class ListControl::KeyedRow : public QTreeWidgetItem {
public:
    KeyedRow(ListControl& list, std::string key) : list_(list), key_(std::move(key)) {}
    ~KeyedRow() override {
        const auto found = list_.rows_.find(key_);
        // With duplicate keys the map holds the first row added. The pointer comparison stops a
        // later row under the same key from erasing the first row's entry when it is deleted.
        if (found != list_.rows_.end() && found->second == this) {
            list_.rows_.erase(found);
        }
    }

private:
    ListControl& list_;
    std::string key_;
};

QSize OuterSizeTwips(const QWidget& window) {
    const QWidget* outer = window.parentWidget() != nullptr ? window.parentWidget() : &window;
    return {platform::PixelsToTwipsX(outer->frameGeometry().width()),
            platform::PixelsToTwipsY(outer->frameGeometry().height())};
}

ListControl::ListControl(QWidget* parent, const QString& name, const std::vector<ColumnRow>& columns)
    : QTreeWidget(parent) {
    setObjectName(name);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegateForColumn(0, new LabelDelegate(this));
    QStringList titles;
    for (const ColumnRow& column : columns) {
        titles << QString::fromUtf8(column.title);
    }
    setHeaderLabels(titles);
    // Each column at its design width, or as wide as its title needs.
    for (size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        // The titles must be set by now, since the size hint is measured from them. A design width
        // of 96 pixels under a title that needs 110 gives 110.
        setColumnWidth(column,
                       std::max(platform::TwipsToPixelsX(columns[i].width_twips), header()->sectionSizeHint(column)));
        first_widths_.push_back(columnWidth(column));
    }
    // The window chooses the sort itself: the header shows no indicator, so a
    // click does not flip one on its own.
    setSortingEnabled(true);
    // Must follow setSortingEnabled, which switches the indicator on.
    header()->setSortIndicatorShown(false);
    header()->setSectionsClickable(true);
    // Agrees with the initial sort_column_ and sort_order_, so SortKey and SortOrder are right
    // before the first call of Sort.
    sortByColumn(0, Qt::AscendingOrder);
    QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (ColumnClick) {
            ColumnClick(column);
        }
    });
}

// Left to the base class destructor, the rows would be deleted after rows_ is gone, and each
// KeyedRow destructor reaches into that map.
ListControl::~ListControl() {
    // The rows go while their keys are still here.
    clear();
}

// A key already in the map still gets a new row, but FindRow goes on returning the first one. Key
// and texts are set before the row joins the list, so a single insertion fits the columns to it.
// The list owns the returned row.
QTreeWidgetItem* ListControl::AddRow(const std::string& key, const std::vector<std::string>& texts) {
    auto* row = new KeyedRow(*this, key);
    (void)rows_.emplace(key, row);
    row->setData(0, kKeyRole, QString::fromStdString(key));
    row->setFlags(row->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    SetTexts(row, texts);
    addTopLevelItem(row);
    return row;
}

QTreeWidgetItem* ListControl::FindRow(const std::string& key) const {
    const auto found = rows_.find(key);
    // A row taken out of the list but not yet deleted is still in the map; the check on its tree
    // widget makes it count as not found.
    return found != rows_.end() && found->second->treeWidget() == this ? found->second : nullptr;
}

std::string ListControl::KeyOf(const QTreeWidgetItem* row) {
    return row == nullptr ? std::string() : row->data(0, kKeyRole).toString().toStdString();
}

// Columns beyond the given texts keep what they had.
void ListControl::SetTexts(QTreeWidgetItem* row, const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
        row->setText(static_cast<int>(i), QString::fromStdString(texts[i]));
    }
}

std::vector<QTreeWidgetItem*> ListControl::Rows() const {
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        rows.push_back(topLevelItem(i));
    }
    return rows;
}

QTreeWidgetItem* ListControl::SelectedItem() const {
    // In extended selection a Ctrl-click can leave the current row unselected, so being current is
    // not enough.
    if (currentItem() != nullptr && currentItem()->isSelected()) {
        return currentItem();
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            return topLevelItem(i);
        }
    }
    return nullptr;
}

void ListControl::Sort(int column, Qt::SortOrder order) {
    sort_column_ = column;
    sort_order_ = order;
    sortByColumn(column, order);
}

void ListControl::SetDropTarget(QTreeWidgetItem* row) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* each = topLevelItem(i);
        const bool target = each == row;
        // Rows already in the right state are skipped, so repeated calls during a drag over the
        // same row change nothing. A null row clears the mark.
        if (IsDropTarget(each) == target) {
            continue;
        }
        each->setData(0, kDropTargetRole, target ? QVariant(true) : QVariant());
        for (int column = 0; column < columnCount(); ++column) {
            // The active palette keeps the highlight the same when the list lacks focus; an empty
            // variant returns the cell to its default colours.
            each->setData(column, Qt::BackgroundRole,
                          target ? QVariant(palette().brush(QPalette::Active, QPalette::Highlight)) : QVariant());
            each->setData(column, Qt::ForegroundRole,
                          target ? QVariant(palette().brush(QPalette::Active, QPalette::HighlightedText)) : QVariant());
        }
    }
}

QTreeWidgetItem* ListControl::DropTarget() const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (IsDropTarget(topLevelItem(i))) {
            return topLevelItem(i);
        }
    }
    return nullptr;
}

bool ListControl::IsDropTarget(const QTreeWidgetItem* row) {
    return row != nullptr && row->data(0, kDropTargetRole).toBool();
}

bool ListControl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Only the first column is edited, and only with the window's consent.
    // A click on a selected row only arms the edit: it begins (and is asked
    // about) once no double-click has followed.
    if ((trigger & editTriggers()) != 0 && trigger != SelectedClicked) {
        // When the delay after a click runs out, Qt calls edit again with AllEditTriggers, which
        // gets past the test above and reaches this question. Triggers outside editTriggers() go
        // straight to the base class, so ordinary clicks and moves do not ask the window.
        if (index.column() != 0 || (BeforeLabelEdit && !BeforeLabelEdit())) {
            return false;
        }
    }
    return QTreeWidget::edit(index, trigger, event);
}

void ListControl::FirstWidths() {
    for (size_t i = 0; i < first_widths_.size() && static_cast<int>(i) < columnCount(); ++i) {
        setColumnWidth(static_cast<int>(i), first_widths_[i]);
    }
}

void ListControl::reset() {
    QTreeWidget::reset();
    FirstWidths();
}

void ListControl::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
    // The leaving rows are still counted here: with 5 rows, removing 0 to 4 gives 4 + 1 >= 5 and
    // resets the widths, while removing 0 to 3 leaves them.
    if (!parent.isValid() && start == 0 && end + 1 >= topLevelItemCount()) {
        FirstWidths();
    }
}

void ListControl::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeWidget::rowsInserted(parent, start, end);
    if (!parent.isValid()) {
        FitColumns(start, end, 0, columnCount() - 1);
    }
}

void ListControl::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
    // An empty role list means that anything may have changed. The colour roles set for a drop
    // target are not among those tested, so marking a row does not measure it again.
    if (!topLeft.parent().isValid() &&
        (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::DecorationRole))) {
        FitColumns(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column());
    }
}

// Widens and never narrows: a column at 80 whose rows need 60 and 95 goes to 95. The width is set
// once per column, after its rows are measured.
void ListControl::FitColumns(int first_row, int last_row, int first_column, int last_column) {
    for (int column = std::max(first_column, 0); column <= last_column && column < columnCount(); ++column) {
        int needed = columnWidth(column);
        for (int row = first_row; row <= last_row; ++row) {
            needed = std::max(needed, sizeHintForIndex(model()->index(row, column)).width());
        }
        if (needed > columnWidth(column)) {
            setColumnWidth(column, needed);
        }
    }
}

// The base class is not called, so Qt's own drag does not start; without a callback nothing is
// dragged.
void ListControl::startDrag(Qt::DropActions) {
    if (OLEStartDrag) {
        OLEStartDrag();
    }
}

}  // namespace ktv
