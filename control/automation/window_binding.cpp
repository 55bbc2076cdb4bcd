/*
 * Keeps the owner's mailbox address from construction and, on destruction, posts one message there
 * with the slot and window handle, provided at least one was set.
 */
#include "control/automation/window_binding.h"

#include "control/automation/quillane_ctrl.h"
#include "control/runtime/directory/resource_messages.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {

WindowBinding::WindowBinding(const CQuillaneCtrl& owner) : owner_(owner.OwnAddress()) {}

WindowBinding::~WindowBinding() {
    if (ShutdownFlagIsSet()) {
        return;
    }
    if (canvas_slot < 0 && window_handle == kNoWindowHandle) {
        return;
    }
    CountedPtr<RMReleaseHolderMessage> notice = CountedNew<RMReleaseHolderMessage>();
    // A slot of -1 or kCanvasSlots is outside the table and is sent as 65535.
    notice->slot =
        canvas_slot >= 0 && canvas_slot < kCanvasSlots ? static_cast<uint16_t>(canvas_slot) : kBindingNoCanvas;
    notice->sequence = window_handle;
    (void)MessagePost(owner_, notice, 1000);
}

}  // namespace qp
