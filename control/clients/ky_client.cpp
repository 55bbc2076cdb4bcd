// The keys module's codec row and client calls, from its table.
#include "control/clients/ky_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kKYModule, QP_KY_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(KYClient, QP_KY_MESSAGES)

}  // namespace qp
