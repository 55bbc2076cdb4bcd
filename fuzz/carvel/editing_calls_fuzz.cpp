// Any sequence of editing calls with any points, on a small grid where nodes
// crowd within each other's reach, beside its points and at the ends of the
// coordinate range:
// the engine never reaches outside its borders and its current polyline is
// always one of them or none. Between the calls the borders' corridors (of a
// width on the grid's scale) are joined and their tiles merged into blocks,
// as a cartridge build does: every tile goes into exactly one block.
//
// With bit 4 of the first byte set, the calls of the program's map window
// join them: views, layers, pens, node sizes and corridor widths, the drawing
// of the borders into a small bitmap, and the cartridge build.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "carvel/cut_engine.h"
#include "carvel/tests/cut_probe.h"
#include "platform/gdi/device_context.h"

namespace {

constexpr int32_t kModes[] = {1, 2, 3, 5, 11, 12, 13, 15, 0, 7};

// A point of the grid (the low five bits, ten units apart), moved by the high
// three bits' units off it: within a node's reach but not on the node, or
// inside a band beside a segment. 0xFE and 0xFF are the ends of the range.
int32_t Coordinate(uint8_t value) {
    switch (value) {
        case 0xFF:
            return std::numeric_limits<int32_t>::max();
        case 0xFE:
            return std::numeric_limits<int32_t>::min();
        default:
            return (value % 32) * 10 + (value >> 5);
    }
}

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The smallest block size that keeps the walk over the tiles short: a 64th
// of what the borders and their corridors span.
int64_t ShortWalkBlockSize(const carvel::CCutEngine& engine) {
    int32_t half_width = 0;
    for (const carvel::CutRowAttributes& row : engine.attributes.rows) {
        half_width = std::max(half_width, row.corridor_half_width);
    }
    int64_t low = 0;
    int64_t high = 0;
    for (const carvel::CCutPolyline& polyline : carvel::CutEngineProbe::Polylines(engine)) {
        for (int i = 0; i < polyline.GetSize(); ++i) {
            const carvel::CCutLine& segment = polyline.GetAt(i);
            low = std::min(
                {low, int64_t{segment.x1()}, int64_t{segment.y1()}, int64_t{segment.x2()}, int64_t{segment.y2()}});
            high = std::max(
                {high, int64_t{segment.x1()}, int64_t{segment.y1()}, int64_t{segment.x2()}, int64_t{segment.y2()}});
        }
    }
    return (high - low + 2 * int64_t{half_width}) / 64 + 1;
}

void SetBlockSize(carvel::CCutEngine& engine, int64_t block_size) {
    engine.attributes.block_size =
        static_cast<int32_t>(std::min<int64_t>(block_size, std::numeric_limits<int32_t>::max()));
}

// The tiles of the borders with corridors `half_width` wide on each side, at
// a block size from `size` but no smaller than ShortWalkBlockSize, merged
// into blocks.
void BuildBlocks(carvel::CCutEngine& engine, uint8_t size, int32_t half_width) {
    for (carvel::CutRowAttributes& row : engine.attributes.rows) {
        row.corridor_half_width = half_width;
    }
    SetBlockSize(engine, std::max<int64_t>(int64_t{8} << (size % 8), ShortWalkBlockSize(engine)));
    carvel::TileList tiles;
    engine.BuildTileList(tiles);
    const size_t tile_count = tiles.Tiles().size();
    const size_t first_block = carvel::CutEngineProbe::Blocks(engine).size();
    (void)engine.MergeBlocks(tiles, 1);
    Check(tiles.IsEmpty());
    // The blocks are whole tiles, and as many as there were; a block cut back
    // to the coordinate range (a tile beyond it may hold no point at all)
    // only keeps its edges in order.
    const int64_t bs = engine.attributes.block_size;
    constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    int64_t covered = 0;
    bool saturated = false;
    for (size_t b = first_block; b < carvel::CutEngineProbe::Blocks(engine).size(); ++b) {
        const tBlockRecord& block = carvel::CutEngineProbe::Blocks(engine)[b];
        if (block.left == kLow || block.bottom == kLow || block.right == kHigh || block.top == kHigh) {
            saturated = true;
            Check(block.left <= block.right && block.bottom <= block.top);
            continue;
        }
        Check(block.left < block.right && block.bottom < block.top);
        Check((block.right - int64_t{block.left}) % bs == 0 && (block.top - int64_t{block.bottom}) % bs == 0);
        covered += ((int64_t{block.right} - block.left) / bs) * ((int64_t{block.top} - block.bottom) / bs);
    }
    Check(saturated || covered == static_cast<int64_t>(tile_count));
}

constexpr int kSide = 48;

// The map window's calls, for the sub-operations that the editing calls leave
// free (op % 8 == 5).
struct Window {
    platform::Bitmap bitmap{kSide, kSide, 0xFFFFFF};
    platform::DeviceContext dc{bitmap};

    // The build hands the binder the blocks it made and the layer pairs of a
    // layer list of the tokens that a and b pick, and passes on its answer.
    // Only where the coarse tiles are few, as on the program's own maps.
    static void MakeCartridge(carvel::CCutEngine& engine, uint8_t a, uint8_t b, bool done) {
        const int64_t short_walk = ShortWalkBlockSize(engine);
        if (short_walk > carvel::kCoarseBlockSize) {
            return;
        }
        SetBlockSize(engine, std::max<int64_t>(engine.attributes.block_size, short_walk));
        constexpr const char* kTokens[] = {"", ";", ",", "Roads", "Water", "Estimate", "*", ";;"};
        std::string layers;
        for (unsigned bits = a << 8 | b, n = 0; n < 5; ++n, bits >>= 3) {
            layers += kTokens[bits % 8];
        }
        const int result = engine.MakeCartridge(
            "out.qm7", "BuildList.txt", "definitions.qm7", layers, [&](const tBindAtlasHeader* header) {
                Check(header->block_count == static_cast<int32_t>(carvel::CutEngineProbe::Blocks(engine).size()));
                Check(header->pair_count == 0 || header->pairs != nullptr);
                for (int32_t i = 0; i < header->pair_count; ++i) {
                    Check(header->pairs[i].first != nullptr && header->pairs[i].second != nullptr);
                }
                return done ? kBindMapDone : kBindMapFailed;
            });
        Check(result == (done ? 1 : 0));
        Check(carvel::CutEngineProbe::LayerList(engine) == layers);
    }

    void Call(carvel::CCutEngine& engine, uint8_t op, uint8_t a, uint8_t b) {
        carvel::CutRowAttributes& row = engine.attributes.rows[(op >> 6) & 1];
        switch (op % 64) {
            case 21: {
                // The tiles only while the borders span little, as the
                // program's own block sizes keep them.
                SetBlockSize(engine, std::max<int64_t>(engine.attributes.block_size, ShortWalkBlockSize(engine)));
                constexpr int32_t kFlags[] = {carvel::kDrawSettled, carvel::kDrawWithTiles, 0};
                Check(engine.Draw(&dc, kFlags[a % 3]) == 1);
                break;
            }
            case 29: {
                // A view of the grid, or of part of it, of the whole range,
                // or of no width.
                const int64_t x0 = Coordinate(a);
                const int64_t y0 = Coordinate(b);
                const int64_t span = (op >> 7) != 0 ? int64_t{1} << 32 : (int64_t{a % 8} + 1) * 40;
                const auto clamp = [](int64_t v) {
                    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                                    std::numeric_limits<int32_t>::max()));
                };
                const int32_t width = b % 16 == 0 ? 0 : kSide;
                const int result =
                    engine.SetRange(clamp(x0), clamp(y0), clamp(x0 + span), clamp(y0 + span), width, kSide);
                Check(result == (width == 0 ? 0 : 1));
                break;
            }
            case 37:
                Check(engine.SetLayers(a % 3, b) == (a % 3 < 2));
                break;
            case 45: {
                carvel::CutPen* const pens[] = {&row.node_pen, &row.corridor_pen, &row.select_pen, &row.connection_pen,
                                                &engine.attributes.block_pen};
                *pens[a % 5] = {b % 8, b / 8, static_cast<int32_t>(a) * 0x010101};
                break;
            }
            case 53:
                row.node_size = a % 32 - 2;
                row.select_size = b % 32 - 2;
                row.corridor_half_width = (a >> 5) * 40 + (b >> 5) * 5;
                break;
            default:
                if ((op >> 6) % 2 != 0) {
                    MakeCartridge(engine, a, b, (op >> 7) != 0);
                } else {
                    int32_t y = a;
                    int32_t x = b;
                    engine.CalcCoord(y, x);
                }
                break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    carvel::CCutEngine engine;
    engine.attributes.scale = data[0] % 16;
    const std::unique_ptr<Window> window = (data[0] & 0x10) != 0 ? std::make_unique<Window>() : nullptr;
    for (size_t at = 1; at + 3 <= size; at += 3) {
        const uint8_t op = data[at];
        const int32_t x = Coordinate(data[at + 1]);
        const int32_t y = Coordinate(data[at + 2]);
        switch (op % 8) {
            case 0:
                engine.SetMode(kModes[data[at + 1] % 10]);
                break;
            case 1:
            case 2:
                (void)engine.SendPoint(x, y);
                break;
            case 3:
                engine.DeletePoint(x, y);
                break;
            case 4:
                engine.Undo();
                break;
            case 5:
                if (op % 64 == 5) {
                    engine.ClearAll();
                } else if (op % 64 == 13) {
                    BuildBlocks(engine, data[at + 1], (data[at + 2] % 32) * 10);
                } else if (window) {
                    window->Call(engine, op, data[at + 1], data[at + 2]);
                } else {
                    (void)engine.SendPoint(x, y);
                }
                break;
            case 6:
                engine.AddPolyline(data[at + 1] & 1);
                break;
            default:
                engine.AddPolyPoint(x, y);
                break;
        }
        Check(carvel::CutEngineProbe::CurrentPolyline(engine) >= -1 &&
              carvel::CutEngineProbe::CurrentPolyline(engine) < engine.PolylineCount());
        for (const carvel::CCutPolyline& polyline : carvel::CutEngineProbe::Polylines(engine)) {
            for (int i = 1; polyline.closed == 0 && i < polyline.GetSize(); ++i) {
                Check(polyline.GetAt(i).Start() == polyline.GetAt(i - 1).End());
            }
        }
    }
    return 0;
}
