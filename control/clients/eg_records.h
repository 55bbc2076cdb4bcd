// The event generator's settings records of options 9 and 11, which the sonar
// module receives as well. Their values mean something to a unit only; the
// control stores and forwards them.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Option 9. 17 bytes: the four flags as bits 0 to 3 of one byte, in field
// order, then the four 32-bit values in field order.
struct EGOption9Record {
    uint8_t Flag1 = 0;
    uint32_t Value1 = 0;
    uint8_t Flag2 = 0;
    uint32_t Value2 = 0;
    uint8_t Flag3 = 0;
    uint32_t Value3 = 0;
    uint32_t Value4 = 0;
    uint8_t Flag4 = 0;
    friend bool operator==(const EGOption9Record&, const EGOption9Record&) = default;
};

struct WireEGOption9Record : FieldKind<EGOption9Record> {
    static void Write(BinaryStream& s, const EGOption9Record& v) {
        const uint8_t bits = static_cast<uint8_t>((v.Flag1 != 0 ? 1 : 0) | (v.Flag2 != 0 ? 2 : 0) |
                                                  (v.Flag3 != 0 ? 4 : 0) | (v.Flag4 != 0 ? 8 : 0));
        StreamWriteU8(s, bits);
        StreamWriteU32(s, v.Value1);
        StreamWriteU32(s, v.Value2);
        StreamWriteU32(s, v.Value3);
        StreamWriteU32(s, v.Value4);
    }
    static void Read(BinaryStream& s, EGOption9Record& v) {
        uint8_t bits = 0;
        StreamReadU8(s, bits);
        if (!s.Failed()) {
            v.Flag1 = bits & 1;
            v.Flag2 = (bits >> 1) & 1;
            v.Flag3 = (bits >> 2) & 1;
            v.Flag4 = (bits >> 3) & 1;
        }
        StreamReadU32(s, v.Value1);
        StreamReadU32(s, v.Value2);
        StreamReadU32(s, v.Value3);
        StreamReadU32(s, v.Value4);
    }
};

// Option 11: flag, u16, file name, u32, u16; the name as a cell string (u32
// length, then the text).
struct EGLogSettings {
    uint8_t Enabled = 0;
    uint16_t Value1 = 0;
    CellString FileName;
    uint32_t Value2 = 0;
    uint16_t Value3 = 0;
};

struct WireEGLogSettings : RecordKind<EGLogSettings, WireEGLogSettings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Enabled));
        f(FieldAs<WireU16>(v.Value1));
        f(FieldAs<WireText>(v.FileName));
        f(FieldAs<WireU32>(v.Value2));
        f(FieldAs<WireU16>(v.Value3));
    }
};

}  // namespace qp
