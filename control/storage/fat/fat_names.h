// Short (8.3) names, their legal characters, long names with their aliases and
// checksums, and the case-insensitive matching with wildcards.
#pragma once

#include <cstdint>
#include <string_view>

namespace qp {

inline constexpr uint16_t FatLongNameMax = 255;
inline constexpr uint8_t FatNoAlias = 0xFF;

struct FatShortName {
    char name[8];  // blank-padded, upper case
    char extension[3];
    bool is_long;            // the component is a long name; name holds its alias
    bool wildcard;           // "*" or "?" in the component
    uint8_t alias_position;  // where "~1" was put, FatNoAlias when none
};

// A letter, a digit or one of _ ^ $ ~ ! # % & - { } @ ' `.
[[nodiscard]] bool FatIsNameCharacter(char c);

// Converts one path component; false when a character of the short name is not
// allowed (the caller's error 2).
[[nodiscard]] bool FatToShortName(std::string_view component, FatShortName& out);

// The long-name entries' checksum of an 11-byte short name.
[[nodiscard]] uint8_t FatShortNameChecksum(const uint8_t* name11);

// Compares an entry's 11-byte short name with a pattern, case-insensitively,
// "?" matching one character and "*" the rest of the name or extension.
[[nodiscard]] bool FatMatchShortName(const FatShortName& pattern, const uint8_t* name11);

// Compares a long name with a long pattern, case-insensitively; "*" skips up
// to the next "." of both texts.
[[nodiscard]] bool FatMatchLongName(std::string_view pattern, std::string_view name);

// The "~n" number of an entry whose short name belongs to the family of the
// alias (same base before the tail, same extension); 0 when it does not.
[[nodiscard]] uint32_t FatAliasNumber(const FatShortName& alias, const uint8_t* name11);

// Gives the alias the tail "~number"; the tail grows to the left. False when the
// number no longer fits.
[[nodiscard]] bool FatSetAliasTail(FatShortName& alias, uint32_t number);

}  // namespace qp
