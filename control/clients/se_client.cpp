// The serial module's codec row and client calls, from its table, and its
// option-20 settings.
#include "control/clients/se_client.h"

#include "control/clients/gp_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kSEModule, QP_SE_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(SEClient, QP_SE_MESSAGES)

void SEClient::SetOption20Settings(const SEOption20Settings& Settings) {
    CountedPtr<SEOption20SettingsMessage> message = NewMessage<SEOption20SettingsMessage>(Settings);
    StoreSetting(kSEOption20Option, *message);
    // The GPS module of this host reads the record too, whatever host this
    // client talks to.
    GPClient().Post22(Settings);
    (void)Post(std::move(message));
}

void SEClient::GetOption20Settings(SEOption20Settings& Settings) {
    LoadSetting<std::tuple<WireSEOption20Settings>>(kSEOption20Option, std::tie(Settings),
                                                    std::make_tuple(SEOption20Settings{}));
}

}  // namespace qp
