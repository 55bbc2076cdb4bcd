// The Registry Device (device slot 1): the host files named in a list file, one
// path a line. The program writes the list of map libraries that the map
// database is to use and names it with SetRegistryFilename.
#pragma once

#include <cstdint>

#include "control/storage/host_file.h"
#include "control/storage/host_file_device.h"
#include "control/storage/registry_list.h"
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

class RegistryDevice final : public HostFileDevice {
public:
    RegistryDevice(uint16_t instance, uint16_t slot);

    // Loads the list file.
    void Mount() override;
    [[nodiscard]] bool FileExists(int16_t index) override { return Valid(index); }
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] CellString GetDeviceName() override;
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
