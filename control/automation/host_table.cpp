// The host table, the selected host, and the methods that subscribe to the
// network server and the component directory and open and close links.
#include "control/automation/quillane_ctrl.h"

#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/nw_client.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/messaging/module_ids.h"

namespace qp {

// Looks the id up as unsigned 16 bits, so an id such as 40000, which scripts see as -25536, still
// matches. An unknown id leaves the selection alone and returns the current host's id.
int16_t CQuillaneCtrl::SelectHost(int16_t HostHandle) {
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_hostIds[static_cast<size_t>(i)] == static_cast<uint16_t>(HostHandle)) {
            m_currentHost = m_hostAddresses[static_cast<size_t>(i)];
            return HostHandle;
        }
    }
    return GetCurrentHost();
}

// Finds the id by comparing whole addresses. When the selected address has no entry, as after
// OnHostRemoved has cleared it, the id in entry 0 is returned instead.
int16_t CQuillaneCtrl::GetCurrentHost() {
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_hostAddresses[static_cast<size_t>(i)] == m_currentHost) {
            return static_cast<int16_t>(m_hostIds[static_cast<size_t>(i)]);
        }
    }
    return static_cast<int16_t>(m_hostIds[0]);
}

// The search starts at entry 1, so the id held in entry 0 gives false. On false, host is left
// unwritten.
bool CQuillaneCtrl::LinkedHostOf(int16_t host_handle, HostAddress& host) const {
    for (int32_t i = 1; i < m_hostCount; ++i) {
        if (m_hostIds[static_cast<size_t>(i)] == static_cast<uint16_t>(host_handle)) {
            host = m_hostAddresses[static_cast<size_t>(i)].host;
            return true;
        }
    }
    return false;
}

// Callers must have checked that m_hostCount is below kHostSlots, as nothing here tests it.
void CQuillaneCtrl::AddHostEntry(const HostAddress& host) {
    const uint16_t id = m_nextHostId;
    m_hostIds[static_cast<size_t>(m_hostCount)] = id;
    m_hostAddresses[static_cast<size_t>(m_hostCount)] = MessageAddress{host, {0, 0}};
    ++m_hostCount;
    // The 16-bit counter wraps from 65535 to 0, which is moved on to 1, so a wrap never hands out
    // id 0.
    if (++m_nextHostId == 0) {
        m_nextHostId = 1;
    }
    // Last, so that a handler that selects the new host finds it and a pump run
    // from inside the handler sees a consistent table.
    Fire<QuillaneEvent::NWNewHost>(static_cast<int16_t>(id));
}

void CQuillaneCtrl::OnNewHost(const HostAddress& host) {
    if (m_hostCount >= kHostSlots) {
        // Repeated notices filled the table: the host gets an entry once one
        // frees, should it still be routed then.
        m_hostLeftOut = 1;
        return;
    }
    AddHostEntry(host);
}

// Runs only while a host was left out and a slot is free. If the table fills first, the flag stays
// set for the next removal.
void CQuillaneCtrl::ListRoutedHosts() {
    while (m_hostLeftOut != 0 && m_hostCount < kHostSlots) {
        // Copied afresh on each pass, since AddHostEntry fires an event whose handler may change
        // the routes or the table.
        const RouteTableRows routes = CopyRouteTable();
        const HostAddress* unlisted = nullptr;
        for (int16_t r = 0; r < routes.count && unlisted == nullptr; ++r) {
            const MessageAddress routed{routes.hosts[static_cast<size_t>(r)], {0, 0}};
            unlisted = &routes.hosts[static_cast<size_t>(r)];
            for (int32_t i = 0; i < m_hostCount; ++i) {
                // Once an entry matches, unlisted stays null for the rest of this scan, and the
                // outer loop goes on to the next route.
                unlisted = m_hostAddresses[static_cast<size_t>(i)] == routed ? nullptr : unlisted;
            }
        }
        if (unlisted == nullptr) {
            m_hostLeftOut = 0;
            return;
        }
        AddHostEntry(*unlisted);
    }
}

void CQuillaneCtrl::OnHostRemoved(const HostAddress& host) {
    const MessageAddress lost{host, {0, 0}};
    for (int32_t i = 0; i < m_hostCount; ++i) {
        if (m_currentHost == lost) {
            m_currentHost = MessageAddress{};
        }
        if (m_hostAddresses[static_cast<size_t>(i)] == lost) {
            // The id is saved first because the last entry is moved into the gap: removing B from
            // A, B, C leaves A, C. Entry order is therefore not kept.
            const uint16_t id = m_hostIds[static_cast<size_t>(i)];
            --m_hostCount;
            m_hostIds[static_cast<size_t>(i)] = m_hostIds[static_cast<size_t>(m_hostCount)];
            m_hostAddresses[static_cast<size_t>(i)] = m_hostAddresses[static_cast<size_t>(m_hostCount)];
            Fire<QuillaneEvent::NWHostRemoved>(static_cast<int16_t>(id));
            // Runs after the removal event, so a host that takes the freed slot is announced
            // second. The return must follow, as the table may have changed under the loop.
            ListRoutedHosts();
            return;
        }
    }
}

void CQuillaneCtrl::NWRequestNewHostUpdate() {
    NWClient client(m_currentHost);
    client.NWClientRequestNewHostUpdate(m_ownAddress);
}

// Goes through the host selected now, so the host that was selected for the request must be
// selected again to cancel it there.
void CQuillaneCtrl::NWCancelNewHostUpdate() {
    NWClient client(m_currentHost);
    client.NWClientCancelNewHostUpdate(m_ownAddress);
}

void CQuillaneCtrl::NWRequestHostRemovedUpdate() {
    NWClient client(m_currentHost);
    client.NWClientRequestHostRemovedUpdate(m_ownAddress);
}

void CQuillaneCtrl::NWCancelHostRemovedUpdate() {
    NWClient client(m_currentHost);
    client.NWClientCancelHostRemovedUpdate(m_ownAddress);
}

void CQuillaneCtrl::CPRequestNewComponentUpdate() {
    DirectoryClient client(m_currentHost);
    for (uint32_t component = 0; component < static_cast<uint32_t>(kModuleCount); ++component) {
        client.DirectoryClientRequestNew(component, m_ownAddress);
    }
}

// Covers the same component range, 0 to kModuleCount - 1, as CPRequestNewComponentUpdate; the two
// loops must stay matched.
void CQuillaneCtrl::CPCancelNewComponentUpdate() {
    DirectoryClient client(m_currentHost);
    for (uint32_t component = 0; component < static_cast<uint32_t>(kModuleCount); ++component) {
        client.DirectoryClientCancelNew(component, m_ownAddress);
    }
}

// The qp:: prefix is needed, since the bare name would find this method itself. Port 50000 arrives
// as -15536 and the cast restores it.
void CQuillaneCtrl::NetworkStartListening(int16_t ListenPort) {
    // The method reports nothing; the host program reads the outcome with
    // QuillaneLinkListenError.
    (void)qp::NetworkStartListening(static_cast<uint16_t>(ListenPort));
}

void CQuillaneCtrl::NetworkAddSendSocketConnection(int32_t IPAddress, int16_t Port) {
    (void)qp::NetworkAddSendSocketConnection(static_cast<uint32_t>(IPAddress), static_cast<uint16_t>(Port));
}

void CQuillaneCtrl::NetworkRemoveSocketConnection(int32_t IPAddress, int16_t Port) {
    qp::NetworkRemoveSocketConnection(static_cast<uint32_t>(IPAddress), static_cast<uint16_t>(Port));
}

void CQuillaneCtrl::NetworkAddComPort(int16_t ComPort) {
    (void)qp::NetworkAddComPort(ComPort);
}

void CQuillaneCtrl::NetworkRemoveComPort(int16_t ComPort) {
    qp::NetworkRemoveComPort(ComPort);
}

void CQuillaneCtrl::NetworkDisconnect() {
    LinkDisconnectAll();
}

}  // namespace qp
