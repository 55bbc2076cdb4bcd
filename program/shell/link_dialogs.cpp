/*
 * Builds two modal dialogs around the unit link. The options dialog fills its port list while it
 * is constructed, takes its starting values through its setters, and touches the link again only
 * when OK copies the three choices into it. The status dialog holds one text line and two flags
 * that decide whether it may close; both the close event and the reject path test the same flags,
 * so a user's close and an Escape get the same answer.
 */
#include "program/shell/link_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "program/link/connection.h"

namespace ktv {

FrmOptions::FrmOptions(Connection& link, QWidget* parent)
    : QDialog(parent),
      link_(link),
      fraComPort_(new QGroupBox("GPS Port", this)),
      group_(new QButtonGroup(this)),
      chkAutoSelectComPort_(new QCheckBox("AutoSelect Com Port", this)),
      lblMMCPort_(new QLabel("MMC Port", this)),
      cboLptPort_(new QComboBox(this)),
      btnOK_(new QPushButton("OK", this)),
      btnCancel_(new QPushButton("Cancel", this)) {
    setObjectName("frmOptions");
    setWindowTitle("Communication Options");
    setModal(true);
    fraComPort_->setObjectName("fraComPort");
    auto* ports = new QGridLayout(fraComPort_);
    // The index serves as button id, array slot and grid position, and the port number is one
    // more: index 2 is "Com 3", in row 1, column 0.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(QString("Com %1").arg(i + 1), fraComPort_);
        button->setObjectName(QString("optComPort(%1)").arg(i));
        group_->addButton(button, i);
        ports->addWidget(button, i / 2, i % 2);
        optComPort_[static_cast<size_t>(i)] = button;
    }
    chkAutoSelectComPort_->setObjectName("chkAutoSelectComPort");
    chkAutoSelectComPort_->setToolTip("Scans all available com ports.");
    lblMMCPort_->setObjectName("lblMMCPort");
    cboLptPort_->setObjectName("cboLptPort");
    btnOK_->setObjectName("btnOK");
    btnCancel_->setObjectName("btnCancel");
    btnOK_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraComPort_);
    layout->addWidget(chkAutoSelectComPort_);
    auto* lpt = new QHBoxLayout;
    lpt->addWidget(lblMMCPort_);
    lpt->addWidget(cboLptPort_, 1);
    layout->addLayout(lpt);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    layout->addLayout(buttons);
    QObject::connect(btnOK_, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    // Its controls alone make the dialog narrower than its title.
    setMinimumWidth(platform::TitleRoom(*this));
    // The list must be filled before the opener sets a parallel port, because that setter checks
    // the value against the list's count.
    Form_Load();
}

void FrmOptions::Form_Load() {
    cboLptPort_->clear();
    cboLptPort_->addItem("0x378 (LPT1)");
    cboLptPort_->addItem("0x278 (LPT2)");
    // Qt selects the first item added to an empty combo box; clearing that makes the dialog start
    // with no port chosen, read back as 0.
    cboLptPort_->setCurrentIndex(-1);
}

int16_t FrmOptions::SelectedComPort() const {
    for (int i = 0; i < 4; ++i) {
        if (optComPort_[static_cast<size_t>(i)]->isChecked()) {
            return static_cast<int16_t>(i + 1);
        }
    }
    return 0;
}

// The buttons exclude one another, so an out-of-range value leaves the current choice on instead
// of clearing it.
void FrmOptions::SetSelectedComPort(int16_t value) {
    if (value >= 1 && value <= 4) {
        optComPort_[static_cast<size_t>(value - 1)]->setChecked(true);
    }
}

int16_t FrmOptions::SelectedLPTPort() const {
    return static_cast<int16_t>(cboLptPort_->currentIndex() + 1);
}

// With two entries, 2 selects index 1 and 3 selects index -1, so a later OK hands the link 0 in
// place of that 3.
void FrmOptions::SetSelectedLPTPort(int16_t value) {
    // The list has two ports; a stored number beyond it names no port here.
    cboLptPort_->setCurrentIndex(value >= 1 && value <= cboLptPort_->count() ? value - 1 : -1);
}

void FrmOptions::SetAutoSelectComPort(bool value) {
    chkAutoSelectComPort_->setChecked(value);
}

// The controls are read and the link is updated before Close, which lets other events run.
void FrmOptions::btnOK_Click() {
    link_.SetComPort(SelectedComPort());
    link_.AutoSelectComPort = chkAutoSelectComPort_->isChecked();
    link_.SetLPTPort(SelectedLPTPort());
    Close();
}

void FrmOptions::btnCancel_Click() {
    Close();
}

// Hiding first and processing events lets the windows behind repaint before the modal loop ends.
// OK and Cancel both finish as Accepted, so the result code doesn't tell them apart.
void FrmOptions::Close() {
    hide();
    platform::DoEvents();
    done(QDialog::Accepted);
}

FrmSerialConnect::FrmSerialConnect(QWidget* parent)
    : QDialog(parent), lblConnectStatus_(new QLabel(this)) {
    setObjectName("frmSerialConnect");
    setWindowTitle("Connecting...");
    setModal(true);
    lblConnectStatus_->setObjectName("lblConnectStatus");
    lblConnectStatus_->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblConnectStatus_);
}

void FrmSerialConnect::SetStatus(const std::string& text) {
    lblConnectStatus_->setText(QString::fromStdString(text));
}

std::string FrmSerialConnect::Status() const {
    return lblConnectStatus_->text().toStdString();
}

void FrmSerialConnect::Unload() {
    // Set before closing so that neither override refuses the close; it stays set afterwards.
    unloading_ = true;
    done(QDialog::Accepted);
    hide();
}

void FrmSerialConnect::closeEvent(QCloseEvent* event) {
    if (unloading_ || attempt_over_) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// QDialog's own close handling calls this too, so its condition must match the one in closeEvent.
void FrmSerialConnect::reject() {
    // Escape asks for the same close as the window's close box.
    if (unloading_ || attempt_over_) {
        QDialog::reject();
    }
}

}  // namespace ktv
