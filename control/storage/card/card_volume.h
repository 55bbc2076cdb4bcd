// CardVolume: the storage device of a memory card. A card carries a FAT volume,
// which the FAT engine reads and writes, or the native card layout; the mount
// tries FAT first. Derived classes supply the card itself: its capacity and
// its sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/card/native_card_layout.h"
#include "control/storage/fat/fat_device.h"
#include "control/storage/storage_device.h"

namespace qp {

// The FAT-mode file table starts with this many entries and grows with what
// the card holds, up to the file manager's slot index range.
inline constexpr uint16_t kCardFatSlots = 64;
inline constexpr uint16_t kCardFatSlotsMax = 0x7FFF;

// Statuses of the card's operations.
inline constexpr uint32_t kCardCreateDiskFull = 1;
inline constexpr uint32_t kCardCreateNoSlot = 2;
inline constexpr uint32_t kCardCreateFailed = 3;
inline constexpr uint32_t kCardCreateNotFormatted = 4;
inline constexpr uint32_t kCardCreateBadName = 5;
inline constexpr uint32_t kCardCreateNoHandle = 6;
inline constexpr uint32_t kCardCreateExists = 8;
// The folder of the file has no room for another entry (the card may).
inline constexpr uint32_t kCardCreateFolderFull = 9;
inline constexpr uint32_t kCardEraseNoFile = 2;
inline constexpr uint32_t kCardEraseProtected = 3;
inline constexpr uint32_t kCardRenameNoFile = 1;
inline constexpr uint32_t kCardRenameProtected = 3;
inline constexpr uint32_t kCardRenameBadName = 4;
inline constexpr uint32_t kCardRenameFailed = 5;
inline constexpr uint32_t kCardRenameExists = 6;
inline constexpr uint32_t kCardNotReady = 1;
inline constexpr uint32_t kCardFormatProtected = 3;
inline constexpr uint32_t kCardFormatBadLabel = 5;
inline constexpr uint32_t kCardFormatFailed = 6;
// The native layout cannot be placed on the card (too small, or its directory
// would exceed 32,767 bytes).
inline constexpr uint32_t kCardNativeDoesNotFit = 4;
inline constexpr uint32_t kCardLabelInvalid = 3;
inline constexpr uint32_t kCardLabelFailed = 4;

// A FAT-mode file found by the scan or created.
struct CardFatEntry {
    uint8_t used = 0;
    CellString path;  // "A:\" and the directories and name on the card
    // The attributes the file takes once whole: while it is written it is
    // hidden and carries the engine's unfinished mark (FatSetWriteState).
    uint8_t attributes = 0;
    // 1 from the create until the write ends whole.
    uint8_t unfinished = 0;
    uint32_t file_id = kNoFileId;
    uint32_t file_type = 0;
    uint32_t size = 0;
    int16_t handle = -1;
    int16_t open_count = 0;
    uint8_t write_failed = 0;
};

class CardVolume : public StorageDevice, public FatCard {
public:
    CardVolume(uint16_t instance, uint16_t slot);
    ~CardVolume() override;

    void Mount() override;
    [[nodiscard]] bool IsCached() override { return true; }
    void ResetFileBuffers() override;
    [[nodiscard]] bool FileExists(int16_t index) override;
    [[nodiscard]] uint32_t ValidateFileName(const CellString& name) override;
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileAttributes(int16_t index) override;
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] uint32_t GetFileDate(int16_t index) override;
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] uint32_t FormatDevice(const CellString& volume_name) override;
    [[nodiscard]] uint32_t FormatDeviceTarvane(const CellString& volume_name) override;
    [[nodiscard]] uint32_t RenameDevice(const CellString& volume_name) override;
    [[nodiscard]] uint32_t EraseFile(int16_t index) override;
    [[nodiscard]] uint32_t RenameFile(int16_t index, const CellString& name) override;
    [[nodiscard]] uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                      uint16_t type, uint32_t planned_size, uint16_t& index) override;
    [[nodiscard]] bool ExtendFile(int16_t index) override;
    [[nodiscard]] uint32_t GetWriteUnit() override;
    [[nodiscard]] bool OpenFile(int16_t index) override;
    void CloseFile(int16_t index) override;
    [[nodiscard]] bool BeginWrite(int16_t index) override;
    void EndWrite(int16_t index, uint32_t length) override;
    void AbandonWrite(int16_t index) override;
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t file_id) override;
    void SetFileId(int16_t index, uint32_t file_id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override;
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    void WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) override;
    // True once a block, the length or the directory of the file being
    // written did not reach the card.
    [[nodiscard]] bool WriteFailed(int16_t index) override;
    [[nodiscard]] uint32_t GetDeviceFormat() override;
    [[nodiscard]] uint16_t GetBlockSize() override { return static_cast<uint16_t>(kNativeBlockSize); }

    // The card, supplied by the derived class. GetCardSize answers the capacity
    // in bytes (0 when no card is there), sets the block size field to the
    // sector size and gives the block buffer one sector. ReadSector reads the
    // sector at a byte address into the block buffer and answers it, or null.
    virtual void GetCardSize(uint32_t& card_capacity) = 0;

    // What the FAT engine uses of the card.
    [[nodiscard]] uint32_t GetDeviceType() override { return device_type; }
    [[nodiscard]] bool IsReady() override { return ready != 0; }
    [[nodiscard]] uint32_t GetSectorSize() override { return block_size; }
    [[nodiscard]] uint32_t GetCapacity() override { return capacity; }
    // The product name and serial number of the card's identification.
    [[nodiscard]] bool GetIdentification(CellString& text, uint32_t& serial) override;

    CellString volume_name;
    uint8_t fat_mode = 0;
    uint16_t directory_blocks = 0;
    NativeDirectory directory;
    NativeBlockList block_lists[kNativeSlotsMax];
    // Every file of a FAT-mode card; file slot count entries.
    std::vector<CardFatEntry> fat_entries = std::vector<CardFatEntry>(kCardFatSlots);

private:
    // The card tests count the engine's open handles through their probe
    // (tests/card_volume_probe.h).
    friend struct CardVolumeProbe;

    // Engine file handles that all card volumes hold open.
    static inline int16_t open_engine_handles_ = 0;

    // FAT mode.
    void ScanCardFiles();
    void ScanDirectory(const char* path, int depth);
    void ClearFatEntries();
    [[nodiscard]] CardFatEntry* UsedEntry(int16_t index);
    // An unused entry; the table grows by one when all are used, up to its
    // most. Null at the most.
    [[nodiscard]] CardFatEntry* FreeEntry();
    // False when the engine could not write back what the handle held.
    [[nodiscard]] bool CloseHandle(CardFatEntry& entry);
    [[nodiscard]] bool OpenHandle(CardFatEntry& entry, uint16_t flags);
    void CloseIdleHandles();
    void RefreshFreeBytes();
    [[nodiscard]] uint32_t FatCreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                         uint16_t type, uint16_t& index);
    [[nodiscard]] uint32_t SetLabel(const CellString& label, uint32_t invalid, uint32_t failed);
    // Zeros the native directory blocks that a FAT format left alone.
    [[nodiscard]] bool WipeNativeDirectory(uint32_t system_end);

    // Native mode.
    void MountNative();
    enum class DirectoryRead { Good, Rejected, CardGone };
    [[nodiscard]] DirectoryRead ReadDirectory(uint32_t copy, CountedPtr<uint8_t>& image);
    [[nodiscard]] bool ReadCardBlock(uint32_t block, uint8_t* data);
    [[nodiscard]] bool WriteCardBlock(uint32_t block, const uint8_t* data);
    [[nodiscard]] bool SaveDirectory();
    [[nodiscard]] uint16_t AllocateBlock(uint16_t after);
    void FreeBlocks(NativeBlockList& list, int16_t keep);
    [[nodiscard]] bool IsNativeSlot(int16_t index) const;
    // The card byte address of a file offset, or false beyond its blocks.
    [[nodiscard]] bool NativeAddress(int16_t index, uint32_t offset, uint32_t& address) const;

    // Whether a listed file other than `except` has the name, as GetFileName
    // gives it. Short names and files beyond the table are the engine's to
    // find: its create and rename answer "exists" for them.
    [[nodiscard]] bool NameTaken(const CellString& name, int16_t except);
    [[nodiscard]] bool HasChartFiles();

    CountedPtr<uint8_t> transfer_;
    // Native mode: a block or the directory of the slot's file did not reach
    // the card since the file was created or begun.
    bool native_write_failed_[kNativeSlotsMax] = {};
};

}  // namespace qp
