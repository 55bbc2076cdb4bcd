// The texts shared by the list windows and the route editor: drag data bytes
// made from record text and back, the short date of a row, and the numbered
// keys of rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/conversions/date_value.h"

namespace ktv {

// The private drag formats: waypoint, trail and icon records.
inline constexpr int32_t kWaypointDragFormat = 1002;
inline constexpr int32_t kTrailDragFormat = 1006;
inline constexpr int32_t kIconDragFormat = 1008;

// The drag data of a selection text: the text and two blanks in the system's
// 8-bit code page, one byte per character, no terminating zero.
[[nodiscard]] std::vector<uint8_t> DragBytes(const std::string& selection_text);
// The text of drag data; none when it holds fewer than two bytes.
[[nodiscard]] std::optional<std::string> DropText(const std::vector<uint8_t>& bytes);

// A date as the system's short date, a blank, the hour without a leading zero,
// ":" and two-digit minutes; empty when the date lies outside the calendar.
[[nodiscard]] std::string ShortDateTime(platform::Date date);

// The number after a row key's prefix of `prefix_length` characters (the
// whole number formed from that place on); 0 when there is none.
[[nodiscard]] int32_t KeyNumber(const std::string& key, size_t prefix_length);

}  // namespace ktv
