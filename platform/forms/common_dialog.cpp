/*
 * Packs the control's properties into a request, hands it to the dialog service in use and writes
 * the answer back only after a choice.
 */
#include "platform/forms/common_dialog.h"

namespace platform {
namespace {

// Where the file name begins in a path: 5 for "/a.b/report", 0 for a path without a slash.
size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

CommonDialog::CommonDialog(QObject* parent, const QString& name) : QObject(parent) {
    setObjectName(name);
}

bool CommonDialog::ShowOpen() {
    return ShowFile(false);
}

bool CommonDialog::ShowSave() {
    return ShowFile(true);
}

bool CommonDialog::ShowFile(bool save) {
    FileDialogRequest request;
    request.save = save;
    request.title = DialogTitle;
    request.init_dir = InitDir;
    request.file_name = FileName;
    request.filter = Filter;
    request.filter_index = FilterIndex;
    request.default_ext = DefaultExt;
    request.flags = Flags;
    FileDialogAnswer answer = Dialogs().ShowFileDialog(request);
    if (!answer.chosen || answer.file_name.empty()) {
        return false;
    }
    std::string name = std::move(answer.file_name);
    // The dot is looked for in the name alone, since a folder may hold one: with "txt",
    // "/v1.2/notes" becomes "/v1.2/notes.txt".
    if (save && !DefaultExt.empty() && name.find('.', NameStart(name)) == std::string::npos) {
        name += "." + DefaultExt;
    }
    FileName = std::move(name);
    FilterIndex = answer.filter_index;
    return true;
}

bool CommonDialog::ShowPrinter() {
    const PrinterDialogAnswer answer = Dialogs().ShowPrinterDialog({DialogTitle, Flags, Orientation});
    if (!answer.chosen) {
        return false;
    }
    // An answer other than landscape counts as portrait.
    Orientation = answer.orientation == cdlLandscape ? cdlLandscape : cdlPortrait;
    return true;
}

}  // namespace platform
