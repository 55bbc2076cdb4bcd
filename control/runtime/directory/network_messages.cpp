// The network server's row of the codec table.
#include "control/runtime/directory/network_messages.h"

namespace qp {

QP_CODEC_ROW(kNWModule,
             OneWayCodecs<NewHost, HostRemoved, RequestNewHostUpdate, CancelNewHostUpdate, RequestHostRemovedUpdate,
                          CancelHostRemovedUpdate>,
             RequestCodecs<>);

}  // namespace qp
