// The menu system of a unit (module 14): it opens the menu of a group, empties
// the context menu and leaves one menu or all open menus. Nothing of it comes
// back but the status of the two exits. Ids 0, 2 and 6 are carried for the
// unit, which gives them meaning.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_MS_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                         \
    POST(m, 0, MSMessage0, SendMessage0, ((WireWindowTypeId, WindowType), (WireU16, Value)))      \
    POST(m, 1, MSEmptyContextMenuMessage, EmptyContextMenu, ())                                   \
    POST(m, 2, MSMessage2, SendMessage2, ((WireWindowTypeId, WindowType), (WireU16, Value)))      \
    POST(m, 3, MSOpenMenuMessage, OpenMenu, ((WireGroupID, Group)))                               \
    REQUEST(m, 10000, MSExitMenuMessage, ExitMenu, (), 4, MSExitMenuReplyMessage, ())             \
    REQUEST(m, 10001, MSExitAllMenusMessage, ExitAllMenus, (), 5, MSExitAllMenusReplyMessage, ()) \
    POST(m, 6, MSMessage6, SendMessage6, ((WireBool, Flag), (WireText, Text)))

namespace qp {

QP_UNIT_MESSAGES(kMSModule, QP_MS_MESSAGES)

class MSClient : public UnitClient {
public:
    explicit MSClient(const MessageAddress& host = {}) : UnitClient(kMSModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_MS_MESSAGES)
};

}  // namespace qp
