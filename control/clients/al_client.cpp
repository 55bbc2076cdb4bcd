// The alarm module's codec row and client calls, from its table.
#include "control/clients/al_client.h"

namespace qp {

QP_UNIT_CODEC_ROW(kALModule, QP_AL_MESSAGES);
QP_UNIT_CLIENT_DEFINITIONS(ALClient, QP_AL_MESSAGES)

}  // namespace qp
