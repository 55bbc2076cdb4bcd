// Saving and loading user-data streams on the file manager's devices.
#include "control/search/user_data_files.h"

#include "control/runtime/text/collation.h"
#include "control/search/dr_catalogue.h"
#include "control/search/user_data_stream.h"
#include "control/storage/file_manager.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_client.h"

namespace qp {
namespace {

// What the file creation is given besides name and time.
constexpr uint16_t kUserDataAttributes = 0;
constexpr uint16_t kUserDataFileType = 3;

// A file input that ends where the file ends: a read past the last byte, or
// of a block the device cannot give, marks the stream failed instead of
// yielding zeros, so that the reader sees a cut or unreadable file as damage.
class UserDataFileInput final : public FLInputStream {
public:
    [[nodiscard]] bool Refill() override {
        if (!device) {
            return false;
        }
        const uint64_t buffered_end = static_cast<uint64_t>(buffer_file_offset) + static_cast<uint64_t>(capacity_);
        if (buffered_end >= file_size) {
            return false;
        }
        return FLInputStream::Refill() && device;
    }
};

// Writes the stream to a file made by `create`; answers the new file's id,
// or kNoFileId when it could not be created or written and closed whole (a
// file left behind is erased).
template <typename Create>
uint32_t WriteStreamFile(DSDatabase& store, uint16_t DataTypes, const MessageAddress& reply, Create create) {
    FLOutputStream out;
    if (!create(out)) {
        return kNoFileId;
    }
    const uint32_t id = out.file_id;
    (void)WriteUserDataStream(store, DataTypes, out, reply);
    bool whole = out.error == 0;
    const uint32_t length = out.buffer_file_offset + static_cast<uint32_t>(out.WritePosition());
    out.Close();
    FLManager* manager = TheFLManager();
    FLFileStatus status;
    // The close writes the last block; a file shorter than what was written
    // lost it.
    whole = whole && manager != nullptr && manager->GetFileStatusFromFileID(id, status) == 0 &&
            status.FileSize == length;
    if (!whole) {
        FLProgrammerClient programmer;
        (void)programmer.EraseFile(id);
        return kNoFileId;
    }
    return id;
}

bool IsSingleFileSlot(uint16_t DeviceID) {
    FLManager* manager = TheFLManager();
    if (manager == nullptr) {
        return false;
    }
    const CountedPtr<StorageDevice> device = manager->Device(static_cast<int16_t>(DeviceID));
    return device && device->device_type == kFlashDeviceSingleFile;
}

}  // namespace

CellString DRDefaultUserDataName() {
    return CellStringFromText("Data.usr", -1);
}

CellString DRSaveTemporaryName(const CellString& FileName) {
    CellString name = CellStringFromText("USRSAVE.TMP", -1);
    if (CellStringCompare(name, FileName, 2147483647) == 0) {
        name = CellStringFromText("USRSAVE2.TMP", -1);
    }
    return name;
}

uint32_t DRSaveUserDataResult(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                              uint32_t CurrentTime, const MessageAddress& reply) {
    const auto slot = static_cast<int16_t>(DeviceID);
    if (DeviceID >= static_cast<uint16_t>(kFLDeviceSlots) || TheFLManager() == nullptr) {
        return kDRFileFailed;
    }
    if (IsSingleFileSlot(DeviceID)) {
        // One file only: its creation takes the host file over as it stands.
        const uint32_t id = WriteStreamFile(store, DataTypes, reply, [&](FLOutputStream& out) {
            uint16_t index = kNoFileSlot;
            return out.Create(slot, FileName, CurrentTime, kUserDataAttributes, kUserDataFileType, 0, index) == 0;
        });
        return id == kNoFileId ? kDRFileFailed : 0;
    }
    const CellString temporary = DRSaveTemporaryName(FileName);
    const uint32_t id = WriteStreamFile(store, DataTypes, reply, [&](FLOutputStream& out) {
        return out.Open(slot, temporary, CurrentTime, kUserDataAttributes, kUserDataFileType, false);
    });
    if (id == kNoFileId) {
        return kDRFileFailed;
    }
    FLProgrammerClient programmer;
    uint32_t old = kNoFileId;
    if (FLInputStream::FindByName(slot, FileName, old) && programmer.EraseFile(old) != 0) {
        // The old file stays as it was; the new one goes.
        (void)programmer.EraseFile(id);
        return kDRFileFailed;
    }
    return programmer.RenameFile(id, FileName) == 0 ? 0 : kDRFileFailed;
}

uint32_t DRLoadUserDataResult(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                              const MessageAddress& reply) {
    UserDataFileInput in;
    if (DeviceID >= static_cast<uint16_t>(kFLDeviceSlots) || !in.OpenByName(DeviceID, FileName, true)) {
        return kDRFileFailed;
    }
    const uint32_t result = ReadUserDataStream(store, DataTypes, in, reply);
    in.Close();
    return result;
}

void DRSaveUserDataToFile(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                          uint32_t CurrentTime, const MessageAddress& reply) {
    const uint32_t result = DRSaveUserDataResult(store, DataTypes, DeviceID, FileName, CurrentTime, reply);
    PostNew<DRSaveUserDataDoneMessage>(reply, result);
}

void DRLoadUserDataFromFile(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                            const MessageAddress& reply) {
    const uint32_t result = DRLoadUserDataResult(store, DataTypes, DeviceID, FileName, reply);
    PostNew<DRLoadUserDataDoneMessage>(reply, result);
}

void DRSaveDefaultUserData(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, uint32_t JulianCurrentDate,
                           const MessageAddress& reply) {
    DRSaveUserDataToFile(store, DataTypes, DeviceID, DRDefaultUserDataName(), JulianCurrentDate, reply);
}

void DRLoadDefaultUserData(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply) {
    DRLoadUserDataFromFile(store, DataTypes, DeviceID, DRDefaultUserDataName(), reply);
}

}  // namespace qp
