// What the control's tests read of its host table: the selected host, the
// number of hosts, and each entry's id and address (entries past the count
// are not in use).
#pragma once

#include <cstdint>

#include "control/automation/quillane_ctrl.h"

namespace qp {

struct ControlProbe {
    [[nodiscard]] static const MessageAddress& CurrentHost(const CQuillaneCtrl& control) {
        return control.m_currentHost;
    }
    [[nodiscard]] static int16_t HostCount(const CQuillaneCtrl& control) { return control.m_hostCount; }
    [[nodiscard]] static uint16_t HostIdAt(const CQuillaneCtrl& control, int32_t i) {
        return control.m_hostIds[static_cast<size_t>(i)];
    }
    [[nodiscard]] static const MessageAddress& HostAddressAt(const CQuillaneCtrl& control, int32_t i) {
        return control.m_hostAddresses[static_cast<size_t>(i)];
    }
};

}  // namespace qp
