// The plotter's settings records in this host's real data store: defaults
// written back when missing or short, and what is stored read as it stands.
#include "control/plotter/plot_settings.h"

#include <gtest/gtest.h>

#include <array>

#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

constexpr MessageAddress kThisHost{};

std::vector<uint8_t> Stored(int32_t option, uint32_t item) {
    MemoryStream bytes;
    // A failed read gives no bytes, so a missing record and an empty one look the same here. Going
    // past the Load functions keeps their write-back of defaults out of the check.
    if (GetOptionItem(kThisHost, static_cast<uint32_t>(option), item, bytes) != 0) {
        return {};
    }
    return std::vector<uint8_t>(bytes.Buffer(), bytes.Buffer() + bytes.WritePosition());
}

void Store(int32_t option, uint32_t item, const std::vector<uint8_t>& record) {
    MemoryStream bytes;
    for (uint8_t b : record) {
        StreamWriteU8(bytes, b);
    }
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_EQ(SetOptionItem(kThisHost, static_cast<uint32_t>(option), item, bytes), 0);
}

// In the order of the stored record, so one list of eight numbers can check both the fields and
// the bytes.
std::array<uint8_t, 8> Fields(const PlotOptions& o) {
    return {o.WaypointsOn, o.IconsOn,          o.spare,           o.GridOn,
            o.TrailsOn,    o.TrailsOnSecondCanvas, o.WaypointNamesOn, o.WaypointSymbolsOn};
}

TEST(PlotSettings, PlotOptionsOnAnEmptyStoreAreTheDefaultsAndAreStored) {
    LoadedDataStore store;
    PlotOptions options;
    // Set against the default of 0, to show that the load overwrites what the caller's record
    // held.
    options.GridOn = 1;
    PlotOptionsLoad(kThisHost, 2, options);
    EXPECT_EQ(Fields(options), (std::array<uint8_t, 8>{1, 1, 1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(Stored(kPlotOptionsOption, 2), (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 1, 1}));

    // Made lasting: a new start over the same log finds them.
    store.Start();
    EXPECT_EQ(Stored(kPlotOptionsOption, 2), (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 1, 1}));
}

TEST(PlotSettings, StoredPlotOptionsAreReadWithFlagBytesAsOne) {
    LoadedDataStore store;
    // 7 and 0x80 load as 1, but a record of full length isn't written back, so the store keeps the
    // raw bytes.
    Store(kPlotOptionsOption, 0, {0, 0, 7, 0x80, 0, 1, 0, 0});
    PlotOptions options;
    PlotOptionsLoad(kThisHost, 0, options);
    EXPECT_EQ(Fields(options), (std::array<uint8_t, 8>{0, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(Stored(kPlotOptionsOption, 0), (std::vector<uint8_t>{0, 0, 7, 0x80, 0, 1, 0, 0})) << "left as stored";

    // Cut short: what was read, then the defaults, written back whole.
    Store(kPlotOptionsOption, 1, {0, 0, 0});
    // options still holds the record read before, with 1 in GridOn and 0 in TrailsOn. Getting 0
    // and 1 shows that the five missing bytes are filled from the defaults and not from leftovers.
    PlotOptionsLoad(kThisHost, 1, options);
    EXPECT_EQ(Fields(options), (std::array<uint8_t, 8>{0, 0, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(Stored(kPlotOptionsOption, 1), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 1, 1}));

    PlotOptions saved;
    saved.GridOn = 1;
    PlotOptionsSave(kThisHost, 1, saved);
    PlotOptionsLoad(kThisHost, 1, options);
    EXPECT_EQ(options.GridOn, 1);
}

TEST(PlotSettings, WindowMapOptionsCutAfterTheirFourBytesGetTheEmptyTextAndAreWrittenBackWhole) {
    LoadedDataStore store;
    Store(kWindowMapOptionsOption, 1, {0, 1, 5, 0});
    WindowMapOptions options;
    WindowMapOptionsLoad(kThisHost, 1, options);
    EXPECT_EQ(options.MapOn, 0);
    EXPECT_EQ(options.OutlinesOn, 1);
    EXPECT_EQ(options.third, 1);
    EXPECT_EQ(options.fourth, 0);
    EXPECT_EQ(CellStringLength(options.text), 0);
    // The write-back goes out from the loaded values, so the stored 5 has become 1. The last four
    // bytes are the empty text.
    EXPECT_EQ(Stored(kWindowMapOptionsOption, 1), (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));

    WindowMapOptionsLoad(kThisHost, 0, options);
    EXPECT_EQ(options.MapOn, 1);
    EXPECT_EQ(options.OutlinesOn, 1);
    EXPECT_EQ(Stored(kWindowMapOptionsOption, 0), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));

    options.text = CellStringFromText("Bay", -1);
    options.OutlinesOn = 0;
    WindowMapOptionsSave(kThisHost, 0, options);
    // A fresh record, so that the text and the 0, which differs from the default 1, can only come
    // from the store.
    WindowMapOptions back;
    WindowMapOptionsLoad(kThisHost, 0, back);
    EXPECT_EQ(back.OutlinesOn, 0);
    EXPECT_TRUE(CellStringEqual(back.text, options.text));
}

TEST(PlotSettings, ThePlotFlagDefaultsToOne) {
    LoadedDataStore store;
    uint8_t flag = 0;
    PlotFlagOptionLoad(kThisHost, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Stored(kPlotFlagOption, 0), (std::vector<uint8_t>{1}));
    PlotFlagOptionSave(kThisHost, 0);
    // A stored 0 has to count as present; taken for missing, it would load as the default 1.
    PlotFlagOptionLoad(kThisHost, flag);
    EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace qp::testing
