// Module 21's codec row and client calls, from its table.
#include "control/clients/module21_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kModule21, QP_MODULE21_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(Module21Client, QP_MODULE21_MESSAGES)

}  // namespace qp
