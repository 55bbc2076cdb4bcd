// The map database service: library discovery per device type, layer
// registration with the plotter, the category scan into the data store, the
// answers about libraries, maps and features, and the Database task's
// dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "control/datastore/ds_client.h"
#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/mapdb/service/database_task.h"
#include "control/mapdb/service/db_catalogue.h"
#include "control/mapdb/service/db_client.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/plotter/pl_catalogue.h"
#include "control/storage/fl_catalogue.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/storage/registry_device.h"
#include "control/storage/tests/storage_fixture.h"
#include "testsupport/demo_maps.h"

namespace qp::testing {
namespace {

// A mailbox that the directory names as the provider of a module, and what
// reached it.
class RecordingProvider {
public:
    // The registration is checked here, so a refused one is reported at its cause and not later as
    // a recorder that got nothing.
    explicit RecordingProvider(uint32_t module) {
        EXPECT_EQ(TheComponentDirectory().DirectoryRegister(module, kProviderPriority, MailboxAddress(mailbox_),
                                                             {1, 0, 0}),
                  0);
    }
    // Drains the mailbox until MailboxTake fails, so each call returns just what arrived since the
    // one before. Tests that act twice, such as a registration followed by a second one, rely on
    // this to tell the two rounds apart.
    std::vector<CountedPtr<Message>> Take() {
        std::vector<CountedPtr<Message>> taken;
        CountedPtr<Message> message;
        while (MailboxTake(mailbox_, message) == 0) {
            taken.push_back(message);
        }
        return taken;
    }

private:
    Mailbox mailbox_;
};

// A loaded file manager and data store, the service, and recording stand-ins of
// the plotter, the general manager and the event generator.
class DBServiceTest : public StorageTest {
protected:
    // The directory is cleared before the store, the service and the recorders are set up, so that
    // messages sent by module find this test's mailboxes and not those of an earlier test. The
    // service pointer is fetched after DBModuleLoad, and the three recorders are registered last.
    void SetUp() override {
        // The process keeps this host's resource registry for good.
        (void)TheResourceRegistry();
        StorageTest::SetUp();
        TheComponentDirectory().DirectoryClear();
        MapLoaderBeginScan();
        store_ = std::make_unique<LoadedDataStore>();
        DBModuleLoad();
        service = TheDBService();
        plotter = std::make_unique<RecordingProvider>(kPLModule);
        general_manager = std::make_unique<RecordingProvider>(kGMModule);
        event_generator = std::make_unique<RecordingProvider>(kEGModule);
        // No Database task runs in this fixture. Its address is a plain mailbox that TearDown
        // empties, and the tests call the service or DatabaseDispatch directly. The layer
        // registrations carry this address as their owner.
        service->SetTaskAddress(MailboxAddress(task_));
    }
    // Undoes SetUp roughly backwards: recorders, module, store, then the directory. A recorder
    // does not take itself out of the directory when it is destroyed, so the final clear is what
    // drops the entries naming its mailbox.
    void TearDown() override {
        // What reached the task's mailbox (a release posted to the first
        // mailbox of the process, where no resource manager runs) goes first.
        CountedPtr<Message> left;
        while (MailboxTake(task_, left) == 0) {
        }
        // Lets go of a message that may still be held here before the module and the store it may
        // refer to are unloaded.
        left = nullptr;
        plotter.reset();
        general_manager.reset();
        event_generator.reset();
        DBModuleUnload();
        store_.reset();
        MapLoaderBeginScan();
        TheComponentDirectory().DirectoryClear();
        StorageTest::TearDown();
    }

    // The file is typed as the file manager types files by extension.
    static void AddFile(MemoryDevice& device, const std::string& name, uint16_t type, std::vector<uint8_t> bytes) {
        // The device hands back the index of the new file, and the contents and type are then
        // written straight into its file table.
        const int16_t index = device.AddFile(name, 0);
        device.files[static_cast<size_t>(index)].bytes = std::move(bytes);
        device.files[static_cast<size_t>(index)].type = type;
    }
    // Everything but the name comes from the same sample, so files made here have the same maps,
    // layers and categories.
    static std::vector<uint8_t> LibraryBytes(const char* name) {
        maplib::Library library = SampleLibrary();
        library.name = name;
        return maplib::WriteLibrary(library);
    }
    // Gives the names in table order and checks on the way that each library's own index equals
    // its place. A step that reorders the table without renumbering the libraries therefore fails
    // here.
    std::vector<std::string> LibraryFileNames() {
        std::vector<std::string> names;
        for (int16_t i = 0; i < service->library_count; ++i) {
            names.push_back(Text(service->libraries[static_cast<size_t>(i)]->file_name));
            EXPECT_EQ(service->libraries[static_cast<size_t>(i)]->library_index, i);
        }
        return names;
    }
    DSDatabase& Store() { return store_->Database(); }

    // Not owned: it comes from TheDBService and is good from DBModuleLoad to DBModuleUnload, that
    // is, for the body of a test.
    DBService* service = nullptr;
    // Held by pointer so that SetUp can register the recorders after clearing the directory, and
    // TearDown can destroy them before the module goes.
    std::unique_ptr<RecordingProvider> plotter;
    std::unique_ptr<RecordingProvider> general_manager;
    std::unique_ptr<RecordingProvider> event_generator;

private:
    std::unique_ptr<LoadedDataStore> store_;
    Mailbox task_;
};

// All cases run against the same service, with a new device each time. A case that expects none
// and follows one that found a library, such as the longer file after the exact one, also shows
// that discovery rebuilds the table and does not add to it.
TEST_F(DBServiceTest, LibrariesAreFoundByFileTypeDeviceTypeAndSize) {
    const std::vector<uint8_t> exact = LibraryBytes("Sample");
    std::vector<uint8_t> longer = exact;
    // The added zeroes leave the library intact at the front but make the file 100 bytes longer
    // than it. The registry device refuses such a file, while the map directory and the internal
    // flash accept it.
    longer.resize(exact.size() + 100, 0);
    struct Case {
        const char* what;
        uint32_t device_type;
        uint16_t file_type;
        const std::vector<uint8_t>* bytes;
        int16_t found;
    } cases[] = {
        {"a library on the card slot is never opened", kDeviceMMCCard, kFileTypeMapLibrary, &exact, 0},
        {"the registry device needs the exact size", 5, kFileTypeMapLibrary, &exact, 1},
        {"a longer file on the registry device is refused", 5, kFileTypeMapLibrary, &longer, 0},
        {"the map directory takes any size", kDeviceMapDirectory, kFileTypeMapLibrary, &longer, 1},
        {"a flash image on the internal flash is a library", kDeviceInternalFlash, kFileTypeFlashImage, &longer, 1},
        {"a flash image anywhere else is not", 5, kFileTypeFlashImage, &exact, 0},
        {"other file types are not", 5, 16 + 2, &exact, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice& device = UseMemoryDevice(512, false);
        device.device_type = c.device_type;
        AddFile(device, "MAP.qm7", c.file_type, *c.bytes);
        // The file manager polls before discovery runs, so that it has taken note of the device
        // and file just put in place.
        manager->Poll();
        service->DiscoverLibraries();
        EXPECT_EQ(service->library_count, c.found);
        EXPECT_EQ(service->libraries.size(), static_cast<size_t>(c.found));
    }
}

// The files go in as BASE, SECOND, THIRD and come out as THIRD, SECOND, BASE. That is the result
// of exchanging the base map with the last entry; taking it out and appending it would give
// SECOND, THIRD, BASE. The other libraries thus do not keep their order.
TEST_F(DBServiceTest, TheBaseMapIsMovedLast) {
    MemoryDevice& device = UseMemoryDevice(512, false);
    device.device_type = kBackgroundMapDevice;
    AddFile(device, "BASE.qm7", kFileTypeMapLibrary, LibraryBytes("BakRom1"));
    AddFile(device, "SECOND.qm7", kFileTypeMapLibrary, LibraryBytes("Second"));
    AddFile(device, "THIRD.qm7", kFileTypeMapLibrary, LibraryBytes("Third"));
    manager->Poll();
    service->DiscoverLibraries();
    EXPECT_EQ(LibraryFileNames(), (std::vector<std::string>{"THIRD.qm7", "SECOND.qm7", "BASE.qm7"}));
    EXPECT_EQ(service->libraries[2]->base_map, 1);
    EXPECT_EQ(service->sorted_index, 1) << "the sample libraries carry a sorted index";
}

// A library whose maps carry the given layer entries, one map per list.
CountedPtr<MapLibraryFile> LibraryWithMaps(const std::vector<std::vector<MapLayerEntry>>& maps) {
    // The library is put together in memory with nothing but the layer lists of its maps, which is
    // enough for RegisterLayers and spares the test a round through the file format.
    CountedPtr<MapLibraryFile> library = CountedNew<MapLibraryFile>();
    for (const std::vector<MapLayerEntry>& layers : maps) {
        MapDescriptor map;
        map.layers = layers;
        library->maps.push_back(map);
    }
    return library;
}

// The (message id, layer code) pairs that reached the plotter.
std::vector<std::pair<uint16_t, uint16_t>> Registrations(RecordingProvider& plotter,
                                                          const MessageAddress& owner) {
    // Keeps the order of arrival, since the tests compare whole sequences. Both kinds of message
    // must name the given owner, and a message of another kind fails the test.
    std::vector<std::pair<uint16_t, uint16_t>> seen;
    for (const CountedPtr<Message>& message : plotter.Take()) {
        if (const auto* added = dynamic_cast<const PLRegisterLayerMessage*>(message.Get())) {
            EXPECT_EQ(added->Owner, owner);
            seen.emplace_back(added->id, added->LayerCode);
        } else if (const auto* removed = dynamic_cast<const PLUnregisterLayerMessage*>(message.Get())) {
            EXPECT_EQ(removed->Owner, owner);
            seen.emplace_back(removed->id, removed->LayerCode);
        } else {
            ADD_FAILURE() << "the plotter got message " << message->id;
        }
    }
    return seen;
}

constexpr uint16_t kPLRegisterLayerId = PLRegisterLayerMessage::kId;
constexpr uint16_t kPLUnregisterLayerId = PLUnregisterLayerMessage::kId;

std::vector<std::pair<uint16_t, uint16_t>> Registered(std::initializer_list<uint16_t> codes) {
    std::vector<std::pair<uint16_t, uint16_t>> expected;
    for (uint16_t code : codes) {
        expected.emplace_back(kPLRegisterLayerId, code);
    }
    return expected;
}

TEST_F(DBServiceTest, LayerCodesAreMergedAndRegisteredAfterTheFixedOnes) {
    // Code 3 occurs in both maps, with 2 and 4 levels. The merged table lists it once with 4
    // levels, and is sorted by code although 5 was met first.
    service->libraries = {LibraryWithMaps({{{5, 1}, {3, 2}}, {{3, 4}, {7, 0}}})};
    service->library_count = 1;
    EXPECT_EQ(service->RegisterLayers(), 0);
    ASSERT_EQ(service->layer_code_count, 3);
    const std::vector<std::pair<uint16_t, uint8_t>> table = {
        {service->layer_codes[0].layer_code, service->layer_codes[0].level_count},
        {service->layer_codes[1].layer_code, service->layer_codes[1].level_count},
        {service->layer_codes[2].layer_code, service->layer_codes[2].level_count}};
    EXPECT_EQ(table, (std::vector<std::pair<uint16_t, uint8_t>>{{3, 4}, {5, 1}, {7, 0}}));
    const MessageAddress owner = service->TaskAddress();
    // The nine fixed codes come first, in this unsorted order, and the three merged ones follow in
    // ascending order.
    EXPECT_EQ(Registrations(*plotter, owner), Registered({0, 279, 399, 1400, 278, 398, 900, 901, 902, 3, 5, 7}));

    // The next scan lets the libraries' codes go first.
    service->libraries = {LibraryWithMaps({{{8, 1}}})};
    EXPECT_EQ(service->RegisterLayers(), 0);
    std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {kPLUnregisterLayerId, 3}, {kPLUnregisterLayerId, 5}, {kPLUnregisterLayerId, 7}};
    // After the old library codes 3, 5 and 7 have been unregistered, the nine fixed codes are
    // registered again without having been unregistered, followed by the new code 8.
    for (const auto& registration : Registered({0, 279, 399, 1400, 278, 398, 900, 901, 902, 8})) {
        expected.push_back(registration);
    }
    EXPECT_EQ(Registrations(*plotter, owner), expected);
}

TEST_F(DBServiceTest, CodesBeyondThirtyAreLeftOutAndTheRestRegistered) {
    std::vector<MapLayerEntry> layers;
    // The codes run downwards from 1032 to 1001, so which ones are kept depends on the order they
    // are met in. The first thirty are 1032 to 1003; 1002 and 1001 find no room and make up the
    // returned 2.
    for (uint16_t code = 32; code >= 1; --code) {
        layers.push_back({static_cast<uint16_t>(1000 + code), 1});
    }
    service->libraries = {LibraryWithMaps({layers})};
    service->library_count = 1;
    EXPECT_EQ(service->RegisterLayers(), 2) << "two distinct codes did not fit";
    EXPECT_EQ(service->layer_code_count, kLayerCodeCapacity);
    const auto seen = Registrations(*plotter, service->TaskAddress());
    ASSERT_EQ(seen.size(), 9u + 30u) << "the fixed codes and the thirty that fit";
    EXPECT_EQ(seen[0], std::make_pair(kPLRegisterLayerId, uint16_t{0}));
    // Index 9 is the first place after the nine fixed codes. It holds 1003, the smallest code
    // kept, which shows that the table is sorted after the cut: sorting first would have kept
    // 1001.
    EXPECT_EQ(seen[9], std::make_pair(kPLRegisterLayerId, uint16_t{1003})) << "the first thirty met were kept";
}

TEST_F(DBServiceTest, CategoriesGoIntoTheDataStoreWithTheirDrawnFlags) {
    std::vector<maplib::Category> categories = SampleCategories();
    categories[1].major = "";  // nameless: drawn, never stored
    maplib::Library written = SampleLibrary();
    written.categories = categories;
    MapLoaderBeginScan();
    CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(BytesOf(maplib::WriteLibrary(written)), 3, 1,
                                                                   Cells("A.qm7"));
    ASSERT_TRUE(library);
    service->libraries = {library};
    service->library_count = 1;

    // The user hid the lakes before.
    DSClient client;
    // The hidden flag is in the store before the scan runs. The scan meets the same category in
    // the library and must take over the stored 0, not reset it to drawn.
    ASSERT_EQ(client.AddMinorCategory(Cells("Water"), Cells("Lakes"), 1, 0), 0);
    ASSERT_EQ(client.SetMinorCategoryDrawn(Cells("Water"), Cells("Lakes"), 0), 0);
    service->ScanCategories();

    ASSERT_EQ(service->category_drawn.size(), 1u);
    // One list per library, with one entry per category in the library's own order. Categories
    // that are not stored still have an entry, which keeps the positions in step with the
    // library's category table.
    EXPECT_EQ(service->category_drawn[0], (std::vector<uint8_t>{1, 1, 0, 1}))
        << "places drawn, the nameless road drawn, lakes hidden, the grid region drawn";
    std::vector<std::string> majors;
    // Water was added before the scan and Places by it, yet Places is listed first, so the store's
    // list does not follow the order of insertion.
    for (const DSMajorCategory* major = DataStoreProbe::Categories(Store()).First(); major != nullptr; major = major->next.Get()) {
        majors.push_back(Text(major->Name));
    }
    EXPECT_EQ(majors, (std::vector<std::string>{"Places", "Water"})) << "no nameless or region category";
    DSCategoryFlags towns;
    ASSERT_EQ(client.GetMinorCategory(Cells("Places"), Cells("Towns"), towns), 0);
    EXPECT_EQ(towns.CategoryPresent, 1);
    EXPECT_EQ(towns.CategorySearchable, 1) << "the template's searchable bit";
}

// The categories drawn in a layer code past the thirtieth are the ones that
// cannot be shown: listed once each, after a rescan's registration and scan.
TEST_F(DBServiceTest, TheCategoriesOfCodesPastTheThirtiethAreListedAsUnshown) {
    // With 454 as the last code all codes fit into the layer table; with 455 there is one too
    // many, and the category drawn in it is reported. The second case reuses the service, so its
    // library replaces the first one's.
    const struct {
        uint16_t last_code;
        std::vector<std::string> unshown;
    } cases[] = {{454, {}}, {455, {"Lights:Green"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_code);
        MapLoaderBeginScan();
        CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(
            BytesOf(maplib::WriteLibrary(ManyLayersLibrary(c.last_code))), 3, 1, Cells("A.qm7"));
        ASSERT_TRUE(library);
        service->libraries = {library};
        service->library_count = 1;
        (void)service->RegisterLayers();
        // Comes after the registration because the list of unshown categories depends on which
        // codes found room in the layer table.
        service->ScanCategories();
        DBClient client;
        std::vector<std::string> unshown;
        CellString major;
        CellString minor;
        // The caller learns the length of the list by counting up until the status is no longer 0.
        // The call that fails also empties both names, so after the second case the earlier Lights
        // and Green are gone.
        for (uint16_t i = 0; client.GetUnshownCategory(i, major, minor) == 0; ++i) {
            unshown.push_back(Text(major) + ":" + Text(minor));
        }
        EXPECT_EQ(unshown, c.unshown);
        EXPECT_EQ(CellStringLength(major), 0) << "past the last: empty names";
    }
    MapLoaderBeginScan();
}

TEST_F(DBServiceTest, MapInformationRefusesBadIndexesWithZeroOutputs) {
    MemoryDevice& device = UseMemoryDevice(512, false);
    device.device_type = kDeviceMapDirectory;
    AddFile(device, "MAP.qm7", kFileTypeMapLibrary, LibraryBytes("Sample"));
    manager->Poll();
    service->DiscoverLibraries();
    ASSERT_EQ(service->library_count, 1);

    DBClient client;
    uint16_t count = 0;
    EXPECT_EQ(client.GetNumQM7Libraries(count), 0);
    EXPECT_EQ(count, 1);
    uint32_t maps = 77;
    EXPECT_EQ(client.GetNumMapsInLibrary(0, maps), 0);
    EXPECT_EQ(maps, 1u);
    // Set back to 77, a value the sample does not have, so that a write on failure would show.
    // This getter leaves its output alone when it fails, unlike GetMapInformation below, which
    // clears all of its outputs.
    maps = 77;
    EXPECT_EQ(client.GetNumMapsInLibrary(1, maps), kDBNoSuchLibrary);
    EXPECT_EQ(maps, 77u) << "the caller's count is kept on failure";

    int32_t type = 9, source = 9;
    uint8_t overlay = 9;
    MPosition south_west{9, 9}, north_east{9, 9};
    uint16_t resolution = 9;
    EXPECT_EQ(client.GetMapInformation(0, 0, type, source, overlay, south_west, north_east, resolution), 0);
    EXPECT_EQ(resolution, 4);
    EXPECT_EQ(type, 1);
    // The library has a single map, so -1 and 1 are the nearest indexes on either side of the
    // valid 0. The last row has a good map index but a wrong library, and gets the other status.
    struct Bad {
        uint16_t library;
        int32_t map;
        int32_t status;
    } bad[] = {{0, -1, kDBBadIndex}, {0, 1, kDBBadIndex}, {1, 0, kDBNoSuchLibrary}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.map);
        EXPECT_EQ(client.GetMapInformation(b.library, b.map, type, source, overlay, south_west, north_east,
                                           resolution),
                  b.status);
        // On the first pass the variables still hold the answers of the good call, such as type 1
        // and resolution 4, so the zeroes must have been written by the refused call.
        EXPECT_EQ(std::tie(type, source, overlay, resolution), std::make_tuple(0, 0, uint8_t{0}, uint16_t{0}));
        EXPECT_TRUE(MPositionEquals(south_west, {0, 0}) && MPositionEquals(north_east, {0, 0}));
    }
    uint8_t segmented = 9;
    EXPECT_EQ(client.AnySegmentedLines(segmented), 0);
}

TEST_F(DBServiceTest, FeatureGettersAnswerByTheResourceType) {
    // The feature is registered directly, without a map or a draw, because the getters work from
    // the resource behind the handle.
    CountedPtr<FeatureResource> line = CountedNew<FeatureResource>();
    line->type = kFeatureLine;
    line->name = Cells("Main Street");
    ResourceHandle handle;
    ASSERT_EQ(RMRegisterResource(line, handle), 0);
    DBClient client;
    int32_t type = 0;
    EXPECT_EQ(client.GetMapFeatureType(handle, type), 0);
    EXPECT_EQ(type, 2);
    CellString text;
    EXPECT_EQ(client.GetLineFeature(handle, text), 0);
    EXPECT_EQ(Text(text), "Main Street");
    PointFeatureInfo info;
    // Filled in beforehand to show what a refused point query touches: it sets the symbol to all
    // ones but keeps the text. The refused area query further down does empty its text, which
    // still held the street name.
    info.text10 = Cells("kept");
    EXPECT_EQ(client.GetPointFeature(handle, info), kDBBadIndex);
    EXPECT_EQ(info.symbol, 0xFFFFFFFFu);
    EXPECT_EQ(Text(info.text10), "kept");
    EXPECT_EQ(client.GetAreaFeature(handle, text), kDBBadIndex);
    EXPECT_EQ(CellStringLength(text), 0);

    // This handle was not registered. It gives kDBNoSuchLibrary, whereas a registered resource of
    // the wrong type gives kDBBadIndex.
    ResourceHandle unknown = ResourceHandle::ResourceHandleMake(kNullMessageAddress, 150, 12345);
    EXPECT_EQ(client.GetMapFeatureType(unknown, type), kDBNoSuchLibrary);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(client.GetPointFeature(unknown, info), kDBNoSuchLibrary);
    // No resource manager runs here to take this host's release.
    const uint16_t slot = handle.Slot();
    // Slot and sequence are read before the handle is released, because the registry call after it
    // needs them to find the holder.
    const uint32_t sequence = handle.Sequence();
    handle.ResourceHandleRelease();
    TheResourceRegistry().RMReleaseHolder(slot, sequence, {});
    // The slot is empty once its one holder is gone, so nothing of this test stays behind in the
    // registry, which lives as long as the process.
    EXPECT_FALSE(TheResourceRegistry().slots[slot].resource);
}

TEST_F(DBServiceTest, ARescanAbortsQueuedDrawsBeforeItWaitsForTheWindows) {
    service->QueueDrawRequest(7, 0, {}, 0, {}, {}, {}, 0, 0);
    ASSERT_EQ(service->draw_queue.Count(), 1);
    // Read later while the rescan is running. The pointer stays usable because a rescan marks the
    // request as aborted and leaves it to the drawing task, which does not run here.
    DrawRequest* queued = service->draw_queue.First();

    std::atomic<bool> drawing{false};
    std::atomic<bool> release{false};
    // Plays a drawing task that holds window 1. A recursive lock does not stop the thread that
    // already owns it, so the holder and the rescan must be different threads.
    std::thread drawer([&] {
        RecursiveLockEnter(service->window_locks[1]);
        drawing = true;
        while (!release) {
            std::this_thread::yield();
        }
        RecursiveLockLeave(service->window_locks[1]);
    });
    // The rescan may start only once the lock is held; otherwise it could get past this window
    // without waiting.
    while (!drawing) {
        std::this_thread::yield();
    }
    std::atomic<bool> rescanned{false};
    std::thread rescan([&] {
        service->RescanLibraries();
        rescanned = true;
    });
    // Ends because the rescan aborts the queued draws before it waits for the window locks. Were
    // the order reversed, the rescan would block on window 1 with the flag still 0, and this loop
    // would not end.
    while (queued->aborted.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(rescanned) << "still waiting for the window being drawn";
    // Must come before the joins: the drawer spins until it is set, and the rescan cannot finish
    // until the drawer has left the lock.
    release = true;
    drawer.join();
    rescan.join();
    EXPECT_TRUE(rescanned);
    EXPECT_EQ(service->pending_draws, 1) << "the drawing task still answers it";
}

TEST_F(DBServiceTest, ARescanTellsTheGeneralManagerAndTheEventGenerator) {
    service->RescanLibraries();
    const auto gm = general_manager->Take();
    // One message, the change notice. A rescan does not itself announce a finished category scan;
    // that notice follows from the separate request below.
    ASSERT_EQ(gm.size(), 1u);
    EXPECT_NE(dynamic_cast<const GMNotifyMapLibrariesChangedMessage*>(gm[0].Get()), nullptr);
    const auto eg = event_generator->Take();
    ASSERT_EQ(eg.size(), 1u);
    const auto* rescanned = dynamic_cast<const EGNotifyMapLibrariesChangedMessage*>(eg[0].Get());
    ASSERT_NE(rescanned, nullptr);
    EXPECT_EQ(rescanned->Code, 33u);

    service->ScanCategoriesRequest();
    const auto scanned = general_manager->Take();
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_NE(dynamic_cast<const GMNotifyCategoriesScannedMessage*>(scanned[0].Get()), nullptr);
}

// Posts a request of module 4 with the id to the dispatch and answers the
// reply that came back.
CountedPtr<Message> Dispatched(CountedPtr<RequestMessage> request, Mailbox& replies) {
    // The dispatch runs on the calling thread, so the reply is already in the mailbox when it
    // returns and no waiting is needed. A request that went unanswered fails the check on
    // MailboxTake.
    request->reply = MailboxAddress(replies);
    CountedPtr<Message> message = request;
    DatabaseDispatch(message);
    CountedPtr<Message> reply;
    EXPECT_EQ(MailboxTake(replies, reply), 0);
    return reply;
}

// Addressed to the Database module itself, so that the refusal is about the unknown id and not
// about a wrong module.
struct UnknownRequest : RequestMessage {
    UnknownRequest() : RequestMessage(kDBModule, 10013) {}
};

TEST_F(DBServiceTest, TheTaskAnswersEveryRequestAndRefusesUnknownOnes) {
    Mailbox replies;
    CountedPtr<Message> reply = Dispatched(CountedNew<UnknownRequest>(), replies);
    ASSERT_TRUE(reply);
    const auto* refused = dynamic_cast<const KernelResultMessage*>(reply.Get());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->result, kResultUnknownMessage);

    reply = Dispatched(CountedNew<DBMapNameQueryRequest>(), replies);
    const auto* name = dynamic_cast<const DBMapNameQueryReply*>(reply.Get());
    ASSERT_NE(name, nullptr);
    // No libraries have been scanned in this test. The name query then answers status 1 with an
    // empty name, while the position query below answers status 0.
    EXPECT_EQ(name->Status, 1u);
    EXPECT_EQ(CellStringLength(name->MapName.name), 0);

    reply = Dispatched(CountedNew<DBPositionQueryRequest>(), replies);
    const auto* position = dynamic_cast<const DBPositionQueryReply*>(reply.Get());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->Status, 0u);

    reply = Dispatched(CountedNew<DBGetNumQM7LibrariesRequest>(), replies);
    ASSERT_NE(dynamic_cast<const DBGetNumQM7LibrariesReply*>(reply.Get()), nullptr);
}

TEST_F(DBServiceTest, PlotterLayerMessagesQueueAndAbortDraws) {
    // Both draws belong to frame 4 and differ in their layer, so the abort for frame 4 and layer
    // 200 must match on the layer as well and hit just the second.
    for (uint16_t layer : {100, 200}) {
        CountedPtr<PLDrawLayerMessage> draw = CountedNew<PLDrawLayerMessage>();
        draw->FrameSequence = 4;
        draw->LayerCode = layer;
        draw->MapInstance = 2;
        CountedPtr<Message> message = draw;
        DatabaseDispatch(message);
    }
    CountedPtr<PLAbortLayerMessage> abort = CountedNew<PLAbortLayerMessage>();
    abort->FrameSequence = 4;
    abort->LayerCode = 200;
    CountedPtr<Message> message = abort;
    DatabaseDispatch(message);
    // An aborted draw is marked and stays queued: both the queue and the pending count remain at
    // 2.
    ASSERT_EQ(service->draw_queue.Count(), 2);
    EXPECT_EQ(service->pending_draws, 2);
    EXPECT_EQ(service->draw_queue.First()->aborted.load(), 0);
    EXPECT_EQ(service->draw_queue.Last()->aborted.load(), 1);
    EXPECT_EQ(service->draw_queue.Last()->map_instance, 2);
}

TEST_F(DBServiceTest, TheDemoLibrariesOnTheRegistryDeviceAreFoundAndTheirCategoriesStored) {
    const std::string list = dir.File("maps.txt");
    // The helper returns the name of a map it could not find, or an empty string when the list is
    // complete. Missing demo maps skip the test instead of failing it.
    if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
        GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
    }
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));
    // The file manager's notice that the files changed starts the scan.
    CountedPtr<Message> changed = CountedNew<FLFlashFilesChangedMessage>();
    DatabaseDispatch(changed);
    // Discovery, layer registration and the category scan have all been carried out by the time
    // the dispatch returns, so the results can be checked at once.
    EXPECT_EQ(service->library_count, 3);
    EXPECT_GT(service->layer_code_count, 0);
    EXPECT_GE(DataStoreProbe::Categories(Store()).Count(), 1);
    // The file name is set outside the fixture's own members, so it is cleared for the tests that
    // follow. The checks above are of the EXPECT kind, which do not leave the test when they fail,
    // so this line is still reached.
    SetRegistryFilename(CellString());
}

}  // namespace
}  // namespace qp::testing
