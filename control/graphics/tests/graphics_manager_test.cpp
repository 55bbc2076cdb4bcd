// The graphics manager: the canvas budget, colour values, the screen
// description and font information, and the screen options and user colour
// scheme kept as the data store's option items.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/screen_settings.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/tests/fake_option_items.h"

namespace qp {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests here share the manager that TheGraphicsManager() returns and write its fields directly, so
// a value planted by one could reach the next. The canvas tests plant totals that match no living
// canvas, and the teardown clears the total before the base fixture's own teardown runs. The
// option tests follow settings both ways, as bytes in a fake item store and as the scheme the
// manager then uses.
class GraphicsManagerOpsTest : public test::GraphicsManagerTest {
protected:
    void TearDown() override {
        TheGraphicsManager().total = 0;
        test::GraphicsManagerTest::TearDown();
    }
};

TEST_F(GraphicsManagerOpsTest, CanvasRequestsStayWithinTheBudget) {
    GraphicsManager& manager = TheGraphicsManager();
    EXPECT_FALSE(CreateBudgetedCanvas({0, 10}, 0, 0));
    EXPECT_FALSE(CreateBudgetedCanvas({10, 0}, 0, 0));
    // The limit is inclusive: a 10 by 10 canvas costs 100, which lands the total exactly on the
    // budget and is still granted.
    manager.total = static_cast<uint32_t>(kCanvasBudget - 100);
    {
        CountedPtr<GRCanvas> exact = CreateBudgetedCanvas({10, 10}, 0, 0);
        ASSERT_TRUE(exact);
        EXPECT_EQ(manager.total, kCanvasBudget);
    }
    // Now 100 is wanted with 99 left. The refusal must leave the total as it was, so a failed
    // request costs nothing.
    manager.total = static_cast<uint32_t>(kCanvasBudget - 99);
    EXPECT_FALSE(CreateBudgetedCanvas({10, 10}, 0, 0));
    EXPECT_EQ(manager.total, kCanvasBudget - 99);
    manager.total = 0;
    CountedPtr<GRCanvas> canvas = CreateBudgetedCanvas({64, 2}, 1, 0);
    ASSERT_TRUE(canvas);
    // The second argument, 1, adds a charge to the 128 for the pixels. It multiplies before
    // dividing: (64 + 31) * 2 / 32 is 190 / 32 = 5, so 133 in all; dividing first would give 4.
    EXPECT_EQ(manager.total, 64u * 2u + 95u * 2u / 32u);
}

TEST_F(GraphicsManagerOpsTest, ACanvasLargerThanTheHeapCanHoldIsRefusedWithNothingCounted) {
    // Heap use is compared as well as the total, because a creation that fails halfway could leave
    // the count right and still hold memory.
    const int32_t heap_before = HeapUsage();
    // Within the budget, but more than the counted heap's whole region.
    EXPECT_FALSE(CreateBudgetedCanvas({16384, 8192}, 0, 0));
    EXPECT_FALSE(CreateBudgetedCanvas({8192, 16383}, 1, 0));
    EXPECT_EQ(TheGraphicsManager().total, 0u);
    EXPECT_EQ(HeapUsage(), heap_before);
}

TEST_F(GraphicsManagerOpsTest, ColourValuesComeFromTheCurrentScheme) {
    // A scheme has entries 0 to 98, so 99 is the first index past its end; indexes outside on
    // either side give 0.
    EXPECT_EQ(GetColorValue(99), 0);
    EXPECT_EQ(GetColorValue(-1), 0);
    EXPECT_EQ(GetColorValue(0), 255);
    EXPECT_EQ(GetColorValue(5), 15);
    // The third value selects the scheme, so the same index 5 goes from 15 to 0.
    ApplyScreenOptions({5, 10, 2, 20});
    EXPECT_EQ(GetColorValue(5), 0);
    EXPECT_EQ(GetColorValue(0), 255);
    ApplyScreenOptions({5, 10, 1, 20});
    EXPECT_EQ(GetColorValue(1), 7);
    EXPECT_EQ(GetColorValue(16), 255);
}

TEST_F(GraphicsManagerOpsTest, ScreenInfoAndItsBytes) {
    ScreenInfo info;
    info.Colors = 0;
    ASSERT_EQ(GetScreenInfo(info), 0);
    EXPECT_EQ(info.Colors, 64);
    MemoryStream s;
    WriteScreenInfo(s, info);
    ASSERT_EQ(s.WritePosition(), 20);
    // Values are little-endian: 0x80, 2 is 640 and 0xE0, 1 is 480. The last eight bytes are the
    // double 1.0, 0x3FF0000000000000.
    const Bytes expected = {1, 0, 64, 0, 0x80, 2, 0xE0, 1, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(Bytes(s.Buffer(), s.Buffer() + 20), expected);
    ScreenInfo back;
    back.MaxContrast = 0;
    // The stream keeps its read position apart from its write position, so no rewind is needed
    // here.
    ReadScreenInfo(s, back);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(back.size, (GRSize{640, 480}));
    EXPECT_EQ(back.MaxContrast, 10);
    EXPECT_EQ(back.AspectRatio, 1.0);
}

TEST_F(GraphicsManagerOpsTest, FontInfoOfBuiltInAndEmptySlots) {
    FontInfo info;
    ASSERT_EQ(GetFontInfo(14, info), 0);
    EXPECT_EQ(info.line_height, 23);
    EXPECT_EQ(info.top_margin, 4);
    EXPECT_EQ(info.cap_height, 15);
    EXPECT_EQ(info.halo, 2);
    EXPECT_EQ(GetFontInfo(7, info), 1);
    // The struct still held 23 from the call for font 14, so this shows that a failed lookup
    // clears it.
    EXPECT_EQ(info.line_height, 0);
    EXPECT_EQ(GetFontInfo(28, info), 1);
}

TEST_F(GraphicsManagerOpsTest, TheBacklightComesOnWhenTheBrightnessChanges) {
    ApplyScreenOptions({5, 10, 0, 20});
    EXPECT_EQ(GetBacklight(), 0u) << "the first brightness is no change";
    ApplyScreenOptions({5, 10, 0, 20});
    EXPECT_EQ(GetBacklight(), 0u);
    ApplyScreenOptions({5, 7, 0, 20});
    EXPECT_EQ(GetBacklight(), 1u);
    SetBacklight(0);
    EXPECT_EQ(GetBacklight(), 0u);
}

using testing::FakeOptionItems;

const MessageAddress kLocal{};

TEST_F(GraphicsManagerOpsTest, ScreenOptionsAreOptionOneWithTheContrastAsAFloat) {
    FakeOptionItems store;
    ScreenOptions options;
    // Planted so that the 5 expected below must come from the call and not from the struct's own
    // default.
    options.Contrast = 0;
    GetScreenOptions(kLocal, options);
    EXPECT_EQ(options, (ScreenOptions{5, 10, 0, 20}));
    EXPECT_EQ(store.Item0(1), (Bytes{5, 0, 10, 0, 0, 0, 0, 0, 0, 0, 20, 0})) << "the defaults are stored";
    // 0.4 as an f32 is 0x3ECCCCCD.
    SetScreenOptions(kLocal, {7, 3, 2, 9});
    // Contrast 7 is kept as (7 - 5) / 5 = 0.4 in bytes 6 to 9, while the first word stays 5
    // whatever the contrast.
    EXPECT_EQ(store.Item0(1), (Bytes{5, 0, 3, 0, 2, 0, 0xCD, 0xCC, 0xCC, 0x3E, 9, 0}));
    EXPECT_EQ(TheGraphicsManager().color_scheme, 2u) << "and applied";
    const int32_t writes = store.writes;
    GetScreenOptions(kLocal, options);
    EXPECT_EQ(options, (ScreenOptions{7, 3, 2, 9}));
    EXPECT_EQ(store.writes, writes) << "nothing written back when the whole form is there";
}

TEST_F(GraphicsManagerOpsTest, AShortOrOddScreenOptionsItemKeepsDefaultsAndIsWrittenBack) {
    FakeOptionItems store;
    // Length alone decides the write-back: items of 10, 4 and 0 bytes are completed and stored,
    // while full 12-byte items stay as they are even when a value in them is odd.
    const struct {
        Bytes stored;
        ScreenOptions read;
        bool written_back;
    } cases[] = {
        // Without the fourth value.
        {{5, 0, 4, 0, 1, 0, 0, 0, 0, 0}, {5, 4, 1, 20}, true},
        {{5, 0, 4, 0}, {5, 4, 0, 20}, true},
        {{}, {5, 10, 0, 20}, true},
        // A scheme stored as -1 reads with its sign; contrast -1.0 gives 0.
        {{9, 9, 1, 0, 0xFF, 0xFF, 0, 0, 0x80, 0xBF, 1, 0}, {0, 1, 0xFFFFFFFF, 1}, false},
        // Not a number: the contrast keeps its default.
        {{5, 0, 1, 0, 0, 0, 0, 0, 0xC0, 0x7F, 1, 0}, {5, 1, 0, 1}, false},
    };
    for (const auto& c : cases) {
        store.Item0(1) = c.stored;
        const int32_t writes = store.writes;
        ScreenOptions options;
        GetScreenOptions(kLocal, options);
        EXPECT_EQ(options, c.read) << c.stored.size() << " bytes";
        EXPECT_EQ(store.writes != writes, c.written_back) << c.stored.size() << " bytes";
    }
    // Reading passes the scheme on as 0xFFFFFFFF; it is applying that must keep such a value from
    // becoming the current scheme.
    ApplyScreenOptions({5, 10, 0xFFFFFFFF, 20});
    EXPECT_EQ(TheGraphicsManager().color_scheme, 0u);
}

TEST_F(GraphicsManagerOpsTest, TheUserColourSchemeIsOptionTwoAndSchemeThree) {
    FakeOptionItems store;
    UserColorScheme scheme;
    scheme.NumColors = 7;
    GetUserColorScheme(kLocal, scheme);
    EXPECT_EQ(scheme.NumColors, 0);
    EXPECT_EQ(store.Item0(2), (Bytes{0, 0})) << "an empty scheme is stored";
    UserColorScheme many;
    // The count claims more than the 99 colours a scheme holds, so the stored item must be cut to
    // a two-byte count of 99 and 99 colour bytes.
    many.NumColors = 120;
    for (int32_t i = 0; i < kSchemeColorCount; ++i) {
        many.colors[i] = static_cast<uint8_t>(i + 100);
    }
    SetUserColorScheme(kLocal, many);
    const Bytes& stored = store.Item0(2);
    ASSERT_EQ(stored.size(), 2u + 99u);
    EXPECT_EQ(stored[0], 99);
    EXPECT_EQ(stored[1], 0);
    EXPECT_EQ(stored[2], 100);
    EXPECT_EQ(stored[100], 198);
    // A reference, not a copy, so the checks after the later SetUserColorScheme see its effect.
    const ColorScheme& three = TheGraphicsManager().schemes[3];
    EXPECT_EQ(three[0], 100) << "taken as given, not through the palette map";
    EXPECT_EQ(three[98], 198);
    UserColorScheme back;
    GetUserColorScheme(kLocal, back);
    EXPECT_EQ(back.NumColors, 99);
    EXPECT_EQ(back.colors[98], 198);
    SetUserColorScheme(kLocal, UserColorScheme{2, {3, 4}});
    EXPECT_EQ(three[0], 3);
    EXPECT_EQ(three[2], 102) << "only the colours given change";
}

TEST_F(GraphicsManagerOpsTest, CopiesBetweenTwoCanvasesInOppositeDirectionsDoNotDeadlock) {
    CountedPtr<GRCanvas> a = test::MakeCanvas(32, 32);
    CountedPtr<GRCanvas> b = test::MakeCanvas(32, 32);
    a->FillRect(0, 0, 31, 31, 5);
    // If each copy locked one canvas and then waited for the other, the two threads could block
    // each other for good. That would show as a hang in join, not as a failed check. The pixels go
    // unchecked because the interleaving varies.
    const auto copy = [](GRCanvas* to, GRCanvas* from) {
        for (int32_t i = 0; i < 2000; ++i) {
            CopyCanvasArea(*to, *from, 16, 16, 0, 0, static_cast<int16_t>(i % 16), 0, false);
        }
    };
    std::thread one(copy, a.Get(), b.Get());
    std::thread two(copy, b.Get(), a.Get());
    one.join();
    two.join();
    // With one canvas as both source and destination, taking its lock twice could block even a
    // single thread.
    CopyCanvasArea(*a, *a, 4, 4, 0, 0, 10, 10, false);
    SUCCEED();
}

}  // namespace
}  // namespace qp
