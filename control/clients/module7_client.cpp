// Module 7's codec row and client calls, from its table.
#include "control/clients/module7_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kModule7, QP_MODULE7_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(Module7Client, QP_MODULE7_MESSAGES)

}  // namespace qp
