// The messages that the file manager sends of its own accord: its device poll,
// its notices to subscribers and the progress of a copy, and the copy job that
// it queues for its programmer.
#pragma once

#include <cstdint>

#include "control/runtime/counted_ptr.h"
#include "control/runtime/message.h"
#include "control/runtime/message_address.h"
#include "control/storage/file_streams.h"

namespace qp {

inline constexpr uint32_t kFLModuleId = 8;
inline constexpr uint16_t kFLPollDevices = 0;
inline constexpr uint16_t kFLFlashFilesChanged = 13;
inline constexpr uint16_t kFLNewDeviceReady = 18;
inline constexpr uint16_t kFLDeviceRemoved = 21;
inline constexpr uint16_t kFLCopyFileProgress = 28;
inline constexpr uint16_t kFLCopyFile = 10016;
// Notices and progress are posted with this time-out; their result is not looked at.
inline constexpr int32_t kFLNoticeTimeout = 1000;

struct FLPollDevicesMessage : Message {
    FLPollDevicesMessage() : Message(kFLModuleId, kFLPollDevices) {}
};

struct FLFlashFilesChangedMessage : Message {
    explicit FLFlashFilesChangedMessage(uint16_t request_id)
        : Message(kFLModuleId, kFLFlashFilesChanged), RequestID(request_id) {}
    uint16_t RequestID;
};

struct FLNewDeviceReadyMessage : Message {
    FLNewDeviceReadyMessage(uint16_t request_id, uint16_t device_id)
        : Message(kFLModuleId, kFLNewDeviceReady), RequestID(request_id), DeviceID(device_id) {}
    uint16_t RequestID;
    uint16_t DeviceID;
};

struct FLDeviceRemovedMessage : Message {
    FLDeviceRemovedMessage(uint16_t request_id, uint16_t device_id)
        : Message(kFLModuleId, kFLDeviceRemoved), RequestID(request_id), DeviceID(device_id) {}
    uint16_t RequestID;
    uint16_t DeviceID;
};

struct FLCopyFileProgressMessage : Message {
    FLCopyFileProgressMessage(uint32_t file_handle, uint32_t bytes_copied, uint32_t total_bytes)
        : Message(kFLModuleId, kFLCopyFileProgress),
          FileHandle(file_handle),
          BytesCopied(bytes_copied),
          TotalBytes(total_bytes) {}
    uint32_t FileHandle;
    uint32_t BytesCopied;
    uint32_t TotalBytes;
};

// A prepared copy, queued for the programmer; it never crosses a link.
struct FLCopyFileJob : Message {
    FLCopyFileJob() : Message(kFLModuleId, kFLCopyFile) {}
    CountedPtr<FLInputStream> source;
    CountedPtr<FLOutputStream> destination;
    MessageAddress ProgressAddress;
    // The copy's file id.
    uint32_t FileHandle = 0;
};

}  // namespace qp
