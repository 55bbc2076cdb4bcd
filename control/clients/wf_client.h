// The window framework (module 24): a host that displays windows of a kind
// creates one on request and answers with its descriptor; window commands and
// notices then travel to the window's owner. The control serves the create
// request and takes window commands at the owner address it registers with a
// unit's window system; everything else here is a connected unit's: the
// waypoint symbols in use, one flag request and two framework settings that
// the control keeps in its own data store.
#pragma once

#include "control/clients/unit_catalogue.h"
#include "control/clients/window_records.h"

// Commands and notice codes are the creator's 32-bit values, passed through.
// A failed creation or symbol query leaves the caller's outs as they were.
#define QP_WF_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                         \
    NOTICE(m, 0, WFWindowCommandMessage, ((WireWindowDescriptor, Window), (WireCode32, WindowCommand)))           \
    REQUEST(m, 10000, WFCreateWindowRequest, CreateWindow,                                                        \
            ((WireResourceHandle, Canvas), (WireWindowTypeId, WindowType), (WireWindowPair, UpperLeft),           \
             (WireWindowPair, Size), (WireEnum16, CreateOption), (WireAddress, Creator)),                         \
            1, WFCreateWindowReply,                                                                               \
            ((KeptOnFailure<WireWindowDescriptor>, Window), (KeptOnFailure<WireBool>, Flag1),                     \
             (KeptOnFailure<WireBool>, Flag2), (KeptOnFailure<WireBool>, Flag3)))                                 \
    REQUEST(m, 10001, WFGetWaypointSymbolsUsedRequest, GetWaypointSymbolsUsed, (), 2, WFWaypointSymbolsUsedReply, \
            ((KeptOnFailure<WireSymbolList>, Symbols)))                                                           \
    REQUEST(m, 10002, WFFlagRequest, SendFlagRequest, ((WireBool, Flag)), 3, WFFlagRequestReply, ())              \
    SETTING(m, 4, WFOption26FlagMessage, Option26Flag, kWFOption26Option, ((WireBool, Flag)), (0))                \
    SETTING(m, 5, WFOption79FlagMessage, Option79Flag, kWFOption79Option, ((WireBool, Flag)), (1))                \
    NOTICE(m, 6, WFWindowNoticeMessage, ((WireWindowDescriptor, Window), (WireCode32, NoticeCode)))

namespace qp {

inline constexpr uint32_t kWFOption26Option = 26;
inline constexpr uint32_t kWFOption79Option = 79;

QP_UNIT_MESSAGES(kWFModule, QP_WF_MESSAGES)

class WFClient : public UnitClient {
public:
    explicit WFClient(const MessageAddress& host = {}) : UnitClient(kWFModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_WF_MESSAGES)
};

}  // namespace qp
