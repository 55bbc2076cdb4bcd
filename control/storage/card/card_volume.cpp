// CardVolume: the mount that tries FAT before the native layout, and every
// device operation on both paths.
#include "control/storage/card/card_volume.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/time/date_time.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/block_cache.h"
#include "control/storage/card/fat_format.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/fat_names.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_status.h"
#include "control/storage/file_types.h"

namespace qp {

namespace {

// FatMount gets this many tries before Mount turns to the native layout.
constexpr int MountAttempts = 6;
// Read handles stay open after their file is closed, to spare a reopening. Once this many handles
// are open, CloseIdleHandles closes idle ones until 18 remain or no idle one is left.
constexpr int16_t HandlesBeforeClosingIdle = 19;
constexpr int32_t LabelLength = 29;
// Compared with an upper-cased directory that has lost its drive root, hence the capitals, the
// missing "A:\" and the backslash at the end.
constexpr char ChartDirectory[] = "CHARTMKR\\CHARTS\\";

// The engine reaches a card through the device in the file manager's slot of
// the drive's number, held for one transfer.
class FileManagerCards : public FatDeviceSlots {
public:
    // The local pointer gives up its reference on return, so a reference of its own is added for
    // the engine. Without it the device could be deleted in the middle of a transfer when the file
    // manager lets go of it. Each successful hold needs one ReleaseDevice.
    FatCard* HoldDevice(uint16_t drive) override {
        FLManager* manager = TheFLManager();
        if (manager == nullptr || drive >= kFLDeviceSlots) {
            return nullptr;
        }
        const CountedPtr<StorageDevice> device = manager->Device(static_cast<int16_t>(drive));
        if (!device ||
            (device->device_type != kFlashDeviceCardImageFile && device->device_type != kFlashDeviceCardReader)) {
            return nullptr;
        }
        auto* card = dynamic_cast<CardVolume*>(device.Get());
        if (card == nullptr) {
            return nullptr;
        }
        HeapAddRef(device.Get());
        return card;
    }
    void ReleaseDevice(FatCard* card) override {
        // The engine hands back the FatCard base. The count belongs to the StorageDevice pointer
        // that HoldDevice counted, so the way back leads through CardVolume.
        StorageDevice* device = static_cast<CardVolume*>(card);
        HeapRelease(device, &CountedArrayDelete<StorageDevice>);
    }
};

FileManagerCards file_manager_cards;

std::string Text(const CellString& s) {
    const CountedPtr<char> text = CellStringToText(s);
    return std::string(text.Get());
}

CellString Cells(std::string_view text) {
    return CellStringFromText(text.data(), static_cast<int32_t>(text.size()));
}

std::string DriveRoot(uint16_t slot) {
    // Slot 0 is "A:\" and slot 2 is "C:\".
    return std::string(1, static_cast<char>('A' + slot)) + ":\\";
}

// Card files are typed by their directory and short-name extension.
uint16_t CardFileType(std::string_view directory, std::string_view extension) {
    struct Row {
        const char* extension;
        uint16_t type;
    };
    // The extensions are in capitals because the key is upper-cased before the search; a new row
    // must be too.
    static constexpr Row Rows[] = {
        {"NAV", kFileTypeChartCardMap},
        {"001", kFileTypeChartCardMap},
        {"NV2", kFileTypeChartCardMap},
        {"QM7", kFileTypeMap},
        {"MLB", kFileTypeMasterLibrary},
        {"MDR", kFileTypePresetList},
        {"QCM", kFileTypeMap},
        {"QRM", kFileTypeQrm},
        {"SLG", kFileTypeSonarLog},
        {"USR", kFileTypeUserDataBackup},
        {"TXT", kFileTypeText},
        {"QAF", kFileTypeApplication},
        {"BT1", kFileTypeBootApplication1},
        {"BT2", kFileTypeBootApplication2},
        {"QCF", kFileTypeSonarColors},
        {"BT5", kFileTypeBackgroundMap},
        {"BLG", kFileTypeBlg},
        {"QDR", kFileTypeAutoLoadApplication},
        {"QOP", kFileTypeReprogrammingOptions},
    };
    // The directory is tested before the extension, so whatever lies in the chart directory is a
    // chart, even a TXT file.
    CellString upper_directory = Cells(directory);
    CellStringToUpper(upper_directory);
    if (Text(upper_directory) == ChartDirectory) {
        return kFileTypeChartCardMap;
    }
    CellString upper = Cells(extension);
    CellStringToUpper(upper);
    const std::string key = Text(upper);
    for (const Row& row : Rows) {
        if (key == row.extension) {
            return row.type;
        }
    }
    return kFileTypeUnknown;
}

// Whether the entry that made the engine answer "exists" is a file: a folder
// or the volume label in the way is a failure of its own.
bool FileIsThere(const std::string& path) {
    FatStatus status{};
    return FatStat(path.c_str(), status) == 0 && (status.mode & FatStatModeRegular) != 0;
}

// Text of a blank-padded field, cut at its first blank.
std::string_view UpToBlank(const char* field, size_t n) {
    // The field need not end in a null, so the length is bounded by n. "MAP     " gives "MAP", and
    // a field without a blank is taken whole.
    const std::string_view text(field, strnlen(field, n));
    return text.substr(0, text.find(' '));
}

// A DOS date and time as a JulianTime; times before 2000 give 0.
uint32_t DosToJulian(uint16_t date, uint16_t time) {
    DateTime t;
    // The date packs 7 bits of year, 4 of month and 5 of day: 0x5A21 gives 1980 + 45, month 1, day
    // 1. The time packs hours, minutes and half seconds: 0x6C2F gives 13, 33 and 15 x 2 = 30.
    t.year = static_cast<uint16_t>(1980 + (date >> 9));
    t.month = static_cast<uint16_t>((date >> 5) & 15);
    t.day = static_cast<uint16_t>(date & 31);
    t.hour = static_cast<uint16_t>(time >> 11);
    t.minute = static_cast<uint16_t>((time >> 5) & 63);
    t.second = static_cast<uint16_t>((time & 31) * 2);
    return t.year < 2000 ? 0 : DateTimeToJulian(t);
}

void SetEngineClock(uint32_t julian) {
    DateTime t;
    // The conversion takes a signed number; a larger value is held at INT32_MAX so that it does
    // not turn negative.
    DateTimeFromJulian(t, static_cast<int32_t>(std::min<uint32_t>(julian, INT32_MAX)));
    FatSetClock(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The last component of a card path: title case, the extension in lower case.
CellString DisplayName(const CellString& path) {
    // After the loop, start is the cell behind the last backslash, or 0 without one.
    // "A:\MAPS\LAKE.NV2" ends up as "Lake.nv2".
    int32_t start = 0;
    for (int32_t i = 0; i < path.length; ++i) {
        if (*CellStringCellAt(path, i) == CharCell{0, '\\'}) {
            start = i + 1;
        }
    }
    CellString name = CellStringSub(path, start, path.length - 1);
    CellStringTitleCase(name);
    // Searching from the end finds the last dot, so only the final extension is cut off, lowered
    // and put back. A name without a dot keeps its title case throughout.
    for (int32_t i = name.length - 1; i >= 0; --i) {
        if (*CellStringCellAt(name, i) == CharCell{0, '.'}) {
            CellString extension = CellStringSub(name, i, name.length - 1);
            CellStringToLower(extension);
            CellStringErase(name, i, name.length - 1);
            CellStringAppend(name, extension);
            break;
        }
    }
    return name;
}

// A line on the standard error for a file or folder of the card that the
// unit cannot open by its path; what the card's name holds beyond printable
// ASCII is shown as '?'.
void TraceUnlisted(const std::string& path, const char* what) {
    std::string shown = path;
    for (char& c : shown) {
        // Bytes above 0x7F are caught whether char is signed or not: as negative numbers by the
        // first test, otherwise by the second.
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    std::fprintf(stderr, "card: %s not listed, its path of %zu characters is longer than the card can open: %s\n",
                 what, path.size(), shown.c_str());
}

}  // namespace

CardVolume::CardVolume(uint16_t instance, uint16_t slot) : StorageDevice(instance, slot) {
    // Each card installs the same static adapter, so it does not matter how many cards exist or in
    // which order they are made.
    FatSetDeviceSlots(&file_manager_cards);
    (void)FatRegisterDrive(slot);
}

CardVolume::~CardVolume() {
    // Nothing is written back: the device may no longer be reachable.
    if (fat_mode) {
        FatResetDrive(device_slot);
    }
    ClearFatEntries();
}

// Rebuilds the whole state of the volume from the medium, and is also the last step of both
// formats. GetCardSize must come first, as it sets block_size, which the transfer buffer and the
// native block reads depend on. FAT is tried next; the native layout follows when no FAT volume
// mounts or the transfer buffer cannot be had.
void CardVolume::Mount() {
    fat_mode = 0;
    transfer_ = nullptr;
    ClearFatEntries();
    uint32_t card_capacity = 0;
    GetCardSize(card_capacity);
    if (card_capacity == 0) {
        free_bytes = 0;
        ready = 0;
        formatted = 0;
        return;
    }
    ready = 1;
    // Rounded down to whole native blocks, so a remainder at the card's end is left out of the
    // native block count.
    capacity = card_capacity / kNativeBlockSize * kNativeBlockSize;
    FatResetDrive(device_slot);
    bool mounted = false;
    for (int attempt = 0; attempt < MountAttempts && !mounted; ++attempt) {
        mounted = FatMount(device_slot) == 1;
    }
    if (mounted) {
        // One device block, shared by the FAT reads of all files on this card.
        transfer_ = CountedArrayTryNew<uint8_t>(block_size);
    }
    if (mounted && transfer_) {
        formatted = 1;
        fat_mode = 1;
        // What a writer or an erase cut short left on the card goes before
        // its files are listed: the files whose write never ended, and the
        // clusters that no file leads to. A card that cannot be brought back
        // keeps its unfinished files hidden and unlisted.
        if (!FatRepairVolume(device_slot)) {
            std::fprintf(stderr, "card %u: the card could not be checked (engine error %u)\n",
                         static_cast<unsigned>(device_slot), static_cast<unsigned>(FatLastError()));
        }
        ScanCardFiles();
        return;
    }
    MountNative();
}

void CardVolume::ResetFileBuffers() {
    // The medium was exchanged: the files of the old card are gone from here,
    // and nothing the engine still holds of it (a pending cluster, a file
    // size, its FAT window) may reach whatever card now sits in the slot.
    if (fat_mode) {
        FatResetDrive(device_slot);
        ClearFatEntries();
        fat_mode = 0;
    }
    // The native lists are emptied in both modes; MountNative relies on that before it builds new
    // chains.
    for (NativeBlockList& list : block_lists) {
        list.Reset();
    }
    std::fill(std::begin(native_write_failed_), std::end(native_write_failed_), false);
}

bool CardVolume::FileExists(int16_t index) {
    if (fat_mode) {
        return UsedEntry(index) != nullptr;
    }
    // On a native card a file is a slot with at least one block. CreateFile therefore takes a
    // block at once, and a new file exists even while its size is 0.
    return IsNativeSlot(index) && !block_lists[index].Empty();
}

uint32_t CardVolume::ValidateFileName(const CellString& name) {
    // The native rules hold for FAT cards as well. Callers take 0 as a good name.
    return NativeValidateFileName(name);
}

uint32_t CardVolume::GetFileSize(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        // The listed size, not a fresh look at the card. ExtendFile raises it ahead of the data,
        // and EndWrite replaces it with the size the engine reports.
        return entry != nullptr ? entry->size : 0;
    }
    return IsNativeSlot(index) ? directory.entries[index].size : 0;
}

uint16_t CardVolume::GetFileAttributes(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        uint16_t attributes = 0;
        // Asked of the engine each time. The attributes kept in the entry are those that EndWrite
        // still has to give a new file.
        return entry != nullptr && FatGetAttributes(Text(entry->path).c_str(), &attributes) ? attributes : 0;
    }
    return IsNativeSlot(index) ? directory.entries[index].attributes : 0;
}

uint16_t CardVolume::GetFileType(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        return entry != nullptr ? static_cast<uint16_t>(entry->file_type) : 0;
    }
    return IsNativeSlot(index) ? directory.entries[index].type : 0;
}

CellString CardVolume::GetFileName(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        return entry != nullptr ? DisplayName(entry->path) : CellString{};
    }
    return IsNativeSlot(index) ? NativeNameToString(directory.entries[index].name) : CellString{};
}

uint32_t CardVolume::GetFileDate(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        FatStatus status{};
        if (entry == nullptr || FatStat(Text(entry->path).c_str(), status) != 0) {
            return 0;
        }
        // The engine keeps the DOS date in the upper 16 bits and the time in the lower 16.
        return DosToJulian(static_cast<uint16_t>(status.modification_time >> 16),
                           static_cast<uint16_t>(status.modification_time));
    }
    return IsNativeSlot(index) ? directory.entries[index].date : 0;
}

CellString CardVolume::GetDeviceName() {
    if (!ready || !formatted) {
        return CellString{};
    }
    if (!fat_mode) {
        return NativeNameToString(directory.volume_name);
    }
    // Works on a copy, so volume_name keeps the blanks that a label joined from the 8 and 3
    // character fields brings along.
    CellString name = volume_name;
    while (name.length > 0 && *CellStringCellAt(name, name.length - 1) == CharCell{0, ' '}) {
        CellStringErase(name, name.length - 1, name.length - 1);
    }
    CellStringTitleCase(name);
    return name;
}

// Makes a FAT volume, wipes what is left of a native directory, sets the label and mounts again. A
// card with chart files is refused before anything is written. A failed wipe or label does not
// stop the steps after it: the new volume is mounted all the same and the failure is returned.
uint32_t CardVolume::FormatDevice(const CellString& label) {
    if (!ready) {
        return kCardNotReady;
    }
    if (HasChartFiles()) {
        return kCardFormatProtected;
    }
    // Taken now, because fat_mode is cleared below and the final Mount sets both flags anew.
    const bool was_native = formatted && !fat_mode;
    if (fat_mode) {
        ClearFatEntries();
    }
    fat_mode = 0;
    if (FatFormat(device_slot) != 1) {
        // The old layout stays readable: mount it again.
        Mount();
        return kCardFormatFailed;
    }
    FatGeometry geometry{};
    FatFormatPlan plan{};
    // Only once the FAT volume stands is the old native directory wiped, around
    // the sectors that the format wrote.
    bool wiped = true;
    if (was_native && FatDeviceGeometry(device_slot, geometry) && FatPlanFormat(geometry, plan)) {
        wiped = WipeNativeDirectory(plan.system_end);
    }
    // The clock may still hold the date of the last file that FatCreateFile made.
    SetEngineClock(0);
    uint32_t result = wiped ? 0 : kCardFormatFailed;
    if (FatMount(device_slot) == 1) {
        const uint32_t labelled = SetLabel(label, kCardFormatBadLabel, kCardFormatFailed);
        // An earlier failure of the wipe is kept; the label's result counts only when there was
        // none.
        result = result != 0 ? result : labelled;
        FatReleaseDrive(device_slot);
    } else {
        result = kCardFormatFailed;
    }
    Mount();
    return result;
}

// Lays down an empty native directory. The size check and the map allocation come before any
// change, so a card that is too small, or a lack of memory, leaves the mounted volume as it was.
// The directory copies together must take fewer blocks than the card has, so that at least one is
// left for data.
uint32_t CardVolume::FormatDeviceTarvane(const CellString& name) {
    if (!ready) {
        return kCardNotReady;
    }
    const uint32_t blocks = capacity / kNativeBlockSize;
    const uint16_t needed = NativeDirectoryBlocks(kNativeFormatterSlots, blocks);
    CountedPtr<uint16_t> map = needed != 0 ? CountedArrayTryNew<uint16_t>(blocks) : nullptr;
    if (needed == 0 || uint32_t{kNativeDirectoryCopies} * needed >= blocks || !map) {
        return kCardNativeDoesNotFit;
    }
    if (fat_mode) {
        ClearFatEntries();
        FatResetDrive(device_slot);
        fat_mode = 0;
    }
    // Zero in the map means a free block. AllocateBlock starts its search behind the directory, so
    // the directory's own blocks need no mark here.
    std::memset(map.Get(), 0, sizeof(uint16_t) * blocks);
    directory = NativeDirectory{};
    directory.slot_count = kNativeFormatterSlots;
    directory.block_count = blocks;
    directory.map = map;
    NativeNameFromString(name, directory.volume_name);
    directory_blocks = needed;
    // SaveDirectory takes each file's first block from the block lists; they must be empty here,
    // or old files would reappear in the new directory.
    ResetFileBuffers();
    free_bytes = (blocks - kNativeDirectoryCopies * needed) * kNativeBlockSize;
    const bool saved = SaveDirectory();
    Mount();
    return saved ? 0 : kCardFormatFailed;
}

uint32_t CardVolume::RenameDevice(const CellString& name) {
    if (!ready || !formatted) {
        return kCardNotReady;
    }
    if (!fat_mode) {
        NativeNameFromString(name, directory.volume_name);
        return SaveDirectory() ? 0 : kCardLabelFailed;
    }
    return SetLabel(name, kCardLabelInvalid, kCardLabelFailed);
}

uint32_t CardVolume::EraseFile(int16_t index) {
    if (fat_mode) {
        CardFatEntry* entry = UsedEntry(index);
        if (entry == nullptr) {
            return kCardEraseNoFile;
        }
        if (entry->file_type == kFileTypeChartCardMap) {
            return kCardEraseProtected;
        }
        // A file that nobody has open holds only a read handle, with nothing
        // to write back; one that is deleted has nothing left to write.
        if (entry->open_count == 0) {
            (void)CloseHandle(*entry);
        }
        if (!FatDelete(Text(entry->path).c_str())) {
            // An access error from the engine is reported as a protected file, other errors as no
            // file.
            return FatLastError() == FatErrorAccess ? kCardEraseProtected : kCardEraseNoFile;
        }
        (void)CloseHandle(*entry);
        *entry = CardFatEntry{};
        RefreshFreeBytes();
        return 0;
    }
    if (!IsNativeSlot(index) || block_lists[index].Empty()) {
        return kCardEraseNoFile;
    }
    NativeDirectoryEntry& entry = directory.entries[index];
    if (entry.type == kFileTypeChartCardMap) {
        return kCardEraseProtected;
    }
    // The blocks go back to the map while the list still names them; only then may the list be
    // reset.
    FreeBlocks(block_lists[index], 0);
    block_lists[index].Reset();
    entry.size = 0;
    entry.first_block = 0;
    {
        KernelLockGuard guard;
        if (BlockCache* cache = FLBlockCache()) {
            // Cached pieces are keyed by slot index and offset, not by file. A new file in this
            // slot could otherwise be answered with bytes of the erased one.
            cache->Clear();
        }
    }
    return SaveDirectory() ? 0 : kCardEraseNoFile;
}

uint32_t CardVolume::RenameFile(int16_t index, const CellString& name) {
    const bool exists = FileExists(index);
    if (!exists) {
        return kCardRenameNoFile;
    }
    if (GetFileType(index) == kFileTypeChartCardMap) {
        return kCardRenameProtected;
    }
    if (ValidateFileName(name) != 0) {
        return kCardRenameBadName;
    }
    // The file's own slot is left out, so a name may change in its capitals alone.
    if (NameTaken(name, index)) {
        return kCardRenameExists;
    }
    if (!fat_mode) {
        NativeNameFromString(name, directory.entries[index].name);
        return SaveDirectory() ? 0 : kCardRenameFailed;
    }
    CardFatEntry& entry = fat_entries[static_cast<size_t>(index)];
    const std::string old_path = Text(entry.path);
    // Keeps the folder and replaces the last component: "A:\MAPS\OLD.TXT" renamed to "NEW.TXT"
    // becomes "A:\MAPS\NEW.TXT".
    const std::string new_path = old_path.substr(0, old_path.rfind('\\') + 1) + Text(name);
    // A file that nobody has open holds only a read handle, with nothing to
    // write back.
    if (entry.open_count == 0) {
        (void)CloseHandle(entry);
    }
    if (new_path.size() >= FatPathMax) {
        return kCardRenameFailed;
    }
    // The listed names were compared above; the file system also refuses a
    // name that is another file's short name, or one of this file's own.
    if (!FatRename(old_path.c_str(), new_path.c_str())) {
        // "Exists" is passed on only when a regular file is in the way; for a folder or a label
        // the rename just failed.
        return FatLastError() == FatErrorExists && FileIsThere(new_path) ? kCardRenameExists : kCardRenameFailed;
    }
    // Later opens, deletes and status calls use this path, so it must follow the name on the card.
    entry.path = Cells(new_path);
    return 0;
}

uint32_t CardVolume::CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                uint16_t type, uint32_t, uint16_t& index) {
    // Set before the checks, so that each failure leaves the caller without a slot.
    index = kNoFileSlot;
    if (!formatted) {
        return kCardCreateNotFormatted;
    }
    if (ValidateFileName(name) != 0) {
        return kCardCreateBadName;
    }
    if (NameTaken(name, -1)) {
        return kCardCreateExists;
    }
    if (fat_mode) {
        return FatCreateFile(file_id, name, date, attributes, type, index);
    }
    for (uint16_t slot = 0; slot < directory.slot_count; ++slot) {
        if (!block_lists[slot].Empty()) {
            continue;
        }
        // kNativeNoBlock as predecessor starts a new chain. A full card leaves the loop and is
        // answered like a full directory.
        const uint16_t block = AllocateBlock(kNativeNoBlock);
        if (block == kNativeNoBlock) {
            break;
        }
        NativeBlockList& list = block_lists[slot];
        if (!list.Append(block)) {
            // The list could not take the block, so it is returned by hand; it was never linked to
            // another.
            directory.map[block] = 0;
            free_bytes += kNativeBlockSize;
            break;
        }
        list.device_slot = static_cast<int16_t>(device_slot);
        list.file_id = file_id;
        NativeDirectoryEntry& entry = directory.entries[slot];
        // The new entry exists in memory only. It reaches the card with the next SaveDirectory,
        // which EndWrite calls.
        entry = NativeDirectoryEntry{};
        entry.first_block = block;
        entry.type = type;
        entry.attributes = attributes;
        entry.date = date;
        NativeNameFromString(name, entry.name);
        native_write_failed_[slot] = false;
        index = slot;
        return 0;
    }
    return kCardCreateNoSlot;
}

// On FAT this only adds a cluster to the listed size; the engine takes clusters as WriteBlock
// writes. On a native card a block is taken at once, because NativeAddress can only place data in
// blocks that the list already holds.
bool CardVolume::ExtendFile(int16_t index) {
    if (fat_mode) {
        CardFatEntry* entry = UsedEntry(index);
        if (entry == nullptr || entry->open_count < 1 || entry->write_failed) {
            return false;
        }
        entry->size += FatClusterBytes(device_slot);
        return true;
    }
    if (!IsNativeSlot(index) || block_lists[index].Empty()) {
        return false;
    }
    NativeBlockList& list = block_lists[index];
    const uint16_t block = AllocateBlock(list.Last());
    if (block == kNativeNoBlock) {
        return false;
    }
    if (!list.Append(block)) {
        // AllocateBlock had linked the old last block to the new one. For a file ending in block 7
        // that got block 8, map[7] goes back from 8 to 7, the mark of a chain's end, and map[8]
        // becomes free.
        directory.map[list.Last()] = list.Last();
        directory.map[block] = 0;
        free_bytes += kNativeBlockSize;
        return false;
    }
    return true;
}

uint32_t CardVolume::GetWriteUnit() {
    // The amount by which one ExtendFile call lets the file grow.
    return fat_mode ? FatClusterBytes(device_slot) : kNativeBlockSize;
}

bool CardVolume::OpenFile(int16_t index) {
    if (fat_mode) {
        CardFatEntry* entry = UsedEntry(index);
        if (entry == nullptr) {
            return false;
        }
        // Only counts the user; ReadBlock opens the engine handle when it is first needed. A count
        // below 0 is brought up to 1.
        entry->open_count = static_cast<int16_t>(std::max(entry->open_count + 1, 1));
        return true;
    }
    return IsNativeSlot(index);
}

void CardVolume::CloseFile(int16_t index) {
    // The handle stays open for a later reader. CloseIdleHandles, or the next write, rename or
    // erase of the file, closes it. The count does not fall below 0.
    if (CardFatEntry* entry = fat_mode ? UsedEntry(index) : nullptr; entry != nullptr && entry->open_count >= 1) {
        --entry->open_count;
    }
}

bool CardVolume::BeginWrite(int16_t index) {
    if (!FileExists(index) || GetFileType(index) == kFileTypeChartCardMap) {
        return false;
    }
    if (!fat_mode) {
        native_write_failed_[index] = false;
        return true;
    }
    CardFatEntry& entry = fat_entries[static_cast<size_t>(index)];
    // Nothing of the file is being written while it is not open for writing:
    // a read handle has nothing to write back.
    (void)CloseHandle(entry);
    // On failure the count is untouched, so no EndWrite is owed.
    if (!OpenHandle(entry, FatOpenReadWrite)) {
        return false;
    }
    // The writer counts as a user; EndWrite takes this count back.
    ++entry.open_count;
    entry.write_failed = 0;
    return true;
}

// Ends a write and settles the file's length. On FAT the order matters: cut the file, close its
// handle, and only after both succeeded clear the unfinished mark. A file that failed keeps the
// mark, so the repair at a later mount can remove it. Failures are not returned but kept for
// WriteFailed.
void CardVolume::EndWrite(int16_t index, uint32_t length) {
    if (fat_mode) {
        CardFatEntry* entry = UsedEntry(index);
        // While others still have the file open only the count drops; the last one out does the
        // work below.
        if (entry == nullptr || entry->open_count <= 0 || --entry->open_count > 0) {
            return;
        }
        if (entry->handle >= 0) {
            FatStatus status{};
            // Data arrives in whole device blocks: 1000 bytes in 512-byte blocks leave a file of
            // 1024, which is cut back to 1000 here.
            if (FatStatHandle(entry->handle, status) == 0 && length < status.size &&
                FatSetSize(entry->handle, length) != 0) {
                entry->write_failed = 1;
            }
            if (!CloseHandle(*entry)) {
                entry->write_failed = 1;
            }
        }
        // Whole: the file takes its attributes, and loses the mark, in one
        // write of its entry.
        if (entry->unfinished && !entry->write_failed) {
            if (FatSetWriteState(Text(entry->path).c_str(), entry->attributes, false)) {
                entry->unfinished = 0;
            } else {
                entry->write_failed = 1;
            }
        }
        FatStatus status{};
        entry->size = FatStat(Text(entry->path).c_str(), status) == 0 ? status.size : length;
        RefreshFreeBytes();
        return;
    }
    if (!IsNativeSlot(index) || block_lists[index].Empty()) {
        return;
    }
    NativeBlockList& list = block_lists[index];
    NativeDirectoryEntry& entry = directory.entries[index];
    if (length > 0) {
        // Rounds up: one byte more than a full block needs two blocks. Surplus blocks are freed.
        // With too few, the size is held to what the blocks can store. A length of 0 changes
        // neither size nor blocks.
        const uint32_t needed = (length + kNativeBlockSize - 1) / kNativeBlockSize;
        if (static_cast<uint32_t>(list.count) >= needed) {
            FreeBlocks(list, static_cast<int16_t>(needed));
            entry.size = length;
        } else {
            entry.size = kNativeBlockSize * static_cast<uint32_t>(list.count);
        }
    }
    if (!SaveDirectory()) {
        native_write_failed_[index] = true;
    }
}

// Only raises the flag. The FAT writer still has to call EndWrite, which then closes the file but
// leaves it marked unfinished.
void CardVolume::AbandonWrite(int16_t index) {
    if (fat_mode) {
        if (CardFatEntry* entry = UsedEntry(index)) {
            entry->write_failed = 1;
        }
    } else if (IsNativeSlot(index)) {
        native_write_failed_[index] = true;
    }
}

bool CardVolume::IsFileId(int16_t index, uint32_t file_id) {
    // Existence is tested too, since an empty slot may hold kNoFileId or an id left over.
    return FileExists(index) && GetFileId(index) == file_id;
}

void CardVolume::SetFileId(int16_t index, uint32_t file_id) {
    if (fat_mode) {
        if (CardFatEntry* entry = UsedEntry(index)) {
            entry->file_id = file_id;
        }
    } else if (IsNativeSlot(index)) {
        block_lists[index].file_id = file_id;
    }
}

uint32_t CardVolume::GetFileId(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        return entry != nullptr ? entry->file_id : kNoFileId;
    }
    return IsNativeSlot(index) ? block_lists[index].file_id : kNoFileId;
}

// Returns a pointer into a buffer that the next read overwrites, so the caller must copy first. A
// FAT file must have been opened; the native path asks only for a valid slot and an offset inside
// its blocks.
uint8_t* CardVolume::ReadBlock(int16_t index, uint32_t offset) {
    if (!fat_mode) {
        uint32_t address = 0;
        // The card may answer the sector from anywhere in its block buffer.
        const uint8_t* sector = NativeAddress(index, offset, address) ? ReadSector(address) : nullptr;
        uint8_t* buffer = block_buffer.data.Get();
        // The same address as sector, formed from the writable buffer pointer so that no const has
        // to be cast away.
        return sector != nullptr ? buffer + (sector - buffer) : nullptr;
    }
    CardFatEntry* entry = UsedEntry(index);
    if (entry == nullptr || entry->open_count < 1 || !transfer_) {
        return nullptr;
    }
    if (entry->handle < 0) {
        // Makes room before opening. This entry is not closed by it, as its open count is at least
        // 1.
        CloseIdleHandles();
        if (!OpenHandle(*entry, 0)) {
            return nullptr;
        }
    }
    uint32_t position = 0;
    // The engine may stop at another position than the one asked for; reading there would answer
    // the wrong bytes.
    if (FatSeek(entry->handle, static_cast<int32_t>(offset), FatSeekStart, &position) != 0 || position != offset) {
        return nullptr;
    }
    const int got = FatRead(entry->handle, transfer_.Get(), block_size);
    if (got < 0) {
        return nullptr;
    }
    // A read at the file's end comes back short. In a 700-byte file, offset 512 yields 188 bytes,
    // and the other 324 are cleared so that nothing of the previous read shows.
    std::memset(transfer_.Get() + got, 0, block_size - static_cast<uint32_t>(got));
    return transfer_.Get();
}

// Has no result: a failure sets the file's flag, which WriteFailed reports and BeginWrite clears.
// On FAT the first failure also stops the later writes, so no data is put behind a gap.
void CardVolume::WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) {
    if (!fat_mode) {
        uint32_t address = 0;
        if (IsNativeSlot(index) && (!NativeAddress(index, offset, address) || !WriteSector(address, data))) {
            native_write_failed_[index] = true;
        }
        return;
    }
    CardFatEntry* entry = UsedEntry(index);
    if (entry == nullptr || entry->open_count < 1 || entry->write_failed || entry->handle < 0) {
        return;
    }
    uint32_t position = 0;
    if (FatSeek(entry->handle, static_cast<int32_t>(offset), FatSeekStart, &position) != 0 || position != offset ||
        FatWrite(entry->handle, data, block_size) != static_cast<int>(block_size)) {
        entry->write_failed = 1;
    }
    RefreshFreeBytes();
}

bool CardVolume::WriteFailed(int16_t index) {
    if (fat_mode) {
        const CardFatEntry* entry = UsedEntry(index);
        return entry != nullptr && entry->write_failed != 0;
    }
    return IsNativeSlot(index) && native_write_failed_[index];
}

uint32_t CardVolume::GetDeviceFormat() {
    if (fat_mode) {
        return kDeviceFormatFat;
    }
    return formatted ? kDeviceFormatNative : kDeviceFormatNone;
}

void CardVolume::ScanCardFiles() {
    CellStringClear(volume_name);
    ClearFatEntries();
    // Back to the starting size; FreeEntry raises it again when the scan finds more files.
    file_slot_count = kCardFatSlots;
    ScanDirectory(DriveRoot(device_slot).c_str(), 0);
    if (unlisted_files > 0) {
        std::fprintf(stderr, "card %u: %u files on the card are not listed\n", static_cast<unsigned>(device_slot),
                     static_cast<unsigned>(unlisted_files));
    }
    RefreshFreeBytes();
}

// Lists one folder and calls itself for each subfolder. The path must end in a backslash, since
// names are appended directly. Each level has its own search state, so the parent's search goes on
// after a subfolder returns.
void CardVolume::ScanDirectory(const char* path, int depth) {
    FatFindData find{};
    const std::string directory_path = path;
    bool listing = true;
    for (bool found = FatFindFirst(find, (directory_path + "*.*").c_str()); found; found = FatFindNext(find)) {
        const std::string_view short_name = UpToBlank(find.name, 8);
        const std::string_view extension = UpToBlank(find.extension, 3);
        FatShortName parsed{};
        // A long name that the engine cannot open by is reached by its short name.
        std::string name;
        // Tests whether the engine can turn the long name into a short one; otherwise the path is
        // built from the 8 and 3 character fields, with a dot only if there is an extension.
        if (find.long_name[0] != 0 && FatToShortName(find.long_name, parsed)) {
            name = find.long_name;
        } else {
            name = short_name;
            if (!extension.empty()) {
                name += '.';
                name += extension;
            }
        }
        if (find.attributes & FatAttrLabel) {
            // Only a label in the root names the volume. A long label is cut at 29 characters; a
            // short one keeps its blank padding, which GetDeviceName strips.
            if (depth == 0) {
                const std::string label = find.long_name[0] != 0
                                              ? std::string(find.long_name, strnlen(find.long_name, LabelLength))
                                              : std::string(find.name, 8) + std::string(find.extension, 3);
                volume_name = Cells(label);
            }
            continue;
        }
        if (find.attributes & FatAttrDirectory) {
            const std::string child = directory_path + name + "\\";
            // Skips "." and "..", which would make the recursion endless, along with other folders
            // whose name begins with a dot.
            if (name.empty() || name[0] == '.') {
                continue;
            }
            if (child.size() >= FatPathMax) {
                TraceUnlisted(child, "folder");
                continue;
            }
            ScanDirectory(child.c_str(), depth + 1);
            continue;
        }
        const std::string file_path = directory_path + name;
        if (find.unfinished) {
            continue;
        }
        if (file_path.size() >= FatPathMax) {
            TraceUnlisted(file_path, "file");
            ++unlisted_files;
            continue;
        }
        CardFatEntry* entry = listing ? FreeEntry() : nullptr;
        if (entry == nullptr) {
            // The table is at its most: the rest are counted, not listed.
            listing = false;
            ++unlisted_files;
            continue;
        }
        entry->used = 1;
        entry->path = Cells(file_path);
        entry->size = find.size;
        // substr(3) drops the drive root: "A:\MAPS\" becomes "MAPS\", and the root folder an empty
        // string.
        entry->file_type = CardFileType(std::string_view(directory_path).substr(3), extension);
    }
    FatFindClose(find);
}

// Forgets the engine handles without closing them, since a close could write old data back; the
// count is corrected by hand. Pointers to entries obtained earlier are invalid afterwards.
void CardVolume::ClearFatEntries() {
    for (CardFatEntry& entry : fat_entries) {
        if (entry.handle >= 0) {
            --open_engine_handles_;
        }
    }
    fat_entries.assign(kCardFatSlots, CardFatEntry{});
    unlisted_files = 0;
}

CardFatEntry* CardVolume::UsedEntry(int16_t index) {
    const auto i = static_cast<size_t>(index);
    return index >= 0 && i < fat_entries.size() && fat_entries[i].used ? &fat_entries[i] : nullptr;
}

// Finds room for a file but does not claim it: the caller sets `used`, or the next call returns
// the same entry. Growing the table may move it, so entry pointers taken before the call must not
// be used after it.
CardFatEntry* CardVolume::FreeEntry() {
    for (CardFatEntry& entry : fat_entries) {
        if (!entry.used) {
            return &entry;
        }
    }
    if (fat_entries.size() >= kCardFatSlotsMax) {
        return nullptr;
    }
    fat_entries.emplace_back();
    file_slot_count = static_cast<uint16_t>(fat_entries.size());
    return &fat_entries.back();
}

bool CardVolume::CloseHandle(CardFatEntry& entry) {
    if (entry.handle < 0) {
        return true;
    }
    const bool closed = FatClose(entry.handle) == 0;
    // Count and handle are given up even when the close fails, so the handle is not closed twice;
    // the result alone tells of the failure.
    --open_engine_handles_;
    entry.handle = -1;
    return closed;
}

bool CardVolume::OpenHandle(CardFatEntry& entry, uint16_t flags) {
    const int handle = FatOpen(Text(entry.path).c_str(), flags, 0);
    if (handle < 0) {
        return false;
    }
    entry.handle = static_cast<int16_t>(handle);
    ++open_engine_handles_;
    return true;
}

void CardVolume::CloseIdleHandles() {
    for (CardFatEntry& entry : fat_entries) {
        // Tested before each entry, so no more handles are closed than needed.
        if (open_engine_handles_ < HandlesBeforeClosingIdle) {
            return;
        }
        // Only read handles are idle: they have nothing to write back.
        if (entry.used && entry.open_count == 0) {
            (void)CloseHandle(entry);
        }
    }
}

void CardVolume::RefreshFreeBytes() {
    free_bytes = FatFreeBytes(device_slot);
}

uint32_t CardVolume::FatCreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                   uint16_t type, uint16_t& index) {
    // Taken before anything is written, so a full table leaves no folder or file behind on the
    // card.
    CardFatEntry* entry = FreeEntry();
    if (entry == nullptr) {
        return kCardCreateNoSlot;
    }
    // The new file is to carry the caller's date, which the engine takes from its clock.
    SetEngineClock(date);
    std::string path = DriveRoot(device_slot);
    // Charts go to a folder of their own. A later scan recognises them by that folder, whatever
    // their extension.
    if (type == kFileTypeChartCardMap) {
        // A folder that is there already answers a failure as one that cannot
        // be made; the create below fails in the second case and says so.
        path += "Chartmkr";
        (void)FatMakeDirectory(path.c_str());
        path += "\\Charts";
        (void)FatMakeDirectory(path.c_str());
        path += "\\";
    }
    path += Text(name);
    // Until the write ends whole the file is hidden and marked unfinished,
    // from its entry's first write on: a card whose writer died keeps no cut
    // file that passes for a map, and its next mount erases what is left.
    const int handle = path.size() < FatPathMax
                           ? FatCreateUnfinished(path.c_str(), static_cast<uint8_t>(attributes | FatAttrHidden))
                           : -1;
    if (handle < 0) {
        // Saved first, because the refresh below calls the engine again and may change its last
        // error.
        const uint16_t error = FatLastError();
        RefreshFreeBytes();
        return error == FatErrorNoHandle                      ? kCardCreateNoHandle
               : error == FatErrorNoSpace                     ? kCardCreateDiskFull
               : error == FatErrorDirectoryFull               ? kCardCreateFolderFull
               : error == FatErrorExists && FileIsThere(path) ? kCardCreateExists
                                                              : kCardCreateFailed;
    }
    ++open_engine_handles_;
    *entry = CardFatEntry{};
    // Without the hidden bit that the card's entry carries for now; EndWrite writes these when the
    // file is whole.
    entry->attributes = static_cast<uint8_t>(attributes);
    entry->unfinished = 1;
    entry->used = 1;
    entry->path = Cells(path);
    entry->file_type = type;
    // The creator counts as a user and already has a handle, so WriteBlock works without
    // BeginWrite and one EndWrite finishes the file.
    entry->open_count = 1;
    entry->handle = static_cast<int16_t>(handle);
    entry->file_id = file_id;
    // The entry's distance from the table's start is its slot. The table has not grown since
    // FreeEntry, so the pointer still holds.
    index = static_cast<uint16_t>(entry - fat_entries.data());
    RefreshFreeBytes();
    return 0;
}

// The two codes come from the caller, because formatting and renaming report the same failures
// with different numbers. FatErrorNoEntry is the engine's answer for a label it does not accept.
uint32_t CardVolume::SetLabel(const CellString& label, uint32_t invalid, uint32_t failed) {
    const std::string text = Text(label);
    if (!FatSetLabel(device_slot, text.c_str())) {
        return FatLastError() == FatErrorNoEntry ? invalid : failed;
    }
    volume_name = label;
    return 0;
}

// Clears both native directory copies, so that a later mount which finds no FAT does not bring the
// old files back. It needs directory_blocks from the native mount, and passes over sector 0 and
// the sectors from FatFormatVolumeStart up to system_end, which now belong to the FAT volume.
bool CardVolume::WipeNativeDirectory(uint32_t system_end) {
    static constexpr uint8_t Zeros[FatSectorSize] = {};
    const uint32_t sectors_per_block = kNativeBlockSize / FatSectorSize;
    bool wiped = true;
    for (uint32_t copy = 0; copy < kNativeDirectoryCopies; ++copy) {
        for (uint32_t j = 0; j < directory_blocks; ++j) {
            const uint32_t first = NativeDirectoryBlock(copy, j) * sectors_per_block;
            for (uint32_t sector = first; sector < first + sectors_per_block; ++sector) {
                const bool formatted_sector = sector == 0 || (sector >= FatFormatVolumeStart && sector < system_end);
                if (!formatted_sector) {
                    // The write stands before `wiped`, so one failure does not stop the remaining
                    // sectors from being cleared.
                    wiped = FatWriteSectors(device_slot, sector, Zeros, 1) && wiped;
                }
            }
        }
    }
    return wiped;
}

void CardVolume::MountNative() {
    file_slot_count = 0;
    directory_blocks = 0;
    directory.slot_count = 0;
    ResetFileBuffers();
    CountedPtr<uint8_t> image;
    DirectoryRead read = DirectoryRead::Rejected;
    // The next copy is tried only after a rejected one. CardGone ends the search, as the card
    // itself did not answer.
    for (uint32_t copy = 0; copy < kNativeDirectoryCopies && read == DirectoryRead::Rejected; ++copy) {
        read = ReadDirectory(copy, image);
    }
    if (read != DirectoryRead::Good) {
        formatted = 0;
        return;
    }
    formatted = 1;
    // Both copies are made equal to the one that read well.
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(kNativeBlockSize);
    // Without a buffer to compare in, the mending is skipped and the mount continues.
    for (uint32_t copy = 0; block && copy < kNativeDirectoryCopies; ++copy) {
        for (uint32_t j = 0; j < directory_blocks; ++j) {
            const uint8_t* good = image.Get() + j * kNativeBlockSize;
            const uint32_t card_block = NativeDirectoryBlock(copy, j);
            // A copy that cannot be mended stays as it was: the mount goes on
            // from the good copy, and the next save writes both again.
            if (!ReadCardBlock(card_block, block.Get()) || std::memcmp(block.Get(), good, kNativeBlockSize) != 0) {
                (void)WriteCardBlock(card_block, good);
            }
        }
    }
    uint32_t taken = 0;
    // Chains that cannot be built make the whole card count as unformatted; the lists are emptied
    // so that no half-built file remains.
    if (!NativeBuildChains(directory, uint32_t{kNativeDirectoryCopies} * directory_blocks, block_lists, taken)) {
        ResetFileBuffers();
        formatted = 0;
        return;
    }
    for (uint16_t i = 0; i < directory.slot_count; ++i) {
        block_lists[i].device_slot = static_cast<int16_t>(device_slot);
    }
    // ReadDirectory had counted every block behind the directory as free; the blocks found in
    // chains are taken off here.
    free_bytes -= taken * kNativeBlockSize;
}

// Reads and checks one directory copy. The first block is read alone, because its header tells how
// many blocks the copy has. If that read fails, or its buffer cannot be had, the answer is
// CardGone and the device is no longer ready. Later failures answer Rejected, which lets
// MountNative try the other copy. On Good, `image` holds the raw copy for the mending.
CardVolume::DirectoryRead CardVolume::ReadDirectory(uint32_t copy, CountedPtr<uint8_t>& image) {
    const uint32_t blocks = capacity / kNativeBlockSize;
    CountedPtr<uint8_t> first = CountedArrayTryNew<uint8_t>(kNativeBlockSize);
    if (!first || !ReadCardBlock(copy, first.Get())) {
        free_bytes = 0;
        ready = 0;
        file_slot_count = 0;
        directory_blocks = 0;
        return DirectoryRead::CardGone;
    }
    uint16_t slots = 0;
    uint16_t needed = 0;
    if (!NativeReadHeader(first.Get(), blocks, slots, needed)) {
        return DirectoryRead::Rejected;
    }
    image = CountedArrayTryNew<uint8_t>(needed * kNativeBlockSize);
    if (!image) {
        return DirectoryRead::Rejected;
    }
    std::memcpy(image.Get(), first.Get(), kNativeBlockSize);
    for (uint32_t j = 1; j < needed; ++j) {
        if (!ReadCardBlock(NativeDirectoryBlock(copy, j), image.Get() + j * kNativeBlockSize)) {
            return DirectoryRead::Rejected;
        }
    }
    if (!NativeParseImage(image.Get(), blocks, directory)) {
        return DirectoryRead::Rejected;
    }
    directory_blocks = needed;
    file_slot_count = slots;
    free_bytes = (blocks - uint32_t{kNativeDirectoryCopies} * needed) * kNativeBlockSize;
    return DirectoryRead::Good;
}

bool CardVolume::ReadCardBlock(uint32_t block, uint8_t* data) {
    const uint32_t sector_size = block_size;
    // A block must consist of whole sectors, or the loop would run past the end of data.
    if (sector_size == 0 || kNativeBlockSize % sector_size != 0) {
        return false;
    }
    for (uint32_t at = 0; at < kNativeBlockSize; at += sector_size) {
        const uint8_t* sector = ReadSector(block * kNativeBlockSize + at);
        if (sector == nullptr) {
            return false;
        }
        // Copied at once, because the next ReadSector may reuse the buffer behind the pointer.
        std::memcpy(data + at, sector, sector_size);
    }
    return true;
}

bool CardVolume::WriteCardBlock(uint32_t block, const uint8_t* data) {
    const uint32_t sector_size = block_size;
    if (sector_size == 0 || kNativeBlockSize % sector_size != 0) {
        return false;
    }
    for (uint32_t at = 0; at < kNativeBlockSize; at += sector_size) {
        // Stops at the first failure, so the block may then be partly new. MountNative finds such
        // a directory block by comparing it with the good copy.
        if (!WriteSector(block * kNativeBlockSize + at, data + at)) {
            return false;
        }
    }
    return true;
}

bool CardVolume::SaveDirectory() {
    if (directory_blocks == 0 || !directory.map) {
        return false;
    }
    for (uint16_t i = 0; i < directory.slot_count; ++i) {
        // The block lists hold the current state, and first_block is derived from them. 0 can
        // stand for "no file" because the directory occupies the first blocks.
        directory.entries[i].first_block = block_lists[i].Empty() ? 0 : block_lists[i].blocks[0];
    }
    CountedPtr<uint8_t> image = CountedArrayTryNew<uint8_t>(directory_blocks * kNativeBlockSize);
    if (!image) {
        return false;
    }
    std::memset(image.Get(), 0, directory_blocks * kNativeBlockSize);
    NativeBuildImage(directory, image.Get());
    bool saved = true;
    for (uint32_t copy = 0; copy < kNativeDirectoryCopies; ++copy) {
        for (uint32_t j = 0; j < directory_blocks; ++j) {
            // The write comes before `saved`, so a failure in one copy does not keep the other
            // from being written.
            saved = WriteCardBlock(NativeDirectoryBlock(copy, j), image.Get() + j * kNativeBlockSize) && saved;
        }
    }
    return saved;
}

// Takes the lowest free data block. In the map 0 is free, a block's own number ends a chain, and
// another number is the next block. Appending block 9 to a chain that ends in 7 sets map[9] = 9
// and map[7] = 9. The caller must still add the block to its list, or undo all of this.
uint16_t CardVolume::AllocateBlock(uint16_t after) {
    const uint32_t first_data = uint32_t{kNativeDirectoryCopies} * directory_blocks;
    for (uint32_t block = first_data; block < directory.block_count; ++block) {
        if (directory.map[static_cast<int32_t>(block)] != 0) {
            continue;
        }
        const auto taken = static_cast<uint16_t>(block);
        directory.map[taken] = taken;
        if (after != kNativeNoBlock && after >= first_data && after < directory.block_count) {
            directory.map[after] = taken;
        }
        free_bytes -= kNativeBlockSize;
        return taken;
    }
    return kNativeNoBlock;
}

// Frees the blocks behind the first `keep`. With blocks 7, 8, 9 and keep 1, map[8] and map[9]
// become 0, the list shrinks by 2 and map[7] = 7 ends the chain again. With keep 0 no block is
// left to mark.
void CardVolume::FreeBlocks(NativeBlockList& list, int16_t keep) {
    for (int16_t k = keep; k < list.count; ++k) {
        directory.map[list.blocks[k]] = 0;
        free_bytes += kNativeBlockSize;
    }
    list.Shrink(static_cast<int16_t>(list.count - keep));
    if (!list.Empty()) {
        directory.map[list.Last()] = list.Last();
    }
}

bool CardVolume::IsNativeSlot(int16_t index) const {
    // slot_count was read from the card, so the fixed size of the tables is checked as well.
    return index >= 0 && index < directory.slot_count && index < kNativeSlotsMax;
}

bool CardVolume::NativeAddress(int16_t index, uint32_t offset, uint32_t& address) const {
    if (!IsNativeSlot(index)) {
        return false;
    }
    const NativeBlockList& list = block_lists[index];
    // The offset picks the k-th block of the list, whose blocks need not be neighbours: with
    // blocks 7 and 9, an offset 512 bytes past the first block gives k = 1 and lands 512 bytes
    // into card block 9.
    const uint32_t k = offset / kNativeBlockSize;
    if (k >= static_cast<uint32_t>(list.count)) {
        return false;
    }
    address = list.blocks[static_cast<int32_t>(k)] * kNativeBlockSize + offset % kNativeBlockSize;
    return true;
}

// Compares in capitals and by the displayed name without its folder, so on FAT a name in one
// folder is also taken for the others. Passing -1 as `except` leaves no slot out.
bool CardVolume::NameTaken(const CellString& name, int16_t except) {
    CellString wanted = name;
    CellStringToUpper(wanted);
    const int16_t slots = static_cast<int16_t>(fat_mode ? file_slot_count : directory.slot_count);
    for (int16_t i = 0; i < slots; ++i) {
        if (i == except || !FileExists(i)) {
            continue;
        }
        CellString existing = GetFileName(i);
        CellStringToUpper(existing);
        if (CellStringEqual(existing, wanted)) {
            return true;
        }
    }
    return false;
}

bool CardVolume::HasChartFiles() {
    const int16_t slots = static_cast<int16_t>(fat_mode ? file_slot_count : directory.slot_count);
    for (int16_t i = 0; i < slots; ++i) {
        if (FileExists(i) && GetFileType(i) == kFileTypeChartCardMap) {
            return true;
        }
    }
    return false;
}

bool CardVolume::GetIdentification(CellString& text, uint32_t& serial) {
    FLExtendedDeviceStatus status;
    GetExtendedInfo(status);
    // Extended 0 means there is nothing to identify; text and serial are then left as the caller
    // had them.
    if (status.Extended == 0) {
        return false;
    }
    text = status.ProdName;
    serial = status.SerialNum;
    return true;
}

}  // namespace qp
