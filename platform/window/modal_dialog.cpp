#include "platform/window/modal_dialog.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_modal_mutex;
ModalDialogRunner& Runner() {
    static ModalDialogRunner* const runner = new ModalDialogRunner;
    return *runner;
}

}  // namespace

void SetModalDialogRunner(ModalDialogRunner runner) {
    std::lock_guard lock(g_modal_mutex);
    Runner() = std::move(runner);
}

int32_t RunModalDialog(const DialogTemplate& dialog) {
    ModalDialogRunner runner;
    {
        std::lock_guard lock(g_modal_mutex);
        runner = Runner();
    }
    // The runner is called without the lock: a dialog may run a message loop
    // that shows another.
    if (runner) {
        return runner(dialog);
    }
    return FirstButtonAnswer(dialog);
}

int32_t FirstButtonAnswer(const DialogTemplate& dialog) {
    return dialog.buttons.empty() ? IDOK : dialog.buttons.front().answer;
}

}  // namespace platform
