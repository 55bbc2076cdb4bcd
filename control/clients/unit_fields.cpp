// The stream forms of the unit modules' shared message pieces.
#include "control/clients/unit_fields.h"

#include <bit>

namespace qp {

// Turns the values that unit messages share into stream bytes and back, in matching write and read
// pairs. Enumerations and identifiers go straight to the 16-bit or 32-bit stream calls, while
// records hand over to their Wire kinds, whose Walk fixes one field order for both directions. The
// returned stream also carries the failure state, so a caller checks it after reading.
BinaryStream& WriteModeID(BinaryStream& s, ModeID v) {
    return WriteEnumU16(s, v);
}
BinaryStream& ReadModeID(BinaryStream& s, ModeID& v) {
    return ReadEnumU16(s, v);
}
BinaryStream& WriteGroupID(BinaryStream& s, GroupID v) {
    return WriteEnumU16(s, v);
}
BinaryStream& ReadGroupID(BinaryStream& s, GroupID& v) {
    return ReadEnumU16(s, v);
}
// Only the low 16 bits travel, so a value outside -32768 to 32767 comes back changed: 40000 reads
// as -25536.
BinaryStream& WritePLEnum16(BinaryStream& s, int32_t v) {
    return WriteEnumU16(s, v);
}
BinaryStream& ReadPLEnum16(BinaryStream& s, int32_t& v) {
    return ReadEnumU16(s, v);
}
BinaryStream& WriteDBEnum32(BinaryStream& s, uint32_t v) {
    return StreamWriteU32(s, v);
}
BinaryStream& ReadDBEnum32(BinaryStream& s, uint32_t& v) {
    return StreamReadU32(s, v);
}
BinaryStream& WriteSymbolID(BinaryStream& s, SymbolID v) {
    return StreamWriteU32(s, v);
}
BinaryStream& ReadSymbolID(BinaryStream& s, SymbolID& v) {
    return StreamReadU32(s, v);
}
BinaryStream& WriteRedrawPriority(BinaryStream& s, RedrawPriority v) {
    return StreamWriteU32(s, static_cast<uint32_t>(v));
}
BinaryStream& ReadRedrawPriority(BinaryStream& s, RedrawPriority& v) {
    // Seeded with the caller's value, so a read that stores nothing hands it back unchanged.
    uint32_t raw = static_cast<uint32_t>(v);
    StreamReadU32(s, raw);
    v = static_cast<RedrawPriority>(raw);
    return s;
}
BinaryStream& WriteCode32(BinaryStream& s, Code32 v) {
    return StreamWriteU32(s, v);
}
BinaryStream& ReadCode32(BinaryStream& s, Code32& v) {
    return StreamReadU32(s, v);
}

BinaryStream& WriteF64(BinaryStream& s, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // Low word first, and the reader must keep that order: 1.0 is 0x3FF0000000000000, so 0 goes
    // out before 0x3FF00000.
    StreamWriteU32(s, static_cast<uint32_t>(bits));
    return StreamWriteU32(s, static_cast<uint32_t>(bits >> 32));
}

// Both halves or nothing: a stream cut inside the value leaves it as it was.
BinaryStream& ReadF64(BinaryStream& s, double& v) {
    uint32_t low = 0;
    uint32_t high = 0;
    StreamReadU32(s, low);
    StreamReadU32(s, high);
    if (!s.Failed()) {
        // The widening has to come before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        v = std::bit_cast<double>(static_cast<uint64_t>(high) << 32 | low);
    }
    return s;
}

BinaryStream& WriteSoundOptions(BinaryStream& s, const SoundOptions& v) {
    WireSoundOptions::Write(s, v);
    return s;
}
BinaryStream& ReadSoundOptions(BinaryStream& s, SoundOptions& v) {
    WireSoundOptions::Read(s, v);
    return s;
}
BinaryStream& WriteGPOption81Setting(BinaryStream& s, const GPOption81Setting& v) {
    WireGPOption81Setting::Write(s, v);
    return s;
}
BinaryStream& ReadGPOption81Setting(BinaryStream& s, GPOption81Setting& v) {
    WireGPOption81Setting::Read(s, v);
    return s;
}
BinaryStream& WriteWindowAddress(BinaryStream& s, const WindowAddress& v) {
    WireWindowAddress::Write(s, v);
    return s;
}
BinaryStream& ReadWindowAddress(BinaryStream& s, WindowAddress& v) {
    WireWindowAddress::Read(s, v);
    return s;
}
BinaryStream& WriteWindowDescriptor(BinaryStream& s, const WindowDescriptor& v) {
    WireWindowDescriptor::Write(s, v);
    return s;
}
BinaryStream& ReadWindowDescriptor(BinaryStream& s, WindowDescriptor& v) {
    // The address part goes through WireWindowAddress, so a change to that layout changes
    // descriptors too.
    WireWindowDescriptor::Read(s, v);
    return s;
}

}  // namespace qp
