// The sonar module's codec row and client calls, from its table.
#include "control/clients/sn_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kSNModule, QP_SN_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(SNClient, QP_SN_MESSAGES)

void SNClient::GetOption7(SNOption7Record& Record) {
    LoadSetting<std::tuple<WireSNOption7Record>>(kSNOption7Option, std::tie(Record),
                                                 std::make_tuple(SNOption7Record{}));
}

void SNClient::GetOption71(SNOption6Record& Record) {
    LoadSetting<std::tuple<WireSNOption6Record>>(kSNOption71Option, std::tie(Record),
                                                 std::make_tuple(SNOption6Record{}));
}

}  // namespace qp
