// The canvas table and the resource-handle table: the numbers that methods hand
// out for graphics handles and resource handles. Both are searched from 0 up,
// so freed entries are reused lowest first.
#include "control/automation/quillane_ctrl.h"

namespace qp {

int32_t CQuillaneCtrl::AddCanvas(const CountedPtr<GraphicsHandle>& handle) {
    for (int32_t slot = 0; slot < kCanvasSlots; ++slot) {
        if (!m_canvasTable[static_cast<size_t>(slot)]) {
            m_canvasTable[static_cast<size_t>(slot)] = handle;
            return slot;
        }
    }
    return -1;
}

void CQuillaneCtrl::RemoveCanvas(int32_t slot) {
    if (slot >= 0 && slot < kCanvasSlots) {
        m_canvasTable[static_cast<size_t>(slot)] = nullptr;
    }
}

CountedPtr<GraphicsHandle> CQuillaneCtrl::GetCanvas(int32_t canvas_handle) const {
    if (canvas_handle >= 0 && canvas_handle < kCanvasSlots && m_canvasTable[static_cast<size_t>(canvas_handle)]) {
        return m_canvasTable[static_cast<size_t>(canvas_handle)];
    }
    // Bound to no canvas: drawing on it does nothing and its size query fails.
    return CountedNew<GraphicsHandle>(m_currentHost);
}

int16_t CQuillaneCtrl::AddResourceHandle(const ResourceHandle& handle) {
    for (int32_t n = 0; n < kResourceHandleSlots; ++n) {
        if (m_resourceHandles[static_cast<size_t>(n)].IsEmpty()) {
            m_resourceHandles[static_cast<size_t>(n)] = handle;
            return static_cast<int16_t>(n);
        }
    }
    return -1;
}

ResourceHandle CQuillaneCtrl::GetResourceHandle(int16_t n) const {
    if (n >= 0 && n < kResourceHandleSlots) {
        return m_resourceHandles[static_cast<size_t>(n)];
    }
    return ResourceHandle();
}

void CQuillaneCtrl::ReleaseResourceHandleAt(int16_t n) {
    if (n >= 0 && n < kResourceHandleSlots) {
        m_resourceHandles[static_cast<size_t>(n)] = ResourceHandle();
    }
}

void CQuillaneCtrl::ReleaseResourceHandle(int16_t ResourceHandle) {
    ReleaseResourceHandleAt(ResourceHandle);
}

}  // namespace qp
