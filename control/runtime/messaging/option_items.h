// The option items of a host's data store, as the settings readers of the
// runtime and the services reach them. The data store installs its client here;
// until it does, every host answers as a host without a data store (10000).
#pragma once

#include <cstdint>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// The data store's option items on the host that an address names (0/0: this
// control's own).
class OptionItemAccess {
public:
    virtual ~OptionItemAccess() = default;
    // 0 with the item's bytes in out (read position 0, write position at the
    // length); otherwise a status with out's capacity 0.
    [[nodiscard]] virtual int32_t DSGetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item,
                                                  MemoryStream& out) = 0;
    // Stores the bytes written to in (its write position gives the length).
    [[nodiscard]] virtual int32_t DSSetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item,
                                                  MemoryStream& in) = 0;
};

// Null removes it. The access must outlive every later call.
void SetOptionItemAccess(OptionItemAccess* access);

[[nodiscard]] int32_t GetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out);
[[nodiscard]] int32_t SetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& in);

}  // namespace qp
