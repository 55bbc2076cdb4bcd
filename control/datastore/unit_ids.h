// Identifiers from the unit modules' interfaces that the data store keeps: the
// modes and groups of a unit's screens and the kinds of unit window. Mode and
// group ids travel as their low 16 bits and are read back sign-extended
// (WriteEnumU16 / ReadEnumU16).
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"

namespace qp {

using ModeID = int32_t;
using GroupID = int32_t;

struct WindowTypeId {
    uint32_t WindowFamily = 0;
    uint32_t Project = 0;
    uint32_t ProjectWindowType = 0;
    friend bool operator==(const WindowTypeId&, const WindowTypeId&) = default;
};

// The three values as u32, in this order.
BinaryStream& WriteWindowTypeId(BinaryStream& s, const WindowTypeId& id);
BinaryStream& ReadWindowTypeId(BinaryStream& s, WindowTypeId& id);

}  // namespace qp
