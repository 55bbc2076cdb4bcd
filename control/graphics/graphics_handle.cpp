// Binding a graphics handle to its canvas, and the calls that name canvases by
// their resource handles.
#include "control/graphics/graphics_handle.h"

namespace qp {

// Binds the handle to a canvas and sends later calls along two paths. Drawing uses the counted
// canvas set here, while GetSize and DisplayCanvas look the kept handle up again, so they fail or
// do nothing once the registration is gone. A failed bind also replaces the former canvas with
// null.
int32_t GraphicsHandle::BindCanvas(const ResourceHandle& handle) {
    handle_ = handle;
    SetCanvas(FindCanvas(handle_));
    return Canvas() != nullptr ? 0 : kNoSuchCanvas;
}

int32_t GraphicsHandle::GetSize(GRSize& size) {
    if (handle_.IsEmpty()) {
        size = {};
        return kNoCanvasHandle;
    }
    return GetCanvasSize(handle_, size);
}

void GraphicsHandle::DisplayCanvas() {
    if (!handle_.IsEmpty()) {
        DisplayCanvas(handle_);
    }
}

void GraphicsHandle::CopyArea(GRSize size, const ResourceHandle& source, GRPoint source_point, GRPoint dest_point,
                              bool transparent) {
    // The local reference keeps the source alive until the copy has returned.
    const CountedPtr<GRCanvas> source_canvas = FindCanvas(source);
    CanvasRef::CopyArea(size, source_canvas.Get(), source_point, dest_point, transparent);
}

void GraphicsHandle::CopyWrappedArea(GRSize size, const ResourceHandle& source, GRPoint source_point,
                                     GRPoint dest_point, bool transparent) {
    const CountedPtr<GRCanvas> source_canvas = FindCanvas(source);
    CanvasRef::CopyWrappedArea(size, source_canvas.Get(), source_point, dest_point, transparent);
}

}  // namespace qp
