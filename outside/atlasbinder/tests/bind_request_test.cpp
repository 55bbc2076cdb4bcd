// The binder's header as the caller hands it, checked, and build lists.
#include "outside/atlasbinder/bind_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace atlasbinder {
namespace {

// ReadBindHeader is checked against one well-formed header with three layer pairs and two blocks,
// first as it stands and then with a single field spoiled per case. HeaderParts owns the arrays
// that the raw header pointers refer to, so it has to outlive each call. ParseBuildList is checked
// separately on plain text, at and just past its length limits.
struct HeaderParts {
    std::vector<tLayerPair> pairs = {{"*", "Estimate"}, {"Towns", "Places"}, {"*", "Roads"}};
    std::vector<tBlockRecord> blocks = {{3, {}, 0, 0, 24000, 48000}, {2, {}, 0, 0, 240000, 240000}};
    tBindAtlasHeader header{"list.txt", "master.dat", "out.qcm", 3, nullptr, 2, nullptr};
    // A copied HeaderParts would still point into the arrays of the one it was copied from, as
    // only this constructor sets the pointers.
    HeaderParts() {
        header.pairs = pairs.data();
        header.blocks = blocks.data();
    }
};

TEST(BindHeader, AGoodHeaderGivesTheRequest) {
    HeaderParts parts;
    BindRequest request;
    ASSERT_TRUE(ReadBindHeader(&parts.header, request));
    EXPECT_EQ(request.build_list_path, "list.txt");
    EXPECT_EQ(request.definition_library_path, "master.dat");
    EXPECT_EQ(request.output_path, "out.qcm");
    EXPECT_TRUE(request.estimate);
    // The "Estimate" pair becomes the flag and is not a layer, so three pairs give two layers.
    EXPECT_EQ(request.layers, (std::vector<std::pair<std::string, std::string>>{{"Towns", "Places"}, {"*", "Roads"}}));
    ASSERT_EQ(request.blocks.size(), 2u);
    EXPECT_EQ(request.blocks[1].right, 240000);

    // Skipping the first pair leaves Towns and Roads. The request is reused, so the estimate flag
    // set by the first read must be cleared.
    parts.header.pair_count = 2;
    parts.header.pairs = parts.pairs.data() + 1;
    ASSERT_TRUE(ReadBindHeader(&parts.header, request));
    EXPECT_FALSE(request.estimate);
}

TEST(BindHeader, BadCountsPointersAndPathsAreRefused) {
    const std::string long_path(kMaxPathLength + 1, 'x');
    const struct {
        const char* what;
        // A plain function pointer cannot carry captures, so the long path is passed in as an
        // argument.
        void (*spoil)(tBindAtlasHeader&, const std::string&);
    } cases[] = {
        {"negative pair count", [](tBindAtlasHeader& h, const std::string&) { h.pair_count = -1; }},
        {"too many pairs", [](tBindAtlasHeader& h, const std::string&) { h.pair_count = kMaxLayerPairs + 1; }},
        {"negative block count", [](tBindAtlasHeader& h, const std::string&) { h.block_count = -5; }},
        {"too many blocks", [](tBindAtlasHeader& h, const std::string&) { h.block_count = kMaxBlocks + 1; }},
        {"no pair array", [](tBindAtlasHeader& h, const std::string&) { h.pairs = nullptr; }},
        {"no block array", [](tBindAtlasHeader& h, const std::string&) { h.blocks = nullptr; }},
        {"no output", [](tBindAtlasHeader& h, const std::string&) { h.output_path = nullptr; }},
        {"empty output", [](tBindAtlasHeader& h, const std::string&) { h.output_path = ""; }},
        {"no build list", [](tBindAtlasHeader& h, const std::string&) { h.build_list_path = nullptr; }},
        {"overlong path", [](tBindAtlasHeader& h, const std::string& p) { h.definition_library_path = p.c_str(); }},
    };
    for (const auto& c : cases) {
        HeaderParts parts;
        c.spoil(parts.header, long_path);
        BindRequest request;
        EXPECT_FALSE(ReadBindHeader(&parts.header, request)) << c.what;
    }
    BindRequest request;
    EXPECT_FALSE(ReadBindHeader(nullptr, request));
    // Empty arrays need no pointers.
    tBindAtlasHeader empty{"l", "", "o", 0, nullptr, 0, nullptr};
    EXPECT_TRUE(ReadBindHeader(&empty, request));
}

TEST(BuildList, OnePathALine) {
    std::vector<std::string> paths;
    // Both line endings are accepted, blank lines are dropped, inner spaces stay, and the last
    // line needs no ending.
    ASSERT_TRUE(ParseBuildList("C:\\maps\\a.qm7\r\n\r\n/maps/b.qm7\n  \n/maps/c d.qm7", paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\maps\\a.qm7", "/maps/b.qm7", "/maps/c d.qm7"}));
    // The vector still holds three paths here, so an empty text must clear it.
    ASSERT_TRUE(ParseBuildList("", paths));
    EXPECT_TRUE(paths.empty());

    EXPECT_FALSE(ParseBuildList(std::string(kMaxBuildListLine + 1, 'a'), paths));
    // The line ending does not count towards the limit.
    EXPECT_TRUE(ParseBuildList(std::string(kMaxBuildListLine, 'a') + "\r\n", paths));
    std::string many;
    // The inclusive bound makes one line more than allowed.
    for (size_t i = 0; i <= kMaxBuildListLines; ++i) {
        many += "x\n";
    }
    EXPECT_FALSE(ParseBuildList(many, paths));
    // The explicit length of 4 keeps the zero byte inside the string.
    EXPECT_FALSE(ParseBuildList(std::string("a\0b\n", 4), paths));
}

}  // namespace
}  // namespace atlasbinder
