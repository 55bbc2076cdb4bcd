// Place names of other scripts and of Latin letters beyond Latin-1 come out
// readable in the libraries' 8-bit text.
#include <gtest/gtest.h>

#include "tools/maplib/transliteration.h"

namespace maplib {
namespace {

TEST(LatinTextTest, NamesComeOutReadableInLatin1) {
    const struct {
        const char* utf8;
        const char* latin1;
    } cases[] = {
        {"Москва", "Moskva"},
        {"Санкт-Петербург", "Sankt-Peterburg"},
        // The first accent kept where Latin-1 has the letter with it.
        {"Hồ Chí Minh", "H\xF4 Ch\xED Minh"},
        {"Đà Nẵng", "D\xE0 Nang"},
        {"Łódź", "L\xF3" "dz"},
        {"Zürich", "Z\xFCrich"},
        {"Reykjavík", "Reykjav\xEDk"},
        {"Boston", "Boston"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LatinText(c.utf8), c.latin1) << c.utf8;
    }
}

}  // namespace
}  // namespace maplib
