// The shared field kinds whose reading or writing takes more than one call.
#include "control/runtime/messaging/field_kinds.h"

#include <bit>

namespace qp {

// A short stream leaves the flag as it was, as 0 or 1.
void WireBool::Read(BinaryStream& s, uint8_t& v) {
    bool flag = v != 0;
    StreamReadBool(s, flag);
    v = flag ? 1 : 0;
}

void WireI16::Read(BinaryStream& s, int16_t& v) {
    uint16_t raw = static_cast<uint16_t>(v);
    StreamReadU16(s, raw);
    v = static_cast<int16_t>(raw);
}

void WireF32::Write(BinaryStream& s, float v) {
    StreamWriteU32(s, std::bit_cast<uint32_t>(v));
}

void WireF32::Read(BinaryStream& s, float& v) {
    uint32_t bits = std::bit_cast<uint32_t>(v);
    StreamReadU32(s, bits);
    v = std::bit_cast<float>(bits);
}

}  // namespace qp
