/*
 * Pins down the stored form of the option 4 and 18 records, and what a read gives when the item is
 * missing or short or there is no data store. A test that needs a store creates a FakeOptionItems
 * first, passes a record through the host functions and then compares the fake's raw bytes by key.
 * One test creates none and so sees the answers of a host without a data store.
 */
#include "control/runtime/time/time_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/tests/fake_option_items.h"

namespace qp {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::FakeOptionItems;

constexpr MessageAddress kThisHost{};
// The 7 turns up as the first part of the fake's keys, as in {7, 4, 0}; kThisHost gives 0 there.
constexpr MessageAddress kUnit{{7, 77}, {0, 0}};

TEST(Option4Record, AMissingRecordGivesTheDefaultsAndStoresThem) {
    FakeOptionItems store;
    Option4Record record;
    record.values = {9, 9, 9, 9, 9, 9};
    ReadOption4Record(kUnit, record);
    EXPECT_EQ(record.values, (std::array<int32_t, 6>{0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(store.items.count({7, 4, 0}), 1u) << "stored with the unit's data store";
    Bytes expected(32, 0);
    expected[10] = 1;
    EXPECT_EQ((store.items[{7, 4, 0}]), expected);

    // The first read stored the defaults, so this one finds an item and the count of writes stays
    // at 1.
    ReadOption4Record(kUnit, record);
    EXPECT_EQ(store.writes, 1) << "a stored record is not written again";
}

TEST(Option4Record, ValuesAreSixteenBitsWidenedWithTheirSign) {
    FakeOptionItems store;
    Option4Record written;
    // Covers the sign and both limits: -32768 is stored as 00 80 and comes back negative because
    // the 16 bits are widened with their sign.
    written.values = {2, -1, 3, 0x7FFF, -32768, 6};
    EXPECT_EQ(WriteOption4Record(kThisHost, written), 0);
    const Bytes& bytes = store.items.at({0, 4, 0});
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
              (Bytes{0x02, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x06, 0x00}));
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), Bytes(20, 0));
    Option4Record read;
    ReadOption4Record(kThisHost, read);
    EXPECT_EQ(read, written);
}

TEST(Option4Record, AShortItemKeepsTheDefaultsOfWhatItLacks) {
    FakeOptionItems store;
    // Five bytes hold two whole values and half of a third. The lone 05 is not used, so the third
    // value stays 0.
    store.items[{0, 4, 0}] = Bytes{0x02, 0x00, 0xFE, 0xFF, 0x05};
    Option4Record record;
    ReadOption4Record(kThisHost, record);
    EXPECT_EQ(record.values, (std::array<int32_t, 6>{2, -2, 0, 0, 0, 1}));
    EXPECT_EQ(store.writes, 0);
}

TEST(Option4Record, WithoutADataStoreTheDefaultsStand) {
    Option4Record record;
    record.values = {5, 5, 5, 5, 5, 5};
    ReadOption4Record(kThisHost, record);
    EXPECT_EQ(record, Option4Record{});
    EXPECT_EQ(WriteOption4Record(kThisHost, record), 10000) << "as a host without a data store answers";
}

TEST(Option18Record, IsTwoSixteenBitValues) {
    FakeOptionItems store;
    Option18Record record;
    record.values = {7, -2};
    EXPECT_EQ(WriteOption18Record(kUnit, record), 0);
    EXPECT_EQ((store.items[{7, 18, 0}]), (Bytes{0x07, 0x00, 0xFE, 0xFF}));
    MemoryStream s;
    WriteOption18(s, record);
    s.SetReadPosition(0);
    Option18Record back;
    ReadOption18(s, back);
    EXPECT_EQ(back, record);
}

}  // namespace
}  // namespace qp
