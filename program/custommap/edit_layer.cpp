// The colour chooser on Qt widgets, each named as the form's control.
#include "program/custommap/edit_layer.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/forms/event_loop.h"
#include "platform/gdi/gdi_types.h"
#include "program/data/window_view.h"

namespace ktv {
namespace {

// A line swatch of the colour, as the master map draws its lines.
QIcon LineSwatch(int32_t colour_number) {
    const platform::COLORREF colour = PaletteColour(colour_number);
    QPixmap pixmap(16, 16);
    // A new pixmap starts with undefined contents, so it is filled before anything is drawn.
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // A COLORREF keeps red in the lowest byte, then green, then blue: 0x0000FF is pure red.
    painter.setPen(QPen(QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                               static_cast<int>((colour >> 16) & 0xFF)),
                        3));
    painter.drawLine(1, 8, 14, 8);
    painter.setPen(Qt::gray);
    // An outline covers one pixel more than its given size, so 15 by 15 frames all 16 by 16
    // pixels.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

}  // namespace

const std::array<std::string, 16>& PaletteColourNames() {
    static const std::array<std::string, 16> names = {"Black", "Navy",    "Green",  "Teal", "Maroon", "Purple",
                                                      "Olive", "Silver",  "Gray",   "Blue", "Lime",   "Aqua",
                                                      "Red",   "Fuchsia", "Yellow", "White"};
    return names;
}

// Keeps a reference to the caller's colour number, which must outlive the dialog. The widgets are
// made without a parent; the layouts hand them to the frame and the dialog, which delete them. The
// list has no rows until Form_Load.
FrmEditLayer::FrmEditLayer(int32_t& NewColor, QWidget* parent) : QDialog(parent), new_color_(NewColor) {
    setObjectName("frmEditLayer");
    auto* frame = new QGroupBox("Available Colors");
    frame->setObjectName("fraAvailableColors");
    list_ = new QTreeWidget;
    list_->setObjectName("lvwColorStyles");
    list_->setColumnCount(1);
    list_->setHeaderLabels({"Color"});
    list_->setRootIsDecorated(false);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->addWidget(list_);
    auto* btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    auto* btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    QObject::connect(list_, &QTreeWidget::itemClicked, this,
                     [this](QTreeWidgetItem* item, int) { lvwColorStyles_Click(list_->indexOfTopLevelItem(item)); });
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

void FrmEditLayer::Form_Load() {
    // Runs for every ShowColor, so old rows are removed first or the palette would be listed
    // twice.
    list_->clear();
    for (int32_t n = 0; n < 16; ++n) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(PaletteColourNames()[static_cast<size_t>(n)]));
        item->setIcon(0, LineSwatch(n));
    }
    // A colour outside the palette has no row: none is selected.
    if (current_color_ >= 0 && current_color_ < 16) {
        list_->setCurrentItem(list_->topLevelItem(current_color_));
    }
}

void FrmEditLayer::ShowColor(const std::string& CaptionText, int32_t OldColor) {
    // Set before Form_Load, which selects the row from it.
    current_color_ = OldColor;
    setWindowTitle(QString::fromStdString(CaptionText));
    Form_Load();
    platform::ShowModal(*this);
}

void FrmEditLayer::lvwColorStyles_Click(int row) {
    // Rejects the -1 that indexOfTopLevelItem gives for an item it does not find. A valid choice
    // stays inside the dialog until OK.
    if (row >= 0 && row < 16) {
        current_color_ = row;
    }
}

void FrmEditLayer::btnOK_Click() {
    // Written before the dialog hides, so the colour is in place when the modal call ends. If
    // OldColor was outside the palette, say 20, and no row was clicked, 20 goes back unchanged.
    new_color_ = current_color_;
    hide();
    platform::DoEvents();
}

// Leaves the caller's colour untouched; a row clicked before cancelling is overwritten by the next
// ShowColor.
void FrmEditLayer::btnCancel_Click() {
    hide();
    platform::DoEvents();
}

}  // namespace ktv
