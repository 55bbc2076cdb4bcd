// The serial module of a unit (module 19). The control uses its loopback test
// of a unit's port; the other messages and the two settings records (options
// 19 and 20, kept in this host's data store) are the unit's, carried
// unchanged. Without a unit the loopback test answers 10000.
#pragma once

#include "control/clients/serial_records.h"
#include "control/clients/unit_catalogue.h"

// Option 20 is set and read by hand: its set also reaches the GPS module.
#define QP_SE_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                        \
    POST(m, 0, SEWordListMessage, SendWordList, ((WireWordList, List)))                          \
    POST(m, 1, SETextMessage, SendText, ((WireText, Text)))                                      \
    NOTICE(m, 2, SEOption20SettingsMessage, ((WireSEOption20Settings, Settings)))                \
    SETTING(m, 3, SEOption19SettingsMessage, Option19Settings, kSEOption19Option,                \
            ((WireSEOption19Settings, Settings)), (SEOption19Settings{}))                        \
    POST(m, 4, SEFlagAndNumberMessage, SendFlagAndNumber, ((WireBool, Flag), (WireU16, Number))) \
    REQUEST(m, 10000, SESerialLoopbackTestRequest, SerialLoopbackTest, ((WireU16, Port)), 5,     \
            SESerialLoopbackTestReply, ())                                                       \
    POST(m, 6, SESecondTextMessage, SendSecondText, ((WireText, Text)))                          \
    POST(m, 7, SENumberMessage, SendNumber, ((WireU32, Number)))

namespace qp {

inline constexpr uint32_t kSEOption19Option = 19;
inline constexpr uint32_t kSEOption20Option = 20;

QP_UNIT_MESSAGES(kSEModule, QP_SE_MESSAGES)

class SEClient : public UnitClient {
public:
    explicit SEClient(const MessageAddress& host = {}) : UnitClient(kSEModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_SE_MESSAGES)

    // Stores the record as item 0 of option 20 of this host's data store,
    // hands it to this host's GPS module, then posts it to the module.
    void SetOption20Settings(const SEOption20Settings& Settings);
    // The stored record, or the defaults, written back when the item is
    // missing or short.
    void GetOption20Settings(SEOption20Settings& Settings);
};

}  // namespace qp
