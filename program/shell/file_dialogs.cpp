// The file dialog on Qt.
#include "program/shell/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace ktv {

std::optional<std::string> QtFileDialogs::Show(const FileDialogRequest& request) {
    // "Text|pattern|Text|pattern" becomes Qt's "Text (pattern);;Text (pattern)".
    const QStringList parts = QString::fromStdString(request.Filter).split('|');
    QStringList filters;
    // Takes the pieces in pairs; a text left without a pattern is dropped, and an empty filter
    // gives no pairs at all.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Cuts a pattern already shown in the text, so that "Maps (*.qmp)|*.qmp" gives "Maps
        // (*.qmp)" and not the pattern twice.
        filters << parts[i].section(" (", 0, 0) + " (" + parts[i + 1] + ")";
    }
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's option is the reverse of the flag: it is on when the request does not ask for the
    // overwrite prompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.Flags & cdlOFNOverwritePrompt) == 0);
    dialog.setDirectory(QString::fromStdString(request.InitDir));
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1; an index outside the list leaves Qt's own choice.
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    }
    dialog.selectFile(QString::fromStdString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace ktv
