// Text measuring and word wrapping.
#include "control/graphics/text_layout.h"

#include <algorithm>

#include "control/graphics/font_table.h"

namespace qp {
namespace {

// Measures text and wraps it by adding up cell advances, line by line. MeasureHighlight does the
// measuring for MeasureText too, while WrapText feeds the cells one at a time to a Wrapper, which
// holds back the current word until it knows which line takes it. Both count a trailing spacing on
// every line and remove it once, from the widest. The overloads taking a font id look up the font
// and pass on to these, and AlignText turns a measured size into a start point.
bool IsNewline(CharCell cell) {
    return cell.code == kNewlineCode;
}

int32_t Advance(const GRFont& font, CharCell cell) {
    return font.Glyph(cell).width + font.spacing;
}

// Three glyphs 5 wide with spacing 1 advance by 18, but the last spacing is not part of the
// visible width, which is 17.
int32_t WidthOfWidest(const GRFont& font, int32_t widest) {
    return widest > 0 ? std::max(0, widest - font.spacing) : 0;
}

}  // namespace

// Positions count newline cells as well, and a newline at start_char or stop_char marks nothing.
// With glyphs 5 wide, spacing 1 and only the second of three cells highlighted, offset is 6, the
// box width 7 and the text width 19 instead of 17.
HighlightExtent MeasureHighlight(const GRFont& font, int32_t start_char, int32_t stop_char, const CellString& text) {
    HighlightExtent result;
    int32_t line = 0;
    int32_t widest = 0;
    int32_t newlines = 0;
    for (int32_t i = 0; i < text.length; ++i) {
        const CharCell cell = text.cells[i];
        if (IsNewline(cell)) {
            widest = std::max(widest, line);
            line = 0;
            ++newlines;
            continue;
        }
        if (i == start_char) {
            // Taken before the extra spacing is added, so the box begins ahead of the glyph.
            result.offset = line;
            line += font.spacing;
        }
        line += Advance(font, cell);
        if (i == stop_char) {
            result.width = line - result.offset;
            line += font.spacing;
        }
    }
    // The last line has no newline to close it, so it is compared here.
    widest = std::max(widest, line);
    // An empty text still has the height of one line, and a trailing newline adds an empty line.
    result.text = {WidthOfWidest(font, widest), font.line_height + newlines * font.LineAdvance()};
    return result;
}

TextExtent MeasureText(const GRFont& font, const CellString& text) {
    // No cell is highlighted.
    return MeasureHighlight(font, -1, -1, text).text;
}

namespace {

// The state of one wrapping: the text written so far, the line being filled
// and the word being collected.
class Wrapper {
public:
    Wrapper(const GRFont& font, int32_t max_width, CellString& out) : font_(font), max_(max_width), out_(out) {
        CellStringClear(out_);
        space_width_ = Advance(font, CharCell{0, ' '});
    }

    void Add(CharCell cell) {
        if (IsNewline(cell)) {
            EndWord();
            BreakLine();
            separator_ = false;
            return;
        }
        // Code 32 in another character set is an ordinary glyph and does not separate words.
        if (cell.set == 0 && cell.code == ' ') {
            EndWord();
            // The space is only remembered, and written when a word follows on the same line. Runs
            // of spaces therefore shrink to one, and spaces at either end of a line vanish.
            separator_ = true;
            separator_cell_ = cell;
            return;
        }
        const int32_t advance = Advance(font_, cell);
        // With a maximum of 20 and advances of 6, three cells make 18 and the fourth would make
        // 24, so the three are cut off first. The length test lets a single glyph wider than the
        // maximum through, without an empty piece before it.
        if (word_.length > 0 && word_width_ + advance > max_) {
            CutWord();
        }
        CellStringAppendCell(word_, cell);
        word_width_ += advance;
        // The hyphen is already in the word, so it stays on the line before a break.
        if (cell.set == 0 && cell.code == '-') {
            EndWord();
            separator_ = false;
        }
    }

    // Call once, after the last cell: the final word is still held back until then.
    TextExtent Finish() {
        EndWord();
        widest_ = std::max(widest_, line_width_);
        return {WidthOfWidest(font_, widest_), height_};
    }

private:
    void EndWord() {
        if (word_.length == 0) {
            return;
        }
        // A space is counted even if none will be written. With a maximum of 30 and a space of 4,
        // a word 28 wide on an empty line comes to 32 and takes the first branch.
        if (line_width_ + space_width_ + word_width_ > max_) {
            // Breaking first would leave a blank line above the word, so here the break follows
            // it.
            if (line_empty_) {
                WriteWord();
                BreakLine();
            } else {
                BreakLine();
                WriteWord();
            }
        } else {
            if (separator_ && !line_empty_) {
                CellStringAppendCell(out_, separator_cell_);
                line_width_ += space_width_;
            }
            WriteWord();
        }
        separator_ = false;
    }

    // A word that alone would pass the maximum goes out as a line of its own.
    void CutWord() {
        if (!line_empty_) {
            BreakLine();
        }
        WriteWord();
        BreakLine();
        separator_ = false;
    }

    // Text and width move to the line together, which keeps line_width_ equal to the advances
    // written since the last break.
    void WriteWord() {
        CellStringAppend(out_, word_);
        line_width_ += word_width_;
        line_empty_ = false;
        CellStringClear(word_);
        word_width_ = 0;
    }

    void BreakLine() {
        CellStringAppendCell(out_, CharCell{0, kNewlineCode});
        widest_ = std::max(widest_, line_width_);
        line_width_ = 0;
        line_empty_ = true;
        // Grows once per newline written, matching how MeasureHighlight counts height.
        height_ += font_.LineAdvance();
    }

    const GRFont& font_;
    int32_t max_;
    CellString& out_;
    int32_t space_width_ = 0;
    CellString word_;
    int32_t word_width_ = 0;
    bool separator_ = false;
    CharCell separator_cell_{0, ' '};
    int32_t line_width_ = 0;
    bool line_empty_ = true;
    int32_t widest_ = 0;
    // Reads font_, so font_ must stay declared before it.
    int32_t height_ = font_.line_height;
};

}  // namespace

// `wrapped` must not be the same object as `text`, since the Wrapper clears it before the first
// cell is read.
TextExtent WrapText(const GRFont& font, const CellString& text, int32_t max_width, CellString& wrapped) {
    Wrapper wrapper(font, max_width, wrapped);
    for (int32_t i = 0; i < text.length; ++i) {
        wrapper.Add(text.cells[i]);
    }
    return wrapper.Finish();
}

int32_t GetStringInfo(int32_t font_id, const CellString& text, TextExtent& extent) {
    const GRFont* font = FontTableEntry(font_id);
    extent = font != nullptr ? MeasureText(*font, text) : TextExtent{};
    return font != nullptr ? 0 : 1;
}

int32_t MeasureHighlight(int32_t font_id, const CellString& text, int32_t start_char, int32_t stop_char,
                         HighlightExtent& extent) {
    const GRFont* font = FontTableEntry(font_id);
    extent = font != nullptr ? MeasureHighlight(*font, start_char, stop_char, text) : HighlightExtent{};
    return font != nullptr ? 0 : 1;
}

int32_t WrapText(int32_t font_id, const CellString& text, int32_t max_width, CellString& wrapped, TextExtent& extent) {
    const GRFont* font = FontTableEntry(font_id);
    if (font == nullptr) {
        // Both outputs are reset so that a caller's earlier result does not survive a failed
        // lookup.
        CellStringClear(wrapped);
        extent = TextExtent{};
        return 1;
    }
    extent = WrapText(*font, text, max_width, wrapped);
    return 0;
}

// The flags are tested independently and their shifts add up.
void AlignText(const GRFont& font, uint16_t style, const TextExtent& extent, int64_t& x, int64_t& y) {
    if (style & kTextCentreX) {
        x -= extent.width >> 1;
    }
    if (style & kTextCentreY) {
        y -= extent.height >> 1;
    }
    if (style & kTextRightEnd) {
        // The start point becomes the last column: from x = 100 a width of 17 starts at 84 and
        // ends at 100.
        x += 1 - extent.width;
    }
    if (style & kTextBottom) {
        y += 1 - extent.height;
    }
    if (style & kTextBaseline) {
        // Puts the foot of the last line's capitals on y. With line height 12, capitals 8, top
        // margin 1 and one line, y moves up 8 and the capitals fill y - 7 to y.
        y += font.line_height - font.cap_height - font.top_margin - extent.height + 1;
    }
    if (style & kTextCentreCapitals) {
        // With the same numbers y moves up 5, so the capitals run from y - 4 to y + 3.
        y -= (font.cap_height + 2 * font.top_margin - font.line_height + extent.height) >> 1;
    }
    if (style & kTextAboveTopMargin) {
        y -= font.top_margin;
    }
}

}  // namespace qp
