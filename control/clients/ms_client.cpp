// The menu system's codec row and client calls, from its table.
#include "control/clients/ms_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kMSModule, QP_MS_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(MSClient, QP_MS_MESSAGES)

}  // namespace qp
