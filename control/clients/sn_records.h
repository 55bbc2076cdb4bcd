// The sonar module's records: its settings (options 5 to 8, 12, 16 and 70 to
// 74), the range cells of its echo notices and the word quad of its id-48
// notice, each with its wire form. The unit gives the fields their meaning;
// the control stores and carries them unchanged.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// A signed 32-bit value, its two's-complement bits as a u32.
struct WireSNI32 : FieldKind<int32_t> {
    static void Write(BinaryStream& s, int32_t v) { StreamWriteU32(s, static_cast<uint32_t>(v)); }
    static void Read(BinaryStream& s, int32_t& v) {
        uint32_t bits = static_cast<uint32_t>(v);
        StreamReadU32(s, bits);
        v = static_cast<int32_t>(bits);
    }
};

// An enumeration held in 32 bits that travels as its low 8 bits and comes
// back zero-extended.
struct WireSNEnum8 : FieldKind<int32_t> {
    static void Write(BinaryStream& s, int32_t v) { StreamWriteU8(s, static_cast<uint8_t>(v)); }
    static void Read(BinaryStream& s, int32_t& v) {
        uint8_t byte = static_cast<uint8_t>(v);
        StreamReadU8(s, byte);
        if (!s.Failed()) {
            v = byte;
        }
    }
};

using WireSNU16Pair = StreamKind<U16Pair, &WriteU16Pair, &ReadU16Pair>;

struct SNOption5Record {
    uint8_t Flag1 = 1;
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
    uint8_t Flag4 = 0;
    friend bool operator==(const SNOption5Record&, const SNOption5Record&) = default;
};
struct WireSNOption5Record : RecordKind<SNOption5Record, WireSNOption5Record> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireBool>(v.Flag3));
        f(FieldAs<WireBool>(v.Flag4));
    }
};

// Options 6 and 71. 11 bytes: a zero word, the flag, a zero word, the value,
// then both enumerations as their low 16 bits. The zero words are always
// written as zero and dropped when read.
struct SNOption6Record {
    uint16_t Value = 35;
    uint8_t Flag = 1;
    int32_t Mode1 = 1;
    int32_t Mode2 = 0;
    friend bool operator==(const SNOption6Record&, const SNOption6Record&) = default;
};
struct WireSNOption6Record : FieldKind<SNOption6Record> {
    static void Write(BinaryStream& s, const SNOption6Record& v) {
        StreamWriteU16(s, 0);
        WireBool::Write(s, v.Flag);
        StreamWriteU16(s, 0);
        StreamWriteU16(s, v.Value);
        WireEnum16::Write(s, v.Mode1);
        WireEnum16::Write(s, v.Mode2);
    }
    static void Read(BinaryStream& s, SNOption6Record& v) {
        uint16_t dropped = 0;
        StreamReadU16(s, dropped);
        WireBool::Read(s, v.Flag);
        StreamReadU16(s, dropped);
        StreamReadU16(s, v.Value);
        WireEnum16::Read(s, v.Mode1);
        WireEnum16::Read(s, v.Mode2);
    }
};

// Option 7. 16 bytes, fields in order.
struct SNOption7Record {
    uint8_t Flag1 = 1;
    uint16_t Value = 8;
    float Value2 = 0.0f;
    float Value3 = std::bit_cast<float>(0x42E37CF8u);  // 113.74408
    uint8_t Flag2 = 1;
    float Value4 = 0.0f;
    friend bool operator==(const SNOption7Record& a, const SNOption7Record& b) {
        return a.Flag1 == b.Flag1 && a.Value == b.Value &&
               std::bit_cast<uint32_t>(a.Value2) == std::bit_cast<uint32_t>(b.Value2) &&
               std::bit_cast<uint32_t>(a.Value3) == std::bit_cast<uint32_t>(b.Value3) && a.Flag2 == b.Flag2 &&
               std::bit_cast<uint32_t>(a.Value4) == std::bit_cast<uint32_t>(b.Value4);
    }
};
struct WireSNOption7Record : RecordKind<SNOption7Record, WireSNOption7Record> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireU16>(v.Value));
        f(FieldAs<WireF32>(v.Value2));
        f(FieldAs<WireF32>(v.Value3));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireF32>(v.Value4));
    }
};

// Option 16: six flags b1 to b6, sent as b3, b1, b2, b5, b4, b6.
struct SNOption16Record {
    std::array<uint8_t, 6> Flags{};
    friend bool operator==(const SNOption16Record&, const SNOption16Record&) = default;
};
struct WireSNOption16Record : RecordKind<SNOption16Record, WireSNOption16Record> {
    static void Walk(auto& f, auto& v) {
        for (const int i : {2, 0, 1, 4, 3, 5}) {
            f(FieldAs<WireBool>(v.Flags[static_cast<size_t>(i)]));
        }
    }
};

struct SNColorEntry {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    friend bool operator==(const SNColorEntry&, const SNColorEntry&) = default;
};

// A sonar colour table. 772 bytes: the black-line width, both colours as one
// byte each, then the 256 entries as R, G, B; no count, since there are
// always 256.
struct SNColorTable {
    uint16_t BlacklineWidth = 65535;
    int32_t BlacklineColor = 0;
    int32_t NoEchoColor = 0;
    std::array<SNColorEntry, 256> Entries{};
    friend bool operator==(const SNColorTable&, const SNColorTable&) = default;
};
struct WireSNColorTable : RecordKind<SNColorTable, WireSNColorTable> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.BlacklineWidth));
        f(FieldAs<WireSNEnum8>(v.BlacklineColor));
        f(FieldAs<WireSNEnum8>(v.NoEchoColor));
        for (auto& entry : v.Entries) {
            f(FieldAs<WireU8>(entry.R));
            f(FieldAs<WireU8>(entry.G));
            f(FieldAs<WireU8>(entry.B));
        }
    }
};

// Option 74: three tables one after the other (2316 bytes). Only the first
// has a black line by default.
struct SNColorModeTables {
    std::array<SNColorTable, 3> Tables{SNColorTable{}, SNColorTable{.BlacklineWidth = 0},
                                       SNColorTable{.BlacklineWidth = 0}};
    friend bool operator==(const SNColorModeTables&, const SNColorModeTables&) = default;
};
struct WireSNColorModeTables : RecordKind<SNColorModeTables, WireSNColorModeTables> {
    static void Walk(auto& f, auto& v) {
        for (auto& table : v.Tables) {
            f(FieldAs<WireSNColorTable>(table));
        }
    }
};

// The echo cells of one range-cell notice. On the wire: the cutoff byte, both
// limits, the i16 count, the 50 kHz flag, one byte per cell, then the two
// trailing words (16 bytes and the cells). A count below 1 carries no cells.
// Cells beyond the count are not sent; cells the count names but the array
// lacks go as 0, so the count on the wire always matches the bytes after it.
struct SNRangeCells {
    uint8_t RangeCellCutoffUsed = 0;
    uint16_t Trailing1 = 0;
    uint16_t Trailing2 = 0;
    float UpperLimit = 0.0f;
    float LowerLimit = 0.0f;
    int16_t CellCount = 0;
    std::vector<uint8_t> RangeCells;
    uint8_t TableIs50kHz = 0;
};
struct WireSNRangeCells : FieldKind<SNRangeCells> {
    static void Write(BinaryStream& s, const SNRangeCells& v) {
        StreamWriteU8(s, v.RangeCellCutoffUsed);
        WireF32::Write(s, v.UpperLimit);
        WireF32::Write(s, v.LowerLimit);
        WireI16::Write(s, v.CellCount);
        WireBool::Write(s, v.TableIs50kHz);
        for (int i = 0; i < v.CellCount; ++i) {
            const size_t at = static_cast<size_t>(i);
            StreamWriteU8(s, at < v.RangeCells.size() ? v.RangeCells[at] : uint8_t{0});
        }
        StreamWriteU16(s, v.Trailing1);
        StreamWriteU16(s, v.Trailing2);
    }
    static void Read(BinaryStream& s, SNRangeCells& v) {
        StreamReadU8(s, v.RangeCellCutoffUsed);
        WireF32::Read(s, v.UpperLimit);
        WireF32::Read(s, v.LowerLimit);
        WireI16::Read(s, v.CellCount);
        WireBool::Read(s, v.TableIs50kHz);
        // The count is at most 32767, so the array stays bounded whatever the
        // peer sends; a short stream stops the fill.
        v.RangeCells.assign(v.CellCount > 0 && !s.Failed() ? static_cast<size_t>(v.CellCount) : 0, 0);
        for (uint8_t& cell : v.RangeCells) {
            StreamReadU8(s, cell);
            if (s.Failed()) {
                break;
            }
        }
        StreamReadU16(s, v.Trailing1);
        StreamReadU16(s, v.Trailing2);
    }
};

// Four words w1 to w4, sent as w2, w1, w4, w3.
struct SNWordQuad {
    uint16_t W1 = 0;
    uint16_t W2 = 0;
    uint16_t W3 = 0;
    uint16_t W4 = 0;
    friend bool operator==(const SNWordQuad&, const SNWordQuad&) = default;
};
struct WireSNWordQuad : RecordKind<SNWordQuad, WireSNWordQuad> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.W2));
        f(FieldAs<WireU16>(v.W1));
        f(FieldAs<WireU16>(v.W4));
        f(FieldAs<WireU16>(v.W3));
    }
};

}  // namespace qp
