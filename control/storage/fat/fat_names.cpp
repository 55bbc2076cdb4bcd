// Short names, aliases, checksums and name matching.
#include "control/storage/fat/fat_names.h"

#include <cstring>

namespace qp {

namespace {

// Turns a path component into the blank-padded 8.3 form a directory entry holds, and compares
// names in that form or as long text. FatToShortName fills both parts through FillPart, checks
// their characters and, when the component does not fit, puts a first "~1" tail into the name.
// FatAliasNumber then reads the number out of a related entry's name, and FatSetAliasTail writes
// another number into the alias. Both depend on the alias_position that FatToShortName leaves.
// Nothing is kept between calls.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetter(char a, char b) {
    return UpperAscii(a) == UpperAscii(b);
}

// Fills one blank-padded part from `text`; blanks are left out, "*" ends the
// part. Answers the number of characters of `text` other than blanks.
size_t FillPart(std::string_view text, char* part, size_t width, bool& wildcard) {
    // `counted` goes on past the width and past a star, so the caller can see that a part was too
    // long: "longfilename" stores 8 characters and answers 12.
    size_t stored = 0, counted = 0;
    bool star = false;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        ++counted;
        if (star || stored == width) {
            continue;
        }
        part[stored++] = UpperAscii(c);
        if (c == '*' || c == '?') {
            wildcard = true;
        }
        star = c == '*';
    }
    return counted;
}

bool PartMatches(const char* pattern, const uint8_t* name, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        if (pattern[i] == '*') {
            return true;
        }
        char c = static_cast<char>(name[i]);
        // A leading 0x05 on the card stands for the character 0xE5, because 0xE5 itself in that
        // place marks a free entry.
        if (i == 0 && name[i] == 0x05) {
            c = static_cast<char>(0xE5);
        }
        if (pattern[i] != '?' && !SameLetter(pattern[i], c)) {
            return false;
        }
    }
    return true;
}

size_t DigitCount(uint32_t n) {
    size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

bool FatIsNameCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // strchr also finds the terminating null of its list, so the null character has to be ruled
    // out first.
    return c != '\0' && std::strchr("_^$~!#%&-{}@'`", c) != nullptr;
}

bool FatToShortName(std::string_view component, FatShortName& out) {
    std::memset(out.name, ' ', sizeof out.name);
    std::memset(out.extension, ' ', sizeof out.extension);
    out.is_long = false;
    out.wildcard = false;
    out.alias_position = FatNoAlias;
    if (component == "." || component == "..") {
        std::memcpy(out.name, component.data(), component.size());
        return true;
    }
    if (component.empty() || component[0] == ' ' || component.size() > FatLongNameMax) {
        return false;
    }
    // The base ends at the first dot but the extension begins after the last: "a.b.txt" gives base
    // "a" and extension "txt", and the middle is dropped from the short form.
    const size_t first_dot = component.find('.');
    const size_t last_dot = component.rfind('.');
    const std::string_view base = component.substr(0, first_dot);
    const std::string_view extension =
        last_dot == std::string_view::npos ? std::string_view{} : component.substr(last_dot + 1);
    const size_t base_length = FillPart(base, out.name, sizeof out.name, out.wildcard);
    const size_t extension_length = FillPart(extension, out.extension, sizeof out.extension, out.wildcard);
    // A wildcard pattern without an extension is to match every extension, so "READ*" becomes
    // "READ" and a star in both parts.
    if (out.wildcard && extension_length == 0) {
        out.extension[0] = '*';
    }
    // Nothing was stored for the base, as with ".abc", which starts with its only dot.
    if (out.name[0] == ' ') {
        return false;
    }
    for (char c : out.name) {
        if (c != ' ' && c != '*' && c != '?' && !FatIsNameCharacter(c)) {
            return false;
        }
    }
    for (char c : out.extension) {
        if (c != ' ' && c != '*' && c != '?' && !FatIsNameCharacter(c)) {
            return false;
        }
    }
    // A blank followed by anything else cannot stand in a short name.
    const size_t first_blank = component.find(' ');
    // Trailing blanks alone do not make a name long; a blank counts only when some other character
    // comes after it.
    const bool inner_blank = first_blank != std::string_view::npos &&
                             component.find_first_not_of(' ', first_blank) != std::string_view::npos;
    const bool several_dots = first_dot != last_dot;
    out.is_long = base_length > 8 || extension_length > 3 || several_dots || inner_blank;
    if (out.is_long) {
        // The tail goes right after the base, but at index 6 at the latest, so that both of its
        // characters fit in eight. "my file.txt" gives "MYFILE" and then "MYFILE~1"; "a.b.txt"
        // gives "A~1" with position 1.
        const void* blank = std::memchr(out.name, ' ', sizeof out.name);
        size_t position = blank ? static_cast<size_t>(static_cast<const char*>(blank) - out.name) : sizeof out.name;
        if (position > 6) {
            position = 6;
        }
        out.alias_position = static_cast<uint8_t>(position);
        out.name[position] = '~';
        out.name[position + 1] = '1';
    }
    return true;
}

uint8_t FatShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        // Rotates the sum right by one bit and adds the next byte, modulo 256. All 11 bytes take
        // part, blanks included.
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    }
    return sum;
}

bool FatMatchShortName(const FatShortName& pattern, const uint8_t* name11) {
    return PartMatches(pattern.name, name11, 8) && PartMatches(pattern.extension, name11 + 8, 3);
}

bool FatMatchLongName(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    while (p < pattern.size() && p < 256) {
        const char c = pattern[p];
        if (c == '*') {
            // The star stands for the rest of the part it is in.
            p = pattern.find('.', p);
            // Both texts move to their next dot, which is then compared like any other character.
            // For "re*.txt" against "readme.txt" p becomes 3 and n becomes 6, and ".txt" matches
            // to the end.
            n = name.find('.', n);
            if (p == std::string_view::npos) {
                return true;
            }
            if (n == std::string_view::npos) {
                return false;
            }
            continue;
        }
        if (n >= name.size()) {
            return false;
        }
        if (c != '?' && !SameLetter(c, name[n])) {
            return false;
        }
        ++p;
        ++n;
    }
    // The pattern is used up; characters left over in the name mean no match.
    return n == name.size();
}

uint32_t FatAliasNumber(const FatShortName& alias, const uint8_t* name11) {
    if (alias.alias_position == FatNoAlias || std::memcmp(alias.extension, name11 + 8, 3) != 0) {
        return 0;
    }
    size_t end = 8;
    while (end > 0 && name11[end - 1] == ' ') {
        --end;
    }
    size_t tilde = end;
    while (tilde > 0 && name11[tilde - 1] >= '0' && name11[tilde - 1] <= '9') {
        --tilde;
    }
    const size_t digits = end - tilde;
    if (digits == 0 || digits > 7 || tilde == 0 || name11[tilde - 1] != '~') {
        return 0;
    }
    // The tail ends where "~1" ended, growing leftwards.
    const size_t tail_end = alias.alias_position + 1u;
    // With position 6 the tail ends at index 7, so one digit puts the tilde at 6 ("LONGFI~1") and
    // two put it at 5 ("LONGF~12"). The 8 is a place the tilde cannot have, so too many digits
    // fail the next test.
    const size_t expected = tail_end >= digits ? tail_end - digits : 8;
    if (tilde - 1 != expected) {
        return 0;
    }
    for (size_t i = 0; i < expected; ++i) {
        if (!SameLetter(static_cast<char>(name11[i]), alias.name[i])) {
            return 0;
        }
    }
    uint32_t number = 0;
    for (size_t i = tilde; i < end; ++i) {
        number = number * 10 + static_cast<uint32_t>(name11[i] - '0');
    }
    return number;
}

bool FatSetAliasTail(FatShortName& alias, uint32_t number) {
    const size_t digits = DigitCount(number);
    if (alias.alias_position == FatNoAlias || number == 0 || digits > alias.alias_position + 1u) {
        return false;
    }
    // The last digit stays at alias_position + 1 and the tilde moves left over the base. The
    // covered letters are not kept, so the numbers tried on one alias must not go back to fewer
    // digits.
    const size_t tilde = alias.alias_position + 1 - digits;
    alias.name[tilde] = '~';
    for (size_t i = 0; i < digits; ++i) {
        alias.name[tilde + digits - i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return true;
}

}  // namespace qp
