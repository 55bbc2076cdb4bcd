// The one service through which the program asks the user or the desktop:
// message boxes with the forms runtime's style and answer numbers, the beep,
// the file and printer dialogs, and opening a document with its program. The
// program runs the Qt service; another can be put in its place
// (testsupport/scripted_dialogs.h answers from a script).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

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

// What a file dialog is asked, in the common dialog's terms.
struct FileDialogRequest {
    bool save = false;         // a Save As dialog, else an Open dialog
    std::string title;         // empty: the dialog's own title
    std::string init_dir;      // the folder shown first
    std::string file_name;     // the name proposed
    std::string filter;        // "Description|patterns|Description|patterns…"
    int32_t filter_index = 1;  // the filter shown first, from 1
    std::string default_ext;   // without the dot
    int32_t flags = 0;         // cdlOFN… below
};
struct FileDialogAnswer {
    bool chosen = false;  // false: cancelled
    std::string file_name;
    int32_t filter_index = 1;
};

// Flags of the file dialogs.
inline constexpr int32_t cdlOFNOverwritePrompt = 0x2;
inline constexpr int32_t cdlOFNHideReadOnly = 0x4;
inline constexpr int32_t cdlOFNHelpButton = 0x10;
inline constexpr int32_t cdlOFNPathMustExist = 0x800;
inline constexpr int32_t cdlOFNFileMustExist = 0x1000;

// A filter text split into its entries; a description without patterns at the
// end is dropped. Patterns are separated by ";".
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};
[[nodiscard]] std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// Orientations and flags of the printer dialog.
inline constexpr int32_t cdlPortrait = 1;
inline constexpr int32_t cdlLandscape = 2;
inline constexpr int32_t cdlPDNoPageNums = 0x8;
inline constexpr int32_t cdlPDPrintSetup = 0x40;
inline constexpr int32_t cdlPDUseDevModeCopies = 0x40000;
inline constexpr int32_t cdlPDDisablePrintToFile = 0x80000;
inline constexpr int32_t cdlPDHidePrintToFile = 0x100000;

struct PrinterDialogRequest {
    std::string title;
    int32_t flags = 0;
    // The orientation the dialog starts from; 0: the printer's own.
    int32_t orientation = 0;
};
struct PrinterDialogAnswer {
    bool chosen = false;  // false: cancelled
    int32_t orientation = cdlPortrait;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the text with the style's buttons and icon and returns the answer.
    // An empty title means the application's title.
    virtual int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) = 0;
    virtual void Beep() = 0;
    virtual FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) = 0;
    // The printer chosen becomes SystemPrinter() for the prints that follow.
    virtual PrinterDialogAnswer ShowPrinterDialog(const PrinterDialogRequest& request) = 0;
    // Opens an existing file (a full path) with the program the desktop has
    // for it; false when nothing would open it.
    virtual bool OpenDocument(const std::string& path) = 0;

private:
    // Tests put their scripted dialogs (testsupport::ScriptedDialogs) in place
    // of the Qt ones through their probe.
    friend struct DialogServiceProbe;
    // Null puts the Qt one back. Not owned.
    static void Use(DialogService* service);
};

// The printer that prints go to, as the last printer dialog left it.
[[nodiscard]] QPrinter& SystemPrinter();

// The program's title, used for message boxes that name none.
void SetApplicationTitle(std::string title);
// The title that a message box shows: its own, or the program's when it
// names none.
[[nodiscard]] std::string MessageBoxTitle(const std::string& title);

// The service in use: the Qt one unless a test has put its own in place.
[[nodiscard]] DialogService& Dialogs();
// Shorthand for Dialogs().MsgBox.
int32_t MsgBox(const std::string& text, int32_t style = vbOKOnly, const std::string& title = {});

// Message boxes on QMessageBox, modal to the active window.
class QtDialogService : public DialogService {
public:
    int32_t MsgBox(const std::string& text, int32_t style, const std::string& title) override;
    void Beep() override;
    FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) override;
    PrinterDialogAnswer ShowPrinterDialog(const PrinterDialogRequest& request) override;
    // Through the desktop's URL opener: the path is one argument of it, never
    // a command line for a shell.
    bool OpenDocument(const std::string& path) override;
};

// How wide a window must be for a window manager to draw its whole title in
// its frame: a window narrower (a small dialog with a long title) would have
// it cut short.
[[nodiscard]] int TitleRoom(const QWidget& window);

}  // namespace platform
