// A window asked of the window system and the messages sent to its owner.
#include "control/clients/framework_window.h"

#include "control/clients/wf_client.h"
#include "control/clients/ws_client.h"
#include "control/runtime/messaging/message_router.h"

namespace qp {

// Asks the window system at Creator for a window, then posts commands and notices to the owner
// named in the resulting descriptor. CreateWindow receives window_ to fill in, and both senders
// take their destination from it, so they test failed_ before they post.
FrameworkWindow::FrameworkWindow(uint16_t Selector, const WindowTypeId& WindowType, const ResourceHandle& Canvas,
                                 const WindowPair& UpperLeft, const WindowPair& Size, int32_t CreateOption,
                                 const MessageAddress& Creator, uint8_t& Flag1, uint8_t& Flag2, uint8_t& Flag3) {
    WSClient window_system(Creator);
    const int32_t status = window_system.CreateWindow(Canvas, Selector, WindowType, UpperLeft, Size, CreateOption,
                                                      Creator, window_, Flag1, Flag2, Flag3);
    // Any nonzero status counts as failure; the number itself is dropped, so SendCommand can only
    // answer 1 later.
    failed_ = status != 0 ? 1 : 0;
    spare_ = 0;
}

FrameworkWindow::FrameworkWindow(const FrameworkWindow& other) : failed_(0), window_(other.window_), spare_(0) {}

int32_t FrameworkWindow::SendCommand(uint32_t WindowCommand) const {
    if (failed_ != 0) {
        return 1;
    }
    // The descriptor travels inside the message too, so the owner can tell which window the
    // command concerns.
    return MessagePost(window_.Address.Owner, NewMessage<WFWindowCommandMessage>(window_, WindowCommand),
                       kRequestTimeoutMs);
}

void FrameworkWindow::SendNotice(uint32_t NoticeCode) const {
    if (failed_ != 0) {
        return;
    }
    (void)MessagePost(window_.Address.Owner, NewMessage<WFWindowNoticeMessage>(window_, NoticeCode), kRequestTimeoutMs);
}

}  // namespace qp
