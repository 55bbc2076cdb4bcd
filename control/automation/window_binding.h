// WindowBinding: ties a window that a unit asked the control to show to the
// canvas slot that draws it. The resource registry destroys it, on the resource
// manager's thread, when the last holder lets it go; the canvas table belongs
// to the GUI thread, so the binding hands both the slot's release and the
// window's deletion to the control's mailbox, and the event pump does them.
#pragma once

#include <cstdint>

#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

class CQuillaneCtrl;

class WindowBinding final : public SharedResource {
public:
    // Canvas slot -1 and WindowHandle 0xFFFFFFFF until set.
    explicit WindowBinding(const CQuillaneCtrl& owner);
    ~WindowBinding() override;

    int32_t canvas_slot = -1;
    uint32_t window_handle = 0xFFFFFFFF;

private:
    // The owning control's mailbox: a control destroyed first leaves an address
    // that the router refuses, never a dangling pointer.
    MessageAddress owner_;
};

// The notice a binding leaves for its control: resource-manager message 1 with
// the canvas slot in the slot field (65535 for none) and the WindowHandle in the
// sequence field.
inline constexpr uint16_t kBindingNoCanvas = 0xFFFF;

}  // namespace qp
