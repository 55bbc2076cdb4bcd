// The screen options and the user's colour scheme in this host's real data
// store, read and written through DSClient.
#include <gtest/gtest.h>

#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/screen_settings.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp::test {
namespace {

const MessageAddress kLocal{};

// The data store's client makes the runtime's process-wide directory, whose
// blocks stay: the graphics fixture's check of an empty heap does not apply.
class ScreenSettingsStoreTest : public ::testing::Test {
protected:
    void TearDown() override { ResetGraphicsManager(); }

    qp::testing::LoadedDataStore store;
};

TEST_F(ScreenSettingsStoreTest, MissingOptionsAreWrittenBackAndLastOnceSaved) {
    ScreenOptions options;
    options.Contrast = 0;
    GetScreenOptions(kLocal, options);
    EXPECT_EQ(options, (ScreenOptions{5, 10, 0, 20}));
    const DSOption* stored = DataStoreProbe::OptionEntry(store.Database(), kScreenOptionsOption);
    ASSERT_NE(stored, nullptr) << "the defaults are written back";
    EXPECT_EQ(stored->Items[0].Size, kScreenOptionsItemSize);

    SetScreenOptions(kLocal, {7, 3, 2, 9});
    UserColorScheme scheme;
    GetUserColorScheme(kLocal, scheme);
    EXPECT_EQ(scheme.NumColors, 0);
    UserColorScheme many;
    many.NumColors = 5;
    for (int32_t i = 0; i < 5; ++i) {
        many.colors[i] = static_cast<uint8_t>(i + 100);
    }
    SetUserColorScheme(kLocal, many);
    // Fewer colours than the stored item holds: the count tells how many.
    SetUserColorScheme(kLocal, UserColorScheme{2, {3, 4}});
    ASSERT_EQ(store.Database().SaveAll(), DSDatabase::kOk);

    store.Start();
    GetScreenOptions(kLocal, options);
    EXPECT_EQ(options, (ScreenOptions{7, 3, 2, 9}));
    GetUserColorScheme(kLocal, scheme);
    EXPECT_EQ(scheme.NumColors, 2);
    EXPECT_EQ(scheme.colors[0], 3);
    EXPECT_EQ(scheme.colors[1], 4);
}

}  // namespace
}  // namespace qp::test
