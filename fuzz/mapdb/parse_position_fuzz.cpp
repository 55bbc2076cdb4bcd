// Any bytes as position text typed by a user or read from outside: four bytes
// choose the format, language, datum, north flag and Loran chain, the rest are
// up to three lines in the escaped 8-bit form, separated by line feeds. The
// parser either rejects them or gives a position on the globe that every
// format then writes without undefined behaviour.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/mapdb/positions/loran.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/position_format.h"
#include "fuzz/check.h"

namespace {

using namespace qp;

constexpr size_t kHeaderBytes = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    PositionFormatState state;
    // One beyond the last format, so that unknown formats are tried too.
    state.Format = data[0] % (kPositionFormatCount + 1);
    (void)NationalGridFromPositionFormat(state.Format, state.GridRow);
    state.Language = data[1] % (kLanguageCount + 1);
    // Rows past the table, too.
    state.DatumRow = data[2];
    const uint8_t north = data[3] & 1;
    const LoranChain& chain = kLoranChains[data[4] % kLoranChainCount];
    state.LoranGRI = chain.GRI;
    state.LoranSecondary1 = chain.Secondaries[0].Letter;
    state.LoranSecondary2 = chain.Secondaries[1].Letter;
    state.MapFixScale = (data[3] >> 1) * 1000;
    state.MapFixUnits = (data[3] >> 7) & 1;
    state.MapFixReference = {1000000, 2000000};

    CellString lines[3];
    const char* text = reinterpret_cast<const char*>(data + kHeaderBytes);
    size_t left = size - kHeaderBytes;
    for (CellString& line : lines) {
        const void* end = std::memchr(text, '\n', left);
        const size_t length = end != nullptr ? static_cast<const char*>(end) - text : left;
        line = CellStringFromText(text, static_cast<int32_t>(length));
        const size_t taken = end != nullptr ? length + 1 : length;
        text += taken;
        left -= taken;
    }

    RPosition p{7.0, 7.0};
    if (ParsePosition(state, p, lines[0], lines[1], lines[2], north) != kPositionParsed) {
        qpfuzz::Check(p.RLat == 7.0 && p.RLon == 7.0);
        return 0;
    }
    qpfuzz::Check(std::isfinite(p.RLat) && std::isfinite(p.RLon));
    for (int32_t format = 0; format < kPositionFormatCount; ++format) {
        state.Format = format;
        (void)NationalGridFromPositionFormat(format, state.GridRow);
        CellString l1, l2, l3;
        uint8_t flag = 0;
        (void)FormatPosition(state, p, l1, l2, l3, flag, ' ');
    }
    return 0;
}
