// The file manager's clients: each call is its catalogue row's request or
// one-way message.
#include "control/storage/fl_client.h"

#include <utility>

#include "control/runtime/messaging/sync_call.h"
#include "control/storage/fl_bindings.h"

namespace qp {
namespace {

template <typename Kinds, typename... Outputs, size_t... I>
void EmptyOutputs(std::tuple<Outputs&...>& outputs, std::index_sequence<I...>) {
    (std::tuple_element_t<I, Kinds>::Empty(std::get<I>(outputs)), ...);
}

}  // namespace

FLClient::FLClient(const HostAddress& host) : ModuleProxy(kFLModule, MessageAddress{host, {}}) {}

template <typename Request, typename... Parameters>
int32_t FLClient::Send(CountedPtr<typename Request::Reply>& reply, const Parameters&... parameters) {
    CountedPtr<Request> request = CountedNew<Request>();
    request->Tie() = std::forward_as_tuple(parameters...);
    const int32_t wait = FLBinding<Request>::kClient == FLClientPath::kUnlimited ? -1 : kRequestTimeoutMs;
    return Call(request, reply, wait);
}

template <typename Request, typename... Outputs, typename... Parameters>
uint32_t FLClient::Ask(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Binding = FLBinding<Request>;
    uint32_t status = 0;
    bool direct = false;
    if constexpr (Binding::kClient == FLClientPath::kLocal) {
        direct = IsLocal();
        if (direct) {
            status = std::apply(
                [&](auto&... out) { return Binding::Call::Run(*TheFLManager(), parameters..., out...); }, outputs);
        }
    }
    if (!direct) {
        CountedPtr<typename Request::Reply> reply;
        const int32_t result = Send<Request>(reply, parameters...);
        status = result != 0 ? static_cast<uint32_t>(result) : reply->Status;
        if (status == 0) {
            std::apply([&](auto&... results) { outputs = std::forward_as_tuple(std::move(results)...); }, reply->Tie());
        }
    }
    if (status != 0) {
        EmptyOutputs<typename Request::Reply::Kinds>(outputs, std::index_sequence_for<Outputs...>{});
    }
    return status;
}

template <typename OneWay, typename... Parameters>
void FLClient::Tell(const Parameters&... parameters) {
    using Binding = FLBinding<OneWay>;
    if constexpr (Binding::kClient == FLClientPath::kLocal) {
        if (IsLocal()) {
            (void)Binding::Call::Run(*TheFLManager(), parameters...);
            return;
        }
    }
    FLPost<OneWay>(Destination(), parameters...);
}

uint32_t FLClient::GetNumDevices(uint16_t& NumDevices) {
    return Ask<FLGetNumDevicesRequest>(std::tie(NumDevices));
}

uint32_t FLClient::GetDeviceStatus(uint16_t DeviceID, FLDeviceStatus& status) {
    return Ask<FLGetDeviceStatusRequest>(std::tie(status), DeviceID);
}

uint32_t FLClient::GetDeviceName(uint16_t DeviceID, CellString& name) {
    return Ask<FLGetDeviceNameRequest>(std::tie(name), DeviceID);
}

uint32_t FLClient::ReadFile(uint32_t FileHandle, uint32_t FilePosition, uint32_t NumBytes, ByteBlock& data) {
    return Ask<FLReadFileRequest>(std::tie(data), FileHandle, FilePosition, NumBytes);
}

uint32_t FLClient::GetNumFiles(uint16_t& NumFiles) {
    return Ask<FLGetNumFilesRequest>(std::tie(NumFiles));
}

uint32_t FLClient::GetFileStatus(uint16_t FileIndex, FLFileStatus& status) {
    return Ask<FLGetFileStatusRequest>(std::tie(status), FileIndex);
}

uint32_t FLClient::GetFileStatusFromFileID(uint32_t FileHandle, FLFileStatus& status) {
    return Ask<FLGetFileStatusFromFileIDRequest>(std::tie(status), FileHandle);
}

uint32_t FLClient::OpenFileForWrite(uint16_t DeviceNumber, uint32_t FileSize, const CellString& FileName,
                                    uint32_t ModifiedDate, uint16_t Attributes, uint16_t Type, uint32_t& FileHandle) {
    return Ask<FLOpenFileForWriteRequest>(std::tie(FileHandle), DeviceNumber, FileSize, FileName, ModifiedDate,
                                          Attributes, static_cast<int32_t>(Type));
}

uint32_t FLClient::FlashDeviceReadWriteTest(uint16_t DeviceID) {
    return Ask<FLFlashDeviceReadWriteTestRequest>(std::tie(), DeviceID);
}

uint32_t FLClient::FlashDeviceLoopbackTest(uint16_t DeviceID) {
    return Ask<FLFlashDeviceLoopbackTestRequest>(std::tie(), DeviceID);
}

uint32_t FLClient::CopyFile(uint32_t FileHandle, uint16_t DeviceID, const MessageAddress& ProgressAddress,
                            uint32_t& copy) {
    return Ask<FLCopyFileRequest>(std::tie(copy), FileHandle, DeviceID, ProgressAddress);
}

uint32_t FLClient::GetExtendedDeviceStatus(uint16_t DeviceNumber, FLExtendedDeviceStatus& status) {
    return Ask<FLGetExtendedDeviceStatusRequest>(std::tie(status), DeviceNumber);
}

uint32_t FLClient::ValidateFileName(uint16_t DeviceID, const CellString& FileName) {
    return Ask<FLValidateFileNameRequest>(std::tie(), DeviceID, FileName);
}

uint32_t FLClient::GetDeviceCode(uint16_t DeviceID, ByteBlock& code) {
    return Ask<FLGetDeviceCodeRequest>(std::tie(code), DeviceID);
}

uint32_t FLClient::GetDeviceFormat(uint16_t DeviceID, uint32_t& DeviceFormat) {
    return Ask<FLGetDeviceFormatRequest>(std::tie(DeviceFormat), DeviceID);
}

uint32_t FLClient::EnableDeviceWrite(uint16_t DeviceID, uint32_t WriteEnableValue) {
    return Ask<FLEnableDeviceWriteRequest>(std::tie(), DeviceID, WriteEnableValue);
}

void FLClient::RequestFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLRequestFlashFilesChangeUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLCancelFlashFilesChangeUpdateMessage>(RequestID, subscriber);
}

void FLClient::RequestNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLRequestNewDeviceReadyUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLCancelNewDeviceReadyUpdateMessage>(RequestID, subscriber);
}

void FLClient::RequestDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLRequestDeviceRemovedUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    Tell<FLCancelDeviceRemovedUpdateMessage>(RequestID, subscriber);
}

void FLClient::SuspendDevicePolling(uint8_t Suspend) {
    Tell<FLSuspendDevicePollingMessage>(Suspend);
}

void FLClient::FlushFile(uint32_t FileHandle) {
    Tell<FLFlushFileMessage>(FileHandle);
}

FLProgrammerClient::FLProgrammerClient(const HostAddress& host) : FLClient(host) {}

template <typename Request, typename... Parameters>
uint32_t FLProgrammerClient::AskAboutFile(uint32_t FileHandle, const Parameters&... parameters) {
    CountedPtr<typename Request::Reply> reply;
    const int32_t result = Send<Request>(reply, FileHandle, parameters...);
    if (result != 0) {
        return static_cast<uint32_t>(result);
    }
    return reply->FileHandle != FileHandle ? kFLReplyForOtherFile : reply->Status;
}

uint32_t FLProgrammerClient::WriteFileData(uint32_t FileHandle, const ByteBlock& PacketData) {
    return AskAboutFile<FLWriteFileDataRequest>(FileHandle, PacketData);
}

uint32_t FLProgrammerClient::CloseFile(uint32_t FileHandle) {
    return AskAboutFile<FLCloseFileRequest>(FileHandle);
}

uint32_t FLProgrammerClient::EraseFile(uint32_t FileHandle) {
    return Ask<FLEraseFileRequest>(std::tie(), FileHandle);
}

uint32_t FLProgrammerClient::RenameDevice(uint16_t DeviceID, const CellString& NewDeviceName) {
    return Ask<FLRenameDeviceRequest>(std::tie(), DeviceID, NewDeviceName);
}

uint32_t FLProgrammerClient::FormatDevice(uint16_t DeviceID, const CellString& NewDeviceName) {
    return Ask<FLFormatDeviceRequest>(std::tie(), DeviceID, NewDeviceName);
}

uint32_t FLProgrammerClient::RenameFile(uint32_t FileHandle, const CellString& NewFileName) {
    return Ask<FLRenameFileRequest>(std::tie(), FileHandle, NewFileName);
}

uint32_t FLProgrammerClient::FormatDeviceTarvane(uint16_t DeviceID, const CellString& NewDeviceName) {
    return Ask<FLFormatDeviceTarvaneRequest>(std::tie(), DeviceID, NewDeviceName);
}

}  // namespace qp
