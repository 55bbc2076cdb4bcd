// Transliteration with ICU: "Any-Latin" for other scripts, combining marks
// composed with their letters, then per letter the longest decomposed prefix
// that Latin-1 holds, then "Latin-ASCII".
#include "tools/maplib/transliteration.h"

#include <memory>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "tools/maplib/map_library_writer.h"

namespace maplib {
namespace {

struct Transliterators {
    std::unique_ptr<icu::Transliterator> to_latin;
    std::unique_ptr<icu::Transliterator> to_ascii;
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;
};

const Transliterators& TheTransliterators() {
    static const Transliterators t = [] {
        Transliterators made;
        UErrorCode status = U_ZERO_ERROR;
        made.to_latin.reset(icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
        made.to_ascii.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        made.nfd = icu::Normalizer2::getNFDInstance(status);
        made.nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || !made.to_latin || !made.to_ascii) {
            throw WriteError(std::string("no transliteration: ") + u_errorName(status));
        }
        return made;
    }();
    return t;
}

bool AllLatin1(const icu::UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text.charAt(i) > 0xFF) return false;
    }
    return true;
}

// One letter outside Latin-1, as Latin-1 letters.
icu::UnicodeString Latin1Letter(UChar32 c, const Transliterators& t) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString parts = t.nfd->normalize(icu::UnicodeString(c), status);
    for (int32_t k = parts.length(); k > 0 && U_SUCCESS(status); --k) {
        const icu::UnicodeString composed = t.nfc->normalize(parts.tempSubString(0, k), status);
        if (U_SUCCESS(status) && composed.countChar32() == 1 && composed.char32At(0) <= 0xFF &&
            composed.char32At(0) >= 0x20) {
            return composed;
        }
    }
    icu::UnicodeString plain(c);
    t.to_ascii->transliterate(plain);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < plain.length(); ++i) {
        kept.append(plain.charAt(i) <= 0xFF ? plain.charAt(i) : static_cast<char16_t>(u'?'));
    }
    return kept;
}

}  // namespace

std::string LatinText(const std::string& utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    if (!AllLatin1(text)) {
        static std::mutex lock;
        const std::lock_guard<std::mutex> hold(lock);
        const Transliterators& t = TheTransliterators();
        t.to_latin->transliterate(text);
        // Accents written as combining marks join their letters first.
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString composed = t.nfc->normalize(text, status);
        if (U_SUCCESS(status)) {
            text = composed;
        }
        icu::UnicodeString latin;
        for (int32_t i = 0; i < text.length();) {
            const UChar32 c = text.char32At(i);
            // A mark that Latin-1 has no letter for with its base is left
            // out; the schwa, which no Latin-1 letter decomposes to, is an a.
            if (c <= 0xFF) {
                latin.append(c);
            } else if (c == 0x0259 || c == 0x018F) {
                latin.append(static_cast<char16_t>(c == 0x0259 ? u'a' : u'A'));
            } else if (u_charType(c) != U_NON_SPACING_MARK) {
                latin.append(Latin1Letter(c, t));
            }
            i += U16_LENGTH(c);
        }
        text = latin;
    }
    std::string out;
    text.toUTF8String(out);
    return TextFromUtf8(out);
}

}  // namespace maplib
