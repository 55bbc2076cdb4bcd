// The time and units settings in this host's real data store, read and
// written through DSClient.
#include <gtest/gtest.h>

#include <vector>

#include "control/datastore/ds_client.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/time/time_settings.h"

namespace qp::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr MessageAddress kThisHost{};

// Reads through DSClient instead of ReadOption4Record, so the comparisons see the stored bytes
// themselves. The length comes from the write position that the fetch left, not from the size of
// the buffer.
Bytes StoredItem(uint32_t option) {
    DSClient client;
    MemoryStream item;
    EXPECT_EQ(client.GetOptionItem(static_cast<int32_t>(option), 0, item), 0);
    return Bytes(item.Buffer(), item.Buffer() + item.WritePosition());
}

TEST(TimeSettingsInTheDataStore, MissingSettingsAreWrittenBackAndLastOnceSaved) {
    LoadedDataStore store;
    Option4Record record;
    // Nines differ from each of the defaults, so a value that the read left alone would show.
    record.values = {9, 9, 9, 9, 9, 9};
    ReadOption4Record(kThisHost, record);
    EXPECT_EQ(record, Option4Record{});
    Bytes defaults(32, 0);
    // The sixth value defaults to 1 and a value takes two bytes, low byte first, so its low byte
    // is at 5 * 2 = 10.
    defaults[10] = 1;
    EXPECT_EQ(StoredItem(kUnitsOption), defaults);
    EXPECT_EQ(DataStoreProbe::OptionEntry(store.Database(), kUnitsOption)->Items[0].Saved, 0) << "written back, not saved";

    Option4Record changed;
    changed.values = {2, -1, 3, 0x7FFF, -32768, 6};
    ASSERT_EQ(WriteOption4Record(kThisHost, changed), 0);
    ASSERT_EQ(WriteOption18Record(kThisHost, Option18Record{{7, -2}}), 0);
    EXPECT_EQ(StoredItem(kOption18), (Bytes{0x07, 0x00, 0xFE, 0xFF}));
    DSClient client;
    ASSERT_EQ(client.SaveOptions(kUnitsOption, 0), 0);
    ASSERT_EQ(client.SaveOptions(kOption18, 0), 0);

    // Starting again drops what was held in memory alone, so the record read below comes from what
    // SaveOptions kept.
    store.Start();
    Option4Record back;
    ReadOption4Record(kThisHost, back);
    EXPECT_EQ(back, changed);
    EXPECT_EQ(StoredItem(kOption18), (Bytes{0x07, 0x00, 0xFE, 0xFF}));
}

TEST(TimeSettingsInTheDataStore, SettingsThatWereNeverSavedAreLostAtTheNextStart) {
    LoadedDataStore store;
    Option4Record changed;
    // Five of these six ones differ from the defaults. The write succeeds, but without SaveOptions
    // it does not outlast Start.
    changed.values = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(WriteOption4Record(kThisHost, changed), 0);
    store.Start();
    Option4Record back;
    ReadOption4Record(kThisHost, back);
    EXPECT_EQ(back, Option4Record{});
}

}  // namespace
}  // namespace qp::testing
