// Measuring and word-wrapping text in a built-in font. Each cell advances by
// its glyph's width plus the font's spacing; a cell of code 10 ends a line.
#pragma once

#include <cstdint>

#include "control/graphics/font.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr uint8_t kNewlineCode = 10;

struct TextExtent {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const TextExtent&, const TextExtent&) = default;
};

// Width: the widest line less one spacing (0 when every line is empty);
// height: one line height plus, per newline, the advance to the next line.
[[nodiscard]] TextExtent MeasureText(const GRFont& font, const CellString& text);

struct HighlightExtent {
    TextExtent text;
    // Where the box behind cells StartChar to StopChar begins, and its width:
    // from one spacing before StartChar to the end of StopChar's advance.
    int32_t offset = 0;
    int32_t width = 0;
};

// As MeasureText, with one spacing more before StartChar and one after
// StopChar, as the highlighted text is drawn.
[[nodiscard]] HighlightExtent MeasureHighlight(const GRFont& font, int32_t start_char, int32_t stop_char,
                                               const CellString& text);

// Breaks the text at spaces, after hyphens and at newlines into lines no wider
// than max_width, cutting words that alone are wider; `wrapped` receives the
// text with its newlines. Returns the wrapped text's size.
TextExtent WrapText(const GRFont& font, const CellString& text, int32_t max_width, CellString& wrapped);

// The same by FontID, as the graphics client offers them: 1, with every size 0
// (and an empty wrapped text), for an id outside 0 to 27 or an empty slot.
[[nodiscard]] int32_t GetStringInfo(int32_t font_id, const CellString& text, TextExtent& extent);
[[nodiscard]] int32_t MeasureHighlight(int32_t font_id, const CellString& text, int32_t start_char, int32_t stop_char,
                                       HighlightExtent& extent);
[[nodiscard]] int32_t WrapText(int32_t font_id, const CellString& text, int32_t max_width, CellString& wrapped,
                               TextExtent& extent);

// The text style flags of DrawText and DrawHighlightText.
inline constexpr uint16_t kTextCentreX = 0x0001;
inline constexpr uint16_t kTextCentreY = 0x0002;
inline constexpr uint16_t kTextAlternateColor = 0x0004;
inline constexpr uint16_t kTextColor12 = 0x0010;
inline constexpr uint16_t kTextShadowOrColor14 = 0x0020;
inline constexpr uint16_t kTextRightEnd = 0x0040;
inline constexpr uint16_t kTextBottom = 0x0080;
inline constexpr uint16_t kTextBaseline = 0x0100;
inline constexpr uint16_t kTextCentreCapitals = 0x0200;
inline constexpr uint16_t kTextHalo = 0x0400;
inline constexpr uint16_t kTextAboveTopMargin = 0x0800;

// The start point moved by the alignment flags for a text of the given size.
// In 64 bits, as the start point may come from outside anywhere in 32 bits.
void AlignText(const GRFont& font, uint16_t style, const TextExtent& extent, int64_t& x, int64_t& y);

}  // namespace qp
