// The windows of transfers: the one progress dialog, the check-box transfer
// dialog, and the window that waits while the user data go to or come from the
// card in the card reader.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "program/link/card_user_data.h"
#include "program/link/progress_dialog.h"
#include "program/link/transfer_options.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace platform {
class Timer;
}

namespace ktv {

// Seconds since midnight, by the system's clock.
[[nodiscard]] double SecondsSinceMidnight();

// frmProgress: the bar, the elapsed and remaining times and the Cancel button
// over the progress model.
class FrmProgress : public QDialog {
public:
    // `cancel` is the transfer engine's cancel; `clock` the time of day.
    FrmProgress(std::function<void()> cancel, ProgressModel::Clock clock = SecondsSinceMidnight,
                QWidget* parent = nullptr);
    ~FrmProgress() override;

    // The caption and whether Cancel shows, before the dialog is shown.
    void Prepare(const std::string& caption, bool can_cancel);
    void InitProgress();
    // Marks the dialog shown (the opener then shows it modally).
    void Showing();
    void ProgressMade(float percent);
    void btnCancel_Click();
    void tmrTimeout_Timer();

    [[nodiscard]] ProgressModel& Model() { return model_; }
    [[nodiscard]] QProgressBar* barProgress() const { return barProgress_; }
    [[nodiscard]] QLabel* lblTimeElapsed() const { return lblTimeElapsed_; }
    [[nodiscard]] QLabel* lblTimeLeft() const { return lblTimeLeft_; }
    [[nodiscard]] QPushButton* btnCancel() const { return btnCancel_; }
    [[nodiscard]] platform::Timer* tmrTimeout() const { return tmrTimeout_; }
    // Runs when the dialog closes (its modal wait ends).
    std::function<void()> Closed;
    // True while the link speaks the older protocol: each activation starts
    // the clock again.
    std::function<bool()> OlderProtocol;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();
    void CloseByModel();

    ProgressModel model_;
    QProgressBar* barProgress_;
    QLabel* lbl0_;
    QLabel* lbl100_;
    QLabel* lblTimeElapsed_;
    QLabel* lblTimeLeft_;
    QPushButton* btnCancel_;
    platform::Timer* tmrTimeout_;
    bool closing_ = false;
};

// frmDravoTransfer: one check box per kind and the two commands.
class FrmDravoTransfer : public QDialog {
public:
    struct Commands {
        std::function<void()> Activate;  // the options' limits re-applied
        std::function<void()> Download;
        std::function<void()> Upload;
    };
    FrmDravoTransfer(TransferOptions& options, Commands commands, QWidget* parent = nullptr);

    void btnDownload_Click();
    void btnUpload_Click();
    // The user closed it with the close box: it is to be unloaded.
    [[nodiscard]] bool Unloaded() const { return unloaded_; }

    [[nodiscard]] QCheckBox* chkWaypoints() const { return checks_[0]; }
    [[nodiscard]] QCheckBox* chkRoutes() const { return checks_[1]; }
    [[nodiscard]] QCheckBox* chkIcons() const { return checks_[2]; }
    [[nodiscard]] QCheckBox* chkTrails() const { return checks_[3]; }
    [[nodiscard]] QPushButton* btnDownload() const { return btnDownload_; }
    [[nodiscard]] QPushButton* btnUpload() const { return btnUpload_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void LoadChoices();
    void StoreChoices();

    TransferOptions& options_;
    Commands commands_;
    QGroupBox* fraItems_;
    QCheckBox* checks_[4];
    QPushButton* btnDownload_;
    QPushButton* btnUpload_;
    bool unloaded_ = false;
};

// frmTransferUserData ("Transfering Data"): one progress bar while the card's
// user data load or save; it cannot be closed while it waits.
class FrmTransferUserData : public QDialog {
public:
    // `modal` shows the window and waits until it is hidden again.
    FrmTransferUserData(LinkControl& control, std::function<bool()> lpt_port_open,
                        std::function<void(QWidget&)> modal, QWidget* parent = nullptr);
    ~FrmTransferUserData() override;

    void LoadData() { model_.LoadData(); }
    void SaveData() { model_.SaveData(); }
    [[nodiscard]] CardUserData& Model() { return model_; }
    [[nodiscard]] QProgressBar* barPercent() const { return barPercent_; }
    [[nodiscard]] platform::Timer* tmrTimeout() const { return tmrTimeout_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QProgressBar* barPercent_;
    platform::Timer* tmrTimeout_;
    CardUserData model_;
};

}  // namespace ktv
