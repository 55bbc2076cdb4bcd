// Map library files: the in-memory model of one open library (its header,
// sections, display profile, category blocks, pattern tables, maps, named lists
// and text-table positions), the master library, the preset list, and the
// shared state that loading fills (the map pattern library, the pattern names
// and the category-template cache).
//
// A library's bytes are read once into memory when it is loaded and are then
// reached only through the library's reader (MapDataStream), which charges
// every byte to the meter of the piece of work that reads: the load, a frame,
// a search or a walk (MapReadBudget). Every offset, count and length taken
// from them is checked against them, and a library that fails a check is
// unusable (category count 0) and dropped by the caller. What the load decodes
// (the categories' templates, the map records) is decoded once, a failure as
// well as a success, and what many entries name is shared, not copied; a load
// whose work or heap passes its bound, fixed from the file's size, is refused.
//
// Section numbering: sections are numbered 1 to 12 in file order here. Some
// readers number the same table entries from 0 and call section 6 (road-name
// index) "index A", section 8 (four-text records) "index B" and section 12
// (sorted index) "index C".
#pragma once

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/map_read_budget.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr uint16_t kMapLibraryMagic = 0xAA55;
inline constexpr uint16_t kMapLibraryFormat = 5;
inline constexpr uint16_t kMapLibraryOldestVersion = 2;
inline constexpr uint16_t kMapLibraryNewestVersion = 4;
inline constexpr uint32_t kMapLibraryHeaderSize = 26;
inline constexpr int32_t kMapLibrarySectionCount = 12;
// The symbol library of the graphics manager that holds the fill patterns.
inline constexpr int32_t kMapPatternLibrary = 7;
// The device type of the background map device.
inline constexpr int32_t kBackgroundMapDevice = 0;
// Named-list entries with more category indexes than this are invalid.
inline constexpr uint32_t kNamedListIndexLimit = 1000;
// Nested region grids deeper than this are not followed.
inline constexpr int32_t kRegionDepthLimit = 16;

struct MapLibraryHeader {
    uint16_t magic = 0;
    uint16_t format = 0;
    uint16_t version = 0;
    uint16_t reserved1 = 0;
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    uint32_t reserved2 = 0;
    uint32_t d = 0;
    uint16_t reserved3 = 0;
};

// A header that names a library this reader understands.
[[nodiscard]] bool MapLibraryHeaderIsValid(const MapLibraryHeader& header);
BinaryStream& ReadMapLibraryHeader(BinaryStream& s, MapLibraryHeader& header);

struct SectionRef {
    uint32_t offset = 0;
    uint32_t extent = 0;
};

struct DisplayProfile {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t kind = 0;
    uint16_t colors = 0;
};

// Where an entry's data for one display profile lies.
struct ProfileData {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// An entry of the category or fill-pattern table. The name is kept as its
// 8-bit bytes: categories and patterns are shared by byte-equal names.
struct CategoryTableEntry {
    std::string name;
    std::vector<ProfileData> pairs;
};

struct MapLayerEntry {
    uint16_t layer_code = 0;
    uint8_t level_count = 0;
};

struct MapDescriptor {
    uint8_t MapType = 0;
    uint8_t MapSource = 0;
    uint8_t OverlayMap = 0;
    MPosition south_west;
    MPosition north_east;
    uint16_t Resolution = 0;
    uint32_t root_position = 0;
    std::vector<MPosition> outline;
    float ExtendedMaxScale = 0.0f;
    float NormalMaxScale = 0.0f;
    float NormalMinScale = 0.0f;
    float ExtendedMinScale = 0.0f;
    std::vector<MapLayerEntry> layers;
};

// The box between a map's south-west and north-east corners.
inline MRect MapRect(const MapDescriptor& map) {
    return {map.south_west.MLat, map.south_west.MLon, map.north_east.MLat, map.north_east.MLon};
}

struct NamedListEntry {
    CellString major_name;
    CellString minor_name;
    uint16_t category = 0;
    // -1 when the entry was marked invalid.
    int32_t record_count = 0;
    uint32_t offset = 0;
    uint32_t first_record = 0;
};

struct FillPatternRecord {
    uint8_t kind = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t centre_x = 0;
    uint16_t centre_y = 0;
    CountedPtr<uint8_t> pixels;
};
inline constexpr uint8_t kFillPatternBitmap = 128;
// A pattern of this name is a test pattern and never registered.
inline constexpr const char* kFillTestsName = "FILL_TESTS";

// A library's fill pattern k -> symbol id in the map pattern library (-1 for
// a pattern that has none).
struct MapPatternTable {
    std::vector<int32_t> ids;
};

// A binding of libraries to the master library's categories and patterns.
struct MapPreset {
    CellString name;
    std::vector<uint32_t> categories;
    std::vector<uint32_t> patterns;
};

// A road-name record of the trailing text area.
struct RoadNameRecord {
    CellString first;
    CellString second;
    uint8_t prefix = 0;
    uint8_t suffix = 0;
};

// Where the point records of one feature block lie and what their positions
// are, learnt the first time the block is drawn: later frames pass over the
// records outside their view without reading them. The bytes never change
// while the library is open, so neither does the index.
struct PointRecordEntry {
    enum Kind : uint8_t {
        // No position: never drawn.
        kNoPosition,
        // One position (and its level byte, or -1): drawn when it is in view.
        kOnePosition,
        // Several positions, or fields the index does not follow: read whole.
        kReadWhole,
    };
    uint32_t start = 0;
    MPosition position;
    int16_t level = -1;
    Kind kind = kReadWhole;
    // A one-position record's skim as the drawing takes it, so that a later
    // frame draws the record without reading it again: its position as
    // stored, its angle byte, its symbol, and where its name's bytes and its
    // text indexes lie in the index's pools.
    MPosition stored;
    int8_t angle = 0;
    uint16_t name_length = 0;
    uint32_t name_at = 0;
    uint32_t symbol = 0;
    uint32_t indexes_at = 0;
    uint32_t index_count = 0;
};
struct PointBlockIndex {
    uint64_t end = 0;
    // The category's field mask and its geometry's mask and scale that the
    // records were skimmed by: the kept skims hold for those only.
    uint16_t field_mask = 0;
    uint16_t parts_mask = 0;
    uint16_t parts_scale = 0;
    std::vector<PointRecordEntry> records;
    // The records a frame may draw, highest level first (those that every
    // style draws before all): a style of minimum level m draws among the
    // records `by_level[i]` whose `level_keys[i]` is at least m.
    std::vector<int16_t> level_keys;
    std::vector<uint32_t> by_level;
    std::vector<char> names;
    std::vector<uint32_t> text_indexes;
};

// Where the one-position records of a point block lie on the sphere, learnt
// from the block's index the first time a widening search reaches it: the
// sine and cosine of each record's latitude, its longitude (radians) and where
// it starts, so that its angle from any centre takes one cosine; and the
// records of several positions, which a search reads whole.
struct PointBlockPlace {
    double sin_lat = 0.0;
    double cos_lat = 0.0;
    double lon = 0.0;
    uint32_t start = 0;
};
struct PointBlockPlaces {
    uint64_t end = 0;
    std::vector<PointBlockPlace> places;
    std::vector<uint32_t> read_whole;
};

// Where the line or area records of a block lie, read once for the drawing,
// so that a frame passes over those wholly beyond it without reading them:
// each record's geometry offset and a box per line or ring. A box holds the
// first vertex's longitude as stored and the others as followed from it (a
// line that crosses the date line goes on beyond it), in Mercator units.
struct GeometryBox {
    int32_t first_lon = 0;
    int64_t min_lat = 0;
    int64_t max_lat = 0;
    int64_t min_dlon = 0;
    int64_t max_dlon = 0;
};
struct GeometryRecordEntry {
    uint32_t geometry = 0;
    uint32_t first_box = 0;
    uint32_t box_count = 0;
};
// A line or ring of a block whose geometry carries positions alone, kept
// read: its first vertex and its further steps (a stored step times its
// scale, which 32 bits hold), in Mercator units, as `steps[first_step]` on.
// One a box.
struct GeometryStep {
    int32_t dlat = 0;
    int32_t dlon = 0;
};
struct GeometryRun {
    MPosition first;
    uint32_t first_step = 0;
    uint32_t step_count = 0;
    // Whether a step is zero (a lifted pen, a ring's cut): most runs have
    // none, and are then followed without looking for them.
    bool zero_steps = false;
};
struct GeometryBlockIndex {
    uint64_t end = 0;
    // As for a point block: the masks and scale the records were read by.
    uint16_t field_mask = 0;
    uint16_t parts_mask = 0;
    uint16_t parts_scale = 0;
    std::vector<GeometryRecordEntry> records;
    std::vector<GeometryBox> boxes;
    // Empty unless the geometry carries positions alone.
    std::vector<GeometryRun> runs;
    std::vector<GeometryStep> steps;
};

// A region node's grid as read once for the drawing and the searches: where
// each cell's data lies, counted from the end of the cell table, and where
// that table ends. Every frame reads the whole table to find the cells in its
// view. A record that cannot be read is kept too, as unreadable, so that it
// is not read again for each cell that names it.
struct RegionGrid {
    RegionNode node;
    int64_t table_end = 0;
    bool readable = false;
    // What reading the record costs a frame or a search: one, and one for
    // each cell its table has or claims to have; and the bytes that reading
    // it took (its head, then the record), which a piece of work that finds
    // it kept pays all the same.
    uint64_t read_cost = 1;
    uint64_t read_bytes = 0;
};

// Block indexes by the offset where each block starts, shared by the threads
// that draw from one library.
template <typename Index>
class BlockIndexes {
public:
    // The index of the block that starts at `block` and ends at `end`; null
    // until one is kept.
    [[nodiscard]] std::shared_ptr<const Index> Find(uint64_t block, uint64_t end) const {
        std::shared_ptr<const Index> found = Find(block);
        return found && found->end == end ? found : nullptr;
    }
    // The index kept for the block that starts at `block`, for blocks whose
    // end is known only once they are read.
    [[nodiscard]] std::shared_ptr<const Index> Find(uint64_t block) const {
        std::lock_guard guard(lock_);
        const auto found = indexes_.find(block);
        return found != indexes_.end() ? found->second : nullptr;
    }
    void Keep(uint64_t block, std::shared_ptr<const Index> index) {
        std::lock_guard guard(lock_);
        indexes_[block] = std::move(index);
    }

private:
    mutable std::mutex lock_;
    // Hashed: a frame looks up every block it draws, among some thousands.
    std::unordered_map<uint64_t, std::shared_ptr<const Index>> indexes_;
};

class MapLibraryFile;

// Where a category's block lies: in this library's bytes, in those of an
// earlier library of the scan whose category of the same name it is, or in
// the master library's for a library bound to a preset.
struct CategoryBlockPlace {
    // The library whose bytes hold it; null when the block is missing.
    const MapLibraryFile* library = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    // Holds another library's bytes while this library is open.
    CountedPtr<MapLibraryFile> kept;
};

// The map table: its entries in order, each naming a map record. A record is
// read once however many entries name it, and they share it.
class MapTable {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MapDescriptor;
        using difference_type = std::ptrdiff_t;
        using pointer = const MapDescriptor*;
        using reference = const MapDescriptor&;
        const_iterator(const MapTable* table, size_t k) : table_(table), k_(k) {}
        reference operator*() const { return (*table_)[k_]; }
        pointer operator->() const { return &(*table_)[k_]; }
        const_iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return k_ == other.k_; }
        bool operator!=(const const_iterator& other) const { return k_ != other.k_; }

    private:
        const MapTable* table_;
        size_t k_;
    };

    [[nodiscard]] size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] const MapDescriptor& operator[](size_t k) const { return records_[entries_[k]]; }
    // The record entry k names (and every entry that names it).
    [[nodiscard]] MapDescriptor& operator[](size_t k) { return records_[entries_[k]]; }
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, entries_.size()}; }
    // An entry naming a record of its own.
    void push_back(MapDescriptor map) {
        records_.push_back(std::move(map));
        entries_.push_back(static_cast<uint32_t>(records_.size() - 1));
    }
    // An entry naming record r, already added.
    void AddEntry(uint32_t record) { entries_.push_back(record); }
    void clear() {
        entries_.clear();
        records_.clear();
    }
    // The record that entry k names, and the records each once.
    [[nodiscard]] uint32_t RecordOf(size_t k) const { return entries_[k]; }
    [[nodiscard]] const std::vector<MapDescriptor>& Records() const { return records_; }

private:
    std::vector<uint32_t> entries_;
    std::vector<MapDescriptor> records_;
};

// How the last load of a library ended.
enum class MapLoadStatus : uint8_t {
    // Loaded and usable.
    kUsable = 0,
    // Not a library this reader can use (no file, a bad header, a table that
    // does not fit, no data for the display profile...).
    kUnusable,
    // Loading it would read more than its size allows.
    kPastItsBound,
    // The counted heap could not hold what it decodes to, and the room the
    // drawing needs besides.
    kNoRoom,
};

class MapLibraryFile {
public:
    MapLibraryFile() = default;
    MapLibraryFile(const MapLibraryFile&) = delete;
    MapLibraryFile& operator=(const MapLibraryFile&) = delete;
    virtual ~MapLibraryFile() = default;

    // Opens the file through the file manager and loads it.
    virtual void Load(uint32_t file_id, const CellString& file_name);
    virtual void SelectDisplayProfile(MapDataStream& s);
    virtual void ReadMainTables(MapDataStream& s);
    virtual void SetupCanvases(MapDataStream& s);
    virtual void ReadMapDescriptors(MapDataStream& s);

    // Load over bytes already read from a file on a device of that type.
    void LoadBytes(const MapBytes& bytes, int32_t device_type, uint32_t file_id, const CellString& file_name);

    [[nodiscard]] bool IsUsable() const { return category_count > 0; }
    [[nodiscard]] MRect Rect() const { return {south_west.MLat, south_west.MLon, north_east.MLat, north_east.MLon}; }

    // The library's bytes, read by a piece of work whose meter is charged
    // with every byte taken; the meter outlives the stream.
    [[nodiscard]] MapDataStream Read(MapReadBudget& meter) const { return MapDataStream(data_, 0, data_.size, meter); }
    // Bytes [start, start + size) of them, positions counted from start.
    [[nodiscard]] MapDataStream ReadRange(uint32_t start, uint32_t size, MapReadBudget& meter) const {
        return MapDataStream(data_, start, size, meter);
    }
    // How many bytes the library has.
    [[nodiscard]] uint32_t Size() const { return data_.size; }
    // The meters of the pieces of work on the library, their budgets fixed
    // from its size (see MapReadBudget).
    [[nodiscard]] MapReadBudget FrameBudget() const {
        return {MapFrameReadBudget(data_.size), MapHeldCellLimit(data_.size), MapFrameReadBudget(data_.size)};
    }
    [[nodiscard]] MapReadBudget SearchBudget() const {
        return {MapSearchReadBudget(data_.size), MapSearchHeldCellLimit(data_.size)};
    }
    [[nodiscard]] MapReadBudget WalkBudget() const {
        return {MapWalkReadBudget(data_.size), MapHeldCellLimit(data_.size)};
    }
    // The meter of a request that reads one record of an index and what it
    // names (an entry, its feature, its texts): twice what the library has.
    [[nodiscard]] MapReadBudget RecordBudget() const { return {2 * uint64_t{data_.size} + kReadsAtLeast, 0}; }
    // Takes room for what the drawing and the searches keep of the library
    // (block indexes, grids, places), which its size bounds; false, taking
    // none, when it has no more: the caller then uses what it made without
    // keeping it.
    [[nodiscard]] bool TakeKeptRoom(uint64_t bytes);

    MapLibraryHeader header;
    uint32_t header_end = 0;
    CellString name;
    MPosition south_west;
    MPosition north_east;
    SectionRef sections[kMapLibrarySectionCount];
    uint32_t section_base = 0;
    int16_t display_profile = -1;
    int16_t category_count = 0;
    CountedPtr<MapPatternTable> pattern_table;
    std::vector<CountedPtr<MapPatternTable>> category_pattern_tables;
    // Per category where its block (template and prototype) lies.
    std::vector<CategoryBlockPlace> category_blocks;
    uint32_t map_count = 0;
    MapTable maps;
    uint32_t named_list_count = 0;
    std::vector<NamedListEntry> named_lists;
    uint32_t named_list_base = 0;
    uint32_t valid_record_count = 0;
    uint32_t valid_record_offsets = 0;
    uint32_t record_data = 0;
    uint32_t sorted_index_data = 0;
    uint32_t text_data = 0;
    uint32_t file_id = 0;
    CellString file_name;
    uint16_t library_index = kNoLibraryIndex;
    uint8_t segmented_lines = 0;
    uint16_t record_step = 8;
    uint8_t base_map = 0;
    // Only while the libraries of a scan are being opened: each category's
    // name and the digest of its block's bytes, empty where the category is
    // shared from another library.
    std::vector<std::string> category_names;
    std::vector<uint64_t> category_digests;
    int32_t preset = -1;
    // How the last load ended.
    MapLoadStatus load_status = MapLoadStatus::kUnusable;

    // Counts of the offset tables, for readers that take one entry.
    uint32_t four_text_count = 0;
    uint32_t text_count = 0;

    // The indexes of the point blocks, and of the blocks of lines or areas,
    // that frames have read whole.
    BlockIndexes<PointBlockIndex> point_indexes;
    // The places of the point blocks that searches have read whole.
    BlockIndexes<PointBlockPlaces> point_places;
    BlockIndexes<GeometryBlockIndex> geometry_indexes;
    BlockIndexes<RegionGrid> region_grids;

    // The category's template as the load decoded it; null when its block is
    // missing or does not hold a template.
    [[nodiscard]] CountedPtr<CategoryTemplate> TemplateOf(size_t category) const {
        return category < templates_.size() ? templates_[category] : nullptr;
    }
    // The same, held by the library while it is open: for the walks that
    // look at every entry of every cell, without taking a reference each time.
    [[nodiscard]] const CategoryTemplate* TemplateAt(size_t category) const {
        return category < templates_.size() ? templates_[category].Get() : nullptr;
    }

protected:
    // The name bytes of the descriptor, for the base-map test.
    std::string descriptor_name_;
    // The library's bytes.
    MapBytes data_;
    // Per category its template, decoded once by the load.
    std::vector<CountedPtr<CategoryTemplate>> templates_;
    // Reads a category or pattern table; false when it does not fit the data.
    [[nodiscard]] static bool ReadEntryTable(MapDataStream& s, std::vector<CategoryTableEntry>& entries);
    // Reads the fill patterns of section 3 (or the master's) and registers them.
    void RegisterPatterns(MapDataStream& s, bool share_by_name);
    // The template of the block at [start, start + size) of these bytes,
    // decoded through the stream's meter; null when it does not hold one.
    // With `consumed`, how many bytes it took.
    [[nodiscard]] CountedPtr<CategoryTemplate> DecodeTemplate(MapReadBudget& meter, uint32_t start, uint32_t size,
                                                              uint32_t* consumed = nullptr) const;
    // Ends a load that could not be completed: nothing it decoded is kept.
    void Unload(MapLoadStatus status);

private:
    // The comparisons with earlier libraries that a load makes, each once:
    // their pattern tables, and (per block of this library) the category of
    // another library that its bytes were last compared with.
    struct SharingMemo {
        std::unordered_map<const MapLibraryFile*, bool> patterns;
        struct Comparison {
            const MapLibraryFile* other = nullptr;
            uint16_t category = 0;
            bool same = false;
        };
    };
    // What is left of the room for what is kept of the library after its load.
    std::atomic<uint64_t> kept_room_{0};

    void BindPreset();
    // The header, the descriptor and the sections, read through the load's
    // stream.
    void ReadAll(MapDataStream& s, int32_t device_type);
    // This library's category i shares the category of the same name and
    // bytes of an earlier library of the scan; false when there is none.
    [[nodiscard]] bool ShareCategory(SharingMemo& memo, SharingMemo::Comparison& compared, MapReadBudget& meter,
                                     size_t i, const std::string& name, uint64_t digest, uint32_t start, uint32_t size,
                                     std::unordered_map<const CategoryTemplate*, CountedPtr<CategoryTemplate>>& copies);
    [[nodiscard]] bool ReadNamedLists(MapDataStream& s);
    [[nodiscard]] bool ReadTextPositions(MapDataStream& s);
    [[nodiscard]] bool FirstTextOfRecordIsEmpty(MapDataStream& s, uint32_t offsets, uint32_t j, bool& empty);
};

// The master library: display profiles, categories and fill patterns only.
class DBLibraryReader : public MapLibraryFile {
public:
    void Load(uint32_t file_id, const CellString& file_name) override;
    void SelectDisplayProfile(MapDataStream& s) override;
    void ReadMainTables(MapDataStream& s) override;
    void SetupCanvases(MapDataStream& s) override;
    void ReadMapDescriptors(MapDataStream&) override {}

    void LoadMasterBytes(const MapBytes& bytes, uint32_t file_id, const CellString& file_name);

    uint16_t master_header[2] = {};
    uint32_t master_offsets[6] = {};
    uint32_t master_header_end = 0;
};

// A library that a scan refused because loading it passed its bounds.
struct MapLibraryRefusal {
    CellString file_name;
    MapLoadStatus status = MapLoadStatus::kPastItsBound;
};

// Shared state of the loader, one for the process.
struct MapLoaderState {
    uint16_t pattern_count = 0;
    std::vector<std::string> pattern_names;
    CountedPtr<DBLibraryReader> master;
    std::vector<MapPreset> presets;
    // The usable libraries opened so far in this scan, by library index.
    std::vector<CountedPtr<MapLibraryFile>> libraries;
    // Their own categories by name and block digest (the first library's of
    // each), which the libraries opened after them share.
    std::unordered_map<uint64_t, std::pair<const MapLibraryFile*, uint16_t>> shared_categories;
    // The libraries this scan refused past their bounds, in order.
    std::vector<MapLibraryRefusal> refused;
};
[[nodiscard]] MapLoaderState& TheMapLoaderState();

// A scan: empties the map pattern library, the pattern names, the master,
// the presets and the library list.
void MapLoaderBeginScan();
// Loads the master library (first in a scan); false when it is unusable.
[[nodiscard]] bool MapLoaderLoadMaster(uint32_t file_id, const CellString& file_name);
[[nodiscard]] bool MapLoaderLoadMasterBytes(const MapBytes& bytes, uint32_t file_id, const CellString& file_name);
// Reads the preset list; false (no presets) when it does not parse.
[[nodiscard]] bool MapLoaderLoadPresets(uint32_t file_id);
[[nodiscard]] bool MapLoaderLoadPresetBytes(const MapBytes& bytes);
// Opens a library as the next of the scan: kept (and returned) only when
// usable, with its library index its position in the list. One whose load
// passed its bounds is listed in the state's refusals.
[[nodiscard]] CountedPtr<MapLibraryFile> MapLoaderOpenLibrary(uint32_t file_id, const CellString& file_name);
[[nodiscard]] CountedPtr<MapLibraryFile> MapLoaderOpenLibraryBytes(const MapBytes& bytes, int32_t device_type,
                                                                   uint32_t file_id, const CellString& file_name);
// Ends a scan: the pattern names and the libraries' category names go.
void MapLoaderEndScan();

// The category's template as its library's load decoded it (an index out of
// range answers category 0). Null when the block is missing or does not hold
// a template.
[[nodiscard]] CountedPtr<CategoryTemplate> MapLibraryGetCategoryTemplate(MapLibraryFile& library,
                                                                         int32_t category_index);
// A symbol id of a record of the category -> symbol id in the map pattern
// library: through the library's own table when bit 15 is set, else through
// the category's own table.
[[nodiscard]] int32_t MapLibrarySymbolIdOfCategory(const MapLibraryFile& library, int32_t category_index,
                                                   int32_t symbol_id);

// Readers of one entry of the text sections, for the piece of work whose
// meter is given: what they read is charged to it. False for a number out of
// range, a record that does not fit the file, or one the meter cannot pay for.
[[nodiscard]] bool MapLibraryReadText(const MapLibraryFile& library, uint32_t number, CellString& text,
                                      MapReadBudget& meter);
[[nodiscard]] bool MapLibraryReadRoadName(const MapLibraryFile& library, uint32_t number, RoadNameRecord& record,
                                          MapReadBudget& meter);
[[nodiscard]] bool MapLibraryReadFourTextRecord(const MapLibraryFile& library, uint32_t number, FourTextRecord& record,
                                                MapReadBudget& meter);
[[nodiscard]] bool MapLibraryReadLabelIndex(const MapLibraryFile& library, uint32_t number, uint32_t& label_text,
                                            uint32_t& four_text_record, MapReadBudget& meter);
[[nodiscard]] bool MapLibraryReadLabelText(const MapLibraryFile& library, uint32_t number, CellString& text,
                                           MapReadBudget& meter);

// Bytes [start, start + size) of the library, read through the meter; false
// when they do not lie in it or the meter cannot pay for them.
[[nodiscard]] bool MapLibraryReadBytes(const MapLibraryFile& library, uint32_t start, uint32_t size,
                                       std::vector<uint8_t>& bytes, MapReadBudget& meter);
// The bytes of the category's block (template and prototype), wherever it
// lies; false when it is missing or cannot be read.
[[nodiscard]] bool MapLibraryCategoryBlockBytes(const MapLibraryFile& library, size_t category,
                                                std::vector<uint8_t>& bytes, MapReadBudget& meter);

// A map file is held whole in the counted heap. One that would leave less
// than this free there is refused, so that canvases, messages and the tasks'
// own blocks can still be had; the scan then goes on without it.
inline constexpr uint32_t kMapHeapKeptFree = 48u << 20;
// What a load may hold in the counted heap besides the file's bytes, and
// what the drawing and the searches may keep of an open library (block
// indexes, grids, places), by the file's size.
inline constexpr uint64_t kLoadHeldPerByte = 16;
inline constexpr uint64_t kKeptPerByte = 32;
inline constexpr uint64_t kHeldAtLeast = 1u << 20;
[[nodiscard]] bool MapFileFitsHeap(uint64_t size);

// Reads a whole file of the file manager; false when it cannot be opened or
// held. The device type is that of the file's device.
[[nodiscard]] bool MapReadFileBytes(uint32_t file_id, MapBytes& bytes, int32_t& device_type);

}  // namespace qp
