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
        // Accents written as combining marks: composed with their letter where
        // Latin-1 has the two together, else left out.
        {"Ce\u0301pet", "C\xE9pet"},
        {"Saint-E\u0301tienne", "Saint-\xC9tienne"},
        {"Sq\u0307ara", "Sqara"},
        {"Hi\u0304lo\u0304", "Hilo"},
        // The schwa of Azerbaijani names reads as an a.
        {"G\u0259nc\u0259", "Ganca"},
        {"\u018Fli Bayraml\u0131", "Ali Bayramli"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LatinText(c.utf8), c.latin1) << c.utf8;
    }
}

}  // namespace
}  // namespace maplib
