// The data store module without the firmware: its database, the option items
// that the settings readers reach through DSClient, and what a client answers
// for a host that serves no data store.
#include "control/datastore/ds_module.h"

#include <gtest/gtest.h>

#include "control/datastore/ds_client.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/database_fixture.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/option_items.h"

namespace qp::testing {
namespace {

constexpr MessageAddress kThisHost{};

TEST(DSModule, LoadsAnEmptyDatabaseAndTakesEveryBlockBackAtUnload) {
    // The first client makes the runtime's process-wide directory.
    { DSClient warm_up; }
    const int32_t heap = HeapUsage();
    {
        LoadedDataStore store;
        DSClient client;
        EXPECT_TRUE(client.IsLocal());
        uint16_t number = 0;
        ASSERT_EQ(client.CreateWaypoint(Waypoint("W"), number), 0);
        MemoryStream bytes;
        testing::Fill(bytes, {1, 2});
        ASSERT_EQ(SetOptionItem(kThisHost, 3, 0, bytes), 0);
    }
    EXPECT_EQ(TheDSDatabase(), nullptr);
    EXPECT_EQ(HeapUsage(), heap);
}

// The settings readers name items as u32, which a request carries as their
// low 16 bits: item 65536 must not reach item 0.
TEST(DSModule, OptionItemsBeyondTheTablesAreAnsweredWithoutReachingAnItem) {
    LoadedDataStore store;
    MemoryStream bytes;
    testing::Fill(bytes, {7});
    ASSERT_EQ(SetOptionItem(kThisHost, 17, 0, bytes), 0);
    struct Case {
        uint32_t option_id;
        uint32_t item;
        int32_t set_status;
        int32_t get_status;
    };
    for (const Case& c : {Case{17, 65536, 4, 3}, Case{17, 15, 4, 3}, Case{65553, 0, 3, 2}, Case{200, 0, 3, 2},
                          Case{0xFFFFFFFF, 0, 3, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.option_id << "/" << c.item);
        MemoryStream other;
        testing::Fill(other, {9, 9});
        EXPECT_EQ(SetOptionItem(kThisHost, c.option_id, c.item, other), c.set_status);
        MemoryStream out;
        testing::Fill(out, {5});
        EXPECT_EQ(GetOptionItem(kThisHost, c.option_id, c.item, out), c.get_status);
        EXPECT_EQ(out.Capacity(), 0);
    }
    MemoryStream out;
    ASSERT_EQ(GetOptionItem(kThisHost, 17, 0, out), 0);
    EXPECT_EQ(Content(out), (Bytes{7}));
    EXPECT_EQ(DataStoreProbe::OptionEntry(store.Database(), 1), nullptr);
}

TEST(DSModule, WithoutADataStoreEveryCallFailsAsNoMailbox) {
    DSClient client;
    uint16_t count = 9;
    EXPECT_EQ(client.GetNumWaypoints(count), kResultNoSuchMailbox);
    EXPECT_EQ(count, 0);
    uint16_t constant = 9;
    client.GetMaxWaypoints(constant);
    EXPECT_EQ(constant, 9) << "a failed capacity query leaves its output";
    CellString name = Text("kept");
    EXPECT_EQ(client.GetDefaultRouteName(0, name), kResultNoSuchMailbox);
    EXPECT_TRUE(CellStringEqual(name, Text("kept")));
    MemoryStream out;
    EXPECT_EQ(GetOptionItem(kThisHost, 4, 0, out), kResultNoSuchMailbox);
}

}  // namespace
}  // namespace qp::testing
