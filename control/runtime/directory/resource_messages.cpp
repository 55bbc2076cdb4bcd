// The resource manager's row of the codec table.
#include "control/runtime/directory/resource_messages.h"

namespace qp {

QP_CODEC_ROW(kRMModule, OneWayCodecs<RMAddHolderMessage, RMReleaseHolderMessage>, RequestCodecs<>);

}  // namespace qp
