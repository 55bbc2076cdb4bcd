// The component directory's row of the codec table.
#include "control/runtime/directory/component_messages.h"

namespace qp {

// Ids 0 to 13 (notices, the forwarded registration, replies and subscriptions) are listed as
// one-way, while requests 10000 to 10003 go in the request list, whose messages carry the address
// to reply to.
QP_CODEC_ROW(
    kCPModule,
    OneWayCodecs<CPNewComponent, CPComponentAvailable, CPComponentRemoved, CPForwardRegistration,
                 CPRegisterComponentReply, CPFindComponentReply, CPCountComponentsReply, CPGetComponentInstanceReply,
                 CPRequestNewComponentUpdate, CPCancelNewComponentUpdate, CPRequestComponentRemovedUpdate,
                 CPCancelComponentRemovedUpdate, CPRequestComponentAvailableUpdate, CPCancelComponentAvailableUpdate>,
    RequestCodecs<CPRegisterComponent, CPFindComponent, CPCountComponents, CPGetComponentInstance>);

}  // namespace qp
