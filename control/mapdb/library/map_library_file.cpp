// Loading of map libraries, the master library and the preset list.
#include "control/mapdb/library/map_library_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_manager.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/storage/file_streams.h"

namespace qp {
namespace {

// A section entry is two u32 values, an offset and an extent, so the table takes 8 bytes for each
// section.
constexpr uint32_t kDescriptorSectionsBytes = 8 * kMapLibrarySectionCount;
// Marks that no display profile fits. The steps that pick data by profile test for it first,
// because the profile is later cast to an unsigned index.
constexpr int16_t kNoProfile = -1;
// Category counts are stored as int16 and pattern ids as uint16, so longer tables are refused
// before anything is sized from them.
constexpr uint32_t kI16Limit = 32767;

// Compared byte by byte with the descriptor name, and only when the file lies on the background
// map device.
const char* const kBaseMapNames[] = {"BakRom1", "Pawlerin-Bak-Rom2"};

// A map text's raw 8-bit bytes.
std::string ReadMapTextString(BinaryStream& s) {
    // A text that reaches the limit reads as empty, so this buffer has room for whatever length
    // comes back.
    char bytes[kMapTextLimit];
    uint16_t length = 0;
    ReadMapTextBytes(s, bytes, length);
    return std::string(bytes, length);
}

// Reads a count and accepts it only when the stream can still hold that many items of at least
// item_bytes each. Callers size vectors from the count straight afterwards, so a count the file
// cannot back must stop here. The item size is a lower bound: items with texts or compact numbers
// may take more, and their own reads still have to be checked.
[[nodiscard]] bool ReadCompactCount(BinaryStream& s, uint32_t& count, uint32_t item_bytes) {
    count = 0;
    ReadCompactU32(s, count);
    return !MapStreamBad(s) && StreamCheckCount(s, count, item_bytes);
}

// Section offsets are relative to the section base.
uint64_t SectionStart(const MapLibraryFile& library, int32_t section) {
    // Sections are numbered from 1 while the array starts at 0. The sum is made in 64 bits, so two
    // large 32-bit parts cannot wrap round to a position inside the file.
    return static_cast<uint64_t>(library.section_base) + library.sections[section - 1].offset;
}

bool ReadProfileList(MapDataStream& s, std::vector<DisplayProfile>& profiles) {
    uint32_t count = 0;
    // A profile is 7 bytes: width, height and colors as u16 and kind as u8. The upper limit lets
    // ChooseProfile return an index as int16.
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
    // Above any difference a u16 size can give (at most 65535 - 480 = 65055), so the first profile
    // with the right kind and colours is taken whatever its size.
    int32_t best = 65535;
    for (size_t i = 0; i < profiles.size(); ++i) {
        const DisplayProfile& p = profiles[i];
        if (p.kind != 1 || p.colors != 64) {
            continue;
        }
        const int32_t dw = std::abs(static_cast<int32_t>(p.width) - 640);
        const int32_t dh = std::abs(static_cast<int32_t>(p.height) - 480);
        // Both differences must be strictly below the best so far, so the earlier of two equal
        // profiles stays. With 800 x 600 first, dw is 160 and dh is 120 and best becomes 160; a
        // later 640 x 400 has 0 and 80 and replaces it with best 80. After an exact 640 x 480 best
        // is 0 and nothing can replace it.
        if (dw < best && dh < best) {
            best = std::max(dw, dh);
            chosen = static_cast<int16_t>(i);
        }
    }
    return chosen;
}

// A fill pattern record, read from a stream over its block.
bool ReadFillPattern(MapDataStream& s, FillPatternRecord& record) {
    uint8_t unused = 0;
    StreamReadU8(s, record.kind);
    StreamReadU16(s, record.width);
    StreamReadU16(s, record.height);
    StreamReadU16(s, record.centre_x);
    StreamReadU16(s, record.centre_y);
    // The byte has no use here but must be read, as the pixels start right after it.
    StreamReadU8(s, unused);
    if (s.Bad()) {
        return false;
    }
    // The largest product, 65535 x 65535, still fits in 32 unsigned bits. The cast matters:
    // without it the two u16 values would be multiplied as signed int and could overflow.
    const uint32_t pixels = static_cast<uint32_t>(record.width) * record.height;
    if ((record.kind == 0 || record.kind == kFillPatternBitmap) && pixels >= 1) {
        // One byte for each pixel. This comes before the allocation, so the size asked of the heap
        // is backed by bytes in the block.
        if (!StreamCheckCount(s, pixels, 1)) {
            return false;
        }
        record.pixels = CountedArrayTryNew<uint8_t>(pixels);
        if (!record.pixels) {
            // Lack of memory is reported apart from bad data, so that the load can end with a
            // status of its own.
            MapStreamOutOfMemory(s);
            return false;
        }
        StreamReadBytes(s, record.pixels.Get(), static_cast<int32_t>(pixels));
    }
    return !s.Bad();
}

// Where a block lies, as one key.
uint64_t BlockKey(uint64_t start, uint32_t size) {
    // The start fills the high 32 bits and the size the low 32, so two blocks share a key only
    // when both agree: start 0x10 with size 0x20 gives 0x1000000020. The start must fit in 32
    // bits, which callers ensure by first checking that the block ends inside the file.
    return start << 32 | size;
}

// A digest of the bytes the stream has (FNV-1a), read through it.
uint64_t DigestOf(MapDataStream& s) {
    uint64_t digest = 14695981039346656037ull;
    uint8_t chunk[256];
    // Counts down from the stream's whole size, so the stream must be at its start. Reading in
    // chunks of 256 keeps the block off the heap, whatever its size.
    for (uint32_t left = s.Size(); left > 0 && !s.Bad();) {
        const uint32_t n = std::min<uint32_t>(left, sizeof chunk);
        StreamReadBytes(s, chunk, static_cast<int32_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            digest = (digest ^ chunk[i]) * 1099511628211ull;
        }
        left -= n;
    }
    return digest;
}

// Whether two streams have the same bytes, read through them.
bool SameBytes(MapDataStream& a, MapDataStream& b) {
    // Different sizes settle it without a read. Both streams must be at their start, because the
    // loop runs over the full size. Two empty blocks count as equal.
    if (a.Size() != b.Size()) {
        return false;
    }
    uint8_t left[256];
    uint8_t right[256];
    for (uint32_t rest = a.Size(); rest > 0;) {
        const uint32_t n = std::min<uint32_t>(rest, sizeof left);
        StreamReadBytes(a, left, static_cast<int32_t>(n));
        StreamReadBytes(b, right, static_cast<int32_t>(n));
        // A read that fails counts as different, so a block that could not be read in full is not
        // taken as the same.
        if (a.Bad() || b.Bad() || std::memcmp(left, right, n) != 0) {
            return false;
        }
        rest -= n;
    }
    return true;
}

// The key of a category by its name and its block's digest; a library that
// finds one compares the names and the bytes themselves.
uint64_t SharingKey(const std::string& name, uint64_t digest) {
    uint64_t key = 14695981039346656037ull;
    for (const char c : name) {
        // The cast to unsigned keeps bytes of 0x80 and above from being sign-extended, which would
        // change the upper bits of the key where char is signed.
        key = (key ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    // Multiplying by an odd constant modulo 2^64 maps different digests to different products, so
    // for one name two digests cannot give the same key. Different names may still collide, which
    // is why ShareCategory compares the names as well.
    return key ^ (digest * 0x9E3779B97F4A7C15ull);
}

// A new counted template, null when the counted heap has not the room for it
// and for what the drawing needs besides.
CountedPtr<CategoryTemplate> TryNewTemplate(const CategoryTemplate* copy_of = nullptr) {
    // Size 0 asks whether the reserve is still free at this moment, before the block itself is
    // requested.
    if (!MapFileFitsHeap(0)) {
        return nullptr;
    }
    void* block = HeapTryAllocCounted(sizeof(CategoryTemplate));
    if (block == nullptr) {
        return nullptr;
    }
    // The block is raw counted memory, so the object is constructed in place and handed to the
    // counted pointer that owns it from here on.
    return CountedPtr<CategoryTemplate>(copy_of != nullptr ? new (block) CategoryTemplate(*copy_of)
                                                           : new (block) CategoryTemplate());
}

// Another library's template as category `index` of this library takes it:
// itself when its index is this category's too; otherwise a copy made once
// for this library (`copies`) with the first such category's index. Every
// category of a library has a symbol table with the same entries (a shared
// category's patterns are the same as the library's own), so a template
// serves each category of its library that names its bytes.
CountedPtr<CategoryTemplate> TemplateAs(
    const CountedPtr<CategoryTemplate>& category, int32_t index,
    std::unordered_map<const CategoryTemplate*, CountedPtr<CategoryTemplate>>& copies, MapReadBudget& meter) {
    if (!category || category->index == index) {
        return category;
    }
    // Keyed by the source template, so later categories get the copy already made. If categories 3
    // and 7 both take a foreign template with index 5, the call for 3 makes a copy with index 3
    // and the call for 7 returns that same copy, still with index 3.
    auto [copy, fresh] = copies.try_emplace(category.Get());
    if (fresh) {
        copy->second = TryNewTemplate(category.Get());
        if (!copy->second) {
            // The meter is told as well as null being returned, because null alone may also mean
            // that the other library has no template there. Callers look at the meter afterwards
            // to stop the load.
            meter.OutOfMemory();
            return nullptr;
        }
        copy->second->index = index;
    }
    return copy->second;
}

// The last component of a file name (after '\', '/' or ':').
CellString FileNameComponent(const CellString& file_name) {
    // Stays 0 when there is no separator, so a bare file name comes back whole. For
    // "C:\maps\a.img" it moves to 2, 3 and finally 8, which leaves "a.img".
    int32_t start = 0;
    for (int32_t i = 0; i < CellStringLength(file_name); ++i) {
        const CharCell c = *CellStringCellAt(file_name, i);
        // Set 0 is required too, so that a cell of another character set with the same code is not
        // taken for a separator.
        if (c.set == 0 && (c.code == '\\' || c.code == '/' || c.code == ':')) {
            start = i + 1;
        }
    }
    return CellStringSub(file_name, start, CellStringLength(file_name) - 1);
}

CellString WithoutExtension(const CellString& name) {
    // Searches from the end, so only the last extension goes: "a.b.c" becomes "a.b". It stops
    // before index 0, so a name such as ".abc" keeps its leading dot and does not become empty.
    for (int32_t i = CellStringLength(name) - 1; i > 0; --i) {
        const CharCell c = *CellStringCellAt(name, i);
        if (c.set == 0 && c.code == '.') {
            return CellStringSub(name, 0, i - 1);
        }
    }
    return name;
}

}  // namespace

// ReadAll calls this before it uses the sizes in the header, since a file with another magic,
// format or version may lay them out differently.
bool MapLibraryHeaderIsValid(const MapLibraryHeader& header) {
    return header.magic == kMapLibraryMagic && header.format == kMapLibraryFormat &&
           header.version >= kMapLibraryOldestVersion && header.version <= kMapLibraryNewestVersion;
}

// Reads 26 bytes in file order: four u16, four u32 and one u16. The reserved fields are read too,
// to keep the position right. Failure shows in the stream's state, which the caller must check.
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
    // Made on the first call and then shared by the master, the presets and the libraries of a
    // scan.
    static MapLoaderState state;
    return state;
}

bool MapFileFitsHeap(uint64_t size) {
    // A negative usage is taken as 0, because converted to unsigned it would become a huge number
    // and refuse any file.
    const uint64_t in_use = static_cast<uint64_t>(std::max(HeapUsage(), 0));
    // The file's bytes, the padding after them, the reserve and what is already in use must fit
    // together. Calling with size 0 therefore asks whether the reserve is still untouched.
    return size + kMapDataPadding + kMapHeapKeptFree + in_use <= kHeapRegionSize;
}

// Takes the bytes from the library's room in full or not at all. With 100 left, a request for 60
// leaves 40, and a request for 50 after it is refused and the 40 stay. Nothing here gives room
// back; LoadBytes sets it anew.
bool MapLibraryFile::TakeKeptRoom(uint64_t bytes) {
    uint64_t room = kept_room_.load(std::memory_order_relaxed);
    do {
        if (bytes > room) {
            return false;
        }
    } while (!kept_room_.compare_exchange_weak(room, room - bytes, std::memory_order_relaxed));
    return true;
}

// Drops the tables and records why. Clearing category_blocks also releases the references to other
// libraries held in `kept`. The file's bytes and the pattern table are not touched, and the load
// functions set them again. A category_count of 0 is what the load steps test to see that nothing
// was read.
void MapLibraryFile::Unload(MapLoadStatus status) {
    category_count = 0;
    templates_.clear();
    category_blocks.clear();
    category_pattern_tables.clear();
    category_names.clear();
    category_digests.clear();
    maps.clear();
    map_count = 0;
    named_lists.clear();
    named_list_count = 0;
    load_status = status;
}

CountedPtr<CategoryTemplate> MapLibraryFile::DecodeTemplate(MapReadBudget& meter, uint32_t start, uint32_t size,
                                                            uint32_t* consumed) const {
    CountedPtr<CategoryTemplate> category = TryNewTemplate();
    if (!category) {
        // Running out of memory ends the whole piece of work through the meter, whereas a block
        // that cannot be decoded returns null and leaves it to the caller whether the library can
        // do without it.
        meter.OutOfMemory();
        return nullptr;
    }
    MapDataStream s = ReadRange(start, size, meter);
    ReadMapFeature(s, *category);
    if (s.Bad()) {
        return nullptr;
    }
    // Set only on success. The master's reader compares it with the block's size, while libraries
    // pass no pointer and accept bytes left over.
    if (consumed != nullptr) {
        *consumed = s.Position();
    }
    return category;
}

bool MapReadFileBytes(uint32_t file_id, MapBytes& bytes, int32_t& device_type) {
    // Cleared first, so that a failure on the way leaves no earlier file's bytes with the caller.
    // The caller's bytes are filled only after the whole file has been read in.
    bytes = {};
    FLInputStream in;
    if (!in.Open(file_id, true)) {
        return false;
    }
    device_type = in.GetDeviceType();
    const uint32_t size = in.file_size;
    // Tested before the block is requested, so that a large file is refused while the heap still
    // has its reserve.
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
    // The padding follows the file's bytes and is zeroed, as the new block was not filled there.
    // bytes.size counts the file alone, so bounds checks against it do not take the padding for
    // data.
    std::memset(block.Get() + size, 0, kMapDataPadding);
    in.Close();
    bytes.data = block;
    bytes.size = size;
    return true;
}

// Finds the preset whose name is the file's name, with or without its extension; the first match
// wins. It must run before the tables are read, because a preset of 0 or more makes the later
// steps take the profile, patterns and categories from the master instead of the file.
void MapLibraryFile::BindPreset() {
    preset = -1;
    const CellString component = FileNameComponent(file_name);
    const CellString stem = WithoutExtension(component);
    const std::vector<MapPreset>& presets = TheMapLoaderState().presets;
    for (size_t i = 0; i < presets.size(); ++i) {
        const CellString& preset_name = presets[i].name;
        // Preset names may be empty, and an empty one would match a file name whose last component
        // is empty, so they are passed over.
        if (CellStringLength(preset_name) > 0 &&
            (CellStringEqual(preset_name, stem) || CellStringEqual(preset_name, component))) {
            preset = static_cast<int32_t>(i);
            return;
        }
    }
}

void MapLibraryFile::Load(uint32_t id, const CellString& name_of_file) {
    Unload(MapLoadStatus::kUnusable);
    // Set before the file is read, so that a library that fails to open still knows which file it
    // stands for.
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
    // Runs all steps of a load in order: reset, bind the preset, read, then judge. The status is
    // kUnusable until the very end, so each early return leaves a library that callers refuse.
    Unload(MapLoadStatus::kUnusable);
    file_id = id;
    file_name = name_of_file;
    BindPreset();
    data_ = bytes;
    // Sets how much TakeKeptRoom can hand out for this library: a share for each byte of the file
    // plus a fixed minimum, so that small files have some room too.
    kept_room_.store(kKeptPerByte * data_.size + kHeldAtLeast, std::memory_order_relaxed);
    // The load is a piece of work like a frame: what it reads and what it
    // holds are bounded by the file's size.
    MapReadBudget meter(MapLoadReadBudget(data_.size), MapHeldCellLimit(data_.size));
    // Taken after the file's bytes are in memory, so the difference measured below covers what the
    // load added and not the file itself.
    const int64_t heap_before = HeapUsage();
    {
        // The stream lives in this inner block and is gone before the meter's outcome and the heap
        // are looked at.
        MapDataStream s = Read(meter);
        ReadAll(s, device_type);
    }
    // Asked before category_count, because a load that the meter stopped also ends with no
    // categories and would otherwise be reported as merely unusable. NoteRefusal depends on this
    // difference.
    if (meter.Ended()) {
        Unload(meter.Status() == MapReadStatus::kOutOfMemory ? MapLoadStatus::kNoRoom : MapLoadStatus::kPastItsBound);
        return;
    }
    if (category_count == 0) {
        Unload(MapLoadStatus::kUnusable);
        return;
    }
    // Signed, as the heap may hold less after the load than before it.
    const int64_t held = HeapUsage() - heap_before;
    if (held > static_cast<int64_t>(kLoadHeldPerByte * data_.size + kHeldAtLeast) || !MapFileFitsHeap(0)) {
        Unload(MapLoadStatus::kNoRoom);
        return;
    }
    load_status = MapLoadStatus::kUsable;
}

// Reads the file from its head to its last table. Any failure ends with category_count at 0, which
// LoadBytes turns into an unusable library. Sections are read in the order of need and not of
// number: 1, 3, 2, 4, 7, then 6 with 8, 12 and 11.
void MapLibraryFile::ReadAll(MapDataStream& s, int32_t device_type) {
    ReadMapLibraryHeader(s, header);
    // Later positions count from here, so it must be taken before the descriptor's texts are read.
    header_end = s.Position();
    // The parts named by s1 and s2 must lie inside the file, added in 64 bits so that two large
    // sizes cannot wrap. The offset d must lie inside the s1 part, as the section base is made
    // from it.
    if (s.Bad() || !MapLibraryHeaderIsValid(header) ||
        kMapLibraryHeaderSize + static_cast<uint64_t>(header.s1) + header.s2 > data_.size || header.d > header.s1) {
        return;
    }
    // Kept as raw bytes for the comparison with the base map names. The same text is also
    // converted into `name`, which is set only while the tables are being read.
    descriptor_name_ = ReadMapTextString(s);
    name = CellStringFromText(descriptor_name_.data(), static_cast<int32_t>(descriptor_name_.size()));
    // Two texts that are not kept; they are read because their length is known only by reading
    // them, and the corner points follow.
    CellString dropped;
    ReadMapText(s, dropped);
    ReadMapText(s, dropped);
    ReadMapPoint(s, south_west);
    ReadMapPoint(s, north_east);
    // Checks the room for the whole section table at once, before any entry is read.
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
    // Section offsets in the table count from here: d bytes after the end of the header.
    section_base = header.d + header_end;
    // The size of a record step depends on the format version: 8 for versions below 4, otherwise
    // 6.
    record_step = header.version < 4 ? 8 : 6;

    base_map = 0;
    // Only a file on the background map device can be a base map; the same descriptor name
    // elsewhere leaves it an ordinary library. Base maps neither take part in category sharing nor
    // get digests.
    if (device_type == kBackgroundMapDevice) {
        for (const char* base_name : kBaseMapNames) {
            if (descriptor_name_ == base_name) {
                base_map = 1;
            }
        }
    }

    // The profile must come first, since it picks the entry in each pattern and category pair
    // list. The patterns come before the categories, because each category keeps the pattern table
    // and sharing compares it.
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
    // No categories without a stream error is possible too, for instance when no profile fits. The
    // named lists need the templates, so there is no point in going on.
    if (s.Bad() || category_count == 0) {
        category_count = 0;
        return;
    }
    s.Seek(SectionStart(*this, 4));
    ReadMapDescriptors(s);
    // The named lists read templates through category_count and category_blocks, so this step
    // works only after ReadMainTables has filled them.
    if (s.Bad() || !ReadNamedLists(s) || !ReadTextPositions(s)) {
        category_count = 0;
    }
}

void MapLibraryFile::SelectDisplayProfile(MapDataStream& s) {
    MapLoaderState& state = TheMapLoaderState();
    // A library bound to a preset uses the master's categories, so it must use the master's
    // profile as well. Without a master there is no profile, and the library ends with no
    // categories.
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
    // Finding no suitable profile is not a stream failure. It leaves kNoProfile, and the steps
    // after it then do nothing.
    display_profile = ChooseProfile(profiles);
}

// Reads the table form shared by patterns and categories: a byte, a u32 count, then per entry a
// name and a list of offset and size pairs, one per display profile. On success the stream stands
// at the table's end, which callers take as the base of the pairs' offsets, so nothing may be read
// in between.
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
        // Checked for each entry before the resize, since the pair count comes from the file. A
        // pair is two u32 values, 8 bytes.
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

// Fills the parallel category vectors (places, pattern tables, names, digests, templates) by
// category index, either from the master through a preset or from the file's own table. The count
// is set as the last step, so that a return on the way leaves the library with no categories.
void MapLibraryFile::ReadMainTables(MapDataStream& s) {
    segmented_lines = 0;
    category_count = 0;
    if (s.Bad() || display_profile == kNoProfile) {
        return;
    }
    MapLoaderState& state = TheMapLoaderState();
    MapReadBudget& meter = *s.Meter();
    category_blocks.clear();
    category_pattern_tables.clear();
    category_names.clear();
    category_digests.clear();
    templates_.clear();
    // The templates of other libraries as this library's categories take
    // them, each made once.
    std::unordered_map<const CategoryTemplate*, CountedPtr<CategoryTemplate>> copies;
    if (preset >= 0) {
        // The preset lists which master categories this library uses, in its own numbering: with a
        // list {12, 4}, category 0 is the master's 12 and category 1 is its 4.
        const std::vector<uint32_t>& list = state.presets[static_cast<size_t>(preset)].categories;
        if (list.size() > kI16Limit) {
            return;
        }
        category_blocks.resize(list.size());
        category_pattern_tables.resize(list.size());
        category_names.resize(list.size());
        category_digests.resize(list.size());
        templates_.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            // A master category that does not exist leaves the block missing.
            DBLibraryReader* master = state.master.Get();
            if (master != nullptr && list[i] < master->category_blocks.size()) {
                category_blocks[i] = master->category_blocks[list[i]];
                // The place points at the master without owning it; this reference keeps the
                // master and its bytes alive as long as the library uses the block.
                category_blocks[i].kept = CountedPtr<MapLibraryFile>(master);
                // The symbols in a block are numbers in the table of the library the block came
                // from, so the master's table goes with it.
                category_pattern_tables[i] = master->pattern_table;
                // May be null when the master has none; the category then exists without a
                // template.
                templates_[i] = TemplateAs(master->TemplateOf(list[i]), static_cast<int32_t>(i), copies, meter);
            }
            if (meter.Ended()) {
                s.SetFailed();
                return;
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
    category_digests.resize(entries.size());
    templates_.resize(entries.size());
    // Each block as read once: its digest, and its template once a category
    // of this library takes it as its own. Many categories may name one.
    struct Block {
        uint64_t digest = 0;
        bool decoded = false;
        CountedPtr<CategoryTemplate> category;
        // Its last comparison with an earlier library's category.
        SharingMemo::Comparison compared;
    };
    std::unordered_map<uint64_t, Block> blocks;
    // The comparisons made with earlier libraries, each once.
    SharingMemo memo;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CategoryTableEntry& entry = entries[i];
        // An entry without data for the chosen profile makes the whole library unusable. Unload
        // leaves the stream itself good; ReadAll stops because category_count is 0.
        if (entry.pairs.size() <= profile) {
            Unload(MapLoadStatus::kUnusable);
            return;
        }
        const ProfileData& pair = entry.pairs[profile];
        const uint64_t start = static_cast<uint64_t>(table_base) + pair.offset;
        // Checked in 64 bits against the file's size. The casts to 32 bits and BlockKey further
        // down rely on it.
        if (start + pair.size > data_.size) {
            s.SetFailed();
            return;
        }
        auto [block, fresh] = blocks.try_emplace(BlockKey(start, pair.size));
        // Digests serve sharing alone, so a base map skips reading its blocks here and keeps the
        // digest 0.
        if (fresh && !base_map) {
            MapDataStream bytes = ReadRange(static_cast<uint32_t>(start), pair.size, meter);
            block->second.digest = DigestOf(bytes);
        }
        category_digests[i] = block->second.digest;
        // A category of the same name in an earlier library is shared only
        // when it is the same category: the same bytes, whose symbols name
        // the same patterns. Another library's category of that name keeps
        // its own template and symbols.
        if (base_map || !ShareCategory(memo, block->second.compared, meter, i, entry.name, block->second.digest,
                                       static_cast<uint32_t>(start), pair.size, copies)) {
            // Not shared, so the category is the library's own. Its name is stored only on this
            // path; a shared category's name stays empty, and by that MapLoaderOpenLibraryBytes
            // knows not to offer it again.
            category_pattern_tables[i] = pattern_table;
            category_names[i] = entry.name;
            // No kept reference, as the block lies in this very library: a counted reference to
            // itself would stop the library from being released.
            category_blocks[i] = {this, static_cast<uint32_t>(start), pair.size, nullptr};
            // The flag is separate from the pointer so that a block that failed to decode is not
            // tried again for the next category naming it. When categories 2 and 5 name one block,
            // both get the same template, with index 2.
            if (!block->second.decoded) {
                block->second.decoded = true;
                block->second.category = DecodeTemplate(meter, static_cast<uint32_t>(start), pair.size);
                if (block->second.category) {
                    block->second.category->index = static_cast<int32_t>(i);
                }
            }
            templates_[i] = block->second.category;
        }
        // Sharing and decoding can end the work without touching this stream, so the meter is
        // asked once for each category and the stream is marked failed to carry it up.
        if (meter.Ended()) {
            s.SetFailed();
            return;
        }
        // One line category whose geometry mask has the segment bit is enough, so later templates
        // are not looked at.
        if (!segmented_lines) {
            const CountedPtr<CategoryTemplate>& category = templates_[i];
            // The class is tested before the prototype is cast to LineFeature; the cast itself
            // checks nothing.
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

// Decides whether category i may use an earlier library's category, and if so fills its place,
// pattern table and template. The tests run from cheap to costly: key, indexes and digest, name,
// pattern ids, then the bytes. False leaves category i untouched, and the caller then sets it up
// as the library's own.
bool MapLibraryFile::ShareCategory(SharingMemo& memo, SharingMemo::Comparison& compared, MapReadBudget& meter, size_t i,
                                   const std::string& name, uint64_t digest, uint32_t start, uint32_t size,
                                   std::unordered_map<const CategoryTemplate*, CountedPtr<CategoryTemplate>>& copies) {
    const MapLoaderState& state = TheMapLoaderState();
    const auto found = state.shared_categories.find(SharingKey(name, digest));
    if (found == state.shared_categories.end()) {
        return false;
    }
    const MapLibraryFile* other = found->second.first;
    const uint16_t j = found->second.second;
    // Sharing goes one way, to a library with a lower index, so two libraries cannot come to hold
    // references to each other. The digest is compared again because the map's key mixes name and
    // digest, and different pairs may meet in one key.
    if (other == this || other->library_index >= library_index || other->base_map || other->category_count == 0 ||
        j >= other->category_blocks.size() || j >= other->category_names.size() ||
        j >= other->category_digests.size() || other->category_digests[j] != digest) {
        return false;
    }
    meter.Charge(name.size());
    if (other->category_names[j] != name) {
        return false;
    }
    // The same patterns: the other library's own table has this one's ids.
    auto [patterns, patterns_fresh] = memo.patterns.try_emplace(other);
    // The answer is kept per library and not per category. That is enough because registered
    // categories are the other library's own, and these all carry its one pattern table.
    if (patterns_fresh) {
        const std::vector<int32_t> none;
        const std::vector<int32_t>& mine = pattern_table ? pattern_table->ids : none;
        const CountedPtr<MapPatternTable>& their_table = other->category_pattern_tables[j];
        const std::vector<int32_t>& theirs = their_table ? their_table->ids : none;
        meter.Charge(mine.size() + theirs.size());
        // Compares the registered ids position by position, so the order and the -1 entries count
        // as well. Symbol number n then means the same pattern in both libraries.
        patterns->second = mine == theirs;
    }
    if (!patterns->second) {
        return false;
    }
    // The same bytes, compared once for a block of this library that many
    // categories name.
    const CategoryBlockPlace& place = other->category_blocks[j];
    // The block remembers just its last comparison. Categories that share both name and block lead
    // to the same other category and reuse the answer; another counterpart causes a new
    // comparison.
    if (compared.other != other || compared.category != j) {
        MapDataStream mine = ReadRange(start, size, meter);
        MapDataStream theirs = other->ReadRange(place.offset, place.size, meter);
        // The place must lie in the other library itself, since its bytes were just read from
        // there. If the meter ends during the reading, the result is false, and the caller sees
        // the end of the work on its own.
        compared = {other, j, place.library == other && SameBytes(mine, theirs)};
    }
    if (!compared.same) {
        return false;
    }
    category_blocks[i] = place;
    // The copied place has no reference of its own, because the other library owns the block. Here
    // one is needed, so that the block outlives the other library's removal from the list.
    category_blocks[i].kept = CountedPtr<MapLibraryFile>(const_cast<MapLibraryFile*>(other));
    category_pattern_tables[i] = other->category_pattern_tables[j];
    templates_[i] = TemplateAs(other->TemplateOf(j), static_cast<int32_t>(i), copies, meter);
    return true;
}

// Gives each bitmap pattern of the file an id in the common pattern symbol library and notes in
// pattern_table->ids which id each entry got. With share_by_name an entry whose name is already
// known takes that id instead of a new one. The ids run on across all files of a scan, starting
// from state.pattern_count.
void MapLibraryFile::RegisterPatterns(MapDataStream& s, bool share_by_name) {
    MapLoaderState& state = TheMapLoaderState();
    std::vector<CategoryTableEntry> entries;
    if (!ReadEntryTable(s, entries)) {
        s.SetFailed();
        return;
    }
    const uint32_t table_base = s.Position();
    // An upper bound, as shared, skipped and non-bitmap entries take no id. Because it is limited
    // here, the ids given out below stay inside pattern_names and fit in 16 bits.
    const size_t total = state.pattern_count + entries.size();
    if (total > kI16Limit) {
        s.SetFailed();
        return;
    }
    (void)CreateSymbolLibrary(kMapPatternLibrary, static_cast<int32_t>(total), 0);
    state.pattern_names.resize(total);
    pattern_table = CountedNew<MapPatternTable>();
    // Entries that get no pattern keep -1, which MapLibrarySymbolIdOfCategory passes on as no
    // symbol.
    pattern_table->ids.assign(entries.size(), -1);
    const auto profile = static_cast<size_t>(display_profile);
    MapReadBudget& meter = *s.Meter();
    // Each pattern record read once, however many entries name it.
    std::unordered_map<uint64_t, FillPatternRecord> records;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CategoryTableEntry& entry = entries[i];
        if (entry.name == kFillTestsName) {
            continue;
        }
        bool found = false;
        if (share_by_name) {
            // What comparing with every pattern so far costs is charged as a
            // read: the names compared are the file's.
            meter.Charge(state.pattern_count);
            for (uint16_t g = 0; g < state.pattern_count; ++g) {
                if (state.pattern_names[g] == entry.name) {
                    pattern_table->ids[i] = g;
                    found = true;
                    break;
                }
            }
        }
        // Unlike a category, a pattern without data for the profile does not fail the file; it
        // keeps -1.
        if (found || entry.pairs.size() <= profile) {
            continue;
        }
        const uint64_t start = static_cast<uint64_t>(table_base) + entry.pairs[profile].offset;
        const uint32_t size = entry.pairs[profile].size;
        if (start + size > data_.size) {
            s.SetFailed();
            return;
        }
        // Only the reading is shared. Two entries with different names for one block still get two
        // ids, and both use the same counted pixel array.
        auto [record, fresh] = records.try_emplace(BlockKey(start, size));
        if (fresh) {
            MapDataStream r = ReadRange(static_cast<uint32_t>(start), size, meter);
            if (!ReadFillPattern(r, record->second)) {
                s.SetFailed();
                return;
            }
        }
        if (record->second.kind != kFillPatternBitmap) {
            continue;
        }
        // The symbol library makes its own bitmap of the pixels.
        meter.Charge(uint64_t{record->second.width} * record->second.height);
        if (meter.Ended()) {
            s.SetFailed();
            return;
        }
        // Takes the next id and raises the count in one go: with pattern_count at 10 the entry
        // gets id 10 and the count becomes 11. The name is stored under the same number, so that
        // later libraries can find it.
        const uint16_t g = state.pattern_count;
        state.pattern_names[g] = entry.name;
        pattern_table->ids[i] = g;
        state.pattern_count = static_cast<uint16_t>(g + 1);
        GRImage image;
        image.pixels = record->second.pixels;
        image.width = record->second.width;
        image.height = record->second.height;
        (void)RegisterSymbol(
            kMapPatternLibrary, g, image,
            {static_cast<int16_t>(record->second.centre_x), static_cast<int16_t>(record->second.centre_y)});
    }
}

void MapLibraryFile::SetupCanvases(MapDataStream& s) {
    if (display_profile == kNoProfile) {
        return;
    }
    MapLoaderState& state = TheMapLoaderState();
    // A preset library registers nothing. Its pattern numbers are translated through the master's
    // table: with list[0] = 5 and the master's ids[5] = 9, ids[0] is 9. Numbers the master does
    // not have stay -1.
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

// Reads the directory of maps and then the record of each map. Offsets count from the directory's
// end, while the root and the profile data count from the end of the record's outline. A failure
// marks the stream, and ReadAll then gives up the whole library.
void MapLibraryFile::ReadMapDescriptors(MapDataStream& s) {
    map_count = 0;
    maps.clear();
    if (display_profile == kNoProfile) {
        return;
    }
    uint32_t count = 0;
    // An entry is a pair of compact numbers, at least one byte each.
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
    // A record is read once however many entries name it; they share it.
    std::unordered_map<uint32_t, uint32_t> record_at;
    for (uint32_t k = 0; k < count && !s.Bad(); ++k) {
        // Stores in advance the index the new record will have. This holds because a new offset
        // either reaches the push_back at the end of the loop or ends the reading with a failure.
        const auto [known, fresh] = record_at.try_emplace(offsets[k], static_cast<uint32_t>(maps.Records().size()));
        if (!fresh) {
            maps.AddEntry(known->second);
            continue;
        }
        MapDescriptor map;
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
        // Each profile takes 8 bytes: the offset of its scales and layers, and a value that is not
        // kept.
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
        // The record's head ends here, and both the root offset and the profile offsets count from
        // this point. It must be taken before the Seek to the profile data.
        const uint64_t after = s.Position();
        if (s.Bad() || after + root > data_.size) {
            s.SetFailed();
            return;
        }
        // Fits in 32 bits, as the sum has just been checked against the file's size.
        map.root_position = static_cast<uint32_t>(after + root);
        const auto profile = static_cast<uint32_t>(display_profile);
        // A map without an entry for the chosen profile uses the data right after its head, at
        // offset 0.
        s.Seek(after + (profiles > profile ? profile_offsets[profile] : 0));
        ReadFixed24x8(s, map.ExtendedMaxScale);
        ReadFixed24x8(s, map.NormalMaxScale);
        ReadFixed24x8(s, map.NormalMinScale);
        ReadFixed24x8(s, map.ExtendedMinScale);
        uint32_t layers = 0;
        // A layer takes 3 bytes, a u16 code and a u8 level count.
        if (!ReadCompactCount(s, layers, 3)) {
            s.SetFailed();
            return;
        }
        map.layers.resize(layers);
        for (MapLayerEntry& layer : map.layers) {
            StreamReadU16(s, layer.layer_code);
            StreamReadU8(s, layer.level_count);
        }
        maps.push_back(std::move(map));
    }
    map_count = count;
}

// Works in two passes: the first reads the table, whose end is the base of the entries' offsets;
// the second can then visit each entry's records. Returning false makes the library unusable.
bool MapLibraryFile::ReadNamedLists(MapDataStream& s) {
    s.Seek(SectionStart(*this, 7));
    uint32_t count = 0;
    // The least an entry can take is 5 bytes: two text lengths, the index count and a pair of
    // compact numbers, one byte each.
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
            // Only the first category index is kept, but the others must be read to reach the
            // offset behind them.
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
        // An index outside the library's categories gives category 0 here, so the result is null
        // only when that category has no template. A named list without a template ends the load.
        CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(*this, entry.category);
        if (!category) {
            return false;
        }
        // The names read from the file are replaced by those of the template, so the list shows
        // the same names as its category.
        entry.major_name = category->major_name;
        entry.minor_name = category->minor_name;
        s.Seek(static_cast<uint64_t>(named_list_base) + entry.offset);
        uint32_t records = 0;
        ReadCompactU32(s, records);
        if (s.Bad()) {
            return false;
        }
        entry.record_count = static_cast<int32_t>(records);
        // Points just behind the record count, so a reader can start with the first record
        // straight away.
        entry.first_record = s.Position();
    }
    return true;
}

// Looks up record j through the offset table at the absolute position `offsets`. It counts from
// record_data, so that must be set before the first call. `empty` has a meaning only when true is
// returned.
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

// Turns the text sections into absolute positions and counts, so that the later lookups need not
// parse the table heads again. It overwrites entries of `sections` with these values and so
// belongs at the end of the load, after the original offsets have been used.
bool MapLibraryFile::ReadTextPositions(MapDataStream& s) {
    s.Seek(SectionStart(*this, 6));
    uint32_t roads = 0;
    if (!ReadCompactCount(s, roads, 4)) {
        return false;
    }
    // From here on this entry holds the absolute position of the road offsets and their count, no
    // longer a section offset and extent. MapLibraryReadRoadName reads it that way, and
    // SectionStart must not be used for section 6 any more.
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
        // The records start right behind the table of 4-byte offsets, and their offsets count from
        // there.
        record_data = offsets + 4 * records;
        four_text_count = records;
        bool empty = true;
        if (records > 0) {
            // The last record is tested first. If its first text is empty, no record counts as
            // valid and both fields stay 0; if not, the search below is certain to have something
            // to find.
            if (!FirstTextOfRecordIsEmpty(s, offsets, records - 1, empty)) {
                return false;
            }
        }
        if (!empty) {
            uint32_t lo = 0;
            uint32_t hi = records - 1;
            // Finds the first record whose first text is not empty, given that the empty ones come
            // first. With five records of which 0 and 1 are empty: mid 2 is not empty, so hi = 2;
            // mid 1 is empty, so lo = 2 and the loop ends. That gives 3 valid records, whose
            // offsets start at offsets + 8. As mid is below hi, each round shrinks the range.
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
    // Older versions leave the three fields at 0, and MapLibraryReadText takes a text_data of 0 as
    // having no texts.
    if (header.version >= 3) {
        if (sections[11].extent > 1) {
            s.Seek(SectionStart(*this, 12));
            uint32_t n = 0;
            if (!ReadCompactCount(s, n, 4)) {
                return false;
            }
            // The data follow the offset table of n entries of 4 bytes each.
            sorted_index_data = s.Position() + 4 * n;
        } else {
            // Without an offset table the data begin at the section itself. Nothing is read here,
            // so the start must be checked against the file's size before it is cut to 32 bits.
            const uint64_t start = SectionStart(*this, 12);
            if (start > data_.size) {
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
            // Replaced by the absolute position of the text offsets, which MapLibraryReadText uses
            // together with text_data and text_count.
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
    Unload(MapLoadStatus::kUnusable);
    // The master reads its own tables and is not bound to a preset, so the base class's preset
    // branches must not apply to it.
    preset = -1;
    MapBytes bytes;
    int32_t device_type = -1;
    if (!MapReadFileBytes(id, bytes, device_type)) {
        return;
    }
    LoadMasterBytes(bytes, id, name_of_file);
}

// The master's counterpart of LoadBytes. Its head is two u16 values and a list of offsets counted
// from the start of the file, not from a section base. The profile, pattern and category parts are
// read in that order, as each needs the one before.
void DBLibraryReader::LoadMasterBytes(const MapBytes& bytes, uint32_t id, const CellString& name_of_file) {
    Unload(MapLoadStatus::kUnusable);
    preset = -1;
    data_ = bytes;
    file_id = id;
    file_name = name_of_file;
    MapReadBudget meter(MapLoadReadBudget(data_.size), MapHeldCellLimit(data_.size));
    {
        MapDataStream s = Read(meter);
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
            // ReadMainTables may have succeeded or been skipped; with a bad stream the count is
            // forced to 0, so the status below comes out as unusable.
            category_count = 0;
        }
    }
    if (meter.Ended()) {
        Unload(meter.Status() == MapReadStatus::kOutOfMemory ? MapLoadStatus::kNoRoom : MapLoadStatus::kPastItsBound);
        return;
    }
    load_status = category_count > 0 ? MapLoadStatus::kUsable : MapLoadStatus::kUnusable;
}

void DBLibraryReader::SelectDisplayProfile(MapDataStream& s) {
    // The base class would take a preset library's profile from the master; the master has to
    // choose from its own list.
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

// Stricter than the reader for libraries: one missing profile, one block outside the file or one
// template that does not decode leaves the master with no categories at all. Preset lists name
// master categories by number, so the table is taken whole or not at all.
void DBLibraryReader::ReadMainTables(MapDataStream& s) {
    category_count = 0;
    if (s.Bad() || display_profile == kNoProfile) {
        return;
    }
    MapReadBudget& meter = *s.Meter();
    std::vector<CategoryTableEntry> entries;
    if (!ReadEntryTable(s, entries)) {
        s.SetFailed();
        return;
    }
    const uint32_t table_base = s.Position();
    const auto profile = static_cast<size_t>(display_profile);
    // Built up in local vectors and moved into the members at the end, so the early returns leave
    // no half-filled tables behind.
    std::vector<CategoryBlockPlace> blocks(entries.size());
    std::vector<std::string> names(entries.size());
    std::vector<CountedPtr<CategoryTemplate>> templates(entries.size());
    // Each block's template decoded once, however many categories name it.
    std::unordered_map<uint64_t, CountedPtr<CategoryTemplate>> decoded;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pairs.size() <= profile) {
            return;
        }
        const ProfileData& pair = entries[i].pairs[profile];
        const uint64_t start = static_cast<uint64_t>(table_base) + pair.offset;
        if (start + pair.size > data_.size) {
            return;
        }
        auto [block, fresh] = decoded.try_emplace(BlockKey(start, pair.size));
        if (fresh) {
            uint32_t consumed = 0;
            block->second = DecodeTemplate(meter, static_cast<uint32_t>(start), pair.size, &consumed);
            // A template whose decoding did not use up exactly its block is dropped, and with it
            // the whole table. The meter's outcome is not affected by this.
            if (block->second && consumed != pair.size) {
                block->second = nullptr;
            }
            if (block->second) {
                block->second->index = static_cast<int32_t>(i);
            }
        }
        if (!block->second) {
            return;
        }
        blocks[i] = {this, static_cast<uint32_t>(start), pair.size, nullptr};
        templates[i] = block->second;
        names[i] = entries[i].name;
    }
    category_blocks = std::move(blocks);
    category_names = std::move(names);
    templates_ = std::move(templates);
    // All master categories use the one table that RegisterPatterns has just made.
    category_pattern_tables.assign(entries.size(), pattern_table);
    category_count = static_cast<int16_t>(entries.size());
}

// Starts a scan from nothing. The calls must then follow in this order: the master, so that its
// patterns can be shared; the presets, which libraries look up as they load; the libraries; and
// MapLoaderEndScan.
void MapLoaderBeginScan() {
    MapLoaderState& state = TheMapLoaderState();
    // Ids start again from 0, so the symbols of the last scan have to go together with the count
    // and the names.
    DeleteSymbolLibrary(kMapPatternLibrary);
    state.pattern_count = 0;
    state.pattern_names.clear();
    state.master = nullptr;
    state.presets.clear();
    state.libraries.clear();
    // Its entries point at libraries without owning them, so it is emptied together with the list
    // that keeps them.
    state.shared_categories.clear();
    state.refused.clear();
}

namespace {

// A library refused past its bounds is listed, for the scan to tell.
void NoteRefusal(const MapLibraryFile& library) {
    // Plain kUnusable is left out, so a file that is simply no map library does not appear among
    // the refused ones.
    if (library.load_status == MapLoadStatus::kPastItsBound || library.load_status == MapLoadStatus::kNoRoom) {
        TheMapLoaderState().refused.push_back({library.file_name, library.load_status});
    }
}

}  // namespace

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
    NoteRefusal(*master);
    // Stored even when it is unusable. Its category table is then empty, so preset categories find
    // nothing in it, and the return value tells the caller.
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
    // The old list goes first and the new one is put in only when it has been read to the end, so
    // a damaged file leaves no presets instead of half of them.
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
        // The category list comes first in the file and the pattern list second. Both hold numbers
        // into the master's tables; they are not checked here but where they are used.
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
    // Set before the load, because ShareCategory uses it to tell earlier libraries from this one.
    // A refused library is not added to the list, so the next one gets the same number.
    library->library_index = static_cast<uint16_t>(state.libraries.size());
    library->LoadBytes(bytes, device_type, file_id, file_name);
    if (!library->IsUsable()) {
        NoteRefusal(*library);
        return nullptr;
    }
    state.libraries.push_back(library);
    // Its own categories, for the libraries after it to share; a base map's
    // are never shared.
    if (!library->base_map) {
        for (size_t i = 0; i < library->category_names.size() && i < library->category_digests.size(); ++i) {
            // An empty name marks a category that was itself taken from an earlier library, which
            // has already offered it under the same key.
            if (!library->category_names[i].empty()) {
                // The first library to offer a key keeps it. The pointer does not own the library;
                // state.libraries does.
                state.shared_categories.try_emplace(
                    SharingKey(library->category_names[i], library->category_digests[i]), library.Get(),
                    static_cast<uint16_t>(i));
            }
        }
    }
    return library;
}

// Frees what only the comparison between libraries needs: names, digests and the sharing map.
// pattern_count stays, as the ids given out are still in use. A library opened after this finds no
// earlier categories or pattern names to share.
void MapLoaderEndScan() {
    MapLoaderState& state = TheMapLoaderState();
    state.pattern_names.clear();
    state.shared_categories.clear();
    for (CountedPtr<MapLibraryFile>& library : state.libraries) {
        library->category_names.clear();
        library->category_digests.clear();
    }
    if (state.master) {
        state.master->category_names.clear();
        state.master->category_digests.clear();
    }
}

// An index outside the table gives category 0 instead of null: asking for 50 in a library with 20
// categories returns template 0. Null means that the library has no categories or that the chosen
// one has no template, so callers must test for it.
CountedPtr<CategoryTemplate> MapLibraryGetCategoryTemplate(MapLibraryFile& library, int32_t category_index) {
    if (library.category_blocks.empty()) {
        return nullptr;
    }
    if (category_index < 0 || category_index >= library.category_count ||
        static_cast<size_t>(category_index) >= library.category_blocks.size()) {
        category_index = 0;
    }
    return library.TemplateOf(static_cast<size_t>(category_index));
}

namespace {

int32_t TableEntry(const CountedPtr<MapPatternTable>& table, int32_t index) {
    // A missing table and a number outside it both give -1, the same value that stands for an
    // entry without a pattern.
    if (!table || index < 0 || static_cast<size_t>(index) >= table->ids.size()) {
        return -1;
    }
    return table->ids[static_cast<size_t>(index)];
}

}  // namespace

// Turns a symbol number as stored in a category into the id in the common pattern library, or -1
// for none. The category's own table is used, because a category taken from another library
// numbers its symbols by that library's table.
int32_t MapLibrarySymbolIdOfCategory(const MapLibraryFile& library, int32_t category_index, int32_t symbol_id) {
    // 65535 is -1 as read from a u16. Both must be caught before the mask test, as -1 has every
    // bit set and would pass it.
    if (symbol_id == -1 || symbol_id == 65535) {
        return -1;
    }
    // With this bit set the rest is a number in this library's own table, whichever table the
    // category uses.
    if (symbol_id & kMaskKnown) {
        return TableEntry(library.pattern_table, symbol_id & ~static_cast<int32_t>(kMaskKnown));
    }
    // Without a table for the category there is nothing to translate, and the number is passed on
    // as it is.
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
    // The position behind the count. With the offsets starting at 101, a count of 3 and number 1,
    // the offset is read at 105 and the data begin at 113; an offset of 20 then gives 133.
    const uint64_t offsets = s.Position();
    s.Seek(offsets + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    position = offsets + 4ull * count + offset;
    return !s.Bad();
}

}  // namespace

bool MapLibraryReadText(const MapLibraryFile& library, uint32_t number, CellString& text, MapReadBudget& meter) {
    // text_data is 0 when the load found no text table, and the count keeps the offset read below
    // inside that table.
    if (library.text_data == 0 || number >= library.text_count) {
        return false;
    }
    MapDataStream s = library.Read(meter);
    s.Seek(static_cast<uint64_t>(library.sections[10].offset) + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    s.Seek(static_cast<uint64_t>(library.text_data) + offset);
    ReadMapText(s, text);
    return !s.Bad();
}

bool MapLibraryReadRoadName(const MapLibraryFile& library, uint32_t number, RoadNameRecord& record,
                            MapReadBudget& meter) {
    // The section's extent holds the road count and its offset an absolute position, both set by
    // ReadTextPositions at load time.
    if (number >= library.sections[5].extent) {
        return false;
    }
    MapDataStream s = library.Read(meter);
    s.Seek(static_cast<uint64_t>(library.sections[5].offset) + 4ull * number);
    uint32_t offset = 0;
    StreamReadU32(s, offset);
    // Road records count from the end of the s1 part, not from the section base like the text
    // tables.
    s.Seek(static_cast<uint64_t>(kMapLibraryHeaderSize) + library.header.s1 + offset);
    ReadMapText(s, record.first);
    ReadMapText(s, record.second);
    uint8_t affixes = 0;
    StreamReadU8(s, affixes);
    // One byte holds both numbers, the prefix in the upper four bits and the suffix in the lower
    // four: 0x53 gives prefix 5 and suffix 3.
    record.prefix = static_cast<uint8_t>(affixes >> 4);
    record.suffix = static_cast<uint8_t>(affixes & 15);
    return !s.Bad();
}

bool MapLibraryReadFourTextRecord(const MapLibraryFile& library, uint32_t number, FourTextRecord& record,
                                  MapReadBudget& meter) {
    // Each lookup opens its own stream, so the const library keeps no read position, and the cost
    // goes to the caller's meter.
    MapDataStream s = library.Read(meter);
    uint64_t position = 0;
    if (!OffsetTableEntry(s, SectionStart(library, 8), number, position)) {
        return false;
    }
    s.Seek(position);
    ReadFourTextRecord(s, record);
    return !s.Bad();
}

bool MapLibraryReadLabelIndex(const MapLibraryFile& library, uint32_t number, uint32_t& label_text,
                              uint32_t& four_text_record, MapReadBudget& meter) {
    MapDataStream s = library.Read(meter);
    s.Seek(SectionStart(library, 9));
    uint32_t count = 0;
    // An entry is two 24-bit values, 6 bytes, and the entries follow the count directly, so the
    // place is found by multiplying.
    if (!ReadCompactCount(s, count, 6) || number >= count) {
        return false;
    }
    s.Seek(static_cast<uint64_t>(s.Position()) + 6ull * number);
    ReadU24Pair(s, label_text, four_text_record);
    return !s.Bad();
}

bool MapLibraryReadLabelText(const MapLibraryFile& library, uint32_t number, CellString& text, MapReadBudget& meter) {
    MapDataStream s = library.Read(meter);
    uint64_t position = 0;
    if (!OffsetTableEntry(s, SectionStart(library, 10), number, position)) {
        return false;
    }
    s.Seek(position);
    ReadMapText(s, text);
    return !s.Bad();
}

bool MapLibraryReadBytes(const MapLibraryFile& library, uint32_t start, uint32_t size, std::vector<uint8_t>& bytes,
                         MapReadBudget& meter) {
    bytes.clear();
    // Added in 64 bits, so a start near the 32-bit limit cannot wrap. It also comes before the
    // resize, so the vector does not grow beyond the file's size.
    if (uint64_t{start} + size > library.Size()) {
        return false;
    }
    MapDataStream s = library.ReadRange(start, size, meter);
    bytes.resize(size);
    if (size > 0) {
        StreamReadBytes(s, bytes.data(), static_cast<int32_t>(size));
    }
    if (s.Bad()) {
        // On failure the vector is emptied, so a caller does not get bytes that were only partly
        // read.
        bytes.clear();
        return false;
    }
    return true;
}

bool MapLibraryCategoryBlockBytes(const MapLibraryFile& library, size_t category, std::vector<uint8_t>& bytes,
                                  MapReadBudget& meter) {
    bytes.clear();
    // The library pointer is null for a preset category that the master does not have.
    if (category >= library.category_blocks.size() || library.category_blocks[category].library == nullptr) {
        return false;
    }
    const CategoryBlockPlace& place = library.category_blocks[category];
    // Reads from the library that holds the block, which for a shared or preset category is
    // another one; the offset has its meaning only in that file.
    return MapLibraryReadBytes(*place.library, place.offset, place.size, bytes, meter);
}

}  // namespace qp
