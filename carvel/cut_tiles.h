// Square tiles of a block size over map units, their names, ordered tile
// lists without duplicates, and the layer lists that name the map layers of
// a cartridge.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace carvel {

// The side of the coarse blocks that every cartridge also gets.
inline constexpr int32_t kCoarseBlockSize = 240000;
// A tile name holds three digits per index.
inline constexpr int32_t kMaxTileIndex = 999;

struct Tile {
    int32_t xi = 0;
    int32_t yi = 0;
    friend bool operator==(const Tile&, const Tile&) = default;
};

// The index of the tile holding coordinate c: c / bs toward zero, minus one
// for a negative c (so an exact negative multiple of bs lands one further
// down). bs must be positive.
[[nodiscard]] int64_t TileIndex(int64_t c, int32_t bs);

// "%c%03d%03d" of the quadrant letter, |yi| and |xi|: 'a' both indices >= 0,
// 'b' xi < 0, 'c' both < 0, 'd' yi < 0. Empty for an index beyond three
// digits.
[[nodiscard]] std::string TileNameOfIndex(int32_t xi, int32_t yi);
// The tile of a map point; empty where it cannot be named.
[[nodiscard]] std::string TileName(int32_t x, int32_t y, int32_t bs);
// Reads a name back; false for anything that is not a tile name.
[[nodiscard]] bool ParseTileName(const std::string& name, Tile& tile);

// An ordered list of tiles in which a tile is held once, the first time it
// is added. Lookups are by hash, so lists of many tiles stay cheap.
class TileList {
public:
    void Add(Tile tile);
    [[nodiscard]] bool Contains(Tile tile) const { return members_.count(Key(tile)) != 0; }
    void Remove(Tile tile);
    // The first tile still in the list, taken out; false when it is empty.
    [[nodiscard]] bool TakeFirst(Tile& tile);
    [[nodiscard]] bool IsEmpty() const { return members_.empty(); }
    // The tiles in list order.
    [[nodiscard]] std::vector<Tile> Tiles() const;
    [[nodiscard]] std::vector<std::string> Names() const;

private:
    static uint64_t Key(Tile tile) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(tile.xi)) << 32) | static_cast<uint32_t>(tile.yi);
    }
    // Removed tiles stay in `order_` and are skipped by their absence from
    // `members_`.
    std::vector<Tile> order_;
    size_t first_ = 0;
    std::unordered_set<uint64_t> members_;
};

// Whether the infinite line through (ax, ay) and (bx, by) crosses the box
// x0..x1 x y0..y1 (edges included).
[[nodiscard]] bool CrossesTile(double x0, double y0, double x1, double y1, int32_t ax, int32_t ay, int32_t bx,
                               int32_t by);

// The tiles whose boxes the line a -> b crosses, within the box of its two
// ends, appended to `list`.
void CollectLineTiles(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t bs, TileList& list);

// Every tile of the index box of the two corners, x outermost.
void CollectBoxTiles(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y, int32_t bs, TileList& list);

// A layer list: items each ended by ';' (text after the last is ignored),
// fields split at ','; an item f1,f2,…,fn gives the pairs (f2, f1) … (fn, f1)
// and an item of one field the pair ("*", f1).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> ParseLayerList(const std::string& list);

}  // namespace carvel
