// Tiles, tile names and lists, and the layer-list parser.
#include "carvel/cut_tiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "carvel/cut_attributes.h"

namespace carvel {
namespace {

// The part of the index range lo..hi that can be named; false when none.
bool NameableRange(int64_t lo, int64_t hi, int32_t& from, int32_t& to) {
    // Clamping happens in 64 bits because an index can lie outside int32_t: with bs 1 the
    // coordinate INT32_MIN gives -2147483649.
    lo = std::max<int64_t>(lo, -kMaxTileIndex);
    hi = std::min<int64_t>(hi, kMaxTileIndex);
    from = static_cast<int32_t>(lo);
    to = static_cast<int32_t>(hi);
    // A range wholly outside ends up reversed: 1200..1500 becomes 1200..999 and gives false, and
    // the callers then leave from and to unread.
    return lo <= hi;
}

}  // namespace

int64_t TileIndex(int64_t c, int32_t bs) {
    // Division truncates, so without the extra step -99 and 99 would share tile 0 at bs 100. With
    // it, -1 gives -1 and -150 gives -2.
    const int64_t index = c / bs;
    return c < 0 ? index - 1 : index;
}

std::string TileNameOfIndex(int32_t xi, int32_t yi) {
    // Widened before std::abs, since the absolute value of INT32_MIN does not fit an int.
    if (std::abs(int64_t{xi}) > kMaxTileIndex || std::abs(int64_t{yi}) > kMaxTileIndex) {
        return {};
    }
    const char letter = xi >= 0 ? (yi >= 0 ? 'a' : 'd') : (yi >= 0 ? 'b' : 'c');
    char name[32];
    // The y index comes first: xi = -2, yi = 5 gives "b005002".
    std::snprintf(name, sizeof name, "%c%03d%03d", letter, std::abs(yi), std::abs(xi));
    return name;
}

std::string TileName(int32_t x, int32_t y, int32_t bs) {
    if (bs <= 0) {
        return {};
    }
    const int64_t xi = TileIndex(x, bs);
    const int64_t yi = TileIndex(y, bs);
    // Checked while still 64 bits wide, so the narrowing below cannot change an index.
    if (std::abs(xi) > kMaxTileIndex || std::abs(yi) > kMaxTileIndex) {
        return {};
    }
    return TileNameOfIndex(static_cast<int32_t>(xi), static_cast<int32_t>(yi));
}

bool ParseTileName(const std::string& name, Tile& tile) {
    // The length test comes first, which keeps the character reads here and below inside the
    // string.
    if (name.size() != 7 || name[0] < 'a' || name[0] > 'd') {
        return false;
    }
    // Needed because atoi would also take a sign or leading spaces, as in "a-01 02".
    for (size_t i = 1; i < 7; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    const int32_t y = std::atoi(name.substr(1, 3).c_str());
    const int32_t x = std::atoi(name.substr(4, 3).c_str());
    tile.yi = name[0] == 'c' || name[0] == 'd' ? -y : y;
    tile.xi = name[0] == 'b' || name[0] == 'c' ? -x : x;
    return true;
}

void TileList::Add(Tile tile) {
    // insert tells whether the key was new, so adding A, B, A leaves the order A, B.
    if (members_.insert(Key(tile)).second) {
        order_.push_back(tile);
    }
}

void TileList::Remove(Tile tile) {
    members_.erase(Key(tile));
}

bool TileList::TakeFirst(Tile& tile) {
    while (first_ < order_.size()) {
        // first_ moves past each entry examined, so no entry is looked at twice. Tiles added
        // between calls go to the end and are still reached, which lets a caller add while
        // draining the list.
        const Tile candidate = order_[first_++];
        if (members_.erase(Key(candidate)) != 0) {
            tile = candidate;
            return true;
        }
    }
    return false;
}

std::vector<Tile> TileList::Tiles() const {
    std::vector<Tile> tiles;
    tiles.reserve(members_.size());
    // Starts at first_ because a tile that was taken and added again has an old entry before it
    // and would otherwise be listed twice.
    for (size_t i = first_; i < order_.size(); ++i) {
        if (Contains(order_[i])) {
            tiles.push_back(order_[i]);
        }
    }
    return tiles;
}

std::vector<std::string> TileList::Names() const {
    std::vector<std::string> names;
    for (const Tile& tile : Tiles()) {
        // A tile that cannot be named yields an empty string here, so the names keep step with
        // Tiles().
        names.push_back(TileNameOfIndex(tile.xi, tile.yi));
    }
    return names;
}

bool CrossesTile(double x0, double y0, double x1, double y1, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // Subtracted as double, since the difference of two far-apart int32_t ends can overflow.
    double dx = static_cast<double>(bx) - ax;
    // A vertical line has no finite slope, so its dx is nudged. Two equal ends also come here and
    // then count as a level line at ay.
    if (dx == 0) {
        dx += kVerticalDx;
    }
    const double k = (static_cast<double>(by) - ay) / dx;
    const double m = ay - k * ax;
    const auto within = [](double lo, double v, double hi) { return lo <= v && v <= hi; };
    // Tests the heights at which y = k * x + m meets the left and right sides of the box.
    if (within(y0, m + k * x0, y1) || within(y0, m + k * x1, y1)) {
        return true;
    }
    // A level line (k = 0) crosses only where its y lies in the box, which
    // the two tests above have settled.
    if (k == 0) {
        return false;
    }
    // Solves for x at the lower and upper edges, which catches steep lines. From (40, 0) to (60,
    // 1000), k is 50 and m is -2000: the sides of the box 0..100 are met at -2000 and 3000, but y
    // = 0 is met at x = 40.
    return within(x0, (y0 - m) / k, x1) || within(x0, (y1 - m) / k, x1);
}

void CollectLineTiles(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t bs, TileList& list) {
    if (bs <= 0) {
        return;
    }
    // Tiles beyond three digits cannot be named, so the walk keeps to the
    // nameable ones (which also bounds it).
    int32_t x_lo, x_hi, y_lo, y_hi;
    // The ends may come in either order, hence min and max. This index box is also what confines
    // CrossesTile's infinite line to the stretch between the ends.
    if (!NameableRange(std::min(TileIndex(ax, bs), TileIndex(bx, bs)), std::max(TileIndex(ax, bs), TileIndex(bx, bs)),
                       x_lo, x_hi) ||
        !NameableRange(std::min(TileIndex(ay, bs), TileIndex(by, bs)), std::max(TileIndex(ay, bs), TileIndex(by, bs)),
                       y_lo, y_hi)) {
        return;
    }
    for (int32_t xi = x_lo; xi <= x_hi; ++xi) {
        for (int32_t yi = y_lo; yi <= y_hi; ++yi) {
            const double x0 = static_cast<double>(xi) * bs;
            const double y0 = static_cast<double>(yi) * bs;
            // Touching counts: (10, 10) to (150, 150) at bs 100 adds all four tiles of 0..1 x
            // 0..1, because the line passes through their shared corner.
            if (CrossesTile(x0, y0, x0 + bs, y0 + bs, ax, ay, bx, by)) {
                list.Add({xi, yi});
            }
        }
    }
}

void CollectBoxTiles(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y, int32_t bs, TileList& list) {
    if (bs <= 0) {
        return;
    }
    int32_t x_lo, x_hi, y_lo, y_hi;
    // The corners are not sorted here: a minimum in a higher tile than its maximum makes an empty
    // range, and nothing is added.
    if (!NameableRange(TileIndex(min_x, bs), TileIndex(max_x, bs), x_lo, x_hi) ||
        !NameableRange(TileIndex(min_y, bs), TileIndex(max_y, bs), y_lo, y_hi)) {
        return;
    }
    for (int32_t xi = x_lo; xi <= x_hi; ++xi) {
        for (int32_t yi = y_lo; yi <= y_hi; ++yi) {
            list.Add({xi, yi});
        }
    }
}

std::vector<std::pair<std::string, std::string>> ParseLayerList(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // For example, "a,b,c;d;e" gives (b, a), (c, a) and (*, d), while the unended e is dropped.
    for (size_t end = list.find(';'); end != std::string::npos; start = end + 1, end = list.find(';', start)) {
        std::vector<std::string> fields;
        const std::string item = list.substr(start, end - start);
        size_t from = 0;
        for (size_t comma = item.find(','); comma != std::string::npos;
             from = comma + 1, comma = item.find(',', from)) {
            fields.push_back(item.substr(from, comma - from));
        }
        // The rest after the last comma is pushed even when empty, so fields[0] exists for every
        // item; a lone ";" gives the pair ("*", "").
        fields.push_back(item.substr(from));
        if (fields.size() == 1) {
            fields.push_back("*");
        }
        for (size_t i = 1; i < fields.size(); ++i) {
            pairs.emplace_back(fields[i], fields[0]);
        }
    }
    return pairs;
}

}  // namespace carvel
