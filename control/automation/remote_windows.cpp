// Windows that a connected unit shows on this host. The unit's window system
// knows the control's mailbox as the owner of the window kinds the control
// registered; the unit then asks the control for a window and sends it
// commands. The container makes the window, a canvas slot draws it, and a
// WindowBinding in this host's resource registry ties the two together for
// as long as the unit holds the window.
#include "control/automation/quillane_ctrl.h"
#include "control/automation/window_binding.h"
#include "control/clients/wf_client.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/message_catalogue.h"

namespace qp {

namespace {

// The reply's result codes.
constexpr int32_t kWindowMade = 0;
// No canvas slot, or the container refused the window.
constexpr int32_t kWindowRefused = 4;
// The resource registry has no room for the window's binding.
constexpr int32_t kWindowRegistryFull = 5;

// What the container's WindowHandle holds until its handler writes it: a
// container that does not answer refuses.
constexpr int32_t kRefusedWindowHandle = -1;

}  // namespace

void CQuillaneCtrl::ServeCreateWindowRequest(const WFCreateWindowRequest& request) {
    AnswerRequest(request, [&](WFCreateWindowReply& reply) { return OnCreateWindowRequest(request, reply.Window); });
}

int32_t CQuillaneCtrl::OnCreateWindowRequest(const WFCreateWindowRequest& request, WindowDescriptor& window) {
    window = WindowDescriptor{};
    // The canvas's slot when the table has it already, else a new one.
    int32_t slot = -1;
    for (int32_t i = 0; i < kCanvasSlots && slot < 0; ++i) {
        if (const CountedPtr<GraphicsHandle>& held = m_canvasTable[static_cast<size_t>(i)]) {
            ResourceHandle canvas;
            held->GetCanvasHandle(canvas);
            if (ResourceHandleEqual(canvas, request.Canvas)) {
                slot = i;
            }
        }
    }
    const CountedPtr<GraphicsHandle> previous = m_currentCanvas;
    bool slot_taken_here = false;
    if (slot >= 0) {
        m_currentCanvas = m_canvasTable[static_cast<size_t>(slot)];
    } else {
        CountedPtr<GraphicsHandle> graphics = CountedNew<GraphicsHandle>(m_currentHost);
        // A canvas this host cannot find still gets its slot: drawing on it
        // does nothing.
        (void)graphics->BindCanvas(request.Canvas);
        m_currentCanvas = graphics;
        slot = AddCanvas(graphics);
        if (slot < 0) {
            m_currentCanvas = previous;
            return kWindowRefused;
        }
        slot_taken_here = true;
    }
    // A window that is not made gives back the slot it took, so that refused
    // or unregistered windows do not use up the canvas table.
    const auto not_made = [&](int32_t result) {
        if (slot_taken_here) {
            RemoveCanvas(slot);
            m_currentCanvas = previous;
        }
        return result;
    };

    int32_t window_handle = kRefusedWindowHandle;
    int16_t selectable = 0;
    const WindowTypeId& type = request.WindowType;
    Fire<QuillaneEvent::WFCreateWindow>(slot, static_cast<int32_t>(type.WindowFamily),
                                        static_cast<int32_t>(type.Project),
                                        static_cast<int32_t>(type.ProjectWindowType), request.UpperLeft.x,
                                        request.UpperLeft.y, request.Size.x, request.Size.y, &window_handle,
                                        &selectable);
    if (window_handle == kRefusedWindowHandle) {
        return not_made(kWindowRefused);
    }
    CountedPtr<WindowBinding> binding = CountedNew<WindowBinding>(*this);
    ResourceHandle registered;
    if (RMRegisterResource(binding, registered) != 0) {
        return not_made(kWindowRegistryFull);
    }
    binding->canvas_slot = slot;
    binding->window_handle = static_cast<uint32_t>(window_handle);
    window.Resource = registered;
    window.Address.Owner = m_ownAddress;
    return kWindowMade;
}

void CQuillaneCtrl::OnWindowCommand(const WFWindowCommandMessage& message) {
    CountedPtr<SharedResource> resource;
    if (RMLookupResource(message.Window.Resource, resource) != 0) {
        return;
    }
    const auto* binding = dynamic_cast<const WindowBinding*>(resource.Get());
    if (binding == nullptr) {
        return;
    }
    Fire<QuillaneEvent::WFWindowCommand>(static_cast<int32_t>(binding->window_handle),
                                         static_cast<int16_t>(message.WindowCommand & 0xFFFFu));
}

}  // namespace qp
