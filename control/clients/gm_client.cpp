// The general manager's codec row and client calls, from its table.
#include "control/clients/gm_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kGMModule, QP_GM_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(GMClient, QP_GM_MESSAGES)

}  // namespace qp
