// Any bytes as the position-format settings that a host's data store holds,
// then a language, the Map Fix units and a position as two doubles: reading
// takes what is there, and every format writes the position (or its blank
// lines) with those settings without undefined behaviour.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/position_format.h"
#include "control/mapdb/positions/position_format_settings.h"
#include "control/runtime/streams/memory_stream.h"
#include "fuzz/check.h"

namespace {

using namespace qp;

constexpr size_t kSettingsBytes = 22;
constexpr size_t kTailBytes = 2 + 2 * sizeof(double);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t settings_size = size < kSettingsBytes ? size : kSettingsBytes;
    MemoryStream stored;
    for (size_t i = 0; i < settings_size; ++i) {
        StreamWriteU8(stored, data[i]);
    }
    stored.Reserve(static_cast<uint16_t>(settings_size));
    PositionFormatSettings settings;
    ReadPositionFormatSettings(stored, settings);

    PositionFormatState state;
    state.Format = settings.Format;
    (void)NationalGridFromPositionFormat(state.Format, state.GridRow);
    state.DatumRow = settings.DatumRow;
    state.MapFixReference = settings.MapFixReference;
    state.MapFixScale = settings.MapFixScale;
    state.LoranGRI = settings.LoranGRI;
    state.LoranSecondary1 = settings.LoranSecondary1;
    state.LoranSecondary2 = settings.LoranSecondary2;
    RPosition p{0.5, 0.5};
    if (size >= kSettingsBytes + kTailBytes) {
        const uint8_t* tail = data + kSettingsBytes;
        state.Language = static_cast<int8_t>(tail[0]);
        state.MapFixUnits = tail[1];
        std::memcpy(&p.RLat, tail + 2, sizeof(double));
        std::memcpy(&p.RLon, tail + 2 + sizeof(double), sizeof(double));
    }

    CellString l1, l2, l3, d1, d2;
    uint8_t north = 0;
    const int32_t formatted = FormatPosition(state, p, l1, l2, l3, north, '0');
    const bool known = state.Format >= 0 && state.Format < kPositionFormatCount;
    qpfuzz::Check(formatted == kPositionFormatted || formatted == kPositionNotRepresentable);
    qpfuzz::Check(known || (l1.length == 0 && l2.length == 0 && l3.length == 0));
    qpfuzz::Check(FormatPositionBlank(state, l1, l2, l3) == (known ? 0 : 1));
    (void)FormatPositionLines(state, p, d1, d2);
    MapFixOffset offset;
    MPosition m;
    if (MapFixFromMPosition(state, settings.MapFixReference, offset)) {
        (void)MapFixToMPosition(state, m, offset.Right, offset.Up);
    }
    return 0;
}
