/*
 * Asks the user for a symbol through one chooser window that is kept between uses. GetNewSymbol
 * stores the caller's symbol, fills the list on the first call, selects the matching row and
 * blocks in the modal display. A double-click overwrites the stored symbol before hiding, while
 * Cancel and Escape only hide, so the stored value is the answer either way. The close box instead
 * unloads the window, and the caller gets its own symbol back.
 */
#include "program/editors/symbol_selection.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/conversions/number_format.h"
#include "platform/forms/event_loop.h"
#include "program/editors/record_text.h"

namespace ktv {
namespace {

// A QPointer turns null by itself when the widget is destroyed, so a deleted chooser is never
// handed out.
QPointer<FrmSymbolSelection> g_chooser;

}  // namespace

FrmSymbolSelection& TheSymbolSelection(EditorHost& host) {
    if (g_chooser.isNull()) {
        // The host matters only here: while a chooser is loaded, later calls get it with the host
        // it was made with. It has no parent widget, so closeEvent is what disposes of it.
        g_chooser = new FrmSymbolSelection(host);
    }
    return *g_chooser;
}

FrmSymbolSelection* LoadedSymbolSelection() {
    return g_chooser.data();
}

FrmSymbolSelection::FrmSymbolSelection(EditorHost& host) : QWidget(nullptr, Qt::Dialog), host_(host) {
    setObjectName("frmSymbolSelection");
    setWindowTitle("Waypoint/Icon Symbol Selector");
    auto* layout = new QVBoxLayout(this);
    lblSummary_ = new QLabel("Select the symbol you would like to use by double-clicking on an item.", this);
    lblSummary_->setObjectName("lblSummary");
    lblSummary_->setWordWrap(true);
    layout->addWidget(lblSummary_);
    lvwIcons_ = new ListControl(this, "lvwIcons", {{"Symbol", 2400}, {"#", 700}});
    lvwIcons_->setToolTip("Double Click to Select a Symbol");
    lvwIcons_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwIcons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwIcons_->setIconSize(QSize(25, 25));
    layout->addWidget(lvwIcons_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdCancel_ = new QPushButton("Cancel", this);
    cmdCancel_->setObjectName("cmdCancel");
    cmdCancel_->setAutoDefault(false);
    buttons->addWidget(cmdCancel_);
    layout->addLayout(buttons);
    QObject::connect(lvwIcons_, &QTreeWidget::itemDoubleClicked, this, [this] { SelectedSymbol(); });
    // Hidden, the modal display ends with the symbol it was given.
    QObject::connect(cmdCancel_, &QPushButton::clicked, this, [this] { hide(); });
    resize(320, 420);
}

void FrmSymbolSelection::Form_Load() {
    loaded_ = true;
    const SymbolSetInForce& symbols = host_.Symbols();
    const GPSData& document = host_.Document();
    lvwIcons_->clear();
    // The rows stay in symbol order by the zero-padded second column.
    lvwIcons_->Sort(1, Qt::AscendingOrder);
    const int32_t count = document.MaxNumGPSIconSymbols();
    const int32_t available = static_cast<int32_t>(symbols.lstIconNames().size());
    // Pictures count from 1 and symbols from 0: picture 5 is symbol 4, with the key "Icn 4" and
    // the number column "0005".
    for (int32_t i = 1; i <= count && i <= available; ++i) {
        const int32_t s = i - 1;
        if (!document.ValidSymbol(static_cast<int16_t>(s))) {
            continue;
        }
        QTreeWidgetItem* row =
            lvwIcons_->AddRow("Icn " + std::to_string(s), {symbols.Name(s), platform::Format(i, "0000")});
        const QImage picture = symbols.LargePicture(i);
        if (!picture.isNull()) {
            row->setIcon(0, QIcon(QPixmap::fromImage(picture)));
        }
    }
}

void FrmSymbolSelection::SelectSymbolRow() {
    lvwIcons_->clearSelection();
    QTreeWidgetItem* row = lvwIcons_->FindRow("Icn " + std::to_string(symbol_));
    if (row == nullptr) {
        return;
    }
    lvwIcons_->setCurrentItem(row);
    row->setSelected(true);
}

void FrmSymbolSelection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a list of its shown size scrolls to the row.
    if (QTreeWidgetItem* row = lvwIcons_->SelectedItem()) {
        lvwIcons_->scrollToItem(row);
    }
}

void FrmSymbolSelection::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

int32_t FrmSymbolSelection::GetNewSymbol(int32_t symbol) {
    symbol_ = symbol;
    if (!loaded_) {
        Form_Load();
    }
    // The record's own symbol, not the one picked last.
    SelectSymbolRow();
    // The modal display runs events, so the chooser may be deleted before it returns. The null
    // test must come before closed_, which is a member of that object.
    QPointer<FrmSymbolSelection> self(this);
    platform::ShowModal(*this);
    if (self.isNull() || closed_) {
        return symbol;
    }
    return symbol_;
}

void FrmSymbolSelection::SelectedSymbol() {
    QTreeWidgetItem* row = lvwIcons_->SelectedItem();
    if (row == nullptr) {
        return;
    }
    // The key's prefix "Icn " is four characters long, and the symbol number follows it. The
    // symbol is stored before hiding, because hiding lets GetNewSymbol return it.
    symbol_ = KeyNumber(ListControl::KeyOf(row), 4);
    hide();
}

// Clearing the pointer at once makes the next use build a new chooser. Deletion is put off with
// deleteLater because GetNewSymbol may still be running on this object.
void FrmSymbolSelection::closeEvent(QCloseEvent* event) {
    closed_ = true;
    if (g_chooser == this) {
        g_chooser = nullptr;
    }
    event->accept();
    deleteLater();
}

}  // namespace ktv
