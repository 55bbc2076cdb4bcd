// The window system of a unit (module 23): it takes registrations of the kinds
// of window a host displays, answers queries about window kinds and creates
// windows on request. The control registers the window kinds it displays, with
// its own mailbox as their owner; the create-window request is what a
// FrameworkWindow asks. Without a unit these messages go nowhere.
#pragma once

#include "control/clients/unit_catalogue.h"
#include "control/clients/window_records.h"

// The create-window request carries the framework's create request with the
// selector after the canvas; its reply has the framework reply's layout. A
// failed creation leaves the caller's descriptor and flags as they were.
#define QP_WS_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                              \
    NOTICE(m, 0, WSWindowTypeMessage, ((WireWindowTypeId, WindowType)))                                                \
    REQUEST(m, 10000, WSWindowTypeQueryRequest, QueryWindowType,                                                       \
            ((WireU16, Selector), (WireWindowTypeId, WindowType)), 1, WSWindowTypeQueryReply, ((WireBool, Answer)))    \
    POST(m, 2, WSRegisterWindowMessage, RegisterWindow,                                                                \
         ((WireWindowTypeId, WindowType), (WireWindowPair, MinSize), (WireWindowPair, MaxSize), (WireU16, NumColors),  \
          (WireAddress, Owner)))                                                                                       \
    REQUEST(m, 10001, WSCreateWindowRequest, CreateWindow,                                                             \
            ((WireResourceHandle, Canvas), (WireU16, Selector), (WireWindowTypeId, WindowType),                        \
             (WireWindowPair, UpperLeft), (WireWindowPair, Size), (WireEnum16, CreateOption), (WireAddress, Creator)), \
            3, WSCreateWindowReply,                                                                                    \
            ((KeptOnFailure<WireWindowDescriptor>, Window), (KeptOnFailure<WireBool>, Flag1),                          \
             (KeptOnFailure<WireBool>, Flag2), (KeptOnFailure<WireBool>, Flag3)))                                      \
    POST(m, 4, WSWindowTypeOwnerMessage, PostWindowTypeOwner, ((WireWindowTypeId, WindowType), (WireAddress, Owner)))  \
    POST(m, 5, WSOwnerMessage, PostOwner, ((WireAddress, Owner)))

namespace qp {

QP_UNIT_MESSAGES(kWSModule, QP_WS_MESSAGES)

class WSClient : public UnitClient {
public:
    explicit WSClient(const MessageAddress& host = {}) : UnitClient(kWSModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_WS_MESSAGES)
};

}  // namespace qp
