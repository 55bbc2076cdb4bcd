// The stream forms of the serial module's records.
#include "control/clients/serial_records.h"

namespace qp {

BinaryStream& WriteWordList(BinaryStream& s, const WordList& v) {
    StreamWriteU16(s, v.ValueA);
    // The bit pattern of Count crosses as it is: -1 goes out as 0xFFFF, and the loop below then
    // writes no words.
    StreamWriteU16(s, static_cast<uint16_t>(v.Count));
    StreamWriteU16(s, v.ValueB);
    for (int32_t i = 0; i < v.Count; ++i) {
        StreamWriteU16(s, WordListAt(v, i));
    }
    return s;
}

BinaryStream& ReadWordList(BinaryStream& s, WordList& v) {
    uint16_t count = 0;
    StreamReadU16(s, v.ValueA);
    StreamReadU16(s, count);
    StreamReadU16(s, v.ValueB);
    v.Count = static_cast<int16_t>(count);
    // Both early returns rely on this: Count keeps the number read while Words is null, and
    // WordListAt then gives 0 for every index.
    v.Words = nullptr;
    if (s.Failed() || v.Count < 1) {
        return s;
    }
    // Each word takes two bytes: a Count of 3 with 5 bytes left fails here, before the array is
    // made.
    if (s.ReadableBytes() < int64_t{v.Count} * 2) {
        s.SetFailed();
        return s;
    }
    CountedPtr<uint16_t> words = CountedArrayNew<uint16_t>(static_cast<uint32_t>(v.Count));
    for (int32_t i = 0; i < v.Count; ++i) {
        words[i] = 0;
        StreamReadU16(s, words[i]);
    }
    // The array is handed over only once the loop has run, so v never shows a half-filled one.
    v.Words = std::move(words);
    return s;
}

uint16_t WordListAt(const WordList& v, int32_t n) {
    return v.Words && n >= 0 && n < v.Count ? v.Words[n] : 0;
}

namespace {

// Both walks of option 20 in its wire order.
void WalkOption20(auto& f, auto& v) {
    f(FieldAs<WireEnum16>(v.Block1.Selection));
    f(FieldAs<WireBool>(v.Block1.Flag1));
    f(FieldAs<WireBool>(v.Block1.Flag3));
    f(FieldAs<WireBool>(v.Block1.Flag4));
    f(FieldAs<WireEnum16>(v.Block2.Selection));
    f(FieldAs<WireBool>(v.Block2.Flag1));
    f(FieldAs<WireBool>(v.Block2.Flag3));
    f(FieldAs<WireBool>(v.Block2.Flag4));
    f(FieldAs<WireBool>(v.Block1.Flag2));
    f(FieldAs<WireBool>(v.Block2.Flag2));
    // Two selections of 2 bytes and eight flags of 1 make 12 bytes up to here, where the older
    // form ends. Fields added earlier would shift what that form holds.
    f(FieldAs<WireBool>(v.Block1.Flag5));
    f(FieldAs<WireBool>(v.Block2.Flag5));
}

}  // namespace

BinaryStream& WriteSEOption20Settings(BinaryStream& s, const SEOption20Settings& v) {
    FieldWriter writer(s);
    WalkOption20(writer, v);
    return s;
}

BinaryStream& ReadSEOption20Settings(BinaryStream& s, SEOption20Settings& v) {
    v.Block1.Flag5 = 0;
    v.Block2.Flag5 = 0;
    FieldReader reader(s);
    WalkOption20(reader, v);
    return s;
}

}  // namespace qp
