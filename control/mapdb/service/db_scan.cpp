// The map database's scans: the libraries found on the file manager's devices,
// their layer codes registered with the plotter, and their categories entered
// into the data store.
#include <algorithm>
#include <unordered_set>

#include "control/datastore/ds_client.h"
#include "control/datastore/ds_module.h"
#include "control/graphics/graphics_manager.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/mapdb/service/db_service.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_client.h"

namespace qp {
namespace {

// The window locks in order 0, 1, 2 and then the library lock, for one scope.
class AllLocks {
public:
    // The order is fixed because a thread that took the library lock first and then waited for a
    // window lock could deadlock with one that holds that window and waits for the library.
    explicit AllLocks(DBService& service) : service_(service) {
        for (RecursiveLock& lock : service_.window_locks) {
            RecursiveLockEnter(lock);
        }
        RecursiveLockEnter(service_.library_lock);
    }
    // The innermost lock is given back first; the service must outlive this object, which keeps
    // only a reference to it.
    ~AllLocks() {
        RecursiveLockLeave(service_.library_lock);
        for (RecursiveLock& lock : service_.window_locks) {
            RecursiveLockLeave(lock);
        }
    }
    AllLocks(const AllLocks&) = delete;
    AllLocks& operator=(const AllLocks&) = delete;

private:
    DBService& service_;
};

// One file's status joined with the type of the device it lies on, so that the filters below need
// not ask the file manager again.
struct FoundFile {
    FLFileStatus status;
    uint32_t device_type = 0;
};

// The files of every device with their device types, as the file manager
// lists them now.
std::vector<FoundFile> ListFiles() {
    std::vector<FoundFile> files;
    FLClient client;
    uint16_t count = 0;
    // Without a count the list is empty, and the rescan goes on as if no device held a file.
    if (client.GetNumFiles(count) != 0) {
        return files;
    }
    for (uint16_t i = 0; i < count; ++i) {
        FoundFile file;
        // A file whose status or device cannot be read is left out alone; the files after it are
        // still listed.
        if (client.GetFileStatus(i, file.status) != 0) {
            continue;
        }
        FLDeviceStatus device;
        if (client.GetDeviceStatus(file.status.DeviceID, device) != 0) {
            continue;
        }
        file.device_type = device.FlashDeviceType;
        files.push_back(std::move(file));
    }
    return files;
}

// Only the background map, the internal flash and the map directory may hold
// files whose size the header does not account for.
bool SizeIsWaived(uint32_t device_type) {
    return device_type == kBackgroundMapDevice || device_type == kDeviceInternalFlash ||
           device_type == kDeviceMapDirectory;
}

// A map library counts on every device but the MMC card, a flash image on the internal flash
// alone: type 10 on device 4 passes, type 1 on device 4 does not.
bool IsLibraryCandidate(const FoundFile& file) {
    if (file.status.OpenForWrite != 0) {
        return false;
    }
    if (file.status.Type == kFileTypeMapLibrary) {
        return file.device_type != kDeviceMMCCard;
    }
    return file.status.Type == kFileTypeFlashImage && file.device_type == kDeviceInternalFlash;
}

// The header names a library of this format whose sections fill the file.
bool HeaderAccepts(const FoundFile& file) {
    // Only the header is read here, so a file that does not fit is turned away before
    // MapLoaderOpenLibrary has to load it. A file that cannot be opened counts as refused.
    FLInputStream in;
    if (!in.Open(file.status.FileHandle, true)) {
        return false;
    }
    MapLibraryHeader header;
    ReadMapLibraryHeader(in, header);
    if (in.Failed() || !MapLibraryHeaderIsValid(header)) {
        return false;
    }
    // The cast makes the whole sum 64 bits wide, so large section sizes cannot wrap round to a
    // small total: 0x80000000 twice gives 0x100000000, not 0.
    const uint64_t size = static_cast<uint64_t>(header.s1) + header.s2 + kMapLibraryHeaderSize;
    return SizeIsWaived(file.device_type) || size == file.status.FileSize;
}

CellString Text(const char* text) {
    return CellStringFromText(text, -1);
}

// The notice's words for a library (by its file's name) and what happened.
CellString NoticeText(const CellString& file_name, DBService::MapNotice kind, MapReadStatus status) {
    // The sentence is put together from an opening, the file's name, an ending for the kind and
    // the cause, as in "A search read the map library X in part: it asks for more work than its
    // size allows".
    CellString text;
    switch (kind) {
        case DBService::MapNotice::kFrameInPart:
            text = Text("The map library ");
            break;
        case DBService::MapNotice::kSearchInPart:
            text = Text("A search read the map library ");
            break;
        case DBService::MapNotice::kRefused:
            text = Text("The map library ");
            break;
    }
    CellStringAppend(text, file_name);
    if (kind == DBService::MapNotice::kFrameInPart) {
        CellStringAppend(text, Text(" is drawn in part"));
    } else if (kind == DBService::MapNotice::kSearchInPart) {
        CellStringAppend(text, Text(" in part"));
    } else {
        CellStringAppend(text, Text(" is not opened"));
    }
    // Every status but kOutOfMemory gets the second wording, so a caller must not come here with
    // kComplete; NoteMapReading returns before that.
    CellStringAppend(text,
                     Text(status == MapReadStatus::kOutOfMemory ? ": the memory for maps cannot hold it"
                                                                : ": it asks for more work than its size allows"));
    return text;
}

}  // namespace

void DBService::DiscoverLibraries() {
    sorted_index = 0;
    library_count = 0;
    libraries.clear();
    {
        // The libraries are opened anew: what was told of the old ones goes
        // with them.
        RecursiveLockGuard guard(queue_lock);
        // The entries are keyed by library index, and an index may stand for another file after
        // this scan. Notices not yet taken stay in map_notices.
        map_notices_told.clear();
    }
    const std::vector<FoundFile> files = ListFiles();
    // Empties the map pattern library, the presets and the master.
    MapLoaderBeginScan();

    // Presets and the master have a pass of their own, so they are loaded before the first library
    // is opened, in whatever order the files are listed. A failed load is ignored and the scan
    // goes on.
    for (const FoundFile& file : files) {
        if (file.status.OpenForWrite != 0 || file.device_type == kDeviceMMCCard) {
            continue;
        }
        if (file.status.Type == kFileTypePresetList) {
            (void)MapLoaderLoadPresets(file.status.FileHandle);
        } else if (file.status.Type == kFileTypeMasterLibrary) {
            (void)MapLoaderLoadMaster(file.status.FileHandle, file.status.FileName);
        }
    }

    // A file that is refused here or by the loader is passed over and takes no index, so the list
    // has no gaps and library_count stays equal to its size.
    for (const FoundFile& file : files) {
        if (!IsLibraryCandidate(file) || !HeaderAccepts(file)) {
            continue;
        }
        CountedPtr<MapLibraryFile> library = MapLoaderOpenLibrary(file.status.FileHandle, file.status.FileName);
        if (!library) {
            continue;
        }
        libraries.push_back(library);
        ++library_count;
        // One library that is not a base map and has more than one unit of extent in section 11 is
        // enough to set the flag for the whole list; it was reset to 0 above.
        if (library->base_map == 0 && library->sections[11].extent > 1) {
            sorted_index = 1;
        }
    }
    // The libraries the scan refused past their bounds, each told once.
    {
        RecursiveLockGuard guard(queue_lock);
        // These notices go straight into the queue without an entry in map_notices_told, because a
        // refused file has no place in the list and so no index to be keyed by.
        for (const MapLibraryRefusal& refusal : TheMapLoaderState().refused) {
            map_notices.push_back(NoticeText(
                refusal.file_name, MapNotice::kRefused,
                refusal.status == MapLoadStatus::kNoRoom ? MapReadStatus::kOutOfMemory : MapReadStatus::kBudgetSpent));
        }
    }
    MapLoaderEndScan();

    if (libraries.empty()) {
        // The patterns of libraries that were not kept go with them.
        DeleteSymbolLibrary(kMapPatternLibrary);
        TheMapLoaderState().pattern_count = 0;
        TheMapLoaderState().libraries.clear();
        return;
    }
    // The base map goes last, so that every other library is drawn over it.
    for (size_t i = 0; i + 1 < libraries.size(); ++i) {
        // The loop stops before the last place, since a base map that is already there needs no
        // move. Only the first one found is moved.
        if (libraries[i]->base_map != 0) {
            // This is a swap, not a shift: base, A, B becomes B, A, base, so just two libraries
            // change their place.
            std::swap(libraries[i], libraries.back());
            std::vector<CountedPtr<MapLibraryFile>>& loaded = TheMapLoaderState().libraries;
            // The loader's own list is changed in the same way only when both have the same
            // length, as otherwise place i need not be the same library in each.
            if (loaded.size() == libraries.size()) {
                std::swap(loaded[i], loaded.back());
            }
            // A library's index must equal its position, because NoteMapReading uses it as a key;
            // the two that moved are numbered again.
            libraries[i]->library_index = static_cast<uint16_t>(i);
            libraries.back()->library_index = static_cast<uint16_t>(libraries.size() - 1);
            break;
        }
    }
}

int32_t DBService::RegisterLayers() {
    // One copy of the address serves the whole method, so the old codes are taken back and the new
    // ones registered under the same owner.
    const MessageAddress owner = TaskAddress();
    // The table is the record of which library codes were registered, so they must be taken back
    // before it is cleared below. The fixed codes are not taken back here.
    for (int16_t i = 0; i < layer_code_count && static_cast<size_t>(i) < layer_codes.size(); ++i) {
        DBUnregisterLayer(layer_codes[static_cast<size_t>(i)].layer_code, owner);
    }
    layer_code_count = 0;
    layer_codes.clear();
    layer_codes.reserve(kLayerCodeCapacity);

    // A code that finds the table full is left out; the codes that fit and the
    // fixed codes are still registered, so the map keeps its layers.
    std::vector<uint16_t> skipped;
    std::unordered_set<uint16_t> skipped_codes;
    for (int16_t l = 0; l < library_count; ++l) {
        // Each map record once, however many entries of the map table name it.
        for (const MapDescriptor& map : libraries[static_cast<size_t>(l)]->maps.Records()) {
            for (const MapLayerEntry& entry : map.layers) {
                // The search gives either the entry with this code or the place where it has to go
                // to keep the table ascending, which the next search depends on.
                auto at = std::lower_bound(
                    layer_codes.begin(), layer_codes.end(), entry.layer_code,
                    [](const MapLayerEntry& e, uint16_t code) { return e.layer_code < code; });
                if (at != layer_codes.end() && at->layer_code == entry.layer_code) {
                    // Maps that share a code are merged to the largest count: 2 from one map and 4
                    // from another leave 4. This also happens when the table is full.
                    at->level_count = std::max(at->level_count, entry.level_count);
                } else if (layer_codes.size() < static_cast<size_t>(kLayerCodeCapacity)) {
                    layer_codes.insert(at, entry);
                } else if (skipped_codes.insert(entry.layer_code).second) {
                    skipped.push_back(entry.layer_code);
                }
            }
        }
    }
    layer_code_count = static_cast<int16_t>(layer_codes.size());
    layer_codes_skipped = static_cast<int32_t>(skipped.size());
    // ScanCategories reads this list through NoteIfUnshown, so the layers must be registered
    // before the categories are scanned.
    skipped_layer_codes = std::move(skipped);

    for (const uint16_t code : kFixedLayerCodes) {
        DBRegisterLayer(code, owner);
    }
    for (const MapLayerEntry& entry : layer_codes) {
        DBRegisterLayer(entry.layer_code, owner);
    }
    return layer_codes_skipped;
}

void DBService::ScanCategories() {
    MapSearchResetForScan();
    DSDatabase* const store = TheDSDatabase();
    if (store != nullptr) {
        // The store stays locked from the clearing to the last flag, so that nobody who takes this
        // lock sees the categories half rebuilt. It is released by hand at the end: a return added
        // in between would leave it locked.
        RecursiveLockEnter(store->Lock());
    }
    DSClient client;
    client.ClearCategoriesPresent();
    category_drawn.assign(static_cast<size_t>(library_count), {});
    unshown_categories.clear();
    for (int16_t l = 0; l < library_count; ++l) {
        MapLibraryFile& library = *libraries[static_cast<size_t>(l)];
        std::vector<uint8_t>& flags = category_drawn[static_cast<size_t>(l)];
        // Flags start at 1, so a category passed over below counts as drawn. A negative count is
        // taken as 0, since as a size it would become a huge number.
        flags.assign(static_cast<size_t>(std::max<int16_t>(library.category_count, 0)), 1);
        for (int16_t j = 0; j < library.category_count; ++j) {
            const CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library, j);
            // A category without a readable template or a major name, or of the region class, is
            // neither entered into the store nor listed as unshown.
            if (!category || category->klass == kCategoryRegion || CellStringLength(category->major_name) == 0) {
                continue;
            }
            const uint8_t searchable = (category->flags & kCategorySearchable) != 0 ? 1 : 0;
            const bool has_minor = CellStringLength(category->minor_name) > 0;
            NoteIfUnshown(*category);
            (void)client.AddMajorCategory(category->major_name, 1, searchable);
            if (has_minor) {
                (void)client.AddMinorCategory(category->major_name, category->minor_name, 1, searchable);
            }
            // The flags are read back after the adds, so the store's answer decides what is drawn,
            // not the values passed in.
            DSCategoryFlags major;
            (void)client.GetMajorCategory(category->major_name, major);
            DSCategoryFlags minor;
            // With no minor name there is nothing to ask for, and this 1 leaves the decision to
            // the major category alone.
            minor.DrawCategory = 1;
            if (has_minor) {
                (void)client.GetMinorCategory(category->major_name, category->minor_name, minor);
            }
            // Both levels must be on: major 1 with minor 0 gives 0, major 1 without a minor name
            // gives 1.
            flags[static_cast<size_t>(j)] = major.DrawCategory != 0 && minor.DrawCategory != 0 ? 1 : 0;
        }
    }
    if (store != nullptr) {
        RecursiveLockLeave(store->Lock());
    }
}

void DBService::NoteIfUnshown(const CategoryTemplate& category) {
    // When every code fitted the table the list is empty, and each category leaves here.
    if (std::find(skipped_layer_codes.begin(), skipped_layer_codes.end(), category.layer_code) ==
        skipped_layer_codes.end()) {
        return;
    }
    // Both names must match, so the same major name with another minor name is a new pair.
    const auto same = [&](const std::pair<CellString, CellString>& names) {
        return !CellStringNotEqual(names.first, category.major_name) &&
               !CellStringNotEqual(names.second, category.minor_name);
    };
    if (std::none_of(unshown_categories.begin(), unshown_categories.end(), same)) {
        unshown_categories.emplace_back(category.major_name, category.minor_name);
    }
}

void DBService::NoteMapReading(const MapLibraryFile& library, MapNotice kind, MapReadStatus status) {
    if (status == MapReadStatus::kComplete) {
        return;
    }
    RecursiveLockGuard guard(queue_lock);
    // The status is not part of the key: library 2 drawn in part on fifty frames gives one notice,
    // whatever the causes, and a search that reads it in part gives one more.
    if (!map_notices_told.emplace(library.library_index, kind).second) {
        return;
    }
    map_notices.push_back(NoticeText(library.file_name, kind, status));
}

int32_t DBService::TakeMapNotice(CellString& Notice) {
    RecursiveLockGuard guard(queue_lock);
    if (map_notices.empty()) {
        // The text is emptied so that the caller does not take an earlier notice for a new one.
        CellStringClear(Notice);
        return kDBNoSuchLibrary;
    }
    Notice = std::move(map_notices.front());
    map_notices.erase(map_notices.begin());
    return 0;
}

int32_t DBService::GetUnshownCategory(uint16_t Index, CellString& MajorName, CellString& MinorName) {
    // The list is rebuilt under this lock during a scan, so a caller that counts Index up from 0
    // may meet a new list between two calls.
    RecursiveLockGuard guard(library_lock);
    if (Index >= unshown_categories.size()) {
        CellStringClear(MajorName);
        CellStringClear(MinorName);
        return kDBNoSuchLibrary;
    }
    MajorName = unshown_categories[Index].first;
    MinorName = unshown_categories[Index].second;
    return 0;
}

void DBService::RescanLibraries() {
    // Aborting takes the queue lock alone, so it can be done before the wait for the window locks,
    // which the drawing task holds while it draws.
    AbortAllDrawRequests();
    {
        AllLocks locks(*this);
        for (MapWindowState& window : windows) {
            window.visible_map_count = 0;
            window.visible_maps = nullptr;
            window.layer0_drawn = 0;
        }
        // The order matters: the layers are merged from the new libraries, and the category scan
        // needs both the libraries and the codes left out.
        DiscoverLibraries();
        (void)RegisterLayers();
        ScanCategories();
    }
    // The notices go out after the locks are released, so a receiver that calls back into this
    // service does not find them held by the scan.
    DBNotifyMapLibrariesChanged();
}

void DBService::ScanCategoriesRequest() {
    AbortAllDrawRequests();
    {
        AllLocks locks(*this);
        // Libraries and layer codes stay as they are, so the unshown categories are worked out
        // from the codes that the last registration left out.
        ScanCategories();
    }
    DBNotifyCategoriesScanned();
}

}  // namespace qp
