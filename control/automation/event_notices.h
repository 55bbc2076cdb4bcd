// What the event pump's handlers share: a notice handed on only when it is of
// the class its id names, and a firmware flag in the form events carry it.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message.h"

namespace qp {

// Calls fire with the notice when the message is of the class its id names; a
// message of another class under that id is dropped.
template <typename Class, typename Fire>
void On(const Message& message, Fire fire) {
    if (const auto* notice = dynamic_cast<const Class*>(&message)) {
        fire(*notice);
    }
}

// A firmware flag as the short 0 or 1.
[[nodiscard]] inline int16_t FlagOf(uint8_t flag) {
    return flag != 0 ? int16_t{1} : int16_t{0};
}

}  // namespace qp
