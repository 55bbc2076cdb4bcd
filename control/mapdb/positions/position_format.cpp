// Position formats: texts, formatter, blank lines, display lines, Map Fix and
// parser.
#include "control/mapdb/positions/position_format.h"

#include <algorithm>
#include <cmath>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/loran.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/transverse_mercator.h"
#include "control/runtime/text/number_text.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

constexpr uint8_t kDegreeSign = 0xB0;
// Beyond this many radians a coordinate is no position (and its units would not
// fit 32 bits).
constexpr double kWildRadians = 100.0;

// Units of the three angle formats per radian and per degree.
struct AngleUnits {
    // Both members describe one unit: per_radian turns a coordinate into an integer and per_degree
    // splits that integer into fields, so they must change together. The table is indexed directly
    // by format, which ties its rows to formats 0 to 2.
    double per_radian;
    uint32_t per_degree;
};
constexpr AngleUnits kAngleUnits[3] = {
    {5729577.951308233, 100000},  // hundred-thousandths of a degree
    {3437746.770784939, 60000},   // thousandths of a minute
    {2062648.0624709637, 36000},  // tenths of a second
};

// MGRS letters (without I and O) and the grid-square letters of the British
// and Irish grids (without I; five rows of five from the south-west square).
constexpr char kMGRSLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
// Leaves out the terminating zero of the letter array, which TableIndex would otherwise match.
constexpr int32_t kMGRSLetterCount = 24;
// Row letters run from A to V and repeat after twenty squares of 100 km, that is every 2000000 m
// of northing.
constexpr int32_t kMGRSRowCycle = 20;
constexpr char kSquareLetters[] = "VWXYZQRSTULMNOPFGHJKABCDE";
constexpr int32_t kSquareLetterCount = 25;
constexpr int32_t kSquareRowLength = 5;

constexpr double kMGRSNorthLimit = Radians(84.0);
constexpr double kMGRSSouthLimit = Radians(-80.0);
// Ten steps of 2000000 m cover the northings from -10000000 up to 10000000, both hemispheres
// counted from the equator.
constexpr int32_t kMGRSBandTries = 10;

// The largest value that fits the ---.-- of the blank line; 999.996 is refused because it would
// round to 1000.00.
constexpr double kMapFixLimit = 999.99;
constexpr double kLoranTDLimit = 99999.99;

// The cast keeps codes above 127 from turning negative when char is signed.
constexpr CharCell L(char c) {
    return {0, static_cast<uint8_t>(c)};
}

// North, south, east, west, up, down, left, right.
const CharCell kDirectionLetters[kLanguageCount][kDirectionLetterCount] = {
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},     // English
    {L('N'), L('S'), L('E'), L('O'), L('U'), L('D'), L('G'), L('D')},     // French
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},     // German
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('I'), L('D')},     // Spanish
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},     // Italian
    {L('N'), L('S'), {0, 0xD8}, L('V'), L('U'), L('D'), L('V'), L('H')},  // Danish
    {L('N'), L('S'), L('O'), L('V'), L('U'), L('N'), L('V'), L('H')},     // Swedish
    {L('N'), L('S'), L('E'), L('W'), L('U'), L('D'), L('L'), L('R')},     // 7: English, see the state
    {L('S'), {0, 0x4A}, L('V'), L('Z'), L('U'), L('D'), L('L'), L('P')},  // Czech
    {L('N'), L('Z'), L('O'), L('W'), L('V'), L('N'), L('L'), L('R')},     // Dutch
    {L('P'), L('E'), L('I'), L('L'), L('U'), L('D'), L('V'), L('O')},     // Finnish
};

// The dashed lines of each format (8-bit texts).
const char* const kBlankTemplates[kPositionFormatCount][3] = {
    {"N  --.-----\xB0", "W ---.-----\xB0", ""},
    {"N  --\xB0--.---'", "W ---\xB0--.---'", ""},
    {"N  --\xB0--'--.-\"", "W ---\xB0--'--.-\"", ""},
    {"--", " ------ E", "------- N"},
    {"-----", "-----", "-----"},
    {"-----", "-----", "-----"},
    {"U: ---.--", "R: ---.--", ""},
    {"------", "-----.--", "-----.--"},
    {"--", "----- E", "----- N"},
    {"-", "----- E", "----- N"},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
    {"------- E", "------- N", ""},
};

// Has to hold before a format indexes kBlankTemplates or reaches a default case that takes the
// remaining formats for numeric grids.
bool KnownFormat(int32_t format) {
    return format >= 0 && format < kPositionFormatCount;
}

CharCell Letter(const PositionFormatState& state, DirectionLetter letter) {
    return DirectionLetterOf(state.Language, letter);
}

void AppendText(CellString& s, const char* text) {
    CellStringAppend(s, CellStringFromText(text, -1));
}

void SetText(CellString& s, const char* text) {
    CellStringAssign(s, CellStringFromText(text, -1));
}

// A cell beyond the end is left alone; the string never grows here.
void SetCell(CellString& s, int32_t i, CharCell cell) {
    if (i < CellStringLength(s)) {
        *CellStringCellAt(s, i) = cell;
    }
}

// Has no length check: callers make sure that the line is long enough first, through IntIn,
// DoubleIn or CellStringLength.
CharCell CellOf(const CellString& s, int32_t i) {
    return *CellStringCellAt(s, i);
}

// The letter at `index` of a letter table, false outside it.
bool TableLetter(const char* table, int32_t count, int64_t index, CharCell& out) {
    if (index < 0 || index >= count) {
        return false;
    }
    out = L(table[index]);
    return true;
}

// The index of a cell's code byte in a letter table, or -1.
int32_t TableIndex(const char* table, int32_t count, CharCell cell) {
    // Compares the code byte alone and is case-sensitive, so a lower-case letter is not found.
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<uint8_t>(table[i]) == cell.code) {
            return i;
        }
    }
    return -1;
}

// A NaN fails both comparisons and is therefore unusable as well.
bool UsablePosition(const RPosition& p) {
    return std::abs(p.RLat) <= kWildRadians && std::abs(p.RLon) <= kWildRadians;
}

// Both coordinates must lie below their markers; one marker is enough to make the reference count
// as unset.
bool MapFixReferenceSet(const PositionFormatState& state) {
    return state.MapFixReference.MLat < kMapFixUnsetLat && state.MapFixReference.MLon < kMapFixUnsetLon;
}

// Map Fix offsets are held in metres on the paper map. Any unit other than centimetres counts as
// inches, the same choice AppendMapFixUnit makes for the sign, so number and unit agree.
double MapFixUnitFactor(const PositionFormatState& state) {
    return state.MapFixUnits == kMapFixCentimetres ? kMapFixCentimetresPerMetre : kMapFixInchesPerMetre;
}

void AppendMapFixUnit(const PositionFormatState& state, CellString& line) {
    if (state.MapFixUnits == kMapFixCentimetres) {
        AppendText(line, " cm");
    } else {
        CellStringAppendChar(line, '"');
    }
}

// The GRI in four digits and the two secondary letters.
void SetLoranChainLine(const PositionFormatState& state, CellString& line) {
    CellStringClear(line);
    CellStringAppendIntPadded(line, state.LoranGRI, 4, '0');
    CellStringAppendChar(line, state.LoranSecondary1);
    CellStringAppendChar(line, state.LoranSecondary2);
}

// One coordinate of formats 0 to 2: the degrees in `degree_width` cells, then
// the fields of the format.
void AppendAngle(CellString& line, int32_t format, uint32_t units, int32_t degree_width, uint8_t pad) {
    // In format 1, 2730500 units give 45 degrees and a rest of 30500, written as 30 minutes and
    // 500 thousandths: 45°30.500'.
    const uint32_t degrees = units / kAngleUnits[format].per_degree;
    const uint32_t rest = units % kAngleUnits[format].per_degree;
    CellStringAppendIntPadded(line, static_cast<int32_t>(degrees), degree_width, pad);
    if (format == kFormatDegrees) {
        CellStringAppendChar(line, '.');
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest), 5, '0');
        CellStringAppendChar(line, kDegreeSign);
    } else if (format == kFormatDegreesMinutes) {
        CellStringAppendChar(line, kDegreeSign);
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest / 1000), 2, '0');
        CellStringAppendChar(line, '.');
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest % 1000), 3, '0');
        CellStringAppendChar(line, '\'');
    } else {
        CellStringAppendChar(line, kDegreeSign);
        // The rest is in tenths of a second, 600 to the minute: 18305 gives 30 minutes, 30 seconds
        // and 5 tenths.
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest / 600), 2, '0');
        CellStringAppendChar(line, '\'');
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest % 600 / 10), 2, '0');
        CellStringAppendChar(line, '.');
        CellStringAppendIntPadded(line, static_cast<int32_t>(rest % 10), 1, '0');
        CellStringAppendChar(line, '"');
    }
}

// Rounds the whole coordinate to integer units before splitting it, so a carry reaches the
// degrees: 44°59.9996' is 2699999.6 units, becomes 2700000 and is written as 45°00.000' instead of
// with 60 minutes.
int32_t FormatAngles(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                     uint8_t pad) {
    const double per_radian = kAngleUnits[state.Format].per_radian;
    const int32_t lat = static_cast<int32_t>(RoundDoubleToInt(p.RLat * per_radian));
    const int32_t lon = static_cast<int32_t>(RoundDoubleToInt(p.RLon * per_radian));
    AppendText(line1, "   ");
    AppendAngle(line1, state.Format, static_cast<uint32_t>(std::abs(lat)), 2, pad);
    SetCell(line1, 0, Letter(state, lat < 0 ? kLetterSouth : kLetterNorth));
    AppendText(line2, "  ");
    AppendAngle(line2, state.Format, static_cast<uint32_t>(std::abs(lon)), 3, pad);
    // A longitude that rounds to 0 is written as west, while a latitude of 0 is written as north.
    SetCell(line2, 0, Letter(state, lon > 0 ? kLetterEast : kLetterWest));
    return kPositionFormatted;
}

// Sets `north` on success only. The text shows no hemisphere, so a caller has to keep this flag
// and hand it to ParsePosition to get the same position back.
int32_t FormatUTM(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                  CellString& line3, uint8_t& north) {
    UTMPosition utm;
    if (!UTMForward(state, p.RLat, p.RLon, utm)) {
        return kPositionNotRepresentable;
    }
    // The flag of the northing as written: a latitude a few millimetres south
    // of the equator still rounds to the northing 0 counted from the equator.
    north = utm.North;
    CellStringAppendIntPadded(line1, utm.Zone, 2, '0');
    // The leading blank puts the six easting digits in cells 1 to 6 and the letter in cell 8, as
    // ParseUTM and the blank line expect.
    CellStringAppendChar(line2, ' ');
    CellStringAppendIntPadded(line2, utm.Easting, 6, '0');
    CellStringAppendChar(line2, ' ');
    CellStringAppendCell(line2, Letter(state, kLetterEast));
    CellStringAppendIntPadded(line3, utm.Northing, 7, '0');
    CellStringAppendChar(line3, ' ');
    CellStringAppendCell(line3, Letter(state, kLetterNorth));
    return kPositionFormatted;
}

// Zone 31, easting 448000, northing 5411000 at latitude 48.85° is written as 31UDQ, 48000 and
// 11000. The 100 km squares become letters, and the digits keep the remainder.
int32_t FormatMGRS(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                   CellString& line3) {
    UTMPosition utm;
    if (!UTMForward(state, p.RLat, p.RLon, utm)) {
        return kPositionNotRepresentable;
    }
    const int32_t zone = utm.Zone;
    // The eight columns of a zone run from 100 km to 900 km east.
    const int64_t square = utm.Easting >= 100000 ? (utm.Easting - 100000) / 100000 : -1;
    // Column letters come in three sets of eight that repeat every third zone. Zone 31 uses the
    // first set, so square 3 is D; an easting outside the eight columns gives -1 and is refused.
    const int64_t column_index = square >= 0 && square < 8 ? square + 8 * ((zone - 1) % 3) : -1;
    // Even zones shift the row letters by five. The 10000000 m added to southern northings are
    // five full cycles of twenty, so the hemisphere does not matter here. Northing 5411000 in zone
    // 31 gives 54 % 20 = 14, the letter Q.
    const int64_t row_index = (static_cast<int64_t>(utm.Northing) / 100000 + (zone % 2 == 1 ? 0 : 5) +
                               (state.Format == kFormatMGRS10 ? 10 : 0)) %
                              kMGRSRowCycle;
    // Bands are 8° high from 80° south, and the 2 skips the letters A and B. Latitude 48.85° gives
    // 16 + 2 = 18, the letter U; the cap at 21 stretches band X up to 84°.
    const double band_number = std::floor((p.RLat * kDegreesPerRadian + 80.0) / 8.0);
    const int64_t band_index = static_cast<int64_t>(std::min(2.0 + band_number, 21.0));
    CharCell column, row, band;
    if (!TableLetter(kMGRSLetters, kMGRSLetterCount, column_index, column) ||
        !TableLetter(kMGRSLetters, kMGRSLetterCount, row_index, row) ||
        !TableLetter(kMGRSLetters, kMGRSLetterCount, band_index, band)) {
        return kPositionNotRepresentable;
    }
    CellStringAppendIntPadded(line1, zone, 2, '0');
    CellStringAppendCell(line1, band);
    CellStringAppendCell(line1, column);
    CellStringAppendCell(line1, row);
    CellStringAppendIntPadded(line2, utm.Easting % 100000, 5, '0');
    CellStringAppendIntPadded(line3, utm.Northing % 100000, 5, '0');
    return kPositionFormatted;
}

// The offsets as "U: 123.45", in the Map Fix units.
void AppendMapFixLine(CellString& line, CharCell letter, double value, uint8_t pad) {
    CellStringAppendCell(line, letter);
    AppendText(line, ": ");
    // The letter carries the sign, so the magnitude alone is written. It starts in cell 3, where
    // ParseMapFix reads it.
    CellStringAppend(line, CellStringFromDoublePadded(std::abs(value), 5, 2, pad));
}

int32_t FormatMapFix(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                     uint8_t pad) {
    MapFixOffset offset;
    if (state.MapFixScale == 0 || !MapFixReferenceSet(state) ||
        !MapFixFromMPosition(state, MPositionFromRPosition(p), offset)) {
        return kPositionNotRepresentable;
    }
    const double up = offset.Up * MapFixUnitFactor(state);
    const double right = offset.Right * MapFixUnitFactor(state);
    // The negated form also refuses a NaN.
    if (!(std::abs(up) <= kMapFixLimit && std::abs(right) <= kMapFixLimit)) {
        return kPositionNotRepresentable;
    }
    AppendMapFixLine(line1, Letter(state, up >= 0.0 ? kLetterUp : kLetterDown), up, pad);
    AppendMapFixLine(line2, Letter(state, right >= 0.0 ? kLetterRight : kLetterLeft), right, pad);
    AppendMapFixUnit(state, line1);
    AppendMapFixUnit(state, line2);
    return kPositionFormatted;
}

int32_t FormatLoran(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                    CellString& line3) {
    LoranTD td;
    // The limits are what five digits and two decimals can show; a negative or NaN time difference
    // is refused by the same tests.
    if (!LoranTDFromPosition(state, p, td) || !(td.TD1 >= 0.0 && td.TD1 <= kLoranTDLimit) ||
        !(td.TD2 >= 0.0 && td.TD2 <= kLoranTDLimit)) {
        return kPositionNotRepresentable;
    }
    SetLoranChainLine(state, line1);
    CellStringAppend(line2, CellStringFromDoublePadded(td.TD1, 7, 2, '0'));
    CellStringAppend(line3, CellStringFromDoublePadded(td.TD2, 7, 2, '0'));
    return kPositionFormatted;
}

// Five digits within the 100 km square, a blank and the letter.
void AppendSquareDigits(const PositionFormatState& state, CellString& line, int32_t value, DirectionLetter letter) {
    CellStringAppendIntPadded(line, value % 100000, 5, '0');
    CellStringAppendChar(line, ' ');
    CellStringAppendCell(line, Letter(state, letter));
}

int32_t FormatLetterGrid(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2,
                         CellString& line3) {
    GridPosition grid;
    // The grid comes from state.GridRow but the layout from state.Format, so the state must keep
    // the two on the same grid.
    if (!NationalGridFromPosition(state, state.GridRow, p.RLat, p.RLon, grid)) {
        return kPositionNotRepresentable;
    }
    const int64_t e = grid.Easting;
    const int64_t n = grid.Northing;
    if (state.Format == kFormatBritishGrid) {
        CharCell first, second;
        // The first letter names a 500 km square, the second a 100 km square within it. Easting
        // 530000 and northing 180000 give indexes 7 + 1 + 0 = 8 and 5 · 1 + 0 = 5, the letters TQ.
        // The 7 is the position of S, the square that starts at 0, 0.
        if (!TableLetter(kSquareLetters, kSquareLetterCount, 7 + e / 500000 + 5 * (n / 500000), first) ||
            !TableLetter(kSquareLetters, kSquareLetterCount, 5 * (n / 100000 % 5) + e / 100000 % 5, second)) {
            return kPositionNotRepresentable;
        }
        CellStringAppendCell(line1, first);
        CellStringAppendCell(line1, second);
    } else {
        // The Irish squares cover 0 to 499999 both ways: the grid's edge at
        // 500000 has no letter of its own.
        CharCell square;
        // The column needs its own test: easting 500000 with northing 0 would otherwise give index
        // 5 and name the first square of the next row.
        if (e / 100000 >= kSquareRowLength || n / 100000 >= kSquareRowLength ||
            !TableLetter(kSquareLetters, kSquareLetterCount, e / 100000 + 5 * (n / 100000), square)) {
            return kPositionNotRepresentable;
        }
        CellStringAppendCell(line1, square);
    }
    AppendSquareDigits(state, line2, grid.Easting, kLetterEast);
    AppendSquareDigits(state, line3, grid.Northing, kLetterNorth);
    return kPositionFormatted;
}

// Seven digits, a blank and the letter.
void AppendGridDigits(const PositionFormatState& state, CellString& line, int32_t value, DirectionLetter letter) {
    CellStringAppendIntPadded(line, value, 7, '0');
    CellStringAppendChar(line, ' ');
    CellStringAppendCell(line, Letter(state, letter));
}

int32_t FormatNumericGrid(const PositionFormatState& state, const RPosition& p, CellString& line1, CellString& line2) {
    GridPosition grid;
    if (!NationalGridFromPosition(state, state.GridRow, p.RLat, p.RLon, grid)) {
        return kPositionNotRepresentable;
    }
    AppendGridDigits(state, line1, grid.Easting, kLetterEast);
    AppendGridDigits(state, line2, grid.Northing, kLetterNorth);
    return kPositionFormatted;
}

// The cells first to last of a line as a number; false when the line is
// shorter.
bool IntIn(const CellString& line, int32_t first, int32_t last, int32_t& out) {
    // `last` is inclusive, so the line needs at least last + 1 cells.
    if (CellStringLength(line) <= last) {
        return false;
    }
    out = CellStringToInt(CellStringSub(line, first, last));
    return true;
}

bool DoubleIn(const CellString& line, int32_t first, int32_t last, double& out) {
    if (CellStringLength(line) <= last) {
        return false;
    }
    out = CellStringToDouble(CellStringSub(line, first, last));
    return true;
}

// Reads the fixed cells that FormatAngles writes and reduces the three formats to whole degrees
// and decimal minutes, so one range test and one conversion serve them all.
bool ParseAngles(const PositionFormatState& state, RPosition& p, const CellString& line1, const CellString& line2) {
    int32_t lat_degrees = 0, lon_degrees = 0;
    double lat_minutes = 0.0, lon_minutes = 0.0;
    if (!IntIn(line1, 3, 4, lat_degrees) || !IntIn(line2, 2, 4, lon_degrees)) {
        return false;
    }
    if (state.Format == kFormatDegrees) {
        // Cells 5 to 10 hold the point and the five decimals; .50000 becomes 30 minutes.
        if (!DoubleIn(line1, 5, 10, lat_minutes) || !DoubleIn(line2, 5, 10, lon_minutes)) {
            return false;
        }
        lat_minutes *= 60.0;
        lon_minutes *= 60.0;
    } else if (state.Format == kFormatDegreesMinutes) {
        if (!DoubleIn(line1, 6, 11, lat_minutes) || !DoubleIn(line2, 6, 11, lon_minutes)) {
            return false;
        }
    } else {
        int32_t lat_whole = 0, lon_whole = 0;
        double lat_seconds = 0.0, lon_seconds = 0.0;
        if (!IntIn(line1, 6, 7, lat_whole) || !DoubleIn(line1, 9, 12, lat_seconds) || !IntIn(line2, 6, 7, lon_whole) ||
            !DoubleIn(line2, 9, 12, lon_seconds)) {
            return false;
        }
        lat_minutes = lat_whole + lat_seconds / 60.0;
        lon_minutes = lon_whole + lon_seconds / 60.0;
    }
    // With at most 89 degrees and less than 60 minutes a latitude stays short of the pole. A
    // longitude may be exactly 180° but nothing beyond it.
    if (lat_degrees < 0 || lat_degrees > 89 || lon_degrees < 0 || lon_degrees > 180 || lat_minutes < 0.0 ||
        lat_minutes >= 60.0 || lon_minutes < 0.0 || lon_minutes >= 60.0 || (lon_degrees == 180 && lon_minutes != 0.0)) {
        return false;
    }
    p.RLat = (lat_degrees + lat_minutes / 60.0) * kPi / 180.0;
    p.RLon = (lon_degrees + lon_minutes / 60.0) * kPi / 180.0;
    // The letters are compared in the state's language, so a text has to be parsed with the
    // language that wrote it. A letter other than south or west leaves the value positive.
    if (CellOf(line1, 0) == Letter(state, kLetterSouth)) {
        p.RLat = -p.RLat;
    }
    if (CellOf(line2, 0) == Letter(state, kLetterWest)) {
        p.RLon = -p.RLon;
    }
    return true;
}

bool ValidZone(int32_t zone) {
    return zone >= 1 && zone <= 60;
}

// Projects the result forward again: an easting too far from the central meridian leads into a
// neighbouring zone and is refused.
bool SameUTMZone(const PositionFormatState& state, const RPosition& p, int32_t zone) {
    UTMPosition check;
    return UTMForward(state, p.RLat, p.RLon, check) && check.Zone == zone;
}

// Sums of typed digits and square offsets are formed in 64 bits and tested here before they are
// narrowed.
bool FitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

bool ParseUTM(const PositionFormatState& state, RPosition& p, const CellString& line1, const CellString& line2,
              const CellString& line3, uint8_t north) {
    const int32_t zone = CellStringToInt(line1);
    UTMPosition utm;
    if (!ValidZone(zone) || !IntIn(line2, 1, 6, utm.Easting) || !IntIn(line3, 0, 6, utm.Northing)) {
        return false;
    }
    // ValidZone has already limited the zone to 60, so the narrowing loses nothing.
    utm.Zone = static_cast<int16_t>(zone);
    utm.North = north;
    UTMInverse(state, utm, p);
    return SameUTMZone(state, p, zone);
}

// The row letter repeats every 2000000 m, so the letters fix the northing only up to that step.
// The method tries the candidates from south to north until one falls inside the latitude band. It
// overwrites p with each try; ParsePosition passes a local position for that reason.
bool ParseMGRS(const PositionFormatState& state, RPosition& p, const CellString& line1, const CellString& line2,
               const CellString& line3) {
    const int32_t zone = CellStringToInt(line1);
    if (!ValidZone(zone) || CellStringLength(line1) < 5) {
        return false;
    }
    const int32_t band = TableIndex(kMGRSLetters, kMGRSLetterCount, CellOf(line1, 2));
    const int32_t column = TableIndex(kMGRSLetters, kMGRSLetterCount, CellOf(line1, 3));
    const int32_t row = TableIndex(kMGRSLetters, kMGRSLetterCount, CellOf(line1, 4));
    // The column letter must come from the set of eight that belongs to the zone; D, index 3, fits
    // zone 31 but not zone 32.
    if (band < 0 || column < 0 || row < 0 || (zone - 1) % 3 != column / 8) {
        return false;
    }
    // Letter index 2 is C, starting at -80°. U, index 18, covers 48° to 56°, and X is the band of
    // 12°.
    const double band_south = 8.0 * band - 96.0;
    const double band_north = band_south + (band >= 21 ? 12.0 : 8.0);
    // Undoes the shifts of FormatMGRS within the cycle of twenty: adding 15 cancels the 5 of the
    // even zones, and a second 10 cancels the first.
    const int32_t row_square =
        (row + (zone % 2 == 0 ? 15 : 0) + (state.Format == kFormatMGRS10 ? 10 : 0)) % kMGRSRowCycle;
    // Counted from the equator, starting at the southern end. For 31UDQ with 11000 the first
    // candidate is -8589000, and the eighth, 5411000, lies in band U.
    int64_t northing = static_cast<int64_t>(CellStringToInt(line3)) + row_square * 100000LL - 10000000LL;
    const int64_t easting = static_cast<int64_t>(CellStringToInt(line2)) + (column % 8 + 1) * 100000LL;
    if (!FitsInt32(easting)) {
        return false;
    }
    bool in_band = false;
    for (int32_t attempt = 0; attempt < kMGRSBandTries && !in_band; ++attempt, northing += 2000000) {
        UTMPosition utm;
        utm.Zone = static_cast<int16_t>(zone);
        utm.Easting = static_cast<int32_t>(easting);
        utm.North = northing < 0 ? 0 : 1;
        // Candidates south of the equator take the 10000000 m that UTM adds to southern northings.
        const int64_t counted = northing < 0 ? northing + 10000000 : northing;
        if (!FitsInt32(counted)) {
            return false;
        }
        utm.Northing = static_cast<int32_t>(counted);
        UTMInverse(state, utm, p);
        const double lat = p.RLat * kDegreesPerRadian;
        // The series give no position for the northings near the south pole
        // that the first tries pass: a candidate must project back onto the
        // numbers it came from.
        UTMPosition check;
        in_band = lat >= band_south && lat < band_north && UTMForward(state, p.RLat, p.RLon, check) &&
                  check.Zone == zone && std::abs(check.Easting - utm.Easting) <= 1 &&
                  std::abs(check.Northing - utm.Northing) <= 1;
    }
    // Also refuses the letters A and B, whose computed bands lie south of -80°.
    return in_band && p.RLat <= kMGRSNorthLimit && p.RLat >= kMGRSSouthLimit;
}

bool ParseMapFix(const PositionFormatState& state, RPosition& p, const CellString& line1, const CellString& line2) {
    double up = 0.0, right = 0.0;
    if (state.MapFixScale == 0 || !MapFixReferenceSet(state) || !DoubleIn(line1, 3, 8, up) ||
        !DoubleIn(line2, 3, 8, right)) {
        return false;
    }
    // Back from the displayed unit to metres on the map, the unit that MapFixToMPosition takes.
    up /= MapFixUnitFactor(state);
    right /= MapFixUnitFactor(state);
    if (CellOf(line1, 0) == Letter(state, kLetterDown)) {
        up = -up;
    }
    if (CellOf(line2, 0) == Letter(state, kLetterLeft)) {
        right = -right;
    }
    MPosition m;
    // The horizontal offset is passed before the vertical one, the reverse of the order of the
    // lines.
    if (!MapFixToMPosition(state, m, right, up)) {
        return false;
    }
    p = RPositionFromMPosition(m);
    return true;
}

// Adds the offsets of the grid-square letters to the easting and northing.
bool AddSquareLetters(const PositionFormatState& state, const CellString& line1, int64_t& e, int64_t& n) {
    if (state.Format == kFormatBritishGrid) {
        if (CellStringLength(line1) < 2) {
            return false;
        }
        const int32_t first = TableIndex(kSquareLetters, kSquareLetterCount, CellOf(line1, 0));
        const int32_t second = TableIndex(kSquareLetters, kSquareLetterCount, CellOf(line1, 1));
        if (first < 0 || second < 0) {
            return false;
        }
        // The constants cancel the position of S, index 7, which is column 2 and row 1. T, index
        // 8, adds 500000 to the easting and 0 to the northing; Q, index 5, adds 0 and 100000. So
        // TQ 30000 80000 becomes 530000, 180000.
        e += 500000LL * (first % kSquareRowLength) - 1000000 + 100000LL * (second % kSquareRowLength);
        n += 500000LL * (first / kSquareRowLength) - 500000 + 100000LL * (second / kSquareRowLength);
        return true;
    }
    if (CellStringLength(line1) < 1) {
        return false;
    }
    const int32_t square = TableIndex(kSquareLetters, kSquareLetterCount, CellOf(line1, 0));
    if (square < 0) {
        return false;
    }
    e += 100000LL * (square % kSquareRowLength);
    n += 100000LL * (square / kSquareRowLength);
    return true;
}

bool ParseGrid(const PositionFormatState& state, RPosition& p, const CellString& line1, const CellString& line2,
               const CellString& line3) {
    // 64 bits leave room for the square offsets added to whatever number was typed; the sums are
    // tested before narrowing.
    int64_t e = 0, n = 0;
    if (state.Format == kFormatBritishGrid || state.Format == kFormatIrishGrid) {
        e = CellStringToInt(line2);
        n = CellStringToInt(line3);
        if (!AddSquareLetters(state, line1, e, n)) {
            return false;
        }
    } else {
        int32_t e32 = 0, n32 = 0;
        if (!IntIn(line1, 0, 6, e32) || !IntIn(line2, 0, 6, n32)) {
            return false;
        }
        e = e32;
        n = n32;
    }
    // The grid's own limits are tested in NationalGridToPosition, after the sums are known to fit.
    return FitsInt32(e) && FitsInt32(n) &&
           NationalGridToPosition(state, state.GridRow, static_cast<int32_t>(e), static_cast<int32_t>(n), p);
}

// The two display lines of a format from its three lines.
void ComposeDisplayLines(int32_t format, const CellString& line1, const CellString& line2, const CellString& line3,
                         CellString& display1, CellString& display2) {
    CellStringClear(display1);
    CellStringClear(display2);
    const char* indent = nullptr;
    switch (format) {
        case kFormatUTM:
        case kFormatBritishGrid:
            indent = "   ";
            break;
        case kFormatMGRS:
        case kFormatMGRS10:
            indent = "      ";
            break;
        case kFormatLoranTD:
            indent = "       ";
            break;
        case kFormatIrishGrid:
            indent = "  ";
            break;
        default:
            // Formats of two lines are copied as they are; an unknown format leaves both display
            // lines empty.
            if (KnownFormat(format)) {
                CellStringAssign(display1, line1);
                CellStringAssign(display2, line2);
            }
            return;
    }
    CellStringAppend(display1, line1);
    CellStringAppendChar(display1, ' ');
    CellStringAppend(display1, line2);
    AppendText(display2, indent);
    CellStringAppend(display2, line3);
}

}  // namespace

// Indexed by format, in the same order as kBlankTemplates. The number tells how many of the three
// lines a format fills: 2 where the template's third line is empty.
const PositionFormatInfo kPositionFormats[kPositionFormatCount] = {
    {"Degrees", 2},       {"Degrees/Minutes", 2}, {"Deg/Min/Sec", 2},      {"UTM", 3},          {"MGRS (Std)", 3},
    {"MGRS (Std+10)", 3}, {"Map Fix", 2},         {"Loran TD", 3},         {"British Grid", 3}, {"Irish Grid", 3},
    {"Finnish Grid", 2},  {"German Grid", 2},     {"New Zealand Grid", 2}, {"Swedish Grid", 2}, {"Swiss Grid", 2},
    {"Taiwan Grid", 2},   {"Greek Grid", 2},
};

// A language outside the table falls back to row 0, English, so the index stays valid for any
// state.
CharCell DirectionLetterOf(int32_t language, DirectionLetter letter) {
    if (language < 0 || language >= kLanguageCount) {
        language = 0;
    }
    return kDirectionLetters[language][letter];
}

// Shifts a copy of the position to the state's datum, lets the format's own function append to the
// cleared lines, and replaces them by the dashed lines if that function refuses. An unknown format
// returns with the lines empty. `north` is written for UTM alone, so other formats leave the
// caller's value.
int32_t FormatPosition(const PositionFormatState& state, const RPosition& position, CellString& line1,
                       CellString& line2, CellString& line3, uint8_t& north, uint8_t pad) {
    RPosition p = position;
    DatumFromWGS84(state.DatumRow, p);
    CellStringClear(line1);
    CellStringClear(line2);
    CellStringClear(line3);
    if (!KnownFormat(state.Format)) {
        return kPositionNotRepresentable;
    }
    int32_t result = kPositionNotRepresentable;
    // Tested after the datum shift, on the values that the formatters scale and round to integers.
    if (UsablePosition(p)) {
        switch (state.Format) {
            case kFormatDegrees:
            case kFormatDegreesMinutes:
            case kFormatDegMinSec:
                result = FormatAngles(state, p, line1, line2, pad);
                break;
            case kFormatUTM:
                result = FormatUTM(state, p, line1, line2, line3, north);
                break;
            case kFormatMGRS:
            case kFormatMGRS10:
                result = FormatMGRS(state, p, line1, line2, line3);
                break;
            case kFormatMapFix:
                result = FormatMapFix(state, p, line1, line2, pad);
                break;
            case kFormatLoranTD:
                result = FormatLoran(state, p, line1, line2, line3);
                break;
            case kFormatBritishGrid:
            case kFormatIrishGrid:
                result = FormatLetterGrid(state, p, line1, line2, line3);
                break;
            // KnownFormat has passed, so formats 10 to 16 remain: the grids written as plain
            // numbers.
            default:
                result = FormatNumericGrid(state, p, line1, line2);
                break;
        }
    }
    if (result != kPositionFormatted) {
        // A formatter may have written part of its lines before it gave up.
        (void)FormatPositionBlank(state, line1, line2, line3);
        return kPositionNotRepresentable;
    }
    return kPositionFormatted;
}

// The dashes occupy the cells where FormatPosition puts digits, so a display keeps its layout when
// there is no position. For an unknown format the lines are not touched.
int32_t FormatPositionBlank(const PositionFormatState& state, CellString& line1, CellString& line2, CellString& line3) {
    if (!KnownFormat(state.Format)) {
        return kPositionNotRepresentable;
    }
    const char* const* blank = kBlankTemplates[state.Format];
    SetText(line1, blank[0]);
    SetText(line2, blank[1]);
    SetText(line3, blank[2]);
    switch (state.Format) {
        case kFormatDegrees:
        case kFormatDegreesMinutes:
        case kFormatDegMinSec:
            // Overwrites the English letter of the template with the one of the state's language;
            // the other cases do the same at their own cells.
            SetCell(line1, 0, Letter(state, kLetterNorth));
            SetCell(line2, 0, Letter(state, kLetterWest));
            break;
        case kFormatUTM:
            SetCell(line2, 8, Letter(state, kLetterEast));
            SetCell(line3, 8, Letter(state, kLetterNorth));
            break;
        case kFormatMGRS:
        case kFormatMGRS10:
            break;
        case kFormatMapFix:
            SetCell(line1, 0, Letter(state, kLetterUp));
            SetCell(line2, 0, Letter(state, kLetterRight));
            AppendMapFixUnit(state, line1);
            AppendMapFixUnit(state, line2);
            break;
        case kFormatLoranTD:
            // The chain and its secondaries come from the state and need no position, so they
            // replace the dashes of the first line.
            SetLoranChainLine(state, line1);
            break;
        case kFormatBritishGrid:
        case kFormatIrishGrid:
            SetCell(line2, 6, Letter(state, kLetterEast));
            SetCell(line3, 6, Letter(state, kLetterNorth));
            break;
        default:
            SetCell(line1, 8, Letter(state, kLetterEast));
            SetCell(line2, 8, Letter(state, kLetterNorth));
            break;
    }
    return kPositionFormatted;
}

int32_t FormatPositionLines(const PositionFormatState& state, const RPosition& position, CellString& display1,
                            CellString& display2) {
    CellString line1, line2, line3;
    uint8_t north = 0;
    // The hemisphere flag is dropped, as the display lines have no place for it. A refused
    // position still yields lines, with dashes, beside the returned result.
    const int32_t result = FormatPosition(state, position, line1, line2, line3, north, ' ');
    ComposeDisplayLines(state.Format, line1, line2, line3, display1, display2);
    return result;
}

int32_t FormatPositionBlankLines(const PositionFormatState& state, CellString& display1, CellString& display2) {
    CellString line1, line2, line3;
    const int32_t result = FormatPositionBlank(state, line1, line2, line3);
    ComposeDisplayLines(state.Format, line1, line2, line3, display1, display2);
    return result;
}

// The counterpart of FormatPosition: reads the lines in the state's format, then shifts the result
// from the state's datum to WGS 84. Work is done on a local position, so the caller's stays
// unchanged when the text is rejected.
int32_t ParsePosition(const PositionFormatState& state, RPosition& position, const CellString& line1,
                      const CellString& line2, const CellString& line3, uint8_t north) {
    RPosition p;
    bool parsed = false;
    switch (state.Format) {
        case kFormatDegrees:
        case kFormatDegreesMinutes:
        case kFormatDegMinSec:
            parsed = ParseAngles(state, p, line1, line2);
            break;
        case kFormatUTM:
            parsed = ParseUTM(state, p, line1, line2, line3, north);
            break;
        case kFormatMGRS:
        case kFormatMGRS10:
            parsed = ParseMGRS(state, p, line1, line2, line3);
            break;
        case kFormatMapFix:
            parsed = ParseMapFix(state, p, line1, line2);
            break;
        case kFormatLoranTD:
            // The chain is taken from the state; the first line is not read.
            parsed = LoranPositionFromTD(state, p, CellStringToDouble(line2), CellStringToDouble(line3));
            break;
        default:
            // The default case also receives unknown formats, which must not reach ParseGrid.
            parsed = KnownFormat(state.Format) && ParseGrid(state, p, line1, line2, line3);
            break;
    }
    if (!parsed) {
        return kPositionRejected;
    }
    DatumToWGS84(state.DatumRow, p);
    position = p;
    return kPositionParsed;
}

bool MapFixFromMPosition(const PositionFormatState& state, const MPosition& position, MapFixOffset& out) {
    if (state.MapFixScale < 1) {
        out = {};
        return false;
    }
    // Mercator stretches lengths by 1 / cos(latitude), so the cosine at the reference turns
    // Mercator units into ground metres and the scale turns those into metres on the map. At 60°
    // and 1:50000, 1000 units make 1000 · 0.5 / 50000 = 0.01 m, or 1 cm.
    const double k = MemoCos(RPositionFromMPosition(state.MapFixReference).RLat) / state.MapFixScale;
    // The conversion to double comes before the subtraction, which could overflow in 32 bits.
    out.Right = (static_cast<double>(position.MLon) - state.MapFixReference.MLon) * k;
    out.Up = (static_cast<double>(position.MLat) - state.MapFixReference.MLat) * k;
    return true;
}

// Clears the result first, so a failure leaves 0, 0. It divides by the same factor that
// MapFixFromMPosition multiplies by, and fractions of a Mercator unit are cut towards zero.
bool MapFixToMPosition(const PositionFormatState& state, MPosition& out, double right, double up) {
    out = {};
    if (state.MapFixScale == 0) {
        return false;
    }
    const double k = MemoCos(RPositionFromMPosition(state.MapFixReference).RLat) / state.MapFixScale;
    const double lon = std::trunc(right / k) + state.MapFixReference.MLon;
    const double lat = std::trunc(up / k) + state.MapFixReference.MLat;
    // Tested as doubles before the casts, because converting a value outside 32 bits is undefined;
    // the negated form also catches a NaN.
    if (!(lon >= INT32_MIN && lon <= INT32_MAX && lat >= INT32_MIN && lat <= INT32_MAX)) {
        return false;
    }
    out.MLon = static_cast<int32_t>(lon);
    out.MLat = static_cast<int32_t>(lat);
    return true;
}

}  // namespace qp
