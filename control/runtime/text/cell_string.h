// Cell strings: all firmware text, as counted arrays of 16-bit character cells
// {character set 0 to 2, code}. Set 0 is an 8-bit Western set; sets 1 and 2 are
// the firmware's own, drawn by its fonts. In the 8-bit world text is written in
// an escaped form: the code bytes in order, with "|" digit "|" wherever the
// character set changes. Copies never share buffers.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

struct CharCell {
    uint8_t set = 0;
    uint8_t code = 0;
    friend bool operator==(CharCell, CharCell) = default;
};

// A digit 0-9 of the first character set.
inline bool IsDigitCell(CharCell c) {
    return c.set == 0 && c.code >= '0' && c.code <= '9';
}

struct CellString {
    CellString() = default;
    // CellStringCopy.
    CellString(const CellString& other);
    CellString(CellString&& other) noexcept;
    // CellStringAssign.
    CellString& operator=(const CellString& other);
    CellString& operator=(CellString&& other) noexcept;
    ~CellString() = default;

    // Null while there is no buffer.
    CountedPtr<CharCell> cells;
    // Cells in use.
    int32_t length = 0;
    // Cells allocated.
    int32_t capacity = 0;
};

// Construction and conversion.
void CellStringInit(CellString& s);
[[nodiscard]] CellString CellStringFromCell(CharCell cell);
[[nodiscard]] CellString CellStringFromChar(uint8_t character);
// With n of -1 the text is read to its terminating zero (a null text gives the
// empty string); otherwise n bytes are converted and trailing cells of code 0
// are dropped from the length.
[[nodiscard]] CellString CellStringFromText(const char* text, int32_t n);
// Converts n escaped bytes into cells (room for n); returns the cells made.
int32_t TextToCells(CharCell* cells, const char* text, int32_t n);
// The escaped form with a terminating zero, in length x 4 + 1 bytes.
[[nodiscard]] CountedPtr<char> CellStringToText(const CellString& s);
[[nodiscard]] CellString CellStringCopy(const CellString& s);
void CellStringDestroy(CellString& s);
void CellStringAssign(CellString& target, const CellString& source);
[[nodiscard]] CellString CellStringConcat(const CellString& a, const CellString& b);

// Access and search. Indexes must lie inside the string.
[[nodiscard]] int32_t CellStringLength(const CellString& s);
[[nodiscard]] CharCell* CellStringCellAt(const CellString& s, int32_t i);
[[nodiscard]] int32_t CellStringFindCell(const CellString& s, CharCell cell);
[[nodiscard]] int32_t CellStringFind(const CellString& s, const CellString& sub, int32_t start);
[[nodiscard]] bool CellStringEqual(const CellString& a, const CellString& b);
[[nodiscard]] bool CellStringNotEqual(const CellString& a, const CellString& b);
// By set byte, then code byte; a proper prefix is less.
[[nodiscard]] bool CellStringLess(const CellString& a, const CellString& b);
// Cells first to last inclusive; empty when last is below first.
[[nodiscard]] CellString CellStringSub(const CellString& s, int32_t first, int32_t last);
// The n-th word from 1, words separated by runs of blanks and '.', which belong
// to the word inside double quotes; empty when there is no such word.
[[nodiscard]] CellString CellStringWord(const CellString& s, int32_t n);

// Editing.
void CellStringReserve(CellString& s, int32_t n);
void CellStringClear(CellString& s);
void CellStringAppend(CellString& s, const CellString& other);
void CellStringAppendCell(CellString& s, CharCell cell);
void CellStringAppendChar(CellString& s, uint8_t character);
void CellStringInsertCell(CellString& s, int32_t position, CharCell cell);
void CellStringInsert(CellString& s, int32_t position, const CellString& other);
void CellStringInsertRun(CellString& s, int32_t position, int32_t n, CharCell cell);
void CellStringErase(CellString& s, int32_t first, int32_t last);
// Pads the front with the cell up to `length` cells, or cuts the end to it.
void CellStringPadLeft(CellString& s, int32_t length, CharCell cell);
void CellStringReplaceCell(CellString& s, CharCell old_cell, CharCell new_cell);
void CellStringToUpper(CellString& s);
void CellStringToLower(CellString& s);
// Upper case for the first cell and every cell after a cell without case,
// lower case for the others.
void CellStringTitleCase(CellString& s);

// Stream form: the u32 byte count of the escaped form (cut to 1024, dropping the
// text's end), then the bytes.
inline constexpr int32_t kCellStringStreamLimit = 1024;
BinaryStream& WriteCellString(BinaryStream& stream, const CellString& s);
// A count outside 0 to 1024 gives the empty string with nothing more read,
// and marks the stream failed.
BinaryStream& ReadCellString(BinaryStream& stream, CellString& s);

// The cell's upper-case and lower-case forms within its set.
[[nodiscard]] CharCell CharCellToUpper(CharCell cell);
[[nodiscard]] CharCell CharCellToLower(CharCell cell);

}  // namespace qp
