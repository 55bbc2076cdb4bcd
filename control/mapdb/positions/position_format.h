// Position texts: the 17 position formats with their names, the direction
// letters of each language, the formatter that writes a WGS-84 position as two
// or three lines, the dashed blank lines of a position that a format cannot
// express, the two display lines, the Map Fix offsets on a paper chart and the
// parser that reads the lines back.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format_state.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

struct PositionFormatInfo {
    const char* Name;  // English
    int32_t Lines;
};
extern const PositionFormatInfo kPositionFormats[kPositionFormatCount];

inline constexpr int32_t kLanguageCount = 11;

// The order of the direction letters of a language.
enum DirectionLetter : int32_t {
    kLetterNorth = 0,
    kLetterSouth,
    kLetterEast,
    kLetterWest,
    kLetterUp,
    kLetterDown,
    kLetterLeft,
    kLetterRight,
};
inline constexpr int32_t kDirectionLetterCount = 8;
[[nodiscard]] CharCell DirectionLetterOf(int32_t language, DirectionLetter letter);

// Results of the formatter and the parser.
inline constexpr int32_t kPositionFormatted = 0;
inline constexpr int32_t kPositionNotRepresentable = 1;
inline constexpr int32_t kPositionParsed = 0;
inline constexpr int32_t kPositionRejected = 1;

// Metres to the Map Fix units.
inline constexpr double kMapFixInchesPerMetre = 39.37007874015748;
inline constexpr double kMapFixCentimetresPerMetre = 100.0;

// Writes the lines of the state's format (line 3 stays empty for two-line
// formats) with `pad` before short degree numbers. On 1 the lines hold the
// format's blank lines, or nothing for an unknown format. `north` is set by UTM
// only: 1 for a northing counted from the equator, 0 for one counted from the
// false northing of the south.
[[nodiscard]] int32_t FormatPosition(const PositionFormatState& state, const RPosition& position, CellString& line1,
                                     CellString& line2, CellString& line3, uint8_t& north, uint8_t pad);
// The format's dashed lines with the state's letters; 1 with nothing written
// for an unknown format.
[[nodiscard]] int32_t FormatPositionBlank(const PositionFormatState& state, CellString& line1, CellString& line2,
                                          CellString& line3);
// The same, composed into two display lines (blank pad).
[[nodiscard]] int32_t FormatPositionLines(const PositionFormatState& state, const RPosition& position,
                                          CellString& display1, CellString& display2);
[[nodiscard]] int32_t FormatPositionBlankLines(const PositionFormatState& state, CellString& display1,
                                               CellString& display2);

// Reads lines in the layout that FormatPosition writes and gives the WGS-84
// position. On 1 the position may be partly written.
[[nodiscard]] int32_t ParsePosition(const PositionFormatState& state, RPosition& position, const CellString& line1,
                                    const CellString& line2, const CellString& line3, uint8_t north);

// Metres on the chart right of and up from the Map Fix reference.
struct MapFixOffset {
    double Right = 0.0;
    double Up = 0.0;
};
// False with zeros when the chart scale is below 1.
[[nodiscard]] bool MapFixFromMPosition(const PositionFormatState& state, const MPosition& position, MapFixOffset& out);
// False with (0, 0) when the chart scale is 0, or when the offsets lead
// outside the 32-bit Mercator range.
[[nodiscard]] bool MapFixToMPosition(const PositionFormatState& state, MPosition& out, double right, double up);

}  // namespace qp
