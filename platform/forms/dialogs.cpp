#include "platform/forms/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

std::string g_title;
DialogService* g_service = nullptr;

QtDialogService& TheQtService() {
    static QtDialogService service;
    return service;
}

int32_t FirstButtonAnswer(int32_t style) {
    switch (style & 7) {
        case vbAbortRetryIgnore:
            return vbAbort;
        case vbYesNoCancel:
        case vbYesNo:
            return vbYes;
        case vbRetryCancel:
            return vbRetry;
        default:
            return vbOK;
    }
}

}  // namespace

void SetApplicationTitle(std::string title) {
    g_title = std::move(title);
}
const std::string& ApplicationTitle() {
    return g_title;
}

DialogService& Dialogs() {
    return g_service != nullptr ? *g_service : TheQtService();
}
void SetDialogs(DialogService* service) {
    g_service = service;
}

int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) {
    return Dialogs().MsgBox(text, style, title);
}

int32_t QtDialogService::MsgBox(const std::string& text, int32_t style, const std::string& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName("MsgBox");
    box.setWindowTitle(QString::fromStdString(title.empty() ? g_title : title));
    box.setText(QString::fromStdString(text));
    switch (style & 0x70) {
        case vbCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case vbQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case vbExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case vbInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int32_t answer;
    };
    std::vector<Button> buttons;
    switch (style & 7) {
        case vbOKCancel:
            buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
            break;
        case vbAbortRetryIgnore:
            buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
            break;
        case vbYesNoCancel:
            buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
            break;
        case vbYesNo:
            buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
            break;
        case vbRetryCancel:
            buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
            break;
        default:
            buttons = {{QMessageBox::Ok, vbOK}};
            break;
    }
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) {
        all |= b.button;
    }
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().button);
    const int shown = box.exec();
    for (const Button& b : buttons) {
        if (shown == b.button) {
            return b.answer;
        }
    }
    // Closed from its frame: the cancel answer where there is one.
    return (all & QMessageBox::Cancel) ? vbCancel : buttons.front().answer;
}

void QtDialogService::Beep() {
    QApplication::beep();
}

ScriptedDialogs::ScriptedDialogs() {
    SetDialogs(this);
}
ScriptedDialogs::~ScriptedDialogs() {
    SetDialogs(nullptr);
}

int32_t ScriptedDialogs::MsgBox(const std::string& text, int32_t style, const std::string& title) {
    asked.push_back({text, style, title.empty() ? g_title : title});
    if (answers_.empty()) {
        return FirstButtonAnswer(style);
    }
    const int32_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace platform
