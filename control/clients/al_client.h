// The alarm module of a unit (module 2): raise an alarm with its sounds and
// text, cancel one. The control serves no alarm module; the messages reach a
// connected unit's or are lost, and nothing answers them. The alarm types and
// values mean something to that module only.
#pragma once

#include "control/clients/audio_list.h"
#include "control/clients/unit_catalogue.h"

// The raised alarm shares the caller's audio list; an alarm without sounds
// carries an empty one.
#define QP_AL_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                  \
    POST(m, 0, ALRaiseAlarm, RaiseAlarm,                                                                   \
         ((WireAlarmType, AlarmType), (WireU16, ValueA), (WireAudioList, Sounds), (WireAudioValue, Audio), \
          (WireText, Text), (WireU16, ValueB)))                                                            \
    POST(m, 1, ALCancelAlarm, CancelAlarm, ((WireAlarmType, AlarmType)))

namespace qp {

// An alarm type, written and read as its 32 bits.
using AlarmType = uint32_t;
using WireAlarmType = WireU32;

QP_UNIT_MESSAGES(kALModule, QP_AL_MESSAGES)

class ALClient : public UnitClient {
public:
    explicit ALClient(const MessageAddress& host = {}) : UnitClient(kALModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_AL_MESSAGES)
};

}  // namespace qp
