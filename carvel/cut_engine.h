// The one engine of the library: the borders, the attribute tables and view,
// the interaction mode and the undo stack that every export works on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "carvel/cut_attributes.h"
#include "carvel/cut_polyline.h"
#include "carvel/cut_tiles.h"
#include "carvel/cut_undo_stack.h"
#include "outside/atlasbinder/bind_map.h"
#include "platform/gdi/device_context.h"

namespace carvel {

// Interaction modes (what a point sent with SendPoint does).
inline constexpr int32_t TAVO_MODE_START_POLYLINE = 1;
inline constexpr int32_t TAVO_MODE_SAVE_POLYLINE_POINT = 2;
inline constexpr int32_t kModeDrag = 3;
inline constexpr int32_t TAVO_MODE_LAST_POINT = 5;
inline constexpr int32_t TAVO_MODE_START_BORDER = 11;
inline constexpr int32_t kModeAddBorderPoint = 12;
inline constexpr int32_t kModeWaiting = 13;
inline constexpr int32_t kModeFinishBorder = 15;

// Last action: what the last mode step did.
inline constexpr int32_t kActionAdded = 1;  // a polyline started or a point added
inline constexpr int32_t kActionHit = 2;    // something hit, or a rectangle made
inline constexpr int32_t kActionBorderPoint = 11;

// Results of DeletePoint.
inline constexpr int kDeleteNothing = 0;
inline constexpr int kDeleteNode = 2;
inline constexpr int kDeletePolygon = 3;

// The atlas binder's call, as the build hands over to it.
using BindMapFunction = std::function<int32_t(const tBindAtlasHeader*)>;

// Flags of Draw: everything with the tile squares only while settled, or
// everything with them always.
inline constexpr int32_t kDrawSettled = 1;
inline constexpr int32_t kDrawWithTiles = -1;

class CCutEngine {
public:
    CCutEngine() = default;
    // Segments point at the engine's attributes, so the engine stays put.
    CCutEngine(const CCutEngine&) = delete;
    CCutEngine& operator=(const CCutEngine&) = delete;

    // Model primitives.
    void NewPolyline();
    void AddPoint(int32_t x, int32_t y);
    void MoveSelected(int32_t x, int32_t y);
    [[nodiscard]] int HitTestAll(int32_t x, int32_t y);
    void Renumber();
    void ClearAll();

    // Interaction.
    int SetMode(int32_t mode);
    int SendPoint(int32_t x, int32_t y);
    int DeletePoint(int32_t x, int32_t y);
    int Undo();
    int AddPolyline(int32_t closed);
    int AddPolyPoint(int32_t x, int32_t y);

    // Tiles and the cartridge build. The tile list of all borders at the
    // current block size is appended to `list`.
    void BuildTileList(TileList& list);
    // Consumes `list` into blocks of `level` appended to the block array; 0
    // when the list was empty.
    int MergeBlocks(TileList& list, uint8_t level);
    // Builds the blocks of the borders and hands them with the layers and
    // paths to `bind`; 1 when the binder made the custom map, else 0.
    int MakeCartridge(const std::string& output, const std::string& build_list, const std::string& definition_library,
                      const std::string& layer_list, const BindMapFunction& bind);

    // View and drawing. SetRange refuses a view of no width (0).
    int SetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height);
    // Degrees of longitude and latitude to Mercator units, in place.
    static void Degree2Merc(double& longitude, double& latitude);
    // Pixel row and column to map y and x, in place.
    void CalcCoord(int32_t& row, int32_t& column) const;
    int Draw(platform::HDC dc, int32_t flag);
    // Layer flags of a row (0 or 1): bits 1 line, 2 select box, 4 corridor,
    // 8 blocks (both rows), 16 nodes. False for another row.
    bool SetLayers(int32_t row, int32_t flags);

    // The current polyline, or null when there is none.
    CCutPolyline* Current();
    int PolylineCount() const { return static_cast<int>(polylines_.size()); }
    const CCutPolyline& Polyline(int i) const { return polylines_[static_cast<size_t>(i)]; }

    CutAttributes attributes;

private:
    // Tests read the engine's state through their probe (tests/cut_probe.h).
    friend struct CutEngineProbe;

    void RemovePolyline(int i);
    // Mode 5's and 15's step: the rubber-band segment goes, with the snapshot of
    // the click that made it.
    void RemoveLastSegment();
    void Restore(const CCutSnapshot& snapshot);
    void DrawPolyline(platform::HDC dc, CCutPolyline& polyline);
    void DrawSegment(platform::HDC dc, CCutPolyline& polyline, CCutLine& segment);
    void DrawNode(platform::HDC dc, CCutLine& segment, int32_t x, int32_t y);
    void DrawTiles(platform::HDC dc);

    int32_t current_polyline_ = -1;
    int32_t mode_ = 0;
    int32_t last_action_ = 0;
    int32_t settled_ = 0;
    CCutUndoStack undo_;
    std::vector<CCutPolyline> polylines_;
    std::vector<tBlockRecord> blocks_;
    std::string output_path_;
    std::string build_list_path_;
    std::string definition_library_path_;
    std::string layer_list_;
};

}  // namespace carvel
