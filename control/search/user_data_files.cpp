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
        if (buffered_end >= file_size || !FLInputStream::Refill() || !device) {
            return false;
        }
        // A device's last block runs on past the file's end: its padding is
        // no data of the file.
        const uint64_t end = static_cast<uint64_t>(buffer_file_offset) + static_cast<uint64_t>(capacity_);
        if (end > file_size) {
            capacity_ = static_cast<int32_t>(file_size - buffer_file_offset);
        }
        return read_position_ < capacity_;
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
    const uint32_t length = out.buffer_file_offset + static_cast<uint32_t>(out.WritePosition());
    bool whole = out.Close();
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

namespace {

// The first of the two names that is not the file's own.
CellString NameBeside(const CellString& FileName, const char* name, const char* otherwise) {
    CellString beside = CellStringFromText(name, -1);
    if (CellStringCompare(beside, FileName, 2147483647) == 0) {
        beside = CellStringFromText(otherwise, -1);
    }
    return beside;
}

// Gives the new file the name. An old file of that name is set aside until
// the new one has it, and takes its name back when the new one cannot; the
// new file goes on every failure.
bool GiveSavedFileItsName(int16_t slot, uint32_t id, const CellString& FileName) {
    FLProgrammerClient programmer;
    const auto fail = [&] {
        (void)programmer.EraseFile(id);
        return false;
    };
    uint32_t old = kNoFileId;
    if (!FLInputStream::FindByName(slot, FileName, old)) {
        return programmer.RenameFile(id, FileName) == 0 || fail();
    }
    const CellString aside = NameBeside(FileName, "USRSAVE.OLD", "USRSAVE2.OLD");
    uint32_t stale = kNoFileId;
    if (FLInputStream::FindByName(slot, aside, stale) && programmer.EraseFile(stale) != 0) {
        return fail();
    }
    if (programmer.RenameFile(old, aside) != 0) {
        return fail();
    }
    if (programmer.RenameFile(id, FileName) != 0) {
        (void)programmer.RenameFile(old, FileName);
        return fail();
    }
    // Left behind when it cannot go: the next save erases it.
    (void)programmer.EraseFile(old);
    return true;
}

}  // namespace

CellString DRSaveTemporaryName(const CellString& FileName) {
    return NameBeside(FileName, "USRSAVE.TMP", "USRSAVE2.TMP");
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
    return GiveSavedFileItsName(slot, id, FileName) ? 0 : kDRFileFailed;
}

uint32_t DRLoadUserDataResult(DSDatabase& store, uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                              const MessageAddress& reply) {
    UserDataFileInput in;
    if (DeviceID >= static_cast<uint16_t>(kFLDeviceSlots) || !in.OpenByName(DeviceID, FileName, true)) {
        return kDRFileFailed;
    }
    uint32_t result = ReadUserDataStream(store, DataTypes, in, reply);
    // The stream's data ends where its last section does: bytes after it are
    // no part of a file that the writer made.
    if (result == 0 && in.ReadableBytes() > 0) {
        result = kDRBadStream;
    }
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
