/*
 * Shows how transfers are going and passes the user's clicks on, leaving the transfer itself to
 * the models and functions handed in. The progress window copies its bar value and texts from a
 * ProgressModel after each step; closes asked for by the model, by the user or by reaching 100
 * percent meet in one routine guarded by a flag. The check-box window turns TransferOptions into
 * four boxes and back, then runs the command behind the pressed button. The user data window
 * carries out its card model's calls on a bar and a timer, and the user cannot close it.
 */
#include "program/shell/transfer_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <cmath>

#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"

namespace ktv {

// An hour and 250 ms into the day gives 3600250 / 1000.0 = 3600.25. The count falls back to 0 at
// midnight, so a later reading can be smaller than an earlier one.
double SecondsSinceMidnight() {
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

// ---- frmProgress

FrmProgress::FrmProgress(std::function<void()> cancel, ProgressModel::Clock clock, QWidget* parent)
    : QDialog(parent),
      model_(std::move(clock), {std::move(cancel), [] { platform::Dialogs().Beep(); }, [this] { CloseByModel(); }}),
      barProgress_(new QProgressBar(this)),
      lbl0_(new QLabel("0%", this)),
      lbl100_(new QLabel("100%", this)),
      lblTimeElapsed_(new QLabel(this)),
      lblTimeLeft_(new QLabel(this)),
      btnCancel_(new QPushButton("Cancel", this)),
      tmrTimeout_(new platform::Timer(this, "tmrTimeout", 1010, true)) {
    setObjectName("frmProgress");
    barProgress_->setObjectName("barProgress");
    barProgress_->setRange(0, 100);
    barProgress_->setTextVisible(false);
    lbl0_->setObjectName("lbl0");
    lbl100_->setObjectName("lbl100");
    lblTimeElapsed_->setObjectName("lblTimeElapsed");
    lblTimeLeft_->setObjectName("lblTimeLeft");
    // Room for the longest texts ("2 Hours 59 Minutes 59 Seconds Remaining"),
    // so that a changing text never waits for a new layout.
    lblTimeElapsed_->setMinimumWidth(250);
    lblTimeLeft_->setMinimumWidth(250);
    lblTimeLeft_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnCancel_->setObjectName("btnCancel");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(lbl0_);
    bar->addWidget(barProgress_, 1);
    bar->addWidget(lbl100_);
    layout->addLayout(bar);
    auto* times = new QHBoxLayout;
    times->addWidget(lblTimeElapsed_, 1);
    times->addWidget(lblTimeLeft_, 1);
    layout->addLayout(times);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    tmrTimeout_->OnTimer = [this] { tmrTimeout_Timer(); };
}

FrmProgress::~FrmProgress() = default;

// Clearing closing_ arms CloseByModel again: left set by the last transfer, it would make the next
// close return at once, without hiding the window or running Closed.
void FrmProgress::Prepare(const std::string& caption, bool can_cancel) {
    closing_ = false;
    model_.Caption = caption;
    model_.CancelVisible = can_cancel;
    setWindowTitle(QString::fromStdString(caption));
    btnCancel_->setVisible(can_cancel);
}

void FrmProgress::InitProgress() {
    model_.InitProgress();
    // A new showing starts the clock with the design values.
    tmrTimeout_->SetInterval(1010);
    // Switched on before Refresh, which switches it off again if the model's TimeoutRunning is
    // false.
    tmrTimeout_->SetEnabled(true);
    Refresh();
}

// From here until the close, closeEvent takes a close for the user's and puts it to the model.
// While Visible is false it lets the close through unasked.
void FrmProgress::Showing() {
    model_.Visible = true;
    closing_ = false;
}

void FrmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // This runs on top of the InitProgress the opener has already made. An unset OlderProtocol
    // counts as false.
    if (OlderProtocol && OlderProtocol()) {
        InitProgress();
    }
}

void FrmProgress::Refresh() {
    // Rounded to the nearest whole percent, halves upwards: 33.4 shows as 33 and 33.5 as 34.
    // QProgressBar ignores a value outside its range of 0 to 100 and keeps the old one.
    barProgress_->setValue(static_cast<int>(std::lround(static_cast<double>(model_.Value))));
    lblTimeElapsed_->setText(QString::fromStdString(model_.lblTimeElapsed));
    lblTimeLeft_->setText(QString::fromStdString(model_.lblTimeLeft));
    // Only ever stops the timer; starting it is left to InitProgress.
    if (!model_.TimeoutRunning) {
        tmrTimeout_->SetEnabled(false);
    }
}

void FrmProgress::ProgressMade(float percent) {
    model_.ProgressMade(percent);
    // At 100 or more the window closes instead of being redrawn. If the model's own ProgressMade
    // has closed it already, closing_ is set and the CloseByModel below does nothing more.
    if (percent >= 100) {
        // Also a dialog not yet shown: its pending showing is dropped.
        model_.Visible = false;
        tmrTimeout_->SetEnabled(false);
        CloseByModel();
        return;
    }
    Refresh();
}

void FrmProgress::btnCancel_Click() {
    model_.btnCancel_Click();
    // The model handles the cancel first; after that no more ticks are wanted, whether or not the
    // window is still open.
    tmrTimeout_->SetEnabled(false);
}

void FrmProgress::tmrTimeout_Timer() {
    model_.tmrTimeout_Timer();
    Refresh();
}

// Closes once per showing, whoever asks. The flag is set before hide() and Closed, so a further
// close asked for from inside either of them returns at the top, and Closed does not run twice.
void FrmProgress::CloseByModel() {
    if (closing_) {
        return;
    }
    closing_ = true;
    model_.Visible = false;
    tmrTimeout_->SetEnabled(false);
    hide();
    if (Closed) {
        Closed();
    }
}

void FrmProgress::closeEvent(QCloseEvent* event) {
    if (closing_ || !model_.Visible) {
        QDialog::closeEvent(event);
        return;
    }
    // The user's close box: refused while Cancel is hidden, a cancel otherwise.
    if (model_.Form_QueryUnload(0)) {
        event->ignore();
        return;
    }
    // The event is refused here too, because CloseByModel hides the window itself. If the model
    // has already closed it while answering, that call returns at once.
    event->ignore();
    tmrTimeout_->SetEnabled(false);
    CloseByModel();
}

// QDialog's own reject would hide the window without asking the model and without running Closed.
void FrmProgress::reject() {
    // Escape asks for the same close as the close box.
    close();
}

// ---- frmDravoTransfer

FrmDravoTransfer::FrmDravoTransfer(TransferOptions& options, Commands commands, QWidget* parent)
    : QDialog(parent),
      options_(options),
      commands_(std::move(commands)),
      fraItems_(new QGroupBox("Transfer Items", this)),
      checks_{new QCheckBox("Waypoints", fraItems_), new QCheckBox("Routes", fraItems_),
              new QCheckBox("Icons", fraItems_), new QCheckBox("Trails", fraItems_)},
      btnDownload_(new QPushButton("Download from Unit", this)),
      btnUpload_(new QPushButton("Upload to Unit", this)) {
    setObjectName("frmDravoTransfer");
    setWindowTitle("Transfer Data");
    fraItems_->setObjectName("fraItems");
    // These names, the rows and columns below and TransferChecks share one index order: waypoints,
    // routes, icons, trails. Index 2, icons, lands in row 0, column 1. A change of order must be
    // made in all of them.
    const char* const names[] = {"chkWaypoints", "chkRoutes", "chkIcons", "chkTrails"};
    auto* grid = new QGridLayout(fraItems_);
    // Waypoints above routes, icons above trails.
    const int rows[] = {0, 1, 0, 1};
    const int columns[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        checks_[i]->setObjectName(names[i]);
        grid->addWidget(checks_[i], rows[i], columns[i]);
    }
    btnDownload_->setObjectName("btnDownload");
    btnUpload_->setObjectName("btnUpload");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraItems_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDownload_);
    buttons->addWidget(btnUpload_);
    layout->addLayout(buttons);
    QObject::connect(btnDownload_, &QPushButton::clicked, this, [this] { btnDownload_Click(); });
    QObject::connect(btnUpload_, &QPushButton::clicked, this, [this] { btnUpload_Click(); });
    LoadChoices();
}

void FrmDravoTransfer::LoadChoices() {
    // The namespace is spelled out because the member function of the same name hides the free
    // one. It runs from the constructor only, so a window that is hidden and shown again keeps its
    // boxes as they were.
    const TransferChecks checks = ::ktv::LoadChoices(options_);
    for (size_t i = 0; i < 4; ++i) {
        checks_[i]->setChecked(checks.checked[i]);
    }
}

void FrmDravoTransfer::StoreChoices() {
    TransferChecks checks;
    for (size_t i = 0; i < 4; ++i) {
        checks.checked[i] = checks_[i]->isChecked();
    }
    ::ktv::StoreChoices(checks, options_);
}

void FrmDravoTransfer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (commands_.Activate) {
        commands_.Activate();
    }
}

// Hidden first, so the window is gone while the command works. The boxes go into the options
// before the command is called, so that it finds the present choices.
void FrmDravoTransfer::btnDownload_Click() {
    hide();
    StoreChoices();
    if (commands_.Download) {
        commands_.Download();
    }
}

void FrmDravoTransfer::btnUpload_Click() {
    hide();
    StoreChoices();
    if (commands_.Upload) {
        commands_.Upload();
    }
}

// Only marks the window as finished; its owner sees the mark through Unloaded() and destroys it.
// The two buttons hide the window without the mark, so it is then kept.
void FrmDravoTransfer::closeEvent(QCloseEvent* event) {
    unloaded_ = true;
    QDialog::closeEvent(event);
}

void FrmDravoTransfer::reject() {
    unloaded_ = true;
    QDialog::reject();
}

// ---- frmTransferUserData

FrmTransferUserData::FrmTransferUserData(LinkControl& control, std::function<bool()> lpt_port_open,
                                         std::function<void(QWidget&)> modal, QWidget* parent)
    : QDialog(parent),
      barPercent_(new QProgressBar(this)),
      tmrTimeout_(new platform::Timer(this, "tmrTimeout", 0, false)),
      model_(control, {[this, modal = std::move(modal)] { modal(*this); }, [this] { hide(); },
                       [this](int16_t percent) { barPercent_->setValue(percent); },
                       [](const std::string& text) { platform::MsgBox(text, platform::vbInformation, ""); },
                       std::move(lpt_port_open),
                       [this](int32_t ms) {
                           // The model sets the wait in milliseconds, and 0 or less stops the
                           // timer: 500 gives a running timer, 0 a stopped one.
                           tmrTimeout_->SetInterval(ms);
                           tmrTimeout_->SetEnabled(ms > 0);
                       }}) {
    setObjectName("frmTransferUserData");
    setWindowTitle("Transfering Data");
    barPercent_->setObjectName("barPercent");
    barPercent_->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(barPercent_);
    setMinimumWidth(320);
    tmrTimeout_->OnTimer = [this] { model_.tmrTimeout_Timer(); };
}

FrmTransferUserData::~FrmTransferUserData() = default;

void FrmTransferUserData::closeEvent(QCloseEvent* event) {
    // The window waits for the control; only its end (or giving up) closes it.
    event->ignore();
}

// Left empty so that Escape does nothing; QDialog's version would hide the window and end the
// modal wait early.
void FrmTransferUserData::reject() {}

}  // namespace ktv
