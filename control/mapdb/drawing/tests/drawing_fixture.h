// Small worlds for the drawing tests: a library written with the map library
// writer, a service that holds it as its only library with the window's map
// shown, the visible map with every cell of its grids, and a request on a
// small canvas whose pixels are 100 Mercator units square.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::testing {

// Mercator units per pixel of the test views.
inline constexpr int32_t kUnitsPerPixel = 100;

// A point on the test canvas as a Mercator position of the test view.
[[nodiscard]] maplib::Position At(double x, double y, int32_t height);

// A one-pixel line style in a colour.
inline maplib::DrawStyle Thin(uint8_t color) {
    maplib::DrawStyle style;
    style.fields = 0x13;
    style.width = 1;
    style.color = color;
    return style;
}

// Categories of the tests, all at every scale and with geometry scale 1:
[[nodiscard]] maplib::Category AreaCategory(uint16_t layer, uint8_t fill_color, uint8_t outline_color,
                                            int32_t pattern = -1);
[[nodiscard]] maplib::Category LineCategory(uint16_t layer, const maplib::DrawStyle& style);
[[nodiscard]] maplib::Category PointCategory(uint16_t layer, const maplib::PointSymbol& symbol);
// A map of resolution 1 drawn at every scale, with these layers; its
// rectangle and grid are the caller's.
[[nodiscard]] maplib::Map MapAtEveryScale(const std::vector<maplib::MapLayer>& layers);
// Writes the canvas into the test output folder (QP_TEST_OUTPUT or the
// working folder) as <name>.png.
void WriteCanvasPicture(const GRCanvas& canvas, const std::string& name);
[[nodiscard]] maplib::Feature Polyline(const std::vector<maplib::Position>& positions, const char* name = "");
[[nodiscard]] maplib::Feature Ring(const std::vector<maplib::Position>& positions);

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A w x h canvas cleared to colour 0 and a view of it on which pixel
    // (x, y) is Mercator (lat (h - 1 - y) * 100, lon x * 100); rotated about
    // the canvas centre by `rotate` degrees.
    void MakeRequest(int32_t w, int32_t h, int16_t rotate = 0);
    // Writes a library of one map over the view with one cell holding these
    // entries, opens it and makes it the window's only visible map.
    void UseLibrary(const std::vector<maplib::Category>& categories, const std::vector<maplib::CellEntry>& entries,
                    const std::vector<maplib::MapLayer>& layers);
    void UseLibrary(const maplib::Library& library);
    // The layer table of the service.
    void SetLayers(const std::vector<MapLayerEntry>& layers);
    // Every cell of every visible map back at the start of its list.
    void ResetCursors();

    [[nodiscard]] std::string Picture() const;
    // Writes the canvas into the test output folder (QP_TEST_OUTPUT or the
    // working folder) as <name>.png.
    void WritePng(const std::string& name) const;

    std::unique_ptr<DBService> service;
    CountedPtr<DrawRequest> request;
    CountedPtr<GRCanvas> canvas;
    CountedPtr<MapLibraryFile> library;

private:
    int32_t heap_before_ = 0;
};

}  // namespace qp::testing
