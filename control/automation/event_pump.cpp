// The event pump: drains the control mailbox on the GUI thread and turns each
// notice into the control's events. A module id or message id without a handler
// here is dropped.
#include "control/automation/quillane_ctrl.h"
#include "control/automation/window_binding.h"
#include "control/runtime/directory/component_messages.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/resource_messages.h"

namespace qp {

void CQuillaneCtrl::PumpEvents() {
    if (m_pumpBusy != 0 || !m_mailbox) {
        return;
    }
    m_pumpBusy = 1;
    CountedPtr<Message> message;
    while (MailboxTake(*m_mailbox, message) == 0) {
        DispatchNotice(*message);
    }
    message = nullptr;
    m_pumpBusy = 0;
}

void CQuillaneCtrl::DispatchNotice(const Message& message) {
    switch (message.module) {
        case kCPModule:
            if (message.id == CPNewComponent::kId) {
                OnNewComponent(message);
            }
            break;
        case kNWModule:
            if (const auto* added = dynamic_cast<const NewHost*>(&message)) {
                OnNewHost(added->host);
            } else if (const auto* removed = dynamic_cast<const HostRemoved*>(&message)) {
                OnHostRemoved(removed->host);
            }
            break;
        case kRMModule:
            if (message.id == RMReleaseHolderMessage::kId) {
                OnWindowReleased(message);
            }
            break;
        default:
            break;
    }
}

void CQuillaneCtrl::OnNewComponent(const Message& message) {
    const auto* notice = dynamic_cast<const CPNewComponent*>(&message);
    if (notice == nullptr) {
        return;
    }
    int16_t host = 0;
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_hostAddresses[static_cast<size_t>(i)].host == notice->instance.host) {
            host = static_cast<int16_t>(m_hostIds[static_cast<size_t>(i)]);
            break;
        }
    }
    Fire<QuillaneEvent::CPNewComponent>(host, static_cast<int32_t>(notice->component),
                                        static_cast<int16_t>(notice->version.major),
                                        static_cast<int16_t>(notice->version.minor));
}

// A window binding let go: its canvas slot is freed here, on the GUI thread
// that owns the table, and the container is told to delete the window.
void CQuillaneCtrl::OnWindowReleased(const Message& message) {
    const auto* notice = dynamic_cast<const RMReleaseHolderMessage*>(&message);
    if (notice == nullptr) {
        return;
    }
    if (notice->slot != kBindingNoCanvas) {
        RemoveCanvas(notice->slot);
    }
    if (notice->sequence != kNoWindowHandle) {
        Fire<QuillaneEvent::DeleteWindow>(static_cast<int32_t>(notice->sequence));
    }
}

}  // namespace qp
