/*
 * Drives a link's icon calls against a fake control and checks two records: the calls the control
 * received and the events the link raised. Symbols cross as unit numbers, index plus 10000, and
 * are mapped back on reading. Failures are injected by naming the call that host 2 must fail.
 */
#include <gtest/gtest.h>

#include "program/link/connection.h"
#include "program/link/tests/fake_link.h"

namespace ktv::linktest {
namespace {

using IconTransfer = LinkedFixture;

TEST_F(IconTransfer, SentAndReadBackEqual) {
    link.DeleteAllIcons();
    link.SetIcon(40, true, 1000, -2000, 7);
    link.SetIcon(41, true, 5, 6, 0);
    // Symbol 7 goes out as 10007 and symbol 0 as 10000.
    EXPECT_EQ(control.Args("DSAddIcon"), (std::vector<int32_t>{10007, 10000}));
    // The unit's own index is the one reported.
    EXPECT_EQ(events.icons_sent, (std::vector<std::pair<int16_t, bool>>{{0, true}, {1, true}}));
    link.GetNumIcons();
    EXPECT_EQ(events.icon_counts, std::vector<int16_t>{2});
    link.GetIcon(0);
    link.GetIcon(1);
    EXPECT_EQ(events.icons, (std::vector<RecordingEvents::IconRead>{{0, 7, 1000, -2000}, {1, 0, 5, 6}}));
    link.SetNumIcons(3);
    EXPECT_EQ(events.order.back(), 14);
    // The link must restore host 0 after each transfer, though the data store calls below run on
    // host 2.
    EXPECT_EQ(control.current, 0);
    for (const auto& c : control.calls) {
        if (c.name.rfind("DS", 0) == 0) {
            EXPECT_EQ(c.host, 2) << c.name;
        }
    }
}

TEST_F(IconTransfer, ARefusedIconIsReported) {
    control.hosts[2].failing_call = "DSAddIcon";
    link.SetIcon(3, false, 1, 2, 4);
    // With no unit index to report, the caller's own number 3 comes back.
    EXPECT_EQ(events.icons_sent, (std::vector<std::pair<int16_t, bool>>{{3, false}}));
}

// An icon the unit holds but fails to give is no icon: nothing made up at
// 0, 0 with the symbol a zero number maps to.
TEST_F(IconTransfer, AnIconThatCannotBeReadIsNone) {
    control.hosts[2].icons = {{100, 200, 10003}, {300, 400, 10005}};
    control.hosts[2].failing_call = "DSGetIcon";
    link.GetIcon(1);
    EXPECT_EQ(events.icons, (std::vector<RecordingEvents::IconRead>{{-1, 0, 0, 0}}));
    EXPECT_EQ(events.units_lost, 0);
}

// Numbers outside 10000 to 10000 + kMaxUnitSymbols - 1 fall back to index 0.
TEST_F(IconTransfer, SymbolMapping) {
    const struct {
        int32_t unit;
        int16_t index;
    } cases[] = {{10000, 0}, {10043, 43}, {10000 + kMaxUnitSymbols - 1, kMaxUnitSymbols - 1},
                 {10000 + kMaxUnitSymbols, 0}, {9999, 0}, {95, 0}, {-5, 0}, {2000000000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Connection::SymbolIndexOf(c.unit), c.index) << c.unit;
    }
}

}  // namespace
}  // namespace ktv::linktest
