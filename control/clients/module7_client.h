// Module 7 of a unit: two requests that each send four values and get three
// back, and two messages of three values. Nothing in the control calls it; its
// messages are defined so that they can cross a link. What the values mean is
// the unit's business.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_MODULE7_THREE_VALUES ((WireF64, A), (WireF64, B), (WireF64, C))
#define QP_MODULE7_FOUR_PARAMETERS ((WireF64, P1), (WireF64, P2), (WireF64, P3), (WireF64, P4))
// A failed request leaves the caller's values as they were.
#define QP_MODULE7_RESULTS ((KeptOnFailure<WireF64>, A), (KeptOnFailure<WireF64>, B), (KeptOnFailure<WireF64>, C))

#define QP_MODULE7_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                         \
    NOTICE(m, 0, Module7Values0, QP_MODULE7_THREE_VALUES)                                              \
    NOTICE(m, 1, Module7Values1, QP_MODULE7_THREE_VALUES)                                              \
    REQUEST(m, 10000, Module7Request10000, Request10000, QP_MODULE7_FOUR_PARAMETERS, 2, Module7Reply2, \
            QP_MODULE7_RESULTS)                                                                        \
    REQUEST(m, 10001, Module7Request10001, Request10001, QP_MODULE7_FOUR_PARAMETERS, 3, Module7Reply3, \
            QP_MODULE7_RESULTS)

namespace qp {

QP_UNIT_MESSAGES(kModule7, QP_MODULE7_MESSAGES)

class Module7Client : public UnitClient {
public:
    explicit Module7Client(const MessageAddress& host = {}) : UnitClient(kModule7, host) {}
    QP_UNIT_CLIENT_CALLS(QP_MODULE7_MESSAGES)
};

}  // namespace qp
