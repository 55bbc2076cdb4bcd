// Symbol libraries: growing, aliases and their statuses, palette mapping,
// sharing of identical symbols, translation by the colour scheme, and drawing
// symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using SymbolTest = test::GraphicsManagerTest;

// Copies the pixels row after row. The copy length comes from the vector, so callers pass exactly
// width * height values; a longer list would run past the image's buffer. The check is EXPECT_TRUE
// because ASSERT macros can't be used in a function that returns a value.
GRImage Image(int width, int height, std::vector<uint8_t> pixels) {
    GRImage image;
    EXPECT_TRUE(GRImageMake(image, {static_cast<uint16_t>(width), static_cast<uint16_t>(height)}));
    std::memcpy(image.pixels.Get(), pixels.data(), pixels.size());
    return image;
}

// Looks straight into the manager's table without a range check, so both indices must already
// exist there. Tests call it again after a change to a library instead of holding on to the entry.
const SymbolEntry& Entry(int32_t library, int32_t symbol) {
    return TheGraphicsManager().libraries[library].symbols[symbol];
}

TEST_F(SymbolTest, LibrariesGrowKeepingTheirEntriesAndNeverShrink) {
    // Ids run from 0 to 999: the first id on either side is refused, and 999 itself is then
    // accepted.
    EXPECT_EQ(CreateSymbolLibrary(-1, 4, 4), kLibraryBadId);
    EXPECT_EQ(CreateSymbolLibrary(1000, 4, 4), kLibraryBadId);
    ASSERT_EQ(CreateSymbolLibrary(999, 2, 1), 0);
    ASSERT_EQ(RegisterSymbol(999, 1, Image(1, 1, {7}), {0, 0}), 0);
    ASSERT_EQ(RegisterSymbolAlias(999, 1, 10000), 0);
    // The raw address is kept to show that growing carries the entry's bitmap over as it is and
    // doesn't build a new one.
    const GRBitmap* bitmap = Entry(999, 1).bitmap.Get();
    ASSERT_EQ(CreateSymbolLibrary(999, 5, 3), 0);
    const SymbolLibrary& library = TheGraphicsManager().libraries[999];
    EXPECT_EQ(library.symbol_count, 5);
    EXPECT_EQ(library.alias_count, 3);
    EXPECT_EQ(Entry(999, 1).bitmap.Get(), bitmap);
    // Alias 10000 is slot 0 of the alias array, and the slot holds the symbol number, here 1.
    EXPECT_EQ(library.aliases[0], 1u);
    // Asking for fewer entries succeeds with status 0 but leaves the library at 5 symbols and 3
    // aliases.
    ASSERT_EQ(CreateSymbolLibrary(999, 1, 0), 0);
    EXPECT_EQ(library.symbol_count, 5);
    EXPECT_EQ(library.alias_count, 3);
}

TEST_F(SymbolTest, RegistrationStatusesNameTheBadArgument) {
    ASSERT_EQ(CreateSymbolLibrary(5, 3, 4), 0);
    const GRImage image = Image(1, 1, {1});
    // Library 5 has symbols 0 to 2 and aliases 10000 to 10003. Each failing row has just one
    // argument out of range, mostly by one step, so the status can only be about that argument.
    const struct {
        int32_t library, symbol, alias, expected;
    } aliases[] = {
        {5, 0, 10003, 0},
        {5, 0, 10004, kAliasBadAlias},
        {5, 0, 9999, kAliasBadAlias},
        {5, 3, 10000, kAliasBadSymbol},
        {5, -1, 10000, kAliasBadSymbol},
        {1000, 0, 10000, kAliasBadLibrary},
        {-1, 0, 10000, kAliasBadLibrary},
    };
    for (const auto& a : aliases) {
        EXPECT_EQ(RegisterSymbolAlias(a.library, a.symbol, a.alias), a.expected)
            << a.library << " " << a.symbol << " " << a.alias;
    }
    EXPECT_EQ(RegisterSymbol(1000, 0, image, {}), kSymbolBadLibrary);
    EXPECT_EQ(RegisterSymbol(5, 3, image, {}), kSymbolBadSymbol);
    // Library 1000 doesn't exist, yet the status is 0: an empty image ends the call before the
    // library id is looked at.
    EXPECT_EQ(RegisterSymbol(1000, 0, GRImage{}, {}), 0) << "an empty image does nothing";
    EXPECT_EQ(RegisterAndTranslateSymbol(-1, 0, image, {}), kSymbolBadLibrary);
    EXPECT_EQ(RegisterAndTranslateSymbol(5, 3, image, {}), kSymbolBadSymbol);
    // Starts at 9 x 9 so that the zero size below must have been written by the failing call.
    GRSize size{9, 9};
    GRImage source;
    EXPECT_EQ(GetSymbolSize(5, 0, size), kSymbolBadSymbol) << "no bitmap yet";
    EXPECT_EQ(size, (GRSize{0, 0}));
    EXPECT_EQ(GetSymbolSize(1000, 0, size), kSymbolBadLibrary);
    ASSERT_EQ(RegisterSymbol(5, 0, Image(2, 1, {1, 2}), {}), 0);
    EXPECT_EQ(GetSymbolSize(5, 0, size), 0);
    EXPECT_EQ(size, (GRSize{2, 1}));
    EXPECT_EQ(GetSymbolSource(5, 0, source), kSymbolBadSymbol) << "registered without translation";
    EXPECT_EQ(GetSymbolSource(-5, 0, source), kSymbolBadLibrary);
}

TEST_F(SymbolTest, RegisteredPixelsPassThroughThePaletteMapAndAreSharedAcrossLibraries) {
    ASSERT_EQ(CreateSymbolLibrary(5, 2, 0), 0);
    ASSERT_EQ(CreateSymbolLibrary(6, 1, 0), 0);
    ASSERT_EQ(RegisterSymbol(5, 1, Image(4, 1, {3, 100, 253, 255}), {1, 0}), 0);
    const GRBitmap& bitmap = *Entry(5, 1).bitmap;
    // The map turns 100 into 0 and leaves 3, 253 and 255 as they are.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels.Get(), bitmap.pixels.Get() + 4),
              (std::vector<uint8_t>{3, 0, 253, 255}));
    // The checksum adds up the mapped pixels, not the ones passed in: 3 + 0 + 253 + 255 = 511.
    EXPECT_EQ(Entry(5, 1).checksum, static_cast<uint16_t>(3 + 253 + 255));
    ASSERT_EQ(RegisterSymbol(6, 0, Image(4, 1, {3, 100, 253, 255}), {2, 0}), 0);
    EXPECT_EQ(Entry(5, 1).bitmap.Get(), Entry(6, 0).bitmap.Get());
    // Each keeps its own anchor.
    EXPECT_EQ(Entry(5, 1).centre, (GRPoint{1, 0}));
    EXPECT_EQ(Entry(6, 0).centre, (GRPoint{2, 0}));
    // Equal sums are not equal pixels.
    ASSERT_EQ(RegisterSymbol(5, 0, Image(4, 1, {4, 100, 252, 255}), {}), 0);
    // 4 + 252 equals 3 + 253, so the checksums agree although the pixels differ. Sharing therefore
    // has to compare the pixels too; going by the sum alone would draw the wrong symbol.
    EXPECT_NE(Entry(5, 0).bitmap.Get(), Entry(5, 1).bitmap.Get());
}

TEST_F(SymbolTest, SchemeColourSymbolsAreTranslatedAgainWhenTheSchemeChanges) {
    ASSERT_EQ(CreateSymbolLibrary(5, 1, 0), 0);
    ASSERT_EQ(CreateSymbolLibrary(6, 1, 0), 0);
    const GRImage image = Image(3, 1, {5, 0, 120});
    ASSERT_EQ(RegisterAndTranslateSymbol(5, 0, image, {}), 0);
    ASSERT_EQ(RegisterAndTranslateSymbol(6, 0, image, {}), 0);
    for (const int32_t library : {5, 6}) {
        ASSERT_TRUE(Entry(library, 0).bitmap) << "library " << library;
        const uint8_t* p = Entry(library, 0).bitmap->pixels.Get();
        // Under the starting scheme 5 becomes 15, 0 becomes 255 and 120 becomes 0.
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{15, 255, 0})) << "library " << library;
    }
    GRImage source;
    ASSERT_EQ(GetSymbolSource(5, 0, source), 0);
    // The source is the caller's own pixel buffer, shared and not copied. It stays untranslated,
    // so a later scheme can be applied to the original values.
    EXPECT_EQ(source.pixels.Get(), image.pixels.Get());
    // The third option picks the scheme. Applying it translates the stored sources again: the
    // first pixel goes from 15 to 0, and the two libraries still share one bitmap afterwards.
    ApplyScreenOptions({5, 10, 2, 20});
    EXPECT_EQ(TheGraphicsManager().color_scheme, 2u);
    EXPECT_EQ(Entry(5, 0).bitmap->pixels.Get()[0], 0);
    EXPECT_EQ(Entry(6, 0).bitmap.Get(), Entry(5, 0).bitmap.Get());
    ApplyScreenOptions({5, 10, 4, 20});
    EXPECT_EQ(TheGraphicsManager().color_scheme, 2u) << "no scheme 4";
}

TEST_F(SymbolTest, DeletingEmptiesALibraryAndIgnoresIdsOutsideTheTable) {
    ASSERT_EQ(CreateSymbolLibrary(0, 2, 2), 0);
    ASSERT_EQ(CreateSymbolLibrary(999, 2, 2), 0);
    // Ids outside 0 to 999 must be ignored without touching the table; libraries 0 and 999 sit at
    // its two ends and would show a stray write.
    DeleteSymbolLibrary(-1);
    DeleteSymbolLibrary(1000);
    DeleteSymbolLibrary(32767);
    EXPECT_EQ(TheGraphicsManager().libraries[0].symbol_count, 2);
    EXPECT_EQ(TheGraphicsManager().libraries[999].symbol_count, 2);
    DeleteSymbolLibrary(999);
    const SymbolLibrary& library = TheGraphicsManager().libraries[999];
    EXPECT_EQ(library.symbol_count, 0);
    EXPECT_EQ(library.alias_count, 0);
    EXPECT_FALSE(library.symbols);
    EXPECT_FALSE(library.aliases);
}

TEST_F(SymbolTest, SymbolsDrawCentredWithTheirBorderAndByAlias) {
    ASSERT_EQ(CreateSymbolLibrary(7, 2, 2), 0);
    ASSERT_EQ(RegisterSymbol(7, 1, Image(3, 2, {4, 254, 4, 255, 253, 255}), {1, 1}), 0);
    ASSERT_EQ(RegisterSymbolAlias(7, 1, 10001), 0);
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(9, 8);
    canvas->SetColor(kColorPen, 9);
    canvas->SetColor(16, 3);
    canvas->DrawSymbol(4, 4, 1, false, false);  // no library selected
    canvas->SetSymbolLibrary(7);
    // Centring puts the anchor (1, 1) on the point (4, 4), so the image's top left pixel lands on
    // (3, 3). The border, in the colour of slot 16, reaches every pixel within two steps up, down
    // or sideways of an opaque one, and also shows through the image's own 255 pixels. Pixels 254
    // and 253 both come out in the pen colour here.
    canvas->DrawSymbol(4, 4, 10001, true, true);
    canvas->DrawSymbol(0, 0, 10000, false, false);  // an alias never registered
    canvas->DrawSymbol(0, 0, 0, false, false);      // an entry without pixels
    // The library holds symbols 0 and 1, so 2 is the first number past its end.
    canvas->DrawSymbol(0, 0, 2, false, false);
    EXPECT_CANVAS(*canvas, R"(
        .........
        ...333...
        ..33333..
        .3349433.
        ..33933..
        ...333...
        ....3....
        .........
    )");
    canvas->SetClipRegion(0, 0, 3, 7);
    // Without centring the image starts at (3, 0) itself. The clip's right edge, column 3, is
    // still drawn, so just the first pixel of the top row shows.
    canvas->DrawSymbol(3, 0, 1, false, false);
    EXPECT_EQ(test::Picture(*canvas).substr(0, 10), "...4.....\n");
}

// A canvas keeps the symbol it drew last; every change to the libraries
// between two draws must still show, as on a canvas that never drew before.
TEST_F(SymbolTest, ACanvasDrawsWhatTheLibrariesHoldAfterEachChange) {
    ASSERT_EQ(CreateSymbolLibrary(7, 3, 2), 0);
    ASSERT_EQ(CreateSymbolLibrary(8, 3, 0), 0);
    ASSERT_EQ(RegisterSymbol(7, 1, Image(2, 2, {4, 254, 255, 4}), {0, 0}), 0);
    ASSERT_EQ(RegisterSymbol(7, 2, Image(2, 1, {6, 6}), {0, 0}), 0);
    ASSERT_EQ(RegisterSymbol(8, 1, Image(1, 2, {2, 2}), {0, 0}), 0);
    ASSERT_EQ(RegisterSymbolAlias(7, 1, 10000), 0);
    CountedPtr<GRCanvas> kept = test::MakeCanvas(4, 3);
    kept->SetColor(kColorPen, 9);
    kept->SetSymbolLibrary(7);
    // The steps build on each other and must keep their order. A failed ASSERT_EQ in a step leaves
    // only its lambda, so the drawing below still runs for that step.
    const struct {
        const char* change;
        void (*apply)();
        int32_t library;
        int32_t symbol;
    } steps[] = {
        {"first draw", [] {}, 7, 1},
        {"the same again", [] {}, 7, 1},
        {"re-registered", [] { ASSERT_EQ(RegisterSymbol(7, 1, Image(2, 2, {5, 5, 5, 255}), {1, 0}), 0); }, 7, 1},
        {"by alias", [] {}, 7, 10000},
        {"alias moved", [] { ASSERT_EQ(RegisterSymbolAlias(7, 2, 10000), 0); }, 7, 10000},
        {"scheme symbol", [] { ASSERT_EQ(RegisterAndTranslateSymbol(7, 1, Image(2, 1, {5, 120}), {0, 0}), 0); }, 7, 1},
        {"scheme changed", [] { ApplyScreenOptions({5, 10, 2, 20}); }, 7, 1},
        {"other library", [] {}, 8, 1},
        {"library deleted", [] { DeleteSymbolLibrary(8); }, 8, 1},
        {"library made again", [] {
             ASSERT_EQ(CreateSymbolLibrary(8, 3, 0), 0);
             ASSERT_EQ(RegisterSymbol(8, 1, Image(2, 1, {3, 3}), {0, 0}), 0);
         }, 8, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        // Clears the whole 4 x 3 canvas, both corners included, so that the kept canvas shows this
        // step's drawing alone.
        kept->FillRect(0, 0, 3, 2, 0);
        kept->SetSymbolLibrary(step.library);
        kept->DrawSymbol(1, 1, step.symbol, true, false);
        CountedPtr<GRCanvas> fresh = test::MakeCanvas(4, 3);
        fresh->SetColor(kColorPen, 9);
        fresh->SetSymbolLibrary(step.library);
        fresh->DrawSymbol(1, 1, step.symbol, true, false);
        EXPECT_EQ(test::Picture(*kept), test::Picture(*fresh));
    }
    // The symbols did draw.
    EXPECT_NE(test::Picture(*kept), test::Picture(*test::MakeCanvas(4, 3)));
}

TEST_F(SymbolTest, WrappedSymbolsContinueAcrossTheCanvasEdges) {
    ASSERT_EQ(CreateSymbolLibrary(7, 1, 0), 0);
    ASSERT_EQ(RegisterSymbol(7, 0, Image(3, 2, {4, 254, 253, 255, 253, 4}), {}), 0);
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 3);
    canvas->SetSymbolLibrary(7);
    // The image covers columns 4 to 6 and rows -1 and 0 of a 5 x 3 canvas. Columns 5 and 6
    // continue at 0 and 1, and row -1 at row 2, so its first row 4, 254, 253 shows at the bottom
    // as 4 in column 4 and 1, 2 in columns 0 and 1. The 255 pixel leaves the background.
    canvas->DrawWrappedSymbol(4, -1, 0);
    EXPECT_CANVAS(*canvas, R"(
        24...
        .....
        12..4
    )");
}

}  // namespace
}  // namespace qp
