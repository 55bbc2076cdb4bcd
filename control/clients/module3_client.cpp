// The sound module's codec row and client calls, from its table.
#include "control/clients/module3_client.h"

#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"

namespace qp {

template <>
void ModuleCodecAnchor<kSoundModule>() {}
// SubmitAudioListRequest is declared outside the table, so the row is spelled out here with that
// request added after the table's own entries.
#define QP_MODULE3_LIST(TABLE) \
    TABLE(, QP_UNIT_LIST_POST, QP_UNIT_LIST_NOTICE, QP_UNIT_LIST_SETTING, QP_UNIT_LIST_REQUEST)
static const UnitCodecRow<kSoundModule, QP_DROP_FIRST(QP_MODULE3_LIST(QP_MODULE3_MESSAGES)), SubmitAudioListRequest>
    module3_codec_row;

QP_UNIT_CLIENT_DEFINITIONS(Module3Client, QP_MODULE3_MESSAGES)

void TellSettingHolders(const SoundOptionsMessage& message) {
    GMClient().SetSoundOptions(message.Options);
    EGClient().SendSoundOptions(message.Options);
}

void Module3Client::SubmitAudioList(const CountedPtr<AudioList>& Sounds, const AudioValue& Audio, uint32_t& Result) {
    uint32_t answer = 0;
    // The answer counts only when the exchange returns 0. A module that itself answers 0xFFFFFFFF
    // cannot be told from a failed exchange by Result.
    Result = AskByMessage<SubmitAudioListRequest>(std::tie(answer), Sounds, Audio) == 0 ? answer : 0xFFFFFFFFu;
}

}  // namespace qp
