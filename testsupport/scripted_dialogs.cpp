/*
 * Records each dialog call in a public list, then answers it from the front of the queue for its
 * kind. Message boxes, file dialogs and printer dialogs have separate queues, so only the order
 * within one kind matters. An empty queue gives a default at once, so no call waits for a user.
 */
#include "testsupport/scripted_dialogs.h"

namespace platform {

// The one way in to the dialog service.
struct DialogServiceProbe {
    static void Use(DialogService* service) { DialogService::Use(service); }
};

}  // namespace platform

namespace testsupport {
namespace {

int32_t FirstButtonAnswer(int32_t style) {
    // The low three bits of the style choose the button set; higher bits carry icon and other
    // flags. Style 36 is 32 + 4, so the mask leaves 4, vbYesNo, and the answer is vbYes.
    switch (style & 7) {
        case platform::vbAbortRetryIgnore:
            return platform::vbAbort;
        case platform::vbYesNoCancel:
        case platform::vbYesNo:
            return platform::vbYes;
        case platform::vbRetryCancel:
            return platform::vbRetry;
        default:
            return platform::vbOK;
    }
}

}  // namespace

ScriptedDialogs::ScriptedDialogs() {
    platform::DialogServiceProbe::Use(this);
}
ScriptedDialogs::~ScriptedDialogs() {
    // Hands over null, not the service in use before, which this class does not keep.
    platform::DialogServiceProbe::Use(nullptr);
}

void ScriptedDialogs::ChooseFile(std::string name, int32_t filter_index) {
    files_.push_back({true, std::move(name), filter_index});
}

platform::FileDialogAnswer ScriptedDialogs::ShowFileDialog(const platform::FileDialogRequest& request) {
    file_dialogs.push_back(request);
    if (files_.empty()) {
        return {};
    }
    platform::FileDialogAnswer answer = files_.front();
    files_.pop_front();
    if (answer.chosen && answer.filter_index == 0) {
        answer.filter_index = request.filter_index;
    }
    return answer;
}

platform::PrinterDialogAnswer ScriptedDialogs::ShowPrinterDialog(const platform::PrinterDialogRequest& request) {
    printer_dialogs.push_back(request);
    if (printers_.empty()) {
        return {false, request.orientation};
    }
    platform::PrinterDialogAnswer answer = printers_.front();
    printers_.pop_front();
    // CancelPrinter queues an empty answer, so the orientation comes from the request, just as
    // when the queue is empty.
    if (!answer.chosen) {
        answer.orientation = request.orientation;
    }
    return answer;
}

bool ScriptedDialogs::OpenDocument(const std::string& path) {
    documents.push_back(path);
    return open_documents;
}

int32_t ScriptedDialogs::MsgBox(const std::string& text, int32_t style, const std::string& title) {
    asked.push_back({text, style, platform::MessageBoxTitle(title)});
    if (answers_.empty()) {
        return FirstButtonAnswer(style);
    }
    const int32_t answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace testsupport
