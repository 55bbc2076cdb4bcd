// The tiles that the borders cover, their merging into blocks and the
// hand-over of the blocks and layers to the atlas binder.
#include <algorithm>
#include <limits>

#include "carvel/cut_engine.h"

namespace carvel {
namespace {

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The tiles of one segment: those crossed by its joined left and right
// corridor edges and by the segment itself. The seed yields nothing.
void CollectTiles(const CCutLine& segment, int32_t bs, TileList& list) {
    if (segment.index() == kSeedIndex) {
        return;
    }
    const CutPoint* p = segment.joined();
    CollectLineTiles(p[0].x, p[0].y, p[1].x, p[1].y, bs, list);
    CollectLineTiles(p[3].x, p[3].y, p[2].x, p[2].y, bs, list);
    CollectLineTiles(segment.x1(), segment.y1(), segment.x2(), segment.y2(), bs, list);
}

// Every tile of the box of the polygon's segment starts.
void PolygonTiles(const CCutPolyline& polygon, int32_t bs, TileList& list) {
    if (polygon.IsEmpty()) {
        return;
    }
    int32_t min_x = polygon.GetAt(0).x1(), max_x = min_x;
    int32_t min_y = polygon.GetAt(0).y1(), max_y = min_y;
    for (int i = 1; i < polygon.GetSize(); ++i) {
        min_x = std::min(min_x, polygon.GetAt(i).x1());
        max_x = std::max(max_x, polygon.GetAt(i).x1());
        min_y = std::min(min_y, polygon.GetAt(i).y1());
        max_y = std::max(max_y, polygon.GetAt(i).y1());
    }
    CollectBoxTiles(min_x, min_y, max_x, max_y, bs, list);
}

}  // namespace

void CCutEngine::BuildTileList(TileList& list) {
    const int32_t bs = attributes.block_size;
    if (bs <= 0) {
        return;  // no tile size, no tiles
    }
    for (CCutPolyline& polyline : polylines_) {
        if (polyline.closed != 0) {
            PolygonTiles(polyline, bs, list);
            continue;
        }
        // The corridors as they stand now, whether or not they were drawn
        // since their last change.
        for (int i = 0; i < polyline.GetSize(); ++i) {
            polyline.GetAt(i).ComputeCorridor();
        }
        for (int i = 0; i < polyline.GetSize(); ++i) {
            CCutLine& segment = polyline.GetAt(i);
            segment.JoinCorridorEdges(polyline);
            CollectTiles(segment, bs, list);
        }
    }
}

int CCutEngine::MergeBlocks(TileList& list, uint8_t level) {
    const int32_t bs = attributes.block_size;
    Tile seed;
    if (bs <= 0 || !list.TakeFirst(seed)) {
        return 0;
    }
    do {
        int32_t min_x = seed.xi, max_x = seed.xi, min_y = seed.yi, max_y = seed.yi;
        bool grew;
        do {
            grew = false;
            // A row or column joins only when all its tiles are still free.
            bool north = true, south = true;
            for (int32_t xi = min_x; xi <= max_x; ++xi) {
                north = north && list.Contains({xi, max_y + 1});
                south = south && list.Contains({xi, min_y - 1});
            }
            if (north) {
                ++max_y;
                for (int32_t xi = min_x; xi <= max_x; ++xi) {
                    list.Remove({xi, max_y});
                }
            }
            if (south) {
                --min_y;
                for (int32_t xi = min_x; xi <= max_x; ++xi) {
                    list.Remove({xi, min_y});
                }
            }
            bool east = true, west = true;
            for (int32_t yi = min_y; yi <= max_y; ++yi) {
                east = east && list.Contains({max_x + 1, yi});
                west = west && list.Contains({min_x - 1, yi});
            }
            if (east) {
                ++max_x;
                for (int32_t yi = min_y; yi <= max_y; ++yi) {
                    list.Remove({max_x, yi});
                }
            }
            if (west) {
                --min_x;
                for (int32_t yi = min_y; yi <= max_y; ++yi) {
                    list.Remove({min_x, yi});
                }
            }
            grew = north || south || east || west;
        } while (grew);
        tBlockRecord block{};
        block.level = level;
        block.left = Saturate(int64_t{min_x} * bs);
        block.bottom = Saturate(int64_t{min_y} * bs);
        block.right = Saturate((int64_t{max_x} + 1) * bs);
        block.top = Saturate((int64_t{max_y} + 1) * bs);
        blocks_.push_back(block);
    } while (list.TakeFirst(seed));
    return 1;
}

int CCutEngine::MakeCartridge(const std::string& output, const std::string& build_list,
                              const std::string& definition_library, const std::string& layer_list,
                              const BindMapFunction& bind) {
    output_path_ = output;
    build_list_path_ = build_list;
    definition_library_path_ = definition_library;
    layer_list_ = layer_list;
    blocks_.clear();

    TileList fine;
    BuildTileList(fine);
    (void)MergeBlocks(fine, kBlockLevelFine);
    const int32_t kept = attributes.block_size;
    attributes.block_size = kCoarseBlockSize;
    TileList coarse;
    BuildTileList(coarse);
    (void)MergeBlocks(coarse, kBlockLevelCoarse);
    attributes.block_size = kept;

    const auto names = ParseLayerList(layer_list_);
    std::vector<tLayerPair> pairs;
    pairs.reserve(names.size());
    for (const auto& [first, second] : names) {
        pairs.push_back({first.c_str(), second.c_str()});
    }
    tBindAtlasHeader header{};
    header.build_list_path = build_list_path_.c_str();
    header.definition_library_path = definition_library_path_.c_str();
    header.output_path = output_path_.c_str();
    header.pair_count = static_cast<int32_t>(pairs.size());
    header.pairs = pairs.data();
    header.block_count = static_cast<int32_t>(blocks_.size());
    header.blocks = blocks_.data();
    // The binder's answer is passed on, so that a failed build is not taken
    // for a made one.
    return bind && bind(&header) == kBindMapDone ? 1 : 0;
}

}  // namespace carvel
