// One window that its creator asked for: the window system of the creator's
// host creates it, and the creator then sends it commands and notices, which
// go to the window's owner. A window that could not be made sends nothing.
#pragma once

#include <cstdint>

#include "control/clients/window_records.h"

namespace qp {

class FrameworkWindow {
public:
    // Asks the window system of Creator's host for the window; on success the
    // three flags are the window system's, otherwise they stay as they were
    // and the object is failed.
    FrameworkWindow(uint16_t Selector, const WindowTypeId& WindowType, const ResourceHandle& Canvas,
                    const WindowPair& UpperLeft, const WindowPair& Size, int32_t CreateOption,
                    const MessageAddress& Creator, uint8_t& Flag1, uint8_t& Flag2, uint8_t& Flag3);
    // Shares the descriptor's resource handle; a copy is never failed.
    FrameworkWindow(const FrameworkWindow& other);
    FrameworkWindow& operator=(const FrameworkWindow&) = delete;

    // Posts the command to the window's owner: 1 when the window failed,
    // otherwise the post's result.
    [[nodiscard]] int32_t SendCommand(uint32_t WindowCommand) const;
    // Posts the notice to the window's owner unless the window failed.
    void SendNotice(uint32_t NoticeCode) const;

    [[nodiscard]] bool Failed() const { return failed_ != 0; }
    [[nodiscard]] const WindowDescriptor& Window() const { return window_; }

private:
    uint8_t failed_ = 0;
    WindowDescriptor window_;
    uint8_t spare_ = 0;
};

}  // namespace qp
