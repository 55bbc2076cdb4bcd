// The sound module of a unit (module 3): its settings (key-press and alarm
// sounds, volume, alarm style), stored here as option 3, and the audio lists
// it plays. The control serves no sound module; its messages reach a connected
// unit's or are lost. The audio values and the request's result mean something
// to that module only.
#pragma once

#include "control/clients/audio_list.h"
#include "control/clients/unit_catalogue.h"

#define QP_MODULE3_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                           \
    NOTICE(m, 0, SubmitAudioListReply, ((WireU32, Result)))                                              \
    SETTING(m, 1, SoundOptionsMessage, SoundOptions, kSoundOptionsOption, ((WireSoundOptions, Options)), \
            (SoundOptions{}))                                                                            \
    POST(m, 2, AudioValueMessage, SendAudioValue, ((WireAudioValue, Value)))

namespace qp {

inline constexpr uint32_t kSoundOptionsOption = 3;

QP_UNIT_MESSAGES(kSoundModule, QP_MODULE3_MESSAGES)
// Its reply carries the result alone, without a status. The request shares
// the caller's list.
QP_CATALOGUE_REQUEST(SubmitAudioListRequest, kSoundModule, 10000, SubmitAudioListReply,
                     ((WireAudioList, Sounds), (WireAudioValue, Audio)))
// The general manager and the event generator of this host hold the sound
// settings too: a set tells them, in that order, after the store and before
// the sound module.
void TellSettingHolders(const SoundOptionsMessage& message);

class Module3Client : public UnitClient {
public:
    explicit Module3Client(const MessageAddress& host = {}) : UnitClient(kSoundModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_MODULE3_MESSAGES)

    // Hands the sound module the list (shared, not copied) and the value and
    // waits up to 1000 ms: result is the module's answer, or all bits set when
    // the exchange failed.
    void SubmitAudioList(const CountedPtr<AudioList>& Sounds, const AudioValue& Audio, uint32_t& Result);
};

}  // namespace qp
