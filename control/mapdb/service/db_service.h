// DBService: the map database of this host. It owns the open map libraries
// (found on the file manager's devices at every rescan), their layer codes and
// category drawn flags, the queue of map layers waiting for the drawing task
// and the marked map features, each part under its lock:
//   window locks 0 to 2  held by the drawing task while it draws a layer of
//                        that window; a rescan takes all three
//   library lock         the library list, the layer codes and the category
//                        flags; taken inside the window locks
//   queue lock           the task address, the draw queue and the marked
//                        features; alone or inside the others
// Every lock is skipped once the firmware stops.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/sync/event_flag_group.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Statuses of the methods.
inline constexpr int32_t kDBNoSuchLibrary = 1;  // also: no such feature handle
inline constexpr int32_t kDBBadIndex = 2;       // also: the feature has another type

// The layer codes that the open libraries may bring.
inline constexpr int32_t kLayerCodeCapacity = 30;
// Registered after every scan, in this order, before the libraries' codes.
inline constexpr uint16_t kFixedLayerCodes[] = {0, 279, 399, 1400, 278, 398, 900, 901, 902};

// Device type codes of the file manager and the file types that matter here.
inline constexpr uint32_t kDeviceInternalFlash = 1;
inline constexpr uint32_t kDeviceMMCCard = 3;
inline constexpr uint32_t kDeviceMapDirectory = 4;
inline constexpr int32_t kFileTypeFlashImage = 1;
inline constexpr int32_t kFileTypeMapLibrary = 10;
inline constexpr int32_t kFileTypePresetList = 16;
inline constexpr int32_t kFileTypeMasterLibrary = 17;

class DBService {
public:
    DBService();
    ~DBService();
    DBService(const DBService&) = delete;
    DBService& operator=(const DBService&) = delete;

    void SetTaskAddress(const MessageAddress& address);
    [[nodiscard]] MessageAddress TaskAddress();
    // Availability notices of the plotter, the file manager and the graphics
    // module to the task address.
    void SubscribeComponents();
    // The file manager: its files-changed notices to the task address.
    void OnComponentAvailable(uint32_t component);

    // Aborts the queued draws, then under all locks: forgets the windows' maps,
    // opens the libraries of every device again, registers their layers and
    // scans their categories; then tells the general manager and the event
    // generator.
    void RescanLibraries();
    // The category scan alone, under all locks; then tells the general manager.
    void ScanCategoriesRequest();

    void SetMarkedFeatures(const MarkedFeatureList& MarkedFeatures);
    // Builds the request, queues it and wakes the drawing task.
    void QueueDrawRequest(uint16_t frame_sequence, uint16_t layer_code, const MessageAddress& requester,
                          uint16_t map_instance, const ResourceHandle& canvas, const MapView& view,
                          const MessageAddress& reply, uint8_t send_updates, uint32_t background);
    // Marks the first queued request of that frame and layer aborted.
    void AbortDrawRequest(uint16_t frame_sequence, uint16_t layer_code);
    void AbortAllDrawRequests();
    // The drawing task's side of the queue: the first request (null when the
    // queue is empty), and the answer to the plotter once it is drawn or
    // aborted. The answer drops the request's graphics handle and its share
    // of the canvas, carries the window's over-zoomed flag and counts the
    // request as answered.
    [[nodiscard]] CountedPtr<DrawRequest> TakeDrawRequest();
    void FinishDrawRequest(DrawRequest& request);

    // The request methods, with the message's fields and then the reply's.
    [[nodiscard]] int32_t DrawMapFeature(const MessageAddress& OptionsHost, uint16_t MapInstance,
                                         const ResourceHandle& Canvas, uint16_t MapUpperLeftX, uint16_t MapUpperLeftY,
                                         const MapView& View, const ResourceHandle& MapFeatureHandle, uint8_t Flag);
    [[nodiscard]] int32_t GetMapFeatureType(const ResourceHandle& MapFeatureHandle, int32_t& MapFeatureType);
    [[nodiscard]] int32_t GetPointFeature(const ResourceHandle& MapFeatureHandle, PointFeatureInfo& PointFeature);
    [[nodiscard]] int32_t GetLineFeature(const ResourceHandle& MapFeatureHandle, CellString& LineFeatureText);
    [[nodiscard]] int32_t GetAreaFeature(const ResourceHandle& MapFeatureHandle, CellString& AreaFeatureText);
    [[nodiscard]] int32_t GetNumQM7Libraries(uint16_t& NumLibraries);
    [[nodiscard]] int32_t GetNumMapsInLibrary(uint16_t LibraryIndex, uint32_t& NumMaps);
    // The map index travels as u32: -1 arrives as 0xFFFFFFFF and is refused.
    [[nodiscard]] int32_t GetMapInformation(uint16_t LibraryIndex, uint32_t MapIndex, int32_t& MapType,
                                            int32_t& MapSource, uint8_t& OverlayMap, MPosition& SouthWest,
                                            MPosition& NorthEast, uint16_t& Resolution);
    [[nodiscard]] int32_t AnySegmentedLines(uint8_t& SegmentedLines);
    // The major and minor names of the Index-th category that cannot be drawn
    // because its layer code found the layer table full; 1 past the last.
    [[nodiscard]] int32_t GetUnshownCategory(uint16_t Index, CellString& MajorName, CellString& MinorName);
    // The oldest of the notices for the user about the map libraries, which
    // is then forgotten; status 1 when there is none.
    [[nodiscard]] int32_t TakeMapNotice(CellString& Notice);

    // What a notice says of a library.
    enum class MapNotice : uint8_t {
        // A frame drew it in part: its reading passed the frame's budget, or
        // the counted heap could not hold it.
        kFrameInPart,
        // A search read it in part.
        kSearchInPart,
        // The scan did not open it: its load passed its bounds.
        kRefused,
    };
    // Notes for the user, once per library and kind while the library is
    // open, that a piece of work on it ended as `status` says (nothing when
    // it was complete). Under the lock of the work's caller; takes the queue
    // lock.
    void NoteMapReading(const MapLibraryFile& library, MapNotice kind, MapReadStatus status);

    // The steps of a rescan, each with the locks held by the caller.
    // Rebuilds the library list from the file manager's files.
    void DiscoverLibraries();
    // Unregisters the old codes, merges the maps' codes and registers the
    // fixed codes and the merged ones. Answers how many distinct codes did not
    // fit the table and were left unregistered (0 when all fit).
    int32_t RegisterLayers();
    // Adds each library's categories to the data store and sets their flags,
    // and lists the named categories of the codes left unregistered.
    void ScanCategories();
    // Adds the category's names to those that cannot be shown when its layer
    // code was left out and they are not listed yet.
    void NoteIfUnshown(const CategoryTemplate& category);

    RecursiveLock window_locks[kMapWindowCount];
    RecursiveLock library_lock;
    MapWindowState windows[kMapWindowCount];

    int16_t library_count = 0;
    // In list order; a library's index is its position.
    std::vector<CountedPtr<MapLibraryFile>> libraries;
    uint8_t sorted_index = 0;
    int16_t layer_code_count = 0;
    // Ascending and distinct, with the largest level count any map gave.
    std::vector<MapLayerEntry> layer_codes;
    // Per library, per category: 1 draw it.
    std::vector<std::vector<uint8_t>> category_drawn;
    // How many distinct codes the last registration left out, and which.
    int32_t layer_codes_skipped = 0;
    std::vector<uint16_t> skipped_layer_codes;
    // The major and minor names of the categories drawn in those codes, each
    // pair once, in library and category order: what cannot be shown.
    std::vector<std::pair<CellString, CellString>> unshown_categories;

    RecursiveLock queue_lock;
    MessageAddress task_address;
    DrawRequestQueue draw_queue;
    // Bit 0 wakes the drawing task.
    EventFlagGroup drawing_event{1};
    uint16_t pending_draws = 0;
    MarkedFeatureList marked_features;
    // Under the queue lock: the notices not yet taken, oldest first, and the
    // libraries (by index) and kinds already told since the last scan.
    std::vector<CellString> map_notices;
    std::set<std::pair<uint16_t, MapNotice>> map_notices_told;
};

// This host's service; null before DBModuleLoad and after DBModuleUnload.
[[nodiscard]] DBService* TheDBService();

// Builds the service and puts the Database task's entry and the drawing
// event's wake-up in place, before FirmwareStart.
void DBModuleLoad();
// After FirmwareStop: takes them back and destroys the service.
void DBModuleUnload();

}  // namespace qp
