// The street name, label and address index requests over generated libraries,
// checked against a brute-force model of the merged order of all libraries.
#include "control/search/index_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/text/collation.h"
#include "control/search/tests/index_fixture.h"

namespace qp::testing {
namespace {

std::string Describe(const DRIndexKey& k) {
    return "{" + std::to_string(k.Library) + ", " + std::to_string(k.Entry) + "}";
}

bool Same(const DRIndexKey& a, const DRIndexKey& b) {
    return a.Library == b.Library && a.Entry == b.Entry;
}

// One index's requests behind one face, so that each check runs for all three.
struct IndexOps {
    // Find is left out because its key type differs between the indexes; the tests choose that
    // call by this letter, which also selects the list in Merged.
    char index;
    std::function<uint32_t(DBService&, uint32_t&)> count;
    std::function<uint32_t(DBService&, DRIndexKey&)> first;
    std::function<uint32_t(DBService&, const DRIndexKey&, uint32_t&)> ordinal;
    std::function<uint32_t(DBService&, uint8_t, const DRIndexKey&, uint16_t, DRIndexKey&)> step;
    // The page as {position, libraries} rows.
    std::function<uint32_t(DBService&, const DRIndexKey&, uint16_t, uint16_t, std::vector<std::pair<DRIndexKey, uint32_t>>&,
                           uint16_t&, uint16_t&)>
        page;
};

// Adapts a page request to the common row form. Entry has to be named by the caller, since it
// cannot be deduced from fn, and fn is captured by value because the returned lambda outlives this
// call.
template <typename Entry, typename Fn>
auto PageOf(Fn fn) {
    return [fn](DBService& s, const DRIndexKey& p, uint16_t n, uint16_t r,
                std::vector<std::pair<DRIndexKey, uint32_t>>& rows, uint16_t& total, uint16_t& row) {
        std::vector<Entry> list;
        const uint32_t status = fn(s, p, n, r, list, total, row);
        rows.clear();
        for (const Entry& e : list) rows.emplace_back(e.Position, e.Libraries);
        // Checked on failing calls too, so a refused page must report a total that matches its
        // list. An ASSERT would not compile here, as it returns void from a lambda that returns a
        // status.
        EXPECT_EQ(list.size(), total);
        return status;
    };
}

const IndexOps kOps[] = {
    {'A', DRIndexACount, DRIndexAFirst, DRIndexAOrdinal, DRIndexAStep, PageOf<DRIndexEntry>(DRIndexAPage)},
    {'B', DRIndexBCount, DRIndexBFirst, DRIndexBOrdinal, DRIndexBStep, PageOf<DRCompoundIndexEntry>(DRIndexBPage)},
    {'C', DRIndexCCount, DRIndexCFirst, DRIndexCOrdinal, DRIndexCStep, PageOf<DRIndexEntry>(DRIndexCPage)},
};

// Names over a small alphabet so that libraries share names and prefixes.
std::string RandomName(std::mt19937& random) {
    // Several parts are prefixes of others, such as Ash of Ashby and Elm of Elms. With 10 single
    // names and 100 pairs, repeats within and between libraries are likely.
    static const char* const kParts[] = {"Ash", "Ashby", "Bay", "Beck", "Bell", "Cross", "Crow", "Dale", "Elm", "Elms"};
    std::string name = kParts[random() % 10];
    if (random() % 3 == 0) {
        name += " " + std::string(kParts[random() % 10]);
    }
    return name;
}

// The same seed gives the same library everywhere: the standard fixes the mt19937 sequence, the
// draws use plain remainders instead of distributions, and braced lists are evaluated from left to
// right.
IndexLibraryLayout RandomLibrary(std::mt19937& random, const std::string& name, int streets, int labels) {
    IndexLibraryLayout layout;
    layout.name = name;
    static const char* const kSeconds[] = {"", "Rd", "St"};
    for (int i = 0; i < streets; ++i) {
        layout.streets.push_back({RandomName(random), kSeconds[random() % 3], static_cast<uint8_t>(random() % 3),
                                static_cast<uint8_t>(random() % 2)});
        std::vector<TestAddress> points;
        if (random() % 2 == 0) {
            // The limit is drawn again on each turn. k = 0 passes for every draw, k = 1 for a
            // remainder of 1 or 2, k = 2 only for 2, and k = 3 never, so a street gets one to
            // three points.
            for (uint32_t k = 0; k < 1 + random() % 3; ++k) {
                points.push_back({"", "", 10 * (k + 1), 10 * (k + 1), 50.0 + 0.001 * k, 1.0});
            }
        }
        // Pushed even when empty, to keep addresses parallel to streets; DropRepeatedKeys and the
        // shared street that OpenThree appends both rely on equal lengths.
        layout.addresses.push_back(points);
    }
    for (int i = 0; i < labels; ++i) {
        // About one label in five gets no first text, so the random libraries also hold labels
        // that must not be served.
        const bool empty = random() % 5 == 0;
        layout.labels.push_back({empty ? "" : RandomName(random), RandomName(random), kSeconds[random() % 3],
                               kSeconds[random() % 3], static_cast<uint32_t>(random() % 4)});
    }
    return layout;
}

// Keys within one library are distinct, as an index has one entry per key.
void DropRepeatedKeys(IndexLibraryLayout& layout) {
    std::vector<TestStreet> streets;
    std::vector<std::vector<TestAddress>> addresses;
    for (size_t i = 0; i < layout.streets.size(); ++i) {
        bool seen = false;
        for (const TestStreet& s : streets) {
            // Equality is asked of the collation, as in the model's sort, and not of the raw
            // strings, so both agree on what counts as one key.
            seen |= CellStringCompare(Cells(s.name), Cells(layout.streets[i].name), kCollateWhole) == 0 &&
                    CellStringCompare(Cells(s.second), Cells(layout.streets[i].second), kCollateWhole) == 0 &&
                    s.code1 == layout.streets[i].code1 && s.code2 == layout.streets[i].code2;
        }
        if (!seen) {
            streets.push_back(layout.streets[i]);
            addresses.push_back(layout.addresses[i]);
        }
    }
    layout.streets = streets;
    layout.addresses = addresses;
    std::vector<TestLabel> labels;
    for (const TestLabel& l : layout.labels) {
        bool seen = false;
        for (const TestLabel& k : labels) {
            // The second text is left out because it is no part of the label order: of two labels
            // that differ only there, the first is kept.
            seen |= CellStringCompare(Cells(k.t1), Cells(l.t1), kCollateWhole) == 0 &&
                    CellStringCompare(Cells(k.t4), Cells(l.t4), kCollateWhole) == 0 &&
                    CellStringCompare(Cells(k.t3), Cells(l.t3), kCollateWhole) == 0 && k.number == l.number;
        }
        if (!seen) labels.push_back(l);
    }
    layout.labels = labels;
}

class IndexRequestsTest : public IndexTest {
protected:
    // Three libraries, the middle one a base map, with a street that libraries
    // 0 and 2 share.
    void OpenThree(uint32_t seed) {
        // One generator feeds all three layouts in turn, so changing the size of the first library
        // also changes the contents of the other two.
        std::mt19937 random(seed);
        IndexLibraryLayout a = RandomLibrary(random, "Test", 14, 10);
        IndexLibraryLayout base = RandomLibrary(random, kBaseMapName, 8, 6);
        IndexLibraryLayout c = RandomLibrary(random, "Test", 12, 9);
        a.streets.push_back({"Shared", "Way", 1, 0});
        a.addresses.push_back({{"", "", 10, 10, 50, 1}, {"", "", 20, 20, 50, 1.001}});
        c.streets.push_back({"Shared", "Way", 1, 0});
        c.addresses.push_back({{"", "", 15, 15, 50, 1.0005}, {"", "", 20, 20, 50, 1.001}});
        // The two shared labels differ in the second text, "x" against "other", and must still be
        // counted as one key in two libraries.
        a.labels.push_back({"Shared", "x", "y", "z", 3});
        c.labels.push_back({"Shared", "other", "y", "z", 3});
        // The order of this list fixes the library numbers 0, 1 and 2, provided no library is open
        // yet. Repeats have to go before the library is written, as the model is built from the
        // same layout.
        for (IndexLibraryLayout* s : {&a, &base, &c}) {
            DropRepeatedKeys(*s);
            AddIndexLibrary(*s);
        }
    }

    // The model's page: P's row, then the distinct keys before and after it
    // with the first library that holds each and how many do.
    struct ModelRow {
        DRIndexKey position;
        uint32_t libraries = 0;
    };
    // Equality comes from the record comparisons, while the order comes from Merged. Equal keys
    // are neighbours only as long as the two agree.
    static bool EqualKeys(char index, const MergedEntry& a, const MergedEntry& b) {
        return index == 'B' ? DRCompoundNameCompare(a.label, b.label) == 0 : DRNameRecordCompare(a.name, b.name) == 0;
    }
    // Rebuilds the expected page from the whole merged list and compares it row by row with the
    // answer. The position p must be in the merged list, since the search for it has no end check.
    void CheckPage(const IndexOps& ops, const DRIndexKey& p, uint16_t n, uint16_t r) {
        SCOPED_TRACE(std::string(1, ops.index) + " page at " + Describe(p) + " rows " + std::to_string(n) +
                     " wanted " + std::to_string(r));
        const std::vector<MergedEntry> merged = Merged(ops.index);
        size_t at = 0;
        while (!Same(merged[at].position, p)) ++at;
        // Groups of equal keys in merged order.
        std::vector<std::pair<size_t, size_t>> groups;
        // Splits the list into half-open runs: keys Ash, Bay, Bay, Crow give [0, 1), [1, 3) and
        // [3, 4).
        for (size_t i = 0; i < merged.size();) {
            size_t j = i;
            while (j < merged.size() && EqualKeys(ops.index, merged[i], merged[j])) ++j;
            groups.emplace_back(i, j);
            i = j;
        }
        size_t own = 0;
        while (!(groups[own].first <= at && at < groups[own].second)) ++own;
        std::vector<ModelRow> before;
        std::vector<ModelRow> after;
        // Collects at most n - 1 neighbours, as P takes one row itself, nearest first.
        // Decrementing inside the test starts at the group before P's and stops after group 0
        // without using a wrapped index.
        for (size_t g = own; g-- > 0 && before.size() + 1 < n;) {
            before.push_back({merged[groups[g].first].position,
                              static_cast<uint32_t>(groups[g].second - groups[g].first)});
        }
        for (size_t g = own + 1; g < groups.size() && after.size() + 1 < n; ++g) {
            after.push_back({merged[groups[g].first].position,
                             static_cast<uint32_t>(groups[g].second - groups[g].first)});
        }
        // PageWindow decides how many neighbours are shown on each side; it has a test of its own
        // with fixed numbers, so using it for the expected page leaves it covered.
        const DRPageWindow w = PageWindow(static_cast<int16_t>(n), static_cast<int16_t>(r),
                                          static_cast<int16_t>(before.size()), static_cast<int16_t>(after.size()));
        std::vector<ModelRow> expected;
        // The rows before P were gathered nearest first, so they are taken backwards: with w.row =
        // 2 the page starts with before[1], then before[0], then P.
        for (int k = w.row - 1; k >= 0; --k) expected.push_back(before[static_cast<size_t>(k)]);
        // P's row keeps the position that was asked for, even when a lower library holds the same
        // key. The other rows show the first library of their group.
        expected.push_back({p, static_cast<uint32_t>(groups[own].second - groups[own].first)});
        // What remains of the total after the rows before P and P itself: a total of 9 with P at
        // row 5 leaves 9 - 5 - 1 = 3 rows.
        for (int k = 0; k < w.total - w.row - 1; ++k) expected.push_back(after[static_cast<size_t>(k)]);

        std::vector<std::pair<DRIndexKey, uint32_t>> rows;
        uint16_t total = 0;
        uint16_t row = 0;
        ASSERT_EQ(ops.page(*service, p, n, r, rows, total, row), 0u);
        EXPECT_EQ(row, w.row);
        // Must stop the check on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(Same(rows[i].first, expected[i].position))
                << "row " << i << ": " << Describe(rows[i].first) << " expected " << Describe(expected[i].position);
            EXPECT_EQ(rows[i].second, expected[i].libraries) << "row " << i;
        }
    }
};

TEST_F(IndexRequestsTest, EveryRequestFollowsTheMergedOrderOfAllLibraries) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // All seeds run in one fixture object. The three vectors are emptied together so that the
        // next libraries are numbered from 0 again and the model matches the service.
        service->libraries.clear();
        layouts.clear();
        written.clear();
        OpenThree(seed);
        for (const IndexOps& ops : kOps) {
            SCOPED_TRACE(std::string("index ") + ops.index);
            const std::vector<MergedEntry> merged = Merged(ops.index);
            ASSERT_FALSE(merged.empty());
            uint32_t count = 0;
            EXPECT_EQ(ops.count(*service, count), 0u);
            EXPECT_EQ(count, merged.size());
            DRIndexKey first;
            EXPECT_EQ(ops.first(*service, first), 0u);
            EXPECT_TRUE(Same(first, merged[0].position)) << Describe(first);
            // Ordinals count entries, not distinct keys: two libraries with the same key have
            // neighbouring ordinals, while Find answers the lower one for both.
            for (size_t i = 0; i < merged.size(); ++i) {
                uint32_t ordinal = 0;
                EXPECT_EQ(ops.ordinal(*service, merged[i].position, ordinal), 0u);
                EXPECT_EQ(ordinal, i) << Describe(merged[i].position);
                // Find answers the first entry of the key in merged order.
                size_t j = i;
                while (j > 0 && EqualKeys(ops.index, merged[j - 1], merged[i])) --j;
                DRIndexKey found;
                const uint32_t status = ops.index == 'A'   ? DRIndexAFind(*service, merged[i].name, found)
                                        : ops.index == 'B' ? DRIndexBFind(*service, merged[i].label, found)
                                                           : DRIndexCFind(*service, merged[i].name, found);
                EXPECT_EQ(status, 0u);
                EXPECT_TRUE(Same(found, merged[j].position)) << Describe(found);
            }
            // Every third position keeps the quadratic model affordable. The sizes cover a page of
            // P alone, pages with P wanted first, in the middle and last, and a page of 40 rows,
            // longer than the at most 28 street entries of libraries 0 and 2.
            for (size_t i = 0; i < merged.size(); i += 3) {
                for (const auto& [n, r] : std::vector<std::pair<uint16_t, uint16_t>>{{1, 0}, {5, 2}, {10, 0}, {10, 9}, {40, 20}}) {
                    CheckPage(ops, merged[i].position, n, r);
                }
            }
            // The last entry has no group after its own, so the page can only be filled from the
            // rows before it.
            CheckPage(ops, merged.back().position, 6, 1);
        }
    }
}

TEST_F(IndexRequestsTest, TheSameKeyInLibrariesZeroAndTwo) {
    OpenThree(7);
    const DRNameRecord shared = Street("Shared", "Way", 1, 0);
    int32_t before = 0;
    int32_t at2 = 0;
    FindInStreetIndex(*service->libraries[2], shared, before, at2);
    // Equal results are taken to mean that the key itself was found; at2 then serves as the entry
    // number in library 2.
    ASSERT_EQ(before, at2);
    DRIndexKey found;
    ASSERT_EQ(DRIndexAFind(*service, shared, found), 0u);
    EXPECT_EQ(found.Library, 0);
    // Library 2's entry counts library 0's; library 0's does not count 2's.
    uint32_t ordinal0 = 0;
    uint32_t ordinal2 = 0;
    ASSERT_EQ(DRIndexAOrdinal(*service, found, ordinal0), 0u);
    ASSERT_EQ(DRIndexAOrdinal(*service, {2, static_cast<uint32_t>(at2)}, ordinal2), 0u);
    // Exactly one more, as library 0's entry of the same key is the only one that can stand
    // between the two.
    EXPECT_EQ(ordinal2, ordinal0 + 1);
    std::vector<DRIndexEntry> rows;
    uint16_t total = 0;
    uint16_t row = 0;
    // Asked at library 2's entry, P's row still reports both libraries, although the first holder
    // of the key is library 0.
    ASSERT_EQ(DRIndexAPage(*service, {2, static_cast<uint32_t>(at2)}, 3, 1, rows, total, row), 0u);
    ASSERT_LT(row, rows.size());
    EXPECT_EQ(rows[row].Libraries, 2u);
    EXPECT_EQ(Text(rows[row].Key.Name), "Shared");
    // A page around another row shows the shared key once, first library's.
    ASSERT_EQ(DRIndexAPage(*service, {0, 0}, 40, 0, rows, total, row), 0u);
    int shown = 0;
    for (const DRIndexEntry& e : rows) {
        if (Text(e.Key.Name) == "Shared") {
            ++shown;
            EXPECT_EQ(e.Position.Library, 0);
            EXPECT_EQ(e.Libraries, 2u);
        }
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(IndexRequestsTest, WithoutALibraryOfVersionThreeNothingIsServed) {
    std::mt19937 random(5);
    IndexLibraryLayout old = RandomLibrary(random, "Test", 6, 6);
    old.version = 2;
    AddIndexLibrary(old);
    for (const IndexOps& ops : kOps) {
        // The outputs start with values that cannot be the answer, so the checks show that the
        // calls reset them. Count succeeds with 0, whereas First and Find answer 1 when there is
        // nothing to serve.
        uint32_t count = 9;
        EXPECT_EQ(ops.count(*service, count), 0u);
        EXPECT_EQ(count, 0u) << ops.index;
        DRIndexKey first{3, 3};
        EXPECT_EQ(ops.first(*service, first), 1u);
        EXPECT_TRUE(Same(first, {0, 0}));
    }
    DRIndexKey found{3, 3};
    EXPECT_EQ(DRIndexAFind(*service, Street(old.streets[0].name), found), 1u);
    EXPECT_TRUE(Same(found, {0, 0}));
    EXPECT_EQ(DRIndexBFind(*service, DRCompoundName(), found), 1u);
    EXPECT_EQ(DRIndexCFind(*service, Street(old.streets[0].name), found), 1u);
}

TEST_F(IndexRequestsTest, AStreetIndexOfOneSlotHasNoEntries) {
    WrittenIndexes w;
    // The empty layout gives a library without streets or labels, and the tables are then set by
    // hand, since MakeIndexLibrary cannot write slot 0 alone. AddLibrary is called directly, so
    // layouts and written stay empty and the model cannot be used in this test.
    maplib::Library library = MakeIndexLibrary({}, w);
    library.road_names = {{"slot zero", "", 0, 0}};
    library.four_texts = {{{"Label", "", "", ""}, 1}};
    AddLibrary(library);
    EXPECT_EQ(service->libraries[0]->sections[5].extent, 1u);
    uint32_t count = 9;
    EXPECT_EQ(DRIndexACount(*service, count), 0u);
    EXPECT_EQ(count, 0u);
    DRIndexKey first;
    EXPECT_EQ(DRIndexAFirst(*service, first), 1u);
    // The label index is read once the street name index has a count, even
    // of its unused slot alone.
    EXPECT_EQ(DRIndexBCount(*service, count), 0u);
    EXPECT_EQ(count, 1u);
}

TEST_F(IndexRequestsTest, LabelsWithAnEmptyFirstTextAreNeverServed) {
    IndexLibraryLayout layout;
    layout.streets = {{"Main"}};
    // Sorted by first text, Aqueduct becomes entry 0 and Bridge entry 1, although Bridge is given
    // first. The two labels without a first text get no entry number.
    layout.labels = {{"", "a", "", "", 1}, {"Bridge", "", "", "", 2}, {"", "b", "", "", 3}, {"Aqueduct", "", "", "", 0}};
    AddIndexLibrary(layout);
    IndexLibraryLayout empty_only;
    empty_only.streets = {{"Main"}};
    empty_only.labels = {{"", "a", "", "", 1}, {"", "b", "", "", 2}};
    AddIndexLibrary(empty_only);
    uint32_t count = 0;
    EXPECT_EQ(DRIndexBCount(*service, count), 0u);
    // Both served labels come from library 0; the second library has two labels as well, but
    // neither has a first text.
    EXPECT_EQ(count, 2u);
    DRCompoundName key;
    EXPECT_TRUE(ReadLabelIndexKey(*service->libraries[0], 0, key));
    EXPECT_EQ(Text(key.Text1), "Aqueduct");
    EXPECT_TRUE(ReadLabelIndexKey(*service->libraries[0], 1, key));
    EXPECT_EQ(Text(key.Text1), "Bridge");
    EXPECT_FALSE(ReadLabelIndexKey(*service->libraries[0], 2, key));
    EXPECT_FALSE(ReadLabelIndexKey(*service->libraries[1], 0, key));
    DRIndexKey found;
    // Exactly this key was written into library 0, and it must still not be found.
    EXPECT_EQ(DRIndexBFind(*service, {Cells(""), Cells("a"), Cells(""), Cells(""), 1}, found), 1u);
}

TEST_F(IndexRequestsTest, TheBaseMapsAddressIndexServesOnlyWithoutAnother) {
    IndexLibraryLayout base;
    base.name = kBaseMapName;
    base.streets = {{"Base Street"}};
    base.addresses = {{{"", "", 1, 1, 10, 10}}};
    AddIndexLibrary(base);
    IndexLibraryLayout plain;
    plain.streets = {{"Plain Street"}};
    // With tables, this library would shut the base map out even without addresses, and the first
    // count below would be 0 instead of 1.
    plain.without_tables = true;
    AddIndexLibrary(plain);
    uint32_t count = 0;
    EXPECT_EQ(DRIndexCCount(*service, count), 0u);
    EXPECT_EQ(count, 1u);
    // Base maps never serve street names.
    EXPECT_EQ(DRIndexACount(*service, count), 0u);
    EXPECT_EQ(count, 1u);
    IndexLibraryLayout with_index;
    with_index.streets = {{"Other Street"}};
    with_index.addresses = {{{"", "", 1, 1, 10, 10}}};
    AddIndexLibrary(with_index);
    EXPECT_EQ(service->sorted_index, 1);
    EXPECT_EQ(DRIndexCCount(*service, count), 0u);
    // The count is 1 as before, but of a different entry: the base map's has gone and the new
    // library's has come. Only the library number checked below tells the two cases apart.
    EXPECT_EQ(count, 1u);
    DRIndexKey first;
    EXPECT_EQ(DRIndexCFirst(*service, first), 0u);
    EXPECT_EQ(first.Library, 2);
}

TEST_F(IndexRequestsTest, PositionsRowsAndCellsFromAPeerAreChecked) {
    OpenThree(11);
    // Libraries 0 to 2 are open, so 3 is the first number past the end and 0xFFFF the largest the
    // field can hold; 100000 lies far beyond the entries of library 0.
    const DRIndexKey bad[] = {{3, 0}, {0xFFFF, 0}, {0, 100000}, {1, 0} /* the base map takes no part in A */};
    for (const DRIndexKey& p : bad) {
        SCOPED_TRACE(Describe(p));
        uint32_t ordinal = 7;
        EXPECT_EQ(DRIndexAOrdinal(*service, p, ordinal), 1u);
        EXPECT_EQ(ordinal, 0u);
        DRIndexKey chosen{9, 9};
        EXPECT_EQ(DRIndexAStep(*service, 1, p, 0, chosen), 1u);
        EXPECT_TRUE(Same(chosen, {0, 0}));
        // The list starts with three rows to show that a refused request empties it and does not
        // leave old rows for the caller.
        std::vector<DRIndexEntry> rows(3);
        uint16_t total = 5;
        uint16_t row = 5;
        EXPECT_EQ(DRIndexAPage(*service, p, 5, 0, rows, total, row), 1u);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(total, 0);
    }
    std::vector<DRIndexEntry> rows;
    uint16_t total = 0;
    uint16_t row = 0;
    // A page needs at least one row, and the wanted row must lie inside it: 5 of 5 is one too far,
    // as rows count from 0. As int16_t, the type PageWindow takes, 40000 becomes -25536 and 0xFFFF
    // becomes -1.
    for (const auto& [n, r] : std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}, {5, 5}, {40000, 0}, {3, 0xFFFF}}) {
        EXPECT_EQ(DRIndexAPage(*service, {0, 0}, n, r, rows, total, row), 1u) << n << " " << r;
        EXPECT_TRUE(rows.empty());
    }
    DRIndexKey chosen;
    // Cell 1000 lies past the end of the name, so there is no character to step from.
    EXPECT_EQ(DRIndexAStep(*service, 1, {0, 0}, 1000, chosen), 1u);
}

// The window: a page that runs into the end of the list is one row short.
TEST(PageWindowTest, TheTwoExamplesAndTheEdges) {
    // The total is the rows shown before P, plus P, plus those after it: 5 + 1 + 3 = 9 in the
    // first case and 2 + 1 + 7 = 10 in the second. Where P has no neighbours the wanted row 9
    // falls back to 0.
    struct Case {
        int16_t rows, wanted, before, after;
        int16_t row, total;
    } cases[] = {
        {10, 0, 40, 3, 5, 9},   // 3 after and many before: one row short, P at 5
        {10, 7, 2, 40, 2, 10},  // 2 before and many after: P at 2
        {1, 0, 40, 40, 0, 1},   // one row: P alone
        {10, 4, 40, 40, 4, 10},
        {10, 9, 0, 0, 0, 1},
        {5, 0, 0, 40, 0, 5},
    };
    for (const Case& c : cases) {
        const DRPageWindow w = PageWindow(c.rows, c.wanted, c.before, c.after);
        EXPECT_EQ(w.row, c.row) << c.rows << " " << c.wanted << " " << c.before << " " << c.after;
        EXPECT_EQ(w.total, c.total) << c.rows << " " << c.wanted << " " << c.before << " " << c.after;
    }
}

// Each row of the step's decision table, with the start name "Bd" at cursor
// cell 1 (so names are compared over 2 cells).
TEST(StepDecisionTest, EveryRowOfTheTable) {
    // In the labels, s is the candidate against the start name and e the candidate against the
    // best so far, both over the first two cells: "Bca" against "Bcb" has e = 0, and "Bda" against
    // "Bd" has s = 0.
    struct Case {
        const char* what;
        bool up;
        const char* candidate;
        const char* best;
        // Order of the candidate's whole key against the best's, negative when the candidate's is
        // smaller. It decides only between equal names, so the rows with different names leave it
        // 0.
        int32_t keys;
        bool taken;
    } cases[] = {
        {"equal names: the smaller key", true, "Bf", "Bf", -1, true},
        {"equal names: not a larger key", false, "Bf", "Bf", 1, false},
        {"up, s>0, best at or below start", true, "Bf", "Ba", 0, true},
        {"up, s>0, candidate below best", true, "Bf", "Bg", 0, true},
        {"up, s>0, best above start and below candidate", true, "Bg", "Bf", 0, false},
        {"up, s<0, best at or below start and candidate below", true, "Aa", "Ab", 0, true},
        {"up, s<0, best above start", true, "Aa", "Bf", 0, false},
        {"s=0, best shares the cells and candidate below", true, "Bda", "Bdb", 0, true},
        {"s=0, best does not share the cells", false, "Bda", "Ba", 0, false},
        {"down, s<0, best at or above start", false, "Ba", "Bf", 0, true},
        {"down, s<0, e>0", false, "Bc", "Bb", 0, true},
        {"down, s<0, e=0, candidate below", false, "Bca", "Bcb", 0, true},
        {"down, s<0, e<0, best below start", false, "Ba", "Bb", 0, false},
        {"down, s>0, best at or above start and e>0", false, "Bg", "Bf", 0, true},
        {"down, s>0, best below start", false, "Bg", "Ba", 0, false},
        {"down, s>0, best above and e<0", false, "Bf", "Bg", 0, false},
    };
    // Rows going up with s<0, or down with s>0, are the wrap past the end of the list: going up
    // from "Bd" with nothing above it, "Aa" beats "Ab" as the lowest name.
    for (const Case& c : cases) {
        EXPECT_EQ(StepTakesCandidate(c.up, Cells(c.candidate), Cells(c.best), Cells("Bd"), 1, c.keys), c.taken)
            << c.what;
    }
}

class IndexStepTest : public IndexTest {};

TEST_F(IndexStepTest, StepsToTheNextExistingCharacterOverAllLibraries) {
    IndexLibraryLayout a;
    a.streets = {{"Ash"}, {"Bay"}, {"Dale"}};
    AddIndexLibrary(a);
    IndexLibraryLayout b;
    // Given out of order on purpose: once sorted, Bay Rd is entry 0, Crow 1 and Elm 2, and the
    // positions below use these numbers.
    b.streets = {{"Crow"}, {"Elm"}, {"Bay", "Rd"}};
    AddIndexLibrary(b);
    DRIndexKey chosen;
    // From "Bay" up at cell 0: C exists only in library 1.
    ASSERT_EQ(DRIndexAStep(*service, 1, {0, 1}, 0, chosen), 0u);
    EXPECT_TRUE(Same(chosen, {1, 1})) << Describe(chosen);
    // Down from "Crow": B, whose first name in library 0 sorts before library 1's.
    ASSERT_EQ(DRIndexAStep(*service, 0, {1, 1}, 0, chosen), 0u);
    EXPECT_TRUE(Same(chosen, {0, 1})) << Describe(chosen);
    // Up from "Elm" wraps to "Ash".
    ASSERT_EQ(DRIndexAStep(*service, 1, {1, 2}, 0, chosen), 0u);
    EXPECT_TRUE(Same(chosen, {0, 0})) << Describe(chosen);
}

TEST_F(IndexStepTest, CandidatesOfTheSameNameAreDecidedByTheirKeys) {
    IndexLibraryLayout a;
    a.streets = {{"Ash"}, {"Bay", "St"}};
    AddIndexLibrary(a);
    IndexLibraryLayout b;
    b.streets = {{"Bay", "Rd"}, {"Cross"}};
    AddIndexLibrary(b);
    DRIndexKey chosen;
    ASSERT_EQ(DRIndexAStep(*service, 1, {0, 0}, 0, chosen), 0u);
    // Both libraries offer the name Bay. The key is compared before the library number, so library
    // 1 wins over library 0.
    EXPECT_TRUE(Same(chosen, {1, 0})) << "Bay Rd sorts before Bay St: " << Describe(chosen);
}

TEST_F(IndexStepTest, OnlyOneLibraryAndNoOtherCharacterAnswersTheEntryItself) {
    IndexLibraryLayout a;
    a.streets = {{"Ash"}, {"Ashby"}};
    AddIndexLibrary(a);
    DRIndexKey chosen;
    // Both names have A at cell 0, so there is no other character to go to. The request then
    // succeeds with the start position instead of reporting a failure or moving on to Ashby.
    ASSERT_EQ(DRIndexAStep(*service, 1, {0, 0}, 0, chosen), 0u);
    EXPECT_TRUE(Same(chosen, {0, 0})) << Describe(chosen);
}

}  // namespace
}  // namespace qp::testing
