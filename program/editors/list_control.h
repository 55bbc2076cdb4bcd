// The list control in report view that the list windows and the route editor
// are built on: rows with a text key, sorting by text under the window's own
// rules, in-place editing of the first column that the window may refuse and
// whose result the window applies itself, and drags started by the window.
#pragma once

#include <QHeaderView>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ktv {

// The outer size (twips) of a child window: its frame in the main window, or
// the window itself outside one.
[[nodiscard]] QSize OuterSizeTwips(const QWidget& window);

struct ColumnRow {
    const char* title;
    int32_t width_twips;
};

class ListControl : public QTreeWidget {
public:
    ListControl(QWidget* parent, const QString& name, const std::vector<ColumnRow>& columns);
    ~ListControl() override;

    // Rows by key. A row is found by its key without a walk through the
    // rows (which would sort them again after every row added): a list that
    // fills from a large file looks each row up as it comes.
    QTreeWidgetItem* AddRow(const std::string& key, const std::vector<std::string>& texts);
    [[nodiscard]] QTreeWidgetItem* FindRow(const std::string& key) const;
    [[nodiscard]] static std::string KeyOf(const QTreeWidgetItem* row);
    static void SetTexts(QTreeWidgetItem* row, const std::vector<std::string>& texts);
    // Rows in display order.
    [[nodiscard]] std::vector<QTreeWidgetItem*> Rows() const;
    // The selected row: the current row when it is selected, else the first
    // selected row in display order; none when no row is selected.
    [[nodiscard]] QTreeWidgetItem* SelectedItem() const;

    // The sort: by text, on `column`, in `order`; new rows find their place.
    // The list keeps the sort it was given: the header's own indicator, which
    // a click flips before the click is reported, is no guide to it.
    void Sort(int column, Qt::SortOrder order);
    [[nodiscard]] int SortKey() const { return sort_column_; }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return sort_order_; }

    // The row shown as the target of a drag over the list (none: no row).
    void SetDropTarget(QTreeWidgetItem* row);
    [[nodiscard]] QTreeWidgetItem* DropTarget() const;
    [[nodiscard]] static bool IsDropTarget(const QTreeWidgetItem* row);

    // Asked before an edit of a row's text starts: false refuses it.
    std::function<bool()> BeforeLabelEdit;
    // The text an edit ended with; the row's text is not changed here.
    std::function<void(const std::string&)> AfterLabelEdit;
    // A drag of the selected rows begins.
    std::function<void()> OLEStartDrag;
    // A column header was clicked (its position from 0).
    std::function<void(int)> ColumnClick;

    // Starts an edit of a row's text when the window allows it.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // Emptied, by a refill or by its last rows going, the columns are as
    // wide as when the list was made: a wide text widens its column only
    // while its row is listed.
    void reset() override;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    // New and changed rows widen the columns their texts and pictures would
    // not fit: a column is never narrower than its title or its rows need.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void FitColumns(int first_row, int last_row, int first_column, int last_column);
    void FirstWidths();

    class KeyedRow;
    int sort_column_ = 0;
    std::vector<int> first_widths_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    // The row of each key, the first added under it; a row leaves it when it
    // is deleted.
    std::unordered_map<std::string, QTreeWidgetItem*> rows_;
};

}  // namespace ktv
