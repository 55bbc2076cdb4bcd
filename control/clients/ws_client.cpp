// The window system's codec row and client calls, from its table.
#include "control/clients/ws_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kWSModule, QP_WS_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(WSClient, QP_WS_MESSAGES)

}  // namespace qp
