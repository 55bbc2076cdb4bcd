// The built-in fonts as the font generator writes them: per font its header
// bytes and, per character set, the glyph metrics with the index of each
// glyph's pixel block in a pool of run-length coded blocks, and the code map
// as runs. The font table turns them into GRFont records once.
#pragma once

#include <array>
#include <cstdint>

namespace qp::font_data {

inline constexpr uint16_t kNoImage = 0xFFFF;

struct GlyphSource {
    int8_t width;
    uint8_t height;
    uint8_t top;
    uint8_t diagonal_width;
    uint8_t diagonal_height;
    int8_t diagonal_x_offset;
    uint8_t diagonal_y_offset;
    uint8_t diagonal_advance;
    uint16_t image;
    uint16_t diagonal_image;
};

// Codes first to first + count - 1 show glyphs glyph to glyph + count - 1.
struct MapRun {
    uint8_t first;
    uint16_t count;
    uint8_t glyph;
};

struct CharacterSetSource {
    const GlyphSource* glyphs;
    uint16_t glyph_count;
    const MapRun* runs;
    uint16_t run_count;
};

struct FontSource {
    uint8_t font_id;
    std::array<uint8_t, 10> header;
    std::array<CharacterSetSource, 3> sets;
};

// The pixel blocks, row after row, as runs of one value: each character is
// one run, its index among the printable characters from '#' to '~' without
// '?' and '\\' giving the value (255, 253 or 254 for indexes 0-29, 30-59 and
// 60-89) and the length (index % 30 + 1).
extern const char* const kImages[];
extern const uint32_t kImageCount;
extern const std::array<FontSource, 14> kFonts;

}  // namespace qp::font_data
