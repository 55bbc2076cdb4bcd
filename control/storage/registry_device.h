// The Registry Device (device slot 1): the host files named in a list file, one
// path a line. The program writes the list of map libraries that the map
// database is to use and names it with SetRegistryFilename.
#pragma once

#include <cstdint>

#include "control/storage/host_file.h"
#include "control/storage/registry_list.h"
#include "control/storage/storage_device.h"
#include "platform/drives/drive_table.h"

namespace qp {

// Names the list file and polls the devices at once, which drops the Registry
// Device and mounts it again with the new list.
void SetRegistryFilename(const CellString& path);

// What all Registry Devices of the process share: the list file's name, the
// volumes of the files listed, and the identity last seen of those volumes.
struct RegistryShared {
    CellString list_file_name;
    RegistryVolumeRoots roots;
    // kNoSerialNumber until the first GetSerialNumber.
    uint32_t volume_identity = kNoSerialNumber;
};
[[nodiscard]] RegistryShared& TheRegistryShared();
// Back to the state at load: no list, no roots, no identity.
void RegistryResetShared();

class RegistryDevice final : public StorageDevice {
public:
    RegistryDevice(uint16_t instance, uint16_t slot);

    // Loads the list file.
    void Mount() override;
    [[nodiscard]] bool IsCached() override { return false; }
    [[nodiscard]] bool FileExists(int16_t index) override { return Valid(index); }
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileAttributes(int16_t) override { return 0; }
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] uint32_t GetFileDate(int16_t) override { return 0; }
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] uint32_t FormatDevice(const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameDevice(const CellString&) override { return kDeviceStatusCannotRename; }
    [[nodiscard]] uint32_t EraseFile(int16_t) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameFile(int16_t, const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                      uint16_t type, uint32_t planned_size, uint16_t& index) override;
    [[nodiscard]] bool ExtendFile(int16_t) override { return false; }
    [[nodiscard]] uint32_t GetWriteUnit() override { return 0; }
    // The first open opens the host file, later ones count.
    [[nodiscard]] bool OpenFile(int16_t index) override;
    // The last close closes the host file.
    void CloseFile(int16_t index) override;
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t file_id) override;
    void SetFileId(int16_t index, uint32_t file_id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override;
    // A failed read changes the volume identity, so that the next poll mounts
    // the device again.
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    void WriteBlock(int16_t, uint32_t, const uint8_t*) override {}
    [[nodiscard]] bool PollPresent() override { return true; }
    // The identity of the listed files' volumes; a change answers one more than
    // the new identity, so that it differs from what the last mount saw.
    [[nodiscard]] uint32_t GetSerialNumber() override;

    // kRegistryEntries entries, replaced at every mount.
    CountedPtr<RegistryEntry> table;
    // The drives as they were at the mount, for the listed drive-letter paths.
    platform::DriveTable drives;

private:
    [[nodiscard]] bool Valid(int16_t index) const { return index >= 0 && index < file_slot_count; }
};

}  // namespace qp
