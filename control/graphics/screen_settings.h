// The screen options and the user's colour scheme as the data store keeps
// them: item 0 of options 1 and 2 of a host. Reading writes the defaults back
// when nothing (or too little) is stored.
#pragma once

#include <cstdint>

#include "control/graphics/graphics_manager.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr uint32_t kScreenOptionsOption = 1;
inline constexpr uint32_t kUserColorSchemeOption = 2;

// Option 1: u16 5 (the form), u16 Brightness, u16 ColorScheme, f32
// (Contrast - 5) x 0.2, u16 the fourth value: 12 bytes.
inline constexpr int32_t kScreenOptionsItemSize = 12;
BinaryStream& WriteScreenOptionsItem(BinaryStream& s, const ScreenOptions& options);
// Contrast := (f32 + 1) x 5 rounded, the scheme read with its sign; values
// that are not there keep what the record held.
BinaryStream& ReadScreenOptionsItem(BinaryStream& s, ScreenOptions& options);

// Option 2: u16 n, then n colour bytes (n at most 99).
BinaryStream& WriteUserColorSchemeItem(BinaryStream& s, const UserColorScheme& scheme);
BinaryStream& ReadUserColorSchemeItem(BinaryStream& s, UserColorScheme& scheme);

// The defaults 5, 10, 0, 20 overwritten by what option 1 holds; stored back
// as it then stands when the option is missing or shorter than its form.
void GetScreenOptions(const MessageAddress& host, ScreenOptions& options);
// Stores option 1, then applies the options.
void SetScreenOptions(const MessageAddress& host, const ScreenOptions& options);
// Stores option 2 with at most 99 colours, then writes them into scheme 3.
void SetUserColorScheme(const MessageAddress& host, const UserColorScheme& scheme);
// Option 2; when missing, an empty scheme, which is then stored.
void GetUserColorScheme(const MessageAddress& host, UserColorScheme& scheme);

}  // namespace qp
