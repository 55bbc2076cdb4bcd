// The file manager's clients: each call is its catalogue row's request or
// one-way message.
#include "control/storage/fl_client.h"

#include <tuple>

#include "control/storage/fl_bindings.h"

namespace qp {

// Turns typed calls into the requests and one-way messages of the file manager's catalogue. Each
// public method names a message class and passes its parameters in the order of that row's fields;
// AskRow and TellRow then choose at compile time, from the row's client column, between the path
// that can call FLManager directly and the path that sends a message. Results arrive in the
// caller's variables, and the return value is the status or the sending error. Writing and closing
// go through AskAboutFile instead, which also checks which file the reply is about.
FLClient::FLClient(const HostAddress& host) : CatalogueClient(kFLModule, MessageAddress{host, {}}) {}

// The outputs are references tied to the caller's variables, in the order of the reply's fields
// before Status. Changing the client column of a row reroutes its call without touching the method
// that makes it.
template <typename Request, typename... Outputs, typename... Parameters>
uint32_t FLClient::AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Binding = FLBinding<Request>;
    // The branch not taken is never instantiated. That matters for OpenFileForWrite: its
    // FLOpenForWriteCall has only Execute and no Run, so the local branch would not compile for
    // it.
    if constexpr (Binding::kClient == ClientPath::kLocal) {
        // The lambda gets the request's fields followed by the outputs, matching the parameter
        // order of the FLManager operation.
        return static_cast<uint32_t>(Ask<Request, ClientPath::kLocal>(
            TheFLManager(), [](FLManager& manager, auto&... fields) { return Binding::Call::Run(manager, fields...); },
            outputs, parameters...));
    } else {
        // The path is passed on because it also sets the waiting time, which differs between
        // kMessage and kUnlimited.
        return static_cast<uint32_t>(AskByMessage<Request, Binding::kClient>(outputs, parameters...));
    }
}

// One-way rows have no reply, so any status from a direct call is dropped here and the caller
// learns of no failure.
template <typename OneWay, typename... Parameters>
void FLClient::TellRow(const Parameters&... parameters) {
    using Binding = FLBinding<OneWay>;
    if constexpr (Binding::kClient == ClientPath::kLocal) {
        Tell<OneWay, ClientPath::kLocal>(
            TheFLManager(), [](FLManager& manager, auto&... fields) { return Binding::Call::Run(manager, fields...); },
            parameters...);
    } else {
        TellByMessage<OneWay>(parameters...);
    }
}

uint32_t FLClient::GetNumDevices(uint16_t& NumDevices) {
    return AskRow<FLGetNumDevicesRequest>(std::tie(NumDevices));
}

uint32_t FLClient::GetDeviceStatus(uint16_t DeviceID, FLDeviceStatus& status) {
    return AskRow<FLGetDeviceStatusRequest>(std::tie(status), DeviceID);
}

uint32_t FLClient::GetDeviceName(uint16_t DeviceID, CellString& name) {
    return AskRow<FLGetDeviceNameRequest>(std::tie(name), DeviceID);
}

uint32_t FLClient::ReadFile(uint32_t FileHandle, uint32_t FilePosition, uint32_t NumBytes, ByteBlock& data) {
    return AskRow<FLReadFileRequest>(std::tie(data), FileHandle, FilePosition, NumBytes);
}

uint32_t FLClient::GetNumFiles(uint16_t& NumFiles) {
    return AskRow<FLGetNumFilesRequest>(std::tie(NumFiles));
}

uint32_t FLClient::GetFileStatus(uint16_t FileIndex, FLFileStatus& status) {
    return AskRow<FLGetFileStatusRequest>(std::tie(status), FileIndex);
}

uint32_t FLClient::GetFileStatusFromFileID(uint32_t FileHandle, FLFileStatus& status) {
    return AskRow<FLGetFileStatusFromFileIDRequest>(std::tie(status), FileHandle);
}

uint32_t FLClient::OpenFileForWrite(uint16_t DeviceNumber, uint32_t FileSize, const CellString& FileName,
                                    uint32_t ModifiedDate, uint16_t Attributes, uint16_t Type, uint32_t& FileHandle) {
    // Type is widened to the signed 32-bit value used for this field, and FLOpenForWriteCall
    // narrows it back to 16 bits, so 65535 comes through unchanged. This row always travels as a
    // message, since the manager keeps the output stream under the request's reply address.
    return AskRow<FLOpenFileForWriteRequest>(std::tie(FileHandle), DeviceNumber, FileSize, FileName, ModifiedDate,
                                             Attributes, static_cast<int32_t>(Type));
}

// The reply carries nothing but its status, hence the empty tuple of outputs.
uint32_t FLClient::FlashDeviceReadWriteTest(uint16_t DeviceID) {
    return AskRow<FLFlashDeviceReadWriteTestRequest>(std::tie(), DeviceID);
}

uint32_t FLClient::FlashDeviceLoopbackTest(uint16_t DeviceID) {
    return AskRow<FLFlashDeviceLoopbackTestRequest>(std::tie(), DeviceID);
}

// The copying is done by a job queued for the programmer, so the file named by `copy` may still be
// incomplete on return. ProgressAddress is where that job reports.
uint32_t FLClient::CopyFile(uint32_t FileHandle, uint16_t DeviceID, const MessageAddress& ProgressAddress,
                            uint32_t& copy) {
    return AskRow<FLCopyFileRequest>(std::tie(copy), FileHandle, DeviceID, ProgressAddress);
}

uint32_t FLClient::GetExtendedDeviceStatus(uint16_t DeviceNumber, FLExtendedDeviceStatus& status) {
    return AskRow<FLGetExtendedDeviceStatusRequest>(std::tie(status), DeviceNumber);
}

uint32_t FLClient::ValidateFileName(uint16_t DeviceID, const CellString& FileName) {
    return AskRow<FLValidateFileNameRequest>(std::tie(), DeviceID, FileName);
}

uint32_t FLClient::GetDeviceCode(uint16_t DeviceID, ByteBlock& code) {
    return AskRow<FLGetDeviceCodeRequest>(std::tie(code), DeviceID);
}

uint32_t FLClient::GetDeviceFormat(uint16_t DeviceID, uint32_t& DeviceFormat) {
    return AskRow<FLGetDeviceFormatRequest>(std::tie(DeviceFormat), DeviceID);
}

uint32_t FLClient::EnableDeviceWrite(uint16_t DeviceID, uint32_t WriteEnableValue) {
    return AskRow<FLEnableDeviceWriteRequest>(std::tie(), DeviceID, WriteEnableValue);
}

uint32_t FLClient::GetUnlistedFiles(uint16_t DeviceID, uint32_t& NumFiles) {
    return AskRow<FLGetUnlistedFilesRequest>(std::tie(NumFiles), DeviceID);
}

// The cancel call takes the same pair of RequestID and subscriber.
void FLClient::RequestFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLRequestFlashFilesChangeUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLCancelFlashFilesChangeUpdateMessage>(RequestID, subscriber);
}

void FLClient::RequestNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLRequestNewDeviceReadyUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLCancelNewDeviceReadyUpdateMessage>(RequestID, subscriber);
}

void FLClient::RequestDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLRequestDeviceRemovedUpdateMessage>(RequestID, subscriber);
}

void FLClient::CancelDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber) {
    TellRow<FLCancelDeviceRemovedUpdateMessage>(RequestID, subscriber);
}

void FLClient::SuspendDevicePolling(uint8_t Suspend) {
    TellRow<FLSuspendDevicePollingMessage>(Suspend);
}

// Unlike the other one-way calls here, this row is always sent as a message, and it is queued for
// the programmer. A flush that fails is not reported to the caller.
void FLClient::FlushFile(uint32_t FileHandle) {
    TellRow<FLFlushFileMessage>(FileHandle);
}

FLProgrammerClient::FLProgrammerClient(const HostAddress& host) : FLClient(host) {}

// Used instead of AskRow when the reply names a file, because the whole reply is needed to compare
// handles. Request's first field must be the file handle, and its reply must have a FileHandle
// field.
template <typename Request, typename... Parameters>
uint32_t FLProgrammerClient::AskAboutFile(uint32_t FileHandle, const Parameters&... parameters) {
    CountedPtr<typename Request::Reply> reply;
    const int32_t result = Send<Request, FLBinding<Request>::kClient>(reply, FileHandle, parameters...);
    // The reply may be read only after a result of 0; otherwise the sending error is the answer.
    if (result != 0) {
        return static_cast<uint32_t>(result);
    }
    // A wrong handle outranks the status: asking about file 5 and getting a reply for file 6 with
    // Status 0 gives kFLReplyForOtherFile, not success.
    return reply->FileHandle != FileHandle ? kFLReplyForOtherFile : reply->Status;
}

uint32_t FLProgrammerClient::WriteFileData(uint32_t FileHandle, const ByteBlock& PacketData) {
    return AskAboutFile<FLWriteFileDataRequest>(FileHandle, PacketData);
}

// The check on the handle works here because FLCloseFileCall copies the request's handle into the
// reply before closing.
uint32_t FLProgrammerClient::CloseFile(uint32_t FileHandle) {
    return AskAboutFile<FLCloseFileRequest>(FileHandle);
}

// The erase reply has no file handle to compare, so plain AskRow serves. Like the other calls of
// this client, it waits for the programmer without a time limit.
uint32_t FLProgrammerClient::EraseFile(uint32_t FileHandle) {
    return AskRow<FLEraseFileRequest>(std::tie(), FileHandle);
}

uint32_t FLProgrammerClient::RenameDevice(uint16_t DeviceID, const CellString& NewDeviceName) {
    return AskRow<FLRenameDeviceRequest>(std::tie(), DeviceID, NewDeviceName);
}

uint32_t FLProgrammerClient::FormatDevice(uint16_t DeviceID, const CellString& NewDeviceName) {
    return AskRow<FLFormatDeviceRequest>(std::tie(), DeviceID, NewDeviceName);
}

uint32_t FLProgrammerClient::RenameFile(uint32_t FileHandle, const CellString& NewFileName) {
    return AskRow<FLRenameFileRequest>(std::tie(), FileHandle, NewFileName);
}

uint32_t FLProgrammerClient::FormatDeviceTarvane(uint16_t DeviceID, const CellString& NewDeviceName) {
    return AskRow<FLFormatDeviceTarvaneRequest>(std::tie(), DeviceID, NewDeviceName);
}

}  // namespace qp
