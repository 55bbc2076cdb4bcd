// Modal dialogs that a control carries in its resources: a caption, lines of
// static text, an optional icon and push buttons. The host program shows them
// in its own toolkit through the runner it puts in place; RunModalDialog waits
// for the runner's answer. With no runner nothing can be shown, and the dialog
// ends at once as if its first button had been pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The answers of a dialog closed with its OK or its Cancel button.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;

struct DialogTemplate {
    // The resource number of the dialog.
    int32_t id = 0;
    std::string caption;
    std::vector<std::string> texts;
    bool has_icon = false;
    // Each button's text and the answer it gives.
    struct Button {
        std::string text;
        int32_t answer = IDOK;
    };
    std::vector<Button> buttons;
};

// Shows the dialog and returns the answer of the button that closed it.
using ModalDialogRunner = std::function<int32_t(const DialogTemplate&)>;

// Puts a runner in place; an empty one takes it away. Process-wide.
void SetModalDialogRunner(ModalDialogRunner runner);

// The runner's answer; without a runner, FirstButtonAnswer.
int32_t RunModalDialog(const DialogTemplate& dialog);

// The answer of a dialog that cannot be shown: its first button's (IDOK when
// it has none), as if that button had been pressed at once.
[[nodiscard]] int32_t FirstButtonAnswer(const DialogTemplate& dialog);

}  // namespace platform
