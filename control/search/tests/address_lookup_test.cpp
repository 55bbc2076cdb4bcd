// The address index lookups: the points of a street over all libraries, the
// points before and after one (against a brute-force model), the nearest
// point with and without a heading, and an address point's details and the
// way back from its resource to its key.
#include "control/search/address_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/following_features.h"
#include "control/search/index_requests.h"
#include "control/search/tests/index_fixture.h"

namespace qp::testing {
namespace {

// Headings in these tests are in radians with 0 as north, so a half turn stands for travel due
// south.
constexpr double kPi = 3.14159265358979323846;

// Compares a listing by its label numbers alone. std::stoul throws on a label that does not start
// with a number, and it would read "23B" as 23, so this suits only points whose label is a plain
// number.
std::vector<uint32_t> Numbers(const std::vector<DRFeatureEntry>& list) {
    std::vector<uint32_t> out;
    for (const DRFeatureEntry& e : list) {
        out.push_back(static_cast<uint32_t>(std::stoul(Text(e.Number))));
    }
    return out;
}

// Points whose label number equals their order value, along a meridian.
std::vector<TestAddress> Points(std::vector<uint32_t> orders, double lon = 1.0) {
    std::vector<TestAddress> out;
    for (uint32_t order : orders) {
        // The empty texts leave the number as the label, and the number doubles as the order
        // value, so a listing's order can be read from its labels. The latitude grows with the
        // value: 20 lies at 50.02 degrees.
        out.push_back({"", "", order, order, 50.0 + 0.001 * order, lon});
    }
    return out;
}

// Adds the step from a street name to its entry in one library's address index, which the feature
// keys need as their middle part.
class AddressLookupTest : public IndexTest {
protected:
    DRIndexKey EntryOf(uint16_t library, const DRNameRecord& name) {
        int32_t before = 0;
        int32_t after = 0;
        FindInAddressIndex(*service->libraries[library], name, before, after);
        // Equal bounds mean that the name itself was found; different ones are its neighbours. The
        // check does not stop the test, so after a miss the returned entry belongs to no such
        // name.
        EXPECT_EQ(before, after);
        return {library, static_cast<uint32_t>(after)};
    }
};

// Both libraries hold High St with 20 in common. The merged listing is 10, 15, 20, with the shared
// value listed once and taken from the lower library.
TEST_F(AddressLookupTest, ThePointsOfAStreetMergeByOrderValueOnceEach) {
    IndexLibraryLayout a;
    a.streets = {{"High", "St"}, {"Low", "Rd"}};
    // Point lists pair with the streets by position, so 5 belongs to Low Rd and must stay out of
    // the listing for High St.
    a.addresses = {Points({10, 20}), Points({5})};
    AddIndexLibrary(a);
    IndexLibraryLayout b;
    b.streets = {{"High", "St"}};
    b.addresses = {Points({15, 20})};
    AddIndexLibrary(b);
    std::vector<DRFeatureEntry> list;
    ASSERT_EQ(DRListAddressPoints(*service, Street("High", "St"), list), 0u);
    EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{10, 15, 20}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].Key.Library, 0) << "the first library's 20";
    EXPECT_EQ(list[1].Key.Library, 1);
    // The list still holds the three points of the first call, so this also shows that a name
    // without a match empties it. Such a name is answered with status 0, not as an error.
    ASSERT_EQ(DRListAddressPoints(*service, Street("High"), list), 0u);
    EXPECT_TRUE(list.empty()) << "the second text is part of the name";
}

// The model: every point of the name in every library, and the merged lists
// around the key as the listing is meant to give them.
TEST_F(AddressLookupTest, FollowingFeaturesAgainstTheModel) {
    // The second street keeps its own point 1, which would show up as a wrong lowest value if the
    // listing ran past the entry of Mill Ln.
    IndexLibraryLayout a;
    a.streets = {{"Mill", "Ln"}, {"Other"}};
    a.addresses = {Points({10, 20, 30, 40, 50, 60}), Points({1})};
    AddIndexLibrary(a);
    IndexLibraryLayout base;
    base.name = kBaseMapName;
    base.streets = {{"Mill", "Ln"}};
    base.addresses = {Points({11, 12})};
    // The base map is opened second and so becomes library 1, between the two that count. Its
    // points 11 and 12 would fall in the middle of the merged order if they were taken in.
    AddIndexLibrary(base);
    IndexLibraryLayout c;
    c.streets = {{"Mill", "Ln"}};
    c.addresses = {Points({5, 15, 20, 45, 70})};
    AddIndexLibrary(c);
    // Per value, the libraries holding it and the point index there.
    std::map<uint32_t, std::vector<std::pair<uint16_t, uint32_t>>> holders;
    // Rows are indexed by library number. The base map's row stays empty because its points are
    // not expected, yet it must be there so that row 2 is the third library.
    const std::vector<std::vector<uint32_t>> orders = {{10, 20, 30, 40, 50, 60}, {}, {5, 15, 20, 45, 70}};
    for (uint16_t l = 0; l < 3; ++l) {
        for (uint32_t j = 0; j < orders[l].size(); ++j) {
            // Libraries are visited in rising order, so each value's holders are too: front() is
            // the lowest library and back() the highest. For 20 they are {0, 1} and {2, 2}.
            holders[orders[l][j]].push_back({l, j});
        }
    }
    // Keys are taken only from the two libraries that take part; the base map has no row of points
    // to walk.
    for (uint16_t l : {uint16_t{0}, uint16_t{2}}) {
        const DRIndexKey entry = EntryOf(l, Street("Mill", "Ln"));
        for (uint32_t j = 0; j < orders[l].size(); ++j) {
            for (int16_t before : {0, 1, 3, 20}) {
                for (int16_t after : {0, 2, 20}) {
                    SCOPED_TRACE("key {" + std::to_string(l) + ", " + std::to_string(j) + "} before " +
                                 std::to_string(before) + " after " + std::to_string(after));
                    const uint32_t v0 = orders[l][j];
                    std::vector<std::pair<uint16_t, uint32_t>> expected;
                    std::vector<uint32_t> lower;
                    std::vector<uint32_t> higher;
                    // The map is walked in rising order of value, so both lists come out sorted
                    // without a further step, and the key's own value falls in neither.
                    for (const auto& [value, where] : holders) {
                        if (value < v0) lower.push_back(value);
                        if (value > v0) higher.push_back(value);
                    }
                    // Fewer points are expected when the street runs out. For key 30 with 3
                    // before, the lower values are 5, 10, 15 and 20, so nb is 3 and the loop
                    // starts at index 1, giving 10, 15, 20.
                    const size_t nb = std::min<size_t>(lower.size(), static_cast<size_t>(before));
                    for (size_t k = lower.size() - nb; k < lower.size(); ++k) {
                        expected.push_back(holders[lower[k]].front());
                    }
                    // A shared value is represented differently at the key's own place: the
                    // highest library holding it is expected there, even when the key came from
                    // another. Key {0, 1} with value 20 is listed as {2, 2}, whereas 20 as a
                    // neighbour of another key is listed as {0, 1}.
                    expected.push_back(holders[v0].back());
                    for (size_t k = 0; k < higher.size() && k < static_cast<size_t>(after); ++k) {
                        expected.push_back(holders[higher[k]].front());
                    }
                    std::vector<DRFeatureEntry> list;
                    uint16_t place = 0;
                    uint32_t total = 0;
                    ASSERT_EQ(DRCollectFollowingFeatures(*service, {l, entry.Entry, j}, before, after, list, place,
                                                         total),
                              0u);
                    // The total adds up the points per library, 6 + 5, so the shared 20 counts
                    // twice although the listing has only ten distinct values. It does not depend
                    // on how many points were asked for.
                    EXPECT_EQ(total, 11u) << "the base map takes no part while others have an address index";
                    // The place is the key's index in the answer, which equals the number of
                    // points listed before it.
                    EXPECT_EQ(place, nb);
                    ASSERT_EQ(list.size(), expected.size());
                    for (size_t k = 0; k < list.size(); ++k) {
                        EXPECT_EQ(list[k].Key.Library, expected[k].first) << k;
                        EXPECT_EQ(list[k].Key.Feature, expected[k].second) << k;
                    }
                }
            }
        }
    }
}

// With two points above the key's value the bisection ends below the first
// point; the listing starts there and never reads a point before it.
TEST_F(AddressLookupTest, AKeyValueBelowEveryPointOfAnotherLibrary) {
    IndexLibraryLayout a;
    a.streets = {{"Quay"}};
    a.addresses = {Points({1, 100})};
    AddIndexLibrary(a);
    IndexLibraryLayout b;
    b.streets = {{"Quay"}};
    b.addresses = {Points({10, 20})};
    AddIndexLibrary(b);
    std::vector<DRFeatureEntry> list;
    // A value other than 0 beforehand shows that the call writes the place itself.
    uint16_t place = 9;
    uint32_t total = 0;
    // The key is value 1. Nothing lies below it in either library, so the five asked for before
    // give none and the key comes first, followed by 10 and 20 from the other library.
    ASSERT_EQ(DRCollectFollowingFeatures(*service, {0, 0, 0}, 5, 2, list, place, total), 0u);
    EXPECT_EQ(place, 0);
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{1, 10, 20}));
    // Now the key is 100, above both points of the other library. All three lower values go before
    // it, which puts it at index 3, and nothing is left to follow.
    ASSERT_EQ(DRCollectFollowingFeatures(*service, {0, 0, 1}, 5, 2, list, place, total), 0u);
    EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{1, 10, 20, 100}));
    EXPECT_EQ(place, 3);
    // Both ends at once: nothing before or after asked.
    ASSERT_EQ(DRCollectFollowingFeatures(*service, {1, 0, 1}, 0, 0, list, place, total), 0u);
    EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{20}));
    EXPECT_EQ(place, 0);
    // The total still covers all four points although the listing holds only the key.
    EXPECT_EQ(total, 4u);
}

TEST_F(AddressLookupTest, KeysThatNameNoPointAreRefused) {
    IndexLibraryLayout a;
    a.streets = {{"Quay"}};
    a.addresses = {Points({1, 2})};
    AddIndexLibrary(a);
    // In turn: a library that is not open, the highest library number, an entry past the only
    // street, a point past the two there are, and a negative count on either side of a valid key.
    const struct {
        DRFeatureKey key;
        int16_t before, after;
    } cases[] = {{{1, 0, 0}, 1, 1}, {{0xFFFF, 0, 0}, 1, 1}, {{0, 1, 0}, 1, 1}, {{0, 0, 2}, 1, 1},
                 {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 1, -5}};
    for (const auto& c : cases) {
        // The outputs start out filled, so the checks below show that a refusal resets them and
        // does not merely leave them alone.
        std::vector<DRFeatureEntry> list(2);
        uint16_t place = 3;
        uint32_t total = 4;
        EXPECT_EQ(DRCollectFollowingFeatures(*service, c.key, c.before, c.after, list, place, total), 1u);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(place, 0);
        EXPECT_EQ(total, 0u);
    }
}

// The street search answers the library (as the line's value) and the
// street's name slots; the first slot with an address entry names it.
TEST_F(AddressLookupTest, TheStreetWithAddressesAtAPosition) {
    IndexLibraryLayout base;
    base.name = kBaseMapName;
    base.streets = {{"Base"}};
    base.addresses = {Points({1})};
    // The third value is the library number that the street search will answer, 0 for the base map
    // as it is opened first; the list holds the name slots, counted from 1.
    base.lines = {{40.0, 5.0, 0, {1}}};
    AddIndexLibrary(base);
    IndexLibraryLayout a;
    a.streets = {{"Main", "St"}, {"Side"}, {"Bare"}};
    // Two point lists for three streets leave Bare in the name list but without an entry in the
    // address index.
    a.addresses = {Points({1}), Points({2})};
    // Slots in key order: 1 Bare (no addresses), 2 Main St, 3 Side.
    a.lines = {{10.0, 5.0, 1, {2}}, {20.0, 5.0, 1, {99, 1, 3}}, {30.0, 5.0, 1, {1}}};
    AddIndexLibrary(a);
    // At 20 degrees the slots are 99, 1 and 3: the first is past the library's three names, the
    // second is Bare without addresses, so the third gives Side.
    const struct {
        double lat;
        uint32_t status;
        const char* name;
    } cases[] = {
        {10.0, 0, "Main"},
        {20.0, 0, "Side"},   // slots without an address entry are passed over
        {30.0, 1, ""},       // a street without addresses
        {40.0, 1, ""},       // the base map takes no part while another has an index
        {60.0, 1, ""},       // no street near
    };
    for (const auto& c : cases) {
        const maplib::Position at = TestPosition(c.lat, 5.0);
        DRNameRecord name;
        // The position is moved 100 map units off the line in longitude, so the street has to be
        // found near the position and not exactly at it.
        EXPECT_EQ(DRStreetNameAtPosition(*service, {at.lat, at.lon + 100}, name), c.status) << c.lat;
        EXPECT_EQ(Text(name.Name), c.name) << c.lat;
    }
}

// One street of eight points running due north, so that heading, order value and position are tied
// together: a northward heading follows rising order values and a southward one falling values.
class NearestTest : public AddressLookupTest {
protected:
    void SetUp() override {
        AddressLookupTest::SetUp();
        IndexLibraryLayout a;
        a.streets = {{"North", "Rd"}, {"Empty"}};
        // Order values grow northwards, one point every 0.01 degree.
        for (uint32_t k = 0; k < 8; ++k) {
            // Point k has number 10 * (k + 1) and lies at 50 + 0.01 * k degrees; number 40 is
            // point 3 at 50.03.
            points.push_back({"", "", 10 * (k + 1), 10 * (k + 1), 50.0 + 0.01 * k, 1.0});
        }
        a.addresses = {points};
        AddIndexLibrary(a);
    }
    uint32_t Nearest(double lat, uint8_t use_heading, double heading, DRNearestAddress& answer,
                     const DRNameRecord& name = Street("North", "Rd")) {
        // The longitude is that of the points, so only the latitude decides which point is nearest
        // and whether it lies ahead or behind.
        const maplib::Position at = TestPosition(lat, 1.0);
        return DRNearestAddressPoint(*service, {at.lat, at.lon}, use_heading, heading, name, answer);
    }
    std::vector<TestAddress> points;
};

TEST_F(NearestTest, TheHeadingCases) {
    // Positions lie slightly to one side of a point. At 50.0301 the nearest is 40, just to the
    // south: moving north it has been passed and 50 is answered, moving south it is still ahead
    // and is answered itself. The last column is 1 when the travel runs against the order values,
    // and 0 when no heading is used.
    const struct {
        const char* what;
        double lat;
        uint8_t use_heading;
        double heading;
        uint32_t number;
        uint8_t against;
    } cases[] = {
        {"no heading: the nearest, whatever the heading", 50.0301, 0, kPi, 40, 0},
        {"moving north with the nearest behind: the next", 50.0301, 1, 0.0, 50, 0},
        {"moving north with the nearest ahead: itself", 50.0299, 1, 0.0, 40, 0},
        {"moving south with the nearest behind: the one before", 50.0299, 1, kPi, 30, 1},
        {"moving south with the nearest ahead: itself", 50.0301, 1, kPi, 40, 1},
        {"at the last point moving ahead: stays", 50.0702, 1, 0.1, 80, 0},
        {"at the first point moving back: stays", 49.9999, 1, kPi, 10, 1},
    };
    for (const auto& c : cases) {
        DRNearestAddress answer;
        ASSERT_EQ(Nearest(c.lat, c.use_heading, c.heading, answer), 0u) << c.what;
        EXPECT_EQ(Text(answer.number), std::to_string(c.number)) << c.what;
        EXPECT_EQ(answer.against, c.against) << c.what;
        // Turns the number back into the point's index: 80 gives 8 - 1 = 7, the last of the eight.
        EXPECT_EQ(answer.key.Feature, c.number / 10 - 1) << c.what;
    }
}

// Two failures are told apart by status: 1 for a name that is not found and 2 for one whose entry
// holds no points. The number is empty in both.
TEST_F(NearestTest, NamesWithoutPointsAndUnknownNames) {
    DRNearestAddress answer;
    EXPECT_EQ(Nearest(50.0, 0, 0.0, answer, Street("Nowhere")), 1u);
    EXPECT_EQ(Text(answer.number), "");
    // A second library whose only entry has no point.
    WrittenIndexes w;
    maplib::Library library = MakeIndexLibrary({.streets = {{"Empty"}}}, w);
    // Replaces the index that the fixture built, so that the name has an entry with an empty point
    // list, which the layout's point lists are not used for here.
    library.address_index = {{1, {}}};
    AddLibrary(library);
    service->sorted_index = 1;
    EXPECT_EQ(Nearest(50.0, 0, 0.0, answer, Street("Empty")), 2u);
    EXPECT_EQ(Text(answer.number), "");
}

class AddressDetailsTest : public AddressLookupTest {
protected:
    void SetUp() override {
        AddressLookupTest::SetUp();
        IndexLibraryLayout a;
        // Services refer to these texts by index from 0, so the order matters: {0, 1, 2} reads
        // "North Gate Car" and {5, 4} reads "24h", "Open".
        a.texts = {"North", "Gate", "Car", "Park", "Open", "24h"};
        a.streets = {{"Exit", "Way"}, {"Mile", "Rd"}};
        // The label 23B, the number 23 and the order value 230 all differ, so a mix-up between
        // them shows in the details.
        TestAddress exit{"23B", "Lakeside", 23, 230, 51.0, 2.0};
        exit.services = {{{0, 1, 2}, 3, 4, {5, 4}, 7}, {{3}, 0, 5, {}, 7}};
        // Without a label text the number has to serve in the point's name, which becomes "Mile
        // 104". The point has no services either.
        TestAddress mile{"", "", 104, 1040, 51.1, 2.0};
        a.addresses = {{exit}, {mile}};
        AddIndexLibrary(a);
    }
};

TEST_F(AddressDetailsTest, DetailsServicesAndTheWayBackToTheKey) {
    DRFeatureDetails details;
    DRAddressPointDetails(*service, {0, 0, 0}, details);
    EXPECT_EQ(Text(details.Text1), "23B");
    EXPECT_EQ(Text(details.Text2), "Lakeside");
    // The third text is the plain number, neither the label 23B nor the order value 230.
    EXPECT_EQ(Text(details.Text3), "23");
    const maplib::Position at = TestPosition(51.0, 2.0);
    EXPECT_EQ(details.Position.MLat, at.lat);
    EXPECT_EQ(details.Position.MLon, at.lon);
    ASSERT_EQ(details.Services.size(), 2u);
    EXPECT_EQ(Text(details.Services[0].Name), "North Gate Car");
    EXPECT_EQ(details.Services[0].Value, 3);
    EXPECT_EQ(Text(details.Services[0].Text), "Open");
    ASSERT_EQ(details.Services[0].List.size(), 2u);
    EXPECT_EQ(Text(details.Services[0].List[0]), "24h");
    EXPECT_EQ(Text(details.Services[0].List[1]), "Open");
    // The address points' category is the library's last.
    const MapLibraryFile& library = *service->libraries[0];
    // The symbol is not the stored 7 itself but the id worked out from that number together with
    // the category.
    EXPECT_EQ(details.Services[0].Symbol,
              static_cast<uint32_t>(MapLibrarySymbolIdOfCategory(library, library.category_count - 1, 7)));
    EXPECT_EQ(Text(details.Services[1].Name), "Park");
    ASSERT_FALSE(details.Handle.IsEmpty());

    CountedPtr<SharedResource> resource;
    ASSERT_EQ(RMLookupResource(details.Handle, resource), 0);
    // The handle must lead to an address point's own resource type; the assertion after the cast
    // guards the reads that follow.
    const auto* point = dynamic_cast<const AddressPointResource*>(resource.Get());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->type, kFeaturePointWithExit);
    // The name joins the street's first text and the label; the second text, "Way", is left out.
    EXPECT_EQ(Text(point->name), "Exit 23B");
    EXPECT_EQ(point->point.position.MLat, at.lat);

    // Starts from a key that names nothing here, so the zeros below must have been written by the
    // lookup.
    DRFeatureKey key{9, 9, 9};
    DRNameRecord street;
    DRAddressPointKey(*service, details.Handle, key, street);
    EXPECT_EQ(key.Library, 0);
    EXPECT_EQ(key.Entry, 0u);
    EXPECT_EQ(key.Feature, 0u);
    EXPECT_EQ(Text(street.Name), "Exit");
    EXPECT_EQ(Text(street.Second), "Way");

    // The same details object is reused after a point with two services, so an empty list shows
    // that the earlier ones were dropped.
    DRAddressPointDetails(*service, {0, 1, 0}, details);
    EXPECT_TRUE(details.Services.empty());
    ASSERT_EQ(RMLookupResource(details.Handle, resource), 0);
    // Casting to a reference throws if the resource is of another type, so no null check is needed
    // here.
    EXPECT_EQ(Text(dynamic_cast<const AddressPointResource&>(*resource).name), "Mile 104");
    DRAddressPointKey(*service, details.Handle, key, street);
    EXPECT_EQ(key.Entry, 1u);
    EXPECT_EQ(Text(street.Name), "Mile");
}

// The keys fail at one part each: a second point on a one-point street, a third street of two, and
// a library that is not open.
TEST_F(AddressDetailsTest, KeysAndHandlesThatNameNoPoint) {
    for (const DRFeatureKey& key : {DRFeatureKey{0, 0, 1}, DRFeatureKey{0, 2, 0}, DRFeatureKey{1, 0, 0}}) {
        DRFeatureDetails details;
        // Text left from earlier must be cleared, so that a caller cannot take it for the details
        // of the key that failed.
        details.Text1 = Cells("stale");
        DRAddressPointDetails(*service, key, details);
        EXPECT_EQ(Text(details.Text1), "");
        EXPECT_TRUE(details.Handle.IsEmpty());
        EXPECT_TRUE(details.Services.empty());
        EXPECT_EQ(details.Position.MLat, 0);
    }
    // A handle of no resource, and a map feature that is no address point.
    DRFeatureKey key{1, 1, 1};
    DRNameRecord street;
    DRAddressPointKey(*service, ResourceHandle(), key, street);
    // One sum checks all three parts, which started at 1.
    EXPECT_EQ(key.Library + key.Entry + key.Feature, 0u);
    ResourceHandle other;
    // The registration succeeds, so this handle does lead to a resource; only its type keeps it
    // from giving a key.
    ASSERT_EQ(RMRegisterResource(CountedNew<FeatureResource>(), other), 0);
    DRAddressPointKey(*service, other, key, street);
    EXPECT_EQ(key.Library + key.Entry + key.Feature, 0u);
}

// The requests are handed to DRDispatch directly, without a running task, so the answers are
// already in the mailbox when it returns. The handle from the first answer is the input of the
// second request.
TEST_F(AddressDetailsTest, TheTaskAnswersEachOneWayRequestOnce) {
    const MessageAddress reply = MailboxAddress(*mailbox);
    CountedPtr<Message> details = NewMessage<DRGetFeatureDetailsMessage>(uint16_t{41}, DRFeatureKey{0, 0, 0}, reply);
    DRDispatch(details);
    std::vector<CountedPtr<Message>> got;
    CountedPtr<Message> message;
    while (MailboxTake(*mailbox, message) == 0) got.push_back(message);
    ASSERT_EQ(got.size(), 1u);
    const auto* result = dynamic_cast<const DRFeatureDetailsResultMessage*>(got[0].Get());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RequestID, 41);
    EXPECT_EQ(Text(result->Details.Text1), "23B");

    CountedPtr<Message> key = NewMessage<DRGetFeatureKeyMessage>(uint16_t{42}, result->Details.Handle, reply);
    DRDispatch(key);
    // Drops the list's hold on the first answer, which `result` points into, so the second request
    // has to be built from it before this.
    got.clear();
    while (MailboxTake(*mailbox, message) == 0) got.push_back(message);
    ASSERT_EQ(got.size(), 1u);
    const auto* answer = dynamic_cast<const DRFeatureKeyResultMessage*>(got[0].Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->RequestID, 42);
    EXPECT_EQ(Text(answer->StreetName.Name), "Exit");
    EXPECT_EQ(answer->Key.Entry, 0u);
}

// These requests carry their reply address in a field set after creation. Three go out before the
// mailbox is read, and the checks rely on the answers arriving in the order of dispatch.
TEST_F(AddressDetailsTest, TheAddressRequestsAnswerThroughTheTask) {
    const MessageAddress reply = MailboxAddress(*mailbox);
    CountedPtr<DRListFollowingFeaturesRequest> following = CountedNew<DRListFollowingFeaturesRequest>();
    following->Feature = {0, 1, 0};
    following->Before = 2;
    following->After = 2;
    following->reply = reply;
    CountedPtr<Message> m = following;
    DRDispatch(m);
    CountedPtr<DRListFeaturesOfNameRequest> of_name = CountedNew<DRListFeaturesOfNameRequest>();
    of_name->Name = Street("Exit", "Way");
    of_name->reply = reply;
    m = of_name;
    DRDispatch(m);
    CountedPtr<DRGetIndexCCountRequest> count = CountedNew<DRGetIndexCCountRequest>();
    count->reply = reply;
    m = count;
    DRDispatch(m);
    std::vector<CountedPtr<Message>> got;
    CountedPtr<Message> message;
    while (MailboxTake(*mailbox, message) == 0) got.push_back(message);
    ASSERT_EQ(got.size(), 3u);
    const auto* listed = dynamic_cast<const DRFollowingFeaturesMessage*>(got[0].Get());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->Status, 0u);
    // Mile Rd has a single point, so asking for two on each side still lists the key alone, and
    // the point on Exit Way is not counted.
    EXPECT_EQ(listed->Total, 1u);
    ASSERT_EQ(listed->Features.size(), 1u);
    EXPECT_EQ(Text(listed->Features[0].Number), "104");
    const auto* points = dynamic_cast<const DRFeaturesOfNameMessage*>(got[1].Get());
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->Features.size(), 1u);
    EXPECT_EQ(Text(points->Features[0].Text1), "23B");
    const auto* counted = dynamic_cast<const DRIndexCCountMessage*>(got[2].Get());
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->NumEntries, 2u);
}

}  // namespace
}  // namespace qp::testing
