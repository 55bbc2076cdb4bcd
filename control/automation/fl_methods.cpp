// The file manager methods: the rows of fl_methods.def made into the method
// template with a file manager client of the selected host, the bodies whose
// outs are records or byte arrays, and the methods on this control's own
// devices.
#include <algorithm>
#include <memory>

#include "control/automation/event_notices.h"
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/storage/card/parallel_port_card_reader.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_client.h"
#include "control/storage/host_path.h"
#include "control/storage/registry_device.h"
#include "control/storage/single_file_device.h"

namespace qp {
namespace {

// The method template under the catch-all, on the selected host's file
// manager: a long method answers its trap status when a failure escapes, a
// void one returns normally.
template <typename Client, typename R, typename Call, typename... A>
auto FLMethod(int32_t trap, const MessageAddress& host, Call call, A&&... args) {
    if constexpr (std::is_void_v<R>) {
        RunTrappedVoid([&] { CallClient<Client>(host.host, call, std::forward<A>(args)...); }, [] {});
    } else {
        return RunTrapped(
            trap, [&] { return static_cast<int32_t>(CallClient<Client>(host.host, call, std::forward<A>(args)...)); });
    }
}

// One query of the selected host's file manager on a client that lives for the
// call, its results into the out-parameters after the host's own.
template <typename... P, typename... A>
uint32_t Query(const MessageAddress& host, uint32_t (FLClient::*call)(P...), A&&... args) {
    FLClient client(host.host);
    return (client.*call)(std::forward<A>(args)...);
}

// A byte array out: the caller's VARIANT is cleared and takes a one-dimension,
// lower-bound-0 array of the block's bytes.
void PutBytes(const ByteBlock& block, uint32_t count, Variant* out) {
    std::unique_ptr<platform::SafeArray> a =
        platform::SafeArray::Create(platform::VT_UI1, 0, static_cast<int32_t>(count));
    if (count > 0) {
        std::copy_n(block.data.Get(), count, a->Data());
    }
    *out = Variant();
    *out = Variant::Array(std::move(a));
}

// A file's status out; a failed call gives file id -1, slot -1, the other
// numbers 0 and an empty name.
void PutFileStatus(uint32_t status, FLFileStatus s, int32_t* FileHandle, int32_t* FileSize, int16_t* DeviceID,
                   BString* FileName, int32_t* ModifiedDate, int16_t* Attributes, int16_t* Type) {
    if (status != 0) {
        s = FLFileStatus{};
        s.FileHandle = kNoFileId;
        s.DeviceID = 0xFFFF;
    }
    if (FileHandle != nullptr) {
        *FileHandle = static_cast<int32_t>(s.FileHandle);
    }
    *FileSize = static_cast<int32_t>(s.FileSize);
    *DeviceID = static_cast<int16_t>(s.DeviceID);
    CellStringToBSTR(s.FileName, FileName);
    *ModifiedDate = static_cast<int32_t>(s.ModifiedDate);
    *Attributes = static_cast<int16_t>(s.Attributes);
    *Type = static_cast<int16_t>(s.Type);
}

// The largest read whose byte count a short out-parameter still tells.
constexpr int32_t kMaxReadBytes = 32767;

}  // namespace

#define QP_FL_CALL(id, name, client, call, result, parameters)                          \
    result CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                      \
        return FLMethod<client, result>(TrapStatusOf(id), m_currentHost,                \
                                        &client::call QP_METHOD_ARGUMENTS(parameters)); \
    }
#define QP_FL_NOTICE(id, name, call)                                         \
    void CQuillaneCtrl::name(int16_t RequestID) {                            \
        RunTrappedVoid(                                                      \
            [&] {                                                            \
                FLClient client(m_currentHost.host);                         \
                client.call(static_cast<uint16_t>(RequestID), m_ownAddress); \
            },                                                               \
            [] {});                                                          \
    }
#define QP_FL_OWN(id, name, result, parameters)
#include "control/automation/fl_methods.def"
#undef QP_FL_CALL
#undef QP_FL_NOTICE
#undef QP_FL_OWN

int32_t CQuillaneCtrl::FLGetDeviceStatus(int16_t DeviceID, int32_t* FlashDeviceType, int16_t* Ready, int16_t* Formatted,
                                         int32_t* DeviceSize, int32_t* BytesUsed, int16_t* BlockSize,
                                         int16_t* MaxNumFiles) {
    return RunTrapped(TrapStatusOf(210), [&] {
        FLDeviceStatus s;
        const uint32_t status = Query(m_currentHost, &FLClient::GetDeviceStatus, static_cast<uint16_t>(DeviceID), s);
        if (status != 0) {
            s = FLDeviceStatus{};
            s.FlashDeviceType = 0xFFFFFFFF;
        }
        // The device's own ready flag, on the first call as on every other: a
        // reader without a card is not ready.
        *FlashDeviceType = static_cast<int32_t>(s.FlashDeviceType);
        *Ready = FlagOf(s.Ready);
        *Formatted = FlagOf(s.Formatted);
        *DeviceSize = static_cast<int32_t>(s.DeviceSize);
        *BytesUsed = static_cast<int32_t>(s.BytesUsed);
        *BlockSize = static_cast<int16_t>(s.BlockSize);
        *MaxNumFiles = static_cast<int16_t>(s.MaxNumFiles);
        return static_cast<int32_t>(status);
    });
}

int32_t CQuillaneCtrl::FLGetExtendedDeviceStatus(int16_t DeviceNumber, int32_t* Type, int16_t* Ready,
                                                 int16_t* Formatted, int32_t* TotalSize, int32_t* BytesUsed,
                                                 int16_t* BlockSize, int16_t* MaxFiles, int16_t* Extended,
                                                 int32_t* ManID, BString* ProdName, int16_t* HWRev, int16_t* FWRev,
                                                 int32_t* SerialNum, int16_t* ManMonth, int16_t* ManYear) {
    return RunTrapped(TrapStatusOf(270), [&] {
        FLExtendedDeviceStatus s;
        const uint32_t status =
            Query(m_currentHost, &FLClient::GetExtendedDeviceStatus, static_cast<uint16_t>(DeviceNumber), s);
        if (status != 0) {
            s = FLExtendedDeviceStatus{};
            s.Type = 0xFFFFFFFF;
        }
        *Type = static_cast<int32_t>(s.Type);
        *Ready = FlagOf(s.Ready);
        *Formatted = FlagOf(s.Formatted);
        *TotalSize = static_cast<int32_t>(s.TotalSize);
        *BytesUsed = static_cast<int32_t>(s.BytesUsed);
        *BlockSize = static_cast<int16_t>(s.BlockSize);
        *MaxFiles = static_cast<int16_t>(s.MaxFiles);
        *Extended = FlagOf(s.Extended);
        *ManID = static_cast<int32_t>(s.ManID);
        CellStringToBSTR(s.ProdName, ProdName);
        *HWRev = static_cast<int16_t>(s.HWRev);
        *FWRev = static_cast<int16_t>(s.FWRev);
        *SerialNum = static_cast<int32_t>(s.SerialNum);
        *ManMonth = static_cast<int16_t>(s.ManMonth);
        *ManYear = static_cast<int16_t>(s.ManYear);
        return static_cast<int32_t>(status);
    });
}

int32_t CQuillaneCtrl::FLGetDeviceCode(int16_t DeviceID, int16_t* DeviceCodeLength, Variant* DeviceCode) {
    return RunTrapped(TrapStatusOf(276), [&] {
        ByteBlock code;
        const uint32_t status = Query(m_currentHost, &FLClient::GetDeviceCode, static_cast<uint16_t>(DeviceID), code);
        if (status != 0) {
            *DeviceCodeLength = 0;
            return static_cast<int32_t>(status);
        }
        // An identification is a few bytes; anything that a short cannot count
        // is not one.
        const uint32_t n = std::min<uint32_t>(code.size, kMaxReadBytes);
        *DeviceCodeLength = static_cast<int16_t>(n);
        PutBytes(code, n, DeviceCode);
        return 0;
    });
}

int32_t CQuillaneCtrl::FLGetFileStatus(int16_t FileIndex, int32_t* FileHandle, int32_t* FileSize, int16_t* DeviceID,
                                       BString* FileName, int32_t* ModifiedDate, int16_t* Attributes, int16_t* Type) {
    return RunTrapped(TrapStatusOf(227), [&] {
        FLFileStatus s;
        const uint32_t status = Query(m_currentHost, &FLClient::GetFileStatus, static_cast<uint16_t>(FileIndex), s);
        PutFileStatus(status, s, FileHandle, FileSize, DeviceID, FileName, ModifiedDate, Attributes, Type);
        return static_cast<int32_t>(status);
    });
}

int32_t CQuillaneCtrl::FLGetFileStatusFromFileID(int32_t FileHandle, int32_t* FileSize, int16_t* DeviceID,
                                                 BString* FileName, int32_t* ModifiedDate, int16_t* Attributes,
                                                 int16_t* Type) {
    return RunTrapped(TrapStatusOf(228), [&] {
        FLFileStatus s;
        const uint32_t status =
            Query(m_currentHost, &FLClient::GetFileStatusFromFileID, static_cast<uint32_t>(FileHandle), s);
        PutFileStatus(status, s, nullptr, FileSize, DeviceID, FileName, ModifiedDate, Attributes, Type);
        return static_cast<int32_t>(status);
    });
}

int32_t CQuillaneCtrl::FLReadFile(int32_t FileHandle, int32_t FilePosition, int32_t NumBytes, Variant* Data,
                                  int16_t* BytesRead) {
    return RunTrapped(TrapStatusOf(65), [&] {
        // BytesRead is a short: a read is cut to what it can count, and the
        // caller goes on from where the count says.
        const uint32_t wanted = static_cast<uint32_t>(std::clamp(NumBytes, int32_t{0}, kMaxReadBytes));
        ByteBlock block;
        const uint32_t status = Query(m_currentHost, &FLClient::ReadFile, static_cast<uint32_t>(FileHandle),
                                      static_cast<uint32_t>(FilePosition), wanted, block);
        if (status != 0) {
            *BytesRead = 0;
            return static_cast<int32_t>(status);
        }
        const uint32_t n = std::min(block.size, wanted);
        *BytesRead = static_cast<int16_t>(n);
        PutBytes(block, n, Data);
        return 0;
    });
}

int32_t CQuillaneCtrl::FLWriteFileData(int32_t FileHandle, int32_t PacketSize, const Variant& PacketData) {
    const int32_t trap = TrapStatusOf(167);
    return RunTrapped(trap, [&] {
        // The packet comes from the caller: a byte array holding at least the
        // bytes it is said to hold, or nothing is written.
        const platform::SafeArray* a = PacketData.GetArray();
        if (PacketSize < 0 || a == nullptr || a->ElementSize() != 1 || a->Count() < PacketSize) {
            return trap;
        }
        ByteBlock packet;
        if (!ByteBlockFromData(packet, a->Data(), static_cast<uint32_t>(PacketSize))) {
            return trap;
        }
        FLProgrammerClient client(m_currentHost.host);
        return static_cast<int32_t>(client.WriteFileData(static_cast<uint32_t>(FileHandle), packet));
    });
}

// Methods on this control's own devices: no client, whatever host is selected.

int16_t CQuillaneCtrl::FLOpenLptPort(int16_t PortNumber) {
    return OpenLptPort(PortNumber);
}

void CQuillaneCtrl::FLCloseLptPort() {
    CloseLptPort();
}

void CQuillaneCtrl::FLSetRegistryFilename(const BString& FileName) {
    // A host path travels byte by byte: a "|" in it is no change of character set.
    RunTrappedVoid([&] { SetRegistryFilename(HostPathToCells(FileName)); }, [] {});
}

void CQuillaneCtrl::FLSetDeviceFilename(int16_t DeviceID, const BString& FileName) {
    // Only the single-file device has a host file of its own to name; the card
    // reader and the registry device take no name.
    if (DeviceID != 2) {
        return;
    }
    RunTrappedVoid(
        [&] {
            FLManager* manager = TheFLManager();
            if (manager == nullptr) {
                return;
            }
            CountedPtr<StorageDevice> device = manager->Device(2);
            if (!device || device->device_type != kFlashDeviceSingleFile) {
                return;
            }
            static_cast<SingleFileDevice&>(*device).SetFileName(HostPathToCells(FileName));
        },
        [] {});
}

int16_t CQuillaneCtrl::FLGetNextNonRegistryFile(int16_t FileIndex) {
    try {
        // A unit's files all lie on devices of its own.
        if (!(m_currentHost == MessageAddress{})) {
            return FileIndex;
        }
        FLClient client(m_currentHost.host);
        uint16_t n = 0;
        (void)client.GetNumFiles(n);
        // An index outside the files names none.
        if (FileIndex < 0 || FileIndex >= static_cast<int32_t>(n)) {
            return -1;
        }
        for (int32_t i = FileIndex; i < static_cast<int32_t>(n); ++i) {
            FLFileStatus file;
            FLDeviceStatus device;
            const uint32_t file_status = client.GetFileStatus(static_cast<uint16_t>(i), file);
            const uint16_t slot = file_status == 0 ? file.DeviceID : uint16_t{0xFFFF};
            const uint32_t device_status = client.GetDeviceStatus(slot, device);
            if (device_status != 0 || device.FlashDeviceType != kFlashDeviceRegistry) {
                return static_cast<int16_t>(i);
            }
        }
        return -1;
    } catch (...) {
        return -1;
    }
}

}  // namespace qp
