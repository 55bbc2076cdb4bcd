// Selection windows over the named lists of the open libraries: the window
// around a key, which entry is selected, names carried by many records (with
// their runs skipped), the ends of the alphabet, bounds on what a peer asks
// for, aborts, and moving a window forward and backward.
#include "control/search/selection_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "control/mapdb/features/feature_resource.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

// Two digits with a leading zero keep alphabetical order equal to number order up to 99: Name09
// sorts before Name10. From 100 on a third digit appears, and Name100 sorts between Name10 and
// Name11, so only a count, not an order, is checked over such numbers.
std::string Numbered(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Name%02d", i);
    return name;
}

// Adds a thirty-name setup and short forms for asking and comparing to the map search fixture.
// Windows are judged by their names, so a case needs only the numbers of its first and last entry.
class SelectionListsTest : public MapSearchTest {
protected:
    // Name00 to Name29 over two libraries, even ones in the first.
    void UseThirtyNames() {
        TestLibraryLayout a;
        TestLibraryLayout b;
        // Neighbouring names sit in different libraries, so even two consecutive entries of a
        // window have to be merged from both lists. Latitudes run from 1.0 to 3.9 in steps of 0.1,
        // which puts the thirty records at thirty places.
        for (int i = 0; i < 30; ++i) {
            (i % 2 == 0 ? a : b).places.push_back({Numbered(i), 1.0 + i * 0.1, 2.0});
        }
        AddLibrary(a);
        AddLibrary(b);
    }
    // n is the number of entries wanted and k the number of them that should stand before the key.
    // The window is built directly on the fixture's service, without a message, so the result can
    // be checked at once.
    DRSelectionResult Window(const std::string& key, uint16_t n, uint16_t k) {
        return DRSelectionWindow(*service, Cells("Places"), CellString(), 0, Cells(key), n, k);
    }
    static std::vector<std::string> Names(const DRNamedListHitList& list) {
        std::vector<std::string> names;
        for (const DRNamedListHit& entry : list.entries) {
            names.push_back(Text(entry.Name));
        }
        return names;
    }
    // Both ends are included: Range(8, 12) is the five names Name08 to Name12.
    static std::vector<std::string> Range(int first, int last) {
        std::vector<std::string> names;
        for (int i = first; i <= last; ++i) {
            names.push_back(Numbered(i));
        }
        return names;
    }
};

TEST_F(SelectionListsTest, WindowsAroundAKey) {
    UseThirtyNames();
    struct Case {
        const char* key;
        uint16_t n;
        uint16_t k;
        int first;
        int last;
        // An index into the window, not the number of a name: in Name08 to Name12 the value 2
        // means Name10.
        uint16_t selected;
    };
    // The plain rule is that the window starts k names before the key and holds n. For Name28 with
    // n 5 and k 1 that would be 27 to 31, but 29 is the last name, so the window slides back to 25
    // to 29 and Name28 moves from index 1 to 3. For Name01 with k 4 only Name00 lies before it, so
    // the selected index drops to 1 and the rest comes from after the key.
    const Case cases[] = {
        // A key equal to a name selects it with K names before it.
        {"Name10", 5, 2, 8, 12, 2},
        {"Name10", 5, 0, 10, 14, 0},
        {"Name10", 1, 0, 10, 10, 0},
        {"name10", 5, 4, 6, 10, 4},
        // Between two names: the nearer in leading cells is selected.
        {"Name105", 5, 2, 8, 12, 2},
        // Near the end the window is filled from before the key.
        {"Name28", 5, 1, 25, 29, 3},
        {"Zzz", 4, 1, 26, 29, 3},
        // Near the start it is filled from after it.
        {"Name01", 6, 4, 0, 5, 1},
        {"Aaa", 3, 2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const DRSelectionResult result = Window(c.key, c.n, c.k);
        EXPECT_EQ(result.status, kDRSelectionComplete) << c.key;
        EXPECT_EQ(Names(result.list), Range(c.first, c.last)) << c.key << " " << c.n << " " << c.k;
        EXPECT_EQ(result.selected, c.selected) << c.key << " " << c.n << " " << c.k;
        // No name occurs twice in this setup, so a count above 1 would mean that the merge of the
        // two libraries joined different names.
        for (const DRNamedListHit& entry : result.list.entries) {
            EXPECT_EQ(entry.Count, 1u);
            EXPECT_EQ(entry.SamePlace, 1);
            EXPECT_FALSE(entry.Feature.IsEmpty());
        }
        (void)Received();
    }
}

TEST_F(SelectionListsTest, TheNameSharingMoreLeadingCellsWithTheKeyIsSelected) {
    TestLibraryLayout layout;
    layout.places = {{"Carrot", 1, 1}, {"Celery", 1, 2}, {"Apple", 1, 3}, {"Dill", 1, 4}};
    AddLibrary(layout);
    struct Case {
        const char* key;
        const char* selected;
    };
    // Keys that equal no name fall between two neighbours. Ce shares two cells with Celery and one
    // with Carrot, so the later name wins. Cb shares one cell with both, and B shares none with
    // Apple or Carrot; in these ties the name before the key is selected. Cz shares one cell with
    // Celery and none with Dill.
    for (const Case c : {Case{"Ce", "Celery"}, Case{"Cb", "Carrot"}, Case{"Cel", "Celery"}, Case{"Cz", "Celery"},
                         Case{"B", "Apple"}}) {
        const DRSelectionResult result = Window(c.key, 3, 1);
        // The index has to be checked before it is used below, since a window without entries
        // carries kDRNoSelection in its place.
        ASSERT_LT(result.selected, result.list.entries.size()) << c.key;
        EXPECT_EQ(Text(result.list.entries[result.selected].Name), c.selected) << c.key;
    }
}

// Names that differ only in case are one entry, shown in the first library's spelling: Alton and
// alton give Alton with a count of 2. SamePlace tells whether the counted records share a
// position, which holds for Alton but not for Bury at 11, 11 and 30, 30.
TEST_F(SelectionListsTest, ANameInTwoLibrariesIsOneEntryThatCountsBoth) {
    TestLibraryLayout a;
    a.places = {{"Alton", 10, 10}, {"Bury", 11, 11}, {"Crewe", 12, 12}};
    TestLibraryLayout b;
    b.places = {{"alton", 10, 10}, {"Bury", 30, 30}};
    AddLibrary(a);
    AddLibrary(b);
    const DRSelectionResult result = Window("A", 3, 0);
    ASSERT_EQ(Names(result.list), (std::vector<std::string>{"Alton", "Bury", "Crewe"}));
    EXPECT_EQ(result.list.entries[0].Count, 2u);
    EXPECT_EQ(result.list.entries[0].SamePlace, 1) << "both at one place";
    EXPECT_EQ(result.list.entries[0].First, (DRNamedListPosition{0, 0, 0})) << "the first library's record";
    EXPECT_EQ(result.list.entries[1].Count, 2u);
    EXPECT_EQ(result.list.entries[1].SamePlace, 0);
    EXPECT_EQ(result.list.entries[2].Count, 1u);
}

// Lengths from 1 to 40 cover runs short enough to be stepped through and runs long enough to be
// skipped. A skip of the wrong length would show as a wrong count or as a wrong name after the
// run.
TEST_F(SelectionListsTest, RunsOfOneNameAreCountedWhetherSteppedOrSkipped) {
    for (int run = 1; run <= 40; ++run) {
        // The libraries of the previous length must go first, or their records would be counted
        // into this run as well.
        service->libraries.clear();
        TestLibraryLayout a;
        a.places = {{"Alpha", 1, 1}, {"Zulu", 1, 2}};
        for (int i = 0; i < run; ++i) {
            a.places.push_back({"Mid", 5, 5});
        }
        // The second library adds three more records of Mid at the same place, so the expected
        // count is run + 3, for example 43 at a run of 40. Nor lies between Mid and Zulu and is
        // therefore the next name going forward.
        TestLibraryLayout b;
        b.places = {{"Mid", 5, 5}, {"Mid", 5, 5}, {"Mid", 5, 5}, {"Nor", 1, 1}};
        // Records that a skip passes over are not compared; those of the
        // second library are.
        if (run == 20) {
            b.places[1].lat = 6;
        }
        // A long run is skipped, not stepped: a record in its middle at
        // another place is never compared.
        if (run == 40) {
            // Alpha and Zulu take indexes 0 and 1, so the run starts at index 2 and index 22 is
            // well inside its 40 records. SamePlace is still expected to be 1: for a skipped run
            // it speaks only of the records that were compared.
            a.places[2 + run / 2].lat = 6;
        }
        AddLibrary(a);
        AddLibrary(b);
        for (const int d : {+1, -1}) {
            SelectionCursors backward;
            SelectionCursors forward;
            const DRCategoryFilter filter{Cells("Places"), CellString(), 0};
            // One call opens the cursors for both directions around the key, and the loop uses one
            // set of them. Forward, the key Mid puts the run right ahead. Backward, the key must
            // sort after the run but before Nor, which Mie does, so that Mid is again the first
            // entry met.
            ASSERT_TRUE(OpenSelectionCursors(*service, false, Cells(d > 0 ? "Mid" : "Mie"), filter, backward,
                                             forward));
            SelectionCursors& cursors = d > 0 ? forward : backward;
            DRNamedListHitList out;
            // Entries are appended to the same list, so the second call has to start past the
            // whole run in both libraries. Going backward it finds Alpha, since the second library
            // has nothing before Mid.
            ASSERT_TRUE(NextSelectionEntry(*service, d, cursors, out));
            ASSERT_TRUE(NextSelectionEntry(*service, d, cursors, out));
            ASSERT_EQ(out.entries.size(), 2u);
            EXPECT_EQ(Text(out.entries[0].Name), "Mid") << run << " " << d;
            EXPECT_EQ(out.entries[0].Count, static_cast<uint32_t>(run + 3)) << run << " " << d;
            EXPECT_EQ(out.entries[0].SamePlace, run == 20 ? 0 : 1) << run << " " << d;
            EXPECT_EQ(Text(out.entries[1].Name), d > 0 ? "Nor" : "Alpha") << run << " " << d;
            EXPECT_EQ(out.entries[1].Count, 1u);
        }
        (void)Received();
    }
}

TEST_F(SelectionListsTest, WhatAPeerAsksForIsBounded) {
    UseThirtyNames();
    DRSelectionResult result = Window("Name10", 0, 0);
    EXPECT_EQ(result.status, kDRSelectionComplete);
    EXPECT_TRUE(result.list.entries.empty());
    EXPECT_EQ(result.selected, kDRNoSelection);
    // k is held to the window's last index: 400 with five entries acts as 4, which gives Name06 to
    // Name10 with Name10 at index 4.
    result = Window("Name10", 5, 400);
    EXPECT_EQ(Names(result.list), Range(6, 10)) << "K beyond the window selects its last entry";
    EXPECT_EQ(result.selected, 4);
    // As a signed 16-bit number 0xFFFF is -1, and it acts as 0 rather than being cut to the last
    // index as 400 is.
    result = Window("Name10", 5, 0xFFFF);
    EXPECT_EQ(Names(result.list), Range(10, 14)) << "a negative K takes nothing before the key";
    EXPECT_EQ(result.selected, 0);
    (void)Received();
    TestLibraryLayout many;
    for (int i = 0; i < 150; ++i) {
        many.places.push_back({"Z" + Numbered(i), 1, 1});
    }
    AddLibrary(many);
    // The thirty names and the 150 new ones make 180 records, and the window stops at
    // kDRMaxSelectionWindow although 60000 entries were asked for.
    result = Window("A", 60000, 0);
    EXPECT_EQ(result.list.entries.size(), kDRMaxSelectionWindow);
}

// A category that no open list belongs to is not an error: the status is complete, and
// kDRNoSelection stands in for an index because there is no entry to point at.
TEST_F(SelectionListsTest, NoMatchingListGivesAnEmptyCompleteWindow) {
    UseThirtyNames();
    const DRSelectionResult result =
        DRSelectionWindow(*service, Cells("Water"), CellString(), 0, Cells("Name10"), 5, 2);
    EXPECT_EQ(result.status, kDRSelectionComplete);
    EXPECT_TRUE(result.list.entries.empty());
    EXPECT_EQ(result.selected, kDRNoSelection);
}

TEST_F(SelectionListsTest, AnAbortEndsTheNextBuildAndIsThenCleared) {
    UseThirtyNames();
    const MessageAddress reply = MailboxAddress(*mailbox);
    // The abort is requested while no build is running, so it stays pending in the flag until the
    // next build takes it. That build still answers, with an empty list and the aborted status, so
    // its requester is not left waiting, and it resets the flag so that the same request made
    // again succeeds.
    DRAbortSelection();
    DRBuildSelection(*service, Cells("Places"), CellString(), 0, Cells("Name10"), 5, 2, reply);
    EXPECT_EQ(SelectionAbortFlag().load(), 0);
    DRBuildSelection(*service, Cells("Places"), CellString(), 0, Cells("Name10"), 5, 2, reply);
    const auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    const auto* aborted = dynamic_cast<const DRSelectionListMessage*>(received[0].Get());
    ASSERT_NE(aborted, nullptr);
    EXPECT_EQ(aborted->ListStatus, kDRSelectionAborted);
    EXPECT_TRUE(aborted->Selection.entries.empty());
    EXPECT_EQ(aborted->NumEntries, 0);
    const auto* built = dynamic_cast<const DRSelectionListMessage*>(received[1].Get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->ListStatus, kDRSelectionComplete);
    EXPECT_EQ(Names(built->Selection), Range(8, 12));
    EXPECT_EQ(built->NumEntries, 5);
    EXPECT_EQ(built->SelectedIndex, 2);
}

TEST_F(SelectionListsTest, WindowsMoveForwardAndBackward) {
    UseThirtyNames();
    const DRSelectionResult start = Window("Name10", 5, 2);
    ASSERT_EQ(Names(start.list), Range(8, 12));
    struct Case {
        int16_t amount;
        int16_t moved;
        int first;
        int last;
    };
    // The moves start from Name08 to Name12. Seventeen names follow Name12 and eight precede
    // Name08, so 100 is cut to 17 and -100 to -8, and moved reports the distance really covered.
    // The window keeps its five entries at both ends.
    const Case cases[] = {
        {3, 3, 11, 15}, {-3, -3, 5, 9}, {5, 5, 13, 17}, {-7, -7, 1, 5}, {100, 17, 25, 29}, {-100, -8, 0, 4},
        {0, 0, 8, 12},
    };
    for (const Case& c : cases) {
        DRNamedListHitList moved_list;
        // 99 is no expected result, so a call that left moved unwritten would be noticed.
        int16_t moved = 99;
        EXPECT_EQ(DRExtendSelection(*service, Cells("Places"), CellString(), 0, start.list, c.amount, moved_list,
                                    moved),
                  0u);
        EXPECT_EQ(moved, c.moved) << c.amount;
        EXPECT_EQ(Names(moved_list), Range(c.first, c.last)) << c.amount;
        (void)Received();
    }
    // At the end of the category nothing moves.
    const DRSelectionResult end = Window("Name29", 5, 4);
    ASSERT_EQ(Names(end.list), Range(25, 29));
    DRNamedListHitList moved_list;
    int16_t moved = 99;
    EXPECT_EQ(DRExtendSelection(*service, Cells("Places"), CellString(), 0, end.list, 3, moved_list, moved), 0u);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(Names(moved_list), Range(25, 29));
    // An empty window stays empty.
    EXPECT_EQ(DRExtendSelection(*service, Cells("Places"), CellString(), 0, DRNamedListHitList{}, 3, moved_list,
                                moved),
              0u);
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(moved_list.entries.empty());
}

// Every entry of a window, built or moved, holds the feature of the record
// that its position names: the point's name, place, symbol and every text of
// its label record.
TEST_F(SelectionListsTest, EveryEntryHoldsTheFeatureOfItsFirstRecord) {
    TestLibraryLayout a;
    TestLibraryLayout b;
    for (int i = 0; i < 16; ++i) {
        TestPlace place{Numbered(i), 1.0 + i * 0.1, 2.0 + i * 0.2};
        // The first and last texts carry the record's number, so a feature taken from a
        // neighbouring record would differ. The empty text in the middle checks that the texts
        // after it keep their places.
        place.label = {"State" + std::to_string(i), "Country", "", "Note", "Label" + std::to_string(i)};
        (i % 3 == 0 ? b : a).places.push_back(place);
    }
    // One name in both libraries, at two places.
    b.places.push_back({Numbered(4), 5.0, 6.0});
    AddLibrary(a);
    AddLibrary(b);
    // Compares the feature that an entry refers to in the resource registry with one read afresh
    // from the record at entry.First. An ASSERT in here leaves only this lambda, so the test goes
    // on with the next window.
    const auto expect_features = [&](const DRNamedListHitList& list, const std::string& what) {
        for (const DRNamedListHit& entry : list.entries) {
            CountedPtr<SharedResource> resource;
            ASSERT_EQ(RMLookupResource(entry.Feature, resource), 0) << what << " " << Text(entry.Name);
            const auto* held = dynamic_cast<const FeatureResource*>(resource.Get());
            const CountedPtr<FeatureResource> read = NamedListFeatureResource(*service, entry.First);
            ASSERT_TRUE(held != nullptr && read) << what << " " << Text(entry.Name);
            EXPECT_EQ(Text(held->name), Text(entry.Name)) << what;
            EXPECT_EQ(Text(held->name), Text(read->name)) << what;
            EXPECT_EQ(held->point.position.MLat, read->point.position.MLat) << what << " " << Text(entry.Name);
            EXPECT_EQ(held->point.position.MLon, read->point.position.MLon) << what << " " << Text(entry.Name);
            EXPECT_EQ(held->point.symbol, read->point.symbol) << what;
            for (size_t k = 0; k < std::size(held->point.attributes); ++k) {
                EXPECT_EQ(Text(held->point.attributes[k]), Text(read->point.attributes[k]))
                    << what << " " << Text(entry.Name) << " text " << k;
            }
        }
    };
    // The window opens with Name04, the one name that is in both libraries at different places, so
    // its entry shows whether the feature belongs to the first record or to the other one.
    const DRSelectionResult window = Window("Name06", 6, 2);
    ASSERT_EQ(Names(window.list), Range(4, 9));
    expect_features(window.list, "built");
    // From Name04 to Name09 a move by 4 gives Name08 to Name13 and by -4 Name00 to Name05. In both
    // cases two entries stay from the old window and four are new, so kept and newly read features
    // are both compared.
    for (const int16_t amount : {4, -4}) {
        DRNamedListHitList moved_list;
        int16_t moved = 0;
        ASSERT_EQ(DRExtendSelection(*service, Cells("Places"), CellString(), 0, window.list, amount, moved_list, moved),
                  0u);
        ASSERT_EQ(moved, amount);
        expect_features(moved_list, "moved by " + std::to_string(amount));
    }
}

TEST_F(SelectionListsTest, BuildsAndExtensionsAreServedByTheTask) {
    UseThirtyNames();
    const MessageAddress reply = MailboxAddress(*mailbox);
    CountedPtr<Message> build = NewMessage<DRBuildSelectionListMessage>(
        Cells("Places"), CellString(), uint8_t{0}, Cells("Name10"), uint16_t{3}, uint16_t{1}, reply);
    DRDispatch(build);
    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    const auto* built = dynamic_cast<const DRSelectionListMessage*>(received[0].Get());
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(Names(built->Selection), Range(9, 11));
    // The request carries the current window itself, and the move is worked out from that. built
    // points into a message held by received, so it must not be used once received is assigned
    // again below.
    CountedPtr<RequestMessage> extend = NewMessage<DRExtendSelectionListRequest>(
        Cells("Places"), CellString(), uint8_t{0}, built->Selection, int16_t{-2});
    extend->reply = reply;
    CountedPtr<Message> message = extend;
    DRDispatch(message);
    received = Received();
    ASSERT_EQ(received.size(), 1u);
    const auto* extended = dynamic_cast<const DRExtendedSelectionListMessage*>(received[0].Get());
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(Names(extended->NewSelection), Range(7, 9));
    EXPECT_EQ(extended->Moved, -2);
    EXPECT_EQ(extended->Status, 0u);
}

}  // namespace
}  // namespace qp::testing
