// The keys module of a unit (module 12): the control subscribes to a unit's key
// presses and releases, which come back as ids 0 and 1 with the subscription's
// RequestID. The key codes are the unit's; only their low 16 bits cross a link.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_KY_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                           \
    NOTICE(m, 0, KYKeyDownMessage, ((WireU16, RequestID), (WireEnum16, Key)))       \
    NOTICE(m, 1, KYKeyUpMessage, ((WireU16, RequestID), (WireEnum16, Key)))         \
    POST(m, 2, KYRequestKeyUpdateMessage, RequestKeyUpdate, QP_UPDATE_SUBSCRIPTION) \
    POST(m, 3, KYCancelKeyUpdateMessage, CancelKeyUpdate, QP_UPDATE_SUBSCRIPTION)

namespace qp {

QP_UNIT_MESSAGES(kKYModule, QP_KY_MESSAGES)

class KYClient : public UnitClient {
public:
    explicit KYClient(const MessageAddress& host = {}) : UnitClient(kKYModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_KY_MESSAGES)
};

}  // namespace qp
