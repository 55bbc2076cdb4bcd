// The transfer options: fresh ranges, the bounds of None, All and a range, the
// limits kept in step, and the check boxes mapped onto the options.
#include <gtest/gtest.h>

#include "program/link/transfer_options.h"

namespace ktv {
namespace {

constexpr KindLimits kLimits{999, 50, 20, 250};

TEST(TransferOptions, AFreshObjectTakesEverythingUpToTheUnitsLimits) {
    TransferOptions o;
    o.Form_Activate(kLimits);
    EXPECT_EQ(o.FirstWpt(), 0);
    EXPECT_EQ(o.LastWpt(), 998);
    EXPECT_EQ(o.LastRte(), 49);
    EXPECT_EQ(o.LastTrl(), 19);
    EXPECT_EQ(o.LastIcn(), 249);
    EXPECT_EQ(o[TransferOptions::kWaypoints].lower.Value, 1);
    EXPECT_EQ(LoadChoices(o).checked, (std::array<bool, 4>{true, true, true, true}));
}

TEST(TransferOptions, NoneIsTheEmptyRangeAndARangeIsOneBased) {
    TransferOptions o;
    o.Form_Load(kLimits);
    o[TransferOptions::kWaypoints].option = KindOption::None;
    EXPECT_EQ(o.FirstWpt(), 0);
    EXPECT_EQ(o.LastWpt(), -1);
    auto& routes = o[TransferOptions::kRoutes];
    routes.option = KindOption::Range;
    routes.lower.Set(3);
    o.Changed(TransferOptions::kRoutes);
    routes.upper.Set(7);
    o.Changed(TransferOptions::kRoutes);
    EXPECT_EQ(o.FirstRte(), 2);
    EXPECT_EQ(o.LastRte(), 6);
    // The lower bound cannot pass the upper one.
    routes.lower.Set(40);
    EXPECT_EQ(routes.lower.Value, 7);
    o[TransferOptions::kIcons].option = KindOption::Range;
    EXPECT_EQ(o.FirstIcn(), 0);
    // Activation keeps the values, and a lower limit trims the upper bound's
    // range.
    o.Form_Activate({999, 5, 20, 250});
    EXPECT_EQ(routes.upper.Max, 5);
    EXPECT_EQ(routes.lower.Value, 7);
}

TEST(TransferChecks, CheckedIsAllClearIsNoneAndARangeShowsClear) {
    TransferOptions o;
    o.Form_Load(kLimits);
    o[TransferOptions::kTrails].option = KindOption::Range;
    EXPECT_EQ(LoadChoices(o).checked, (std::array<bool, 4>{true, true, true, false}));
    StoreChoices({{true, false, false, true}}, o);
    EXPECT_EQ(o[TransferOptions::kWaypoints].option, KindOption::All);
    EXPECT_EQ(o[TransferOptions::kRoutes].option, KindOption::None);
    EXPECT_EQ(o[TransferOptions::kIcons].option, KindOption::None);
    EXPECT_EQ(o[TransferOptions::kTrails].option, KindOption::All);
    EXPECT_EQ(o.LastRte(), -1);
}

}  // namespace
}  // namespace ktv
