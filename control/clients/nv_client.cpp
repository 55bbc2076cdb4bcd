// The navigation module's codec row and client calls, from its table.
#include "control/clients/nv_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kNVModule, QP_NV_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(NVClient, QP_NV_MESSAGES)

}  // namespace qp
