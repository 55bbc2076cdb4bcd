// Closing stored event handles.
#include "control/runtime/sync/event_handle.h"

namespace qp {

void CloseEventHandle(EventHandle& handle) {
    handle.reset();
}

}  // namespace qp
