// The test module's codec row and client calls, from its table.
#include "control/clients/te_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kTEModule, QP_TE_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(TEClient, QP_TE_MESSAGES)

}  // namespace qp
