// Module 13's codec row and client calls, from its table.
#include "control/clients/module13_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kModule13, QP_MODULE13_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(Module13Client, QP_MODULE13_MESSAGES)

}  // namespace qp
