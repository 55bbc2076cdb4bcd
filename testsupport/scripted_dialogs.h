// The program's dialog service for tests: message boxes, file and printer
// dialogs answered from a script, and every one of them kept, as is every
// document the program asks the desktop to open.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/forms/dialogs.h"

namespace testsupport {

// Answers from a script, in order; every box asked is kept. A box asked with
// no answer left gets the first button's answer (OK, Abort, Yes or Retry); a
// file or printer dialog with no answer left is cancelled. Documents are not
// opened, only kept, and count as opened unless `open_documents` is false.
// Puts itself in place of the program's service while it lives.
class ScriptedDialogs : public platform::DialogService {
public:
    struct Asked {
        std::string text;
        int32_t style = 0;
        std::string title;  // as shown: the application title when none was given
    };
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void Answer(int32_t answer) { answers_.push_back(answer); }
    // The next file dialog: the name the user picks (and the filter shown
    // then; 0 keeps the one asked), or a cancel.
    void ChooseFile(std::string name, int32_t filter_index = 0);
    void CancelFile() { files_.push_back({}); }
    void ChoosePrinter(int32_t orientation) { printers_.push_back({true, orientation}); }
    void CancelPrinter() { printers_.push_back({}); }
    // Drops the answers not yet taken: a test that starts again from a
    // fresh state (a stateful test's next sequence) leaves none of a sequence
    // that stopped half way to the next.
    void ForgetAnswers() {
        answers_.clear();
        files_.clear();
        printers_.clear();
    }

    int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) override;
    void Beep() override { ++beeps; }
    platform::FileDialogAnswer ShowFileDialog(const platform::FileDialogRequest& request) override;
    platform::PrinterDialogAnswer ShowPrinterDialog(const platform::PrinterDialogRequest& request) override;
    bool OpenDocument(const std::string& path) override;

    std::vector<Asked> asked;
    // The texts of the boxes asked, one a line: what a failed check shows.
    [[nodiscard]] std::string AskedTexts() const {
        std::string texts;
        for (const Asked& box : asked) {
            texts += box.text + "\n";
        }
        return texts;
    }
    int beeps = 0;
    std::vector<platform::FileDialogRequest> file_dialogs;
    std::vector<platform::PrinterDialogRequest> printer_dialogs;
    std::vector<std::string> documents;
    bool open_documents = true;

private:
    std::deque<int32_t> answers_;
    std::deque<platform::FileDialogAnswer> files_;
    std::deque<platform::PrinterDialogAnswer> printers_;
};

}  // namespace testsupport
