/*
 * Exercises the modes, groups and windows of DSDatabase, both as answers in memory and as records
 * in the log. The tests change the database through its own calls, then use DataStoreProbe to see
 * what those calls do not report: record offsets, the Saved mark and the size counter. Three calls
 * write records: SetModeName when its write flag is set, SaveGroup for a group with its windows,
 * and WriteModeDirectory for the list of modes and groups with the current choices. A change that
 * none of them has written is gone after a restart, so the order of saving, changing and reopening
 * decides what the restart tests expect.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::Text;

// Builds a window wholly from its arguments, so a test can name the window it expects by its
// family alone: Window(2) always has RemoteIndex 102 and can be built again for a comparison.
DSWindow Window(uint32_t family, int16_t x = 0) {
    DSWindow window;
    window.WindowType = {family, 7, 8};
    window.X = x;
    window.Y = -2;
    window.Width = 320;
    window.Height = 240;
    window.RemoteIndex = static_cast<int16_t>(family + 100);
    return window;
}

bool SameWindow(const DSWindow& a, const DSWindow& b) {
    return a.WindowType == b.WindowType && a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height &&
           a.RemoteIndex == b.RemoteIndex;
}

// Lists modes, groups and windows in index order for the tests. The list helpers check the status
// of their calls as they go, so a failed lookup is reported even where the resulting list happens
// to match.
class ModeTest : public testing::DatabaseTest {
protected:
    // Gives ListByIndex both directions of the lookup, index to id and id to index, along with the
    // count the database reports.
    std::vector<ModeID> ModesByIndex() {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumModes(count), DSDatabase::kOk);
        return testing::ListByIndex<ModeID>(
            count, [&](int16_t i, ModeID& mode) { return db_->GetModeID(i, mode); },
            [&](ModeID mode, uint16_t& index) { return db_->GetModeIndex(mode, index); });
    }

    // A mode without groups, or one that does not exist, reports a count of 0 and so gives an
    // empty list rather than a failure.
    std::vector<GroupID> GroupsByIndex(ModeID mode) {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumGroups(mode, count), DSDatabase::kOk);
        return testing::ListByIndex<GroupID>(
            count, [&](int16_t i, GroupID& group) { return db_->GetGroupID(mode, i, group); },
            [&](GroupID group, uint16_t& index) { return db_->GetGroupIndex(mode, group, index); });
    }

    // The window families of the group, by index.
    std::vector<uint32_t> Windows(ModeID mode, GroupID group) {
        // The count bounds the loop, so this reads just the places the group reports as filled.
        // The family alone is kept, which is enough to tell the test windows apart and to see
        // their order.
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumWindows(mode, group, count), DSDatabase::kOk);
        std::vector<uint32_t> families;
        for (int16_t i = 0; i < count; ++i) {
            DSWindow window;
            EXPECT_EQ(db_->GetWindow(mode, group, i, window), DSDatabase::kOk);
            families.push_back(window.WindowType.WindowFamily);
        }
        return families;
    }

    // Adds the windows in the order given, making the mode and group if needed. A failed ASSERT
    // leaves only this helper and not the calling test, which then runs on with fewer windows.
    void AddWindows(ModeID mode, GroupID group, const std::vector<uint32_t>& families) {
        for (uint32_t family : families) {
            uint16_t index = 0;
            ASSERT_EQ(db_->AddWindow(mode, group, Window(family), index), DSDatabase::kOk);
        }
    }
};

TEST_F(ModeTest, ModesAndGroupsAreListedByAscendingId) {
    // The ids are given out of order, so a list kept in order of arrival would come out as 7, 2,
    // 11 and fail.
    for (ModeID mode : {7, 2, 11}) {
        ASSERT_EQ(db_->SetModeName(mode, Text("M"), 0, 1), DSDatabase::kOk);
    }
    EXPECT_EQ(ModesByIndex(), (std::vector<ModeID>{2, 7, 11}));
    db_->DeleteMode(2);
    EXPECT_EQ(ModesByIndex(), (std::vector<ModeID>{7, 11}));

    // The order value is kept, never sorted by.
    ASSERT_EQ(db_->SetModeName(5, Text("Five"), 1, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetModeName(3, Text("Three"), 9, 1), DSDatabase::kOk);
    EXPECT_EQ(ModesByIndex(), (std::vector<ModeID>{3, 5, 7, 11}));
    CellString name;
    uint16_t order = 0;
    ASSERT_EQ(db_->GetModeName(5, name, order), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("Five")));
    EXPECT_EQ(order, 1);

    for (GroupID group : {19, 0, 4, 12}) {
        // The order values run against the ids, 100 for group 0 down to 81 for group 19, so a list
        // sorted by them would come out reversed.
        ASSERT_EQ(db_->SetGroupName(3, group, Text("G"), static_cast<uint16_t>(100 - group)), DSDatabase::kOk);
    }
    EXPECT_EQ(GroupsByIndex(3), (std::vector<GroupID>{0, 4, 12, 19}));
    db_->DeleteGroup(3, 4);
    EXPECT_EQ(GroupsByIndex(3), (std::vector<GroupID>{0, 12, 19}));
    // The groups were added to mode 3 only; mode 5 exists but holds none.
    EXPECT_EQ(GroupsByIndex(5), std::vector<GroupID>{});
}

// Bad and absent ids: the status, zero answers, and nothing created.
TEST_F(ModeTest, StatusesOfBadAndAbsentIds) {
    // This is the only entry the cases below can find: mode 1 with group 1, which has no windows,
    // no current window and no current group in its mode.
    ASSERT_EQ(db_->SetGroupName(1, 1, Text("Present"), 5), DSDatabase::kOk);
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);
    // The answers a query gives, each set to something else before the call.
    struct Out {
        // The presets are neither empty nor zero, so an answer that was cleared can be told from
        // one that was left alone.
        CellString name = Text("left");
        uint16_t order = 9;
        uint16_t value = 9;
        ModeID id = 9;
        DSWindow window = Window(3);
    };
    // One bit for each answer, so a case can name several at once: kName | kOrder is 3.
    enum : uint32_t { kName = 1, kOrder = 2, kValue = 4, kId = 8, kWindow = 16 };
    struct Case {
        const char* call;
        std::function<uint32_t(DSDatabase&, Out&)> run;
        uint32_t status;
        // The answers the call gives: each must be zero (or empty) after it;
        // the others stay as they were.
        uint32_t answers;
    };
    // Valid modes are 0 to 14 and valid groups 0 to 19. SetModeName, SetGroupName and AddWindow
    // answer 3 for a bad mode and 4 for a bad group, and the mode is checked first: 15 with 20
    // gives 3. SaveGroup answers 3 whichever of the two is wrong. Setting a current group or
    // window of an absent entry gives 1, a failed lookup gives 2, and the counts succeed with
    // zero.
    const std::vector<Case> cases = {
        {"SetModeName 15", [](DSDatabase& db, Out&) { return db.SetModeName(15, Text("x"), 0, 1); }, 3, 0},
        {"SetModeName -1", [](DSDatabase& db, Out&) { return db.SetModeName(-1, Text("x"), 0, 1); }, 3, 0},
        {"SetModeName 70000", [](DSDatabase& db, Out&) { return db.SetModeName(70000, Text("x"), 0, 1); }, 3, 0},
        {"SetGroupName group 20", [](DSDatabase& db, Out&) { return db.SetGroupName(0, 20, Text("x"), 0); }, 4, 0},
        {"SetGroupName mode 15, group 20", [](DSDatabase& db, Out&) { return db.SetGroupName(15, 20, Text("x"), 0); },
         3, 0},
        {"SetGroupName group -1", [](DSDatabase& db, Out&) { return db.SetGroupName(1, -1, Text("x"), 0); }, 4, 0},
        {"AddWindow group 20", [](DSDatabase& db, Out& o) { return db.AddWindow(0, 20, Window(1), o.value); }, 4, 0},
        {"AddWindow mode 15", [](DSDatabase& db, Out& o) { return db.AddWindow(15, 0, Window(1), o.value); }, 3, 0},
        {"AddWindow mode 15, group 20", [](DSDatabase& db, Out& o) { return db.AddWindow(15, 20, Window(1), o.value); },
         3, 0},
        {"SetCurrentGroup absent mode", [](DSDatabase& db, Out&) { return db.SetCurrentGroup(4, 1); }, 1, 0},
        {"SetCurrentGroup mode 15", [](DSDatabase& db, Out&) { return db.SetCurrentGroup(15, 1); }, 1, 0},
        {"SetCurrentWindow absent group", [](DSDatabase& db, Out&) { return db.SetCurrentWindow(1, 2, 0); }, 1, 0},
        {"SetCurrentWindow absent mode", [](DSDatabase& db, Out&) { return db.SetCurrentWindow(0, 1, 0); }, 1, 0},
        {"SaveGroup absent group", [](DSDatabase& db, Out&) { return db.SaveGroup(1, 2); }, 3, 0},
        {"SaveGroup absent mode", [](DSDatabase& db, Out&) { return db.SaveGroup(0, 1); }, 3, 0},
        {"SaveGroup group 20", [](DSDatabase& db, Out&) { return db.SaveGroup(1, 20); }, 3, 0},
        {"GetModeName absent", [](DSDatabase& db, Out& o) { return db.GetModeName(0, o.name, o.order); }, 2,
         kName | kOrder},
        {"GetGroupName absent", [](DSDatabase& db, Out& o) { return db.GetGroupName(1, 0, o.name, o.order); }, 2,
         kName | kOrder},
        {"GetGroupName mode 15", [](DSDatabase& db, Out& o) { return db.GetGroupName(15, 1, o.name, o.order); }, 2,
         kName | kOrder},
        {"GetModeID index 1", [](DSDatabase& db, Out& o) { return db.GetModeID(1, o.id); }, 2, kId},
        {"GetModeID index -1", [](DSDatabase& db, Out& o) { return db.GetModeID(-1, o.id); }, 2, kId},
        {"GetModeIndex absent", [](DSDatabase& db, Out& o) { return db.GetModeIndex(0, o.value); }, 2, kValue},
        {"GetModeIndex 65535", [](DSDatabase& db, Out& o) { return db.GetModeIndex(65535, o.value); }, 2, kValue},
        {"GetCurrentGroup absent mode", [](DSDatabase& db, Out& o) { return db.GetCurrentGroup(0, o.id); }, 2, kId},
        {"GetCurrentGroup none set", [](DSDatabase& db, Out& o) { return db.GetCurrentGroup(1, o.id); }, 2, kId},
        {"GetGroupID index 1", [](DSDatabase& db, Out& o) { return db.GetGroupID(1, 1, o.id); }, 2, kId},
        {"GetGroupID absent mode", [](DSDatabase& db, Out& o) { return db.GetGroupID(0, 0, o.id); }, 2, kId},
        {"GetGroupIndex absent", [](DSDatabase& db, Out& o) { return db.GetGroupIndex(1, 0, o.value); }, 2, kValue},
        {"GetCurrentWindow none set", [](DSDatabase& db, Out& o) { return db.GetCurrentWindow(1, 1, o.value); }, 2,
         kValue},
        {"GetCurrentWindow absent", [](DSDatabase& db, Out& o) { return db.GetCurrentWindow(1, 0, o.value); }, 2,
         kValue},
        {"GetWindow index 0 of none", [](DSDatabase& db, Out& o) { return db.GetWindow(1, 1, 0, o.window); }, 2,
         kWindow},
        {"GetWindow absent group", [](DSDatabase& db, Out& o) { return db.GetWindow(1, 3, 0, o.window); }, 2, kWindow},
        {"GetNumGroups absent", [](DSDatabase& db, Out& o) { return db.GetNumGroups(0, o.value); }, 0, kValue},
        {"GetNumGroups mode 15", [](DSDatabase& db, Out& o) { return db.GetNumGroups(15, o.value); }, 0, kValue},
        {"GetNumWindows absent", [](DSDatabase& db, Out& o) { return db.GetNumWindows(1, 0, o.value); }, 0, kValue},
        {"GetNumWindows group -1", [](DSDatabase& db, Out& o) { return db.GetNumWindows(1, -1, o.value); }, 0, kValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Out out;
        // A second untouched set of presets, against which the answers a call must leave alone are
        // compared.
        const Out before;
        // The call has to run before the checks below, since it is what fills or clears the
        // answers in out.
        EXPECT_EQ(c.run(*db_, out), c.status);
        EXPECT_EQ(CellStringLength(out.name), (c.answers & kName) != 0 ? 0 : CellStringLength(before.name));
        EXPECT_EQ(out.order, (c.answers & kOrder) != 0 ? 0 : before.order);
        EXPECT_EQ(out.value, (c.answers & kValue) != 0 ? 0 : before.value);
        EXPECT_EQ(out.id, (c.answers & kId) != 0 ? 0 : before.id);
        EXPECT_TRUE(SameWindow(out.window, (c.answers & kWindow) != 0 ? DSWindow{} : before.window));
    }
    // Mode 1 and group 1 are still alone and the counter has not moved, so no refused call left a
    // half-made mode or group behind.
    EXPECT_EQ(ModesByIndex(), std::vector<ModeID>{1});
    EXPECT_EQ(GroupsByIndex(1), std::vector<GroupID>{1});
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
}

TEST_F(ModeTest, AGroupOrWindowMakesItsModeAndGroup) {
    // Mode 6 does not exist yet. Naming a group in it creates the mode too, with an empty name and
    // kOrderNotSet in place of an order.
    ASSERT_EQ(db_->SetGroupName(6, 3, Text("Charts"), 4), DSDatabase::kOk);
    uint16_t count = 0;
    ASSERT_EQ(db_->GetNumModes(count), DSDatabase::kOk);
    EXPECT_EQ(count, 1);
    CellString name = Text("x");
    uint16_t order = 0;
    ASSERT_EQ(db_->GetModeName(6, name, order), DSDatabase::kOk);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(order, kOrderNotSet);
    ASSERT_EQ(db_->GetGroupName(6, 3, name, order), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("Charts")));
    EXPECT_EQ(order, 4);
    // The mode made along the way is charged like any other but has no name to pay for; the 6 is
    // for the letters of "Charts".
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kModeCharge + kGroupCharge + 6);

    uint16_t index = 9;
    // The index handed back is the window's place in the list, so it counts up from 0. Neither
    // mode 9 nor group 19 exists before the first call.
    for (uint16_t expected : {0, 1, 2}) {
        ASSERT_EQ(db_->AddWindow(9, 19, Window(expected), index), DSDatabase::kOk);
        EXPECT_EQ(index, expected);
    }
    EXPECT_EQ(ModesByIndex(), (std::vector<ModeID>{6, 9}));
    ASSERT_EQ(db_->GetGroupName(9, 19, name, order), DSDatabase::kOk);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(order, kOrderNotSet);
    EXPECT_EQ(Windows(9, 19), (std::vector<uint32_t>{0, 1, 2}));
    // Two modes with one group each, the six letters of the only name, and three windows.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 2 * (kModeCharge + kGroupCharge) + 6 + 3 * kWindowCharge);
}

TEST_F(ModeTest, CurrentValuesAreStoredAsGiven) {
    ModeID mode = 7;
    // With nothing set the query fails and still clears its answer, which the preset of 7 makes
    // visible.
    EXPECT_EQ(db_->GetCurrentMode(mode), DSDatabase::kNotFound);
    EXPECT_EQ(mode, 0);
    // Mode 9 is created only further down; the setter does not look whether the mode exists.
    EXPECT_EQ(db_->SetCurrentMode(9), DSDatabase::kOk);
    EXPECT_EQ(db_->GetCurrentMode(mode), DSDatabase::kOk);
    EXPECT_EQ(mode, 9);

    ASSERT_EQ(db_->SetModeName(9, Text("Nine"), 0, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetGroupName(9, 2, Text("G"), 0), DSDatabase::kOk);
    GroupID group = 7;
    // Only the mode has to exist here. The group id is kept unchecked, so a reader of the current
    // group must be ready for an id without a group.
    EXPECT_EQ(db_->SetCurrentGroup(9, 17), DSDatabase::kOk) << "a group that does not exist";
    EXPECT_EQ(db_->GetCurrentGroup(9, group), DSDatabase::kOk);
    EXPECT_EQ(group, 17);

    uint16_t window = 7;
    AddWindows(9, 2, {1, 2, 3});
    EXPECT_EQ(db_->GetCurrentWindow(9, 2, window), DSDatabase::kNotFound);
    EXPECT_EQ(window, 0);
    // The group holds three windows, yet 25 is accepted and given back; the value is not held
    // against the window count.
    EXPECT_EQ(db_->SetCurrentWindow(9, 2, 25), DSDatabase::kOk);
    EXPECT_EQ(db_->GetCurrentWindow(9, 2, window), DSDatabase::kOk);
    EXPECT_EQ(window, 25);
    // A deletion does not adjust the current window either, although the windows behind the index
    // have moved.
    db_->DeleteWindow(9, 2, 0);
    EXPECT_EQ(db_->GetCurrentWindow(9, 2, window), DSDatabase::kOk);
    EXPECT_EQ(window, 25);
    // Storing kNoWindow is the way to clear the choice: the query then answers as if none had ever
    // been set.
    EXPECT_EQ(db_->SetCurrentWindow(9, 2, kNoWindow), DSDatabase::kOk);
    EXPECT_EQ(db_->GetCurrentWindow(9, 2, window), DSDatabase::kNotFound);

    // Deleting the current mode leaves it current; only deleting all forgets it.
    db_->DeleteMode(9);
    EXPECT_EQ(db_->GetCurrentMode(mode), DSDatabase::kOk);
    EXPECT_EQ(mode, 9);
    db_->DeleteAllModes();
    EXPECT_EQ(db_->GetCurrentMode(mode), DSDatabase::kNotFound);
    // The modes, groups, windows and names have all given their charge back.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
}

// Windows form a dense list: a deletion moves the last window into the gap.
TEST_F(ModeTest, WindowDeletionMovesTheLast) {
    struct Case {
        int16_t index;
        std::vector<uint32_t> left;
    };
    // Starting from 1, 2, 3, deleting index 0 brings window 3 to the front and leaves 3, 2.
    // Deleting index 2 removes the last window, so nothing moves. Indexes 3 and -1 lie outside the
    // list and change nothing.
    for (const Case& c : {Case{0, {3, 2}}, Case{1, {1, 3}}, Case{2, {1, 2}}, Case{3, {1, 2, 3}}, Case{-1, {1, 2, 3}}}) {
        SCOPED_TRACE(::testing::Message() << "delete " << c.index);
        // Each case starts from a fresh group, because the one before may have removed or
        // reordered windows.
        db_->DeleteAllModes();
        AddWindows(0, 0, {1, 2, 3});
        // The group has to be saved first: Saved is then 1, and the check below can see whether
        // the deletion cleared it.
        ASSERT_EQ(db_->SaveGroup(0, 0), DSDatabase::kOk);
        const int32_t counter = DataStoreProbe::SizeCounter(*db_);
        db_->DeleteWindow(0, 0, c.index);
        EXPECT_EQ(Windows(0, 0), c.left);
        const bool deleted = c.left.size() < 3;
        EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter - (deleted ? kWindowCharge : 0));
        EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 0, 0)->Saved, deleted ? 0 : 1);
    }
    // The last case above deletes nothing, so the group still holds 1, 2, 3. Index 3 is therefore
    // one past the end, and index 1 holds Window(2). Reordering the cases would break these lines.
    DSWindow window = Window(9);
    EXPECT_EQ(db_->GetWindow(0, 0, 3, window), DSDatabase::kNotFound);
    EXPECT_TRUE(SameWindow(window, DSWindow{}));
    ASSERT_EQ(db_->GetWindow(0, 0, 1, window), DSDatabase::kOk);
    EXPECT_TRUE(SameWindow(window, Window(2)));
}

TEST_F(ModeTest, TheThirtyFirstWindowIsRefused) {
    // Fills the group to its limit, checking that each window lands directly behind the one before
    // it.
    for (uint32_t i = 0; i < kMaxGroupWindows; ++i) {
        uint16_t index = 0;
        ASSERT_EQ(db_->AddWindow(4, 4, Window(i), index), DSDatabase::kOk);
        ASSERT_EQ(index, i);
    }
    // Saved goes to 1 here, so the check after the refused window can show that a refusal does not
    // mark the group as changed.
    ASSERT_EQ(db_->SaveGroup(4, 4), DSDatabase::kOk);
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);
    uint16_t index = 77;
    EXPECT_EQ(db_->AddWindow(4, 4, Window(99), index), DSDatabase::kGroupFull);
    // A full group clears the index, whereas a refused mode or group id, as in the status cases
    // above, leaves it as it was.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
    EXPECT_EQ(Windows(4, 4).size(), static_cast<size_t>(kMaxGroupWindows));
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 4, 4)->Saved, 1);

    // Adding and deleting a window leaves the counter where it was.
    db_->DeleteWindow(4, 4, 5);
    ASSERT_EQ(db_->AddWindow(4, 4, Window(99), index), DSDatabase::kOk);
    // The deletion moved the last window into place 5, so the free place is at the end and the new
    // window takes it.
    EXPECT_EQ(index, kMaxGroupWindows - 1);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
}

// A mode record is written at every named change, and the one it replaces is
// erased; a group record only when the group is saved and has changed.
TEST_F(ModeTest, WhatEachChangeWrites) {
    // The last argument is the write flag. With 0 the name is kept in memory alone, and the offset
    // of -1 says that the mode has no record.
    ASSERT_EQ(db_->SetModeName(2, Text("Fishing"), 3, 0), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::ModeEntry(*db_, 2)->RecordOffset, -1) << "without the write flag";
    // Name and order are the same as before, but the mode has no record yet, so this call still
    // writes one.
    ASSERT_EQ(db_->SetModeName(2, Text("Fishing"), 3, 1), DSDatabase::kOk);
    const int32_t first = DataStoreProbe::ModeEntry(*db_, 2)->RecordOffset;
    EXPECT_TRUE(StoredAt(first));
    ASSERT_EQ(db_->SetModeName(2, Text("Cruising"), 3, 1), DSDatabase::kOk);
    // The new record goes to another place in the log, the old one is erased, and the space it
    // leaves is a reason to wake compaction.
    EXPECT_NE(DataStoreProbe::ModeEntry(*db_, 2)->RecordOffset, first);
    EXPECT_FALSE(StoredAt(first));
    EXPECT_TRUE(CompactionWoken());

    struct Step {
        const char* change;
        std::function<void(DSDatabase&)> run;
        bool writes;
    };
    // The steps share group 5 of mode 2 and build on each other, so their order matters: "another
    // name" is a change only after "G" was set, and the deletion removes the window added just
    // before it. The last two steps write nothing on saving, because the current window and group
    // are kept in the mode directory and not in the group's record.
    const std::vector<Step> steps = {
        {"a new group", [](DSDatabase& db) { ASSERT_EQ(db.SetGroupName(2, 5, Text("G"), 1), DSDatabase::kOk); }, true},
        {"nothing", [](DSDatabase&) {}, false},
        {"the same name and order",
         [](DSDatabase& db) { ASSERT_EQ(db.SetGroupName(2, 5, Text("G"), 1), DSDatabase::kOk); }, false},
        {"another name", [](DSDatabase& db) { ASSERT_EQ(db.SetGroupName(2, 5, Text("H"), 1), DSDatabase::kOk); }, true},
        {"another order", [](DSDatabase& db) { ASSERT_EQ(db.SetGroupName(2, 5, Text("H"), 2), DSDatabase::kOk); },
         true},
        {"a window added",
         [](DSDatabase& db) {
             uint16_t index = 0;
             ASSERT_EQ(db.AddWindow(2, 5, Window(1), index), DSDatabase::kOk);
         },
         true},
        {"a window deleted", [](DSDatabase& db) { db.DeleteWindow(2, 5, 0); }, true},
        {"the current window", [](DSDatabase& db) { ASSERT_EQ(db.SetCurrentWindow(2, 5, 3), DSDatabase::kOk); }, false},
        {"the current group", [](DSDatabase& db) { ASSERT_EQ(db.SetCurrentGroup(2, 5), DSDatabase::kOk); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Before the first step the group does not exist, so -1 stands for having no record.
        const int32_t before = DataStoreProbe::GroupEntry(*db_, 2, 5) == nullptr ? -1 : DataStoreProbe::GroupEntry(*db_, 2, 5)->RecordOffset;
        step.run(*db_);
        // SaveGroup answers kOk whether or not it had anything to write, so only the record's
        // offset tells the two apart.
        ASSERT_EQ(db_->SaveGroup(2, 5), DSDatabase::kOk);
        const int32_t after = DataStoreProbe::GroupEntry(*db_, 2, 5)->RecordOffset;
        EXPECT_EQ(after != before, step.writes);
        EXPECT_TRUE(StoredAt(after));
        // The earlier record must be gone if the step led to a new one and still be there if not.
        // For the first step there is none, and -1 has to count as not stored.
        EXPECT_EQ(StoredAt(before), !step.writes && before != -1);
        EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 2, 5)->Saved, 1);
    }
}

TEST_F(ModeTest, DeletionsEraseTheirRecordsAtOnce) {
    ASSERT_EQ(db_->SetModeName(1, Text("One"), 0, 1), DSDatabase::kOk);
    std::vector<int32_t> groups;
    for (GroupID group : {3, 8}) {
        AddWindows(1, group, {1, 2});
        ASSERT_EQ(db_->SaveGroup(1, group), DSDatabase::kOk);
        // The offsets are noted now, because the entries that hold them disappear with the
        // deletions below.
        groups.push_back(DataStoreProbe::GroupEntry(*db_, 1, group)->RecordOffset);
    }
    const int32_t mode = DataStoreProbe::ModeEntry(*db_, 1)->RecordOffset;
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);
    const int32_t directory = DataStoreProbe::ModeDirectoryRecordOffset(*db_);

    db_->DeleteGroup(1, 8);
    EXPECT_FALSE(StoredAt(groups[1]));
    EXPECT_TRUE(StoredAt(groups[0]));
    // Mode 4 does not exist, and deleting it must pass without effect.
    db_->DeleteMode(4);
    // Deleting a mode takes its groups along: the record of group 3 goes together with the mode's
    // own.
    db_->DeleteMode(1);
    EXPECT_FALSE(StoredAt(mode));
    EXPECT_FALSE(StoredAt(groups[0]));
    EXPECT_TRUE(StoredAt(directory)) << "the directory changes only when it is written";
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    db_->DeleteAllModes();
    // Only deleting all modes erases the directory record as well and sets its offset back to -1.
    EXPECT_FALSE(StoredAt(directory));
    EXPECT_EQ(DataStoreProbe::ModeDirectoryRecordOffset(*db_), -1);
}

// A full log refuses the record: a group stays unsaved until a later save
// finds room; a mode keeps its new name in memory and its old record.
TEST_F(ModeTest, FullLog) {
    AddWindows(0, 1, {5});
    // The window was added while there was still room; only the saving below meets the full log.
    FillLog();
    EXPECT_EQ(db_->SaveGroup(0, 1), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 0, 1)->Saved, 0);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 0, 1)->RecordOffset, -1);
    EXPECT_EQ(db_->WriteModeDirectory(), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::ModeDirectoryRecordOffset(*db_), -1);
    // Compaction gives the fillers' pages back.
    while (!db_->Store().CompactStep(nullptr)) {
    }
    // The failed save left Saved at 0, and that is why this one still has something to write.
    EXPECT_EQ(db_->SaveGroup(0, 1), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 0, 1)->Saved, 1);

    ASSERT_EQ(db_->SetModeName(0, Text("Old"), 1, 1), DSDatabase::kOk);
    const int32_t stored = DataStoreProbe::ModeEntry(*db_, 0)->RecordOffset;
    FillLog();
    // Here kNoRoom does not mean that nothing happened: name and order have changed in memory
    // while the log still holds "Old". At the size limit, tested below, the same status leaves the
    // name as it was.
    EXPECT_EQ(db_->SetModeName(0, Text("New"), 2, 1), DSDatabase::kNoRoom);
    CellString name;
    uint16_t order = 0;
    ASSERT_EQ(db_->GetModeName(0, name, order), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("New")));
    EXPECT_EQ(order, 2);
    EXPECT_EQ(DataStoreProbe::ModeEntry(*db_, 0)->RecordOffset, stored);
    EXPECT_TRUE(StoredAt(stored));
}

// The mode tier of the size counter: names, modes, groups and windows are
// refused past 585,728 with nothing changed, while a shorter name always fits.
TEST_F(ModeTest, SizeCounterLimitOfModes) {
    ASSERT_EQ(db_->SetModeName(3, Text("abcd"), 0, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetGroupName(3, 0, Text("abcd"), 0), DSDatabase::kOk);
    ChargeTo(kUserDataSizeLimit);
    // The rest up to the mode tier's limit, less two cells, in a mode name.
    ASSERT_EQ(db_->SetModeName(14, testing::Cells(kModeSizeLimit - 2 - DataStoreProbe::SizeCounter(*db_) - kModeCharge), 0, 0),
              DSDatabase::kOk);
    ASSERT_EQ(DataStoreProbe::SizeCounter(*db_), kModeSizeLimit - 2);

    // Going from four letters to seven costs 3 with only 2 left, so both names are refused and the
    // old ones stay.
    EXPECT_EQ(db_->SetModeName(3, Text("abcdefg"), 0, 1), DSDatabase::kNoRoom);
    EXPECT_EQ(db_->SetGroupName(3, 0, Text("abcdefg"), 0), DSDatabase::kNoRoom);
    CellString name;
    uint16_t order = 0;
    ASSERT_EQ(db_->GetModeName(3, name, order), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("abcd")));
    ASSERT_EQ(db_->GetGroupName(3, 0, name, order), DSDatabase::kOk);
    EXPECT_TRUE(CellStringEqual(name, Text("abcd")));
    uint16_t index = 0;
    EXPECT_EQ(db_->AddWindow(3, 0, Window(1), index), DSDatabase::kNoRoom);
    // An empty name is free, but the new mode itself is charged, and that alone is more than the 2
    // left. The same holds for the new group and the new window.
    EXPECT_EQ(db_->SetModeName(4, Text(""), 0, 1), DSDatabase::kNoRoom);
    EXPECT_EQ(db_->SetGroupName(3, 1, Text(""), 0), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kModeSizeLimit - 2);
    EXPECT_EQ(ModesByIndex(), (std::vector<ModeID>{3, 14}));

    // Six letters in place of four use up the last 2, which shows that the limit itself may still
    // be reached.
    EXPECT_EQ(db_->SetModeName(3, Text("abcdef"), 0, 1), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kModeSizeLimit);

    // Settings of the highest tier take the counter past the mode limit; a
    // shorter name is still taken.
    MemoryStream bytes;
    testing::Fill(bytes, testing::Bytes(100, 0x33));
    // An option is let past the limit at which the modes stop, so the two names below are
    // shortened while the counter is already above it.
    ASSERT_EQ(db_->SetOptionItem(1, 0, bytes), DSDatabase::kOk);
    EXPECT_EQ(db_->SetGroupName(3, 0, Text("ab"), 0), DSDatabase::kOk);
    EXPECT_EQ(db_->SetModeName(3, Text("a"), 0, 1), DSDatabase::kOk);
    // The group name shrinks from "abcd" to "ab" and gives back 2; the mode name shrinks from
    // "abcdef" to "a" and gives back 5.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kModeSizeLimit + 2 * kOptionCharge + 100 - 2 - 5);
}

// Adds a comparison of two databases entry by entry, used to hold a database loaded from the log
// against the one that wrote it.
class ModeRestartTest : public ModeTest {
protected:
    void ExpectSameModes(const DSDatabase& a, const DSDatabase& b) {
        // Walks the whole range of ids instead of the lists of either side, so an entry that only
        // one database has is noticed.
        for (ModeID m = 0; m < kMaxModes; ++m) {
            SCOPED_TRACE(::testing::Message() << "mode " << m);
            const DSMode* x = DataStoreProbe::ModeEntry(a, m);
            const DSMode* y = DataStoreProbe::ModeEntry(b, m);
            // This must be an ASSERT: with just one pointer null, going on would dereference it.
            ASSERT_EQ(x == nullptr, y == nullptr);
            if (x == nullptr) {
                continue;
            }
            EXPECT_EQ(x->OrderIndex, y->OrderIndex);
            EXPECT_EQ(x->CurrentGroup, y->CurrentGroup);
            EXPECT_TRUE(CellStringEqual(x->ModeName, y->ModeName));
            EXPECT_EQ(x->ModeOrder, y->ModeOrder);
            // Equal offsets show that the loaded entry points at the very record the writer left,
            // and not at an older or rewritten one.
            EXPECT_EQ(x->RecordOffset, y->RecordOffset);
            for (GroupID g = 0; g < kMaxModeGroups; ++g) {
                SCOPED_TRACE(::testing::Message() << "group " << g);
                const DSGroup* p = DataStoreProbe::GroupEntry(a, m, g);
                const DSGroup* q = DataStoreProbe::GroupEntry(b, m, g);
                ASSERT_EQ(p == nullptr, q == nullptr);
                if (p == nullptr) {
                    continue;
                }
                EXPECT_EQ(p->OrderIndex, q->OrderIndex);
                EXPECT_EQ(p->CurrentWindow, q->CurrentWindow);
                EXPECT_TRUE(CellStringEqual(p->GroupName, q->GroupName));
                EXPECT_EQ(p->GroupOrder, q->GroupOrder);
                EXPECT_EQ(p->RecordOffset, q->RecordOffset);
                EXPECT_EQ(p->Saved, q->Saved);
                // The loop below indexes both window lists with one count, so unequal counts have
                // to stop the comparison here.
                ASSERT_EQ(p->NumWindows, q->NumWindows);
                for (int32_t w = 0; w < p->NumWindows; ++w) {
                    EXPECT_TRUE(SameWindow(*p->Windows[w], *q->Windows[w])) << "window " << w;
                }
            }
        }
        EXPECT_EQ(DataStoreProbe::ModeDirectoryRecordOffset(a), DataStoreProbe::ModeDirectoryRecordOffset(b));
        EXPECT_EQ(DataStoreProbe::SizeCounter(a), DataStoreProbe::SizeCounter(b));
    }
};

TEST_F(ModeRestartTest, ModesGroupsWindowsAndTheDirectoryComeBack) {
    // Uses the lowest and the highest mode id, and gives each mode a name of another length: 1, 7
    // and 15 cells.
    for (ModeID mode : {0, 6, 14}) {
        ASSERT_EQ(db_->SetModeName(mode, testing::Cells(mode + 1), static_cast<uint16_t>(mode * 100), 1),
                  DSDatabase::kOk);
        for (GroupID group = 0; group < mode + 2; ++group) {
            // Stepping by 3 through 20 group ids scatters them without hitting one twice. Mode 14
            // gets 16 groups, among them 39 % 20 = 19, which is made its current group below.
            // Group 0 has an empty name.
            ASSERT_EQ(db_->SetGroupName(mode, group * 3 % kMaxModeGroups, testing::Cells(group), 7), DSDatabase::kOk);
        }
    }
    // Mode 9 has no record of its own: it comes back through its group.
    AddWindows(9, 2, {11, 12, 13, 14});
    // Leaves 11, 14, 13, so the restart has to keep an order that the deletion changed.
    db_->DeleteWindow(9, 2, 1);
    AddWindows(6, 3, {21, 22});
    ASSERT_EQ(db_->SetCurrentMode(6), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentGroup(6, 3), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentWindow(6, 3, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentGroup(14, 19), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentWindow(9, 2, 2), DSDatabase::kOk);
    for (ModeID mode : {0, 6, 9, 14}) {
        for (GroupID group = 0; group < kMaxModeGroups; ++group) {
            // Most modes have only some of the groups, and SaveGroup would answer an error for the
            // others.
            if (DataStoreProbe::GroupEntry(*db_, mode, group) != nullptr) {
                ASSERT_EQ(db_->SaveGroup(mode, group), DSDatabase::kOk);
            }
        }
    }
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);

    // Loads the same log twice, so a first load that altered the log would show in the second
    // comparison.
    for (int32_t start = 0; start < 2; ++start) {
        SCOPED_TRACE(::testing::Message() << "start " << start + 1);
        // The writing database stays as it is, because the comparison needs both sides at once.
        auto reopened = std::make_unique<DSDatabase>();
        ASSERT_EQ(reopened->Load(LogPath()), UserDataStore::kOpenOk);
        ExpectSameModes(*db_, *reopened);
        ModeID current = -1;
        ASSERT_EQ(reopened->GetCurrentMode(current), DSDatabase::kOk);
        EXPECT_EQ(current, 6);
    }
    CellString name = Text("x");
    uint16_t order = 0;
    ASSERT_EQ(db_->GetModeName(9, name, order), DSDatabase::kOk);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(order, kOrderNotSet);
}

// What was not saved is lost; what the directory names comes back, as an
// empty entry when it was deleted after the directory was written.
TEST_F(ModeRestartTest, UnsavedChangesAreLostAndTheDirectoryBringsBackWhatItNames) {
    ASSERT_EQ(db_->SetModeName(1, Text("One"), 1, 1), DSDatabase::kOk);
    AddWindows(1, 4, {1, 2});
    ASSERT_EQ(db_->SaveGroup(1, 4), DSDatabase::kOk);
    ASSERT_EQ(db_->SetModeName(2, Text("Two"), 2, 1), DSDatabase::kOk);
    AddWindows(2, 0, {7});
    ASSERT_EQ(db_->SaveGroup(2, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetCurrentWindow(2, 0, 0), DSDatabase::kOk);
    // The directory now names modes 1 and 2, with group 4 and group 0. Everything after this line
    // changes the database but not the directory.
    ASSERT_EQ(db_->WriteModeDirectory(), DSDatabase::kOk);

    // Window 3 and the new name belong to a saved group but are not saved themselves, and group 6
    // has neither a record nor a place in the directory.
    AddWindows(1, 4, {3});
    ASSERT_EQ(db_->SetGroupName(1, 4, Text("Renamed"), 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetGroupName(1, 6, Text("Never saved"), 0), DSDatabase::kOk);
    // The current group is kept in the directory, so set after the directory was written it is
    // lost too.
    ASSERT_EQ(db_->SetCurrentGroup(1, 4), DSDatabase::kOk);
    db_->DeleteMode(2);

    Reopen();
    EXPECT_EQ(Windows(1, 4), (std::vector<uint32_t>{1, 2}));
    CellString name;
    uint16_t order = 0;
    ASSERT_EQ(db_->GetGroupName(1, 4, name, order), DSDatabase::kOk);
    // AddWindows made the group without a name and that is how it was saved; the later name never
    // reached the log.
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 1, 6), nullptr);
    GroupID group = 0;
    EXPECT_EQ(db_->GetCurrentGroup(1, group), DSDatabase::kNotFound);
    // Mode 2 and its group were deleted with their records; the directory
    // still names them.
    ASSERT_EQ(db_->GetModeName(2, name, order), DSDatabase::kOk);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(order, kOrderNotSet);
    EXPECT_EQ(Windows(2, 0), std::vector<uint32_t>{});
    // Its current window names a window the group no longer holds.
    EXPECT_EQ(DataStoreProbe::GroupEntry(*db_, 2, 0)->CurrentWindow, kNoWindow);
    // Both modes and their two groups are charged, also the emptied ones. Beyond that there are
    // the three letters of "One" and the two saved windows of group 4.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 2 * (kModeCharge + kGroupCharge) + 3 + 2 * kWindowCharge);
}

TEST_F(ModeRestartTest, OfTwoGroupOrDirectoryRecordsTheLaterWins) {
    UserDataStore& store = db_->Store();
    DSGroup group;
    group.GroupName = Text("Old");
    int32_t old_group = -1;
    // Writes straight to the store, past the database, whose own saving would erase the older
    // record. This leaves two records for the same mode and group in the log.
    ASSERT_EQ(WriteGroupRecord(store, 3, 7, group, old_group), UserDataStore::kAppendOk);
    group.GroupName = Text("New");
    group.GroupOrder = 12;
    // The count and the filled places have to agree, so the loop below creates one window for each
    // of the five.
    group.NumWindows = 5;
    for (int32_t i = 0; i < 5; ++i) {
        group.Windows[i] = CountedNew<DSWindow>(Window(static_cast<uint32_t>(i)));
    }
    int32_t new_group = -1;
    ASSERT_EQ(WriteGroupRecord(store, 3, 7, group, new_group), UserDataStore::kAppendOk);

    ModeDirectory directory;
    directory.CurrentMode = 3;
    directory.NumModes = 1;
    directory.Modes[0].Mode = 3;
    directory.Modes[0].NumGroups = 1;
    directory.Modes[0].CurrentGroup = 7;
    // The pair is the group id and its current window.
    directory.Modes[0].Groups[0] = {7, 0};
    int32_t old_directory = -1;
    ASSERT_EQ(WriteModeDirectoryRecord(store, directory, old_directory), UserDataStore::kAppendOk);
    // Window 4 is the last of the group's five, so the index is valid and is kept on loading.
    directory.Modes[0].Groups[0].CurrentWindow = 4;
    int32_t new_directory = -1;
    ASSERT_EQ(WriteModeDirectoryRecord(store, directory, new_directory), UserDataStore::kAppendOk);
    // A directory naming a mode outside the table is ignored.
    directory.Modes[0].Mode = 15;
    int32_t bad_directory = -1;
    ASSERT_EQ(WriteModeDirectoryRecord(store, directory, bad_directory), UserDataStore::kAppendOk);

    Reopen();
    // Without group 7 there would be no entry to refer to, so the checks below rest on the group
    // having been loaded.
    const DSGroup& g = *DataStoreProbe::GroupEntry(*db_, 3, 7);
    EXPECT_TRUE(CellStringEqual(g.GroupName, Text("New")));
    EXPECT_EQ(g.GroupOrder, 12);
    EXPECT_EQ(g.RecordOffset, new_group);
    // A group loaded from its record counts as saved, so a SaveGroup without a change would have
    // nothing to write.
    EXPECT_EQ(g.Saved, 1);
    EXPECT_EQ(g.CurrentWindow, 4);
    EXPECT_EQ(Windows(3, 7), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // The last directory in the log is the one with mode 15, so the offset must be that of the
    // valid one before it.
    EXPECT_EQ(DataStoreProbe::ModeDirectoryRecordOffset(*db_), new_directory);
    // Loading erases the records that a later one replaced.
    for (int32_t offset : {old_group, old_directory}) {
        EXPECT_FALSE(StoredAt(offset)) << offset;
    }
    // The ignored directory is skipped but not erased, so it still takes up its place in the log.
    for (int32_t offset : {new_group, new_directory, bad_directory}) {
        EXPECT_TRUE(StoredAt(offset)) << offset;
    }
    // The mode has no name, so the 3 is for the letters of "New" alone; the name it replaced is
    // not charged.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kModeCharge + kGroupCharge + 3 + 5 * kWindowCharge);
    // The two records erased on loading leave space to reclaim, so the load itself wakes
    // compaction.
    EXPECT_TRUE(CompactionWoken());
}

}  // namespace
}  // namespace qp
