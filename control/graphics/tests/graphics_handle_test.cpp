// Graphics clients and handles in a running firmware: canvas requests
// registered in the resource registry, binding handles to them, their sizes,
// the drawing calls over a bound handle, copies named by resource handles, and
// the manager's calls through the client.
#include "control/graphics/graphics_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/gr_client.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/directory/tests/directory_probe.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/fake_option_items.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using qp::testing::WaitUntil;

// A client made with this default address reports itself as local, which the last test checks.
const MessageAddress kLocal{};

// A registered object that is not a canvas.
struct OtherResource : SharedResource {};

// The firmware with the runtime's tasks, so that the resource manager frees
// the registrations whose handles are all released.
class GraphicsHandleTest : public ::testing::Test {
protected:
    // The firmware's own files.
    testsupport::TempDir files;

    // The tasks are installed before the firmware starts, and TearDown clears their rows only
    // after it has stopped.
    void SetUp() override {
        InstallRuntimeTasks();
        FirmwareStart(files.File("ktv6"));
    }
    // The firmware keeps counted blocks of its own, so only the canvases are
    // checked.
    void TearDown() override {
        // The wait has to come before FirmwareStop, since it is the running resource manager that
        // frees released registrations and, with them, their canvases.
        EXPECT_TRUE(WaitUntil([] { return test::GraphicsTotal() == 0; })) << "a canvas outlived its test";
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        // Symbol libraries and colour schemes set by one test live in the manager and would
        // otherwise be seen by the next.
        test::ResetGraphicsManager();
    }

    // The checks here are EXPECT because a function that returns a value cannot use ASSERT. After
    // a refused request the caller gets an empty handle.
    static ResourceHandle Request(GRSize size, uint8_t support_polygons = 0) {
        ResourceHandle handle;
        GRClient client(kLocal);
        EXPECT_EQ(client.RequestCanvas(size, support_polygons, 0, handle), 0);
        return handle;
    }

    // The bound handle keeps a share of the canvas's resource handle and a reference to the canvas
    // itself, so the canvas lives on after the caller releases its own handle.
    static CountedPtr<GraphicsHandle> Bound(const ResourceHandle& canvas) {
        CountedPtr<GraphicsHandle> handle = CountedNew<GraphicsHandle>(kLocal);
        EXPECT_EQ(handle->BindCanvas(canvas), 0);
        return handle;
    }

    // Waits until the registration is freed: every copy of its handle is
    // released and the resource manager has taken the notice.
    static bool Freed(uint16_t slot, uint32_t sequence) {
        // Slot and sequence are passed as plain numbers because a copy of the handle would hold a
        // share and keep the registration alive.
        return WaitUntil([=] { return !TheResourceRegistry().RMSlotValid(slot, sequence); });
    }
};

TEST_F(GraphicsHandleTest, CanvasRequestsAreRegisteredAndTheirHandlesClearedFirst) {
    GRClient client(kLocal);
    ResourceHandle handle;
    ASSERT_EQ(client.RequestCanvas({64, 2}, 1, 3, handle), 0);
    EXPECT_FALSE(handle.IsEmpty());
    // The caller's handle is the only share; the registry's own hold on the canvas is not counted.
    EXPECT_EQ(DirectoryProbe::ShareCount(handle), 1);
    EXPECT_EQ(handle.Registry(), DirectoryProbe::RegistryAddress(TheResourceRegistry()));
    CountedPtr<SharedResource> resource;
    ASSERT_EQ(RMLookupResource(handle, resource), 0);
    const auto* canvas = dynamic_cast<const GRCanvas*>(resource.Get());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->Size(), (GRSize{64, 2}));
    EXPECT_EQ(canvas->support_polygons, 1);
    // The pixels take 64 * 2 = 128 bytes and the polygon support adds 95 * 2 / 32 = 5, so 133 in
    // all. The product is formed before the division; dividing first would give 2 * 2 = 4.
    EXPECT_EQ(test::GraphicsTotal(), 64u * 2 + (64 + 31) * 2 / 32);
    // This reference would keep the canvas alive after its registration is freed, and the wait for
    // a total of zero below would fail. The raw canvas pointer is not to be used from here on.
    resource = nullptr;

    // A refused request leaves the handle empty, which releases the canvas it
    // named before.
    const uint16_t slot = handle.Slot();
    // Both numbers are saved now because the refused request empties the handle.
    const uint32_t sequence = handle.Sequence();
    EXPECT_EQ(client.RequestCanvas({0, 10}, 0, 0, handle), 1);
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_TRUE(Freed(slot, sequence));
    EXPECT_TRUE(WaitUntil([] { return test::GraphicsTotal() == 0; }));
    EXPECT_EQ(client.RequestCanvas({10, 0}, 0, 0, handle), 1);
}

TEST_F(GraphicsHandleTest, ACanvasThatFindsNoFreeSlotIsNotKept) {
    // The copies kept here hold the slots. The handle inside the loop goes at the end of each
    // pass, and without a copy its slot would become free again.
    std::vector<ResourceHandle> fillers;
    for (;;) {
        ResourceHandle filler;
        if (RMRegisterResource(CountedNew<OtherResource>(), filler) != 0) {
            break;
        }
        fillers.push_back(filler);
    }
    // The fillers took every slot, so nothing else was registered when the test began.
    EXPECT_EQ(fillers.size(), static_cast<size_t>(kResourceSlots));
    ResourceHandle handle;
    GRClient client(kLocal);
    EXPECT_EQ(client.RequestCanvas({10, 10}, 0, 0, handle), 1);
    EXPECT_TRUE(handle.IsEmpty());
    // No wait is needed: the canvas never got a registration, so the failed request drops the last
    // reference itself and the resource manager has no part in it.
    EXPECT_EQ(test::GraphicsTotal(), 0u) << "the canvas went at once";
}

TEST_F(GraphicsHandleTest, TheSizeTellsNoHandleFromAGoneCanvasAndAStaleHandleBindsNothing) {
    ResourceHandle canvas = Request({100, 50});
    CountedPtr<GraphicsHandle> handle = CountedNew<GraphicsHandle>(kLocal);
    // The size starts at a value other than zero so that the clearing done by GetSize shows. Its
    // status is 2 when no handle was ever bound, 1 when the bound handle finds no canvas and 0
    // when it does.
    GRSize size{1, 1};
    EXPECT_EQ(handle->GetSize(size), 2);
    EXPECT_EQ(size, (GRSize{}));
    ResourceHandle copy;
    handle->GetCanvasHandle(copy);
    EXPECT_TRUE(copy.IsEmpty());

    ASSERT_EQ(handle->BindCanvas(canvas), 0);
    EXPECT_EQ(handle->GetSize(size), 0);
    EXPECT_EQ(size, (GRSize{100, 50}));
    handle->GetCanvasHandle(copy);
    EXPECT_TRUE(ResourceHandleEqual(copy, canvas));
    EXPECT_EQ(DirectoryProbe::ShareCount(canvas), 3) << "the request's, the handle's and the copy";
    copy.ResourceHandleRelease();

    // The registration goes (as it does when the holding host is lost); the
    // bound canvas stays and is still drawn on, but its size is gone.
    const uint16_t slot = canvas.Slot();
    const uint32_t sequence = canvas.Sequence();
    // Dropping the holder directly ends the registration while two shares of the handle still
    // exist. Only the counted reference inside the bound handle then keeps the canvas alive.
    TheResourceRegistry().RMReleaseHolder(slot, sequence, {});
    ASSERT_FALSE(TheResourceRegistry().RMSlotValid(slot, sequence));
    EXPECT_EQ(handle->GetSize(size), 1);
    EXPECT_EQ(size, (GRSize{}));
    // A canvas without polygon support counts only its pixels, 100 * 50 bytes.
    EXPECT_EQ(test::GraphicsTotal(), 5000u);
    handle->SetColor(kColorPen, 4);
    handle->PlotClipped(99, 49);
    EXPECT_EQ(handle->Canvas()->bitmap.Row(49)[99], 4);

    // Bound again to its stale handle: nothing is found and the canvas goes.
    EXPECT_EQ(handle->BindCanvas(canvas), 1);
    EXPECT_EQ(handle->Canvas(), nullptr);
    EXPECT_EQ(test::GraphicsTotal(), 0u);
    EXPECT_EQ(handle->GetSize(size), 1);
    handle->GetCanvasHandle(copy);
    EXPECT_TRUE(ResourceHandleEqual(copy, canvas)) << "the handle is kept";
}

TEST_F(GraphicsHandleTest, ACanvasWhoseHandlesAreAllReleasedIsFreedAndItsHandleGoesStale) {
    ResourceHandle canvas = Request({8, 8});
    // Registry, slot and sequence are copied out before the release empties the handle; the stale
    // handle at the end is built from them.
    const MessageAddress registry = canvas.Registry();
    const uint16_t slot = canvas.Slot();
    const uint32_t sequence = canvas.Sequence();
    {
        CountedPtr<GraphicsHandle> handle = Bound(canvas);
        // This gives up the request's share, which leaves the bound handle's as the last one. It
        // goes at the end of the block, and only then may the registration be freed.
        canvas.ResourceHandleRelease();
        EXPECT_TRUE(TheResourceRegistry().RMSlotValid(slot, sequence)) << "the handle still holds it";
    }
    EXPECT_TRUE(Freed(slot, sequence));
    EXPECT_TRUE(WaitUntil([] { return test::GraphicsTotal() == 0; }));
    CountedPtr<GraphicsHandle> handle = CountedNew<GraphicsHandle>(kLocal);
    EXPECT_EQ(handle->BindCanvas(ResourceHandle::ResourceHandleMake(registry, slot, sequence)), 1);
}

TEST_F(GraphicsHandleTest, HandlesThatNameNoCanvasAreRefused) {
    ResourceHandle other;
    ASSERT_EQ(RMRegisterResource(CountedNew<OtherResource>(), other), 0);
    const MessageAddress registry = DirectoryProbe::RegistryAddress(TheResourceRegistry());
    // The first case is a valid registration that the lookup finds but that is no canvas. The
    // other three change one part of that handle or both, and fail in the lookup.
    const struct {
        const char* what;
        ResourceHandle handle;
    } cases[] = {
        {"a resource of another kind", other},
        {"a slot past the registry", ResourceHandle::ResourceHandleMake(registry, kResourceSlots, other.Sequence())},
        {"another sequence", ResourceHandle::ResourceHandleMake(registry, other.Slot(), other.Sequence() + 1)},
        {"a free slot", ResourceHandle::ResourceHandleMake(registry, other.Slot() + 1, other.Sequence() + 1)},
    };
    GRClient client(kLocal);
    for (const auto& c : cases) {
        CountedPtr<GraphicsHandle> handle = CountedNew<GraphicsHandle>(kLocal);
        EXPECT_EQ(handle->BindCanvas(c.handle), 1) << c.what;
        GRSize size;
        EXPECT_EQ(handle->GetSize(size), 1) << c.what;
        EXPECT_EQ(size, (GRSize{})) << c.what;
        EXPECT_EQ(client.GetCanvasSize(c.handle, size), 1) << c.what;
        EXPECT_EQ(size, (GRSize{})) << c.what;
        EXPECT_EQ(GetCanvasSize(c.handle, size), 1) << c.what;
        // The two layers answer a failure differently: the client clears the size to zero, while
        // the manager's function sets both sides to 65535.
        EXPECT_EQ(size, (GRSize{65535, 65535})) << "the manager's own answer, " << c.what;
        // Neither of these two calls returns a status, so the check is only that they cope with a
        // handle that leads to no canvas.
        handle->DisplayCanvas();
        SetGraphicsPriority(c.handle, 7);
    }
}

TEST_F(GraphicsHandleTest, PriorityAndDisplayReachTheCanvasThatAHandleNames) {
    ResourceHandle canvas = Request({4, 4});
    CountedPtr<GraphicsHandle> handle = Bound(canvas);
    // The priority is set through the resource handle and read through the bound one, which shows
    // that both lead to the same canvas.
    SetGraphicsPriority(canvas, 9);
    EXPECT_EQ(handle->Canvas()->graphics_priority, 9u);
    handle->DisplayCanvas();
    // Displaying a canvas sets its pixel address to the start of its own bitmap.
    EXPECT_EQ(handle->Canvas()->pixel_address, handle->Canvas()->bitmap.pixels.Get());
    GRClient client(kLocal);
    GRSize size;
    EXPECT_EQ(client.GetCanvasSize(canvas, size), 0);
    EXPECT_EQ(size, (GRSize{4, 4}));
}

// A call made through a bound handle, and the canvas operation that it
// stands for.
struct DrawingCall {
    const char* call;
    std::function<void(GraphicsHandle&)> through_handle;
    std::function<void(GRCanvas&)> on_canvas;
};

// Calls whose names and arguments are the canvas operation's.
template <typename Draw>
DrawingCall Same(const char* call, Draw draw) {
    // A generic lambda passed here is instantiated twice, once for GraphicsHandle and once for
    // GRCanvas, so a single body serves both sides and their arguments cannot drift apart.
    return {call, draw, draw};
}

// Each call of the table made through a bound handle draws what the canvas
// operation draws with the same arguments.
TEST_F(GraphicsHandleTest, TheDrawingCallsOfABoundHandleDrawOnItsCanvas) {
    const CellString text = CellStringFromText("Ab", -1);
    GRImage image;
    ASSERT_TRUE(GRImageMake(image, {3, 2}));
    const uint8_t pixels[] = {4, 255, 254, 6, 7, 8};
    std::copy(std::begin(pixels), std::end(pixels), image.pixels.Get());
    GRClient client(kLocal);
    // The symbol is registered once with the manager, and both the handle and the bare canvas
    // select library 3 from there in the DrawSymbol case.
    ASSERT_EQ(client.CreateSymbolLibrary(3, 1, 0), 0);
    ASSERT_EQ(client.RegisterSymbol(3, 0, image, {1, 1}), 0);
    // DrawArc has a lambda for each side because the signatures differ: the handle takes no
    // radius, while the canvas is given its square. From centre 10,6 to start 13,10 that is 3 * 3
    // + 4 * 4 = 25.
    const DrawingCall cases[] = {
        Same("DrawLine", [](auto& t) { t.DrawLine(1, 2, 20, 9, kLineStyleDouble, true); }),
        Same("DrawVLine", [](auto& t) { t.DrawVLine(3, 1, 9); }),
        Same("DrawHLine", [](auto& t) { t.DrawHLine(2, 5, 17); }),
        Same("DrawArea", [](auto& t) { t.DrawArea(2, 1, 12, 7, 20); }),
        Same("DrawCircle", [](auto& t) { t.DrawCircle(11, 6, 4, kCircleFilledOutlined); }),
        {"DrawArc", [](GraphicsHandle& h) { h.DrawArc(10, 6, 13, 10, 10, 1, 1); },
         [](GRCanvas& c) { c.DrawArc(10, 6, 13, 10, 10, 1, 25, true); }},
        Same("DrawText", [&](auto& t) { t.DrawText(2, 1, 0, 0, text); }),
        Same("DrawHighlightText", [&](auto& t) { t.DrawHighlightText(text, 2, 4, 0, 1, 1, 1, 3); }),
        Same("PlotClipped", [](auto& t) { t.PlotClipped(7, 3); }),
        Same("DrawBitmap", [&](auto& t) { t.DrawBitmap(3, 2, image, true); }),
        // Mode 3: filled, outlined and haloed.
        Same("DrawShape",
             [](auto& t) {
                 t.DrawShape({{{0, 0}, {6, 1}, {2, 5}}}, 3, 30, 2, {8, 4});
             }),
        Same("DrawSymbol",
             [](auto& t) {
                 t.SetSymbolLibrary(3);
                 t.DrawSymbol(6, 5, 0, true, true);
             }),
        Same("polygon layer",
             [](auto& t) {
                 // The calls nest: the layer encloses the polygon, and the polygon encloses its
                 // lines. The canvases are made with polygon support for this case.
                 t.StartPolygonLayer();
                 t.StartPolygon(0);
                 t.DrawPolygonLine(2, 1);
                 t.DrawPolygonLine(18, 3);
                 t.DrawPolygonLine(6, 10);
                 t.EndPolygon();
                 t.EndPolygonLayer();
             }),
        Same("state and clip",
             [](auto& t) {
                 // The clip, pattern, width and pen colour set after the push must all be undone
                 // by the pop. The second line, at row 8, lies below the clip's last row 6, so it
                 // appears only if the clip was restored.
                 t.PushState();
                 t.SetClipRegion(3, 2, 9, 6);
                 t.SetLinePattern(0x0F0F0F0F, 32);
                 t.SetLineWidth(3);
                 t.SetSchemeColor(kColorPen, 26);
                 t.DrawLine(0, 4, 20, 4, kLineStylePatterned, true);
                 t.PopState();
                 t.DrawLine(0, 8, 20, 8, kLineStyleThin, true);
             }),
        Same("MoveArea and ScaleArea",
             [](auto& t) {
                 // Something is painted first, because moving and scaling a blank area would leave
                 // nothing to compare.
                 t.DrawArea(1, 1, 4, 3, 0);
                 t.MoveArea(1, 1, 4, 3, 6, 2);
                 t.ScaleArea(0, 0, 9, 5, 1, 2, 1, 2);
             }),
    };
    // Two blank canvases would also be equal, so each case must differ from this picture as well.
    const std::string blank = test::Picture(*test::MakeCanvas(32, 24));
    for (const auto& c : cases) {
        ResourceHandle canvas = Request({32, 24}, 1);
        CountedPtr<GraphicsHandle> handle = Bound(canvas);
        CountedPtr<GRCanvas> expected = test::MakeCanvas(32, 24, true);
        // Every slot its own colour, so that a slot mixed up shows.
        for (int32_t slot = 0; slot < kColorTypeCount; ++slot) {
            handle->SetColor(slot, slot + 1);
            expected->SetColor(slot, slot + 1);
        }
        handle->SetFont(9);
        expected->SetFont(9);
        c.through_handle(*handle);
        c.on_canvas(*expected);
        EXPECT_EQ(test::Picture(*handle->Canvas()), test::Picture(*expected)) << c.call;
        EXPECT_NE(test::Picture(*expected), blank) << c.call << " draws something";
    }
}

TEST_F(GraphicsHandleTest, AreasAreCopiedFromTheCanvasThatTheSourceHandleNames) {
    ResourceHandle source = Request({4, 2});
    CountedPtr<GraphicsHandle> source_handle = Bound(source);
    test::Paint(*source_handle->Canvas(), R"(
        1234
        5678
    )");
    ResourceHandle other;
    ASSERT_EQ(RMRegisterResource(CountedNew<OtherResource>(), other), 0);
    // The request's handle is a temporary that ends with this statement; the bound handle alone
    // keeps the target canvas registered.
    CountedPtr<GraphicsHandle> handle = Bound(Request({5, 3}));
    // An empty handle and a resource of another kind are both passed over without drawing.
    for (const ResourceHandle& nothing : {ResourceHandle{}, other}) {
        handle->CopyArea({4, 2}, nothing, {0, 0}, {0, 0}, false);
        handle->CopyWrappedArea({4, 2}, nothing, {0, 0}, {0, 0}, false);
    }
    EXPECT_CANVAS(*handle->Canvas(), R"(
        .....
        .....
        .....
    )");
    // Columns past 4 and rows past 2 wrap to 0. The source row 1234 starts at column 3 of row 2,
    // so 1 and 2 land in columns 3 and 4 and 3 and 4 in columns 0 and 1; the row 5678 does the
    // same in row 0.
    handle->CopyWrappedArea({4, 2}, source, {0, 0}, {3, 2}, false);
    // The plain copy takes two pixels from column 1 of the source's second row, 6 and 7, to the
    // start of row 1.
    handle->CopyArea({2, 1}, source, {1, 1}, {0, 1}, false);
    EXPECT_CANVAS(*handle->Canvas(), R"(
        78.56
        67...
        34.12
    )");
}

TEST_F(GraphicsHandleTest, RequestsWhileTheResourceManagerFreesCanvasesDoNotDeadlock) {
    // The resource manager destroys the canvases it frees with the registry's
    // lock held; requests register theirs meanwhile.
    GRClient client(kLocal);
    // Both handles go at the end of each pass, so the resource manager is freeing canvases while
    // the next pass registers one. The statuses are ignored because the test is about finishing,
    // not about each request succeeding.
    for (int32_t i = 0; i < 300; ++i) {
        ResourceHandle handle;
        (void)client.RequestCanvas({16, 16}, 1, 0, handle);
        CountedPtr<GraphicsHandle> bound = CountedNew<GraphicsHandle>(kLocal);
        (void)bound->BindCanvas(handle);
        bound->DisplayCanvas();
    }
    EXPECT_TRUE(WaitUntil([] { return test::GraphicsTotal() == 0; }));
}

TEST_F(GraphicsHandleTest, TheClientCallsTheManager) {
    CountedPtr<GraphicsHandle> handle = CountedNew<GraphicsHandle>(kLocal);
    // A GraphicsHandle is itself a client, so the manager's calls work through it with no canvas
    // bound.
    GRClient& client = *handle;
    // The library has two symbols and four aliases. Symbols 0 and 1 are accepted and 2 is refused;
    // the aliases run from 10000 to 10003, so 10004 is refused.
    EXPECT_EQ(client.CreateSymbolLibrary(5, 2, 4), 0);
    EXPECT_EQ(client.CreateSymbolLibrary(1000, 2, 4), kLibraryBadId);
    GRImage image;
    ASSERT_TRUE(GRImageMake(image, {3, 2}));
    for (int32_t i = 0; i < 6; ++i) {
        image.pixels.Get()[i] = static_cast<uint8_t>(i + 1);
    }
    EXPECT_EQ(client.RegisterSymbol(5, 1, image, {1, 1}), 0);
    EXPECT_EQ(client.RegisterSymbol(5, 2, image, {1, 1}), kSymbolBadSymbol);
    EXPECT_EQ(client.RegisterAndTranslateSymbol(-1, 0, image, {0, 0}), kSymbolBadLibrary);
    EXPECT_EQ(client.RegisterAndTranslateSymbol(5, 0, image, {0, 0}), 0);
    EXPECT_EQ(client.RegisterSymbolAlias(5, 1, 10003), 0);
    EXPECT_EQ(client.RegisterSymbolAlias(5, 1, 10004), kAliasBadAlias);
    GRSize size;
    EXPECT_EQ(client.GetSymbolSize(5, 1, size), 0);
    EXPECT_EQ(size, (GRSize{3, 2}));
    GRImage source;
    EXPECT_EQ(client.GetSymbolSource(5, 0, source), 0);
    // Symbol 0 was registered with translation, yet its source still compares equal to the pixels
    // that were passed in.
    EXPECT_EQ(source.pixels, image.pixels);
    client.DeleteSymbolLibrary(5);
    // With the library gone, the size request reports a bad symbol, not a bad library.
    EXPECT_EQ(client.GetSymbolSize(5, 1, size), kSymbolBadSymbol);

    // The value starts at 1 so that the 0 written for colour 99 shows; the status is 0 for that
    // colour too.
    uint8_t value = 1;
    EXPECT_EQ(client.GetColorValue(99, value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(client.GetColorValue(1, value), 0);
    EXPECT_EQ(value, 15);
    ScreenInfo info;
    EXPECT_EQ(client.GetScreenInfo(info), 0);
    EXPECT_EQ(info.size, (GRSize{640, 480}));
    client.SetBacklight(1);
    EXPECT_EQ(GetBacklight(), 1u);
    client.GetBacklight(value);
    EXPECT_EQ(value, 1);

    const CellString text = CellStringFromText("one two", -1);
    TextExtent extent;
    EXPECT_EQ(client.GetStringInfo(14, text, extent), 0);
    EXPECT_GT(extent.width, 0);
    CellString wrapped;
    TextExtent wrapped_extent;
    // The limit is one less than the text needs on a single line, which forces a break.
    EXPECT_EQ(client.WrapText(14, text, extent.width - 1, wrapped, wrapped_extent), 0);
    EXPECT_GT(wrapped_extent.height, extent.height) << "two lines";
    HighlightExtent highlight;
    // For font 99 the call fails with 1 and leaves an empty extent.
    EXPECT_EQ(client.MeasureHighlight(99, text, 0, 2, highlight), 1);
    EXPECT_EQ(highlight.text, (TextExtent{}));
}

TEST_F(GraphicsHandleTest, ScreenSettingsGoToTheClientsHost) {
    testing::FakeOptionItems store;
    const MessageAddress unit{{0x0304, 0x11223344}, {0, 0}};
    GRClient client(unit);
    client.SetScreenOptions({7, 3, 2, 9});
    EXPECT_EQ(store.last_written, unit);
    EXPECT_EQ(store.Item0(1, unit).size(), 12u);
    // The options are sent to the unit's address, and the manager in this process takes the scheme
    // over as well: 2 is the third of the four values set.
    EXPECT_EQ(TheGraphicsManager().color_scheme, 2u) << "applied here";
    ScreenOptions options;
    client.GetScreenOptions(options);
    EXPECT_EQ(options, (ScreenOptions{7, 3, 2, 9}));

    // Cleared so that the check below sees the address of the second write and not the one left by
    // the first.
    store.last_written = {};
    client.SetUserColorScheme(UserColorScheme{2, {3, 4}});
    EXPECT_EQ(store.last_written, unit);
    // The user's colours go into row 3 of the schemes, where index 1 holds the second colour, 4.
    EXPECT_EQ(TheGraphicsManager().schemes[3][1], 4);
    UserColorScheme scheme;
    client.GetUserColorScheme(scheme);
    EXPECT_EQ(scheme.NumColors, 2);
}

TEST_F(GraphicsHandleTest, TheGraphicsModuleServesNoMessages) {
    GRClient client(kLocal);
    EXPECT_TRUE(client.IsLocal());
    EXPECT_EQ(client.Destination(), kNullMessageAddress);
    // With a null destination the message has nowhere to go, and Post answers 10000.
    EXPECT_EQ(client.Post(CountedNew<Message>(kGRModule, 0)), 10000);

    // Even registered, the module names no provider.
    ASSERT_EQ(GRRegisterModule(), 0);
    // The provider starts as a real address so that the null one written by the lookup shows. The
    // lookup itself succeeds and gives the version.
    MessageAddress provider{{1, 1}, {1, 1}};
    ComponentVersion version;
    DirectoryClient directory(kLocal);
    ASSERT_EQ(directory.DirectoryFind(kGRModule, provider, version), 0);
    EXPECT_EQ(provider, kNullMessageAddress);
    EXPECT_EQ(version, (ComponentVersion{2, 0, 0}));
    // A new client is made after the registration and carries the module's version, but posting
    // through it still answers 10000 because there is no provider.
    GRClient registered(kLocal);
    EXPECT_EQ(DirectoryProbe::Version(registered), (ComponentVersion{2, 0, 0}));
    EXPECT_EQ(registered.Post(CountedNew<Message>(kGRModule, 0)), 10000);
}

}  // namespace
}  // namespace qp
