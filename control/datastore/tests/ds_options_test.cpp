/*
 * Exercises the option tables of the data store: numbered options, each with a row of item slots
 * holding bytes. Writes go through SetOptionItem and change memory; SaveOptions then appends a
 * record to the log, and Reopen starts a database again from that log. The tests check both sides
 * of this, reading bytes back through the database calls and looking at slot flags, record offsets
 * and the size counter through DataStoreProbe. The counter expectations share one rule: a
 * kOptionCharge for the option, another for each slot, and one per byte held. The last test uses
 * that arithmetic to bring the database to an exact limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::Text;

// A free function rather than a fixture method, so that the case tables, whose lambdas are handed
// just a DSDatabase, can call it too.
uint32_t SetItem(DSDatabase& db, int32_t option_id, int16_t item, const Bytes& bytes) {
    MemoryStream data;
    testing::Fill(data, bytes);
    return db.SetOptionItem(option_id, item, data);
}

// Adds short forms of the option calls to the database fixture, which supplies the open database
// in db_.
class OptionTest : public testing::DatabaseTest {
protected:
    uint32_t Set(int32_t option_id, int16_t item, const Bytes& bytes) { return SetItem(*db_, option_id, item, bytes); }

    // The item's bytes; empty when it cannot be read.
    Bytes Get(int32_t option_id, int16_t item) {
        MemoryStream out;
        // A failed read and an item without bytes look the same to the caller, so tests that care
        // about the status call GetOptionItem themselves.
        if (db_->GetOptionItem(option_id, item, out) != DSDatabase::kOk) {
            return {};
        }
        // A successful read hands back a stream rewound to its start and sized exactly to the
        // item, with no spare capacity.
        EXPECT_EQ(out.ReadPosition(), 0);
        EXPECT_EQ(out.Capacity(), out.WritePosition());
        return testing::Content(out);
    }

    // Gives ListByIndex both directions of the mapping, index to id and id to index, so that the
    // listing can be checked against its inverse.
    std::vector<uint32_t> OptionsByIndex() {
        uint16_t count = 0;
        EXPECT_EQ(db_->GetNumOptions(count), DSDatabase::kOk);
        return testing::ListByIndex<uint32_t>(
            count, [&](int16_t i, uint32_t& id) { return db_->GetOptionID(i, id); },
            [&](uint32_t id, uint16_t& index) { return db_->GetOptionIndex(static_cast<int32_t>(id), index); });
    }

    // The option must exist, since OptionEntry gives nullptr for an absent one and the result is
    // used unchecked. The item must lie within the slots already made.
    const DSOptionItem& Item(int32_t option_id, int16_t item) { return DataStoreProbe::OptionEntry(*db_, option_id)->Items[item]; }
};

// Valid option ids run from 0 to 199 and items from 0 to 14. The status numbers differ by call: an
// unknown option is 3 when setting, 1 when saving and 2 when reading.
TEST_F(OptionTest, Statuses) {
    ASSERT_EQ(Set(5, 2, {1, 2, 3}), DSDatabase::kOk);
    // An id travels as its low 16 bits and comes back sign-extended.
    MemoryStream wire;
    // 40000 does not fit a signed 16-bit value, so it reads back as 40000 - 65536 = -25536. Both
    // forms of the id have to be refused.
    WriteEnumU16(wire, 40000);
    int32_t wire_id = 0;
    ReadEnumU16(wire, wire_id);
    ASSERT_EQ(wire_id, -25536);
    struct Case {
        const char* call;
        std::function<uint32_t(DSDatabase&)> run;
        uint32_t status;
    };
    // Option 5 was written at item 2 and so has slots 0 to 2: item 1 exists but is empty, and item
    // 3 is the first past the end. With id 200 and item 15 both out of range, the answer is 3,
    // which shows that the option is checked before the item.
    const std::vector<Case> cases = {
        {"set id 200", [](DSDatabase& db) { return SetItem(db, 200, 0, {1}); }, 3},
        {"set id -1", [](DSDatabase& db) { return SetItem(db, -1, 0, {1}); }, 3},
        {"set id 40000", [](DSDatabase& db) { return SetItem(db, 40000, 0, {1}); }, 3},
        {"set id 40000 from the wire", [&](DSDatabase& db) { return SetItem(db, wire_id, 0, {1}); }, 3},
        {"set item 15", [](DSDatabase& db) { return SetItem(db, 5, 15, {1}); }, 4},
        {"set item -1", [](DSDatabase& db) { return SetItem(db, 5, -1, {1}); }, 4},
        {"set id 200, item 15", [](DSDatabase& db) { return SetItem(db, 200, 15, {1}); }, 3},
        {"save absent option", [](DSDatabase& db) { return db.SaveOptions(6, 0); }, 1},
        {"save id 200", [](DSDatabase& db) { return db.SaveOptions(200, 0); }, 1},
        {"save an empty item", [](DSDatabase& db) { return db.SaveOptions(5, 1); }, 2},
        {"save item 3 of 3", [](DSDatabase& db) { return db.SaveOptions(5, 3); }, 2},
        {"save item 15", [](DSDatabase& db) { return db.SaveOptions(5, 15); }, 2},
        {"save item -1", [](DSDatabase& db) { return db.SaveOptions(5, -1); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(*db_), c.status);
    }
    // None of the refused writes may leave an option entry behind.
    EXPECT_EQ(OptionsByIndex(), std::vector<uint32_t>{5});

    struct Read {
        int32_t option_id;
        int16_t item;
        uint32_t status;
    };
    for (const Read& r : {Read{6, 0, 2}, Read{200, 0, 2}, Read{-25536, 0, 2}, Read{5, 0, 3}, Read{5, 3, 3},
                          Read{5, 15, 3}, Read{5, -1, 3}}) {
        SCOPED_TRACE(::testing::Message() << "get " << r.option_id << " item " << r.item);
        MemoryStream out;
        // The stream starts with bytes in it to prove that a failed read empties it instead of
        // leaving old content for the caller to take as the item.
        testing::Fill(out, {9, 9, 9});
        EXPECT_EQ(db_->GetOptionItem(r.option_id, r.item, out), r.status);
        EXPECT_EQ(out.Capacity(), 0);
        EXPECT_EQ(out.WritePosition(), 0);
    }
    // The outputs are preset to 9 because a failed lookup is expected to overwrite them with 0.
    uint16_t value = 9;
    EXPECT_EQ(db_->GetOptionIndex(6, value), DSDatabase::kNotFound);
    EXPECT_EQ(value, 0);
    uint32_t id = 9;
    EXPECT_EQ(db_->GetOptionID(1, id), DSDatabase::kNotFound);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(db_->GetOptionID(-1, id), DSDatabase::kNotFound);
    value = 9;
    // Counting the items of an absent option is not an error: it succeeds with 0, whereas asking
    // for that option's index gives kNotFound.
    EXPECT_EQ(db_->GetNumOptionItems(6, value), DSDatabase::kOk);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(db_->GetNumOptionItems(5, value), DSDatabase::kOk);
    EXPECT_EQ(value, 3);
}

// The order of the listing comes from the ids, not from the order of writing, so an index is valid
// only until an option with a lower id is added or removed.
TEST_F(OptionTest, OptionsAreListedByAscendingId) {
    for (int32_t id : {120, 3, 50, 199, 0}) {
        ASSERT_EQ(Set(id, 0, {static_cast<uint8_t>(id)}), DSDatabase::kOk);
    }
    EXPECT_EQ(OptionsByIndex(), (std::vector<uint32_t>{0, 3, 50, 120, 199}));
    db_->DeleteOptions(3);
    // Deleting an absent option, or an id past the table, changes nothing.
    db_->DeleteOptions(4);
    db_->DeleteOptions(200);
    EXPECT_EQ(OptionsByIndex(), (std::vector<uint32_t>{0, 50, 120, 199}));
    EXPECT_EQ(Get(120, 0), Bytes{120});
}

// Writing item 3 of a new option makes slots 0 to 3. The slots in between count as items and are
// charged, yet reading one fails as if it had no number.
TEST_F(OptionTest, ItemsUpToTheOneSetAreMadeEmpty) {
    ASSERT_EQ(Set(7, 3, {1, 2}), DSDatabase::kOk);
    uint16_t count = 0;
    ASSERT_EQ(db_->GetNumOptionItems(7, count), DSDatabase::kOk);
    EXPECT_EQ(count, 4);
    MemoryStream out;
    EXPECT_EQ(db_->GetOptionItem(7, 1, out), DSDatabase::kBadNumber);
    EXPECT_EQ(Get(7, 3), (Bytes{1, 2}));
    // One charge for the option and four for slots 0 to 3, plus the 2 bytes of item 3.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kOptionCharge + 4 * kOptionCharge + 2);
    // An item number beyond the count adds the slots between.
    ASSERT_EQ(Set(7, 5, {3}), DSDatabase::kOk);
    ASSERT_EQ(db_->GetNumOptionItems(7, count), DSDatabase::kOk);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Get(7, 3), (Bytes{1, 2}));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kOptionCharge + 6 * kOptionCharge + 3);
    // A lower item fills a slot without adding any.
    ASSERT_EQ(Set(7, 0, {4, 4, 4}), DSDatabase::kOk);
    // The slot count stays at 6. The bytes are now 3 in item 0, 2 in item 3 and 1 in item 5, which
    // makes 6.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kOptionCharge + 6 * kOptionCharge + 6);
}

// An item never shrinks: fewer bytes replace its first bytes and the tail
// stays, with no change of charge; more bytes make it longer.
TEST_F(OptionTest, WritesOfOtherLengths) {
    struct Case {
        Bytes write;
        Bytes held;
    };
    ASSERT_EQ(Set(9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), DSDatabase::kOk);
    const int32_t base = kOptionCharge * 2;
    // The cases build on each other, each starting from the bytes the one before left. After the
    // ten bytes 0 to 9, writing 20 to 23 leaves 4 to 9 as the tail, and the empty write then
    // changes nothing.
    for (const Case& c :
         {Case{{20, 21, 22, 23}, {20, 21, 22, 23, 4, 5, 6, 7, 8, 9}}, Case{{}, {20, 21, 22, 23, 4, 5, 6, 7, 8, 9}},
          Case{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
          Case{{7}, {7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}) {
        SCOPED_TRACE(::testing::Message() << c.write.size() << " bytes");
        ASSERT_EQ(Set(9, 0, c.write), DSDatabase::kOk);
        EXPECT_EQ(Get(9, 0), c.held);
        EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), base + static_cast<int32_t>(c.held.size()));
        EXPECT_EQ(Item(9, 0).Saved, 0);
    }
}

// Follows one item through its Saved flag and record offset: a write that changes nothing keeps
// both, while a changed item gets a new record and its old one is dropped.
TEST_F(OptionTest, SavingWritesChangedItemsOnly) {
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(Set(44, 1, ten), DSDatabase::kOk);
    EXPECT_EQ(Item(44, 1).RecordOffset, -1) << "setting writes nothing";
    ASSERT_EQ(db_->SaveOptions(44, 1), DSDatabase::kOk);
    const int32_t first = Item(44, 1).RecordOffset;
    EXPECT_TRUE(StoredAt(first));
    EXPECT_EQ(Item(44, 1).Saved, 1);

    // The record: id, item number, size and the bytes.
    int32_t type = 0;
    int32_t length = 0;
    ASSERT_EQ(db_->Store().ReadRecord(first, type, length), UserDataStore::kRecordValid);
    EXPECT_EQ(type, kOptionItemRecord);
    // Three 16-bit fields, low byte first, come before the bytes: option 44, item 1, size 10.
    Bytes expected = {44, 0, 1, 0, 10, 0};
    expected.insert(expected.end(), ten.begin(), ten.end());
    EXPECT_EQ(testing::StreamData(db_->Store(), length), expected);
    db_->Store().ReleaseRecord();

    // The same bytes again leave the item saved.
    ASSERT_EQ(Set(44, 1, ten), DSDatabase::kOk);
    EXPECT_EQ(Item(44, 1).Saved, 1);
    ASSERT_EQ(db_->SaveOptions(44, 1), DSDatabase::kOk);
    EXPECT_EQ(Item(44, 1).RecordOffset, first);

    // These three bytes equal the first three already held, and the tail stays, so the content is
    // still 0 to 9. The shorter length alone is enough to mark the item unsaved and make the next
    // save write a new record.
    ASSERT_EQ(Set(44, 1, {0, 1, 2}), DSDatabase::kOk);
    EXPECT_EQ(Item(44, 1).Saved, 0);
    ASSERT_EQ(db_->SaveOptions(44, 1), DSDatabase::kOk);
    // The old record goes once the new one is in place, and the space it leaves is what wakes
    // compaction.
    EXPECT_NE(Item(44, 1).RecordOffset, first);
    EXPECT_FALSE(StoredAt(first));
    EXPECT_TRUE(CompactionWoken());
}

TEST_F(OptionTest, SavingToAFullLogOrTooLargeAnItemFails) {
    ASSERT_EQ(Set(1, 0, {1}), DSDatabase::kOk);
    ASSERT_EQ(db_->SaveOptions(1, 0), DSDatabase::kOk);
    const int32_t stored = Item(1, 0).RecordOffset;

    // More than one record holds.
    MemoryStream large;
    // The item alone takes the full data length of a record, so the id, item number and size in
    // front of it push it past the limit. Setting it still works, as memory is not bound by the
    // record size.
    large.Reserve(kRecordMaxDataLength);
    large.SetWritePosition(kRecordMaxDataLength);
    ASSERT_EQ(db_->SetOptionItem(2, 0, large), DSDatabase::kOk);
    EXPECT_EQ(db_->SaveOptions(2, 0), DSDatabase::kOptionLogFull);
    EXPECT_EQ(Item(2, 0).Saved, 0);
    EXPECT_EQ(Item(2, 0).RecordOffset, -1);

    FillLog();
    ASSERT_EQ(Set(1, 0, {2}), DSDatabase::kOk);
    EXPECT_EQ(db_->SaveOptions(1, 0), DSDatabase::kOptionLogFull);
    EXPECT_EQ(Item(1, 0).Saved, 0);
    // A failed save must not give up the record it was meant to replace. The log keeps the old
    // value 1 while memory already holds 2, and the item stays unsaved so that a later save can
    // try again.
    EXPECT_EQ(Item(1, 0).RecordOffset, stored);
    EXPECT_TRUE(StoredAt(stored));
    EXPECT_EQ(Get(1, 0), Bytes{2});
}

// Deleting an option gives back exactly what its items were charged, empty
// slots included.
TEST_F(OptionTest, DeletingGivesBackTheWholeCharge) {
    struct Write {
        int16_t item;
        Bytes bytes;
    };
    // In the fourth case, item 9 brings the option to ten slots, and the one-byte write to item 2
    // does not shorten its five bytes. With two bytes in item 0 the charge is 11 * kOptionCharge +
    // 7, all of which must come back.
    const std::vector<std::vector<Write>> cases = {
        {{0, {1}}},
        {{3, {1, 2, 3}}},
        {{14, {}}},
        {{2, {1, 2, 3, 4, 5}}, {2, {9}}, {0, {7, 7}}, {9, {}}},
        {{1, {1}}, {1, {1, 2, 3, 4, 5, 6}}, {4, {1, 2}}},
    };
    // Another option stays in place so that the counter starts above zero; a deletion that simply
    // cleared the counter would be noticed.
    ASSERT_EQ(Set(100, 0, {5}), DSDatabase::kOk);
    const int32_t before = DataStoreProbe::SizeCounter(*db_);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        for (const Write& w : cases[i]) {
            ASSERT_EQ(Set(60, w.item, w.bytes), DSDatabase::kOk);
        }
        // Saves the first item written, so deletion is tried on saved options as well. The third
        // case has no bytes there, and saving an empty item answers 2.
        ASSERT_EQ(db_->SaveOptions(60, cases[i][0].item), cases[i][0].bytes.empty() ? 2u : 0u);
        EXPECT_GT(DataStoreProbe::SizeCounter(*db_), before);
        db_->DeleteOptions(60);
        EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), before);
        EXPECT_EQ(DataStoreProbe::OptionEntry(*db_, 60), nullptr);
    }
}

// Options 85 and 86 and their records survive the bulk deletion, but each can still be deleted by
// its own id.
TEST_F(OptionTest, DeletingAllKeepsOptions85And86) {
    std::vector<int32_t> records;
    for (int32_t id : {84, 85, 86, 87, 3}) {
        ASSERT_EQ(Set(id, 0, {0}), DSDatabase::kOk);
        ASSERT_EQ(db_->SaveOptions(id, 0), DSDatabase::kOk);
        records.push_back(Item(id, 0).RecordOffset);
    }
    db_->DeleteAllOptions();
    EXPECT_EQ(OptionsByIndex(), (std::vector<uint32_t>{85, 86}));
    // Each of the two remaining options costs one charge for itself, one for its single slot and
    // one byte.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 2 * (2 * kOptionCharge + 1));
    const std::vector<bool> kept = {false, true, true, false, false};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(StoredAt(records[i]), kept[i]) << "record " << i;
    }
    db_->DeleteOptions(86);
    db_->DeleteAllOptions();
    EXPECT_EQ(OptionsByIndex(), std::vector<uint32_t>{85});
    db_->DeleteOptions(85);
    db_->DeleteAllOptions();
    EXPECT_EQ(OptionsByIndex(), std::vector<uint32_t>{});
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), 0);
}

TEST_F(OptionTest, Option85AsksForEveryFamilyToBeReset) {
    struct Case {
        int32_t option_id;
        int16_t item;
        Bytes bytes;
        uint16_t bits;
    };
    // The order matters, because the bits stay set once raised: the writes that must not raise
    // them come first. Two bytes or none to option 85 do nothing, and neither does one byte to
    // option 86; one byte to option 85 sets the low seven bits, even at item 2.
    for (const Case& c : {Case{85, 0, {0, 1}, 0}, Case{86, 0, {1}, 0}, Case{85, 0, {}, 0}, Case{85, 2, {1}, 127},
                          Case{85, 0, {1}, 127}, Case{85, 0, {0}, 127}}) {
        SCOPED_TRACE(::testing::Message() << "option " << c.option_id << " item " << c.item);
        ASSERT_EQ(Set(c.option_id, c.item, c.bytes), DSDatabase::kOk);
        EXPECT_EQ(DataStoreProbe::FamilyResetBits(*db_), c.bits) << "bits are never cleared while running";
    }
}

TEST_F(OptionTest, SavedItemsComeBackAtTheNextStart) {
    ASSERT_EQ(Set(17, 0, {1, 2, 3}), DSDatabase::kOk);
    ASSERT_EQ(Set(17, 4, {4}), DSDatabase::kOk);
    ASSERT_EQ(Set(31, 0, {9, 9}), DSDatabase::kOk);
    ASSERT_EQ(Set(46, 2, {5, 5, 5, 5}), DSDatabase::kOk);
    for (const auto& [id, item] : std::vector<std::pair<int32_t, int16_t>>{{17, 0}, {17, 4}, {31, 0}, {46, 2}}) {
        ASSERT_EQ(db_->SaveOptions(id, item), DSDatabase::kOk);
    }
    // Taken before the deletion, since the entry that holds the offset goes with the option.
    const int32_t deleted = Item(46, 2).RecordOffset;
    db_->DeleteOptions(46);
    // These three writes are not saved, so the restart must lose them: option 31 returns to its
    // saved bytes with a single item, and option 120 is gone.
    ASSERT_EQ(Set(31, 0, {8}), DSDatabase::kOk);
    ASSERT_EQ(Set(31, 1, {8}), DSDatabase::kOk);
    ASSERT_EQ(Set(120, 0, {1}), DSDatabase::kOk);
    const int32_t offsets[] = {Item(17, 0).RecordOffset, Item(17, 4).RecordOffset, Item(31, 0).RecordOffset};

    Reopen();
    EXPECT_EQ(OptionsByIndex(), (std::vector<uint32_t>{17, 31}));
    EXPECT_EQ(Get(17, 0), (Bytes{1, 2, 3}));
    EXPECT_EQ(Get(17, 4), Bytes{4});
    EXPECT_EQ(Get(31, 0), (Bytes{9, 9}));
    uint16_t count = 0;
    ASSERT_EQ(db_->GetNumOptionItems(17, count), DSDatabase::kOk);
    EXPECT_EQ(count, 5);
    ASSERT_EQ(db_->GetNumOptionItems(31, count), DSDatabase::kOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Item(17, 0).RecordOffset, offsets[0]);
    EXPECT_EQ(Item(17, 4).RecordOffset, offsets[1]);
    EXPECT_EQ(Item(31, 0).RecordOffset, offsets[2]);
    EXPECT_EQ(Item(17, 0).Saved, 1);
    // Slot 1 was never written. Replaying item 4 made it as a filler, so it has no record and does
    // not count as saved.
    EXPECT_EQ(Item(17, 1).Saved, 0);
    EXPECT_FALSE(StoredAt(deleted));
    // Option 17 has five slots and 3 + 1 bytes, hence 6 charges and 4; option 31 has one slot and
    // 2 bytes. Replay has to charge just as the original writes did.
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), (kOptionCharge * 6 + 4) + (kOptionCharge * 2 + 2));
    EXPECT_EQ(db_->SaveOptions(17, 0), DSDatabase::kOk);
    EXPECT_EQ(Item(17, 0).RecordOffset, offsets[0]) << "a replayed item is saved";
}

// Writes records straight to the store, past the database, to produce a log that its own calls
// would not leave: two live records of one item, and records with ids outside the tables.
TEST_F(OptionTest, OfTwoRecordsOfOneItemTheLaterWins) {
    DSOptionItem item;
    const Bytes old_bytes = {1, 2, 3};
    ASSERT_TRUE(ByteBlockFromData(item.Data, old_bytes.data(), 3));
    item.Size = 3;
    int32_t old_record = -1;
    ASSERT_EQ(WriteOptionItemRecord(db_->Store(), 12, 2, item, old_record), UserDataStore::kAppendOk);
    const Bytes new_bytes = {7, 8, 9};
    ASSERT_TRUE(ByteBlockFromData(item.Data, new_bytes.data(), 3));
    int32_t new_record = -1;
    ASSERT_EQ(WriteOptionItemRecord(db_->Store(), 12, 2, item, new_record), UserDataStore::kAppendOk);
    int32_t outside = -1;
    ASSERT_EQ(WriteOptionItemRecord(db_->Store(), 200, 0, item, outside), UserDataStore::kAppendOk);
    // The same variable takes both offsets, so the check after the restart concerns this record,
    // the one with item 15. Replay passes over such records without making an option or removing
    // them from the log.
    ASSERT_EQ(WriteOptionItemRecord(db_->Store(), 12, 15, item, outside), UserDataStore::kAppendOk);

    Reopen();
    EXPECT_EQ(OptionsByIndex(), std::vector<uint32_t>{12});
    EXPECT_EQ(Get(12, 2), new_bytes);
    EXPECT_EQ(Item(12, 2).RecordOffset, new_record);
    EXPECT_FALSE(StoredAt(old_record));
    EXPECT_TRUE(StoredAt(outside));
    EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), kOptionCharge * 4 + 3);
}

// The highest tier of the size counter: options and categories can still grow
// when user data and modes have reached their limits, up to 589,824 exactly.
TEST_F(OptionTest, SettingsReachTheirLimitExactly) {
    // One addition to try at the limit, with the exact amount it adds to the counter. A wrong
    // charge here makes the filler miss its mark.
    struct Case {
        const char* name;
        int32_t charge;
        std::function<uint32_t(DSDatabase&)> add;
        // What is there afterwards: 1 when the addition was made.
        std::function<int32_t(DSDatabase&)> made;
    };
    const std::vector<Case> cases = {
        {"option", 2 * kOptionCharge + 3,
         [](DSDatabase& db) {
             return SetItem(db, 7, 0, {1, 2, 3});
         },
         [](DSDatabase& db) { return DataStoreProbe::OptionEntry(db, 7) != nullptr ? 1 : 0; }},
        {"option item bytes", 5, [](DSDatabase& db) { return SetItem(db, 199, 0, Bytes(10, 1)); },
         [](DSDatabase& db) { return DataStoreProbe::OptionEntry(db, 199)->Items[0].Size == 10 ? 1 : 0; }},
        {"major category", kMajorCategoryCharge + 4,
         [](DSDatabase& db) { return db.AddMajorCategory(Text("Land"), 1, 0); },
         [](DSDatabase& db) { return static_cast<int32_t>(DataStoreProbe::Categories(db).Count()); }},
        {"mode", kModeCharge, [](DSDatabase& db) { return db.SetModeName(0, Text(""), 0, 1); },
         [](DSDatabase& db) { return DataStoreProbe::ModeEntry(db, 0) != nullptr ? 1 : 0; }},
        {"window", kWindowCharge,
         [](DSDatabase& db) {
             uint16_t index = 0;
             return db.AddWindow(1, 1, DSWindow{}, index);
         },
         [](DSDatabase& db) { return static_cast<int32_t>(DataStoreProbe::GroupEntry(db, 1, 1)->NumWindows); }},
    };
    for (const Case& c : cases) {
        // With 0 the addition lands exactly on the limit and must succeed; with 1 it would end one
        // byte above and must be refused.
        for (int32_t beyond : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << beyond << " byte beyond the limit");
            Reopen();
            db_->DeleteAllRoutes();
            db_->DeleteAllOptions();
            db_->DeleteAllModes();
            db_->DeleteAllCategories();
            // The window case needs an existing group to add to. It is made before the counter is
            // measured, so its charge is already included.
            ASSERT_EQ(db_->SetGroupName(1, 1, Text(""), 0), DSDatabase::kOk);
            ChargeTo(kUserDataSizeLimit);
            // Modes and windows stop at a lower tier than options and categories. The tier is
            // picked by the case's name, so renaming a case can change the limit it is tested
            // against.
            const int32_t limit =
                std::string(c.name) == "mode" || std::string(c.name) == "window" ? kModeSizeLimit : kSettingsSizeLimit;
            // Option 199 holds five bytes and takes the rest up to the limit
            // in item 1.
            ASSERT_EQ(Set(199, 0, {0, 0, 0, 0, 0}), DSDatabase::kOk);
            // The filler goes into a new slot, whose own charge is taken off here. For the item
            // that grows from 5 to 10 bytes, the counter must stand at the limit - 5, or at the
            // limit - 4 for the run that goes beyond.
            const int32_t filler = limit - c.charge + beyond - DataStoreProbe::SizeCounter(*db_) - kOptionCharge;
            ASSERT_GE(filler, 0);
            MemoryStream bytes;
            // Reserve is given a 16-bit size, so the counter must already be within 65,535 bytes
            // of the target; ChargeTo brings it close first.
            bytes.Reserve(static_cast<uint16_t>(filler));
            bytes.SetWritePosition(filler);
            ASSERT_EQ(db_->SetOptionItem(199, 1, bytes), DSDatabase::kOk);
            const int32_t counter = DataStoreProbe::SizeCounter(*db_);
            ASSERT_EQ(counter, limit - c.charge + beyond);
            const uint32_t status = c.add(*db_);
            if (beyond == 0) {
                EXPECT_EQ(status, DSDatabase::kOk);
                EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), limit);
                EXPECT_EQ(c.made(*db_), 1);
            } else {
                EXPECT_EQ(status, DSDatabase::kNoRoom);
                // A refused addition leaves no trace: the counter keeps its value and nothing is
                // made, not even in part.
                EXPECT_EQ(DataStoreProbe::SizeCounter(*db_), counter);
                EXPECT_EQ(c.made(*db_), 0);
            }
        }
    }
}

}  // namespace
}  // namespace qp
