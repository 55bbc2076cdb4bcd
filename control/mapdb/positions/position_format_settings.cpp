// Position-format settings in data-store option 17.
#include "control/mapdb/positions/position_format_settings.h"

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/option_items.h"

namespace qp {

// Moves the position-format settings between memory and a host's option item as a flat binary
// record. Nothing in the record marks its fields, so the writer and the reader must keep the same
// order and widths. The getter reads a stored item or, failing that, writes one from the defaults.
BinaryStream& WritePositionFormatSettings(BinaryStream& s, const PositionFormatSettings& settings) {
    WriteEnumU16(s, settings.Format);
    WriteEnumU16(s, settings.Reserved);
    WriteEnumU16(s, settings.DatumRow);
    WriteMPosition(s, settings.MapFixReference);
    StreamWriteU32(s, static_cast<uint32_t>(settings.MapFixScale));
    StreamWriteU16(s, settings.LoranGRI);
    StreamWriteU8(s, settings.LoranSecondary1);
    return StreamWriteU8(s, settings.LoranSecondary2);
}

BinaryStream& ReadPositionFormatSettings(BinaryStream& s, PositionFormatSettings& settings) {
    ReadEnumU16(s, settings.Format);
    ReadEnumU16(s, settings.Reserved);
    ReadEnumU16(s, settings.DatumRow);
    ReadMPosition(s, settings.MapFixReference);
    StreamReadU32(s, settings.MapFixScale);
    StreamReadU16(s, settings.LoranGRI);
    StreamReadU8(s, settings.LoranSecondary1);
    return StreamReadU8(s, settings.LoranSecondary2);
}

// Resets `settings` first, so values left by the caller never survive into the result or the
// stored defaults.
void GetPositionFormatSettings(const MessageAddress& host, PositionFormatSettings& settings) {
    settings = PositionFormatSettings{};
    MemoryStream stored;
    if (GetOptionItem(host, kPositionFormatOption, 0, stored) == 0) {
        ReadPositionFormatSettings(stored, settings);
        return;
    }
    // Any nonzero lookup result leads here. The outcome of the store is ignored because `settings`
    // already holds the defaults to return.
    MemoryStream defaults;
    WritePositionFormatSettings(defaults, settings);
    (void)SetOptionItem(host, kPositionFormatOption, 0, defaults);
}

}  // namespace qp
