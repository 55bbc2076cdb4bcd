// Name search over the named lists: the page of distinct names against a
// brute-force model of all matching lists, the same-place flag, the name
// entry step over lists and categories, and the feature of a name at a place.
#include "control/search/name_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/text/collation.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/named_lists.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

// Shortens the calls under test: Page and Step fix the category to Places and Towns and by default
// leave the minor name unmatched, so lists of other minor categories take part too. Page hands
// back the status for the test to judge, while Step itself expects success and returns the chosen
// position. NameAt turns a position back into its name, so that results can be checked by what
// they point at.
class NameSearchTest : public MapSearchTest {
protected:
    uint32_t Page(const DRNamedListPosition& p, uint16_t rows, uint16_t wanted, DRNamedListHitList& list,
                  uint16_t& total, uint16_t& row, uint8_t match_minor = 0) {
        return DRBuildNamedListResult(*service, Cells("Places"), Cells("Towns"), match_minor, p, rows, wanted, list,
                                      total, row);
    }
    DRNamedListPosition Step(const DRNamedListPosition& p, uint8_t up, uint16_t cell, uint8_t match_minor = 0) {
        DRNamedListPosition chosen;
        EXPECT_EQ(DRFindNextNamedList(*service, Cells("Places"), Cells("Towns"), match_minor, up, p, cell, chosen), 0u);
        return chosen;
    }
    std::string NameAt(const DRNamedListPosition& p) { return Text(ReadNamedListEntryName(*service, p)); }
};

// Reduces the collation's result to its sign. The model sorts, removes duplicates and looks up
// with this one order; std::string's own byte order could disagree with the collation.
int Order(const std::string& a, const std::string& b) {
    const int32_t c = CellStringCompare(Cells(a), Cells(b), kCollateWhole);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST_F(NameSearchTest, PagesFollowTheDistinctNamesOfAllMatchingLists) {
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(3);
    static const char* const kNames[] = {"Ash", "Bay", "Beck", "Cross", "Dale", "Elm", "Fen", "Gill", "Holt", "Ings"};
    std::vector<std::string> all;
    for (int l = 0; l < 2; ++l) {
        TestLibraryLayout layout;
        // Twelve places dealt round-robin over two lists make six entries per list, which is why
        // the loop over positions below stops at 6.
        layout.lists = 2;
        for (int k = 0; k < 12; ++k) {
            const std::string name = kNames[random() % 10];
            // Places of one name lie together except in the second library.
            layout.places.push_back({name, 10.0 + (l == 1 && name == "Elm" ? 0.5 : 0.0), 10.0 + (name[0] - 'A')});
            // Library 0's names fill the first twelve places and library 1's the last twelve; the
            // same-place check below relies on this split.
            all.push_back(name);
        }
        AddLibrary(layout);
    }
    std::vector<std::string> distinct = all;
    std::sort(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) { return Order(a, b) < 0; });
    // std::unique drops only neighbouring duplicates, so the sort must come first and use the same
    // order.
    distinct.erase(std::unique(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) { return Order(a, b) == 0; }),
                   distinct.end());
    for (uint16_t l = 0; l < 2; ++l) {
        for (uint16_t j = 0; j < 2; ++j) {
            for (uint32_t e = 0; e < 6; ++e) {
                const DRNamedListPosition p{l, j, e};
                const std::string n0 = NameAt(p);
                const size_t at = static_cast<size_t>(
                    std::find_if(distinct.begin(), distinct.end(), [&](const auto& d) { return Order(d, n0) == 0; }) -
                    distinct.begin());
                // Pairs of page size and wanted row: the entry on top, inside the page, on top of
                // a page with room for all ten names, and on that page's last row.
                for (const auto& [n, r] : std::vector<std::pair<uint16_t, uint16_t>>{{1, 0}, {4, 1}, {10, 0}, {10, 9}}) {
                    SCOPED_TRACE(n0 + " rows " + std::to_string(n) + " wanted " + std::to_string(r));
                    DRNamedListHitList list;
                    uint16_t total = 0;
                    uint16_t row = 0;
                    ASSERT_EQ(Page(p, n, r, list, total, row), 0u);
                    ASSERT_EQ(list.entries.size(), total);
                    // Guards the indexing below. The row handed back may differ from the wanted
                    // one, since too few names may precede the entry, so the checks count from the
                    // returned row.
                    ASSERT_LT(row, total);
                    // The entry's own row must point at the very position asked for, even if the
                    // same name also stands in other lists or twice in this one.
                    EXPECT_EQ(list.entries[row].First, p);
                    for (size_t k = 0; k < list.entries.size(); ++k) {
                        const DRNamedListHit& hit = list.entries[k];
                        // Row `row` holds distinct[at], so the page starts at distinct[at - row].
                        // With at 4 and row 1, row 0 is distinct[3] and row 2 is distinct[5].
                        const std::string expected = distinct[at - row + k];
                        EXPECT_EQ(Text(hit.Name), expected) << k;
                        EXPECT_EQ(NameAt(hit.First), Text(hit.Name)) << k;
                        EXPECT_EQ(hit.Count, static_cast<uint32_t>(std::count(all.begin(), all.end(), expected))) << k;
                        // Elm lies at latitude 10.0 in the first library and 10.5 in the second,
                        // so its places differ only when both halves of `all` contain it.
                        const bool apart = expected == "Elm" && hit.Count > 1 &&
                                           std::count(all.begin() + 12, all.end(), "Elm") > 0 &&
                                           std::count(all.begin(), all.begin() + 12, "Elm") > 0;
                        EXPECT_EQ(hit.SamePlace, apart ? 0 : 1) << k;
                        EXPECT_FALSE(hit.Feature.IsEmpty()) << k;
                    }
                    (void)Received();
                }
            }
        }
    }
}

TEST_F(NameSearchTest, ThreeListsHoldingTheNameOfTheEntry) {
    for (double apart : {0.0, 0.001}) {
        // Empties the database so that the second round's libraries again get the indexes 0 to 2.
        service->libraries.clear();
        // Only the third library's Mere is shifted, by 0.001 degrees of longitude in the second
        // round. The page is asked from library 1, so the name has to be found in the lists before
        // and after it.
        for (double offset : {0.0, 0.0, apart}) {
            TestLibraryLayout layout;
            layout.places = {{"Alby", 1, 1}, {"Mere", 20.0, 30.0 + offset}, {"Zeal", 3, 3}};
            AddLibrary(layout);
        }
        DRNamedListHitList list;
        uint16_t total = 0;
        uint16_t row = 0;
        ASSERT_EQ(Page({1, 0, 1}, 5, 2, list, total, row), 0u);
        ASSERT_EQ(total, 3);
        // Row 2 was wanted, but only Alby sorts before Mere, so the entry moves up to row 1.
        ASSERT_EQ(row, 1);
        EXPECT_EQ(list.entries[1].Count, 3u);
        EXPECT_EQ(list.entries[1].SamePlace, apart == 0.0 ? 1 : 0);
        EXPECT_EQ(list.entries[0].Count, 3u);
        EXPECT_EQ(list.entries[0].SamePlace, 1);
        (void)Received();
    }
}

TEST_F(NameSearchTest, TheStepWalksTheListsOfTheCategory) {
    TestLibraryLayout towns;
    towns.places = {{"Bay", 1, 1}, {"Dale", 2, 2}, {"Fen", 3, 3}};
    AddLibrary(towns);
    TestLibraryLayout villages;
    villages.minor = "Villages";
    villages.places = {{"Cross", 1, 1}, {"Elm", 2, 2}};
    AddLibrary(villages);
    // Without match minor the villages' list takes part.
    EXPECT_EQ(NameAt(Step({0, 0, 0}, 1, 0)), "Cross");
    // Matching the minor name leaves out the villages and with them Cross, so the next first
    // character after B is Dale's.
    EXPECT_EQ(NameAt(Step({0, 0, 0}, 1, 0, 1)), "Dale");
    // Down from Fen, both Elm and Dale lie below; Elm is nearer, though it stands in the other
    // library.
    EXPECT_EQ(NameAt(Step({0, 0, 2}, 0, 0)), "Elm");
    // Up from the last first character wraps to the first.
    EXPECT_EQ(NameAt(Step({0, 0, 2}, 1, 0)), "Bay");
    EXPECT_EQ(NameAt(Step({0, 0, 2}, 1, 0, 1)), "Bay");
}

TEST_F(NameSearchTest, PositionsCellsAndRowsFromAPeerAreChecked) {
    TestLibraryLayout layout;
    layout.places = {{"Bay", 1, 1}, {"Dale", 2, 2}};
    layout.lakes = {{"Loch", 5, 5}};
    AddLibrary(layout);
    // In order: a library that is not there, a list beyond the two (places and lakes), an entry
    // beyond the two places, and the lakes' list.
    const DRNamedListPosition bad[] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 1, 0} /* another category */};
    for (const DRNamedListPosition& p : bad) {
        // The outputs start with values no failed call may leave behind, so the checks show that
        // they are reset and not merely untouched.
        DRNamedListPosition chosen{7, 7, 7};
        EXPECT_EQ(DRFindNextNamedList(*service, Cells("Places"), Cells(""), 0, 1, p, 0, chosen), 1u);
        EXPECT_EQ(chosen, DRNamedListPosition());
        DRNamedListHitList list;
        list.entries.resize(2);
        uint16_t total = 4;
        uint16_t row = 4;
        EXPECT_EQ(Page(p, 5, 0, list, total, row), 1u);
        EXPECT_TRUE(list.entries.empty());
        EXPECT_EQ(total, 0);
    }
    DRNamedListHitList list;
    uint16_t total = 0;
    uint16_t row = 0;
    EXPECT_EQ(Page({0, 0, 0}, 0, 0, list, total, row), 1u);
    // The wanted row counts from 0 and must be below the number of rows, so 3 of 3 fails.
    EXPECT_EQ(Page({0, 0, 0}, 3, 3, list, total, row), 1u);
    DRNamedListPosition chosen;
    // Bay has three characters: cell 3, just past the last, is still accepted, while cell 4 is
    // refused.
    EXPECT_EQ(DRFindNextNamedList(*service, Cells("Places"), Cells(""), 0, 1, {0, 0, 0}, 4, chosen), 1u);
    EXPECT_EQ(DRFindNextNamedList(*service, Cells("Places"), Cells(""), 0, 1, {0, 0, 0}, 3, chosen), 0u);
}

TEST_F(NameSearchTest, TheFeatureOfANameAtAPlace) {
    TestLibraryLayout layout;
    layout.places = {{"Mere", 20.0, 30.0}, {"Zeal", 3, 3}};
    AddLibrary(layout);
    const maplib::Position at = TestPosition(20.0, 30.0);
    ResourceHandle handle;
    ASSERT_EQ(DRFindFeatureByName(*service, {at.lat, at.lon}, Cells("Mere"), handle), 0u);
    EXPECT_FALSE(handle.IsEmpty());
    // The handle still holds the feature found above, so the empty check after this proves that a
    // miss clears it.
    EXPECT_EQ(DRFindFeatureByName(*service, {at.lat + 600, at.lon}, Cells("Mere"), handle), 1u);
    EXPECT_TRUE(handle.IsEmpty());
    // The name exists, but at another place: name and position have to match together.
    EXPECT_EQ(DRFindFeatureByName(*service, {at.lat, at.lon}, Cells("Zeal"), handle), 1u);
}

TEST_F(NameSearchTest, TheTaskAnswersTheStepAndThePage) {
    TestLibraryLayout layout;
    layout.places = {{"Bay", 1, 1}, {"Dale", 2, 2}};
    AddLibrary(layout);
    const MessageAddress reply = MailboxAddress(*mailbox);
    CountedPtr<DRFindNextNamedListEntryRequest> step = CountedNew<DRFindNextNamedListEntryRequest>();
    step->MajorCategory = Cells("Places");
    step->Up = 1;
    step->From = {0, 0, 0};
    step->reply = reply;
    CountedPtr<Message> m = step;
    DRDispatch(m);
    CountedPtr<DRGetNamedListPageRequest> page = CountedNew<DRGetNamedListPageRequest>();
    page->MajorCategory = Cells("Places");
    page->Around = {0, 0, 1};
    // Three rows with the entry on the last are asked for, but the list has only two names, so the
    // answer has two rows with Dale on row 1.
    page->RowsWanted = 3;
    page->EntryRow = 2;
    page->reply = reply;
    m = page;
    DRDispatch(m);
    const std::vector<CountedPtr<Message>> got = Received();
    ASSERT_EQ(got.size(), 2u);
    // The replies are expected in the order of the requests. The null checks are assertions
    // because the lines after them use the pointers.
    const auto* stepped = dynamic_cast<const DRNextNamedListEntryMessage*>(got[0].Get());
    ASSERT_NE(stepped, nullptr);
    EXPECT_EQ(stepped->Entry, (DRNamedListPosition{0, 0, 1}));
    const auto* paged = dynamic_cast<const DRNamedListPageMessage*>(got[1].Get());
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(paged->RowCount, 2);
    EXPECT_EQ(paged->RowOfEntry, 1);
    ASSERT_EQ(paged->Rows.entries.size(), 2u);
    EXPECT_EQ(Text(paged->Rows.entries[0].Name), "Bay");
}

}  // namespace
}  // namespace qp::testing
