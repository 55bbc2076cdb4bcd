// Module 13 of a unit: the control can tell it mode and group names, in the
// fields of the data store's mode and group names. Nothing in the control calls
// it; its messages are defined so that they can cross a link.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_MODULE13_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                 \
    POST(m, 0, Module13Message0, SendMessage0, ())                                                              \
    POST(m, 1, Module13ModeNameMessage, SendModeName, ((WireModeID, Mode), (WireText, Name), (WireU16, Order))) \
    POST(m, 2, Module13GroupNameMessage, SendGroupName,                                                         \
         ((WireModeID, Mode), (WireGroupID, Group), (WireText, Name), (WireU16, Order)))

namespace qp {

QP_UNIT_MESSAGES(kModule13, QP_MODULE13_MESSAGES)

class Module13Client : public UnitClient {
public:
    explicit Module13Client(const MessageAddress& host = {}) : UnitClient(kModule13, host) {}
    QP_UNIT_CLIENT_CALLS(QP_MODULE13_MESSAGES)
};

}  // namespace qp
