// The general manager of a unit (module 11): windows, groups, redraws, sound
// options, key flutter, shut-down and the user-interface language. The control
// serves no general manager: these messages reach a connected unit's, or are
// lost. Ids without a caller in the control keep a posting call of their id's
// number; a unit's general manager gives them their meaning.
#pragma once

#include "control/clients/unit_catalogue.h"

// The language (option 64) and the flag of option 44 are settings records:
// stored here, and carried to the unit by ids 19 and 16.
#define QP_GM_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                               \
    POST(m, 0, GMPost0Message, Post0, ())                                                               \
    POST(m, 1, GMOpenGroupMessage, OpenGroup, ((WireModeID, Mode), (WireGroupID, Group)))               \
    POST(m, 2, GMOpenWindowMessage, OpenWindow, ((WireWindowTypeId, WindowType)))                       \
    POST(m, 3, GMPost3Message, Post3,                                                                   \
         ((WireWindowTypeId, WindowType), (WireWindowDescriptor, Window), (WireBool, Flag)))            \
    POST(m, 4, GMCloseWindowMessage, CloseWindow, ((WireWindowTypeId, WindowType)))                     \
    POST(m, 5, GMPost5Message, Post5, ())                                                               \
    POST(m, 6, GMPost6Message, Post6, ((WireWindowTypeId, WindowType), (WireBool, Flag)))               \
    POST(m, 7, GMPost7Message, Post7, ((WireBool, Flag)))                                               \
    POST(m, 8, GMSelectFocusedWindowMessage, SelectFocusedWindow, ())                                   \
    POST(m, 9, GMPost9Message, Post9, ((WireTaskId, Task)))                                             \
    POST(m, 10, GMRequestRedrawMessage, RequestRedraw, ((WireRedrawPriority, Priority)))                \
    POST(m, 11, GMSetSoundOptionsMessage, SetSoundOptions, ((WireSoundOptions, Options)))               \
    POST(m, 12, GMKeyFlutterMessage, KeyFlutter, ())                                                    \
    POST(m, 13, GMNotifyCategoriesScannedMessage, NotifyCategoriesScanned, ())                          \
    POST(m, 14, GMPost14Message, Post14,                                                                \
         ((WireWindowTypeId, WindowType), (WireEnum16, Value), (WireBool, Flag), (WireU32, Value32)))   \
    POST(m, 15, GMPost15Message, Post15, ((WireWindowTypeId, WindowType), (WireBool, Flag)))            \
    SETTING(m, 16, GMSetOption44Message, Option44, kGMOption44Option, ((WireBool, Flag)), (1))          \
    POST(m, 17, GMPost17Message, Post17, ((WireU32, Value)))                                            \
    POST(m, 18, GMShutDownMessage, ShutDown, ())                                                        \
    SETTING(m, 19, GMSetLanguageMessage, Language, kGMLanguageOption, ((WireEnum16, Language)), (0))    \
    POST(m, 20, GMPost20Message, Post20, ())                                                            \
    POST(m, 21, GMPost21Message, Post21, ())                                                            \
    POST(m, 22, GMPost22Message, Post22, ((WireWindowAddress, Window), (WireRedrawPriority, Priority))) \
    POST(m, 23, GMNotifyMapLibrariesChangedMessage, NotifyMapLibrariesChanged, ())

namespace qp {

inline constexpr uint32_t kGMOption44Option = 44;
inline constexpr uint32_t kGMLanguageOption = 64;

QP_UNIT_MESSAGES(kGMModule, QP_GM_MESSAGES)

class GMClient : public UnitClient {
public:
    explicit GMClient(const MessageAddress& host = {}) : UnitClient(kGMModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_GM_MESSAGES)
};

}  // namespace qp
