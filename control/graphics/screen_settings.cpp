// Options 1 and 2 through the data store's option items.
#include "control/graphics/screen_settings.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/numeric.h"
#include "control/runtime/messaging/option_items.h"

namespace qp {
namespace {

// Written as the first word of the item; the reader takes it off the stream to reach the
// brightness behind it.
constexpr uint16_t kScreenOptionsForm = 5;

}  // namespace

BinaryStream& WriteScreenOptionsItem(BinaryStream& s, const ScreenOptions& options) {
    StreamWriteU16(s, kScreenOptionsForm);
    StreamWriteU16(s, options.Brightness);
    WriteEnumU16(s, static_cast<int32_t>(options.ColorScheme));
    // Centred on 5: a contrast of 5 is stored as 0.0, 10 as 1.0 and 0 as -1.0.
    const float contrast = static_cast<float>(options.Contrast - 5) * 0.2f;
    StreamWriteU32(s, std::bit_cast<uint32_t>(contrast));
    return StreamWriteU16(s, options.fourth);
}

BinaryStream& ReadScreenOptionsItem(BinaryStream& s, ScreenOptions& options) {
    uint16_t form = 0;
    StreamReadU16(s, form);
    StreamReadU16(s, options.Brightness);
    ReadEnumU16(s, options.ColorScheme);
    uint32_t bits = 0;
    if (!StreamReadU32(s, bits).Failed()) {
        // Stored bytes are not trusted to hold a number of a contrast's size.
        const float contrast = (std::bit_cast<float>(bits) + 1.0f) * 5.0f;
        // A NaN, an infinity or a number outside these bounds leaves Contrast as it was. A stored
        // 0.0 gives 5 and 1.0 gives 10, the inverse of the writer.
        if (std::isfinite(contrast) && contrast > -1.0f && contrast < 65536.0f) {
            options.Contrast = static_cast<uint16_t>(RoundFloatToInt(contrast));
        }
    }
    return StreamReadU16(s, options.fourth);
}

BinaryStream& WriteUserColorSchemeItem(BinaryStream& s, const UserColorScheme& scheme) {
    // The count is cut before it is written, so that the length word agrees with the number of
    // colour bytes behind it.
    const uint16_t n = std::min<uint16_t>(scheme.NumColors, kSchemeColorCount);
    StreamWriteU16(s, n);
    for (uint16_t i = 0; i < n; ++i) {
        StreamWriteU8(s, scheme.colors[i]);
    }
    return s;
}

BinaryStream& ReadUserColorSchemeItem(BinaryStream& s, UserColorScheme& scheme) {
    uint16_t n = 0;
    // Without a count the scheme stays untouched.
    if (StreamReadU16(s, n).Failed()) {
        return s;
    }
    // Cut before the bytes are read, because the count decides how many go into the colour array:
    // a stored 200 reads only 99.
    scheme.NumColors = std::min<uint16_t>(n, kSchemeColorCount);
    StreamReadBytes(s, scheme.colors.data(), scheme.NumColors);
    return s;
}

void GetScreenOptions(const MessageAddress& host, ScreenOptions& options) {
    // The defaults go in first, so that a short item overwrites only the values it holds.
    options = ScreenOptions{};
    MemoryStream stored;
    if (GetOptionItem(host, kScreenOptionsOption, 0, stored) == 0) {
        ReadScreenOptionsItem(stored, options);
        // The write position is the number of bytes stored. Below 12 the function falls through
        // and stores the merged record in full.
        if (stored.WritePosition() >= kScreenOptionsItemSize) {
            return;
        }
    }
    MemoryStream bytes;
    WriteScreenOptionsItem(bytes, options);
    (void)SetOptionItem(host, kScreenOptionsOption, 0, bytes);
}

void SetScreenOptions(const MessageAddress& host, const ScreenOptions& options) {
    MemoryStream bytes;
    // The result of the store is dropped, so the options are applied even when storing fails.
    WriteScreenOptionsItem(bytes, options);
    (void)SetOptionItem(host, kScreenOptionsOption, 0, bytes);
    ApplyScreenOptions(options);
}

void SetUserColorScheme(const MessageAddress& host, const UserColorScheme& scheme) {
    MemoryStream bytes;
    WriteUserColorSchemeItem(bytes, scheme);
    (void)SetOptionItem(host, kUserColorSchemeOption, 0, bytes);
    ApplyUserColorScheme(scheme);
}

void GetUserColorScheme(const MessageAddress& host, UserColorScheme& scheme) {
    scheme = UserColorScheme{};
    MemoryStream stored;
    if (GetOptionItem(host, kUserColorSchemeOption, 0, stored) == 0) {
        ReadUserColorSchemeItem(stored, scheme);
        // Once the item exists it is taken as read, even if short; only a missing item leads to
        // the write below.
        return;
    }
    MemoryStream bytes;
    WriteUserColorSchemeItem(bytes, scheme);
    (void)SetOptionItem(host, kUserColorSchemeOption, 0, bytes);
}

}  // namespace qp
