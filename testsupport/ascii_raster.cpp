/*
 * Builds text pictures and compares them. Normalising and comparing both go through Rows, which
 * reduces the art to its trimmed, non-blank lines, so indentation and blank lines don't count as a
 * difference.
 */
#include "testsupport/ascii_raster.h"

#include <sstream>
#include <vector>

namespace testsupport {
namespace {

std::vector<std::string> Rows(const std::string& art) {
    std::vector<std::string> rows;
    std::stringstream in(art);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        // The trailing set also holds '\r', so art with CRLF line ends matches art without: "
        // .#.\r" has first 2 and last 4, which gives the 3 characters ".#.".
        const size_t last = line.find_last_not_of(" \t\r");
        rows.push_back(line.substr(first, last - first + 1));
    }
    return rows;
}

}  // namespace

std::string RenderAscii(int width, int height, const std::function<char(int x, int y)>& pixel) {
    std::string art;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            art += pixel(x, y);
        art += '\n';
    }
    return art;
}

std::string NormalizeAscii(const std::string& art) {
    std::string out;
    for (const auto& row : Rows(art))
        out += row + '\n';
    return out;
}

::testing::AssertionResult AsciiRasterEquals(const std::string& actual, const std::string& expected) {
    const auto a = Rows(actual);
    const auto e = Rows(expected);
    if (a == e) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    failure << "raster differs (actual | expected, '<' marks differing rows)\n";
    // Measured over the actual rows alone, as they fill the left column; left.size() is thus at
    // most width and the padding cannot wrap below zero.
    size_t width = 0;
    for (const auto& r : a)
        width = std::max(width, r.size());
    for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        // The picture with fewer rows continues as empty text, so the surplus rows of the other
        // are still printed.
        const std::string left = i < a.size() ? a[i] : "";
        const std::string right = i < e.size() ? e[i] : "";
        failure << left << std::string(width - left.size(), ' ') << " | " << right << (left != right ? "  <" : "")
                << '\n';
    }
    return failure;
}

}  // namespace testsupport
