// GraphicsHandle: a graphics client bound to one canvas, the way code outside
// the graphics library draws. It keeps the canvas's resource handle and a
// counted reference to the canvas found for it, so that a bound canvas lives
// on even after its registration is released. A new handle names no canvas.
#pragma once

#include <cstdint>

#include "control/graphics/canvas_ref.h"
#include "control/graphics/gr_client.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp {

// Held through CountedPtr<GraphicsHandle> (or its GRClient part, which starts
// its block), never through its CanvasRef part.
class GraphicsHandle : public GRClient, public CanvasRef {
public:
    explicit GraphicsHandle(const MessageAddress& host) : GRClient(host) {}

    static constexpr int32_t kNoCanvasHandle = 2;

    // Keeps the handle and looks its canvas up: 0 found, 1 when the handle
    // names no canvas (the handle is kept all the same, and nothing is drawn).
    [[nodiscard]] int32_t BindCanvas(const ResourceHandle& handle);
    void GetCanvasHandle(ResourceHandle& handle) const { handle = handle_; }
    // The size of the canvas that the handle names, asked of the graphics
    // manager: 2 when no handle is kept, 1 and 0 x 0 when its canvas is gone.
    [[nodiscard]] int32_t GetSize(GRSize& size);
    // Hands the canvas that the handle names to the display.
    void DisplayCanvas();
    using GRClient::DisplayCanvas;

    // From the canvas that the source handle names; nothing when it names none.
    void CopyArea(GRSize size, const ResourceHandle& source, GRPoint source_point, GRPoint dest_point,
                  bool transparent);
    void CopyWrappedArea(GRSize size, const ResourceHandle& source, GRPoint source_point, GRPoint dest_point,
                         bool transparent);

private:
    ResourceHandle handle_;
};

}  // namespace qp
