// The position format settings in this host's real data store, read and
// written through DSClient.
#include <gtest/gtest.h>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/mapdb/positions/position_format_settings.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/option_items.h"

namespace qp::testing {
namespace {

constexpr MessageAddress kThisHost{};

TEST(PositionFormatSettingsInTheDataStore, MissingSettingsAreWrittenBackAndLastOnceSaved) {
    LoadedDataStore store;
    PositionFormatSettings settings;
    // A format other than the default goes in first, so the 1 expected below can only have been
    // set by the read.
    settings.Format = 12;
    GetPositionFormatSettings(kThisHost, settings);
    EXPECT_EQ(settings.Format, 1);
    const DSOption* stored = DataStoreProbe::OptionEntry(store.Database(), kPositionFormatOption);
    ASSERT_NE(stored, nullptr) << "the defaults are written back";
    // 22 bytes is the whole record in its stream form, so the complete set of defaults was stored,
    // not just the format.
    EXPECT_EQ(stored->Items[0].Size, 22);

    // These three values differ from the defaults 1, 0 and 9610, so defaults that were written
    // back again cannot pass for the saved record.
    settings.Format = 16;
    settings.DatumRow = 191;
    settings.LoranGRI = 9960;
    MemoryStream bytes;
    WritePositionFormatSettings(bytes, settings);
    ASSERT_EQ(SetOptionItem(kThisHost, kPositionFormatOption, 0, bytes), 0);
    // The save has to come before the Start below, since what is read after it is meant to be what
    // was saved.
    ASSERT_EQ(store.Database().SaveOptions(kPositionFormatOption, 0), DSDatabase::kOk);

    store.Start();
    PositionFormatSettings back;
    GetPositionFormatSettings(kThisHost, back);
    EXPECT_EQ(back.Format, 16);
    EXPECT_EQ(back.DatumRow, 191);
    EXPECT_EQ(back.LoranGRI, 9960);
}

}  // namespace
}  // namespace qp::testing
