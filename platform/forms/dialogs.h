// The one service through which the program asks the user: message boxes with
// the forms runtime's style and answer numbers, and the beep. The program runs
// the Qt service; tests put a scripted one in its place and read what was asked.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform {

// Buttons (the low bits of a style).
inline constexpr int32_t vbOKOnly = 0;
inline constexpr int32_t vbOKCancel = 1;
inline constexpr int32_t vbAbortRetryIgnore = 2;
inline constexpr int32_t vbYesNoCancel = 3;
inline constexpr int32_t vbYesNo = 4;
inline constexpr int32_t vbRetryCancel = 5;
// Icons.
inline constexpr int32_t vbCritical = 16;
inline constexpr int32_t vbQuestion = 32;
inline constexpr int32_t vbExclamation = 48;
inline constexpr int32_t vbInformation = 64;
// Answers.
inline constexpr int32_t vbOK = 1;
inline constexpr int32_t vbCancel = 2;
inline constexpr int32_t vbAbort = 3;
inline constexpr int32_t vbRetry = 4;
inline constexpr int32_t vbIgnore = 5;
inline constexpr int32_t vbYes = 6;
inline constexpr int32_t vbNo = 7;

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the text with the style's buttons and icon and returns the answer.
    // An empty title means the application's title.
    virtual int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) = 0;
    virtual void Beep() = 0;
};

// The program's title, used for message boxes that name none.
void SetApplicationTitle(std::string title);
[[nodiscard]] const std::string& ApplicationTitle();

// The service in use: the Qt one unless SetDialogs has put another in place
// (null puts the Qt one back). Not owned.
[[nodiscard]] DialogService& Dialogs();
void SetDialogs(DialogService* service);
// Shorthand for Dialogs().MsgBox.
int32_t MsgBox(const std::string& text, int32_t style = vbOKOnly, const std::string& title = {});

// Message boxes on QMessageBox, modal to the active window.
class QtDialogService : public DialogService {
public:
    int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) override;
    void Beep() override;
};

// Answers from a script, in order; every box asked is kept. A box asked with
// no answer left gets the first button's answer (OK, Abort, Yes or Retry).
class ScriptedDialogs : public DialogService {
public:
    struct Asked {
        std::string text;
        int32_t style = 0;
        std::string title;  // as shown: the application title when none was given
    };
    ScriptedDialogs();            // puts itself in place
    ~ScriptedDialogs() override;  // puts the Qt service back
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void Answer(int32_t answer) { answers_.push_back(answer); }
    int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) override;
    void Beep() override { ++beeps; }

    std::vector<Asked> asked;
    int beeps = 0;

private:
    std::deque<int32_t> answers_;
};

}  // namespace platform
