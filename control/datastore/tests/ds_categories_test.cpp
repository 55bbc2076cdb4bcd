/*
 * Checks the category tree of a data store: its order, its flags, what it costs in the size
 * counter and when a save writes it to the log. A test changes the tree through db_, then compares
 * the text lines from Tree(), so that order, nesting and flags are checked together.
 * DataStoreProbe supplies the size counter, the saved mark and the offset of the stored record.
 * Tests about persistence save, call Reopen() and look at the tree that the log gives back.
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

using testing::Escaped;
using testing::Text;

// Flags as "drawn present searchable", e.g. "110".
std::string FlagText(const DSCategoryFlags& flags) {
    // A flag has to be 0 or 1 to come out as its digit. The sums are ints, and a braced list of
    // chars accepts no narrowing, hence the casts.
    return {static_cast<char>('0' + flags.DrawCategory), static_cast<char>('0' + flags.CategoryPresent),
            static_cast<char>('0' + flags.CategorySearchable)};
}

// Adds readers that turn names and flags into text. They return values, and gtest's ASSERT macros
// work only in functions returning void, so a bad status is reported with EXPECT and the reader
// carries on.
class CategoryTest : public testing::DatabaseTest {
protected:
    // Every category in index order: "name flags" for a major, "  name flags"
    // for each of its minors.
    std::vector<std::string> Tree() {
        std::vector<std::string> lines;
        uint16_t majors = 0;
        EXPECT_EQ(db_->GetNumMajorCategories(majors), DSDatabase::kOk);
        for (int16_t i = 0; i < majors; ++i) {
            CellString major;
            DSCategoryFlags flags;
            EXPECT_EQ(db_->GetMajorCategoryByIndex(i, major, flags), DSDatabase::kOk);
            lines.push_back(Escaped(major) + " " + FlagText(flags));
            uint16_t minors = 0;
            // Minors are reached through the major's name, so the name just returned by index must
            // also work as a key. Land with the minor Forest gives "Land 110", then "  Forest
            // 110".
            EXPECT_EQ(db_->GetNumMinorCategories(major, minors), DSDatabase::kOk);
            for (int16_t j = 0; j < minors; ++j) {
                CellString minor;
                EXPECT_EQ(db_->GetMinorCategoryByIndex(major, j, minor, flags), DSDatabase::kOk);
                lines.push_back("  " + Escaped(minor) + " " + FlagText(flags));
            }
        }
        return lines;
    }

    std::string MinorFlags(const char* major, const char* minor) {
        DSCategoryFlags flags;
        EXPECT_EQ(db_->GetMinorCategory(Text(major), Text(minor), flags), DSDatabase::kOk);
        return FlagText(flags);
    }

    std::string MajorFlags(const char* major) {
        DSCategoryFlags flags;
        EXPECT_EQ(db_->GetMajorCategory(Text(major), flags), DSDatabase::kOk);
        return FlagText(flags);
    }
};

TEST_F(CategoryTest, AnEmptyTree) {
    // The results start with values the calls must replace: 9 has to become 0, "left" empty and
    // 111 has to become 000, even though nothing is found.
    uint16_t count = 9;
    EXPECT_EQ(db_->GetNumMajorCategories(count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
    CellString name = Text("left");
    DSCategoryFlags flags{1, 1, 1};
    EXPECT_EQ(db_->GetMajorCategoryByIndex(0, name, flags), DSDatabase::kNotFound);
    EXPECT_EQ(CellStringLength(name), 0);
    EXPECT_EQ(FlagText(flags), "000");
    flags = {1, 1, 1};
    EXPECT_EQ(db_->GetMajorCategory(Text("Land"), flags), DSDatabase::kNotFound);
    EXPECT_EQ(FlagText(flags), "000");
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
}

// Names are ordered by their cells exactly: character set, then code, a proper
// prefix first; letter case is not folded. Majors and the minors of a major
// alike.
TEST_F(CategoryTest, NamesAreOrderedCellByCell) {
    // The listed strings are compared with Escaped() output, so they have to be spelled the way it
    // writes them.
    struct Case {
        std::vector<const char*> added;
        std::vector<const char*> listed;
    };
    // In the fourth case |1|A comes last although A has a lower code than z, because the set is
    // compared first; 0xC4 follows z (0x7A), which a comparison as signed bytes would reverse. In
    // the last case adding B again succeeds and leaves one B.
    for (const Case& c :
         {Case{{"B", "A", "C"}, {"A", "B", "C"}}, Case{{"Roads", "Road", "Ro"}, {"Ro", "Road", "Roads"}},
          Case{{"water", "Water", "WATER"}, {"WATER", "Water", "water"}},
          Case{{"|1|A", "z", "\xC4"}, {"z", "\xC4", "|1|A"}}, Case{{"B", "A", "B"}, {"A", "B"}}}) {
        SCOPED_TRACE(c.listed.front());
        // The minors pass of the previous case leaves its major behind, which would show up in
        // this listing.
        db_->DeleteAllCategories();
        std::vector<std::string> majors;
        for (const char* name : c.added) {
            ASSERT_EQ(db_->AddMajorCategory(Text(name), 1, 0), DSDatabase::kOk);
        }
        for (const char* name : c.listed) {
            majors.push_back(std::string(name) + " 110");
        }
        EXPECT_EQ(Tree(), majors);

        db_->DeleteAllCategories();
        // The first add below creates |2|M itself, so it heads the expected list though no call
        // adds it as a major.
        std::vector<std::string> minors = {"|2|M 110"};
        for (const char* name : c.added) {
            ASSERT_EQ(db_->AddMinorCategory(Text("|2|M"), Text(name), 1, 0), DSDatabase::kOk);
        }
        for (const char* name : c.listed) {
            minors.push_back(std::string("  ") + name + " 110");
        }
        EXPECT_EQ(Tree(), minors);
    }
}

TEST_F(CategoryTest, AddsCreateWhatIsMissing) {
    // Each call creates what it names, the drawn setters included. The drawn 0 for Track lands on
    // the minor alone, so Rail is 110, while Buoy's searchable 1 also reaches Sea, giving 111.
    ASSERT_EQ(db_->AddMinorCategory(Text("Land"), Text("Forest"), 1, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Buoy"), 1, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMajorCategoryDrawn(Text("Air"), 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMinorCategoryDrawn(Text("Rail"), Text("Track"), 0), DSDatabase::kOk);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Air 010", "Land 110", "  Forest 110", "Rail 110", "  Track 010",
                                                "Sea 111", "  Buoy 111"}));
    // A category costs a fixed charge plus one per cell of its name. The majors Air, Land, Rail
    // and Sea add 3 + 4 + 4 + 3, the minors Forest, Buoy and Track 6 + 4 + 5.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 4 * kMajorCategoryCharge + 3 + 4 + 4 + 3 + 3 * kMinorCategoryCharge + 6 + 4 + 5);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 0);
}

TEST_F(CategoryTest, LookupStatuses) {
    ASSERT_EQ(db_->AddMinorCategory(Text("Land"), Text("Forest"), 1, 0), DSDatabase::kOk);
    DSCategoryFlags flags{1, 1, 1};
    // An unknown major gives kNotFound, a known major without the minor kNoSuchMinor. Both lookups
    // by name clear the flags.
    EXPECT_EQ(db_->GetMinorCategory(Text("Sea"), Text("Forest"), flags), DSDatabase::kNotFound);
    EXPECT_EQ(FlagText(flags), "000");
    flags = {1, 1, 1};
    EXPECT_EQ(db_->GetMinorCategory(Text("Land"), Text("Field"), flags), DSDatabase::kNoSuchMinor);
    EXPECT_EQ(FlagText(flags), "000");

    CellString name = Text("left");
    flags = {1, 1, 1};
    // Unlike the lookup by name above, this one does not clear its results for an unknown major,
    // so the status has to be checked before they are used.
    EXPECT_EQ(db_->GetMinorCategoryByIndex(Text("Sea"), 0, name, flags), DSDatabase::kNotFound);
    EXPECT_TRUE(CellStringEqual(name, Text("left"))) << "an unknown major leaves the results";
    EXPECT_EQ(FlagText(flags), "111");
    // Land has one minor and the tree one major, so 0 is the only valid index for both; 1 is just
    // past the end and -1 below it.
    for (int16_t index : {1, -1}) {
        name = Text("left");
        flags = {1, 1, 1};
        EXPECT_EQ(db_->GetMinorCategoryByIndex(Text("Land"), index, name, flags), DSDatabase::kNoSuchMinor);
        EXPECT_EQ(CellStringLength(name), 0);
        EXPECT_EQ(FlagText(flags), "000");
        name = Text("left");
        EXPECT_EQ(db_->GetMajorCategoryByIndex(index, name, flags), DSDatabase::kNotFound);
        EXPECT_EQ(CellStringLength(name), 0);
    }
    // Counting the minors of an unknown major is no error, so a count of 0 does not tell whether
    // the major exists.
    uint16_t count = 9;
    EXPECT_EQ(db_->GetNumMinorCategories(Text("Sea"), count), DSDatabase::kOk);
    EXPECT_EQ(count, 0);
}

// The category scan: between two clears a minor is searchable when any add
// said so, and a major is present and searchable when it or any of its minors
// is.
TEST_F(CategoryTest, ScansCollectFlagsBetweenClears) {
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Buoy"), 1, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Buoy"), 1, 0), DSDatabase::kOk);
    EXPECT_EQ(MinorFlags("Sea", "Buoy"), "111");

    // Clearing drops present and searchable on majors and minors but keeps the drawn flag, so 111
    // becomes 100.
    db_->ClearCategoriesPresent();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Sea 100", "  Buoy 100"}));
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Buoy"), 1, 0), DSDatabase::kOk);
    EXPECT_EQ(MinorFlags("Sea", "Buoy"), "110");
    EXPECT_EQ(MajorFlags("Sea"), "110");
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Light"), 1, 1), DSDatabase::kOk);
    EXPECT_EQ(MajorFlags("Sea"), "111");
    EXPECT_EQ(MinorFlags("Sea", "Buoy"), "110");

    // An add with present 0 clears the minor's present flag and starts its
    // collection afresh; a major's flags are only ever set by adds.
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Light"), 0, 0), DSDatabase::kOk);
    // Only present fell; searchable still shows the 1 of the earlier add. The next add replaces it
    // with its own 0 instead of combining the two, hence 110.
    EXPECT_EQ(MinorFlags("Sea", "Light"), "101");
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Light"), 1, 0), DSDatabase::kOk);
    EXPECT_EQ(MinorFlags("Sea", "Light"), "110");
    // Zeros in an add do not lower a major's flags, so 111 stays. After the clear, an add of 0 and
    // 1 raises searchable alone, giving 101.
    ASSERT_EQ(db_->AddMajorCategory(Text("Sea"), 0, 0), DSDatabase::kOk);
    EXPECT_EQ(MajorFlags("Sea"), "111");
    db_->ClearCategoriesPresent();
    ASSERT_EQ(db_->AddMajorCategory(Text("Sea"), 0, 1), DSDatabase::kOk);
    EXPECT_EQ(MajorFlags("Sea"), "101");
    // A new major is present whatever the add says.
    ASSERT_EQ(db_->AddMajorCategory(Text("Land"), 0, 0), DSDatabase::kOk);
    EXPECT_EQ(MajorFlags("Land"), "110");
}

TEST_F(CategoryTest, DeletionsGiveBackTheirCharges) {
    // Brings the tree to the same contents from each state below. Adding what exists charges
    // nothing, so it can run over a partly filled tree.
    const auto fill = [this] {
        ASSERT_EQ(db_->AddMinorCategory(Text("Land"), Text("Forest"), 1, 0), DSDatabase::kOk);
        ASSERT_EQ(db_->AddMinorCategory(Text("Land"), Text("Field"), 1, 0), DSDatabase::kOk);
        ASSERT_EQ(db_->AddMajorCategory(Text("Sea"), 1, 0), DSDatabase::kOk);
    };
    fill();
    const int32_t full = DataStoreProbe::SizeCounter(*db_);
    // 7 is Land 4 plus Sea 3; 11 is Forest 6 plus Field 5.
    EXPECT_EQ(full, 2 * kMajorCategoryCharge + 7 + 2 * kMinorCategoryCharge + 11);

    db_->DeleteMinorCategory(Text("Land"), Text("Forest"));
    db_->DeleteMinorCategory(Text("Land"), Text("Field"));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Land 110", "Sea 110"})) << "a major without minors stays";
    fill();
    // Had the deletions kept the charges, the refill would end above full by two minor charges and
    // 11.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), full);
    db_->DeleteMajorCategory(Text("Land"));
    EXPECT_EQ(Tree(), std::vector<std::string>{"Sea 110"});
    fill();
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), full);
    db_->DeleteAllCategories();
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
    fill();
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), full);

    // Saving sets the mark to 1, so a deletion that counted as a change would show. The misses are
    // an unknown major, an unknown minor of a known major and a minor of an unknown major.
    ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
    db_->DeleteMajorCategory(Text("Air"));
    db_->DeleteMinorCategory(Text("Land"), Text("Meadow"));
    db_->DeleteMinorCategory(Text("Air"), Text("Field"));
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1) << "deleting what is not there changes nothing";
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), full);
}

TEST_F(CategoryTest, TheSizeCounterLimitsTheTree) {
    ASSERT_EQ(db_->AddMajorCategory(Text("Sea"), 1, 0), DSDatabase::kOk);
    ChargeTo(kUserDataSizeLimit);
    // Options take the counter to the limit less a major named "Land" and 3.
    MemoryStream bytes;
    // The item costs its bytes plus two kOptionCharge, so both are taken off along with what the
    // counter holds. The room left is then kMajorCategoryCharge + 7.
    const int32_t filler = kSettingsSizeLimit - (kMajorCategoryCharge + 4) - 3 - DataStoreProbe::SizeCounter(*db_) - 2 * kOptionCharge;
    bytes.Reserve(static_cast<uint16_t>(filler));
    bytes.SetWritePosition(filler);
    ASSERT_EQ(db_->SetOptionItem(0, 0, bytes), DSDatabase::kOk);
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);

    // Landmarks has 9 cells and needs 2 more than is left. A minor under it fails too, since its
    // major cannot be created. Refused calls must leave the counter as it was.
    EXPECT_EQ(db_->AddMajorCategory(Text("Landmarks"), 1, 0), DSDatabase::kNoRoom);
    EXPECT_EQ(db_->SetMajorCategoryDrawn(Text("Landmarks"), 0), DSDatabase::kNoRoom);
    EXPECT_EQ(db_->AddMinorCategory(Text("Landmarks"), Text("A"), 1, 0), DSDatabase::kNoRoom);
    EXPECT_EQ(Tree(), std::vector<std::string>{"Sea 110"});
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);

    // The major fits, its minor does not: the major stays.
    EXPECT_EQ(db_->SetMinorCategoryDrawn(Text("Land"), Text("Forest"), 0), DSDatabase::kNoRoom);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Land 110", "Sea 110"}));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kSettingsSizeLimit - 3);
    // An empty name still costs kMinorCategoryCharge, which is more than the 3 left.
    EXPECT_EQ(db_->AddMinorCategory(Text("Sea"), Text(""), 1, 0), DSDatabase::kNoRoom);
    // Flags of what exists can always be set.
    EXPECT_EQ(db_->SetMajorCategoryDrawn(Text("Land"), 0), DSDatabase::kOk);
    EXPECT_EQ(db_->AddMajorCategory(Text("Sea"), 1, 1), DSDatabase::kOk);
}

// A save writes the tree when it has changed; the user's drawn choices are a
// change of their own.
TEST_F(CategoryTest, WhatASaveWrites) {
    // An offset of -1 stands for no stored record: saving an unchanged tree succeeds without
    // writing one.
    ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
    EXPECT_EQ(DataStoreProbe::CategoryRecordOffset(*db_), -1) << "a new tree is saved";
    ASSERT_EQ(db_->AddMinorCategory(Text("Land"), Text("Forest"), 1, 1), DSDatabase::kOk);
    // The member writes is checked twice: against the saved mark right after run, and against the
    // record's offset after the save.
    struct Step {
        const char* change;
        std::function<void(DSDatabase&)> run;
        bool writes;
    };
    // The steps share one database and depend on their order, each starting from the tree that the
    // one before it saved. The first writes the Forest added above. Setting Forest drawn to 1
    // changes nothing because the add already drew it.
    const std::vector<Step> steps = {
        {"a new tree", [](DSDatabase&) {}, true},
        {"nothing", [](DSDatabase&) {}, false},
        {"a minor drawn as it was",
         [](DSDatabase& db) { ASSERT_EQ(db.SetMinorCategoryDrawn(Text("Land"), Text("Forest"), 1), 0u); }, false},
        {"a minor's drawn flag",
         [](DSDatabase& db) { ASSERT_EQ(db.SetMinorCategoryDrawn(Text("Land"), Text("Forest"), 0), 0u); }, true},
        {"a major's drawn flag", [](DSDatabase& db) { ASSERT_EQ(db.SetMajorCategoryDrawn(Text("Land"), 0), 0u); },
         true},
        {"a scan's add of what is there",
         [](DSDatabase& db) { ASSERT_EQ(db.AddMinorCategory(Text("Land"), Text("Forest"), 1, 1), 0u); }, false},
        {"the present flags cleared", [](DSDatabase& db) { db.ClearCategoriesPresent(); }, true},
        {"a new minor", [](DSDatabase& db) { ASSERT_EQ(db.AddMinorCategory(Text("Land"), Text("A"), 1, 0), 0u); },
         true},
        {"a deleted minor", [](DSDatabase& db) { db.DeleteMinorCategory(Text("Land"), Text("A")); }, true},
        {"all deleted", [](DSDatabase& db) { db.DeleteAllCategories(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const int32_t before = DataStoreProbe::CategoryRecordOffset(*db_);
        step.run(*db_);
        EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), step.writes ? 0 : 1);
        ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
        const int32_t after = DataStoreProbe::CategoryRecordOffset(*db_);
        EXPECT_EQ(after != before, step.writes);
        // Deleting all also writes a record, for an empty tree, so even the last step needs a
        // stored offset.
        EXPECT_TRUE(StoredAt(after));
        // A written tree replaces its old record, so nothing may be stored at the old offset;
        // without a write the record must still be there.
        EXPECT_EQ(StoredAt(before), !step.writes && before != -1);
        EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
    }
}

// A tree that the log cannot take stays unsaved and the save says so.
TEST_F(CategoryTest, AFullLogLeavesTheTreeUnsaved) {
    ASSERT_EQ(db_->AddMajorCategory(Text("Land"), 1, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
    const int32_t stored = DataStoreProbe::CategoryRecordOffset(*db_);
    ASSERT_EQ(db_->SetMajorCategoryDrawn(Text("Land"), 0), DSDatabase::kOk);
    FillLog();
    EXPECT_EQ(db_->SaveCategories(), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 0);
    // The failed save keeps the earlier record and its offset, so the log still holds Land as last
    // saved.
    EXPECT_EQ(DataStoreProbe::CategoryRecordOffset(*db_), stored);
    EXPECT_TRUE(StoredAt(stored));

    // Too many names for one record.
    db_->DeleteAllCategories();
    // Compacts until the call returns true, so that the next refusal comes from the size of the
    // tree and not from a full log.
    while (!db_->Store().CompactStep(nullptr)) {
    }
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(db_->AddMajorCategory(testing::Cells(40 + i), 1, 0), DSDatabase::kOk);
    }
    EXPECT_EQ(db_->SaveCategories(), DSDatabase::kNoRoom);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 0);
}

TEST_F(CategoryTest, TheSavedTreeComesBackAtTheNextStart) {
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Buoy"), 1, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->AddMinorCategory(Text("Sea"), Text("Light"), 1, 1), DSDatabase::kOk);
    ASSERT_EQ(db_->AddMajorCategory(Text("Land"), 1, 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SetMinorCategoryDrawn(Text("Land"), Text("|1|Z"), 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
    // The user's layer choice after the save, saved again.
    ASSERT_EQ(db_->SetMajorCategoryDrawn(Text("Sea"), 0), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveCategories(), DSDatabase::kOk);
    // Taken before Air is added, so the comparison after Reopen() also shows that Air is gone.
    const std::vector<std::string> saved = Tree();
    const int32_t counter = DataStoreProbe::SizeCounter(*db_);
    const int32_t offset = DataStoreProbe::CategoryRecordOffset(*db_);
    // Changes after the last save are lost.
    ASSERT_EQ(db_->AddMajorCategory(Text("Air"), 1, 0), DSDatabase::kOk);

    Reopen();
    EXPECT_EQ(Tree(), saved);
    // Checked against literals as well, since two equal but wrong trees would pass the line above.
    // Sea is searchable through Light.
    EXPECT_EQ(saved, (std::vector<std::string>{"Land 110", "  |1|Z 010", "Sea 011", "  Buoy 110", "  Light 111"}));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
    EXPECT_EQ(DataStoreProbe::CategoryRecordOffset(*db_), offset);
}

TEST_F(CategoryTest, OfTwoCategoryRecordsTheLaterWins) {
    // The records go straight to the store, because a save through db_ would replace the first and
    // not leave two.
    CountedList<DSMajorCategory> tree;
    CountedPtr<DSMajorCategory> major = CountedNew<DSMajorCategory>();
    major->Name = Text("Sea");
    major->CategorySearchable = 1;
    CountedPtr<DSMinorCategory> minor = CountedNew<DSMinorCategory>();
    minor->Name = Text("Buoy");
    major->Minors.Append(minor.Get());
    tree.Append(major.Get());
    int32_t old_record = -1;
    ASSERT_EQ(WriteCategoryRecord(db_->Store(), tree, old_record), UserDataStore::kAppendOk);
    // The tree holds this same major object, so renaming it changes what the second record
    // contains.
    major->Name = Text("Lake");
    int32_t new_record = -1;
    ASSERT_EQ(WriteCategoryRecord(db_->Store(), tree, new_record), UserDataStore::kAppendOk);
    tree.Clear();
    major->Minors.Clear();

    Reopen();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Lake 111", "  Buoy 110"}));
    // Only the later tree is charged: Lake 4 and Buoy 4.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kMajorCategoryCharge + 4 + kMinorCategoryCharge + 4);
    EXPECT_EQ(DataStoreProbe::CategoryRecordOffset(*db_), new_record);
    EXPECT_FALSE(StoredAt(old_record));
    EXPECT_EQ(DataStoreProbe::CategoriesSaved(*db_), 1);
    // Deleting all leaves the record until the next save replaces it.
    db_->DeleteAllCategories();
    EXPECT_TRUE(StoredAt(new_record));
    Reopen();
    EXPECT_EQ(Tree().size(), 2u);
}

}  // namespace
}  // namespace qp
