// The plotter methods: a frame of the plotter of the selected host drawn into,
// or aborted on, a canvas of the canvas table. Its notices come back to the
// control's own address.
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/plotter/pl_client.h"

namespace qp {
namespace {

// The value that every frame of these methods passes to the plotter.
constexpr uint32_t kFrameValue = 1;

ResourceHandle CanvasOf(const CQuillaneCtrl& control, int32_t canvas_handle) {
    ResourceHandle canvas;
    control.GetCanvas(canvas_handle)->GetCanvasHandle(canvas);
    return canvas;
}

}  // namespace

void CQuillaneCtrl::PLDrawFrame(int16_t RequestID, int32_t MinLat, int32_t MinLon, int32_t MaxLat, int32_t MaxLon,
                                int16_t Rotate, int32_t RotateCenterLat, int32_t RotateCenterLon,
                                int32_t CanvasHandle, int16_t SendUpdates) {
    RunTrappedVoid(
        [&] {
            const ResourceHandle canvas = CanvasOf(*this, CanvasHandle);
            PLClient client(m_currentHost);
            client.DrawFrame(static_cast<uint16_t>(RequestID), m_currentHost, 0, canvas, ResourceHandle(),
                             MRect{MinLat, MinLon, MaxLat, MaxLon}, static_cast<uint16_t>(Rotate),
                             MPosition{RotateCenterLat, RotateCenterLon}, kFrameValue, SendUpdates != 0 ? 1 : 0,
                             m_ownAddress);
        },
        [] {});
}

void CQuillaneCtrl::PLAbortFrame(int16_t RequestID, int32_t CanvasHandle) {
    RunTrappedVoid(
        [&] {
            const ResourceHandle canvas = CanvasOf(*this, CanvasHandle);
            PLClient client(m_currentHost);
            client.AbortFrame(static_cast<uint16_t>(RequestID), canvas);
        },
        [] {});
}

}  // namespace qp
