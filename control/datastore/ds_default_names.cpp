// Default names for new waypoints, routes and trails, and the extra waypoint
// that this data store does not hold. A proposal only reads the tables: two
// callers that ask before either stores its entry get the same name.
#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/runtime/text/number_text.h"

namespace qp {
namespace {

// Indexed by the user-interface language: 0 English, 1 French, 2 German,
// 3 Spanish, 4 Italian, 5 Danish, 6 Swedish, 7 (written in a character set of
// the firmware's own, which the control does not draw: it takes the English
// words), 8 Czech, 9 Dutch, 10 Finnish, 11 none.
constexpr int32_t kLanguageCount = 12;
const char* const kRouteWords[kLanguageCount] = {"Route", "Route", "Route", "Ruta",  "Rotta",  "Rute",
                                                 "Rutt",  "Route", "Trasa", "Route", "Reitti", ""};
const char* const kTrailWords[kLanguageCount] = {"Trail",   "Trace", "Spur",  "Rastro", "Traccia",  "Spor",
                                                 "Sp\xE5r", "Trail", "Stopa", "Spoor",  "J\xE4lki", ""};

constexpr int32_t kWaypointNameDigits = 3;
constexpr CharCell kZero{0, '0'};
constexpr uint8_t kBlank = ' ';

const char* FamilyWord(const char* const (&words)[kLanguageCount], int32_t language) {
    return words[language >= 0 && language < kLanguageCount ? language : 0];
}

// The numbers that count names use, one bit each: bit k - 1 for number k, in
// as many 32-bit words as the count needs. A number beyond them can never be
// the lowest free one, since count names take at most count numbers.
class NumberMarks {
public:
    explicit NumberMarks(int32_t count) : count_(count), words_((count + 31) / 32) {}

    void Mark(int32_t number) {
        if (number > 0 && number <= words_ * 32) {
            bits_[(number - 1) / 32] |= 1u << ((number - 1) % 32);
        }
    }

    [[nodiscard]] int32_t LowestFree() const {
        for (int32_t w = 0; w < words_; ++w) {
            if (bits_[w] != UINT32_MAX) {
                int32_t bit = 0;
                while ((bits_[w] >> bit) & 1u) {
                    ++bit;
                }
                return 32 * w + bit + 1;
            }
        }
        return count_ + 1;
    }

private:
    int32_t count_;
    int32_t words_;
    uint32_t bits_[(kMaxWaypoints + 31) / 32] = {};
};

// The number a name makes with the family word: the word cell for cell, a
// blank (of any character set), then the number; 0 for any other name.
int32_t NumberAfterWord(const CellString& name, const CellString& word) {
    const int32_t length = CellStringLength(word);
    if (CellStringLength(name) <= length || CellStringCellAt(name, length)->code != kBlank) {
        return 0;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (!(*CellStringCellAt(name, i) == *CellStringCellAt(word, i))) {
            return 0;
        }
    }
    return CellStringToInt(CellStringSub(name, length + 1, CellStringLength(name) - 1));
}

template <typename Entry>
CellString DefaultFamilyName(const char* word_text, const CountedPtr<Entry>* slots, const uint16_t* order,
                             int16_t count) {
    const CellString word = CellStringFromText(word_text, -1);
    NumberMarks marks(count);
    for (int32_t i = 0; i < count; ++i) {
        marks.Mark(NumberAfterWord(slots[order[i]]->Name, word));
    }
    CellString name = word;
    CellStringAppendChar(name, kBlank);
    CellStringAppendInt(name, marks.LowestFree());
    return name;
}

}  // namespace

uint32_t DSDatabase::GetDefaultWaypointName(int32_t, CellString& name) {
    RecursiveLockGuard guard(lock_);
    NumberMarks marks(num_waypoints_);
    for (int32_t i = 0; i < num_waypoints_; ++i) {
        const CellString& stored = waypoints_[waypoint_order_[i]]->Waypoint.Name;
        if (CellStringLength(stored) == kWaypointNameDigits) {
            marks.Mark(CellStringToInt(stored));
        }
    }
    name = CellStringFromInt(marks.LowestFree(), false);
    if (CellStringLength(name) < kWaypointNameDigits) {
        CellStringPadLeft(name, kWaypointNameDigits, kZero);
    }
    return kOk;
}

uint32_t DSDatabase::GetDefaultRouteName(int32_t language, CellString& name) {
    RecursiveLockGuard guard(lock_);
    name = DefaultFamilyName(FamilyWord(kRouteWords, language), routes_, route_order_, num_routes_);
    return kOk;
}

uint32_t DSDatabase::GetDefaultTrailName(int32_t language, CellString& name) {
    RecursiveLockGuard guard(lock_);
    name = DefaultFamilyName(FamilyWord(kTrailWords, language), trails_, trail_order_, num_trails_);
    return kOk;
}

uint32_t DSDatabase::GetExtraWaypoint(int32_t, DSWaypoint&, uint16_t& number) {
    number = 0;
    return kNotSupported;
}

uint32_t DSDatabase::SetExtraWaypoint(int32_t, const DSWaypoint&, uint16_t& number) {
    number = 0;
    return kNotSupported;
}

}  // namespace qp
