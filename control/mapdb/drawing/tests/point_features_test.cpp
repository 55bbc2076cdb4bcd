// Point features and labels, the texts of exits and speeds, and road names.
#include <gtest/gtest.h>

#include <string>

#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/drawing/road_names.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "testsupport/ascii_raster.h"

namespace qp::testing {
namespace {

TEST(LabelAngles, AreFoldedIntoMinus90To90) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {45, 45},  {90, 90},   {91, -89}, {120, -60},
                                                 {270, 90}, {271, -89}, {450, 90}, {-90, -90}, {-91, 89},
                                                 {-120, 60}, {-269, -89}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(FoldLabelAngle(in), out) << in;
    }
}

TEST(LabelFonts, BySize) {
    const std::pair<uint16_t, int32_t> cases[] = {{0, 6}, {12, 6}, {13, 9}, {14, 9}, {15, 12}, {18, 12}, {19, 15}, {200, 15}};
    for (const auto& [size, font] : cases) {
        EXPECT_EQ(LabelFont(size), font) << size;
    }
}

TEST(SpeedLabels, UnitsLanguagesAndLimits) {
    struct Case {
        float knots;
        int32_t unit;
        uint32_t language;
        const char* text;
    };
    const Case cases[] = {
        {9.95f, 1, 0, "9.9 kn"},   // one decimal below 10
        {12.4f, 1, 0, "12 kn"},
        {100.0f, 1, 0, ""},        // 100 or more: no text
        {-5.0f, 1, 0, "5.0 kn"},   // the magnitude
        {5.0f, 0, 0, "5.8 mph"},   // 1.151
        {10.0f, 2, 0, "19 kph"},   // 1.852
        {5.0f, 2, 6, "9.3 kmh"},
        {5.0f, 1, 1, "5.0 nds"},
        {5.0f, 1, 8, "5.0 uz"},
        {5.0f, 7, 0, "5.8 mph"},   // a unit beyond the table: the first
        {5.0f, -1, 0, "5.8 mph"},
        {5.0f, 1, 12, "5.0 kn"},   // a language beyond the table: the first
        {5.0f, 1, 11, "5.0 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(SpeedLabelText(c.knots, c.unit, c.language)), c.text) << c.knots << " " << c.unit;
    }
}

TEST(ExitLabels, NameOrMile) {
    PointFeature exit;
    exit.label.value1 = 12;
    EXPECT_EQ(Text(ComposeExitLabel(exit)), "Mile 12");
    exit.label.text1 = Cells("23B");
    EXPECT_EQ(Text(ComposeExitLabel(exit)), "Exit 23B");
}

TEST(RoadNames, PrefixTextsAndSuffix) {
    struct Case {
        const char* first;
        const char* second;
        uint8_t prefix;
        uint8_t suffix;
        uint32_t language;
        const char* text;
    };
    const Case cases[] = {
        {"95", "", 9, 5, 0, "I-95 S"},                // byte 0x95
        {"Main", "Street", 1, 2, 0, "N Main Street NE"},
        {"Main", "Street", 0, 0, 0, "Main Street"},
        {"1", "", 10, 0, 0, "US 1"},
        {"1", "", 10, 0, 8, "US1"},                   // language 8: no blank
        {"A", "", 6, 6, 1, "SO A SO"},
        {"A", "", 4, 4, 9, "ZO A ZO"},
        {"A", "", 12, 8, 10, "Hwy A PL"},
        {"A", "", 2, 0, 5, "N\xD8 A"},
        {"A", "", 15, 12, 0, "A"},                    // beyond the tables: the first entries
        {"A", "", 9, 1, 11, "A"},                     // language 11 has no texts
        {"A", "", 9, 1, 40, "I-A N"},                 // beyond the languages: language 0
    };
    for (const Case& c : cases) {
        RoadNameRecord record{Cells(c.first), Cells(c.second), c.prefix, c.suffix};
        const CellString text = ComposeRoadName(record, c.language);
        std::string bytes;
        for (int32_t i = 0; i < CellStringLength(text); ++i) {
            bytes.push_back(static_cast<char>(CellStringCellAt(text, i)->code));
        }
        EXPECT_EQ(bytes, c.text) << c.first << " " << int(c.prefix) << " " << int(c.suffix) << " " << c.language;
    }
}

class PointFeaturesTest : public DrawingTest {
protected:
    // Layer 300 drawn again on a fresh w x h canvas, every cell's list back
    // at its start: a later frame.
    std::string LaterFrame(int32_t w, int32_t h) {
        ResetCursors();
        MakeRequest(w, h);
        request->layer_code = 300;
        DrawFeatureLayer(*service, *request);
        return Picture();
    }
};

// Labels in font 9 (size 13), colours 3 on 4, at level 5 and above, without
// a symbol.
maplib::PointSymbol LabelAtLevel5() {
    maplib::PointSymbol symbol;
    symbol.fields = 0x13B;
    symbol.minimum_level = 5;
    symbol.font_size = 13;
    symbol.label_flags = 0x08;
    symbol.text_color = 3;
    symbol.text_background = 4;
    symbol.symbol = 65535;
    return symbol;
}

TEST_F(PointFeaturesTest, LabelAtAPerPositionAngleIsFoldedAndDrawnThere) {
    MakeRequest(48, 40);
    maplib::PointSymbol symbol;
    symbol.fields = 0x13B;  // minimum level, font size, label flags, colours, symbol
    symbol.font_size = 13;
    symbol.label_flags = 0x08;
    symbol.text_color = 3;
    symbol.text_background = 4;
    symbol.symbol = 65535;
    maplib::Category category = PointCategory(300, symbol);
    category.geometry.mask = 0x05;  // positions and angles
    maplib::Feature point;
    point.name = "AB";
    point.vertices.positions = {At(20, 20, 40), At(30, 30, 40)};
    point.vertices.bytes_a = {120, 0};
    UseLibrary({category}, {{.category = 0, .features = {point}}}, {{300, 1}});
    request->layer_code = 300;
    DrawFeatureLayer(*service, *request);
    const std::string drawn = Picture();

    // The same texts drawn straight on a canvas: at -60 degrees, and upright.
    CountedPtr<GRCanvas> expected = GRCanvas::Create({48, 40}, 0, 0);
    expected->SetFont(9);
    expected->SetColor(1, 3);
    expected->SetColor(2, 4);
    expected->DrawText(20, 20, 0x408 + 0x100, -60, Cells("AB"));
    expected->DrawText(30, 30, 0x408 + 0x100, 0, Cells("AB"));
    EXPECT_RASTER(drawn, qp::test::Picture(*expected));
    EXPECT_NE(drawn, qp::test::Picture(*GRCanvas::Create({48, 40}, 0, 0)));
}

TEST_F(PointFeaturesTest, PositionsBelowTheMinimumLevelAreNotDrawn) {
    MakeRequest(16, 8);
    maplib::PointSymbol symbol;
    symbol.fields = 0x119;
    symbol.minimum_level = 5;
    symbol.label_flags = 0x08;
    symbol.text_color = 3;
    maplib::Category category = PointCategory(300, symbol);
    category.geometry.mask = 0x09;  // positions and level values
    maplib::Feature point;
    point.name = "X";
    point.vertices.positions = {At(4, 4, 8)};
    point.vertices.bytes_b = {4};
    UseLibrary({category}, {{.category = 0, .features = {point}}}, {{300, 1}});
    request->layer_code = 300;
    DrawFeatureLayer(*service, *request);
    EXPECT_RASTER(Picture(), qp::test::Picture(*GRCanvas::Create({16, 8}, 0, 0)));
}

// The first frame learns where a block's records lie; later frames read
// only those in view, and must draw exactly what the first one drew.
TEST_F(PointFeaturesTest, LaterFramesDrawWhatTheFirstDrewFromTheBlocksIndex) {
    MakeRequest(48, 40);
    maplib::Category category = PointCategory(300, LabelAtLevel5());
    category.geometry.mask = 0x09;  // positions and level values
    const auto point = [&](const char* name, std::vector<maplib::Position> positions, std::vector<uint8_t> levels) {
        maplib::Feature f;
        f.name = name;
        f.vertices.positions = std::move(positions);
        f.vertices.bytes_b = std::move(levels);
        return f;
    };
    const std::vector<maplib::Feature> features = {
        point("In", {At(4, 4, 40)}, {5}),
        point("Out", {At(60, 4, 40)}, {5}),
        point("Low", {At(20, 4, 40)}, {4}),
        point("Two", {At(-30, 4, 40), At(10, 25, 40)}, {5, 6}),
        point("Far", {At(-30, 4, 40), At(70, 4, 40)}, {5, 6}),
    };
    UseLibrary({category}, {{.category = 0, .features = features}}, {{300, 1}});
    request->layer_code = 300;
    DrawFeatureLayer(*service, *request);
    const std::string first = Picture();
    EXPECT_NE(first, qp::test::Picture(*GRCanvas::Create({48, 40}, 0, 0)));
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_RASTER(LaterFrame(48, 40), first);
    }
}

CellString IndexText(uint16_t, uint32_t number, MapReadBudget&) {
    return CellStringFromText(("T" + std::to_string(number)).c_str(), -1);
}

// Later frames draw the records in view from what the block's index kept of
// their skims (names, text indexes, angles, levels) without reading them
// again: that must draw what reading them drew.
TEST_F(PointFeaturesTest, RecordsDrawnFromTheirKeptSkimsDrawWhatTheirReadingDrew) {
    SetMapTextLookup(&IndexText);
    MakeRequest(64, 48);
    maplib::Category category = PointCategory(300, LabelAtLevel5());
    category.feature_mask = 0x001 | 0x008 | 0x400;  // name, positions, text indexes
    category.geometry.mask = 0x0D;                  // positions, angles and level values
    const auto point = [&](const char* name, std::vector<maplib::Position> positions, std::vector<int8_t> angles,
                           std::vector<uint8_t> levels, std::vector<uint32_t> indexes) {
        maplib::Feature f;
        f.name = name;
        f.vertices.positions = std::move(positions);
        f.vertices.bytes_a = std::move(angles);
        f.vertices.bytes_b = std::move(levels);
        f.text_indexes = std::move(indexes);
        return f;
    };
    const std::vector<maplib::Feature> features = {
        point("Quay", {At(6, 8, 48)}, {30}, {5}, {}),
        point("", {At(30, 20, 48)}, {0}, {6}, {7, 12}),
        point("Two\rLines", {At(10, 34, 48)}, {-20}, {5}, {3}),
        point("", {At(44, 40, 48)}, {0}, {5}, {}),
        point("Out", {At(90, 8, 48)}, {0}, {5}, {}),
        point("Low", {At(40, 8, 48)}, {0}, {4}, {}),
        point("Both", {At(-40, 4, 48), At(50, 30, 48)}, {0, 45}, {5, 5}, {}),
    };
    UseLibrary({category}, {{.category = 0, .features = features}}, {{300, 1}});
    request->layer_code = 300;
    DrawFeatureLayer(*service, *request);
    const std::string first = Picture();
    WritePng("points_kept_skims");
    EXPECT_NE(first, qp::test::Picture(*GRCanvas::Create({64, 48}, 0, 0)));
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_RASTER(LaterFrame(64, 48), first);
    }
    SetMapTextLookup(nullptr);
}

TEST_F(PointFeaturesTest, SpeedArrowIsDrawnWithItsLabel) {
    MakeRequest(64, 64);
    DrawNumericLabelInUnit(*request, {5.0f, 90.0f}, {32, 32}, true, 1);
    const std::string picture = Picture();
    // Outline colours and the label's fill all show.
    EXPECT_NE(picture.find('f'), std::string::npos);  // palette 15
    EXPECT_NE(picture.find('9'), std::string::npos);
    WritePng("speed_arrow");
}

}  // namespace
}  // namespace qp::testing
