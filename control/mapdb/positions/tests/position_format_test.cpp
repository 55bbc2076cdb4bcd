/*
 * Checks the conversion of positions to the text lines of each position format and back: angles,
 * UTM, MGRS, map fix offsets, Loran time differences and national grids. The helpers turn cell
 * strings into plain strings, so most tests format a position, compare the lines, and often parse
 * the same lines again under the same state. That state carries the datum, language, map fix and
 * Loran settings, and text can be read back only under settings that match those it was written
 * with. The fixture also compares heap usage around each test.
 */
#include "control/mapdb/positions/position_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/loran.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {
namespace {

std::string Text(const CellString& s) {
    return std::string(CellStringToText(s).Get());
}

CellString S(const std::string& text) {
    return CellStringFromText(text.c_str(), -1);
}

// Positions hold radians, while the tests are written in degrees.
RPosition Deg(double lat, double lon) {
    return {Radians(lat), Radians(lon)};
}

// The three lines of a format, as written or as typed.
struct FormatText {
    int32_t format;
    const char* l1;
    const char* l2;
    const char* l3;
};

// The result -1 and the flag 9 are markers that no expected outcome here uses, so a test can tell
// a value that was written from one left alone.
struct Lines {
    int32_t result = -1;
    std::string l1, l2, l3;
    uint8_t north = 9;
};

// The north flag goes in as 9 and comes back as the formatter left it, which is how the UTM test
// sees that a failed format does not touch it.
Lines Format(const PositionFormatState& state, const RPosition& p, uint8_t pad = ' ') {
    CellString l1, l2, l3;
    Lines out;
    out.result = FormatPosition(state, p, l1, l2, l3, out.north, pad);
    out.l1 = Text(l1);
    out.l2 = Text(l2);
    out.l3 = Text(l3);
    return out;
}

Lines Blank(const PositionFormatState& state) {
    CellString l1, l2, l3;
    Lines out;
    out.result = FormatPositionBlank(state, l1, l2, l3);
    out.l1 = Text(l1);
    out.l2 = Text(l2);
    out.l3 = Text(l3);
    return out;
}

// Only the three texts of Lines are used. The hemisphere flag has to be handed over separately,
// since lines.north is ignored here and the default is 1, north.
int32_t Parse(const PositionFormatState& state, RPosition& p, const Lines& lines, uint8_t north = 1) {
    return ParsePosition(state, p, S(lines.l1), S(lines.l2), S(lines.l3), north);
}

class PositionFormatTest : public ::testing::Test {
protected:
    void SetUp() override { usage_ = HeapUsage(); }
    // The cell strings are locals of the test body and its helpers, so they are gone by the time
    // this runs; any difference left is a buffer that was not released.
    void TearDown() override { EXPECT_EQ(HeapUsage(), usage_) << "cell buffers leaked"; }
    int32_t usage_ = 0;
};

TEST_F(PositionFormatTest, Names) {
    EXPECT_STREQ(kPositionFormats[kFormatDegrees].Name, "Degrees");
    EXPECT_STREQ(kPositionFormats[kFormatMGRS10].Name, "MGRS (Std+10)");
    EXPECT_STREQ(kPositionFormats[kFormatGreekGrid].Name, "Greek Grid");
    EXPECT_EQ(kPositionFormats[kFormatLoranTD].Lines, 3);
    EXPECT_EQ(kPositionFormats[kFormatSwissGrid].Lines, 2);
}

TEST_F(PositionFormatTest, DegreesNearZero) {
    Lines lines = Format(StateFor(kFormatDegrees), Deg(0.0, 0.0));
    EXPECT_EQ(lines.result, kPositionFormatted);
    EXPECT_EQ(lines.l1, "N   0.00000\xB0");
    EXPECT_EQ(lines.l2, "W   0.00000\xB0");
    EXPECT_EQ(lines.l3, "");
    // The sign is judged after rounding to five decimals. -0.000004 rounds to zero and gets the
    // letters of zero, N and W, while -0.000006 rounds to 0.00001 and keeps its S.
    lines = Format(StateFor(kFormatDegrees), Deg(-0.000004, -0.000004));
    EXPECT_EQ(lines.l1, "N   0.00000\xB0");
    EXPECT_EQ(lines.l2, "W   0.00000\xB0");
    lines = Format(StateFor(kFormatDegrees), Deg(-0.000006, 0.000006));
    EXPECT_EQ(lines.l1, "S   0.00001\xB0");
    EXPECT_EQ(lines.l2, "E   0.00001\xB0");
}

TEST_F(PositionFormatTest, AngleFormatsAndPads) {
    struct Case {
        int32_t format;
        double lat, lon;
        uint8_t pad;
        const char* l1;
        const char* l2;
    };
    // The pad fills only the free places of the degrees, two for latitude and three for longitude:
    // 5.5 with '0' gives 05 and 7.25 gives 007. Minutes and seconds keep their leading zeros
    // whatever the pad. Near a full degree, -89.99998 leaves 59.928 seconds and prints 59.9, but
    // -89.99999 leaves 59.964, which rounds to 60.0 and so becomes 90 degrees.
    const Case cases[] = {
        {kFormatDegreesMinutes, 45.5, 7.25, '0',
         "N  45\xB0"
         "30.000'",
         "E 007\xB0"
         "15.000'"},
        {kFormatDegreesMinutes, 45.5, 7.25, ' ',
         "N  45\xB0"
         "30.000'",
         "E   7\xB0"
         "15.000'"},
        {kFormatDegrees, -33.856785, 151.215258, ' ', "S  33.85679\xB0", "E 151.21526\xB0"},
        {kFormatDegrees, 5.5, -7.25, '0', "N  05.50000\xB0", "W 007.25000\xB0"},
        {kFormatDegMinSec, 51.477928, -0.001545, ' ',
         "N  51\xB0"
         "28'40.5\"",
         "W   0\xB0"
         "00'05.6\""},
        {kFormatDegMinSec, -89.99998, 179.99998, ' ',
         "S  89\xB0"
         "59'59.9\"",
         "E 179\xB0"
         "59'59.9\""},
        // Rounding carries into the degrees.
        {kFormatDegMinSec, -89.99999, 179.99999, ' ',
         "S  90\xB0"
         "00'00.0\"",
         "E 180\xB0"
         "00'00.0\""},
        {kFormatDegreesMinutes, 12.9999999, -179.9999999, ' ',
         "N  13\xB0"
         "00.000'",
         "W 180\xB0"
         "00.000'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << ": " << c.lat << ", " << c.lon);
        const Lines lines = Format(StateFor(c.format), Deg(c.lat, c.lon), c.pad);
        EXPECT_EQ(lines.result, kPositionFormatted);
        EXPECT_EQ(lines.l1, c.l1);
        EXPECT_EQ(lines.l2, c.l2);
    }
}

TEST_F(PositionFormatTest, DirectionLettersOfTheLanguage) {
    struct Case {
        int32_t language;
        double lat, lon;
        char first1, first2;
    };
    // The same letter can mean different directions: S is south for language 6 and north for 8,
    // and O is west for 1 and east for 6. Language 42 shows the fallback to N and E.
    const Case cases[] = {
        {1, 10.0, -10.0, 'N', 'O'}, {5, 10.0, 10.0, 'N', '\xD8'}, {6, -10.0, 10.0, 'S', 'O'},
        {8, 10.0, -10.0, 'S', 'Z'}, {8, -10.0, 10.0, 'J', 'V'},   {9, -10.0, 10.0, 'Z', 'O'},
        {10, 10.0, 10.0, 'P', 'I'}, {10, -10.0, -10.0, 'E', 'L'}, {7, -10.0, -10.0, 'S', 'W'},
        {42, 10.0, 10.0, 'N', 'E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        PositionFormatState state = StateFor(kFormatDegrees);
        state.Language = c.language;
        const Lines lines = Format(state, Deg(c.lat, c.lon));
        EXPECT_EQ(lines.l1[0], c.first1);
        EXPECT_EQ(lines.l2[0], c.first2);
        RPosition back;
        // The lines are parsed under the state that wrote them; under another language the same
        // letters could give the wrong sign.
        ASSERT_EQ(Parse(state, back, lines), kPositionParsed);
        EXPECT_NEAR(back.RLat, Radians(c.lat), 1e-9);
        EXPECT_NEAR(back.RLon, Radians(c.lon), 1e-9);
    }
}

TEST_F(PositionFormatTest, UTMLimits) {
    const PositionFormatState state = StateFor(kFormatUTM);
    Lines lines = Format(state, Deg(84.0, 5.0));
    EXPECT_EQ(lines.result, kPositionFormatted);
    EXPECT_EQ(lines.l1, "31");
    EXPECT_EQ(lines.north, 1);
    // The limit itself still formats, as shown above. 1e-9 radians more, about 6 mm on the ground,
    // is already refused, so the check uses the exact latitude and not a rounded one.
    lines = Format(state, {Radians(84.0) + 1e-9, Radians(5.0)});
    EXPECT_EQ(lines.result, kPositionNotRepresentable);
    EXPECT_EQ(lines.l1, "--");
    EXPECT_EQ(lines.l2, " ------ E");
    EXPECT_EQ(lines.l3, "------- N");
    // A position that cannot be shown leaves the caller's flag as it was.
    EXPECT_EQ(lines.north, 9);
    PositionFormatState french = state;
    french.Language = 1;
    lines = Format(french, Deg(-81.0, 5.0));
    EXPECT_EQ(lines.l2, " ------ E");
    EXPECT_EQ(lines.l3, "------- N");
    // Zones are 6 degrees wide and counted from 180 W: (151 + 180) / 6 is 55.2, which falls in
    // zone 56.
    lines = Format(state, Deg(-33.0, 151.0));
    EXPECT_EQ(lines.l1, "56");
    EXPECT_EQ(lines.north, 0);
    EXPECT_EQ(lines.l2.substr(7), " E");
    EXPECT_EQ(lines.l3.size(), 9u);
}

// Within millimetres of the equator on the south the northing rounds to 0
// counted from the equator, and the flag says so.
TEST_F(PositionFormatTest, UTMFlagFollowsTheNorthing) {
    const PositionFormatState state = StateFor(kFormatUTM);
    // -1e-9 radians is about 6 mm south of the equator. Counted the southern way, with 10000000
    // added, the rounded northing would need eight digits and the line has room for seven.
    const RPosition p{-1e-9, Radians(9.0)};
    const Lines lines = Format(state, p);
    EXPECT_EQ(lines.l3, "0000000 N");
    EXPECT_EQ(lines.north, 1);
    RPosition back;
    // The flag must travel with the lines. Read as southern, a northing of 0 would lie 10000 km
    // south of the equator instead of on it.
    ASSERT_EQ(Parse(state, back, lines, lines.north), kPositionParsed);
    EXPECT_NEAR(back.RLat, p.RLat, 1e-6);
}

TEST_F(PositionFormatTest, MGRS) {
    // This is easting 462058 and northing 5216398 in zone 32. The letters MT name the 100 km
    // square, and the lines keep the remainders 62058 and 16398.
    const Lines std = Format(StateFor(kFormatMGRS), Deg(47.1, 8.5));
    EXPECT_EQ(std.result, kPositionFormatted);
    EXPECT_EQ(std.l1, "32TMT");
    EXPECT_EQ(std.l2, "62058");
    EXPECT_EQ(std.l3, "16398");
    const Lines plus10 = Format(StateFor(kFormatMGRS10), Deg(47.1, 8.5));
    EXPECT_EQ(plus10.l1, "32TMH");
    EXPECT_EQ(plus10.l2, std.l2);
    EXPECT_EQ(plus10.l3, std.l3);
    EXPECT_EQ(Format(StateFor(kFormatMGRS), Deg(84.0, 5.0)).l1.substr(2, 1), "X");
    // Both ends of the range, 84 N and 80 S, still belong to a band; half a degree beyond the
    // northern one gives dashes.
    EXPECT_EQ(Format(StateFor(kFormatMGRS), Deg(-80.0, 5.0)).l1.substr(2, 1), "C");
    const Lines outside = Format(StateFor(kFormatMGRS), Deg(84.5, 5.0));
    EXPECT_EQ(outside.result, kPositionNotRepresentable);
    EXPECT_EQ(outside.l1, "-----");
    EXPECT_EQ(outside.l2, "-----");
    EXPECT_EQ(outside.l3, "-----");
}

TEST_F(PositionFormatTest, MapFix) {
    PositionFormatState state = StateFor(kFormatMapFix);
    // No reference or scale has been given to this state yet, so there is nothing to measure from
    // and the lines are dashes.
    Lines lines = Format(state, Deg(10.0, 10.0));
    EXPECT_EQ(lines.result, kPositionNotRepresentable);
    EXPECT_EQ(lines.l1, "U: ---.--\"");
    EXPECT_EQ(lines.l2, "R: ---.--\"");
    state.MapFixUnits = kMapFixCentimetres;
    // The language changes the letter for right from R to P, and the unit setting changes the inch
    // mark to cm.
    state.Language = 8;
    lines = Format(state, Deg(10.0, 10.0));
    EXPECT_EQ(lines.l1, "U: ---.-- cm");
    EXPECT_EQ(lines.l2, "P: ---.-- cm");

    // 1:50000 around 10° N 10° E: 1 cm on the chart is 500 m on the ground
    // (in Mercator units, 500 m / cos 10°).
    state = StateFor(kFormatMapFix);
    state.MapFixScale = 50000;
    state.MapFixUnits = kMapFixCentimetres;
    state.MapFixReference = MPositionFromRPosition(Deg(10.0, 10.0));
    MPosition target = state.MapFixReference;
    const double units_per_cm = 500.0 / std::cos(Radians(10.0));
    target.MLat += static_cast<int32_t>(std::lround(12.34 * units_per_cm));
    // Moving west makes the right-hand offset negative. The text shows that by the letter L in
    // front of 5.00, not by a minus sign.
    target.MLon -= static_cast<int32_t>(std::lround(5.0 * units_per_cm));
    lines = Format(state, RPositionFromMPosition(target));
    EXPECT_EQ(lines.result, kPositionFormatted);
    EXPECT_EQ(lines.l1, "U:  12.34 cm");
    EXPECT_EQ(lines.l2, "L:   5.00 cm");
    lines = Format(state, RPositionFromMPosition(target), '0');
    EXPECT_EQ(lines.l1, "U: 012.34 cm");
    RPosition back;
    ASSERT_EQ(Parse(state, back, lines), kPositionParsed);
    const MPosition m = MPositionFromRPosition(back);
    // Two decimals of a centimetre at 1:50000 are steps of 5 m on the ground; the offsets here are
    // whole steps, so only rounding to whole units is left to allow for.
    EXPECT_NEAR(m.MLat, target.MLat, 2);
    EXPECT_NEAR(m.MLon, target.MLon, 2);

    // Beyond ±999.99 cm.
    target.MLat = state.MapFixReference.MLat + static_cast<int32_t>(1000.0 * units_per_cm);
    EXPECT_EQ(Format(state, RPositionFromMPosition(target)).result, kPositionNotRepresentable);
    // A reference that is not set.
    state.MapFixReference = {kMapFixUnsetLat, kMapFixUnsetLon};
    EXPECT_EQ(Format(state, Deg(10.0, 10.0)).result, kPositionNotRepresentable);
    // The lines are well formed, but without a reference there is no point to add the offsets to.
    EXPECT_EQ(Parse(state, back, {0, "U: 001.00 cm", "R: 001.00 cm", ""}), kPositionRejected);
}

TEST_F(PositionFormatTest, MapFixConversions) {
    PositionFormatState state;
    // The cosine of 60 degrees is 0.5, so a Mercator unit here is half a metre on the ground. 2000
    // units north are 1000 m, which at 1:1000 is an offset of 1.0, and 4000 units west give -2.0.
    state.MapFixReference = MPositionFromRPosition(Deg(60.0, 0.0));
    // The sevens show that a refused conversion overwrites the offset with zeros and does not
    // leave old values behind.
    MapFixOffset offset{7.0, 7.0};
    EXPECT_FALSE(MapFixFromMPosition(state, {0, 0}, offset));
    EXPECT_EQ(offset.Right, 0.0);
    EXPECT_EQ(offset.Up, 0.0);
    state.MapFixScale = 1000;
    ASSERT_TRUE(
        MapFixFromMPosition(state, {state.MapFixReference.MLat + 2000, state.MapFixReference.MLon - 4000}, offset));
    EXPECT_NEAR(offset.Up, 2000 * 0.5 / 1000, 1e-6);
    EXPECT_NEAR(offset.Right, -4000 * 0.5 / 1000, 1e-6);
    MPosition m{5, 5};
    ASSERT_TRUE(MapFixToMPosition(state, m, offset.Right, offset.Up));
    EXPECT_NEAR(m.MLat, state.MapFixReference.MLat + 2000, 1);
    EXPECT_NEAR(m.MLon, state.MapFixReference.MLon - 4000, 1);
    // Offsets that lead outside 32 bits are refused.
    EXPECT_FALSE(MapFixToMPosition(state, m, 1e12, 0.0));
    // A right offset of 1e12 at this scale is 2e15 units, far beyond 32 bits. Both coordinates are
    // zeroed, although only the longitude overflowed.
    EXPECT_EQ(m.MLat, 0);
    EXPECT_EQ(m.MLon, 0);
    state.MapFixScale = 0;
    EXPECT_FALSE(MapFixToMPosition(state, m, 1.0, 1.0));
}

TEST_F(PositionFormatTest, LoranTD) {
    PositionFormatState state = StateFor(kFormatLoranTD);
    state.LoranGRI = 9960;
    state.LoranSecondary1 = 'W';
    state.LoranSecondary2 = 'X';
    const RPosition p = Deg(42.5, -71.0);
    LoranTD td;
    // The expected time differences come from the conversion itself, so what is checked here is
    // the text: its layout and its rounding.
    ASSERT_TRUE(LoranTDFromPosition(state, p, td));
    const Lines lines = Format(state, p);
    EXPECT_EQ(lines.result, kPositionFormatted);
    EXPECT_EQ(lines.l1, "9960WX");
    EXPECT_EQ(lines.l2.size(), 8u);
    // 0.005 is half of the last printed place, the most that rounding to two decimals can take
    // away.
    EXPECT_NEAR(std::stod(lines.l2), td.TD1, 0.005);
    EXPECT_NEAR(std::stod(lines.l3), td.TD2, 0.005);
    RPosition back;
    ASSERT_EQ(Parse(state, back, lines), kPositionParsed);
    // The allowance is 10 m on the ground turned into radians by the Earth's radius, because the
    // rounded time differences do not give back the exact point.
    EXPECT_NEAR(back.RLat, p.RLat, 10.0 / 6371000.0);

    // The lookup finds no chain for this GRI. The first line still shows the configured chain and
    // letters, and only the time differences become dashes.
    state.LoranGRI = 1234;
    const Lines missing = Format(state, p);
    EXPECT_EQ(missing.result, kPositionNotRepresentable);
    EXPECT_EQ(missing.l1, "1234WX");
    EXPECT_EQ(missing.l2, "-----.--");
    EXPECT_EQ(missing.l3, "-----.--");
    EXPECT_EQ(Blank(StateFor(kFormatLoranTD)).l1, "9610XY");
    // These lines parsed well under 9960. The state now says 1234, so the chain settings of the
    // state matter to parsing as well as the text.
    EXPECT_EQ(Parse(state, back, lines), kPositionRejected);
}

TEST_F(PositionFormatTest, LetterGrids) {
    // The British and Irish grids on their own datums, from positions shifted
    // there from WGS-84: a metre of the shift's round trip may show.
    PositionFormatState british = StateFor(kFormatBritishGrid, 132);
    // The angles are on the grid's own datum, row 132, and are shifted to WGS-84 because that is
    // what the formatter takes; it shifts them back before projecting. TG is the square that
    // starts at easting 600000 and northing 300000, so the digits stand for 651410 and 313177.
    RPosition p = Deg(52.0 + 39.0 / 60 + 27.2531 / 3600, 1.0 + 43.0 / 60 + 4.5177 / 3600);
    DatumToWGS84(132, p);
    Lines lines = Format(british, p);
    EXPECT_EQ(lines.result, kPositionFormatted);
    EXPECT_EQ(lines.l1, "TG");
    EXPECT_NEAR(std::stoi(lines.l2), 51410, 2);
    EXPECT_NEAR(std::stoi(lines.l3), 13177, 2);
    EXPECT_EQ(lines.l2.substr(5), " E");
    RPosition back;
    ASSERT_EQ(Parse(british, back, lines), kPositionParsed);
    // 2 m on the ground in radians: the digits are whole metres, and the two datum shifts add a
    // little more.
    EXPECT_NEAR(back.RLat, p.RLat, 2.0 / 6371000.0);

    EXPECT_EQ(Format(british, Deg(51.5, -0.12)).l1, "TQ");
    EXPECT_EQ(Format(british, Deg(57.48, -4.22)).l1, "NH");
    EXPECT_EQ(Format(british, Deg(56.8, -5.1)).l1, "NN");
    // 40 N lies well south of the area the grid covers.
    const Lines outside = Format(british, Deg(40.0, -2.0));
    EXPECT_EQ(outside.result, kPositionNotRepresentable);
    EXPECT_EQ(outside.l1, "--");
    EXPECT_EQ(outside.l2, "----- E");
    EXPECT_EQ(outside.l3, "----- N");

    const PositionFormatState irish = StateFor(kFormatIrishGrid, 81);
    EXPECT_EQ(Format(irish, Deg(53.35, -6.26)).l1, "O");
    EXPECT_EQ(Format(irish, Deg(52.0, -9.5)).l1, "V");
    EXPECT_EQ(Blank(irish).l1, "-");

    // Letters that are not grid squares.
    EXPECT_EQ(Parse(british, back, {0, "TI", "12345 E", "12345 N"}), kPositionRejected);
    // The British grid needs two letters, so a single one is refused, though one letter is all the
    // Irish grid uses.
    EXPECT_EQ(Parse(british, back, {0, "T", "12345 E", "12345 N"}), kPositionRejected);
    EXPECT_EQ(Parse(irish, back, {0, "I", "12345 E", "12345 N"}), kPositionRejected);
    // Squares outside the grid's ranges.
    EXPECT_EQ(Parse(british, back, {0, "VV", "12345 E", "12345 N"}), kPositionRejected);
}

// The Irish squares end at 499999; the grid's edge at 500000 has no square.
TEST_F(PositionFormatTest, IrishGridEdgeHasNoSquare) {
    const PositionFormatState irish = StateFor(kFormatIrishGrid, 81);
    RPosition edge;
    ASSERT_TRUE(NationalGridToPosition(irish, 1, 500000, 300000, edge));
    DatumToWGS84(81, edge);
    RPosition east_edge = edge;
    // The exact edge is found by steps, because the datum shift and the rounding to whole metres
    // can leave the first try a little off. Each pass works out the easting from the WGS-84
    // position shifted to the grid's datum, then corrects the longitude by what is missing.
    for (int i = 0; i < 20; ++i) {
        GridPosition grid;
        RPosition shifted = east_edge;
        DatumFromWGS84(81, shifted);
        // Past the edge the conversion may refuse the position, but the easting it leaves must
        // then be above 500000, as the correction below still uses it.
        ASSERT_TRUE(NationalGridFromPosition(irish, 1, shifted.RLat, shifted.RLon, grid) || grid.Easting > 500000);
        if (grid.Easting == 500000) {
            EXPECT_EQ(Format(irish, east_edge).result, kPositionNotRepresentable);
            return;
        }
        // Missing metres become radians of longitude, and the cosine allows for meridians drawing
        // together. Near 54 N, an easting of 499998 is 2 m short and moves the point about 5.3e-7
        // radians east; an easting beyond the edge moves it back west.
        east_edge.RLon += (500000 - grid.Easting) / 6371000.0 / std::cos(edge.RLat);
    }
    // Without this, a search that never hit the edge would pass without having checked anything.
    FAIL() << "no position at easting 500000 found";
}

TEST_F(PositionFormatTest, NumericGrids) {
    const Lines swiss = Format(StateFor(kFormatSwissGrid, 44), Deg(46.95240556, 7.439583333));
    EXPECT_EQ(swiss.result, kPositionFormatted);
    // The datum shift moves the origin by some 100 m.
    EXPECT_EQ(swiss.l1.size(), 9u);
    // Only the kilometres are compared, so any easting from 600000 to 600999 fits and the shift of
    // some 100 m does no harm. The leading zero is there although the pad is a space.
    EXPECT_EQ(swiss.l1.substr(0, 4), "0600");
    EXPECT_EQ(swiss.l1.substr(7), " E");
    EXPECT_EQ(swiss.l2.substr(0, 4), "0200");
    EXPECT_EQ(swiss.l2.substr(7), " N");
    PositionFormatState nz = StateFor(kFormatNewZealandGrid, 68);
    nz.Language = 10;
    const Lines outside = Format(nz, Deg(0.0, 173.0));
    EXPECT_EQ(outside.result, kPositionNotRepresentable);
    EXPECT_EQ(outside.l1, "------- I");
    EXPECT_EQ(outside.l2, "------- P");
    // Ones in place of a real position show that a rejected parse leaves the caller's value alone.
    RPosition back{1.0, 1.0};
    EXPECT_EQ(Parse(nz, back, {0, "0999999 E", "5000000 N", ""}), kPositionRejected);
    EXPECT_EQ(back.RLat, 1.0);
}

TEST_F(PositionFormatTest, BlankLinesOfEveryFormat) {
    // Each blank has the width of a real value in its format, with dashes where digits or grid
    // letters would stand. The Loran line is the exception, as it shows the chain and letters held
    // by the state.
    const FormatText cases[] = {
        {0, "N  --.-----\xB0", "W ---.-----\xB0", ""},
        {1, "N  --\xB0--.---'", "W ---\xB0--.---'", ""},
        {2, "N  --\xB0--'--.-\"", "W ---\xB0--'--.-\"", ""},
        {3, "--", " ------ E", "------- N"},
        {4, "-----", "-----", "-----"},
        {5, "-----", "-----", "-----"},
        {6, "U: ---.--\"", "R: ---.--\"", ""},
        {7, "9610XY", "-----.--", "-----.--"},
        {8, "--", "----- E", "----- N"},
        {9, "-", "----- E", "----- N"},
        {10, "------- E", "------- N", ""},
        {16, "------- E", "------- N", ""},
    };
    for (const FormatText& c : cases) {
        SCOPED_TRACE(c.format);
        const Lines lines = Blank(StateFor(c.format));
        EXPECT_EQ(lines.result, 0);
        EXPECT_EQ(lines.l1, c.l1);
        EXPECT_EQ(lines.l2, c.l2);
        EXPECT_EQ(lines.l3, c.l3);
    }
    PositionFormatState french = StateFor(kFormatDegrees);
    french.Language = 1;
    EXPECT_EQ(Blank(french).l2, "O ---.-----\xB0");

    // Unknown formats: nothing written by the blank, empty lines from the
    // formatter.
    for (const int32_t format : {17, -1}) {
        // 17 is one past the last format and -1 is below the first. The old text makes the
        // difference visible: the blank returns 1 and leaves it, while the formatter also returns
        // 1 but clears the lines.
        CellString l1 = S("keep"), l2 = S("keep"), l3 = S("keep");
        EXPECT_EQ(FormatPositionBlank(StateFor(format), l1, l2, l3), 1);
        EXPECT_EQ(Text(l1), "keep");
        uint8_t north = 0;
        EXPECT_EQ(FormatPosition(StateFor(format), Deg(1.0, 1.0), l1, l2, l3, north, ' '), 1);
        EXPECT_EQ(Text(l1), "");
        EXPECT_EQ(Text(l3), "");
        RPosition p;
        EXPECT_EQ(ParsePosition(StateFor(format), p, l1, l2, l3, 1), kPositionRejected);
    }
}

TEST_F(PositionFormatTest, PositionsThatAreNoPositions) {
    // One value that is not a number, one infinite, and one finite but absurdly large, so a check
    // for finite values alone would not be enough.
    for (const RPosition& p : {RPosition{std::nan(""), 0.0}, RPosition{0.0, INFINITY}, RPosition{0.0, 1e30}}) {
        for (int32_t format = 0; format < kPositionFormatCount; ++format) {
            SCOPED_TRACE(format);
            // The formats from 8 on are the national grids and get a datum row of their own, so
            // the bad values also pass through a real datum shift before they are refused.
            const Lines lines = Format(StateFor(format, format >= 8 ? 132 : 0), p);
            EXPECT_EQ(lines.result, kPositionNotRepresentable);
            // The dashes do not depend on the datum, which is why a blank from a state without one
            // can serve for comparison.
            EXPECT_EQ(lines.l1, Blank(StateFor(format)).l1);
        }
    }
}

TEST_F(PositionFormatTest, DisplayLines) {
    struct Case {
        int32_t format;
        double lat, lon;
        const char* d1;
        const char* d2;
    };
    const Case cases[] = {
        {kFormatDegreesMinutes, 45.5, 7.25,
         "N  45\xB0"
         "30.000'",
         "E   7\xB0"
         "15.000'"},
        {kFormatUTM, 47.1, 8.5, "32  462058 E", "   5216398 N"},
        {kFormatMGRS, 47.1, 8.5, "32TMT 62058", "      16398"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CellString d1, d2;
        EXPECT_EQ(FormatPositionLines(StateFor(c.format), Deg(c.lat, c.lon), d1, d2), 0);
        EXPECT_EQ(Text(d1), c.d1);
        EXPECT_EQ(Text(d2), c.d2);
    }
    struct BlankCase {
        int32_t format;
        const char* d1;
        const char* d2;
    };
    // The same joining applies to blanks; the six characters of "9610XY" give an indent of 7.
    const BlankCase blanks[] = {
        {3, "--  ------ E", "   ------- N"},
        {4, "----- -----", "      -----"},
        {7, "9610XY -----.--", "       -----.--"},
        {8, "-- ----- E", "   ----- N"},
        {9, "- ----- E", "  ----- N"},
        {14, "------- E", "------- N"},
    };
    for (const BlankCase& c : blanks) {
        SCOPED_TRACE(c.format);
        CellString d1, d2;
        EXPECT_EQ(FormatPositionBlankLines(StateFor(c.format), d1, d2), 0);
        EXPECT_EQ(Text(d1), c.d1);
        EXPECT_EQ(Text(d2), c.d2);
    }
    CellString d1 = S("x"), d2 = S("y");
    EXPECT_EQ(FormatPositionBlankLines(StateFor(17), d1, d2), 1);
    // Here an unknown format clears the text, whereas FormatPositionBlank leaves its lines alone.
    EXPECT_EQ(Text(d1), "");
}

TEST_F(PositionFormatTest, ParseRejects) {
    // Sixty minutes or seconds are refused and not carried over, and 180 degrees allows no minutes
    // on top. UTM zones run from 1 to 60. Easting 100000 on the equator is 400 km or about 3.6
    // degrees west of the zone's middle, and a zone reaches only 3 degrees, so the point belongs
    // to zone 31. Zone 32 uses the column letters J to R, which rules out A. Row A there would
    // mean a northing such as 5516398, near 49.8 N, while band T ends at 48 N.
    const FormatText cases[] = {
        // The parser takes latitudes to 89 degrees only.
        {kFormatDegrees, "N  90.00000\xB0", "E  10.00000\xB0", ""},
        {kFormatDegrees, "N  10.00000\xB0", "E 181.00000\xB0", ""},
        {kFormatDegreesMinutes,
         "N  10\xB0"
         "60.000'",
         "E 010\xB0"
         "00.000'",
         ""},
        {kFormatDegreesMinutes,
         "N  10\xB0"
         "00.000'",
         "E 180\xB0"
         "00.001'",
         ""},
        {kFormatDegMinSec,
         "N  10\xB0"
         "59'60.0\"",
         "E 010\xB0"
         "00'00.0\"",
         ""},
        // Lines too short for their fields.
        {kFormatDegrees, "N  10.0", "E  10.00000\xB0", ""},
        {kFormatDegrees, "", "", ""},
        {kFormatUTM, "61", " 500000 E", "5000000 N"},
        {kFormatUTM, "0", " 500000 E", "5000000 N"},
        {kFormatUTM, "32", " 500", ""},
        // Another zone's position.
        {kFormatUTM, "32", " 100000 E", "0000000 N"},
        {kFormatMGRS, "32TM", "62058", "16398"},
        {kFormatMGRS, "32TIT", "62058", "16398"},
        // Column letters of another zone.
        {kFormatMGRS, "32TAT", "62058", "16398"},
        {kFormatMGRS, "61TMT", "62058", "16398"},
        // A row letter that puts the position outside its band.
        {kFormatMGRS, "32TMA", "62058", "16398"},
        {kFormatMGRS, "32ZMT", "62058", "16398"},
        {kFormatMGRS, "32TMT", "9999999999", "9999999999"},
        {kFormatNewZealandGrid, "2510000 E", "", ""},
    };
    for (const FormatText& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << ": " << c.l1 << " / " << c.l2 << " / " << c.l3);
        PositionFormatState state = StateFor(c.format);
        // Values that no case could produce by chance, to show that a rejected parse writes
        // nothing to the position.
        RPosition p{1.0, 2.0};
        EXPECT_EQ(ParsePosition(state, p, S(c.l1), S(c.l2), S(c.l3), 1), kPositionRejected);
        EXPECT_EQ(p.RLat, 1.0);
    }
}

TEST_F(PositionFormatTest, ParseReadsTheCellsItNames) {
    PositionFormatState state = StateFor(kFormatDegMinSec);
    RPosition p;
    ASSERT_EQ(ParsePosition(state, p,
                            S("S  33\xB0"
                              "51'24.4\""),
                            S("E 151\xB0"
                              "12'54.9\""),
                            S(""), 1),
              kPositionParsed);
    // The sign comes from the S in the text. The hemisphere flag passed in is 1, north, and has no
    // say in the angle formats.
    EXPECT_NEAR(p.RLat, -Radians(33.0 + 51.0 / 60 + 24.4 / 3600), 1e-12);
    EXPECT_NEAR(p.RLon, Radians(151.0 + 12.0 / 60 + 54.9 / 3600), 1e-12);
    // The longitude's own letter: a W in cell 0 of line 2.
    ASSERT_EQ(ParsePosition(state, p,
                            S("N  33\xB0"
                              "51'24.4\""),
                            S("W 151\xB0"
                              "12'54.9\""),
                            S(""), 1),
              kPositionParsed);
    EXPECT_LT(p.RLon, 0.0);
    // Parsing ends by shifting from the state's datum to WGS-84.
    state.DatumRow = 1;
    RPosition shifted;
    ASSERT_EQ(ParsePosition(state, shifted,
                            S("N  33\xB0"
                              "51'24.4\""),
                            S("W 151\xB0"
                              "12'54.9\""),
                            S(""), 1),
              kPositionParsed);
    // p holds the same text parsed before the datum row was set, so shifting it here repeats the
    // parser's last step. The arithmetic is the same, which is why the results are compared
    // exactly.
    RPosition expected = p;
    DatumToWGS84(1, expected);
    EXPECT_EQ(shifted.RLat, expected.RLat);
    EXPECT_EQ(shifted.RLon, expected.RLon);

    state = StateFor(kFormatUTM);
    ASSERT_EQ(ParsePosition(state, p, S("32"), S(" 462058 E"), S("5216398 N"), 1), kPositionParsed);
    // These are the numbers that 47.1 N 8.5 E formats to. Whole metres are good to about half a
    // metre, and 1e-7 radians is some 0.6 m.
    EXPECT_NEAR(p.RLat, Radians(47.1), 1e-7);
    EXPECT_NEAR(p.RLon, Radians(8.5), 1e-7);
    // The same numbers south of the equator.
    ASSERT_EQ(ParsePosition(state, p, S("32"), S(" 462058 E"), S("5216398 N"), 0), kPositionParsed);
    // Counted the southern way the northing is 5216398 - 10000000, or 4783602 m south of the
    // equator, which is about 43 S.
    EXPECT_LT(p.RLat, Radians(-40.0));
}

}  // namespace
}  // namespace qp
