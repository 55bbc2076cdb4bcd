/*
 * Holds the dialog service in use and its Qt implementation. Callers go through Dialogs(), which
 * picks the service put in place by Use or else the Qt one, and the Qt service translates style
 * numbers, flags and filter texts into Qt's terms and the user's choice back again. The
 * application title, the service pointer and the printer are shared by the whole process and have
 * no lock. The printer keeps what an accepted printer dialog set, so later prints and dialogs
 * start from it.
 */
#include "platform/forms/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace platform {
namespace {

std::string g_title;
DialogService* g_service = nullptr;

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
QtDialogService& TheQtService() {
    static QtDialogService service;
    return service;
}

// The pieces between the separators, empty ones included.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The loop ends with the piece after the last separator, so n separators give n + 1 pieces,
    // and an empty text gives one empty piece.
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A filter entry as Qt's file dialog reads it: the description without its
// own "(…)" list, then the patterns in brackets. "*.*" means every file here,
// dotted or not, and patterns match either case, as the system the filter
// texts were written for did.
QString QtNameFilter(const FileFilter& filter) {
    QString description = QString::fromStdString(filter.description).trimmed();
    // "Pictures (*.BMP)" with the pattern "*.BMP" becomes "Pictures (*.BMP *.bmp)": the list in
    // the description is cut off and rebuilt from the patterns. A bracket at the very start stays,
    // as cutting there would leave no description.
    const qsizetype open = description.lastIndexOf('(');
    if (open > 0 && description.endsWith(')')) {
        description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const std::string& p : filter.patterns) {
        const QString pattern = QString::fromStdString(p).trimmed();
        if (pattern.isEmpty()) {
            continue;
        }
        if (pattern == "*.*") {
            patterns << "*";
            continue;
        }
        patterns << pattern;
        if (pattern.toLower() != pattern) {
            patterns << pattern.toLower();
        }
    }
    return description + " (" + patterns.join(' ') + ")";
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
    const std::vector<std::string> parts = SplitAt(filter, '|');
    std::vector<FileFilter> filters;
    // Parts are taken in pairs. "Text|*.txt;*.log|All" has three parts and gives one entry with
    // two patterns, while an empty filter has a single part and gives no entries.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter entry{parts[i], {}};
        for (std::string& pattern : SplitAt(parts[i + 1], ';')) {
            if (!pattern.empty()) {
                entry.patterns.push_back(std::move(pattern));
            }
        }
        filters.push_back(std::move(entry));
    }
    return filters;
}

QPrinter& SystemPrinter() {
    // Made on first use, after the application object exists.
    static QPrinter printer;
    return printer;
}

void SetApplicationTitle(std::string title) {
    g_title = std::move(title);
}
std::string MessageBoxTitle(const std::string& title) {
    return title.empty() ? g_title : title;
}

// Looked up at each call, so a service put in place by Use serves the next call at once.
DialogService& Dialogs() {
    return g_service != nullptr ? *g_service : TheQtService();
}
void DialogService::Use(DialogService* service) {
    g_service = service;
}

int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) {
    return Dialogs().MsgBox(text, style, title);
}

int32_t QtDialogService::MsgBox(const std::string& text, int32_t style, const std::string& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName("MsgBox");
    box.setWindowTitle(QString::fromStdString(MessageBoxTitle(title)));
    box.setText(QString::fromStdString(text));
    // A style packs the icon in bits 4 to 6 and the buttons in bits 0 to 2. For vbYesNo +
    // vbQuestion, 36, the mask 0x70 leaves 32 and the mask 7 leaves 4. Bits outside both masks are
    // ignored.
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
    // The pairs serve twice: they tell Qt which buttons to show and then turn the one pressed into
    // its answer number. A button value without a case gets OK alone, so the list is not empty and
    // front() below is valid.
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
    // The first button listed is the default one: Yes for vbYesNo, Abort for vbAbortRetryIgnore.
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

FileDialogAnswer QtDialogService::ShowFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("CommonDialog");
    if (!request.title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(request.title));
    }
    dialog.setDirectory(QString::fromStdString(request.init_dir));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Only an Open dialog can insist on an existing file; a Save As dialog must accept a new name
    // whatever the flags say.
    dialog.setFileMode(!request.save && (request.flags & cdlOFNFileMustExist) != 0 ? QFileDialog::ExistingFile
                                                                                  : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so a missing flag has to switch the question
    // off.
    if ((request.flags & cdlOFNOverwritePrompt) == 0) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (request.save) {
        dialog.setDefaultSuffix(QString::fromStdString(request.default_ext));
    }
    QStringList filters;
    for (const FileFilter& f : ParseFileFilter(request.filter)) {
        filters << QtNameFilter(f);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The request counts filters from 1 and the list from 0. With three filters, an index of 0
        // selects position 0 and an index of 5 selects position 2. The check for an empty list
        // keeps the upper bound from falling below the lower one, which clamp does not allow.
        const qsizetype shown = std::clamp<qsizetype>(request.filter_index, 1, filters.size()) - 1;
        dialog.selectNameFilter(filters[shown]);
    }
    if (!request.file_name.empty()) {
        dialog.selectFile(QString::fromStdString(request.file_name));
    }
    FileDialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return answer;
    }
    answer.chosen = true;
    answer.file_name = dialog.selectedFiles().front().toStdString();
    // The selected filter is found again by its text, so of two entries with the same text the
    // first one's number is returned. Where the text is not in the list, as when no filters were
    // given, the request's index goes back unchanged.
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    answer.filter_index = index >= 0 ? static_cast<int32_t>(index) + 1 : request.filter_index;
    return answer;
}

PrinterDialogAnswer QtDialogService::ShowPrinterDialog(const PrinterDialogRequest& request) {
    QPrinter& printer = SystemPrinter();
    // The dialog starts from the orientation asked for; a cancel leaves the
    // printer as it was.
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    // Set before the dialog is built on the printer; a value other than these two keeps the
    // printer's own orientation.
    if (request.orientation == cdlLandscape || request.orientation == cdlPortrait) {
        printer.setPageOrientation(request.orientation == cdlLandscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
    }
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setObjectName("CommonDialog");
    if (!request.title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(request.title));
    }
    QAbstractPrintDialog::PrintDialogOptions options = dialog.options();
    if ((request.flags & cdlPDNoPageNums) != 0) {
        options &= ~QAbstractPrintDialog::PrintPageRange;
    }
    // Qt can only leave the choice out, so disabling and hiding it come to the same.
    if ((request.flags & (cdlPDDisablePrintToFile | cdlPDHidePrintToFile)) != 0) {
        options &= ~QAbstractPrintDialog::PrintToFile;
    }
    dialog.setOptions(options);
    PrinterDialogAnswer answer;
    // A cancelled answer still carries an orientation: the printer's from before the request
    // changed it.
    answer.orientation = before == QPageLayout::Landscape ? cdlLandscape : cdlPortrait;
    if (dialog.exec() != QDialog::Accepted) {
        printer.setPageOrientation(before);
        return answer;
    }
    answer.chosen = true;
    // Read back from the printer, because the user may have changed the orientation in the dialog.
    answer.orientation =
        printer.pageLayout().orientation() == QPageLayout::Landscape ? cdlLandscape : cdlPortrait;
    return answer;
}

bool QtDialogService::OpenDocument(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

int TitleRoom(const QWidget& window) {
    // A window manager draws the title in a type of its own, often bold and
    // larger than the window's, beside as many as five buttons (icon, shade,
    // minimize, maximize, close) with room around each: as wide as the title
    // in bold type a fifth larger than the window's own, beside six title
    // bars' heights.
    QFont title_type = window.font();
    title_type.setBold(true);
    // A 10-point window font is measured at 12 points, and title bars 24 pixels high add 144
    // pixels to the text's width.
    title_type.setPointSizeF(title_type.pointSizeF() * 1.2);
    return QFontMetrics(title_type).horizontalAdvance(window.windowTitle()) +
           6 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

}  // namespace platform
