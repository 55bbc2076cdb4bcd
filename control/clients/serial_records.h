// The serial module's records that the GPS module's messages carry as well: a
// counted list of words, and the two settings records of options 19 and 20.
// Their values mean something to a unit only; the control stores and carries
// them unchanged.
#pragma once

#include <cstdint>

#include "control/clients/unit_fields.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// Copies share the array. Count below 1 means no array.
struct WordList {
    uint16_t ValueA = 0;
    int16_t Count = 0;
    uint16_t ValueB = 0;
    CountedPtr<uint16_t> Words;
};
// The three values, then Count words (0 for any that a missing array lacks).
BinaryStream& WriteWordList(BinaryStream& s, const WordList& v);
// A Count below 1 leaves no array; a Count that the bytes left cannot hold
// fails the stream and leaves no array, so that a peer's count never sizes an
// allocation by itself.
BinaryStream& ReadWordList(BinaryStream& s, WordList& v);
// The word at index n; 0 outside the list.
[[nodiscard]] uint16_t WordListAt(const WordList& v, int32_t n);

// Option 19. 11 bytes: i32, bool, the selection's low 16 bits (read back
// widened with its sign), f32.
struct SEOption19Settings {
    int32_t Number = -1;
    uint8_t Flag = 0;
    int32_t Selection = 3;
    float Value = 299.0f;
    friend bool operator==(const SEOption19Settings&, const SEOption19Settings&) = default;
};

// One of the two like blocks of option 20.
struct SEOption20Block {
    int32_t Selection = 0;
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
    uint8_t Flag4 = 0;
    uint8_t Flag5 = 0;
    friend bool operator==(const SEOption20Block&, const SEOption20Block&) = default;
};

// Option 20. 14 bytes, not in memory order: block 1's selection (low 16 bits),
// Flag1, Flag3, Flag4; the same of block 2; both Flag2; both Flag5. The reader
// clears both Flag5 first, so the older 12-byte form reads them as false.
struct SEOption20Settings {
    SEOption20Block Block1{2, 0, 0, 0, 1, 0};
    SEOption20Block Block2{3, 0, 0, 0, 0, 0};
    friend bool operator==(const SEOption20Settings&, const SEOption20Settings&) = default;
};
BinaryStream& WriteSEOption20Settings(BinaryStream& s, const SEOption20Settings& v);
BinaryStream& ReadSEOption20Settings(BinaryStream& s, SEOption20Settings& v);

struct WireI32 : FieldKind<int32_t> {
    static void Write(BinaryStream& s, int32_t v) { StreamWriteU32(s, static_cast<uint32_t>(v)); }
    static void Read(BinaryStream& s, int32_t& v) {
        uint32_t raw = static_cast<uint32_t>(v);
        StreamReadU32(s, raw);
        v = static_cast<int32_t>(raw);
    }
};
struct WireWordList : StreamKind<WordList, &WriteWordList, &ReadWordList> {};
struct WireSEOption19Settings : RecordKind<SEOption19Settings, WireSEOption19Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireI32>(v.Number));
        f(FieldAs<WireBool>(v.Flag));
        f(FieldAs<WireEnum16>(v.Selection));
        f(FieldAs<WireF32>(v.Value));
    }
};
struct WireSEOption20Settings : StreamKind<SEOption20Settings, &WriteSEOption20Settings, &ReadSEOption20Settings> {};

}  // namespace qp
