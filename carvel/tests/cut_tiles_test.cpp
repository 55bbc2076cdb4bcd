// Tile indexes and names, tile lists, merging tiles into blocks, layer lists
// and the cartridge build's hand-over to the binder.
#include "carvel/cut_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carvel/cut_engine.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

// The tests follow a border on its way to the binder: coordinates become tile indexes and names,
// borders fill a TileList, MergeBlocks empties that list into rectangular blocks kept by the
// engine, and MakeCartridge passes blocks and layer pairs to a function. That function is a fake
// here, which copies what it is given into a Seen and returns a chosen answer. Tiles exist only
// for a block size other than 0, so the tests set it to this value before they merge or build.
constexpr int32_t kBs = 24000;

// The quotient is cut toward zero and then lowered by one for a negative coordinate. So -1 gives 0
// - 1 = -1, and -24000 gives -1 - 1 = -2, one lower than rounding down would give.
TEST(Tiles, IndexRoundsTowardZeroAndStepsDownForNegatives) {
    const struct {
        int64_t c;
        int64_t index;
    } cases[] = {{0, 0}, {23999, 0}, {24000, 1}, {-1, -1}, {-23999, -1}, {-24000, -2}, {-24001, -2}};
    for (const auto& c : cases) {
        EXPECT_EQ(TileIndex(c.c, kBs), c.index) << c.c;
    }
}

// The letter holds the signs: a for neither index negative, b for x only, c for both, d for y
// only. The y digits come before the x digits, so x -12 and y 1 make b001012. The loop checks the
// way back too.
TEST(Tiles, NamesCarryTheQuadrantAndThreeDigitsPerIndex) {
    const struct {
        int32_t xi, yi;
        const char* name;
    } cases[] = {{0, 0, "a000000"}, {-12, 1, "b001012"}, {-3, -4, "c004003"}, {3, -4, "d004003"},
                 {999, 999, "a999999"}, {-999, -999, "c999999"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TileNameOfIndex(c.xi, c.yi), c.name);
        Tile tile;
        ASSERT_TRUE(ParseTileName(c.name, tile)) << c.name;
        EXPECT_EQ(tile, (Tile{c.xi, c.yi})) << c.name;
    }
    EXPECT_EQ(TileName(-1, 5, kBs), "b000001");
    // Beyond three digits there is no name.
    EXPECT_EQ(TileNameOfIndex(1000, 0), "");
    EXPECT_EQ(TileName(1000 * kBs, 0, kBs), "");
    // A block size of 0 gives an empty name instead of a division by zero.
    EXPECT_EQ(TileName(0, 0, 0), "");
    // Refused are an empty name, an unknown letter, a digit too few, a digit too many, a non-digit
    // and a capital letter.
    for (const char* bad : {"", "e000000", "a00000", "a0000001", "a00x000", "A000000"}) {
        Tile tile;
        EXPECT_FALSE(ParseTileName(bad, tile)) << bad;
    }
}

// The second (2,0) is dropped and the first keeps its place. Remove works by value, and TakeFirst
// hands out the oldest tile left and removes it from the list.
TEST(Tiles, ListsKeepTheFirstOfEqualTilesInOrder) {
    TileList list;
    for (Tile tile : {Tile{2, 0}, Tile{0, 0}, Tile{2, 0}, Tile{-1, 5}}) {
        list.Add(tile);
    }
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a000002", "a000000", "b005001"}));
    list.Remove({0, 0});
    Tile first;
    ASSERT_TRUE(list.TakeFirst(first));
    EXPECT_EQ(first, (Tile{2, 0}));
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"b005001"}));
}

// In each group the first name is the major one and every later name makes a pair with it; a group
// of one name gets "*" as its minor. A group counts only once its semicolon is read, so the 5 in
// "1,2;5" is lost. Empty names are kept: "A,,b;;" gives an empty minor and, for its last group, an
// empty major.
TEST(Tiles, LayerListsGiveMinorMajorPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* list;
        Pairs pairs;
    } cases[] = {
        {"1,2,3;4;", {{"2", "1"}, {"3", "1"}, {"*", "4"}}},
        {"1,2;5", {{"2", "1"}}},
        {"Estimate;7;", {{"*", "Estimate"}, {"*", "7"}}},
        {"", {}},
        {"A,,b;;", {{"", "A"}, {"b", "A"}, {"*", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLayerList(c.list), c.pairs) << c.list;
    }
}

// An engine with a fine block size and tiles to merge.
class Blocks : public ::testing::Test {
protected:
    Blocks() { engine.attributes.block_size = kBs; }

    // Merging uses up the list and adds to the engine's blocks, so a second call in one test also
    // returns the blocks of the first. An empty list makes MergeBlocks return 0.
    std::vector<tBlockRecord> Merge(const std::vector<Tile>& tiles) {
        TileList list;
        for (Tile tile : tiles) {
            list.Add(tile);
        }
        EXPECT_EQ(engine.MergeBlocks(list, kBlockLevelFine), tiles.empty() ? 0 : 1);
        EXPECT_TRUE(list.IsEmpty());
        return CutEngineProbe::Blocks(engine);
    }

    CCutEngine engine;
};

bool SameBlock(const tBlockRecord& b, uint8_t level, int32_t left, int32_t bottom, int32_t right, int32_t top) {
    return b.level == level && b.left == left && b.bottom == bottom && b.right == right && b.top == top;
}

// Block edges are tile indexes times the block size, with right and top one tile further: tile
// (-2,3) spans x -48000 to -24000 and y 72000 to 96000.
TEST_F(Blocks, ALoneTileIsABlockOfOneTile) {
    const auto blocks = Merge({{-2, 3}});
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(SameBlock(blocks[0], 3, -2 * kBs, 3 * kBs, -kBs, 4 * kBs));
    EXPECT_TRUE(Merge({}).size() == 1u);  // nothing added
}

TEST_F(Blocks, AFullPatchIsOneBlockWhateverItsOrder) {
    std::vector<Tile> patch;
    for (int32_t x = 0; x < 3; ++x) {
        for (int32_t y = 0; y < 2; ++y) {
            patch.push_back({x, y});
        }
    }
    // The permutations must start from the sorted order, and with this same comparison, for the
    // loop to visit all 720 orders of the six tiles before it ends.
    std::sort(patch.begin(), patch.end(), [](Tile a, Tile b) { return a.xi != b.xi ? a.xi < b.xi : a.yi < b.yi; });
    do {
        // Blocks add up in an engine, so each order needs its own.
        CCutEngine fresh;
        fresh.attributes.block_size = kBs;
        TileList list;
        for (Tile tile : patch) {
            list.Add(tile);
        }
        ASSERT_EQ(fresh.MergeBlocks(list, kBlockLevelFine), 1);
        ASSERT_EQ(CutEngineProbe::Blocks(fresh).size(), 1u);
        ASSERT_TRUE(SameBlock(CutEngineProbe::Blocks(fresh)[0], 3, 0, 0, 3 * kBs, 2 * kBs));
    } while (std::next_permutation(patch.begin(), patch.end(),
                                   [](Tile a, Tile b) { return a.xi != b.xi ? a.xi < b.xi : a.yi < b.yi; }));
}

// Three tiles cannot form one rectangle. The column x = 0 becomes the first block and tile (1,0)
// the second, so no tile is covered twice.
TEST_F(Blocks, AnLShapeIsTwoBlocks) {
    const auto blocks = Merge({{0, 0}, {1, 0}, {0, 1}});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(SameBlock(blocks[0], 3, 0, 0, kBs, 2 * kBs));
    EXPECT_TRUE(SameBlock(blocks[1], 3, kBs, 0, 2 * kBs, kBs));
}

// What the fake binder saw of one call.
struct Seen {
    int calls = 0;
    std::string build_list, definition_library, output;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<tBlockRecord> blocks;
};

BindMapFunction Recorder(Seen& seen, int32_t answer) {
    // The answer is captured by value because the parameter is gone once Recorder returns; seen is
    // captured by reference and must outlive the returned function.
    return [&seen, answer](const tBindAtlasHeader* h) {
        ++seen.calls;
        seen.build_list = h->build_list_path;
        seen.definition_library = h->definition_library_path;
        seen.output = h->output_path;
        for (int32_t i = 0; i < h->pair_count; ++i) {
            seen.pairs.emplace_back(h->pairs[i].first, h->pairs[i].second);
        }
        seen.blocks.assign(h->blocks, h->blocks + h->block_count);
        return answer;
    };
}

// The rectangle touches tiles 0 to 2 across and 0 to 1 up, so the fine block is 72000 by 48000.
// The coarse block has edges ten times the block size, 240000, and a single one holds the whole
// polygon. The engine's block size is still the fine one afterwards.
TEST(Cartridge, APolygonGivesAFineAndACoarseBlock) {
    CCutEngine engine;
    engine.attributes.block_size = kBs;
    engine.AddPolyline(1);
    for (const auto& [x, y] : {std::pair{1000, 1000}, {71000, 1000}, {71000, 47000}, {1000, 47000}, {1000, 1000}}) {
        engine.AddPolyPoint(x, y);
    }
    Seen seen;
    EXPECT_EQ(engine.MakeCartridge("out.qcm", "BuildList.txt", "Master.dat", "Estimate;Roads,Major;", Recorder(seen, 1)),
              1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.output, "out.qcm");
    EXPECT_EQ(seen.build_list, "BuildList.txt");
    EXPECT_EQ(seen.definition_library, "Master.dat");
    EXPECT_EQ(seen.pairs, (std::vector<std::pair<std::string, std::string>>{{"*", "Estimate"}, {"Major", "Roads"}}));
    ASSERT_EQ(seen.blocks.size(), 2u);
    EXPECT_TRUE(SameBlock(seen.blocks[0], 3, 0, 0, 72000, 48000));
    EXPECT_TRUE(SameBlock(seen.blocks[1], 2, 0, 0, 240000, 240000));
    EXPECT_EQ(engine.attributes.block_size, kBs);
    EXPECT_EQ(CutEngineProbe::OutputPath(engine), "out.qcm");
    EXPECT_EQ(CutEngineProbe::LayerList(engine), "Estimate;Roads,Major;");
}

TEST(Cartridge, TheBindersFailureIsReported) {
    CCutEngine engine;
    engine.attributes.block_size = kBs;
    Seen seen;
    // No borders: no blocks, and the binder is still asked.
    EXPECT_EQ(engine.MakeCartridge("o", "b", "d", "A;", Recorder(seen, kBindMapFailed)), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.blocks.empty());
    // Without a function to call, the result is the same 0 as for a binder that fails.
    EXPECT_EQ(engine.MakeCartridge("o", "b", "d", "A;", nullptr), 0);
}

TEST(Cartridge, ACutLineCoversTheTilesOfItsCorridor) {
    CCutEngine engine;
    engine.attributes.block_size = kBs;
    engine.attributes.rows[kOpenRow].corridor_half_width = 5000;
    // A level line along y = 12000 from x = 1000 to x = 50000: its corridor
    // (y 7000..17000) stays in row 0 and spans tiles 0, 1 and 2.
    engine.AddPolyline(0);
    engine.AddPolyPoint(1000, 12000);
    engine.AddPolyPoint(50000, 12000);
    // A third point makes the line drop its seed. It lies only one unit further on, so the short
    // second segment's corridor, x 45000 to 55000, adds no tile beyond 1 and 2.
    engine.AddPolyPoint(50000, 12001);
    TileList list;
    engine.BuildTileList(list);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a000000", "a000001", "a000002"}));
    // Block size 0 (the start value) has no tiles at all.
    engine.attributes.block_size = 0;
    TileList none;
    engine.BuildTileList(none);
    EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
}  // namespace carvel
