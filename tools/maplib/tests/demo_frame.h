// Frames of demo map libraries drawn as the drawing task draws them: the
// libraries opened as a scan opens them, every layer of a 640 x 480 frame
// drawn in the plotter's order (ascending layer code) into one canvas. For the
// tests of the demo maps, on the real ones and on those made from small
// fixtures of the packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/service/db_service.h"

namespace qp::testing {

inline constexpr GRSize kDemoFrameSize{640, 480};
// Palette colours of the demo maps.
inline constexpr uint8_t kDemoText = 0;
inline constexpr uint8_t kDemoLand = 20;
inline constexpr uint8_t kDemoWater = 21;
inline constexpr uint8_t kDemoHalo = 7;
// The county borders are drawn in the labels' halo colour.
inline constexpr uint8_t kDemoCountyBorder = kDemoHalo;
// The dots of the places, and the font of their labels.
inline constexpr uint8_t kDemoTownDot = 4;
inline constexpr int32_t kDemoLabelFont = 9;

class DemoFrame {
public:
    DemoFrame();
    ~DemoFrame();
    DemoFrame(const DemoFrame&) = delete;
    DemoFrame& operator=(const DemoFrame&) = delete;

    // Opens the libraries of the folder (the detail maps first, the base map
    // last, as a scan lists them); false with the reason when one is missing
    // or does not open.
    [[nodiscard]] bool Open(const std::string& folder, std::string& problem);

    // Shows or hides the point features (the places with their labels).
    void ShowPoints(bool shown);
    // Shows or hides the categories of a major name ("Lakes").
    void ShowMajor(const char* major, bool shown);

    // Draws the frame centred on the position at the scale (ground metres per
    // pixel), and writes it as <name>.png into QP_PICTURE_DIR or the working
    // folder.
    void Draw(double lat, double lon, double metres_per_pixel, const std::string& name);

    // The pixel of the last frame at the position, and the position's pixel.
    [[nodiscard]] uint8_t ColourAt(double lat, double lon) const;
    [[nodiscard]] bool PixelOf(double lat, double lon, int32_t& x, int32_t& y) const;
    [[nodiscard]] uint8_t Pixel(int32_t x, int32_t y) const { return canvas_->bitmap.Row(y)[x]; }
    // How many pixels of the colour the box of the last frame holds (edges
    // included, cut to the frame).
    [[nodiscard]] int CountIn(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) const;
    // Whether the last frame shows the name whole near the position: every
    // pixel of its letters and of their halo, as the places' font draws them,
    // in one place whose box comes within `reach` pixels of the position.
    [[nodiscard]] bool Names(double lat, double lon, const std::string& name, int reach) const;
    // The distance in pixels (the larger of across and down) from the
    // position to the nearest pixel of the colour on the last frame; -1 when
    // none lies within `most`.
    [[nodiscard]] int DistanceTo(double lat, double lon, uint8_t colour, int most) const;

private:
    // Shows or hides the categories for which `which` holds.
    template <typename Which>
    void Show(Which which, bool shown);

    // This host's service, made for the frame (the drawing of feature layers
    // reads it).
    DBService* service_ = nullptr;
    std::vector<uint16_t> codes_;
    CountedPtr<GRCanvas> canvas_;
    MapView view_{};
    uint16_t sequence_ = 0;
};

}  // namespace qp::testing
