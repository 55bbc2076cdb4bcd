/*
 * These tests run the name search and the character stepping over a sorted list that lives in the
 * test. The code under test sees the list only through a count, a context pointer and a read
 * callback, so the fixture can count the reads. Search results are the two entries around a key,
 * equal when the key is found; stepping results are the index of a name that has the next or
 * previous character at the cursor.
 */
#include "control/runtime/text/name_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/runtime/text/collation.h"

namespace qp {
namespace {

// Holds the names in collation order, which the binary search relies on, and serves them through
// Read. The object passes itself as the context, so it must outlive each call.
struct NameList {
    explicit NameList(std::vector<std::string> names) : names(std::move(names)) {
        // The parameter hides the member and has been moved from, so the sort must name the member
        // through this. Equal names keep the order in which they were given.
        std::stable_sort(this->names.begin(), this->names.end(), [](const std::string& a, const std::string& b) {
            return CellStringCompare(S(a), S(b), kCollateWhole) < 0;
        });
    }
    static CellString S(const std::string& text) { return CellStringFromText(text.c_str(), -1); }
    // Static, so that it can be passed as a plain callback; the context carries the list.
    static void Read(void* context, int32_t index, CellString& name) {
        auto* list = static_cast<NameList*>(context);
        ++list->reads;
        name = S(list->names[static_cast<size_t>(index)]);
    }
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(names.size()); }

    struct Result {
        int32_t low;
        std::string low_name;
        int32_t high;
        std::string high_name;
    };
    Result Search(const std::string& key, bool wrap) {
        // No test expects -9, so an index that the search leaves unset shows up in the comparison.
        int32_t low = -9;
        int32_t high = -9;
        CellString low_name;
        CellString high_name;
        SortedNameSearch(S(key), Count(), wrap, this, &Read, low, low_name, high, high_name);
        return {low, CellStringToText(low_name).Get(), high, CellStringToText(high_name).Get()};
    }
    int32_t Step(bool up, int32_t current, const std::string& name, int32_t cursor) {
        return NameEntryStepChar(up, Count(), current, S(name), cursor, this, &Read);
    }

    std::vector<std::string> names;
    int reads = 0;
};

TEST(SortedNameSearch, FindsTheEntryOrTheTwoAroundTheKey) {
    NameList list({"Alpha", "bravo", "Charlie", "delta", "Echo"});
    // Case has no weight, so the key matches Charlie, and both results name that one entry.
    auto r = list.Search("CHARLIE", false);
    EXPECT_EQ(r.low, 2);
    EXPECT_EQ(r.high, 2);
    EXPECT_EQ(r.high_name, "Charlie");
    // A shorter string sorts before a longer one that begins with it, so "c" falls between bravo
    // and Charlie.
    r = list.Search("c", false);
    EXPECT_EQ(r.low, 1);
    EXPECT_EQ(r.low_name, "bravo");
    EXPECT_EQ(r.high, 2);
    EXPECT_EQ(r.high_name, "Charlie");
    // Without wrapping, a key before the first name gives -1 and one after the last gives the
    // count, 5, each with an empty name.
    r = list.Search("A", false);
    EXPECT_EQ(r.low, -1);
    EXPECT_EQ(r.low_name, "");
    EXPECT_EQ(r.high, 0);
    r = list.Search("Zulu", false);
    EXPECT_EQ(r.low, 4);
    EXPECT_EQ(r.high, 5);
    EXPECT_EQ(r.high_name, "");
    EXPECT_LE(list.reads, 20) << "a binary search";
}

TEST(SortedNameSearch, WrapsAtTheEnds) {
    NameList list({"Alpha", "bravo", "Charlie"});
    auto r = list.Search("A", true);
    EXPECT_EQ(r.low, 2);
    EXPECT_EQ(r.low_name, "Charlie");
    EXPECT_EQ(r.high, 0);
    r = list.Search("Zulu", true);
    EXPECT_EQ(r.low, 2);
    EXPECT_EQ(r.high, 0);
    EXPECT_EQ(r.high_name, "Alpha");
    NameList empty({});
    r = empty.Search("x", true);
    EXPECT_EQ(r.low_name, "");
    EXPECT_EQ(r.high_name, "");
    EXPECT_EQ(empty.reads, 0);
}

TEST(NameEntry, StepsToCharactersThatNamesHave) {
    NameList list({"Bay", "Beach", "Boston", "Bridge", "Cape", "Cove", "Dock"});
    // From "B" at cursor 0 up: the next first letter that a name has.
    EXPECT_EQ(list.Step(true, 0, "B", 0), 4) << "Cape";
    EXPECT_EQ(list.Step(true, 4, "Cape", 0), 6) << "Dock";
    EXPECT_EQ(list.Step(true, 6, "Dock", 0), 0) << "wraps to Bay";
    // The answer is the lowest index among the names with that letter: Bay at 0, not the nearer
    // Bridge at 3.
    EXPECT_EQ(list.Step(false, 4, "Cape", 0), 0) << "down to the first B name";
    EXPECT_EQ(list.Step(false, 0, "Bay", 0), 6) << "wraps down to Dock";
    // Second letter among the B names: a, e, o, r.
    EXPECT_EQ(list.Step(true, 0, "Bay", 1), 1) << "Beach";
    EXPECT_EQ(list.Step(true, 1, "Beach", 1), 2) << "Boston";
    // The cells before the cursor stay fixed, so the step after r returns to a at Bay and does not
    // go on to Cape.
    EXPECT_EQ(list.Step(true, 3, "Bridge", 1), 0) << "wraps within the B names";
    EXPECT_EQ(list.Step(false, 2, "Boston", 1), 1) << "Beach";
    EXPECT_EQ(list.Step(false, 0, "Bay", 1), 3) << "wraps down to Bridge";
    // A cursor behind the name's end starts from the lowest cell.
    EXPECT_EQ(list.Step(true, 4, "C", 1), 4) << "Cape";
}

TEST(NameEntry, AnEmptyListKeepsTheCurrentIndex) {
    NameList list({});
    // Index 3 comes back unchanged even though the list has no entries.
    EXPECT_EQ(list.Step(true, 3, "abc", 1), 3);
    EXPECT_EQ(list.Step(false, 3, "", 0), 3);
    NameList one({"Harbour"});
    EXPECT_EQ(one.Step(true, 7, "Xylophone", 2), 7) << "no name begins with Xy";
}

}  // namespace
}  // namespace qp
