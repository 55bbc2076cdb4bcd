// The clients of a host's file manager (module 8). FLClient makes the queries
// and subscriptions: on this host it calls the file manager directly, elsewhere
// it sends the message and waits up to 1000 ms for the reply.
// FLProgrammerClient adds the device changes, which always travel as messages
// and wait for their reply without limit. Build a client for a call or a few
// and destroy it; it belongs to the thread that built it.
//
// Every call answers the file manager's status or a kernel result (as u32, -1
// for the stop); on any status but 0 the outputs get their empty values (0, -1
// for file ids and type codes, empty texts and blocks), except that the file
// name of a file status and the file id of a copy made through a message keep
// what they held.
#pragma once

#include <cstdint>
#include <tuple>

#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"
#include "control/storage/fl_status.h"

namespace qp {

// FLProgrammerClient::WriteFileData and CloseFile: the reply names another file.
inline constexpr uint32_t kFLReplyForOtherFile = 3;

class FLClient : public CatalogueClient {
public:
    // The file manager that the directory of the host (0/0: this host) names.
    explicit FLClient(const HostAddress& host = {});

    [[nodiscard]] uint32_t GetNumDevices(uint16_t& NumDevices);
    [[nodiscard]] uint32_t GetDeviceStatus(uint16_t DeviceID, FLDeviceStatus& status);
    [[nodiscard]] uint32_t GetDeviceName(uint16_t DeviceID, CellString& name);
    [[nodiscard]] uint32_t ReadFile(uint32_t FileHandle, uint32_t FilePosition, uint32_t NumBytes, ByteBlock& data);
    [[nodiscard]] uint32_t GetNumFiles(uint16_t& NumFiles);
    [[nodiscard]] uint32_t GetFileStatus(uint16_t FileIndex, FLFileStatus& status);
    [[nodiscard]] uint32_t GetFileStatusFromFileID(uint32_t FileHandle, FLFileStatus& status);
    // Always a message to the Flash task, so that the file is open before any
    // later write of it is taken.
    [[nodiscard]] uint32_t OpenFileForWrite(uint16_t DeviceNumber, uint32_t FileSize, const CellString& FileName,
                                            uint32_t ModifiedDate, uint16_t Attributes, uint16_t Type,
                                            uint32_t& FileHandle);
    [[nodiscard]] uint32_t FlashDeviceReadWriteTest(uint16_t DeviceID);
    [[nodiscard]] uint32_t FlashDeviceLoopbackTest(uint16_t DeviceID);
    // Prepares the copy and answers the new file's id; the copy itself runs
    // later and reports its progress to ProgressAddress.
    [[nodiscard]] uint32_t CopyFile(uint32_t FileHandle, uint16_t DeviceID, const MessageAddress& ProgressAddress,
                                    uint32_t& copy);
    [[nodiscard]] uint32_t GetExtendedDeviceStatus(uint16_t DeviceNumber, FLExtendedDeviceStatus& status);
    [[nodiscard]] uint32_t ValidateFileName(uint16_t DeviceID, const CellString& FileName);
    [[nodiscard]] uint32_t GetDeviceCode(uint16_t DeviceID, ByteBlock& code);
    [[nodiscard]] uint32_t GetDeviceFormat(uint16_t DeviceID, uint32_t& DeviceFormat);
    [[nodiscard]] uint32_t EnableDeviceWrite(uint16_t DeviceID, uint32_t WriteEnableValue);
    // The files on the device that GetFileStatus does not list. A unit that
    // does not know the request leaves it unanswered: the wait ends with a
    // kernel result.
    [[nodiscard]] uint32_t GetUnlistedFiles(uint16_t DeviceID, uint32_t& NumFiles);

    // One-way: nothing is answered, and a message that cannot be delivered is
    // lost.
    void RequestFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void CancelFlashFilesChangeUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void RequestNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void CancelNewDeviceReadyUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void RequestDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void CancelDeviceRemovedUpdate(uint16_t RequestID, const MessageAddress& subscriber);
    void SuspendDevicePolling(uint8_t Suspend);
    // Always a message: the flush joins the programmer's queue behind the writes
    // sent before it.
    void FlushFile(uint32_t FileHandle);

protected:
    // A request as its catalogue row's client column says: the direct call or
    // the message, then the outputs from the reply or their failure values.
    template <typename Request, typename... Outputs, typename... Parameters>
    [[nodiscard]] uint32_t AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters);
    // A one-way message as its catalogue row's client column says.
    template <typename OneWay, typename... Parameters>
    void TellRow(const Parameters&... parameters);
};

class FLProgrammerClient : public FLClient {
public:
    explicit FLProgrammerClient(const HostAddress& host = {});

    // Accepted (0) does not mean written: a later held-back reply or the close
    // tells of a failed device write.
    [[nodiscard]] uint32_t WriteFileData(uint32_t FileHandle, const ByteBlock& PacketData);
    // 0 when every block of the file was written.
    [[nodiscard]] uint32_t CloseFile(uint32_t FileHandle);
    [[nodiscard]] uint32_t EraseFile(uint32_t FileHandle);
    [[nodiscard]] uint32_t RenameDevice(uint16_t DeviceID, const CellString& NewDeviceName);
    [[nodiscard]] uint32_t FormatDevice(uint16_t DeviceID, const CellString& NewDeviceName);
    [[nodiscard]] uint32_t RenameFile(uint32_t FileHandle, const CellString& NewFileName);
    [[nodiscard]] uint32_t FormatDeviceTarvane(uint16_t DeviceID, const CellString& NewDeviceName);

private:
    // The reply's status, or 3 when the reply names another file.
    template <typename Request, typename... Parameters>
    [[nodiscard]] uint32_t AskAboutFile(uint32_t FileHandle, const Parameters&... parameters);
};

}  // namespace qp
