// A stored handle to a platform event: the event lives while the handle holds it.
#pragma once

#include <memory>

#include "platform/sync/event.h"

namespace qp {

using EventHandle = std::unique_ptr<platform::Event>;

// Closes the event that the holder stores and leaves the holder empty; an empty
// holder stays as it is.
void CloseEventHandle(EventHandle& handle);

}  // namespace qp
