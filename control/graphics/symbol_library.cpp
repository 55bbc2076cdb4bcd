// Symbol libraries: creating and growing them, registering symbols and
// aliases, sharing identical symbols between entries, and translating symbols
// kept in scheme colours.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "control/graphics/graphics_manager.h"
#include "control/graphics/palette.h"

namespace qp {
namespace {

// Every change to the libraries is counted, whether or not it succeeds:
// a canvas then resolves its next symbol afresh.
void NoteSymbolChange(GraphicsManager& manager) {
    // The callers hold the graphics lock here, so a count read under that lock, as in
    // ResolveSymbol, cannot fall between the increment and the change it announces.
    manager.symbol_changes.fetch_add(1, std::memory_order_release);
}

bool ValidLibrary(int32_t library_id) {
    return library_id >= 0 && library_id < kSymbolLibraryCount;
}

// A deleted library has a count of 0, so every id fails here before its null symbol table could be
// indexed.
bool ValidSymbol(const SymbolLibrary& library, int32_t symbol_id) {
    return symbol_id >= 0 && symbol_id < library.symbol_count;
}

// Keeps the sum modulo 65536: 300 bytes of 255 add up to 76500 and give 10964. The order of the
// bytes does not matter to it, so equal sums only make a full comparison worthwhile.
uint16_t SumOfBytes(const uint8_t* bytes, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint16_t>(sum);
}

// The cast makes the product unsigned. The largest size, 65535 x 65535, gives 4294836225, which
// fits 32 unsigned bits but not a signed int.
uint32_t PixelCount(GRSize size) {
    return static_cast<uint32_t>(size.width) * size.height;
}

// What identifies an entry's pixels: its source, or without one its bitmap.
struct EntryPixels {
    // Borrowed from the entry's block, so it is good only while the entry keeps that block.
    const uint8_t* bytes = nullptr;
    GRSize size;
};

// The source goes first because it stays the same when the colour scheme changes, while the bitmap
// made from it does not. The checksum of an entry with a source is taken over the source too.
EntryPixels PixelsOf(const SymbolEntry& entry) {
    if (entry.source) {
        return {entry.source->pixels.Get(), entry.source->Size()};
    }
    if (entry.bitmap) {
        return {entry.bitmap->pixels.Get(), entry.bitmap->Size()};
    }
    return {};
}

bool SamePixels(const SymbolEntry& a, const SymbolEntry& b) {
    // The cheap test goes first, so that the bytes are compared only for entries whose sums agree.
    if (a.checksum != b.checksum) {
        return false;
    }
    const EntryPixels pa = PixelsOf(a);
    const EntryPixels pb = PixelsOf(b);
    // Entries without pixels never count as the same, not even as each other, so unregistered
    // entries are left out of the sharing.
    if (pa.bytes == nullptr || pb.bytes == nullptr || !(pa.size == pb.size)) {
        return false;
    }
    // Entries that already share a block are settled by the pointer alone.
    return pa.bytes == pb.bytes || std::memcmp(pa.bytes, pb.bytes, PixelCount(pa.size)) == 0;
}

// Every other entry of every library with the same pixels takes entry e's
// pixel blocks, so that identical symbols share one block. Each keeps its own
// centre and mark colour: equal pixels say nothing of where a symbol is
// anchored.
void ShareIdenticalSymbols(GraphicsManager& manager, const SymbolEntry& e) {
    for (SymbolLibrary& library : manager.libraries) {
        for (int32_t i = 0; i < library.symbol_count; ++i) {
            SymbolEntry& other = library.symbols[i];
            // Entry e lies in one of these libraries itself and must be skipped. The checksum of e
            // has to be set before the call, since SamePixels looks at it first.
            if (&other != &e && SamePixels(other, e)) {
                other.bitmap = e.bitmap;
                other.source = e.source;
                other.checksum = e.checksum;
            }
        }
    }
}

// A new bitmap of the source's size: scheme colour v becomes the palette index
// of the current scheme's entry v, and anything from 99 on becomes 0.
CountedPtr<GRBitmap> Translate(const GraphicsManager& manager, const GRImage& source) {
    CountedPtr<GRBitmap> bitmap = CountedNew<GRBitmap>();
    // A null result tells the caller to leave the entry's present bitmap in place.
    if (!GRBitmapSetSize(*bitmap, source.Size())) {
        return nullptr;
    }
    // The scheme is looked up once for the whole symbol; the callers hold the graphics lock
    // meanwhile.
    const ColorScheme& scheme = manager.schemes[manager.color_scheme];
    const uint32_t n = PixelCount(source.Size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = source.pixels.Get()[i];
        // The range test guards the lookup, as a scheme has 99 entries. The entry found is mapped
        // as well: one holding 100 gives 0, one holding 255 stays 255.
        bitmap->pixels.Get()[i] = v < kSchemeColorCount ? PaletteMap(scheme[v]) : 0;
    }
    return bitmap;
}

// The entry of a symbol id in a library id, or the status that names the bad
// one; under the graphics lock.
int32_t FindEntry(GraphicsManager& manager, int32_t library_id, int32_t symbol_id, SymbolEntry*& entry) {
    // The library id is checked first because the symbol's range depends on the library. The entry
    // pointer is set only when the status is 0.
    if (!ValidLibrary(library_id)) {
        return kSymbolBadLibrary;
    }
    SymbolLibrary& library = manager.libraries[library_id];
    if (!ValidSymbol(library, symbol_id)) {
        return kSymbolBadSymbol;
    }
    entry = &library.symbols[symbol_id];
    return 0;
}

}  // namespace

int32_t CreateSymbolLibrary(int32_t library_id, int32_t symbol_table_size, int32_t symbol_alias_table_size) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    if (!ValidLibrary(library_id)) {
        return kLibraryBadId;
    }
    SymbolLibrary& library = manager.libraries[library_id];
    // The limits are what the count fields can hold, int16_t for symbols and uint16_t for aliases.
    // A request for 40000 symbols makes 32767.
    const int32_t symbols = std::min<int32_t>(symbol_table_size, INT16_MAX);
    const int32_t aliases = std::min<int32_t>(symbol_alias_table_size, UINT16_MAX);
    CountedPtr<SymbolEntry> grown_symbols;
    CountedPtr<uint32_t> grown_aliases;
    // Tables only grow: a request no larger than the present count allocates nothing, and the call
    // still returns 0.
    if (library.symbol_count < symbols) {
        grown_symbols = CountedArrayTryNew<SymbolEntry>(static_cast<uint32_t>(symbols));
    }
    if (library.alias_count < aliases) {
        grown_aliases = CountedArrayTryNew<uint32_t>(static_cast<uint32_t>(aliases));
    }
    // Both allocations are checked before either table is replaced, so that a failure leaves the
    // library as it was.
    if ((library.symbol_count < symbols && !grown_symbols) || (library.alias_count < aliases && !grown_aliases)) {
        return kLibraryBadId;
    }
    if (grown_symbols) {
        for (int32_t i = 0; i < library.symbol_count; ++i) {
            // Copying an entry shares its pixel blocks and copies no pixels; the entries past the
            // old count stay as they were constructed.
            grown_symbols[i] = library.symbols[i];
        }
        library.symbols = std::move(grown_symbols);
        library.symbol_count = static_cast<int16_t>(symbols);
    }
    if (grown_aliases) {
        // An alias never registered names no symbol.
        std::fill_n(grown_aliases.Get(), aliases, UINT32_MAX);
        // The old aliases go over the front of the filled table: growing from 10 to 15 keeps slots
        // 0 to 9 and leaves 10 to 14 unregistered. This must come before the old table is
        // replaced.
        std::copy_n(library.aliases.Get(), library.alias_count, grown_aliases.Get());
        library.aliases = std::move(grown_aliases);
        library.alias_count = static_cast<uint16_t>(aliases);
    }
    return 0;
}

void DeleteSymbolLibrary(int32_t library_id) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    if (!ValidLibrary(library_id)) {
        return;
    }
    SymbolLibrary& library = manager.libraries[library_id];
    // With both counts at 0, later calls refuse the library's ids. Pixel blocks that entries of
    // other libraries share live on through those entries' references.
    library.symbol_count = 0;
    library.alias_count = 0;
    library.symbols = nullptr;
    library.aliases = nullptr;
}

int32_t RegisterSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image, GRPoint centre) {
    // An empty image is accepted without effect: the ids are not checked and no change is counted.
    if (image.width == 0 || image.height == 0) {
        return 0;
    }
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    SymbolEntry* entry = nullptr;
    if (const int32_t status = FindEntry(manager, library_id, symbol_id, entry); status != 0) {
        return status;
    }
    if (!image.pixels) {
        return kSymbolBadSymbol;
    }
    // The bitmap is built apart and moved into the entry once complete, so a failure leaves the
    // old symbol in place.
    CountedPtr<GRBitmap> bitmap = CountedNew<GRBitmap>();
    if (!GRBitmapSetSize(*bitmap, image.Size())) {
        return kSymbolBadSymbol;
    }
    const uint32_t n = PixelCount(image.Size());
    for (uint32_t i = 0; i < n; ++i) {
        // Mapping comes before the checksum and the comparison, so two images that differ only in
        // bytes from 64 to 252 end up identical.
        bitmap->pixels.Get()[i] = PaletteMap(image.pixels.Get()[i]);
    }
    entry->bitmap = std::move(bitmap);
    // Dropping the source keeps TranslateAllSymbols from replacing this bitmap with a translation
    // of the earlier symbol.
    entry->source = nullptr;
    entry->centre = centre;
    entry->checksum = SumOfBytes(entry->bitmap->pixels.Get(), n);
    ShareIdenticalSymbols(manager, *entry);
    return 0;
}

int32_t RegisterAndTranslateSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image, GRPoint centre) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    SymbolEntry* entry = nullptr;
    if (const int32_t status = FindEntry(manager, library_id, symbol_id, entry); status != 0) {
        return status;
    }
    // An image without pixels passes only if its size is empty; then there is nothing to read
    // below.
    if (!image.pixels && PixelCount(image.Size()) != 0) {
        return kSymbolBadSymbol;
    }
    CountedPtr<GRImage> source = CountedNew<GRImage>();
    // The pixel block is shared with the caller's image, not copied. It should not be written to
    // afterwards, because the checksum is taken only once.
    GRImageShare(*source, image.Size(), image.pixels);
    CountedPtr<GRBitmap> bitmap = Translate(manager, *source);
    if (!bitmap) {
        return kSymbolBadSymbol;
    }
    entry->source = std::move(source);
    entry->centre = centre;
    // Summed over the untranslated bytes, so the checksum stays right when the scheme changes.
    entry->checksum = SumOfBytes(entry->source->pixels.Get(), PixelCount(image.Size()));
    // Translated before it is shared, so that the entries that take its
    // blocks take a bitmap that shows it.
    entry->bitmap = std::move(bitmap);
    ShareIdenticalSymbols(manager, *entry);
    return 0;
}

int32_t RegisterSymbolAlias(int32_t library_id, int32_t symbol_id, int32_t symbol_alias) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    if (!ValidLibrary(library_id)) {
        return kAliasBadLibrary;
    }
    SymbolLibrary& library = manager.libraries[library_id];
    if (!ValidSymbol(library, symbol_id)) {
        return kAliasBadSymbol;
    }
    // Valid aliases run from the base on, one for each slot: a table of 10 takes the base to the
    // base plus 9.
    if (symbol_alias < kSymbolAliasBase || symbol_alias >= kSymbolAliasBase + library.alias_count) {
        return kAliasBadAlias;
    }
    // Registering an alias again replaces its symbol.
    library.aliases[symbol_alias - kSymbolAliasBase] = static_cast<uint32_t>(symbol_id);
    return 0;
}

int32_t GetSymbolSize(int32_t library_id, int32_t symbol_id, GRSize& size) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // Cleared first, so that on failure the caller finds an empty size and not an old one.
    size = GRSize{};
    SymbolEntry* entry = nullptr;
    if (const int32_t status = FindEntry(manager, library_id, symbol_id, entry); status != 0) {
        return status;
    }
    // The id is in range but no bitmap has been set, which is reported like a bad id.
    if (!entry->bitmap) {
        return kSymbolBadSymbol;
    }
    size = entry->bitmap->Size();
    return 0;
}

int32_t GetSymbolSource(int32_t library_id, int32_t symbol_id, GRImage& image) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    image = GRImage{};
    SymbolEntry* entry = nullptr;
    if (const int32_t status = FindEntry(manager, library_id, symbol_id, entry); status != 0) {
        return status;
    }
    if (!entry->source) {
        return kSymbolBadSymbol;
    }
    // Copies the record; the caller's image then holds its own reference to the pixels.
    image = *entry->source;
    return 0;
}

void TranslateAllSymbols() {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    NoteSymbolChange(manager);
    // Entries that share a source share its translation too.
    std::unordered_map<const GRImage*, CountedPtr<GRBitmap>> translated;
    for (SymbolLibrary& library : manager.libraries) {
        for (int32_t i = 0; i < library.symbol_count; ++i) {
            SymbolEntry& entry = library.symbols[i];
            // Without a source the bitmap already holds palette indexes and does not depend on the
            // scheme.
            if (!entry.source) {
                continue;
            }
            // The lookup inserts a null pointer for a new source, and the reference lets the
            // translation below fill that slot. Raw pointers serve as keys because the entries
            // keep their sources throughout the loop.
            CountedPtr<GRBitmap>& bitmap = translated[entry.source.Get()];
            if (!bitmap) {
                bitmap = Translate(manager, *entry.source);
            }
            // If translating fails, the entry keeps its old bitmap, and the next entry with the
            // same source tries again.
            if (bitmap) {
                entry.bitmap = bitmap;
            }
        }
    }
}

bool ResolveSymbol(const SymbolLibrary& library, int32_t symbol_id, SymbolForDrawing& symbol, uint32_t* changes) {
    GraphicsManager& manager = TheGraphicsManager();
    RecursiveLockGuard guard(manager.lock);
    // Read under the same lock as the entry, so the count belongs to the symbol returned. The lock
    // gives the ordering, and the count is set even when the id does not resolve.
    if (changes != nullptr) {
        *changes = manager.symbol_changes.load(std::memory_order_relaxed);
    }
    // 64 bits hold an unregistered alias's UINT32_MAX as 4294967295, which the range test below
    // turns down.
    int64_t index = symbol_id;
    // Only one step is taken: what an alias slot holds is used as a symbol index, not looked up as
    // another alias.
    if (symbol_id >= kSymbolAliasBase) {
        const int32_t alias = symbol_id - kSymbolAliasBase;
        if (alias >= library.alias_count) {
            return false;
        }
        index = library.aliases[alias];
    }
    if (index < 0 || index >= library.symbol_count) {
        return false;
    }
    const SymbolEntry& entry = library.symbols[static_cast<int32_t>(index)];
    // The output is written only on success; a failed call leaves the caller's symbol alone.
    symbol.bitmap = entry.bitmap;
    symbol.centre = entry.centre;
    return true;
}

}  // namespace qp
