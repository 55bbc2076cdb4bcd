// Loading of map libraries, the master library and the preset list.
#include "control/mapdb/library/map_library_file.h"

#include <algorithm>
#include <cstring>

#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_manager.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/storage/file_streams.h"

namespace qp {
namespace {

constexpr uint32_t kDescriptorSectionsBytes = 8 * kMapLibrarySectionCount;
constexpr int16_t kNoProfile = -1;
constexpr uint32_t kI16Limit = 32767;

const char* const kBaseMapNames[] = {"BakRom1", "Pawlerin-Bak-Rom2"};

// A map text's raw 8-bit bytes.
std::string ReadMapTextString(BinaryStream& s) {
    char bytes[kMapTextLimit];
    uint16_t length = 0;
    ReadMapTextBytes(s, bytes, length);
    return std::string(bytes, length);
}

[[nodiscard]] bool ReadCompactCount(BinaryStream& s, uint32_t& count, uint32_t item_bytes) {
    count = 0;
    ReadCompactU32(s, count);
    return !MapStreamBad(s) && StreamCheckCount(s, count, item_bytes);
}

// Section offsets are relative to the section base.
uint64_t SectionStart(const MapLibraryFile& library, int32_t section) {
    return static_cast<uint64_t>(library.section_base) + library.sections[section - 1].offset;
}

bool ReadProfileList(MapDataStream& s, std::vector<DisplayProfile>& profiles) {
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 7) || count > kI16Limit) {
        return false;
    }
    profiles.resize(count);
    for (DisplayProfile& p : profiles) {
        StreamReadU16(s, p.width);
        StreamReadU16(s, p.height);
        StreamReadU8(s, p.kind);
        StreamReadU16(s, p.colors);
    }
    return !s.Bad();
}

// The first profile of kind 1 with 64 colours nearest to 640 x 480 by its
// larger difference.
int16_t ChooseProfile(const std::vector<DisplayProfile>& profiles) {
    int16_t chosen = kNoProfile;
    int32_t best = 65535;
    for (size_t i = 0; i < profiles.size(); ++i) {
        const DisplayProfile& p = profiles[i];
        if (p.kind != 1 || p.colors != 64) {
            continue;
        }
        const int32_t dw = std::abs(static_cast<int32_t>(p.width) - 640);
        const int32_t dh = std::abs(static_cast<int32_t>(p.height) - 480);
        if (dw < best && dh < best) {
            best = std::max(dw, dh);
            chosen = static_cast<int16_t>(i);
        }
    }
    return chosen;
}

bool ReadFillPattern(const MapBytes& data, uint64_t offset, uint32_t size, FillPatternRecord& record) {
    if (offset + size > data.size) {
        return false;
    }
    MapBytes slice;
    if (!MapBytesSlice(slice, data, static_cast<uint32_t>(offset), size)) {
        return false;
    }
    MapDataStream s(slice);
    uint8_t unused = 0;
    StreamReadU8(s, record.kind);
    StreamReadU16(s, record.width);
    StreamReadU16(s, record.height);
    StreamReadU16(s, record.centre_x);
    StreamReadU16(s, record.centre_y);
    StreamReadU8(s, unused);
    if (s.Bad()) {
        return false;
    }
    const uint32_t pixels = static_cast<uint32_t>(record.width) * record.height;
    if ((record.kind == 0 || record.kind == kFillPatternBitmap) && pixels >= 1) {
        if (!StreamCheckCount(s, pixels, 1)) {
            return false;
        }
        record.pixels = CountedArrayTryNew<uint8_t>(pixels);
        if (!record.pixels) {
            return false;
        }
        StreamReadBytes(s, record.pixels.Get(), static_cast<int32_t>(pixels));
    }
    return !s.Bad();
}

// Reads a category template from a block, within the block.
CountedPtr<CategoryTemplate> ReadTemplateFromBlock(const MapBytes& block, uint32_t* consumed) {
    if (!block.data) {
        return nullptr;
    }
    MapDataStream s(block);
    CountedPtr<CategoryTemplate> category = CountedNew<CategoryTemplate>();
    ReadMapFeature(s, *category);
    if (s.Bad()) {
        return nullptr;
    }
    if (consumed != nullptr) {
        *consumed = s.Position();
    }
    return category;
}

// The last component of a file name (after '\', '/' or ':').
CellString FileNameComponent(const CellString& file_name) {
    int32_t start = 0;
    for (int32_t i = 0; i < CellStringLength(file_name); ++i) {
        const CharCell c = *CellStringCellAt(file_name, i);
        if (c.set == 0 && (c.code == '\\' || c.code == '/' || c.code == ':')) {
            start = i + 1;
        }
    }
    return CellStringSub(file_name, start, CellStringLength(file_name) - 1);
}

CellString WithoutExtension(const CellString& name) {
    for (int32_t i = CellStringLength(name) - 1; i > 0; --i) {
        const CharCell c = *CellStringCellAt(name, i);
        if (c.set == 0 && c.code == '.') {
            return CellStringSub(name, 0, i - 1);
        }
    }
    return name;
}

}  // namespace

bool MapLibraryHeaderIsValid(const MapLibraryHeader& header) {
    return header.magic == kMapLibraryMagic && header.format == kMapLibraryFormat &&
           header.version >= kMapLibraryOldestVersion && header.version <= kMapLibraryNewestVersion;
}

BinaryStream& ReadMapLibraryHeader(BinaryStream& s, MapLibraryHeader& header) {
    StreamReadU16(s, header.magic);
    StreamReadU16(s, header.format);
    StreamReadU16(s, header.version);
    StreamReadU16(s, header.reserved1);
    StreamReadU32(s, header.s1);
    StreamReadU32(s, header.s2);
    StreamReadU32(s, header.reserved2);
    StreamReadU32(s, header.d);
    return StreamReadU16(s, header.reserved3);
}

MapLoaderState& TheMapLoaderState() {
    static MapLoaderState state;
    return state;
}

bool MapFileFitsHeap(uint64_t size) {
    const uint64_t in_use = static_cast<uint64_t>(std::max(HeapUsage(), 0));
    return size + kMapDataPadding + kMapHeapKeptFree + in_use <= kHeapRegionSize;
}

bool MapReadFileBytes(uint32_t file_id, MapBytes& bytes, int32_t& device_type) {
    bytes = {};
    FLInputStream in;
    if (!in.Open(file_id, true)) {
        return false;
    }
    device_type = in.GetDeviceType();
    const uint32_t size = in.file_size;
    if (!MapFileFitsHeap(size)) {
        return false;
    }
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(size + kMapDataPadding);
    if (!block) {
        return false;
    }
    if (size > 0) {
        StreamReadBytes(in, block.Get(), static_cast<int32_t>(size));
    }
    std::memset(block.Get() + size, 0, kMapDataPadding);
    in.Close();
    bytes.data = block;
    bytes.size = size;
    return true;
}

void MapLibraryFile::BindPreset() {
    preset = -1;
    const CellString component = FileNameComponent(file_name);
    const CellString stem = WithoutExtension(component);
    const std::vector<MapPreset>& presets = TheMapLoaderState().presets;
    for (size_t i = 0; i < presets.size(); ++i) {
        const CellString& preset_name = presets[i].name;
        if (CellStringLength(preset_name) > 0 &&
            (CellStringEqual(preset_name, stem) || CellStringEqual(preset_name, component))) {
            preset = static_cast<int32_t>(i);
            return;
        }
    }
}

void MapLibraryFile::Load(uint32_t id, const CellString& name_of_file) {
    category_count = 0;
    file_id = id;
    file_name = name_of_file;
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(id, bytes, device_type)) {
        return;
    }
    LoadBytes(bytes, device_type, id, name_of_file);
}

void MapLibraryFile::LoadBytes(const MapBytes& bytes, int32_t device_type, uint32_t id,
                               const CellString& name_of_file) {
    {
        std::lock_guard guard(template_lock_);
        templates_.clear();
    }
    category_count = 0;
    file_id = id;
    file_name = name_of_file;
    BindPreset();
    data = bytes;
    frame_read_budget = MapFrameReadBudget(data.size);
    search_read_budget = MapSearchReadBudget(data.size);
    held_cell_limit = MapHeldCellLimit(data.size);
    MapDataStream s(data);

    ReadMapLibraryHeader(s, header);
    header_end = s.Position();
    if (s.Bad() || !MapLibraryHeaderIsValid(header) ||
        kMapLibraryHeaderSize + static_cast<uint64_t>(header.s1) + header.s2 > data.size ||
        header.d > header.s1) {
        return;
    }
    descriptor_name_ = ReadMapTextString(s);
    name = CellStringFromText(descriptor_name_.data(), static_cast<int32_t>(descriptor_name_.size()));
    CellString dropped;
    ReadMapText(s, dropped);
    ReadMapText(s, dropped);
    ReadMapPoint(s, south_west);
    ReadMapPoint(s, north_east);
    if (!StreamCheckCount(s, 1, kDescriptorSectionsBytes)) {
        return;
    }
    for (SectionRef& section : sections) {
        StreamReadU32(s, section.offset);
        StreamReadU32(s, section.extent);
    }
    if (s.Bad()) {
        return;
    }
    section_base = header.d + header_end;
    record_step = header.version < 4 ? 8 : 6;

    base_map = 0;
    if (device_type == kBackgroundMapDevice) {
        for (const char* base_name : kBaseMapNames) {
            if (descriptor_name_ == base_name) {
                base_map = 1;
            }
        }
    }

    s.Seek(SectionStart(*this, 1));
    SelectDisplayProfile(s);
    if (!s.Bad()) {
        s.Seek(SectionStart(*this, 3));
        SetupCanvases(s);
    }
    if (!s.Bad()) {
        s.Seek(SectionStart(*this, 2));
        ReadMainTables(s);
    }
    CellStringClear(name);
    if (s.Bad() || category_count == 0) {
        category_count = 0;
        return;
    }
    s.Seek(SectionStart(*this, 4));
    ReadMapDescriptors(s);
    if (s.Bad() || !ReadNamedLists(s) || !ReadTextPositions(s)) {
        category_count = 0;
    }
}

void MapLibraryFile::SelectDisplayProfile(MapDataStream& s) {
    MapLoaderState& state = TheMapLoaderState();
    if (preset >= 0) {
        display_profile = state.master ? state.master->display_profile : kNoProfile;
        return;
    }
    std::vector<DisplayProfile> profiles;
    display_profile = kNoProfile;
    if (!ReadProfileList(s, profiles)) {
        s.SetFailed();
        return;
    }
    display_profile = ChooseProfile(profiles);
}

bool MapLibraryFile::ReadEntryTable(MapDataStream& s, std::vector<CategoryTableEntry>& entries) {
    uint8_t unused = 0;
    uint32_t count = 0;
    StreamReadU8(s, unused);
    StreamReadU32(s, count);
    // An entry takes at least its text length and its pair count.
    if (s.Bad() || count > kI16Limit || !StreamCheckCount(s, count, 5)) {
        return false;
    }
    entries.resize(count);
    for (CategoryTableEntry& entry : entries) {
        entry.name = ReadMapTextString(s);
        uint32_t pairs = 0;
        StreamReadU32(s, pairs);
        if (s.Bad() || !StreamCheckCount(s, pairs, 8)) {
            return false;
        }
        entry.pairs.resize(pairs);
        for (ProfileData& pair : entry.pairs) {
            StreamReadU32(s, pair.offset);
            StreamReadU32(s, pair.size);
        }
    }
    return !s.Bad();
}

namespace {

bool SameCategory(const MapBytes& block, const CountedPtr<MapPatternTable>& patterns, const MapBytes& other_block,
                  const CountedPtr<MapPatternTable>& other_patterns) {
    if (block.size != other_block.size || !block.data || !other_block.data ||
        std::memcmp(block.data.Get(), other_block.data.Get(), block.size) != 0) {
        return false;
    }
    const std::vector<int32_t> none;
    return (patterns ? patterns->ids : none) == (other_patterns ? other_patterns->ids : none);
}

}  // namespace

void MapLibraryFile::ReadMainTables(MapDataStream& s) {
    segmented_lines = 0;
    category_count = 0;
    if (s.Bad() || display_profile == kNoProfile) {
        return;
    }
    MapLoaderState& state = TheMapLoaderState();
    category_blocks.clear();
    category_pattern_tables.clear();
    category_names.clear();
    if (preset >= 0) {
        const std::vector<uint32_t>& list = state.presets[static_cast<size_t>(preset)].categories;
        if (list.size() > kI16Limit) {
            return;
        }
        category_blocks.resize(list.size());
        category_pattern_tables.resize(list.size());
        category_names.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            // A master category that does not exist leaves the block missing.
            const DBLibraryReader* master = state.master.Get();
            if (master != nullptr && list[i] < master->category_blocks.size()) {
                category_blocks[i] = master->category_blocks[list[i]];
                category_pattern_tables[i] = master->pattern_table;
            }
        }
        category_count = static_cast<int16_t>(list.size());
        return;
    }
    std::vector<CategoryTableEntry> entries;
    if (!ReadEntryTable(s, entries)) {
        s.SetFailed();
        return;
    }
    const uint32_t table_base = s.Position();
    const auto profile = static_cast<size_t>(display_profile);
    category_blocks.resize(entries.size());
    category_pattern_tables.resize(entries.size());
    category_names.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const CategoryTableEntry& entry = entries[i];
        if (entry.pairs.size() <= profile) {
            category_blocks.clear();
            category_pattern_tables.clear();
            category_names.clear();
            return;
        }
        const ProfileData& pair = entry.pairs[profile];
        const uint64_t start = static_cast<uint64_t>(table_base) + pair.offset;
        MapBytes own;
        if (start + pair.size > data.size || !MapBytesSlice(own, data, static_cast<uint32_t>(start), pair.size)) {
            s.SetFailed();
            return;
        }
        // A category of the same name in an earlier library is shared only
        // when it is the same category: the same bytes, whose symbols name
        // the same patterns. Another library's category of that name keeps
        // its own template and symbols.
        bool shared = false;
        if (!base_map) {
            for (const CountedPtr<MapLibraryFile>& other : state.libraries) {
                if (other.Get() == this || other->library_index >= library_index || other->base_map ||
                    other->category_count == 0) {
                    continue;
                }
                for (size_t j = 0; j < other->category_names.size() && !shared; ++j) {
                    if (!other->category_names[j].empty() && other->category_names[j] == entry.name &&
                        j < other->category_blocks.size() &&
                        SameCategory(other->category_blocks[j], other->category_pattern_tables[j], own,
                                     pattern_table)) {
                        category_blocks[i] = other->category_blocks[j];
                        category_pattern_tables[i] = other->category_pattern_tables[j];
                        shared = true;
                    }
                }
                if (shared) {
                    break;
                }
            }
        }
        if (!shared) {
            category_pattern_tables[i] = pattern_table;
            category_names[i] = entry.name;
            category_blocks[i] = own;
        }
        if (!segmented_lines) {
            CountedPtr<CategoryTemplate> category = ReadTemplateFromBlock(own, nullptr);
            if (category && category->klass == kCategoryLine && category->prototype) {
                const auto& line = static_cast<const LineFeature&>(*category->prototype);
                if (line.parts.mask & kGeometrySegment) {
                    segmented_lines = 1;
                }
            }
        }
    }
    category_count = static_cast<int16_t>(entries.size());
}

void MapLibraryFile::RegisterPatterns(MapDataStream& s, bool share_by_name) {
    MapLoaderState& state = TheMapLoaderState();
    std::vector<CategoryTableEntry> entries;
    if (!ReadEntryTable(s, entries)) {
        s.SetFailed();
        return;
    }
    const uint32_t table_base = s.Position();
    const size_t total = state.pattern_count + entries.size();
    if (total > kI16Limit) {
        s.SetFailed();
        return;
    }
    (void)CreateSymbolLibrary(kMapPatternLibrary, static_cast<int32_t>(total), 0);
    state.pattern_names.resize(total);
    pattern_table = CountedNew<MapPatternTable>();
    pattern_table->ids.assign(entries.size(), -1);
    const auto profile = static_cast<size_t>(display_profile);
    for (size_t i = 0; i < entries.size(); ++i) {
        const CategoryTableEntry& entry = entries[i];
        if (entry.name == kFillTestsName) {
            continue;
        }
        bool found = false;
        if (share_by_name) {
            for (uint16_t g = 0; g < state.pattern_count; ++g) {
                if (state.pattern_names[g] == entry.name) {
                    pattern_table->ids[i] = g;
                    found = true;
                    break;
                }
            }
        }
        if (found || entry.pairs.size() <= profile) {
            continue;
        }
        FillPatternRecord record;
        if (!ReadFillPattern(data, static_cast<uint64_t>(table_base) + entry.pairs[profile].offset,
                             entry.pairs[profile].size, record)) {
            s.SetFailed();
            return;
        }
        if (record.kind != kFillPatternBitmap) {
            continue;
        }
        const uint16_t g = state.pattern_count;
        state.pattern_names[g] = entry.name;
        pattern_table->ids[i] = g;
        state.pattern_count = static_cast<uint16_t>(g + 1);
        GRImage image;
        image.pixels = record.pixels;
        image.width = record.width;
        image.height = record.height;
        (void)RegisterSymbol(kMapPatternLibrary, g, image,
                             {static_cast<int16_t>(record.centre_x), static_cast<int16_t>(record.centre_y)});
    }
}

void MapLibraryFile::SetupCanvases(MapDataStream& s) {
    if (display_profile == kNoProfile) {
        return;
    }
    MapLoaderState& state = TheMapLoaderState();
    if (preset >= 0) {
        const std::vector<uint32_t>& list = state.presets[static_cast<size_t>(preset)].patterns;
        pattern_table = CountedNew<MapPatternTable>();
        pattern_table->ids.assign(list.size(), -1);
        const DBLibraryReader* master = state.master.Get();
        for (size_t k = 0; k < list.size(); ++k) {
            if (master != nullptr && master->pattern_table && list[k] < master->pattern_table->ids.size()) {
                pattern_table->ids[k] = master->pattern_table->ids[list[k]];
            }
        }
        return;
    }
    RegisterPatterns(s, true);
}

void MapLibraryFile::ReadMapDescriptors(MapDataStream& s) {
    map_count = 0;
    maps.clear();
    if (display_profile == kNoProfile) {
        return;
    }
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 2)) {
        s.SetFailed();
        return;
    }
    std::vector<uint32_t> offsets(count);
    for (uint32_t& offset : offsets) {
        uint32_t unused = 0;
        ReadCompactPair(s, offset, unused);
    }
    const uint32_t directory_base = s.Position();
    maps.resize(count);
    for (uint32_t k = 0; k < count && !s.Bad(); ++k) {
        MapDescriptor& map = maps[k];
        s.Seek(static_cast<uint64_t>(directory_base) + offsets[k]);
        StreamReadU8(s, map.MapType);
        StreamReadU8(s, map.MapSource);
        StreamReadU8(s, map.OverlayMap);
        ReadMapPoint(s, map.south_west);
        ReadMapPoint(s, map.north_east);
        StreamReadU16(s, map.Resolution);
        CellString dropped;
        ReadMapText(s, dropped);
        uint32_t profiles = 0;
        if (!ReadCompactCount(s, profiles, 8)) {
            s.SetFailed();
            return;
        }
        std::vector<uint32_t> profile_offsets(profiles);
        for (uint32_t& offset : profile_offsets) {
            uint32_t unused = 0;
            StreamReadU32(s, offset);
            StreamReadU32(s, unused);
        }
        uint32_t root = 0;
        uint32_t unused = 0;
        ReadCompactU32(s, root);
        ReadCompactU32(s, unused);
        uint32_t outline = 0;
        if (!ReadCompactCount(s, outline, 8)) {
            s.SetFailed();
            return;
        }
        map.outline.resize(outline);
        for (MPosition& p : map.outline) {
            ReadMapPoint(s, p);
        }
        const uint64_t after = s.Position();
        if (s.Bad() || after + root > data.size) {
            s.SetFailed();
            return;
        }
        map.root_position = static_cast<uint32_t>(after + root);
        const auto profile = static_cast<uint32_t>(display_profile);
        s.Seek(after + (profiles > profile ? profile_offsets[profile] : 0));
        ReadFixed24x8(s, map.ExtendedMaxScale);
        ReadFixed24x8(s, map.NormalMaxScale);
        ReadFixed24x8(s, map.NormalMinScale);
        ReadFixed24x8(s, map.ExtendedMinScale);
        uint32_t layers = 0;
        if (!ReadCompactCount(s, layers, 3)) {
            s.SetFailed();
            return;
        }
        map.layers.resize(layers);
        for (MapLayerEntry& layer : map.layers) {
            StreamReadU16(s, layer.layer_code);
            StreamReadU8(s, layer.level_count);
        }
    }
    map_count = count;
}

bool MapLibraryFile::ReadNamedLists(MapDataStream& s) {
    s.Seek(SectionStart(*this, 7));
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 5)) {
        return false;
    }
    named_lists.clear();
    named_lists.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        NamedListEntry entry;
        ReadMapText(s, entry.major_name);
        ReadMapText(s, entry.minor_name);
        uint32_t indexes = 0;
        ReadCompactU32(s, indexes);
        if (s.Bad()) {
            return false;
        }
        if (indexes > kNamedListIndexLimit) {
            // The entry ends here and the library is unusable.
            return false;
        }
        if (!StreamCheckCount(s, indexes, 2)) {
            return false;
        }
        for (uint32_t k = 0; k < indexes; ++k) {
            uint16_t category = 0;
            StreamReadU16(s, category);
            if (k == 0) {
                entry.category = category;
            }
        }
        uint32_t unused = 0;
        ReadCompactPair(s, entry.offset, unused);
        if (s.Bad()) {
            return false;
        }
        named_lists.push_back(entry);
    }
    named_list_count = count;
    named_list_base = s.Position();
    for (NamedListEntry& entry : named_lists) {
        CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(*this, entry.category);
        if (!category) {
            return false;
        }
        entry.major_name = category->major_name;
        entry.minor_name = category->minor_name;
        s.Seek(static_cast<uint64_t>(named_list_base) + entry.offset);
        uint32_t records = 0;
        ReadCompactU32(s, records);
        if (s.Bad()) {
            return false;
        }
        entry.record_count = static_cast<int32_t>(records);
        entry.first_record = s.Position();
    }
    return true;
}

bool MapLibraryFile::FirstTextOfRecordIsEmpty(MapDataStream& s, uint32_t offsets, uint32_t j, bool& empty) {
    s.Seek(static_cast<uint64_t>(offsets) + 4ull * j);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    s.Seek(static_cast<uint64_t>(record_data) + offset);
    CellString text;
    ReadMapText(s, text);
    empty = CellStringLength(text) == 0;
    return !s.Bad();
}

bool MapLibraryFile::ReadTextPositions(MapDataStream& s) {
    s.Seek(SectionStart(*this, 6));
    uint32_t roads = 0;
    if (!ReadCompactCount(s, roads, 4)) {
        return false;
    }
    sections[5].offset = s.Position();
    sections[5].extent = roads;

    valid_record_count = 0;
    valid_record_offsets = 0;
    four_text_count = 0;
    if (roads >= 1) {
        s.Seek(SectionStart(*this, 8));
        uint32_t records = 0;
        if (!ReadCompactCount(s, records, 4)) {
            return false;
        }
        const uint32_t offsets = s.Position();
        record_data = offsets + 4 * records;
        four_text_count = records;
        bool empty = true;
        if (records > 0) {
            if (!FirstTextOfRecordIsEmpty(s, offsets, records - 1, empty)) {
                return false;
            }
        }
        if (!empty) {
            uint32_t lo = 0;
            uint32_t hi = records - 1;
            while (hi != lo) {
                const uint32_t mid = lo + (hi - lo) / 2;
                bool mid_empty = true;
                if (!FirstTextOfRecordIsEmpty(s, offsets, mid, mid_empty)) {
                    return false;
                }
                if (!mid_empty) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            valid_record_count = records - lo;
            valid_record_offsets = offsets + 4 * lo;
        }
    }

    sorted_index_data = 0;
    text_data = 0;
    text_count = 0;
    if (header.version >= 3) {
        if (sections[11].extent > 1) {
            s.Seek(SectionStart(*this, 12));
            uint32_t n = 0;
            if (!ReadCompactCount(s, n, 4)) {
                return false;
            }
            sorted_index_data = s.Position() + 4 * n;
        } else {
            const uint64_t start = SectionStart(*this, 12);
            if (start > data.size) {
                return false;
            }
            sorted_index_data = static_cast<uint32_t>(start);
        }
        if (sections[10].extent > 1) {
            s.Seek(SectionStart(*this, 11));
            uint32_t n = 0;
            if (!ReadCompactCount(s, n, 4)) {
                return false;
            }
            sections[10].offset = s.Position();
            text_data = s.Position() + 4 * n;
            text_count = n;
        } else {
            sections[10].offset = 0;
        }
    }
    return !s.Bad();
}

void DBLibraryReader::Load(uint32_t id, const CellString& name_of_file) {
    category_count = 0;
    preset = -1;
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(id, bytes, device_type)) {
        return;
    }
    LoadMasterBytes(bytes, id, name_of_file);
}

void DBLibraryReader::LoadMasterBytes(const MapBytes& bytes, uint32_t id, const CellString& name_of_file) {
    category_count = 0;
    preset = -1;
    data = bytes;
    MapDataStream s(data);
    StreamReadU16(s, master_header[0]);
    StreamReadU16(s, master_header[1]);
    for (uint32_t& offset : master_offsets) {
        StreamReadU32(s, offset);
    }
    master_header_end = s.Position();
    base_map = 0;
    if (s.Bad()) {
        return;
    }
    s.Seek(master_offsets[0]);
    SelectDisplayProfile(s);
    if (!s.Bad()) {
        s.Seek(master_offsets[4]);
        SetupCanvases(s);
    }
    if (!s.Bad()) {
        s.Seek(master_offsets[2]);
        ReadMainTables(s);
    }
    if (s.Bad()) {
        category_count = 0;
    }
    file_id = id;
    file_name = name_of_file;
}

void DBLibraryReader::SelectDisplayProfile(MapDataStream& s) {
    std::vector<DisplayProfile> profiles;
    display_profile = kNoProfile;
    if (!ReadProfileList(s, profiles)) {
        s.SetFailed();
        return;
    }
    display_profile = ChooseProfile(profiles);
}

void DBLibraryReader::SetupCanvases(MapDataStream& s) {
    if (display_profile == kNoProfile) {
        return;
    }
    // The master comes first in a scan: its patterns take the first ids.
    RegisterPatterns(s, false);
}

void DBLibraryReader::ReadMainTables(MapDataStream& s) {
    category_count = 0;
    if (s.Bad() || display_profile == kNoProfile) {
        return;
    }
    std::vector<CategoryTableEntry> entries;
    if (!ReadEntryTable(s, entries)) {
        s.SetFailed();
        return;
    }
    const uint32_t table_base = s.Position();
    const auto profile = static_cast<size_t>(display_profile);
    std::vector<MapBytes> blocks(entries.size());
    std::vector<std::string> names(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pairs.size() <= profile) {
            return;
        }
        const ProfileData& pair = entries[i].pairs[profile];
        const uint64_t start = static_cast<uint64_t>(table_base) + pair.offset;
        if (start + pair.size > data.size || !MapBytesSlice(blocks[i], data, static_cast<uint32_t>(start), pair.size)) {
            return;
        }
        uint32_t consumed = 0;
        if (!ReadTemplateFromBlock(blocks[i], &consumed) || consumed != pair.size) {
            return;
        }
        names[i] = entries[i].name;
    }
    category_blocks = std::move(blocks);
    category_names = std::move(names);
    category_pattern_tables.assign(entries.size(), pattern_table);
    category_count = static_cast<int16_t>(entries.size());
}

void MapLoaderBeginScan() {
    MapLoaderState& state = TheMapLoaderState();
    DeleteSymbolLibrary(kMapPatternLibrary);
    state.pattern_count = 0;
    state.pattern_names.clear();
    state.master = nullptr;
    state.presets.clear();
    state.libraries.clear();
}

bool MapLoaderLoadMaster(uint32_t file_id, const CellString& file_name) {
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(file_id, bytes, device_type)) {
        return false;
    }
    return MapLoaderLoadMasterBytes(bytes, file_id, file_name);
}

bool MapLoaderLoadMasterBytes(const MapBytes& bytes, uint32_t file_id, const CellString& file_name) {
    CountedPtr<DBLibraryReader> master = CountedNew<DBLibraryReader>();
    master->LoadMasterBytes(bytes, file_id, file_name);
    TheMapLoaderState().master = master;
    return master->IsUsable();
}

bool MapLoaderLoadPresets(uint32_t file_id) {
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(file_id, bytes, device_type)) {
        TheMapLoaderState().presets.clear();
        return false;
    }
    return MapLoaderLoadPresetBytes(bytes);
}

bool MapLoaderLoadPresetBytes(const MapBytes& bytes) {
    std::vector<MapPreset>& presets = TheMapLoaderState().presets;
    presets.clear();
    MapDataStream s(bytes);
    CellString dropped;
    uint32_t unused = 0;
    ReadMapText(s, dropped);
    ReadMapText(s, dropped);
    StreamReadU32(s, unused);
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 7)) {
        return false;
    }
    std::vector<MapPreset> read(count);
    for (MapPreset& preset : read) {
        ReadMapText(s, preset.name);
        ReadMapText(s, dropped);
        StreamReadU32(s, unused);
        for (std::vector<uint32_t>* list : {&preset.categories, &preset.patterns}) {
            uint32_t n = 0;
            if (!ReadCompactCount(s, n, 1)) {
                return false;
            }
            list->resize(n);
            for (uint32_t& value : *list) {
                ReadCompactU32(s, value);
            }
        }
        if (s.Bad()) {
            return false;
        }
    }
    presets = std::move(read);
    return true;
}

CountedPtr<MapLibraryFile> MapLoaderOpenLibrary(uint32_t file_id, const CellString& file_name) {
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(file_id, bytes, device_type)) {
        return nullptr;
    }
    return MapLoaderOpenLibraryBytes(bytes, device_type, file_id, file_name);
}

CountedPtr<MapLibraryFile> MapLoaderOpenLibraryBytes(const MapBytes& bytes, int32_t device_type, uint32_t file_id,
                                                     const CellString& file_name) {
    MapLoaderState& state = TheMapLoaderState();
    CountedPtr<MapLibraryFile> library = CountedNew<MapLibraryFile>();
    library->library_index = static_cast<uint16_t>(state.libraries.size());
    library->LoadBytes(bytes, device_type, file_id, file_name);
    if (!library->IsUsable()) {
        return nullptr;
    }
    state.libraries.push_back(library);
    return library;
}

void MapLoaderEndScan() {
    MapLoaderState& state = TheMapLoaderState();
    state.pattern_names.clear();
    for (CountedPtr<MapLibraryFile>& library : state.libraries) {
        library->category_names.clear();
    }
    if (state.master) {
        state.master->category_names.clear();
    }
}

CountedPtr<CategoryTemplate> MapLibraryGetCategoryTemplate(MapLibraryFile& library, int32_t category_index) {
    if (library.category_blocks.empty()) {
        return nullptr;
    }
    if (category_index < 0 || category_index >= library.category_count ||
        static_cast<size_t>(category_index) >= library.category_blocks.size()) {
        category_index = 0;
    }
    const auto index = static_cast<size_t>(category_index);
    if (CountedPtr<CategoryTemplate> kept = library.KeptTemplate(index)) {
        return kept;
    }
    CountedPtr<CategoryTemplate> category = ReadTemplateFromBlock(library.category_blocks[index], nullptr);
    if (!category) {
        return nullptr;
    }
    category->index = category_index;
    library.KeepTemplate(index, category);
    return category;
}

CountedPtr<CategoryTemplate> MapLibraryFile::KeptTemplate(size_t category) const {
    std::lock_guard guard(template_lock_);
    return category < templates_.size() ? templates_[category] : nullptr;
}

void MapLibraryFile::KeepTemplate(size_t category, const CountedPtr<CategoryTemplate>& kept) {
    std::lock_guard guard(template_lock_);
    if (templates_.size() <= category) {
        templates_.resize(category + 1);
    }
    templates_[category] = kept;
}

namespace {

int32_t TableEntry(const CountedPtr<MapPatternTable>& table, int32_t index) {
    if (!table || index < 0 || static_cast<size_t>(index) >= table->ids.size()) {
        return -1;
    }
    return table->ids[static_cast<size_t>(index)];
}

}  // namespace

int32_t MapLibrarySymbolIdOfCategory(const MapLibraryFile& library, int32_t category_index, int32_t symbol_id) {
    if (symbol_id == -1 || symbol_id == 65535) {
        return -1;
    }
    if (symbol_id & kMaskKnown) {
        return TableEntry(library.pattern_table, symbol_id & ~static_cast<int32_t>(kMaskKnown));
    }
    if (category_index < 0 || static_cast<size_t>(category_index) >= library.category_pattern_tables.size() ||
        !library.category_pattern_tables[static_cast<size_t>(category_index)]) {
        return symbol_id;
    }
    return TableEntry(library.category_pattern_tables[static_cast<size_t>(category_index)], symbol_id);
}

namespace {

// The start of entry `number` of a table {compact count, count x u32 offset,
// data}: the table's end + the entry's offset.
bool OffsetTableEntry(MapDataStream& s, uint64_t table, uint32_t number, uint64_t& position) {
    s.Seek(table);
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 4) || number >= count) {
        return false;
    }
    const uint64_t offsets = s.Position();
    s.Seek(offsets + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    position = offsets + 4ull * count + offset;
    return !s.Bad();
}

}  // namespace

bool MapLibraryReadText(const MapLibraryFile& library, uint32_t number, CellString& text) {
    if (library.text_data == 0 || number >= library.text_count) {
        return false;
    }
    MapDataStream s(library.data);
    s.Seek(static_cast<uint64_t>(library.sections[10].offset) + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    s.Seek(static_cast<uint64_t>(library.text_data) + offset);
    ReadMapText(s, text);
    return !s.Bad();
}

bool MapLibraryReadRoadName(const MapLibraryFile& library, uint32_t number, RoadNameRecord& record) {
    if (number >= library.sections[5].extent) {
        return false;
    }
    MapDataStream s(library.data);
    s.Seek(static_cast<uint64_t>(library.sections[5].offset) + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    s.Seek(static_cast<uint64_t>(kMapLibraryHeaderSize) + library.header.s1 + offset);
    ReadMapText(s, record.first);
    ReadMapText(s, record.second);
    uint8_t affixes = 0;
    StreamReadU8(s, affixes);
    record.prefix = static_cast<uint8_t>(affixes >> 4);
    record.suffix = static_cast<uint8_t>(affixes & 15);
    return !s.Bad();
}

bool MapLibraryReadFourTextRecord(const MapLibraryFile& library, uint32_t number, FourTextRecord& record) {
    MapDataStream s(library.data);
    uint64_t position = 0;
    if (!OffsetTableEntry(s, SectionStart(library, 8), number, position)) {
        return false;
    }
    s.Seek(position);
    ReadFourTextRecord(s, record);
    return !s.Bad();
}

bool MapLibraryReadLabelIndex(const MapLibraryFile& library, uint32_t number, uint32_t& label_text,
                              uint32_t& four_text_record) {
    MapDataStream s(library.data);
    s.Seek(SectionStart(library, 9));
    uint32_t count = 0;
    if (!ReadCompactCount(s, count, 6) || number >= count) {
        return false;
    }
    s.Seek(static_cast<uint64_t>(s.Position()) + 6ull * number);
    ReadU24Pair(s, label_text, four_text_record);
    return !s.Bad();
}

bool MapLibraryReadLabelText(const MapLibraryFile& library, uint32_t number, CellString& text) {
    MapDataStream s(library.data);
    uint64_t position = 0;
    if (!OffsetTableEntry(s, SectionStart(library, 10), number, position)) {
        return false;
    }
    s.Seek(position);
    ReadMapText(s, text);
    return !s.Bad();
}

}  // namespace qp
