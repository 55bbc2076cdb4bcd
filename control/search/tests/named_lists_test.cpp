// Named lists: entry names and features read from the libraries, the count,
// first entry and ordinal of a category over all libraries, and entries that
// the libraries do not hold.
#include "control/search/named_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "control/runtime/text/collation.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

// Writes small libraries, then asks for their entries by a position made of a library, a list and
// an entry number, each counted from 0. The order in which a test adds its libraries matters,
// since it gives the library numbers and decides between equal names. Names and features are read
// from one position, while counts, first entries and ordinals run over the lists of a category in
// all the libraries added. The helpers check the returned status themselves and hand back the
// value alone. The last test puts the same questions as messages and reads the answers from the
// fixture's mailbox.
class NamedListsTest : public MapSearchTest {
protected:
    // Starting from 99 makes a call that returns 0 without setting the count fail the comparison.
    // With match_minor 0 the minor name takes no part in the match, so callers then pass an empty
    // text. A category without entries must still return status 0.
    uint32_t Count(const char* major, const char* minor, uint8_t match_minor) {
        uint32_t count = 99;
        EXPECT_EQ(DRCountCategoryEntries(*service, Cells(major), Cells(minor), match_minor, count), 0u);
        return count;
    }
    // The minor name is left out of the match, so the ordinal runs over the lists of the major
    // category whatever their minor name is.
    uint32_t Ordinal(const DRNamedListPosition& position, const char* major = "Places") {
        uint32_t ordinal = 99;
        EXPECT_EQ(DRCategoryEntryOrdinal(*service, Cells(major), CellString(), 0, position, ordinal), 0u);
        return ordinal;
    }
    std::string NameAt(const DRNamedListPosition& position) {
        return Text(ReadNamedListEntryName(*service, position));
    }
};

TEST_F(NamedListsTest, EntryNamesAreReadInListOrderWithLineBreaksAsBlanks) {
    TestLibraryLayout layout;
    // The places are written out of order, and the entry numbers follow the sorted names: Alby,
    // given second, is entry 0, and Orton, given first, is entry 3. A line feed and a carriage
    // return each become one blank.
    layout.places = {{"Orton", 1, 1}, {"Alby", 2, 2}, {"Mid\nway", 3, 3}, {"Carr\rick", 4, 4}};
    layout.lakes = {{"Loch", 5, 5}};
    AddLibrary(layout);
    EXPECT_EQ(NameAt({0, 0, 0}), "Alby");
    EXPECT_EQ(NameAt({0, 0, 1}), "Carr ick");
    EXPECT_EQ(NameAt({0, 0, 2}), "Mid way");
    EXPECT_EQ(NameAt({0, 0, 3}), "Orton");
    EXPECT_EQ(NameAt({0, 1, 0}), "Loch");
    // Entries that are not there.
    for (const DRNamedListPosition& p : {DRNamedListPosition{0, 0, 4}, DRNamedListPosition{0, 2, 0},
                                         DRNamedListPosition{1, 0, 0}, DRNamedListPosition{0, 0, 0xFFFFFFFFu}}) {
        // The positions tried are entry 4 after entries 0 to 3, list 2 after lists 0 and 1,
        // library 1 after the single library 0, and the greatest 32-bit entry number, where adding
        // 1 would wrap to 0. Each must give an empty name and leave the handle empty.
        EXPECT_EQ(NameAt(p), "") << p.Library << " " << p.List << " " << p.Entry;
        ResourceHandle handle;
        RegisterNamedListFeature(*service, handle, p);
        EXPECT_TRUE(handle.IsEmpty());
    }
}

TEST_F(NamedListsTest, OlderLibrariesHaveLongerIndexEntries) {
    TestLibraryLayout layout;
    layout.version = 3;
    layout.places = {{"Beta", 1, 1}, {"Alpha", 2, 2}};
    AddLibrary(layout);
    // Checking the step here tells a wrong entry length apart from a wrong sort order if one of
    // the names below fails.
    EXPECT_EQ(service->libraries[0]->record_step, 8);
    EXPECT_EQ(NameAt({0, 0, 0}), "Alpha");
    EXPECT_EQ(NameAt({0, 0, 1}), "Beta");
}

TEST_F(NamedListsTest, AnEntrysFeatureIsRegisteredWithItsPlaceAndTexts) {
    TestLibraryLayout layout;
    // The place refers to these by index: t1 picks "Main", t2 "Street" and map_text "Harbour
    // view". Nothing refers to index 0, so "zero" turning up in a result would point to an index
    // that was lost.
    layout.texts = {"zero", "Main", "Street", "Harbour view"};
    TestPlace place{"Port\nEllen", 45.0, 7.5};
    place.details = true;
    place.t1 = 1;
    place.t2 = 2;
    place.selector = 12;
    // The number is above 4294967295, the most that 32 unsigned bits hold, so all ten digits of
    // text9 survive only if it is never narrowed to such an integer.
    place.value = 5551234567.0;
    place.map_text = 3;
    place.label = {"Islay", "Argyll", "SC", "UK", "Ellen"};
    layout.places = {place};
    layout.lakes = {{"Loch", 50.0, -3.0, {"one", "two", "three", "four", "Loch's label"}}};
    AddLibrary(layout);

    ResourceHandle handle;
    RegisterNamedListFeature(*service, handle, {0, 0, 0});
    ASSERT_FALSE(handle.IsEmpty());
    PointFeatureInfo info;
    ASSERT_EQ(service->GetPointFeature(handle, info), 0);
    EXPECT_EQ(Text(info.name), "Port\nEllen") << "the resource keeps the line break";
    const maplib::Position at = TestPosition(45.0, 7.5);
    EXPECT_EQ(info.position.MLat, at.lat);
    EXPECT_EQ(info.position.MLon, at.lon);
    // Texts 1 to 4 of the label record, its own text, the category names,
    // the map text.
    const auto attributes = [&] {
        // The lambda reads info by reference, so it can be called again after the second feature
        // has been loaded and then gives that feature's texts.
        std::vector<std::string> texts;
        for (const CellString& t : info.attributes) {
            texts.push_back(Text(t));
        }
        return texts;
    };
    EXPECT_EQ(attributes(), (std::vector<std::string>{"Islay", "Argyll", "SC", "UK", "Ellen", "Places", "Towns",
                                                      "Harbour view"}));
    EXPECT_EQ(Text(info.text9), "555-123-4567");
    EXPECT_EQ(Text(info.text10), "Main 12 Street");

    // The handle and info still hold the first feature here. The second registration has to
    // replace it completely: the eight texts below are the lake's own, with an empty last one
    // because the lake names no map text.
    RegisterNamedListFeature(*service, handle, {0, 1, 0});
    ASSERT_FALSE(handle.IsEmpty());
    ASSERT_EQ(service->GetPointFeature(handle, info), 0) << "an area is handed out as a point";
    EXPECT_EQ(Text(info.name), "Loch");
    const maplib::Position lake = TestPosition(50.0, -3.0);
    // The area's point may lie up to 100 units from the given position, whereas the place above
    // must match exactly.
    EXPECT_NEAR(info.position.MLat, lake.lat, 100);
    EXPECT_NEAR(info.position.MLon, lake.lon, 100);
    EXPECT_EQ(attributes(), (std::vector<std::string>{"one", "two", "three", "four", "Loch's label", "Water", "Lakes",
                                                      ""}));
}

TEST_F(NamedListsTest, CountsOfACategory) {
    TestLibraryLayout a;
    // These three are in "Towns" and the one of the second library is in "Cities", so "Places"
    // alone counts 3 + 1 = 4 and each minor name counts only its own.
    a.places = {{"A", 1, 1}, {"B", 1, 2}, {"C", 1, 3}};
    a.lists = 2;
    a.lakes = {{"Loch", 5, 5}};
    AddLibrary(a);
    TestLibraryLayout b;
    b.places = {{"D", 1, 1}};
    b.minor = "Cities";
    AddLibrary(b);
    TestLibraryLayout empty;
    empty.major = "Empty";
    AddLibrary(empty);
    EXPECT_EQ(Count("Places", "", 0), 4u);
    EXPECT_EQ(Count("Places", "Towns", 1), 3u);
    EXPECT_EQ(Count("Places", "Cities", 1), 1u);
    EXPECT_EQ(Count("places", "", 0), 0u) << "category names compare cell for cell";
    EXPECT_EQ(Count("Water", "", 0), 1u);
    EXPECT_EQ(Count("Empty", "", 0), 0u);
    // The 7s show that a search without a result writes the position back to zeros. The returned 1
    // is what tells this apart from a real hit at {0, 0, 0}.
    DRNamedListPosition first{7, 7, 7};
    EXPECT_EQ(DRFindFirstCategoryEntry(*service, Cells("Empty"), CellString(), 0, first), 1u);
    EXPECT_EQ(first, (DRNamedListPosition{0, 0, 0}));
}

TEST_F(NamedListsTest, TheFirstEntryIsTheSmallestFirstNameAndTheEarlierLibraryOnTies) {
    TestLibraryLayout a;
    // Sorted, Brook is entry 0 although it is written second. Each list is in order, so its entry
    // 0 is its smallest name.
    a.places = {{"Mole", 1, 1}, {"Brook", 1, 2}};
    AddLibrary(a);
    TestLibraryLayout b;
    b.places = {{"brook", 1, 1}, {"Zed", 1, 2}};
    AddLibrary(b);
    TestLibraryLayout c;
    c.places = {{"Aston", 1, 1}};
    c.minor = "Cities";
    AddLibrary(c);
    DRNamedListPosition first;
    EXPECT_EQ(DRFindFirstCategoryEntry(*service, Cells("Places"), Cells("Towns"), 1, first), 0u);
    EXPECT_EQ(first, (DRNamedListPosition{0, 0, 0})) << "Brook and brook collate equal: the first library's";
    // Without the minor name the "Cities" library joins in, and Aston sorts before Brook although
    // its library was added last.
    EXPECT_EQ(DRFindFirstCategoryEntry(*service, Cells("Places"), CellString(), 0, first), 0u);
    EXPECT_EQ(first, (DRNamedListPosition{2, 0, 0}));
}

TEST_F(NamedListsTest, OrdinalsCountWhatSortsBeforeAndEqualNamesOnceFromEarlierLists) {
    // Each list must be given already sorted, because the loops below use the index of a name here
    // as its entry number.
    const std::vector<std::vector<std::string>> lists = {
        {"Ash", "Birch", "Birch", "Elm", "Oak"}, {"Alder", "Birch", "Fir"}, {"Birch", "Yew"}};
    for (const auto& names : lists) {
        TestLibraryLayout layout;
        for (const std::string& name : names) {
            layout.places.push_back({name, 1, 1});
        }
        AddLibrary(layout);
    }
    // Entry 0 of the first list, with nothing smaller elsewhere... except
    // Alder: its ordinal counts Alder.
    EXPECT_EQ(Ordinal({0, 0, 0}), 1u);
    // Alder is the smallest name of all the lists, so nothing counts before it.
    EXPECT_EQ(Ordinal({1, 0, 0}), 0u);
    for (uint16_t l = 0; l < lists.size(); ++l) {
        for (uint32_t e = 0; e < lists[l].size(); ++e) {
            // What sorts strictly before, plus the own list's entries before
            // it, plus one for each earlier list that holds the same name.
            uint32_t expected = e;
            const CellString name = Cells(lists[l][e]);
            for (uint16_t other = 0; other < lists.size(); ++other) {
                if (other == l) {
                    continue;
                }
                bool equal = false;
                for (const std::string& n : lists[other]) {
                    // Names are compared by collation, as the lists are sorted, and not cell for
                    // cell as category names are.
                    const int32_t c = CellStringCompare(Cells(n), name, kCollateWhole);
                    expected += c < 0 ? 1 : 0;
                    // The flag is set once however many equal names the other list holds, so the
                    // two Birches of list 0 add 1 and not 2 for a Birch elsewhere.
                    equal = equal || c == 0;
                }
                // For Birch in list 2, Ash and Alder add 1 each and lists 0 and 1 add 1 each for
                // their own Birch, which gives 4. Ordinals need not be unique: the second Birch of
                // list 0 and the Birch of list 1 both get 3.
                expected += equal && other < l ? 1 : 0;
            }
            EXPECT_EQ(Ordinal({l, 0, e}), expected) << lists[l][e] << " of list " << l;
        }
    }
}

TEST_F(NamedListsTest, TheThreeRequestsAreServedByTheTask) {
    TestLibraryLayout layout;
    layout.places = {{"Beta", 1, 1}, {"Alpha", 2, 2}, {"Gamma", 3, 3}};
    AddLibrary(layout);
    const MessageAddress reply = MailboxAddress(*mailbox);
    // The reply address has to be set before the dispatch, since it is where the task posts its
    // answer.
    auto send = [&](CountedPtr<RequestMessage> request) {
        request->reply = reply;
        CountedPtr<Message> message = request;
        DRDispatch(message);
    };
    send(NewMessage<DRCountNamedListEntriesRequest>(Cells("Places"), Cells("Towns"), uint8_t{1}));
    send(NewMessage<DRGetFirstNamedListEntryRequest>(Cells("Places"), CellString(), uint8_t{0}));
    // Entry 2 is Gamma, with Alpha and Beta before it, so the ordinal expected below is 2.
    send(NewMessage<DRGetNamedListOrdinalRequest>(Cells("Places"), CellString(), uint8_t{0},
                                                  DRNamedListPosition{0, 0, 2}));
    // An unknown category still has to be answered, with status 1, or the sender would wait for a
    // reply that never comes.
    send(NewMessage<DRGetFirstNamedListEntryRequest>(Cells("None"), CellString(), uint8_t{0}));
    const auto received = Received();
    ASSERT_EQ(received.size(), 4u);
    // The answers are told apart by their place in the mailbox, which must be the order of the
    // requests. A message of another type makes the cast null, and the assertion ends the test
    // before it is read.
    const auto* count = dynamic_cast<const DRNamedListEntryCountMessage*>(received[0].Get());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->NumEntries, 3u);
    EXPECT_EQ(count->Status, 0u);
    const auto* first = dynamic_cast<const DRFirstNamedListEntryMessage*>(received[1].Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Entry, (DRNamedListPosition{0, 0, 0}));
    EXPECT_EQ(first->Status, 0u);
    const auto* ordinal = dynamic_cast<const DRNamedListOrdinalMessage*>(received[2].Get());
    ASSERT_NE(ordinal, nullptr);
    EXPECT_EQ(ordinal->Ordinal, 2u);
    const auto* none = dynamic_cast<const DRFirstNamedListEntryMessage*>(received[3].Get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Status, 1u);
}

}  // namespace
}  // namespace qp::testing
