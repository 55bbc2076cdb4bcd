// Directories: cursors and entry records, walking entries with their long
// names, path resolution, making and freeing entries, and the directory
// operations (find, make and remove directory, delete, rename, label,
// attributes, current directory, stat).
#include <algorithm>
#include <cstring>

#include "control/storage/fat/fat_internal.h"

namespace qp::fat {

namespace {

// Reads and edits FAT directories slot by slot. A path is resolved to a drive, a parent directory
// id and a last component; a cursor then walks that directory's slots, and changes go back through
// WriteSlot. A directory id is its first cluster, with 0 for the root on each FAT type. The shared
// engine state holds the path text, the long name of the entry read last, the cursors and the
// records of open entries, so names found there must be used before the next path or walk replaces
// them.
constexpr uint16_t LongEntryCharacters = 13;
// Offsets of the 13 characters of a long-name entry.
constexpr uint8_t LongCharacterOffsets[LongEntryCharacters] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// Directory levels that a path walk up to the root may climb.
constexpr int DepthMax = 128;
constexpr uint8_t ExtendedBootSignature = 0x29;

// A first byte of 0 marks a slot that was never used, FreeMark an erased one. Both can be written
// over, but NextItem ends its walk only at the 0.
bool IsFreeSlot(const uint8_t* image) {
    return image[0] == 0 || image[0] == FreeMark;
}

// The mask drops the two top bits of the attribute byte. The other six must match as a whole, so a
// volume label, which has just one of the long-name bits, is not taken for a long entry.
bool IsLongEntry(const uint8_t* image) {
    return (image[11] & 0x3F) == FatAttrLongName;
}

// The first sector past the fixed root area of FAT12 and FAT16. A FAT32 root is a cluster chain,
// and its walks do not use this bound.
uint32_t RootEnd(const Drive& drive) {
    return drive.root_first_sector + drive.root_sectors;
}

// The id of a directory: its first cluster, 0 for the root.
uint32_t DirectoryId(const Drive& drive, uint32_t cluster) {
    // The FAT32 root can be named by its real cluster or by 0, as ".." entries do. Folding both to
    // 0 lets callers compare directories by id.
    return drive.type == FatTypeFat32 && cluster == drive.root_cluster ? 0 : cluster;
}

// The walked count restarts at 0 even when the cursor is placed in the middle of a directory, so
// DirectoryEntriesMax then bounds the slots from that place on. The first field keeps the start
// cluster, which for a FAT32 root is the real one and for a fixed root 0.
void PlaceCursor(FatCursor& cursor, Drive& drive, uint32_t directory, uint32_t sector, uint16_t index) {
    cursor.drive = &drive;
    cursor.walked = 0;
    cursor.ended = false;
    cursor.index = index;
    cursor.current = sector;
    if (directory == 0 && drive.type != FatTypeFat32) {
        cursor.root = true;
        cursor.first = 0;
    } else {
        cursor.root = false;
        cursor.first = directory == 0 ? drive.root_cluster : directory;
    }
}

// A nonzero id goes to ClusterSector without a check here, so it must already be known to be a
// data cluster; EnterComponent and ParentOf test that before they hand out an id.
void StartDirectory(FatCursor& cursor, Drive& drive, uint32_t directory) {
    const uint32_t first = directory != 0               ? ClusterSector(drive, directory)
                           : drive.type == FatTypeFat32 ? ClusterSector(drive, drive.root_cluster)
                                                        : drive.root_first_sector;
    PlaceCursor(cursor, drive, directory, first, 0);
}

// Reads the slot under the cursor: 1 read, 0 no slot there, -1 failure.
int ReadSlot(FatCursor& cursor, uint8_t* image) {
    Drive& drive = *cursor.drive;
    // Besides the end of a fixed root, the walked bound stops the walk, so a cluster chain that
    // loops back on itself still comes to an end.
    if (cursor.ended || cursor.walked >= DirectoryEntriesMax || (cursor.root && cursor.current >= RootEnd(drive))) {
        return 0;
    }
    SectorBuffer* buffer = HoldSector(drive, cursor.current);
    if (buffer == nullptr) {
        SetError(FatErrorNoSpace);
        return -1;
    }
    // The slot is copied out so that the sector buffer can be given back at once. Callers change
    // their copy and hand it to WriteSlot.
    std::memcpy(image, buffer->data + cursor.index * EntrySize, EntrySize);
    ReleaseSector(buffer);
    return 1;
}

// Moves the cursor to the next slot: 1 moved, 0 the directory has no further
// slot (the cursor stays), -1 failure.
int NextSlot(FatCursor& cursor) {
    Drive& drive = *cursor.drive;
    if (cursor.walked + 1 >= DirectoryEntriesMax) {
        return 0;
    }
    if (cursor.index + 1u < EntriesPerSector) {
        ++cursor.index;
        ++cursor.walked;
        return 1;
    }
    uint32_t next = cursor.current + 1;
    if (cursor.root) {
        if (next >= RootEnd(drive)) {
            return 0;
        }
    } else if (((cursor.current - drive.first_data_sector + 1) & (drive.sectors_per_cluster - 1)) == 0) {
        // The cursor stands on the last sector of its cluster. With 4 sectors per cluster and
        // first_data_sector 100, sector 103 gives (3 + 1) & 3 = 0 and the FAT is asked for the
        // next cluster, while sector 102 gives 3 and the walk just goes on to 103.
        uint32_t cluster = 0;
        if (!ReadFat(drive, SectorCluster(drive, cursor.current), cluster)) {
            return -1;
        }
        // An end mark or a value that is no data cluster ends the directory. The cursor has not
        // moved, and FindFreeRun relies on that to learn which cluster is the last.
        if (!IsDataCluster(drive, cluster)) {
            return 0;
        }
        next = ClusterSector(drive, cluster);
    }
    cursor.current = next;
    cursor.index = 0;
    ++cursor.walked;
    return 1;
}

// Reads the slot and moves on; 1 read, 0 end of the directory, -1 failure.
int TakeSlot(FatCursor& cursor, uint8_t* image, uint32_t& sector, uint16_t& index) {
    const int read = ReadSlot(cursor, image);
    if (read <= 0) {
        cursor.ended = true;
        return read;
    }
    sector = cursor.current;
    index = cursor.index;
    const int moved = NextSlot(cursor);
    if (moved < 0) {
        return -1;
    }
    // Without a next slot the cursor stays on the slot just read, so this flag is what keeps the
    // next call from returning the same slot again.
    cursor.ended = moved == 0;
    return 1;
}

// Changes one slot inside its whole sector, so the neighbouring entries are written back as the
// held buffer has them. Whatever step fails, the caller sees FatErrorNoSpace.
bool WriteSlot(Drive& drive, uint32_t sector, uint16_t index, const uint8_t* image) {
    SectorBuffer* buffer = HoldSector(drive, sector);
    if (buffer == nullptr) {
        return SetError(FatErrorNoSpace);
    }
    std::memcpy(buffer->data + index * EntrySize, image, EntrySize);
    const bool written = WriteHeldSector(drive, buffer);
    ReleaseSector(buffer);
    return written || SetError(FatErrorNoSpace);
}

// Gathers the long-name entries before a short entry, checking that they form
// one whole run whose checksum is the short entry's.
class LongNameGatherer {
public:
    // The collected characters, total and checksum keep their old values; Finish does not look at
    // them unless a run is complete.
    void Reset() {
        expected_ = 0;
        complete_ = false;
    }

    // A run lies on the card with its last part first. The entry marked LastLongEntry opens it
    // with the highest number, and each further entry must count down by one and carry the same
    // checksum. A name of three parts arrives as 3, 2, 1, and the run is complete when expected_
    // reaches 0.
    void Add(const uint8_t* image, uint32_t sector, uint16_t index) {
        const uint8_t sequence = image[0] & 0x1F;
        if (image[0] & LastLongEntry) {
            if (sequence == 0 || sequence > LongEntriesMax) {
                Reset();
                return;
            }
            total_ = sequence;
            checksum_ = image[13];
            sector_ = sector;
            index_ = index;
            expected_ = sequence;
        } else if (expected_ == 0 || complete_ || sequence != expected_ || image[13] != checksum_) {
            // A gap, a differing checksum or a further entry after a finished run discards the
            // whole run; the short entry behind it is then known by its short name alone.
            Reset();
            return;
        }
        for (uint16_t i = 0; i < LongEntryCharacters; ++i) {
            // Keeps the low byte of each 16-bit character, so long names are handled as
            // single-byte text. Part 2 fills positions 13 to 25.
            units_[(sequence - 1) * LongEntryCharacters + i] = image[LongCharacterOffsets[i]];
        }
        complete_ = --expected_ == 0;
    }

    // Copies the long name of a finished run that belongs to the short entry.
    void Finish(const uint8_t* short_image, char* long_name, DirectoryItem& item) {
        // The checksum ties the run to this short entry: when the short name was changed without
        // its long entries, the sums differ and the long name is ignored. The test has to come
        // before Reset, which clears complete_.
        const bool owned = complete_ && checksum_ == FatShortNameChecksum(short_image);
        Reset();
        long_name[0] = '\0';
        item.long_count = 0;
        if (!owned) {
            return;
        }
        size_t length = 0;
        // A name ends at its zero or at the 0xFF fill. One that fills its entries exactly, such as
        // 26 characters in two entries, has neither, and the bound on total_ ends it.
        while (length < FatLongNameMax && length < total_ * LongEntryCharacters && units_[length] != 0 &&
               units_[length] != 0xFF) {
            long_name[length] = static_cast<char>(units_[length]);
            ++length;
        }
        long_name[length] = '\0';
        // The place noted is that of the run's first slot, where FreeItem starts to erase.
        item.long_sector = sector_;
        item.long_index = index_;
        item.long_count = total_;
    }

private:
    uint8_t units_[LongEntriesMax * LongEntryCharacters] = {};
    uint8_t expected_ = 0;  // next sequence number; 0 when no run is under way
    uint8_t total_ = 0;
    uint8_t checksum_ = 0;
    bool complete_ = false;
    uint32_t sector_ = 0;
    uint16_t index_ = 0;
};

// The next short entry from the cursor on, its long name in the engine's
// long-name buffer. 1 found, 0 end of the directory, -1 failure.
int NextItem(FatCursor& cursor, DirectoryItem& item) {
    // A gatherer per call is enough, because a call that finds an item returns right at the short
    // entry and a run cannot reach past it.
    LongNameGatherer gatherer;
    uint8_t image[EntrySize] = {};
    for (;;) {
        uint32_t sector = 0;
        uint16_t index = 0;
        const int taken = TakeSlot(cursor, image, sector, index);
        if (taken <= 0) {
            return taken;
        }
        // Slots behind the first unused one hold no entries, so the walk stops here, and the flag
        // makes later calls on this cursor stop too.
        if (image[0] == 0) {
            cursor.ended = true;
            return 0;
        }
        if (image[0] == FreeMark) {
            // An erased slot breaks a run: long entries on its two sides do not belong together.
            gatherer.Reset();
            continue;
        }
        if (IsLongEntry(image)) {
            gatherer.Add(image, sector, index);
            continue;
        }
        std::memcpy(item.image, image, EntrySize);
        item.sector = sector;
        item.index = index;
        // Fills engine.long_name for each item, with an empty string when there is no valid long
        // name. The caller must use it before it asks for the next item.
        gatherer.Finish(image, engine.long_name, item);
        return 1;
    }
}

bool IsDotName(std::string_view name) {
    return name == "." || name == "..";
}

// The blank after the dots is part of the test, since short names are padded with spaces: "." is
// followed by a blank at once, ".." at the third byte.
bool IsDotEntry(const uint8_t* image) {
    return image[0] == '.' && (image[1] == ' ' || (image[1] == '.' && image[2] == ' '));
}

// Walks a directory until `stop` takes an entry: Yes with that entry in
// `item`, No at the end of the directory, Failed when a transfer fails.
template <typename Stop>
Found FindItem(Drive& drive, uint32_t directory, DirectoryItem& item, Stop stop) {
    // The predicate runs while engine.long_name still belongs to the item. After Yes that stays so
    // until the next walk; after No or Failed the item means nothing.
    FatCursor cursor{};
    StartDirectory(cursor, drive, directory);
    for (;;) {
        const int next = NextItem(cursor, item);
        if (next <= 0) {
            return next == 0 ? Found::No : Found::Failed;
        }
        if (stop(item)) {
            return Found::Yes;
        }
    }
}

// The ".." entry of a directory other than the root, its second entry.
bool FindParentEntry(Drive& drive, uint32_t directory, DirectoryItem& item) {
    // The counter stops at the second short entry whatever it is, and the name comparison then
    // confirms that it is "..". A directory that does not begin with its dot entries is refused
    // instead of being given a wrong parent.
    int seen = 0;
    return FindItem(drive, directory, item, [&seen](const DirectoryItem&) { return ++seen == 2; }) == Found::Yes &&
           std::memcmp(item.image, "..         ", 11) == 0;
}

// The parent of a directory through its ".." entry.
bool ParentOf(Drive& drive, uint32_t directory, uint32_t& parent) {
    // The root counts as its own parent, so ".." at the root stays there.
    if (directory == 0) {
        parent = 0;
        return true;
    }
    DirectoryItem item{};
    if (!FindParentEntry(drive, directory, item)) {
        return SetError(FatErrorNoEntry);
    }
    const uint32_t cluster = DirectoryId(drive, EntryCluster(drive, item.image));
    // An id of 0 is the root and is accepted; other values must be data clusters before a walk can
    // start from them.
    if (cluster != 0 && !IsDataCluster(drive, cluster)) {
        return SetError(FatErrorNoEntry);
    }
    parent = cluster;
    return true;
}

// Looks a component up in a directory. With an alias, notes the highest "~n"
// of the alias's family.
Found LookupName(Drive& drive, uint32_t directory, const FatShortName& name, std::string_view text, DirectoryItem& item,
                 uint32_t* alias_highest) {
    return FindItem(drive, directory, item, [&](const DirectoryItem& entry) {
        // The form of the component picks the comparison: one that needs a long name is compared
        // with long names alone, any other with the 8.3 name of the entry.
        if (name.is_long ? entry.long_count > 0 && FatMatchLongName(text, engine.long_name)
                         : FatMatchShortName(name, entry.image)) {
            return true;
        }
        // The number is complete only when the walk ends with No, since a match stops it early.
        // CreateEntry uses it in that case alone.
        if (alias_highest != nullptr) {
            *alias_highest = std::max(*alias_highest, FatAliasNumber(name, entry.image));
        }
        return false;
    });
}

// Steps over `count` slots from a place, marking each free.
bool FreeSlots(Drive& drive, uint32_t directory, uint32_t sector, uint16_t index, uint32_t count) {
    // The slots are freed front to back, with the short entry last. Once the first long entry is
    // gone, the rest of the run no longer gathers into a name, so an erase that stops midway
    // leaves the file under its short name.
    FatCursor cursor{};
    PlaceCursor(cursor, drive, directory, sector, index);
    uint8_t image[EntrySize] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (ReadSlot(cursor, image) <= 0) {
            return SetError(FatErrorNoSpace);
        }
        image[0] = FreeMark;
        if (!WriteSlot(drive, cursor.current, cursor.index, image)) {
            return false;
        }
        // The step is skipped after the last slot: that slot may be the directory's last, and
        // having no further slot would then be taken for a failure.
        if (i + 1 < count && NextSlot(cursor) <= 0) {
            return SetError(FatErrorNoSpace);
        }
    }
    return true;
}

// Frees an entry with the long-name entries that belong to it.
bool FreeItem(Drive& drive, uint32_t directory, const DirectoryItem& item) {
    if (item.long_count > 0) {
        // The run and its short entry lie in consecutive slots, so a name of two parts frees
        // three.
        return FreeSlots(drive, directory, item.long_sector, item.long_index, item.long_count + 1u);
    }
    return FreeSlots(drive, directory, item.sector, item.index, 1);
}

// Finds `needed` consecutive free slots, growing a chained directory by a
// zeroed cluster at its end; the run's first slot is left in the cursor.
bool FindFreeRun(Drive& drive, uint32_t directory, uint32_t needed, FatCursor& run) {
    FatCursor cursor{};
    StartDirectory(cursor, drive, directory);
    uint32_t length = 0;
    uint8_t image[EntrySize] = {};
    for (;;) {
        const int read = ReadSlot(cursor, image);
        if (read <= 0) {
            return SetError(FatErrorNoSpace);
        }
        if (IsFreeSlot(image)) {
            // The cursor is remembered at the first slot of a run, and a used slot starts the
            // count again. With three slots needed and the pattern used, free, free, used, free,
            // free, free, the run begins at the fifth slot.
            if (length == 0) {
                run = cursor;
            }
            if (++length == needed) {
                return true;
            }
        } else {
            length = 0;
        }
        const int moved = NextSlot(cursor);
        if (moved < 0) {
            return false;
        }
        if (moved > 0) {
            continue;
        }
        // A fixed root has a set number of sectors and cannot grow, and a chained directory may
        // not pass the bound that ReadSlot keeps.
        if (cursor.root || cursor.walked + 1 >= DirectoryEntriesMax) {
            // The card may have room; this folder has no slot for the entry.
            return SetError(FatErrorDirectoryFull);
        }
        // The cursor still stands on the last slot, so its sector leads to the cluster that the
        // new one is to follow.
        const uint32_t last = SectorCluster(drive, cursor.current);
        uint32_t added = 0, taken = 0;
        if (!Allocate(drive, last, 1, added, taken)) {
            return SetError(FatErrorNoSpace);
        }
        // The new cluster is read as directory slots at once, and data left in it would look like
        // entries.
        if (!ZeroCluster(drive, added)) {
            // The failure is answered already; giving the clusters back is
            // all that is left to try, and one that cannot be given back
            // stays taken: a lost cluster that a check of the card reclaims,
            // never a file's.
            (void)WriteFat(drive, last, EndOfChain);
            (void)FreeChain(drive, added);
            return SetError(FatErrorNoSpace);
        }
        // The count of free slots goes on across the join, so free slots at the end of the old
        // cluster and the first ones of the new cluster form one run.
        cursor.current = ClusterSector(drive, added);
        cursor.index = 0;
        ++cursor.walked;
    }
}

// Writes the long-name entries of `long_text` (when not empty) and then the
// short entry `image` into free slots of a directory.
bool MakeEntry(Drive& drive, uint32_t directory, std::string_view long_text, const uint8_t* image,
               DirectoryItem& made) {
    // Rounds up: 13 characters take one long entry, 14 take two. The short entry needs one slot
    // more.
    const uint32_t long_count =
        long_text.empty() ? 0
                          : (static_cast<uint32_t>(long_text.size()) + LongEntryCharacters - 1) / LongEntryCharacters;
    FatCursor cursor{};
    if (!FindFreeRun(drive, directory, long_count + 1, cursor)) {
        return false;
    }
    made.long_count = static_cast<uint16_t>(long_count);
    made.long_sector = cursor.current;
    made.long_index = cursor.index;
    const uint8_t checksum = FatShortNameChecksum(image);
    for (uint32_t slot = 0; slot < long_count; ++slot) {
        // The parts are written in card order, highest number first. For 20 characters, slot 0
        // carries number 2 with the LastLongEntry mark and characters 13 to 19, and slot 1 carries
        // number 1 and characters 0 to 12.
        const uint32_t sequence = long_count - slot;
        uint8_t entry[EntrySize] = {};
        entry[0] = static_cast<uint8_t>(sequence | (slot == 0 ? LastLongEntry : 0));
        entry[11] = FatAttrLongName;
        entry[13] = checksum;
        for (uint32_t i = 0; i < LongEntryCharacters; ++i) {
            const size_t at = (sequence - 1) * LongEntryCharacters + i;
            // A zero closes the name and 0xFFFF fills what is left: with 20 characters, position
            // 20 is the zero and 21 to 25 are fill. A name of exactly 13 or 26 characters gets
            // neither, as Finish expects.
            const uint32_t unit = at < long_text.size()    ? static_cast<uint8_t>(long_text[at])
                                  : at == long_text.size() ? 0x0000
                                                           : 0xFFFF;
            Put16(entry + LongCharacterOffsets[i], unit);
        }
        if (!WriteSlot(drive, cursor.current, cursor.index, entry) || NextSlot(cursor) <= 0) {
            return SetError(FatErrorNoSpace);
        }
    }
    std::memcpy(made.image, image, EntrySize);
    made.sector = cursor.current;
    made.index = cursor.index;
    // The short entry goes last, because long entries without it name nothing: a cut before this
    // write leaves strays that CheckDirectory frees.
    return WriteSlot(drive, cursor.current, cursor.index, image);
}

// The drive and start directory of a path, with the path's text in the
// engine's path buffer; `rest` is what follows the drive prefix.
bool StartPath(const char* path, Drive*& drive, uint32_t& directory, std::string_view& rest) {
    EnsureInitialised();
    if (path == nullptr) {
        return SetError(FatErrorNoEntry);
    }
    // A path of FatPathMax characters or more is refused, not shortened, since a shortened path
    // could name another file.
    const size_t length = strnlen(path, FatPathMax);
    if (length >= FatPathMax) {
        return SetError(FatErrorNoEntry);
    }
    // The views handed out point into this copy, not into the caller's string, and last until the
    // next path is started. FatRename therefore keeps just the drive, directory and item of its
    // old path when it resolves the new one.
    std::memcpy(engine.path, path, length + 1);
    rest = std::string_view(engine.path, length);
    uint16_t number = engine.current_drive;
    // A prefix such as "c:" selects drive 2 in either case of the letter. Without a prefix the
    // engine's current drive is taken.
    if (rest.size() >= 2 && rest[1] == ':') {
        const char letter = rest[0] >= 'a' && rest[0] <= 'z' ? static_cast<char>(rest[0] - 'a' + 'A') : rest[0];
        if (letter < 'A' || letter > 'Z') {
            return SetError(FatErrorNoEntry);
        }
        number = static_cast<uint16_t>(letter - 'A');
        rest.remove_prefix(2);
    }
    drive = MountedDrive(number);
    if (drive == nullptr) {
        return SetError(FatErrorNoEntry);
    }
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        directory = 0;
    } else {
        // A relative path starts at the current directory of the chosen drive, which is the root
        // as long as the drive has no cursor for it.
        const FatCursor* current = drive->current_directory;
        directory = current != nullptr ? DirectoryId(*drive, current->first) : 0;
    }
    return true;
}

// Moves into one path component from a directory.
bool EnterComponent(Drive& drive, uint32_t& directory, std::string_view component) {
    // An empty component comes from a path that ends in a separator or has nothing after the
    // drive. Staying in place lets ResolveDirectory accept such paths.
    if (component.empty() || component == ".") {
        return true;
    }
    if (component == "..") {
        return ParentOf(drive, directory, directory);
    }
    FatShortName name;
    if (!FatToShortName(component, name) || name.wildcard) {
        return SetError(FatErrorNoEntry);
    }
    DirectoryItem item{};
    const Found found = LookupName(drive, directory, name, component, item, nullptr);
    if (found != Found::Yes) {
        // A failed walk keeps the error it has set; only a plain miss is reported as
        // FatErrorNoEntry.
        return found == Found::Failed ? false : SetError(FatErrorNoEntry);
    }
    const uint32_t cluster = EntryCluster(drive, item.image);
    // The cluster is tested here because the id made from it is later turned into a sector without
    // a further check.
    if ((item.image[11] & FatAttrDirectory) == 0 || !IsDataCluster(drive, cluster)) {
        return SetError(FatErrorNoEntry);
    }
    directory = DirectoryId(drive, cluster);
    return true;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The boot sector's copy of the label, where its extended boot record has
// one: checkers want it equal to the root's label entry.
bool WriteBootLabel(Drive& drive, const uint8_t* name) {
    // This is where the extended boot record starts; its signature lies 2 bytes on and its label
    // 7. That makes 38 and 43 on FAT12 and FAT16, 66 and 71 on FAT32. Without the signature
    // nothing is written, and the call still succeeds.
    const uint32_t record = drive.type == FatTypeFat32 ? 64 : 36;
    SectorBuffer* boot = HoldSector(drive, 0);
    if (boot == nullptr) {
        return false;
    }
    bool written = true;
    if (boot->data[record + 2] == ExtendedBootSignature) {
        std::memcpy(boot->data + record + 7, name, 11);
        written = WriteHeldSector(drive, boot);
    }
    ReleaseSector(boot);
    return written;
}

}  // namespace

// Enters each component but the last, which is handed back without a lookup so that callers can
// create it. "\A\B\C.TXT" enters A and B and returns "C.TXT". The last part is empty when the path
// ends in a separator.
bool ResolveParent(const char* path, Drive*& drive, uint32_t& directory, std::string_view& last) {
    std::string_view rest;
    if (!StartPath(path, drive, directory, rest)) {
        return false;
    }
    for (;;) {
        while (!rest.empty() && IsSeparator(rest[0])) {
            rest.remove_prefix(1);
        }
        const size_t end = std::find_if(rest.begin(), rest.end(), IsSeparator) - rest.begin();
        const std::string_view component = rest.substr(0, end);
        if (end == rest.size()) {
            last = component;
            return true;
        }
        if (!EnterComponent(*drive, directory, component)) {
            return false;
        }
        // The separator itself stays in the text and is skipped at the top of the loop, so several
        // in a row count as one.
        rest.remove_prefix(end);
    }
}

// Names with wildcards and the dot names are refused, so callers that delete or rename cannot
// reach "." or ".." through here. A plain miss sets no error, which is why ResolveEntry sets it.
Found Lookup(Drive& drive, uint32_t directory, std::string_view component, DirectoryItem& item) {
    FatShortName name;
    if (component.empty() || IsDotName(component) || !FatToShortName(component, name) || name.wildcard) {
        SetError(FatErrorNoEntry);
        return Found::No;
    }
    return LookupName(drive, directory, name, component, item, nullptr);
}

bool ResolveEntry(const char* path, Drive*& drive, uint32_t& directory, DirectoryItem& item) {
    std::string_view last;
    if (!ResolveParent(path, drive, directory, last)) {
        return false;
    }
    const Found found = Lookup(*drive, directory, last, item);
    return found == Found::Yes || (found == Found::No && SetError(FatErrorNoEntry));
}

bool CreateEntry(Drive& drive, uint32_t directory, std::string_view component, const uint8_t* fields,
                 DirectoryItem& made) {
    FatShortName name;
    if (component.empty() || IsDotName(component) || !FatToShortName(component, name) || name.wildcard) {
        return SetError(FatErrorNoEntry);
    }
    uint32_t alias_highest = 0;
    DirectoryItem existing{};
    // One walk serves two ends: it refuses a name that exists already, and it collects the highest
    // alias number among the entries.
    const Found found = LookupName(drive, directory, name, component, existing, &alias_highest);
    if (found != Found::No) {
        return found == Found::Yes ? SetError(FatErrorExists) : false;
    }
    // With no relative in the directory the alias stays as FatToShortName made it. When "~3" is
    // the highest number in use, the new alias gets 4.
    if (alias_highest > 0 && !FatSetAliasTail(name, alias_highest + 1)) {
        return SetError(FatErrorNoSpace);
    }
    uint8_t image[EntrySize] = {};
    // The attributes, stamps, cluster and size come from the caller's entry image and the name
    // bytes are then replaced, so FatRename can pass the old entry as it is.
    std::memcpy(image, fields, EntrySize);
    std::memcpy(image, name.name, 8);
    std::memcpy(image + 8, name.extension, 3);
    // Case flags of another system belong to the old name; the mark of a
    // file still being written stays with the file.
    image[12] = static_cast<uint8_t>(fields[12] & UnfinishedMark);
    return MakeEntry(drive, directory, name.is_long ? component : std::string_view{}, image, made);
}

// The high half counts on FAT32 alone; elsewhere those two bytes are ignored. A high half of 1 and
// a low half of 2 give cluster 0x10002 on FAT32 and 2 on FAT16.
uint32_t EntryCluster(const Drive& drive, const uint8_t* image) {
    const uint32_t high = drive.type == FatTypeFat32 ? Get16(image + 20) : 0;
    return high << 16 | Get16(image + 26);
}

// Writes both halves whatever the FAT type; FAT12 and FAT16 clusters fit in 16 bits, so their high
// half becomes 0.
void SetEntryCluster(uint8_t* image, uint32_t cluster) {
    Put16(image + 20, cluster >> 16);
    Put16(image + 26, cluster);
}

// The access field at 18 has a date but no time. Without the creation flag, the creation stamp at
// 13 to 17 stays as it was.
void StampEntry(uint8_t* image, bool creation) {
    const uint16_t time = ClockTime(), date = ClockDate();
    if (creation) {
        image[13] = 0;
        Put16(image + 14, time);
        Put16(image + 16, date);
    }
    Put16(image + 18, date);
    Put16(image + 22, time);
    Put16(image + 24, date);
}

// The owner is stored so that a find can later tell whether the cursor is still its own. Null
// means that the table is full; the callers here report that as FatErrorNoHandle.
FatCursor* AcquireCursor(Drive& drive, const void* owner) {
    for (FatCursor& cursor : engine.cursors) {
        if (!cursor.used) {
            cursor = FatCursor{};
            cursor.used = true;
            cursor.owner = owner;
            cursor.drive = &drive;
            return &cursor;
        }
    }
    return nullptr;
}

void ReleaseCursor(FatCursor* cursor) {
    if (cursor == nullptr || !cursor->used) {
        return;
    }
    // The entry record has to be released first, since clearing the cursor loses the pointer to
    // it.
    ReleaseEntry(cursor->entry);
    *cursor = FatCursor{};
}

// Keeps one record per directory slot. A second open of the same entry shares the record and
// ignores the image passed in, so its users see the same unsaved changes. The scan does not stop
// at the first free record, because a match may lie behind it. Null means that the table is full.
EntryRecord* AcquireEntry(Drive& drive, uint32_t sector, uint16_t index, const uint8_t* image) {
    EntryRecord* free_record = nullptr;
    for (EntryRecord& entry : engine.entries) {
        if (entry.use_count > 0 && entry.drive == &drive && entry.sector == sector && entry.index == index) {
            ++entry.use_count;
            return &entry;
        }
        if (entry.use_count == 0 && free_record == nullptr) {
            free_record = &entry;
        }
    }
    if (free_record != nullptr) {
        *free_record = EntryRecord{&drive, sector, index, 1, false, {}, 0};
        std::memcpy(free_record->image, image, EntrySize);
    }
    return free_record;
}

// A hit means that the entry is in use. Deleting and removing refuse it, while stat and rename
// take the record's image, which may be newer than the card's.
EntryRecord* FindEntry(const Drive& drive, uint32_t sector, uint16_t index) {
    for (EntryRecord& entry : engine.entries) {
        if (entry.use_count > 0 && entry.drive == &drive && entry.sector == sector && entry.index == index) {
            return &entry;
        }
    }
    return nullptr;
}

// The last release clears the record without writing it, so a changed image has to go through
// WriteEntry before that.
void ReleaseEntry(EntryRecord* entry) {
    if (entry != nullptr && entry->use_count > 0 && --entry->use_count == 0) {
        *entry = EntryRecord{};
    }
}

bool WriteEntry(EntryRecord& entry) {
    if (!WriteSlot(*entry.drive, entry.sector, entry.index, entry.image)) {
        return false;
    }
    // The flags are cleared only after the write has succeeded, so a failed write stays noted as
    // pending.
    entry.dirty = false;
    entry.pending_first = 0;
    return true;
}

// Writes the entry with a size of 0 from a copy. The record keeps the real size and its dirty
// flag, so the full entry can still follow through WriteEntry.
bool WriteEntryStart(EntryRecord& entry) {
    uint8_t image[EntrySize];
    std::memcpy(image, entry.image, EntrySize);
    Put32(image + 28, 0);
    if (!WriteSlot(*entry.drive, entry.sector, entry.index, image)) {
        return false;
    }
    entry.pending_first = 0;
    return true;
}

void DetachDrive(Drive& drive) {
    // Handles go first because the test reads the drive through their cursor, which the next loop
    // clears. Nothing is written here: unsaved entry records of the drive are dropped.
    for (Handle& handle : engine.handles) {
        if (handle.used && handle.cursor->drive == &drive) {
            handle = Handle{};
        }
    }
    for (FatCursor& cursor : engine.cursors) {
        if (cursor.used && cursor.drive == &drive) {
            cursor = FatCursor{};
        }
    }
    for (EntryRecord& entry : engine.entries) {
        if (entry.drive == &drive) {
            entry = EntryRecord{};
        }
    }
    drive.current_directory = nullptr;
}

namespace {

// One directory of the walk of MarkOwnedClusters; the directories found in
// it that no walk has reached yet join `pending`.
bool CheckDirectory(Drive& drive, uint32_t directory, ClusterSet& owned, ClusterSet& folders, ClusterSet& pending) {
    FatCursor cursor{};
    StartDirectory(cursor, drive, directory);
    // The long-name entries right before the slot being read: the first of
    // them and how many. The run that names the short entry after them, as
    // NextItem gathers it, ends right before it; the others name nothing.
    uint32_t longs_sector = 0;
    uint16_t longs_index = 0;
    uint32_t longs = 0;
    LongNameGatherer gatherer;
    char long_name[FatPathMax];
    uint8_t image[EntrySize] = {};
    for (;;) {
        uint32_t sector = 0;
        uint16_t index = 0;
        const int taken = TakeSlot(cursor, image, sector, index);
        if (taken < 0) {
            return false;
        }
        // The end of the directory passes through the same steps as a free slot, so long entries
        // left at the very end are freed before the walk returns.
        const bool end = taken == 0 || image[0] == 0;
        if (!end && image[0] != FreeMark && IsLongEntry(image)) {
            if (longs++ == 0) {
                longs_sector = sector;
                longs_index = index;
            }
            gatherer.Add(image, sector, index);
            continue;
        }
        const bool entry = !end && image[0] != FreeMark;
        // The dot entries lead to this directory and its parent, and a label has no data, so their
        // clusters are not followed. Long entries in front of them count as strays.
        const bool special = entry && (IsDotEntry(image) || (image[11] & FatAttrLabel) != 0);
        const bool directory_entry = (image[11] & FatAttrDirectory) != 0;
        DirectoryItem item{};
        if (entry && !special) {
            gatherer.Finish(image, long_name, item);
        } else {
            gatherer.Reset();
        }
        // The count of long entries includes strays ahead of the file's own name, so a single pass
        // clears them together with the short entry.
        if (entry && !special && !directory_entry && (image[12] & UnfinishedMark) != 0) {
            // A file whose write never ended goes with its long name and
            // every cluster that only it leads to.
            const bool erased = longs > 0 ? FreeSlots(drive, directory, longs_sector, longs_index, longs + 1)
                                          : FreeSlots(drive, directory, sector, index, 1);
            if (!erased) {
                return false;
            }
        } else {
            // The entry's own run ends right before it, so the strays are the first ones. With
            // five long entries of which the last two form the name, the first three are freed.
            const uint32_t orphans = longs - item.long_count;
            if (orphans > 0 && !FreeSlots(drive, directory, longs_sector, longs_index, orphans)) {
                return false;
            }
            const uint32_t first = entry && !special ? EntryCluster(drive, image) : 0;
            if (IsDataCluster(drive, first)) {
                // The folders set remembers what was queued at some time, so a second entry
                // leading to the same folder does not queue it again.
                if (directory_entry && !folders.Has(first)) {
                    folders.Add(first);
                    pending.Add(first);
                }
                if (!MarkChain(drive, first, owned)) {
                    return false;
                }
            }
        }
        longs = 0;
        if (end) {
            return true;
        }
    }
}

}  // namespace

// Starts at the root and follows entries down, marking the chain of each file and folder that is
// reached. A false result leaves the set partial: a cluster missing from it may still belong to a
// file, so it must not be used for freeing.
bool MarkOwnedClusters(Drive& drive, ClusterSet& owned) {
    ClusterSet folders, pending;
    if (!folders.Reserve(drive) || !pending.Reserve(drive)) {
        return SetError(FatErrorNoSpace);
    }
    if (drive.type == FatTypeFat32) {
        // The root is entered in advance, so an entry that leads back to its cluster does not
        // cause a second walk.
        folders.Add(drive.root_cluster);
        if (!MarkChain(drive, drive.root_cluster, owned)) {
            return false;
        }
    }
    if (!CheckDirectory(drive, 0, owned, folders, pending)) {
        return false;
    }
    // Each folder is walked once, whichever entries lead to it: a folder that
    // leads back to one of its parents ends there.
    for (bool walked = true; walked;) {
        // A walk may queue a folder that lies before the sweep's position, so sweeps repeat until
        // one finds nothing. If folder 90 holds folder 50, then 50 waits for the next sweep.
        walked = false;
        for (uint32_t group = 0; group <= drive.highest_cluster; group += 8) {
            if (!pending.AnyOfEight(group)) {
                continue;
            }
            // Data clusters are numbered from 2, so the first group starts there; the second bound
            // cuts the last group at the highest cluster.
            for (uint32_t cluster = std::max(group, 2u); cluster < group + 8 && cluster <= drive.highest_cluster;
                 ++cluster) {
                if (!pending.Has(cluster)) {
                    continue;
                }
                pending.Remove(cluster);
                walked = true;
                if (!CheckDirectory(drive, DirectoryId(drive, cluster), owned, folders, pending)) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace qp::fat

namespace qp {

using namespace fat;

namespace {

// Resolves a path that names a directory: its id.
bool ResolveDirectory(const char* path, Drive*& drive, uint32_t& directory) {
    std::string_view last;
    return ResolveParent(path, drive, directory, last) && EnterComponent(*drive, directory, last);
}

// The short name of an entry as "NAME.EXT".
size_t FormatShortName(const uint8_t* image, char* out) {
    // The output needs 13 bytes: 8 for the name, the dot, 3 for the extension and the terminator.
    // A stored 0x05 stands for a name that begins with the FreeMark character, which would
    // otherwise read as an erased slot.
    size_t length = 0;
    for (int i = 0; i < 8 && image[i] != ' '; ++i) {
        out[length++] = static_cast<char>(i == 0 && image[0] == 0x05 ? FreeMark : image[i]);
    }
    if (image[8] != ' ') {
        out[length++] = '.';
        for (int i = 8; i < 11 && image[i] != ' '; ++i) {
            out[length++] = static_cast<char>(image[i]);
        }
    }
    out[length] = '\0';
    return length;
}

bool MatchesFind(const FatFindData& find, const DirectoryItem& item) {
    // The long name compared here was left in the engine by the NextItem call just before, so no
    // other walk may come between.
    if (find.long_pattern) {
        return item.long_count > 0 && FatMatchLongName(find.pattern_path + find.pattern_offset, engine.long_name);
    }
    FatShortName pattern{};
    std::memcpy(pattern.name, find.pattern_name, 8);
    std::memcpy(pattern.extension, find.pattern_extension, 3);
    return FatMatchShortName(pattern, item.image);
}

// The owner is the address of the find data itself, so a copy of the structure does not pass.
// Neither does a find whose cursor DetachDrive has cleared.
bool OwnsCursor(const FatFindData& find) {
    return find.directory != nullptr && find.directory->used && find.directory->owner == &find;
}

// With the date in the upper half, two stamps compare in time order as plain numbers.
uint32_t DosStamp(const uint8_t* image) {
    return static_cast<uint32_t>(Get16(image + 24)) << 16 | Get16(image + 22);
}

void FillStatus(const Drive& drive, const uint8_t* image, FatStatus& status) {
    const uint8_t attributes = image[11];
    status = FatStatus{};
    status.mode = FatStatModeAlways;
    if ((attributes & FatAttrReadOnly) == 0) {
        status.mode |= FatStatModeWritable;
    }
    if (attributes & FatAttrDirectory) {
        status.mode |= FatStatModeDirectory;
    }
    if ((attributes & (FatAttrDirectory | FatAttrLabel)) == 0) {
        status.mode |= FatStatModeRegular;
    }
    status.drive = static_cast<int16_t>(DriveNumber(drive));
    status.links = 1;
    status.size = Get32(image + 28);
    // The three times are the entry's last write stamp; its separate creation and access fields
    // are not reported.
    status.access_time = status.modification_time = status.creation_time = DosStamp(image);
    status.block_size = drive.bytes_per_cluster;
    // Rounds up to blocks of 512: 1000 bytes make 2. The sum is taken in 64 bits because a size
    // near 4 GiB would overflow 32.
    status.blocks = static_cast<uint32_t>((static_cast<uint64_t>(status.size) + 511) / 512);
}

// The entry that a path names, or for a directory path (the root, ".", "..")
// an image of a directory entry.
bool StatEntry(const char* path, Drive*& drive, uint8_t* image) {
    uint32_t directory = 0;
    std::string_view last;
    if (!ResolveParent(path, drive, directory, last)) {
        return false;
    }
    // These names have no entry that Lookup accepts. Entering the directory proves that it exists,
    // and the image made up for it has size, times and cluster 0.
    if (last.empty() || IsDotName(last)) {
        if (!EnterComponent(*drive, directory, last)) {
            return false;
        }
        std::memset(image, 0, EntrySize);
        image[11] = FatAttrDirectory;
        return true;
    }
    DirectoryItem item{};
    const Found found = Lookup(*drive, directory, last, item);
    if (found != Found::Yes) {
        return found == Found::No && SetError(FatErrorNoEntry);
    }
    std::memcpy(image, item.image, EntrySize);
    // The record of an open file replaces the image from the card, which may lag behind in size
    // and stamps.
    if (const EntryRecord* open = FindEntry(*drive, item.sector, item.index)) {
        std::memcpy(image, open->image, EntrySize);
    }
    return true;
}

// True when `directory` is `ancestor` or lies inside it.
bool IsWithin(Drive& drive, uint32_t directory, uint32_t ancestor, bool& within) {
    within = false;
    // The result tells whether the climb could be made, and within carries the answer. The depth
    // bound ends a climb through ".." entries that form a loop.
    for (int depth = 0; depth < DepthMax; ++depth) {
        if (directory == ancestor) {
            within = true;
            return true;
        }
        if (directory == 0) {
            return true;
        }
        if (!ParentOf(drive, directory, directory)) {
            return false;
        }
    }
    return SetError(FatErrorNoEntry);
}

// Points the ".." entry of a moved directory at its new parent.
bool SetParentEntry(Drive& drive, uint32_t directory, uint32_t parent) {
    DirectoryItem item{};
    if (!FindParentEntry(drive, directory, item)) {
        return SetError(FatErrorNoSpace);
    }
    // The parent is a directory id, so a child of the root stores 0, on FAT32 too, and ParentOf
    // reads that as the root.
    SetEntryCluster(item.image, parent);
    return WriteSlot(drive, item.sector, item.index, item.image);
}

FatCursor* CurrentDirectoryCursor(Drive& drive) {
    // The cursor is made on first use and placed at the root. It stays taken from the engine's
    // table afterwards, with the drive as its owner.
    if (drive.current_directory == nullptr) {
        drive.current_directory = AcquireCursor(drive, &drive);
        if (drive.current_directory != nullptr) {
            StartDirectory(*drive.current_directory, drive, 0);
        }
    }
    return drive.current_directory;
}

}  // namespace

bool FatFindFirst(FatFindData& find, const char* pattern) {
    find = FatFindData{};
    Drive* drive = nullptr;
    uint32_t directory = 0;
    std::string_view last;
    if (!ResolveParent(pattern, drive, directory, last)) {
        return false;
    }
    // The find keeps its own copy of the path because calls made between two steps overwrite
    // engine.path. The pattern is kept as an offset, which fits the copy as well.
    std::memcpy(find.pattern_path, engine.path, sizeof find.pattern_path);
    find.pattern_offset = static_cast<uint16_t>(last.data() - engine.path);
    FatShortName name;
    // A path that ends in a separator lists the whole directory.
    if (last.empty()) {
        last = "*.*";
    }
    if (!FatToShortName(last, name)) {
        return SetError(FatErrorNoEntry);
    }
    std::memcpy(find.pattern_name, name.name, 8);
    std::memcpy(find.pattern_extension, name.extension, 3);
    find.long_pattern = name.is_long;
    find.drive = static_cast<int16_t>(DriveNumber(*drive));
    // The cursor is tied to the address of the find data, so the structure must stay where it is
    // until the find has ended.
    find.directory = AcquireCursor(*drive, &find);
    if (find.directory == nullptr) {
        return SetError(FatErrorNoHandle);
    }
    StartDirectory(*find.directory, *drive, directory);
    return FatFindNext(find);
}

bool FatFindNext(FatFindData& find) {
    EnsureInitialised();
    if (!OwnsCursor(find)) {
        find.directory = nullptr;
        return SetError(FatErrorNoEntry);
    }
    DirectoryItem item{};
    for (;;) {
        const int next = NextItem(*find.directory, item);
        if (next <= 0) {
            // The end of the directory and a failure both give the cursor back, so a find that ran
            // to its end needs no separate close. A further call then answers FatErrorNoEntry.
            FatFindClose(find);
            return next == 0 ? SetError(FatErrorNoEntry) : false;
        }
        if (MatchesFind(find, item)) {
            break;
        }
    }
    std::memcpy(find.name, item.image, 8);
    if (item.image[0] == 0x05) {
        find.name[0] = static_cast<char>(FreeMark);
    }
    find.name[8] = '\0';
    std::memcpy(find.extension, item.image + 8, 3);
    find.extension[3] = '\0';
    find.attributes = item.image[11];
    find.unfinished = (item.image[12] & UnfinishedMark) != 0 ? 1 : 0;
    find.time = Get16(item.image + 22);
    find.date = Get16(item.image + 24);
    find.size = Get32(item.image + 28);
    // One byte, the terminator, is copied when the entry has no long name.
    std::memcpy(find.long_name, item.long_count > 0 ? engine.long_name : "", item.long_count > 0 ? FatPathMax : 1);
    engine.error = FatErrorNone;
    return true;
}

void FatFindClose(FatFindData& find) {
    EnsureInitialised();
    if (OwnsCursor(find)) {
        ReleaseCursor(find.directory);
    }
    find.directory = nullptr;
}

bool FatMakeDirectory(const char* path) {
    Drive* drive = nullptr;
    uint32_t parent = 0;
    std::string_view last;
    if (!ResolveParent(path, drive, parent, last)) {
        return false;
    }
    FatShortName name;
    if (last.empty() || IsDotName(last) || !FatToShortName(last, name) || name.wildcard) {
        return SetError(FatErrorNoEntry);
    }
    DirectoryItem existing{};
    // The name is checked before a cluster is taken, so a duplicate is refused without a change to
    // the card.
    const Found found = LookupName(*drive, parent, name, last, existing, nullptr);
    if (found != Found::No) {
        return found == Found::Yes ? SetError(FatErrorExists) : false;
    }
    uint32_t cluster = 0, taken = 0;
    if (!Allocate(*drive, 0, 1, cluster, taken) || !ZeroCluster(*drive, cluster)) {
        if (cluster != 0) {
            // The failure is answered already; giving the clusters back is all that
            // is left to try, and one that cannot be given back stays taken: a
            // lost cluster that a check of the card reclaims, never a file's.
            (void)FreeChain(*drive, cluster);
        }
        return SetError(FatErrorNoSpace);
    }
    uint8_t dots[2 * EntrySize] = {};
    std::memset(dots, ' ', 11);
    std::memset(dots + EntrySize, ' ', 11);
    dots[0] = '.';
    dots[EntrySize] = dots[EntrySize + 1] = '.';
    for (int i = 0; i < 2; ++i) {
        uint8_t* dot = dots + i * EntrySize;
        dot[11] = FatAttrDirectory;
        StampEntry(dot, true);
        // The first entry names the new directory itself, the second its parent, with 0 for the
        // root.
        SetEntryCluster(dot, i == 0 ? cluster : parent);
    }
    uint8_t fields[EntrySize] = {};
    // The "." entry already has the attribute, stamps and cluster that the parent needs, and
    // CreateEntry puts the real name over the dot.
    std::memcpy(fields, dots, EntrySize);
    const uint32_t first = ClusterSector(*drive, cluster);
    DirectoryItem made{};
    // The cluster is taken on the card before an entry names it: a cut
    // between leaves a cluster that no entry leads to, which the next
    // FatRepairVolume frees, never a folder over a free cluster.
    if (!WriteSlot(*drive, first, 0, dots) || !WriteSlot(*drive, first, 1, dots + EntrySize) || !FlushVolume(*drive) ||
        !CreateEntry(*drive, parent, last, fields, made)) {
        // The error is saved because the cleanup calls below may set another one.
        const uint16_t error = engine.error;
        // The failure is answered already; giving the clusters back is all that
        // is left to try, and one that cannot be given back stays taken: a
        // lost cluster that a check of the card reclaims, never a file's.
        (void)FreeChain(*drive, cluster);
        (void)FlushVolume(*drive);
        return SetError(error);
    }
    return FlushVolume(*drive);
}

bool FatRemoveDirectory(const char* path) {
    Drive* drive = nullptr;
    uint32_t parent = 0;
    DirectoryItem item{};
    if (!ResolveEntry(path, drive, parent, item)) {
        return false;
    }
    const uint32_t cluster = EntryCluster(*drive, item.image);
    if ((item.image[11] & FatAttrDirectory) == 0 || !IsDataCluster(*drive, cluster)) {
        return SetError(FatErrorAccess);
    }
    const uint32_t directory = DirectoryId(*drive, cluster);
    const FatCursor* current = drive->current_directory;
    // The root, the drive's current directory and a directory with an open record are refused,
    // since a cursor or record would be left pointing at freed clusters.
    if (directory == 0 || (current != nullptr && DirectoryId(*drive, current->first) == directory) ||
        FindEntry(*drive, item.sector, item.index) != nullptr) {
        return SetError(FatErrorAccess);
    }
    DirectoryItem inside{};
    // The walk stops at the first entry that is not a dot entry, so even a label or an unfinished
    // file keeps the directory from being removed.
    const Found occupied =
        FindItem(*drive, directory, inside, [](const DirectoryItem& entry) { return !IsDotEntry(entry.image); });
    if (occupied != Found::No) {
        return occupied == Found::Yes ? SetError(FatErrorAccess) : false;
    }
    return (FreeItem(*drive, parent, item) && FreeChain(*drive, cluster) && FlushVolume(*drive)) ||
           SetError(FatErrorNoSpace);
}

bool FatDelete(const char* path) {
    Drive* drive = nullptr;
    uint32_t directory = 0;
    DirectoryItem item{};
    if (!ResolveEntry(path, drive, directory, item)) {
        return false;
    }
    // Read-only files, directories and labels are refused, and so is an open file, whose record
    // could later be written over the freed slot.
    if ((item.image[11] & (FatAttrReadOnly | FatAttrDirectory | FatAttrLabel)) != 0 ||
        FindEntry(*drive, item.sector, item.index) != nullptr) {
        return SetError(FatErrorAccess);
    }
    const uint32_t cluster = EntryCluster(*drive, item.image);
    // The mark first, in one write: an erase cut after it is ended by the
    // next FatRepairVolume, long name, chain and all. Then the entry goes
    // before its chain: a cut between leaves clusters that no entry leads
    // to, which the repair frees, never an entry over free clusters.
    uint8_t marked[EntrySize];
    std::memcpy(marked, item.image, EntrySize);
    marked[12] = static_cast<uint8_t>(marked[12] | UnfinishedMark);
    return (WriteSlot(*drive, item.sector, item.index, marked) && FreeItem(*drive, directory, item) &&
            FreeChain(*drive, cluster) && FlushVolume(*drive)) ||
           SetError(FatErrorNoSpace);
}

bool FatRename(const char* old_path, const char* new_path) {
    Drive* drive = nullptr;
    uint32_t old_directory = 0;
    DirectoryItem old_item{};
    if (!ResolveEntry(old_path, drive, old_directory, old_item)) {
        return false;
    }
    Drive* new_drive = nullptr;
    uint32_t new_directory = 0;
    std::string_view last;
    if (!ResolveParent(new_path, new_drive, new_directory, last)) {
        return false;
    }
    if (new_drive != drive) {
        return SetError(FatErrorNoEntry);
    }
    const uint32_t cluster = EntryCluster(*drive, old_item.image);
    // The ".." entry needs a change only when a directory gets another parent, so a rename in
    // place skips the climb below.
    const bool moved_directory = (old_item.image[11] & FatAttrDirectory) != 0 && IsDataCluster(*drive, cluster) &&
                                 new_directory != old_directory;
    if (moved_directory) {
        // A directory cannot move into itself.
        bool within = false;
        // Without this test the directory could become its own descendant, cut off from the root.
        // The climb starts at the target and looks for the directory being moved.
        if (!IsWithin(*drive, new_directory, DirectoryId(*drive, cluster), within)) {
            return false;
        }
        if (within) {
            return SetError(FatErrorAccess);
        }
    }
    EntryRecord* open = FindEntry(*drive, old_item.sector, old_item.index);
    DirectoryItem made{};
    // The new entry is made before the old one is freed, so the file is never without an entry. An
    // existing target name ends the rename here with nothing freed. For an open file the record's
    // image is used, as it may be newer.
    if (!CreateEntry(*drive, new_directory, last, open != nullptr ? open->image : old_item.image, made)) {
        return false;
    }
    if (open != nullptr) {
        // The record has to follow to the new slot, or a later WriteEntry would write into the
        // slot freed below. Just the 11 name bytes change, so unsaved fields survive.
        open->sector = made.sector;
        open->index = made.index;
        std::memcpy(open->image, made.image, 11);
    }
    if (moved_directory && !SetParentEntry(*drive, DirectoryId(*drive, cluster), new_directory)) {
        return false;
    }
    return (FreeItem(*drive, old_directory, old_item) && FlushVolume(*drive)) || SetError(FatErrorNoSpace);
}

bool FatSetLabel(uint16_t number, const char* label) {
    Drive* drive = MountedDrive(number);
    if (drive == nullptr || label == nullptr) {
        return SetError(FatErrorNoEntry);
    }
    // Looking at 12 characters is enough to tell a label of 11 from one that is too long, which is
    // refused, not cut.
    const size_t length = strnlen(label, 12);
    if (length > 11) {
        return SetError(FatErrorNoEntry);
    }
    uint8_t name[11];
    std::memset(name, ' ', sizeof name);
    for (size_t i = 0; i < length; ++i) {
        if (label[i] != ' ' && !FatIsNameCharacter(label[i])) {
            return SetError(FatErrorNoEntry);
        }
        name[i] = static_cast<uint8_t>(label[i]);
    }
    DirectoryItem item{};
    // A label is a root entry with the label attribute. An existing one is renamed in its slot;
    // otherwise a short entry without long entries is made.
    const Found found =
        FindItem(*drive, 0, item, [](const DirectoryItem& entry) { return (entry.image[11] & FatAttrLabel) != 0; });
    if (found == Found::Failed) {
        return false;
    }
    bool written = false;
    if (found == Found::Yes) {
        std::memcpy(item.image, name, sizeof name);
        written = WriteSlot(*drive, item.sector, item.index, item.image);
    } else {
        uint8_t image[EntrySize] = {};
        std::memcpy(image, name, sizeof name);
        image[11] = FatAttrLabel;
        StampEntry(image, true);
        DirectoryItem made{};
        written = MakeEntry(*drive, 0, {}, image, made);
    }
    // The boot sector's copy is written last, after the root entry has been flushed.
    return (written && FlushVolume(*drive) && WriteBootLabel(*drive, name)) || SetError(FatErrorNoSpace);
}

bool FatGetAttributes(const char* path, uint16_t* attributes) {
    Drive* drive = nullptr;
    uint8_t image[EntrySize] = {};
    if (attributes == nullptr || !StatEntry(path, drive, image)) {
        return SetError(FatErrorNoEntry);
    }
    *attributes = image[11];
    return true;
}

namespace {

// Writes a file's attributes, and the unfinished mark when `mark` is 0 (clear)
// or 1 (set); any other value keeps the mark as it is.
bool SetEntryState(const char* path, uint8_t attributes, int mark) {
    Drive* drive = nullptr;
    uint32_t directory = 0;
    DirectoryItem item{};
    if (!ResolveEntry(path, drive, directory, item)) {
        return SetError(FatErrorNoEntry);
    }
    const uint8_t kept = FatAttrDirectory | FatAttrLabel;
    // Whether an entry is a directory or a label cannot be changed here, so the caller must pass
    // those bits as they are: for a directory, the attributes have to include FatAttrDirectory.
    if ((attributes & kept) != (item.image[11] & kept)) {
        return SetError(FatErrorNoEntry);
    }
    const auto marked = [mark](uint8_t flags) {
        return mark == 1   ? static_cast<uint8_t>(flags | UnfinishedMark)
               : mark == 0 ? static_cast<uint8_t>(flags & ~UnfinishedMark)
                           : flags;
    };
    // For an open file the record is changed and written, since a later write of an unchanged
    // record would bring the old attributes back.
    if (EntryRecord* open = FindEntry(*drive, item.sector, item.index)) {
        open->image[11] = attributes;
        open->image[12] = marked(open->image[12]);
        return WriteEntry(*open) || SetError(FatErrorNoSpace);
    }
    item.image[11] = attributes;
    item.image[12] = marked(item.image[12]);
    return WriteSlot(*drive, item.sector, item.index, item.image) || SetError(FatErrorNoSpace);
}

}  // namespace

bool FatSetAttributes(const char* path, uint8_t attributes) {
    // The -1 leaves the unfinished mark alone, so a change of attributes does not end a write.
    return SetEntryState(path, attributes, -1);
}

bool FatSetWriteState(const char* path, uint8_t attributes, bool unfinished) {
    return SetEntryState(path, attributes, unfinished ? 1 : 0);
}

bool FatChangeDirectory(const char* path) {
    Drive* drive = nullptr;
    uint32_t directory = 0;
    if (!ResolveDirectory(path, drive, directory)) {
        return SetError(FatErrorNoEntry);
    }
    // The directory belongs to the drive named in the path. "D:\X" moves the place on D and leaves
    // the engine's current drive as it is.
    FatCursor* current = CurrentDirectoryCursor(*drive);
    if (current == nullptr) {
        return SetError(FatErrorNoHandle);
    }
    StartDirectory(*current, *drive, directory);
    return true;
}

bool FatCurrentDirectory(char* buffer, uint16_t size) {
    Drive* drive = MountedDrive(engine.current_drive);
    if (drive == nullptr || buffer == nullptr) {
        return SetError(FatErrorNoEntry);
    }
    const FatCursor* current = drive->current_directory;
    uint32_t child = current != nullptr ? DirectoryId(*drive, current->first) : 0;
    // Built from the end, one parent at a time.
    char path[FatPathMax];
    size_t start = sizeof path - 1;
    path[start] = '\0';
    for (int depth = 0; child != 0; ++depth) {
        uint32_t parent = 0;
        if (depth >= DepthMax || !ParentOf(*drive, child, parent)) {
            return SetError(FatErrorNoEntry);
        }
        DirectoryItem item{};
        // A directory does not hold its own name, so its parent is searched for the entry whose
        // cluster leads to it. The dot entries are left out because they can lead to the same
        // cluster.
        const Found found = FindItem(*drive, parent, item, [&](const DirectoryItem& entry) {
            return (entry.image[11] & FatAttrDirectory) && !IsDotEntry(entry.image) &&
                   DirectoryId(*drive, EntryCluster(*drive, entry.image)) == child;
        });
        if (found != Found::Yes) {
            return SetError(FatErrorNoEntry);
        }
        char short_name[13];
        const char* name = engine.long_name;
        size_t length = std::strlen(name);
        if (item.long_count == 0) {
            length = FormatShortName(item.image, short_name);
            name = short_name;
        }
        // Keeps start at 3 or more after each name and its backslash, which leaves room for the
        // colon and the drive letter and keeps the subtraction from wrapping.
        if (length + 1 > start - 3) {
            return SetError(FatErrorNoEntry);
        }
        start -= length;
        std::memcpy(path + start, name, length);
        path[--start] = '\\';
        child = parent;
    }
    // No name was added, so this is the root, which gets its single backslash: the result is "A:\"
    // on drive 0.
    if (start == sizeof path - 1) {
        path[--start] = '\\';
    }
    path[--start] = ':';
    path[--start] = static_cast<char>('A' + engine.current_drive);
    const size_t length = sizeof path - 1 - start;
    // A buffer that cannot take the text with its terminator is refused and left untouched.
    if (length + 1 > size) {
        return SetError(FatErrorNoEntry);
    }
    std::memcpy(buffer, path + start, length + 1);
    return true;
}

bool FatIsDirectory(const char* path) {
    Drive* drive = nullptr;
    uint8_t image[EntrySize] = {};
    // False also stands for a path that could not be resolved, so the answer alone does not tell a
    // file from a missing name.
    return StatEntry(path, drive, image) && (image[11] & FatAttrDirectory) != 0;
}

int FatStat(const char* path, FatStatus& status) {
    Drive* drive = nullptr;
    uint8_t image[EntrySize] = {};
    if (!StatEntry(path, drive, image)) {
        SetError(FatErrorNoEntry);
        return -1;
    }
    FillStatus(*drive, image, status);
    return 0;
}

int FatStatHandle(int number, FatStatus& status) {
    EnsureInitialised();
    // The range is tested before the number is used as an index.
    if (number < 0 || number >= MaxFiles || !engine.handles[number].used) {
        SetError(FatErrorBadHandle);
        return -1;
    }
    const FatCursor* cursor = engine.handles[number].cursor;
    // The values come from the open record, so a size not yet written to the card is included.
    FillStatus(*cursor->drive, cursor->entry->image, status);
    return 0;
}

bool FatSetDrive(uint16_t drive) {
    EnsureInitialised();
    // Just the number's range is tested. Whether the drive can be mounted shows when a path
    // without a prefix is next resolved.
    if (drive >= DriveCount) {
        return SetError(FatErrorBadDrive);
    }
    engine.current_drive = drive;
    return true;
}

}  // namespace qp
