// The map text cache: lookups by library and text number through 32 slots
// (a text served from its slot is the one read before, even where the
// library now holds another), the cleaning of "I- ", the library that stands
// for none, emptying at a category scan, and the label and detail texts
// composed from them.
#include "control/search/map_text_cache.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/search/data_search_task.h"
#include "control/search/tests/map_search_fixture.h"

namespace qp::testing {
namespace {

// A lookup for a piece of work that may read anything.
CellString Lookup(uint16_t library, uint32_t number) {
    MapReadBudget meter = MapReadBudget::Unbounded();
    return MapTextLookup(library, number, meter);
}

class MapTextCacheTest : public MapSearchTest {
protected:
    void SetUp() override {
        MapSearchTest::SetUp();
        TestLibraryLayout first;
        first.texts = {"zero", "Main", "Street", "I- 95", "I-", "", "Harbour"};
        AddLibrary(first);
        TestLibraryLayout second;
        second.texts = {"null", "Other"};
        AddLibrary(second);
        TestLibraryLayout old;
        old.version = 2;
        AddLibrary(old);
    }

    // Puts a library with these texts in place of library L behind the
    // cache's back: a text that the cache holds is still the old one, a text
    // read again is the new one.
    void ReplaceLibrary(uint16_t library, std::vector<std::string> texts) {
        TestLibraryLayout replacement;
        replacement.texts = std::move(texts);
        const uint16_t added = AddLibrary(replacement);
        std::swap(service->libraries[library], service->libraries[added]);
    }
};

TEST_F(MapTextCacheTest, TextsAreReadOnceAndServedFromTheirSlot) {
    EXPECT_EQ(Text(Lookup(0, 1)), "Main");
    ReplaceLibrary(0, {"zero", "Changed"});
    EXPECT_EQ(Text(Lookup(0, 1)), "Main") << "not served from its slot";
    // Text 33 shares text 1's slot: it evicts it.
    EXPECT_EQ(Text(Lookup(0, 33)), "");
    EXPECT_EQ(Text(Lookup(0, 1)), "Changed") << "still in its slot";
}

TEST_F(MapTextCacheTest, TheSameNumberOfTwoLibrariesTakesTurnsInOneSlot) {
    EXPECT_EQ(Text(Lookup(0, 1)), "Main");
    EXPECT_EQ(Text(Lookup(1, 1)), "Other");
    ReplaceLibrary(0, {"zero", "Changed 0"});
    ReplaceLibrary(1, {"zero", "Changed 1"});
    EXPECT_EQ(Text(Lookup(1, 1)), "Other") << "library 1's text left its slot";
    EXPECT_EQ(Text(Lookup(0, 1)), "Changed 0") << "library 0's text stayed in its slot";
    EXPECT_EQ(Text(Lookup(1, 1)), "Changed 1") << "library 1's text stayed in its slot";
}

TEST_F(MapTextCacheTest, NoLibraryGivesTheEmptyTextAndLeavesTheCache) {
    EXPECT_EQ(Text(Lookup(0, 6)), "Harbour");
    EXPECT_EQ(Text(Lookup(kNoMapTextLibrary, 6)), "");
    ReplaceLibrary(0, {});
    EXPECT_EQ(Text(Lookup(0, 6)), "Harbour") << "the lookup without a library took the slot";
}

TEST_F(MapTextCacheTest, WhatCannotBeReadIsTheEmptyText) {
    struct Case {
        uint16_t library;
        uint32_t number;
    };
    // Beyond the table, far beyond it, a library without a table, a library
    // that is not open.
    for (const Case c : {Case{0, 7}, Case{0, 0xFFFFFFFEu}, Case{2, 0}, Case{2, 1}, Case{9, 1}}) {
        EXPECT_EQ(Text(Lookup(c.library, c.number)), "") << c.library << " " << c.number;
    }
}

TEST_F(MapTextCacheTest, TheBlankAfterAnIAndAHyphenIsDropped) {
    EXPECT_EQ(Text(Lookup(0, 3)), "I-95");
    EXPECT_EQ(Text(Lookup(0, 4)), "I-");
}

TEST_F(MapTextCacheTest, AfterClearingEveryLookupMisses) {
    EXPECT_EQ(Text(Lookup(0, 1)), "Main");
    EXPECT_EQ(Text(Lookup(0, 2)), "Street");
    ReplaceLibrary(0, {"zero", "New", "Road"});
    MapTextCacheClear();
    EXPECT_EQ(Text(Lookup(0, 1)), "New");
    EXPECT_EQ(Text(Lookup(0, 2)), "Road");
}

TEST_F(MapTextCacheTest, ACategoryScanEmptiesTheCacheAndStopsTheFeatureSearch) {
    EXPECT_EQ(Text(Lookup(0, 1)), "Main");
    ReplaceLibrary(0, {"zero", "New"});
    MapSearchResetForScan();
    EXPECT_EQ(Text(Lookup(0, 1)), "New");
    EXPECT_EQ(FeatureSearchAbortFlag().load(), 1);
}

TEST_F(MapTextCacheTest, LabelAndDetailTexts) {
    struct Case {
        double value;
        uint32_t t1;
        int32_t selector;
        uint32_t t2;
        const char* label;
        const char* detail;
    };
    const Case cases[] = {
        {0.0, 1, -1, 5, "Main", ""},
        {0.0, 5, 12, 5, "12", ""},
        {0.0, 1, 12, 2, "Main 12 Street", ""},
        {0.0, 1, -1, 2, "Main Street", ""},
        {5551234567.0, 6, -1, 5, "Harbour", "555-123-4567"},
        {1234567.0, 6, 0, 5, "Harbour 0", "000-123-4567"},
        {std::nan(""), 6, -1, 5, "Harbour", ""},
        {2.0, 1, -2, 2, "", "Street"},
        {1e30, 1, -2, 2, "", ""},
        {-1.0, 1, -2, 2, "", ""},
    };
    for (const Case& c : cases) {
        CountedPtr<FeatureResource> resource = CountedNew<FeatureResource>();
        resource->point.text9 = Cells("kept");
        MapReadBudget meter = MapReadBudget::Unbounded();
        ComposeMapFeatureLabel(resource, c.value, 0, c.t1, c.selector, c.t2, meter);
        EXPECT_EQ(Text(resource->point.text10), c.label) << c.selector << " " << c.value;
        EXPECT_EQ(Text(resource->point.text9), c.detail) << c.selector << " " << c.value;
    }
    // Below -2 the detail stays and the label is empty.
    CountedPtr<FeatureResource> resource = CountedNew<FeatureResource>();
    resource->point.text9 = Cells("kept");
    resource->point.text10 = Cells("old");
    MapReadBudget meter = MapReadBudget::Unbounded();
    ComposeMapFeatureLabel(resource, 5.0, 0, 1, -3, 2, meter);
    EXPECT_EQ(Text(resource->point.text9), "kept");
    EXPECT_EQ(Text(resource->point.text10), "");
}

// A lookup finds the text that the library holds, and costs the piece of work
// that asks what reading the text costs, whatever lookups (of the same text,
// of others in its slot, of other libraries) and emptyings came before: what
// the cache keeps changes neither what a piece of work gets nor what it pays.
struct TextCacheModel {
    std::vector<std::vector<std::string>> texts;
};

class MapTextCacheReads : public MapTextCacheTest {
public:
    // What reading text n of library L costs a piece of work, read on a meter
    // of this test's own; nothing for a library that is not open.
    uint64_t ReadCost(uint16_t library, uint32_t number) {
        if (library >= service->libraries.size() || !service->libraries[library]) {
            return 0;
        }
        MapReadBudget meter = MapReadBudget::Unbounded();
        const uint64_t before = meter.Left();
        CellString text;
        (void)MapLibraryReadText(*service->libraries[library], number, text, meter);
        return before - meter.Left();
    }
};

using TextCacheCommand = rc::state::Command<TextCacheModel, MapTextCacheReads>;

struct LookupMove : TextCacheCommand {
    // Mostly the texts the libraries hold, and numbers beyond them that
    // share their slots.
    uint16_t library = *rc::gen::element<uint16_t>(0, 0, 1, 2, 9);
    uint32_t number = *rc::gen::oneOf(rc::gen::inRange<uint32_t>(0, 8), rc::gen::inRange<uint32_t>(0, 8),
                                      rc::gen::inRange<uint32_t>(32, 41));
    void run(const TextCacheModel& model, MapTextCacheReads& test) const override {
        MapReadBudget meter = MapReadBudget::Unbounded();
        const uint64_t before = meter.Left();
        const std::string text = Text(MapTextLookup(library, number, meter));
        const uint64_t cost = before - meter.Left();
        std::string held;
        if (library < model.texts.size() && number < model.texts[library].size()) {
            held = model.texts[library][number] == "I- 95" ? "I-95" : model.texts[library][number];
        }
        RC_ASSERT(text == held);
        RC_ASSERT(cost == test.ReadCost(library, number));
    }
    void show(std::ostream& os) const override { os << "Lookup(" << library << ", " << number << ")"; }
};

struct ClearMove : TextCacheCommand {
    void run(const TextCacheModel&, MapTextCacheReads&) const override { MapTextCacheClear(); }
    void show(std::ostream& os) const override { os << "Clear"; }
};

RC_GTEST_FIXTURE_PROP(MapTextCacheReads, ALookupCostsWhatReadingTheTextCosts, ()) {
    MapTextCacheClear();
    const TextCacheModel model{{{"zero", "Main", "Street", "I- 95", "I-", "", "Harbour"}, {"null", "Other"}, {}}};
    rc::state::check(model, *this, rc::state::gen::execOneOfWithArgs<LookupMove, LookupMove, LookupMove, ClearMove>());
}

}  // namespace
}  // namespace qp::testing
