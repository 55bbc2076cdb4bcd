// The window framework's codec row and client calls, from its table.
#include "control/clients/wf_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kWFModule, QP_WF_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(WFClient, QP_WF_MESSAGES)

}  // namespace qp
