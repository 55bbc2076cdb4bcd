// The stream forms of the window records.
#include "control/clients/window_records.h"

namespace qp {

// Streams a symbol list as a count and its elements, with a bounds-checked lookup that lets the
// writer send a zero for each counted symbol when the array is null.
BinaryStream& WriteSymbolList(BinaryStream& s, const SymbolList& v) {
    StreamWriteU16(s, static_cast<uint16_t>(v.NumSymbols));
    for (int32_t i = 0; i < v.NumSymbols; ++i) {
        WriteSymbolID(s, SymbolListAt(v, i));
    }
    return s;
}

BinaryStream& ReadSymbolList(BinaryStream& s, SymbolList& v) {
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    v = SymbolList{};
    // Counts from 0x8000 up turn negative here: 0xFFFF becomes -1 and gives the empty list.
    const int16_t count = static_cast<int16_t>(raw);
    if (s.Failed() || count < 1) {
        return s;
    }
    if (s.ReadableBytes() < int64_t{count} * 4) {
        s.SetFailed();
        return s;
    }
    CountedPtr<SymbolID> symbols = CountedArrayNew<SymbolID>(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        symbols[i] = 0;
        ReadSymbolID(s, symbols[i]);
    }
    // The list was emptied above, so a failure part way leaves it empty, not half filled.
    if (!s.Failed()) {
        v.NumSymbols = count;
        v.Symbols = std::move(symbols);
    }
    return s;
}

SymbolID SymbolListAt(const SymbolList& v, int32_t n) {
    return v.Symbols && n >= 0 && n < v.NumSymbols ? v.Symbols[n] : 0;
}

}  // namespace qp
