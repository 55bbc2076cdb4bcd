// Module 21 of a unit: requests that name a position and a date, answered by
// results with two date-times and a code (the second kind also a 64-bit value
// and a flag) sent to the request's subscriber. Nothing in the control calls it
// or reads its results; its messages are defined so that they can cross a link.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_MODULE21_REQUEST_FIELDS                                                                \
    ((WireU16, RequestID), (WireMPosition, Position), (WireDateTime, Date), (WireU32, Parameter), \
     (WireAddress, Subscriber))

#define QP_MODULE21_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                     \
    NOTICE(m, 0, Module21ResultA,                                                                                   \
           ((WireU16, RequestID), (WireDateTime, Time1), (WireDateTime, Time2), (WireU16, Code)))                   \
    NOTICE(m, 1, Module21ResultB,                                                                                   \
           ((WireU16, RequestID), (WireDateTime, Time1), (WireDateTime, Time2), (WireU16, Code), (WireF64, Amount), \
            (WireBool, Flag)))                                                                                      \
    POST(m, 2, Module21RequestA, SendRequestA, QP_MODULE21_REQUEST_FIELDS)                                          \
    POST(m, 3, Module21RequestB, SendRequestB, QP_MODULE21_REQUEST_FIELDS)

namespace qp {

QP_UNIT_MESSAGES(kModule21, QP_MODULE21_MESSAGES)

class Module21Client : public UnitClient {
public:
    explicit Module21Client(const MessageAddress& host = {}) : UnitClient(kModule21, host) {}
    QP_UNIT_CLIENT_CALLS(QP_MODULE21_MESSAGES)
};

}  // namespace qp
