// The font table, made once from the generated font data: the pixel blocks are
// decoded from their runs and the glyph records pointed at them. The fonts are
// built-in data for the life of the process, outside the counted heap.
#include "control/graphics/font_table.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "control/graphics/font_data.h"

namespace qp {
namespace {

// Expands run-coded pixel blocks into one pool, fills glyph records and code maps from the
// generated tables, then derives stroke and ink runs and row masks from the pixels. Records hold
// raw pointers into pools owned by a single BuiltFonts, so a pool must have stopped growing before
// a pointer into it is stored. The first lookup with an id in range triggers the whole build;
// later ones only read the table.
constexpr int32_t kRunLengths = 30;

// The index of a run character among the 90 printable characters from '#' to
// '~' without '?' and '\'.
int32_t RunIndex(char c) {
    const int32_t code = static_cast<unsigned char>(c);
    // Codes above each skipped character move down one to close the gap: '@' gives 64 - 35 - 1 =
    // 28, ']' gives 93 - 35 - 2 = 56 and '~' gives 126 - 35 - 2 = 89. Characters outside the set
    // are not checked for.
    return code - '#' - (code > '?' ? 1 : 0) - (code > '\\' ? 1 : 0);
}

constexpr uint8_t kRunValues[3] = {255, 253, 254};

// Owns the memory behind every font pointer handed out. Moving it keeps the vectors' buffers and
// so the pointers, while a copy's records would still point into the source.
struct BuiltFonts {
    std::vector<uint8_t> pixels;
    // The glyph blocks as runs: per block its row offsets and rows.
    std::vector<uint16_t> runs;
    // The upright blocks with runs as row byte masks (GlyphRowBytes).
    std::vector<uint8_t> row_bytes;
    // One table per font and character set, at font position * 3 + set: set 1 of the third font is
    // table 7.
    std::vector<std::vector<GlyphRecord>> glyph_tables;
    std::vector<GRFont> fonts;
    // Indexed by font id, not by position in fonts; an id without a font stays null.
    std::array<const GRFont*, kFontTableSize> table{};
};

const uint8_t* PixelsOf(const BuiltFonts& built, const std::vector<uint32_t>& offsets, uint16_t image) {
    return image == font_data::kNoImage ? nullptr : built.pixels.data() + offsets[image];
}

GlyphRecord MakeGlyph(const font_data::GlyphSource& g, uint8_t halo, const BuiltFonts& built,
                      const std::vector<uint32_t>& offsets) {
    GlyphRecord r;
    r.width = g.width;
    r.height = g.height;
    r.top = g.top;
    // A glyph 10 wide with a halo of 1 has 12 bytes per row; the negative width of a missing glyph
    // gives 0.
    r.stride = static_cast<uint8_t>(g.width < 0 ? 0 : g.width + 2 * halo);
    r.diagonal_width = g.diagonal_width;
    r.diagonal_height = g.diagonal_height;
    r.diagonal_stride = static_cast<uint8_t>(g.diagonal_width == 0 ? 0 : g.diagonal_width + 2 * halo);
    r.diagonal_x_offset = g.diagonal_x_offset;
    r.diagonal_y_offset = g.diagonal_y_offset;
    r.diagonal_advance = g.diagonal_advance;
    r.pixels = PixelsOf(built, offsets, g.image);
    r.diagonal_pixels = PixelsOf(built, offsets, g.diagonal_image);
    return r;
}

// Appends the runs of a width x rows block to the pool and returns where
// they start; kNoRuns for a block with other values than 253 to 255 or one
// too large for 16-bit offsets.
constexpr size_t kNoRuns = SIZE_MAX;

size_t AppendRuns(std::vector<uint16_t>& pool, const uint8_t* pixels, int32_t width, int32_t rows) {
    for (int32_t i = 0; i < width * rows; ++i) {
        if (pixels[i] < 253) {
            return kNoRuns;
        }
    }
    // Row offsets come first and count from the block's own start, so they hold wherever the block
    // lands in the pool. A single row 255 253 254 254 253 255 becomes 1, 1, 2, 2, 1, 1, 4: the
    // offset, one stroke run (2, 2), one ink run (1, 4).
    std::vector<uint16_t> block(static_cast<size_t>(rows), 0);
    const auto append_runs = [&](const uint8_t* row, bool ink) {
        // An index rather than a reference, since the push_backs below may reallocate the block.
        const size_t count_at = block.size();
        block.push_back(0);
        for (int32_t x = 0; x < width;) {
            const auto in_run = [&](int32_t k) { return ink ? row[k] != 255 : row[k] == 254; };
            if (!in_run(x)) {
                ++x;
                continue;
            }
            const int32_t first = x;
            while (x < width && in_run(x)) {
                ++x;
            }
            block.push_back(static_cast<uint16_t>(first));
            block.push_back(static_cast<uint16_t>(x - first));
            ++block[count_at];
        }
    };
    for (int32_t r = 0; r < rows; ++r) {
        // Just the row's start must fit in 16 bits. Giving up here leaves the pool untouched, as
        // the block is appended only when complete.
        if (block.size() > UINT16_MAX) {
            return kNoRuns;
        }
        block[static_cast<size_t>(r)] = static_cast<uint16_t>(block.size());
        append_runs(pixels + r * width, false);
        append_runs(pixels + r * width, true);
    }
    const size_t start = pool.size();
    pool.insert(pool.end(), block.begin(), block.end());
    return start;
}

// Appends the row byte masks of a width x rows block to the pool and returns
// where they start.
size_t AppendRowBytes(std::vector<uint8_t>& pool, const uint8_t* pixels, int32_t width, int32_t rows) {
    const size_t start = pool.size();
    // A width of 20 takes two pieces, so 32 bytes per mask and 64 per row.
    const auto piece_bytes = static_cast<size_t>(GlyphRowPieces(width) * 16);
    for (int32_t r = 0; r < rows; ++r) {
        for (const bool ink : {false, true}) {
            const size_t at = pool.size();
            // The zero fill also covers the padding columns past the width, which must never count
            // as stroke or ink.
            pool.resize(at + piece_bytes, 0);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t p = pixels[r * width + x];
                if (ink ? p != 255 : p == 254) {
                    pool[at + static_cast<size_t>(x)] = 255;
                }
            }
        }
    }
    return start;
}

// Makes the runs of every glyph's blocks, once the pixel pool is complete.
void BuildRuns(BuiltFonts& built) {
    // Positions are collected first and become pointers in the second pass, because each append
    // may reallocate its pool.
    std::vector<std::pair<size_t, size_t>> starts;
    std::vector<size_t> row_byte_starts;
    for (size_t f = 0; f < built.fonts.size(); ++f) {
        const int32_t m = built.fonts[f].halo;
        for (int32_t s = 0; s < kCharacterSetCount; ++s) {
            for (const GlyphRecord& g : built.glyph_tables[f * kCharacterSetCount + static_cast<size_t>(s)]) {
                const size_t upright = g.pixels != nullptr && g.height != 0
                                           ? AppendRuns(built.runs, g.pixels, g.stride, g.height + 2 * m)
                                           : kNoRuns;
                const size_t diagonal = g.diagonal_pixels != nullptr
                                            ? AppendRuns(built.runs, g.diagonal_pixels, g.diagonal_stride,
                                                         g.diagonal_height + 2 * m)
                                            : kNoRuns;
                starts.emplace_back(upright, diagonal);
                row_byte_starts.push_back(upright == kNoRuns ? kNoRuns
                                                             : AppendRowBytes(built.row_bytes, g.pixels, g.stride,
                                                                              g.height + 2 * m));
            }
        }
    }
    size_t next = 0;
    for (std::vector<GlyphRecord>& table : built.glyph_tables) {
        for (GlyphRecord& g : table) {
            const size_t row_bytes = row_byte_starts[next];
            // Advances next only after both lists are read; this pass must visit the glyphs in the
            // same order as the first.
            const auto [upright, diagonal] = starts[next++];
            g.runs = upright == kNoRuns ? nullptr : built.runs.data() + upright;
            g.diagonal_runs = diagonal == kNoRuns ? nullptr : built.runs.data() + diagonal;
            g.row_bytes = row_bytes == kNoRuns ? nullptr : built.row_bytes.data() + row_bytes;
        }
    }
}

BuiltFonts Build() {
    BuiltFonts built;
    std::vector<uint32_t> offsets(font_data::kImageCount);
    for (uint32_t i = 0; i < font_data::kImageCount; ++i) {
        offsets[i] = static_cast<uint32_t>(built.pixels.size());
        for (const char* p = font_data::kImages[i]; *p != '\0'; ++p) {
            const int32_t index = RunIndex(*p);
            // Index 56 appends 56 % 30 + 1 = 27 pixels of kRunValues[1], which is 253.
            built.pixels.insert(built.pixels.end(), static_cast<size_t>(index % kRunLengths + 1),
                                kRunValues[index / kRunLengths]);
        }
    }
    // Sized once up front, because the table keeps the addresses of these elements.
    built.fonts.resize(font_data::kFonts.size());
    built.glyph_tables.reserve(font_data::kFonts.size() * kCharacterSetCount);
    for (size_t f = 0; f < font_data::kFonts.size(); ++f) {
        const font_data::FontSource& source = font_data::kFonts[f];
        GRFont& font = built.fonts[f];
        font.line_height = source.header[0];
        font.line_gap = source.header[1];
        font.spacing = source.header[2];
        font.top_margin = source.header[3];
        font.cap_height = source.header[4];
        font.halo = source.header[5];
        for (int32_t i = 0; i < 4; ++i) {
            font.diagonal[i] = source.header[6 + i];
        }
        for (int32_t s = 0; s < kCharacterSetCount; ++s) {
            const font_data::CharacterSetSource& set = source.sets[s];
            std::vector<GlyphRecord>& table = built.glyph_tables.emplace_back();
            for (uint16_t g = 0; g < set.glyph_count; ++g) {
                table.push_back(MakeGlyph(set.glyphs[g], font.halo, built, offsets));
            }
            for (uint16_t r = 0; r < set.run_count; ++r) {
                const font_data::MapRun& run = set.runs[r];
                for (uint16_t k = 0; k < run.count; ++k) {
                    // A run with first 65, count 26 and glyph 10 maps code 70 to glyph 15. Codes
                    // in no run keep 0, the missing glyph.
                    font.maps[s][run.first + k] = static_cast<uint8_t>(run.glyph + k);
                }
            }
            font.glyphs[s] = table.data();
        }
        built.table[source.font_id] = &font;
    }
    BuildRuns(built);
    return built;
}

const BuiltFonts& Fonts() {
    // Initialised on the first call, once even if threads race, and then shared by all callers.
    static const BuiltFonts built = Build();
    return built;
}

}  // namespace

// Returns null both for an id out of range, without starting the build, and for one that no font
// uses.
const GRFont* FontTableEntry(int32_t font_id) {
    if (font_id < 0 || font_id >= kFontTableSize) {
        return nullptr;
    }
    return Fonts().table[font_id];
}

}  // namespace qp
