// Cell strings: their buffers, editing, escaped 8-bit form, case tables and
// stream form.
#include "control/runtime/text/cell_string.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

namespace qp {
namespace {

constexpr uint8_t kEscape = '|';

// Case tables indexed by set x 256 + code, giving the code of the other case
// within the same set. Set 1 pairs its letters like set 0's ASCII letters; set 2
// pairs the letters it has in both cases.
struct CaseTables {
    std::array<uint8_t, 768> upper{};
    std::array<uint8_t, 768> lower{};
};

// Every code first maps to itself and the pairs are written over that. A code without case
// therefore has equal upper and lower forms, which is how CellStringTitleCase recognises it.
constexpr CaseTables MakeCaseTables() {
    CaseTables t;
    for (int set = 0; set < 3; ++set) {
        for (int code = 0; code < 256; ++code) {
            t.upper[set * 256 + code] = static_cast<uint8_t>(code);
            t.lower[set * 256 + code] = static_cast<uint8_t>(code);
        }
    }
    auto pair = [&t](int set, int small, int capital) {
        t.upper[set * 256 + small] = static_cast<uint8_t>(capital);
        t.lower[set * 256 + capital] = static_cast<uint8_t>(small);
    };
    for (int c = 'a'; c <= 'z'; ++c) {
        pair(0, c, c - 32);
        pair(1, c, c - 32);
    }
    // Maps 224 to 253 onto 192 to 221. Skipping 247 leaves both 247 and 215 without case.
    for (int c = 224; c <= 253; ++c) {
        if (c != 247) {
            pair(0, c, c - 32);
        }
    }
    for (int c : {'c', 'd', 'e', 'n', 'r', 's', 't', 'u', 'z'}) {
        pair(2, c, c - 32);
    }
    return t;
}

constexpr CaseTables kCase = MakeCaseTables();

// Sets above 2 borrow the rows of set 0, which keeps the index within 0 to 767. The callers keep
// the cell's own set in the result.
int CaseIndex(CharCell c) {
    return (c.set < 3 ? c.set : 0) * 256 + c.code;
}

CharCell* Cells(const CellString& s) {
    return s.cells.Get();
}

// A buffer of exactly n cells holding the first `keep` cells of s.
CountedPtr<CharCell> Rebuffer(const CellString& s, int32_t n, int32_t keep) {
    // An empty buffer is a null pointer, in step with a capacity of 0.
    if (n == 0) {
        return nullptr;
    }
    CountedPtr<CharCell> cells = CountedArrayNew<CharCell>(static_cast<uint32_t>(n));
    if (keep > 0) {
        std::memcpy(cells.Get(), Cells(s), static_cast<size_t>(keep) * sizeof(CharCell));
    }
    return cells;
}

// Opens a gap of n cells at position, in a new buffer of exactly the new length
// when the capacity is too small.
CharCell* OpenGap(CellString& s, int32_t position, int32_t n) {
    // The caller must fill all n cells of the gap, as they may still hold old contents. The
    // returned pointer holds only until the buffer is next replaced.
    assert(position >= 0 && position <= s.length && n >= 0);
    const int32_t new_length = s.length + n;
    if (new_length > s.capacity) {
        // With length 5, capacity 5, position 2 and n 3, the new buffer has 8 cells: 0 and 1 are
        // copied here, old cells 2 to 4 go to 5 to 7, and 2 to 4 form the gap. Growth leaves no
        // spare room, so repeated appends reallocate each time unless room was reserved.
        CountedPtr<CharCell> cells = Rebuffer(s, new_length, position);
        if (s.length > position) {
            std::memcpy(cells.Get() + position + n, Cells(s) + position,
                        static_cast<size_t>(s.length - position) * sizeof(CharCell));
        }
        s.cells = std::move(cells);
        s.capacity = new_length;
    } else if (n > 0) {
        // The ranges overlap when the tail is longer than the gap, hence memmove.
        std::memmove(Cells(s) + position + n, Cells(s) + position,
                     static_cast<size_t>(s.length - position) * sizeof(CharCell));
    }
    s.length = new_length;
    return Cells(s) + position;
}

bool IsWordBreak(CharCell c) {
    return c.set == 0 && (c.code == ' ' || c.code == '.');
}

// Writes the escaped form of the first `max_cells` cells into out (room for
// 4 bytes a cell); returns its bytes.
int32_t EscapedForm(const CellString& s, char* out, int32_t max_cells) {
    int32_t n = 0;
    // The form starts in set 0 without a mark, and TextToCells starts from the same assumption. A
    // cell costs 4 bytes at worst: three for the change of set and one for its code.
    uint8_t current = 0;
    for (int32_t i = 0; i < std::min(s.length, max_cells); ++i) {
        const CharCell c = Cells(s)[i];
        if (c.set != current) {
            out[n++] = static_cast<char>(kEscape);
            out[n++] = static_cast<char>('0' + c.set);
            out[n++] = static_cast<char>(kEscape);
            current = c.set;
        }
        out[n++] = static_cast<char>(c.code);
    }
    return n;
}

}  // namespace

// The copy gets a buffer of exactly the used length; spare capacity of the source is not carried
// over.
CellString::CellString(const CellString& other) : length(other.length), capacity(other.length) {
    cells = Rebuffer(other, other.length, other.length);
}

// The source is left with length and capacity 0, so it counts as empty and can be filled again.
CellString::CellString(CellString&& other) noexcept
    : cells(std::move(other.cells)),
      length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

CellString& CellString::operator=(const CellString& other) {
    CellStringAssign(*this, other);
    return *this;
}

CellString& CellString::operator=(CellString&& other) noexcept {
    if (this != &other) {
        cells = std::move(other.cells);
        length = std::exchange(other.length, 0);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

void CellStringInit(CellString& s) {
    s.cells = nullptr;
    s.length = 0;
    s.capacity = 0;
}

CellString CellStringFromCell(CharCell cell) {
    CellString s;
    CellStringAppendCell(s, cell);
    return s;
}

CellString CellStringFromChar(uint8_t character) {
    return CellStringFromCell({0, character});
}

// The capacity is the byte count, an upper bound because escapes make no cells: the 5 bytes a|1|b
// give 2 cells in a buffer of 5. A null text or a negative count other than -1 gives the empty
// string.
CellString CellStringFromText(const char* text, int32_t n) {
    CellString s;
    if (n == -1) {
        n = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
        CellStringReserve(s, n);
        s.length = TextToCells(Cells(s), text, n);
        return s;
    }
    if (n <= 0 || text == nullptr) {
        return s;
    }
    CellStringReserve(s, n);
    s.length = TextToCells(Cells(s), text, n);
    // Fixed-size fields may be padded with zeros. Only the length shrinks; the buffer keeps its
    // size, and zeros in the middle stay.
    while (s.length > 0 && Cells(s)[s.length - 1].code == 0) {
        --s.length;
    }
    return s;
}

int32_t TextToCells(CharCell* cells, const char* text, int32_t n) {
    int32_t made = 0;
    uint8_t set = 0;
    for (int32_t i = 0; i < n;) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // An escape needs two more bytes after the bar, so a bar among the last two bytes becomes
        // an ordinary cell. In a|1|b the bar at index 1 selects set 1 and the index moves to 4,
        // where b is stored in that set. A digit outside 0 to 2 selects set 0.
        if (byte == kEscape && i < n - 2) {
            const auto digit = static_cast<uint8_t>(text[i + 1]);
            set = digit >= '0' && digit <= '2' ? static_cast<uint8_t>(digit - '0') : 0;
            i += 3;
        } else {
            cells[made++] = {set, byte};
            ++i;
        }
    }
    return made;
}

// Four bytes a cell cover a change of set before every cell, and the extra byte holds the
// terminator, so an empty string still gives a valid text of one zero.
CountedPtr<char> CellStringToText(const CellString& s) {
    CountedPtr<char> text = CountedArrayNew<char>(static_cast<uint32_t>(s.length) * 4 + 1);
    const int32_t n = EscapedForm(s, text.Get(), s.length);
    text[n] = '\0';
    return text;
}

CellString CellStringCopy(const CellString& s) {
    return CellString(s);
}

void CellStringDestroy(CellString& s) {
    CellStringInit(s);
}

void CellStringAssign(CellString& target, const CellString& source) {
    if (&target == &source) {
        return;
    }
    // An empty source releases the target's buffer, unlike CellStringClear, which keeps it for
    // reuse.
    if (source.length == 0) {
        CellStringInit(target);
        return;
    }
    // A buffer that is large enough is reused and keeps its capacity. A new one need not take over
    // the old cells, since all used cells are overwritten below.
    if (source.length > target.capacity) {
        target.cells = CountedArrayNew<CharCell>(static_cast<uint32_t>(source.length));
        target.capacity = source.length;
    }
    target.length = source.length;
    std::memcpy(Cells(target), Cells(source), static_cast<size_t>(source.length) * sizeof(CharCell));
}

// Reserving the sum first lets both appends work without another allocation.
CellString CellStringConcat(const CellString& a, const CellString& b) {
    CellString s;
    CellStringReserve(s, a.length + b.length);
    CellStringAppend(s, a);
    CellStringAppend(s, b);
    return s;
}

int32_t CellStringLength(const CellString& s) {
    return s.length;
}

CharCell* CellStringCellAt(const CellString& s, int32_t i) {
    assert(i >= 0 && i < s.capacity);
    return Cells(s) + i;
}

int32_t CellStringFindCell(const CellString& s, CharCell cell) {
    for (int32_t i = 0; i < s.length; ++i) {
        if (Cells(s)[i] == cell) {
            return i;
        }
    }
    return -1;
}

// A negative start counts as 0. An empty sub matches at once, at the start position, as long as
// that is not past the end.
int32_t CellStringFind(const CellString& s, const CellString& sub, int32_t start) {
    for (int32_t i = std::max(start, 0); i + sub.length <= s.length; ++i) {
        if (std::equal(Cells(sub), Cells(sub) + sub.length, Cells(s) + i)) {
            return i;
        }
    }
    return -1;
}

bool CellStringEqual(const CellString& a, const CellString& b) {
    return a.length == b.length && std::equal(Cells(a), Cells(a) + a.length, Cells(b));
}

bool CellStringNotEqual(const CellString& a, const CellString& b) {
    return !CellStringEqual(a, b);
}

bool CellStringLess(const CellString& a, const CellString& b) {
    const int32_t n = std::min(a.length, b.length);
    for (int32_t i = 0; i < n; ++i) {
        const CharCell x = Cells(a)[i];
        const CharCell y = Cells(b)[i];
        if (x.set != y.set) {
            return x.set < y.set;
        }
        if (x.code != y.code) {
            return x.code < y.code;
        }
    }
    return a.length < b.length;
}

CellString CellStringSub(const CellString& s, int32_t first, int32_t last) {
    CellString out;
    if (last < first) {
        return out;
    }
    assert(first >= 0 && last < s.length);
    const int32_t n = last - first + 1;
    CellStringReserve(out, n);
    std::memcpy(Cells(out), Cells(s) + first, static_cast<size_t>(n) * sizeof(CharCell));
    out.length = n;
    return out;
}

// Quotes only switch the breaking off and stay part of the word: a "b c".d has the words a, "b c"
// and d. An unclosed quote runs to the end of the string. For n below 1 no word number ever
// matches, so the scan ends with the empty string.
CellString CellStringWord(const CellString& s, int32_t n) {
    int32_t i = 0;
    for (int32_t word = 1;; ++word) {
        while (i < s.length && IsWordBreak(Cells(s)[i])) {
            ++i;
        }
        if (i >= s.length) {
            return CellString();
        }
        const int32_t start = i;
        bool quoted = false;
        for (; i < s.length; ++i) {
            const CharCell c = Cells(s)[i];
            if (c == CharCell{0, '"'}) {
                quoted = !quoted;
            } else if (!quoted && IsWordBreak(c)) {
                break;
            }
        }
        if (word == n) {
            return CellStringSub(s, start, i - 1);
        }
    }
}

// Sets the capacity to exactly n, downwards too: a smaller n cuts the string to n cells, and 0
// drops the buffer. Pointers into the old cells must not be used afterwards.
void CellStringReserve(CellString& s, int32_t n) {
    n = std::max(n, 0);
    if (n == s.capacity) {
        return;
    }
    const int32_t keep = std::min(s.length, n);
    s.cells = Rebuffer(s, n, keep);
    s.capacity = n;
    s.length = keep;
}

void CellStringClear(CellString& s) {
    s.length = 0;
}

void CellStringAppend(CellString& s, const CellString& other) {
    CellStringInsert(s, s.length, other);
}

void CellStringAppendCell(CellString& s, CharCell cell) {
    *OpenGap(s, s.length, 1) = cell;
}

void CellStringAppendChar(CellString& s, uint8_t character) {
    CellStringAppendCell(s, {0, character});
}

void CellStringInsertCell(CellString& s, int32_t position, CharCell cell) {
    *OpenGap(s, position, 1) = cell;
}

void CellStringInsert(CellString& s, int32_t position, const CellString& other) {
    if (other.length == 0) {
        return;
    }
    // A string inserted into itself is copied before its buffer moves.
    const CellString source = &other == &s ? CellString(other) : CellString();
    const CellString& from = &other == &s ? source : other;
    // The gap may bring a new buffer, so the source cells are looked up only after it is open.
    CharCell* gap = OpenGap(s, position, from.length);
    std::memcpy(gap, Cells(from), static_cast<size_t>(from.length) * sizeof(CharCell));
}

void CellStringInsertRun(CellString& s, int32_t position, int32_t n, CharCell cell) {
    if (n <= 0) {
        return;
    }
    std::fill_n(OpenGap(s, position, n), n, cell);
}

// Both ends are inclusive. Erasing 1 to 2 from 5 cells moves the last 2 cells down to index 1 and
// leaves length 3; the capacity stays.
void CellStringErase(CellString& s, int32_t first, int32_t last) {
    if (last < first) {
        return;
    }
    assert(first >= 0 && last < s.length);
    std::memmove(Cells(s) + first, Cells(s) + last + 1, static_cast<size_t>(s.length - last - 1) * sizeof(CharCell));
    s.length -= last - first + 1;
}

// Padding 3 cells to 5 inserts 2 at the front. A string that is too long loses its end, and a
// negative length empties it.
void CellStringPadLeft(CellString& s, int32_t length, CharCell cell) {
    if (s.length < length) {
        CellStringInsertRun(s, 0, length - s.length, cell);
    } else {
        s.length = std::max(length, 0);
    }
}

void CellStringReplaceCell(CellString& s, CharCell old_cell, CharCell new_cell) {
    std::replace(Cells(s), Cells(s) + s.length, old_cell, new_cell);
}

CharCell CharCellToUpper(CharCell cell) {
    return {cell.set, kCase.upper[CaseIndex(cell)]};
}

CharCell CharCellToLower(CharCell cell) {
    return {cell.set, kCase.lower[CaseIndex(cell)]};
}

void CellStringToUpper(CellString& s) {
    std::transform(Cells(s), Cells(s) + s.length, Cells(s), CharCellToUpper);
}

void CellStringToLower(CellString& s) {
    std::transform(Cells(s), Cells(s) + s.length, Cells(s), CharCellToLower);
}

// Digits and punctuation have no case, so they start a new capital just as blanks do: it's 2nd
// becomes It'S 2Nd.
void CellStringTitleCase(CellString& s) {
    bool after_caseless = true;
    for (int32_t i = 0; i < s.length; ++i) {
        const CharCell c = Cells(s)[i];
        Cells(s)[i] = after_caseless ? CharCellToUpper(c) : CharCellToLower(c);
        after_caseless = CharCellToUpper(c) == CharCellToLower(c);
    }
}

BinaryStream& WriteCellString(BinaryStream& stream, const CellString& s) {
    // Every cell takes at least one byte, so the first 1024 cells give all the
    // bytes that are written.
    std::array<char, kCellStringStreamLimit * 4> text;
    // The byte limit cuts what the cell limit lets through: 1024 cells of set 1 take 1027 bytes
    // with their leading mark, so the last three cells are lost.
    const int32_t n = std::min(EscapedForm(s, text.data(), kCellStringStreamLimit), kCellStringStreamLimit);
    StreamWriteU32(stream, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        StreamWriteU8(stream, static_cast<uint8_t>(text[static_cast<size_t>(i)]));
    }
    return stream;
}

BinaryStream& ReadCellString(BinaryStream& stream, CellString& s) {
    uint32_t count = 0;
    // When the count cannot be read, s keeps its old contents.
    if (!StreamReadCount(stream, count)) {
        return stream;
    }
    const auto n = static_cast<int32_t>(count);
    // Checked before any byte is read, since the count sizes a read into a fixed buffer. Counts
    // from 2^31 up turn negative in the conversion and are caught by the first test.
    if (n < 0 || n > kCellStringStreamLimit) {
        CellStringInit(s);
        // No writer makes such a count: the bytes after it cannot be read in
        // step, and the reader of the stream stops at its failed mark.
        stream.SetFailed();
        return stream;
    }
    // Bytes that a failed read leaves unread stay zero and are trimmed.
    std::array<char, kCellStringStreamLimit> bytes{};
    StreamReadBytes(stream, bytes.data(), n);
    // The count is 0 to 1024 here, so it can never be taken for the -1 that asks for a
    // zero-terminated text.
    s = CellStringFromText(bytes.data(), n);
    return stream;
}

}  // namespace qp
