// The splash window shown while the program comes up, the about box, the
// credits and the status window of a custom-map save.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>

class QPushButton;

namespace platform {
class Timer;
}

namespace ktv {

// A label that answers a click.
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class FrmSplash : public QWidget {
public:
    explicit FrmSplash(QWidget* owner = nullptr);
    // Shows the next animation image; the timer runs it every 300 ms.
    void tmrLoading_Timer();

private:
    QLabel* picLoading_;
    platform::Timer* tmrLoading_;
    int frame_counter_ = 0;
};

class FrmCredits;

class FrmAbout : public QDialog {
public:
    explicit FrmAbout(QWidget* parent = nullptr);
    ~FrmAbout() override;
    void Label1_Click();

private:
    FrmCredits* credits_ = nullptr;
};

// Help › About: the about box, modal for `owner` but without a loop of its
// own, so that it may make way for the credits and come back; it goes when it
// is closed.
FrmAbout* ShowAbout(QWidget* owner);

class FrmCredits : public QDialog {
public:
    explicit FrmCredits(FrmAbout* about);
    void cmdOK_Click();

private:
    FrmAbout* about_;
};

class FrmMMCSaveStatus : public QDialog {
public:
    explicit FrmMMCSaveStatus(QWidget* parent = nullptr);
    void SetStatusText(const std::string& text);

private:
    QLabel* lblStatus_;
};

}  // namespace ktv
