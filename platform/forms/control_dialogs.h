// The dialogs that a loaded control carries in its resources (its About box,
// its property page), shown in Qt: the template's caption, its lines of text,
// its icon and its buttons, modal over the host program's window.
#pragma once

#include <cstdint>

class QWidget;

namespace platform {

struct DialogTemplate;

// Shows the dialog modally over `owner` (over the whole program when there is
// none) and returns the answer of the button that closed it; IDCANCEL when it
// was closed otherwise (its close box, Escape). The dialog is named
// "dlgControl" followed by its resource number, its texts "lblText0", … and
// its buttons "cmdButton0", … in the template's order; the first button is the
// default one.
int32_t ShowDialogTemplate(const DialogTemplate& dialog, QWidget* owner);

// Makes every dialog that a control runs (RunModalDialog) show through
// ShowDialogTemplate over `owner`; nullptr takes that away again. A dialog
// asked for off the GUI thread, where no window can be shown, ends at once as
// if its first button had been pressed.
void ShowControlDialogsOver(QWidget* owner);

}  // namespace platform
