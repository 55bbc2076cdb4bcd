// The file manager's messages (module 8), declared once in two tables from
// which everything about them is made: their classes with fields in wire order,
// their codecs and codec-table row (fl_codecs.cpp), the way the Flash and
// FlashProgrammer tasks serve them (flash_task.cpp, flash_programmer_task.cpp)
// and the client calls (fl_client.cpp).
//
// A field list is a parenthesised list of (kind, name) pairs, of the shared
// kinds (field_kinds.h) and the file manager's own (fl_codecs.h). The serving
// and client columns are read where the messages are served and sent:
//   serving  kNone: not served (notices, progress); kFlash: executed at once on
//            the Flash task, which answers a request itself; kProgrammer:
//            queued for FlashProgrammer, which answers a request itself;
//            kWriteFlow: checked on Flash, executed on FlashProgrammer, answered
//            by the write flow control.
//   call     how the file manager executes it: FLCall<operation> passes the
//            message's fields, then the reply's result fields, to an FLManager
//            operation; the other calls are in fl_bindings.h.
//   client   the ClientPath of the call (message_catalogue.h): kNone: no
//            client call; kLocal: FLClient calls the operation directly when
//            the file manager is on this host, else it sends the message
//            (requests wait 1000 ms); kMessage: always the message, 1000 ms;
//            kUnlimited: always the message, waiting without limit
//            (FLProgrammerClient).
#pragma once

#include <cstdint>
#include <tuple>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_codecs.h"

// One-way messages, notices and replies, ids 0 to 36 in order.
//   ONE_WAY(id, name, serving, call, client, fields): the class FL<name>Message
//   REPLY(id, name, fields): FL<name>Reply, the reply of FL<name>Request; its
//   fields, then the u32 Status
#define QP_FL_ONE_WAY(ONE_WAY, REPLY)                                                                               \
    ONE_WAY(0, PollDevices, kFlash, FLCall<&FLManager::Poll>, kNone, ())                                            \
    REPLY(1, GetNumDevices, ((WireU16, NumDevices)))                                                                \
    REPLY(2, GetDeviceStatus, ((FLDeviceStatusRecord, DeviceStatus)))                                               \
    REPLY(3, GetDeviceName, ((WireText, DeviceName)))                                                               \
    REPLY(4, FormatDevice, ())                                                                                      \
    REPLY(5, ReadFile, ((FLPacket, Data)))                                                                          \
    REPLY(6, GetNumFiles, ((WireU16, NumFiles)))                                                                    \
    REPLY(7, GetFileStatus, ((FLFileStatusRecord, FileStatus)))                                                     \
    REPLY(8, GetFileStatusFromFileID, ((FLFileStatusRecord, FileStatus)))                                           \
    REPLY(9, EraseFile, ())                                                                                         \
    REPLY(10, OpenFileForWrite, ((FLHandle, FileHandle)))                                                           \
    REPLY(11, WriteFileData, ((FLHandle, FileHandle)))                                                              \
    REPLY(12, CloseFile, ((FLHandle, FileHandle)))                                                                  \
    ONE_WAY(13, FlashFilesChanged, kNone, FLNoCall, kNone, ((WireU16, RequestID)))                                  \
    ONE_WAY(14, RequestFlashFilesChangeUpdate, kFlash, FLCall<&FLManager::SubscribeFilesChanged>, kLocal,           \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    ONE_WAY(15, CancelFlashFilesChangeUpdate, kFlash, FLCall<&FLManager::CancelFilesChanged>, kLocal,               \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    REPLY(16, FlashDeviceReadWriteTest, ())                                                                         \
    REPLY(17, FlashDeviceLoopbackTest, ())                                                                          \
    ONE_WAY(18, NewDeviceReady, kNone, FLNoCall, kNone, ((WireU16, RequestID), (WireU16, DeviceID)))                \
    ONE_WAY(19, RequestNewDeviceReadyUpdate, kFlash, FLCall<&FLManager::SubscribeNewDevice>, kLocal,                \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    ONE_WAY(20, CancelNewDeviceReadyUpdate, kFlash, FLCall<&FLManager::CancelNewDevice>, kLocal,                    \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    ONE_WAY(21, DeviceRemoved, kNone, FLNoCall, kNone, ((WireU16, RequestID), (WireU16, DeviceID)))                 \
    ONE_WAY(22, RequestDeviceRemovedUpdate, kFlash, FLCall<&FLManager::SubscribeDeviceRemoved>, kLocal,             \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    ONE_WAY(23, CancelDeviceRemovedUpdate, kFlash, FLCall<&FLManager::CancelDeviceRemoved>, kLocal,                 \
            ((WireU16, RequestID), (WireAddress, Subscriber)))                                                      \
    REPLY(24, RenameFile, ())                                                                                       \
    REPLY(25, RenameDevice, ())                                                                                     \
    ONE_WAY(26, SuspendDevicePolling, kFlash, FLCall<&FLManager::SetPollingSuspended>, kLocal, ((WireU8, Suspend))) \
    REPLY(27, CopyFile, ((FLCopyHandle, FileHandle)))                                                               \
    ONE_WAY(28, CopyFileProgress, kNone, FLNoCall, kNone,                                                           \
            ((FLHandle, FileHandle), (WireU32, BytesCopied), (WireU32, TotalBytes)))                                \
    REPLY(29, GetExtendedDeviceStatus, ((FLExtendedDeviceStatusRecord, DeviceStatus)))                              \
    REPLY(30, FormatDeviceTarvane, ())                                                                              \
    ONE_WAY(31, FlushFile, kProgrammer, FLCall<&FLManager::FlushFile>, kMessage, ((FLHandle, FileHandle)))          \
    REPLY(32, ValidateFileName, ())                                                                                 \
    REPLY(33, GetDeviceCode, ((WireBytes, DeviceCode)))                                                             \
    REPLY(34, GetDeviceFormat, ((WireU32, DeviceFormat)))                                                           \
    REPLY(35, EnableDeviceWrite, ())                                                                                \
    REPLY(36, GetUnlistedFiles, ((WireU32, NumFiles)))

// Requests, ids 10000 to 10023 in order.
//   REQUEST(id, name, serving, call, client, fields): the class FL<name>Request,
//   answered with FL<name>Reply
#define QP_FL_REQUESTS(REQUEST)                                                                                        \
    REQUEST(10000, GetNumDevices, kFlash, FLCall<&FLManager::GetNumDevices>, kLocal, ())                               \
    REQUEST(10001, GetDeviceStatus, kFlash, FLCall<&FLManager::GetDeviceStatus>, kLocal, ((WireU16, DeviceID)))        \
    REQUEST(10002, GetDeviceName, kFlash, FLCall<&FLManager::GetDeviceName>, kLocal, ((WireU16, DeviceID)))            \
    REQUEST(10003, FormatDevice, kProgrammer, FLCall<&FLManager::FormatDevice>, kUnlimited,                            \
            ((WireU16, DeviceID), (WireText, NewDeviceName)))                                                          \
    REQUEST(10004, ReadFile, kFlash, FLCall<&FLManager::ReadFile>, kLocal,                                             \
            ((FLHandle, FileHandle), (WireU32, FilePosition), (WireU32, NumBytes)))                                    \
    REQUEST(10005, GetNumFiles, kFlash, FLCall<&FLManager::GetNumFiles>, kLocal, ())                                   \
    REQUEST(10006, GetFileStatus, kFlash, FLCall<&FLManager::GetFileStatus>, kLocal, ((WireU16, FileIndex)))           \
    REQUEST(10007, GetFileStatusFromFileID, kFlash, FLCall<&FLManager::GetFileStatusFromFileID>, kLocal,               \
            ((FLHandle, FileHandle)))                                                                                  \
    REQUEST(10008, EraseFile, kProgrammer, FLCall<&FLManager::EraseFile>, kUnlimited, ((FLHandle, FileHandle)))        \
    REQUEST(10009, OpenFileForWrite, kFlash, FLOpenForWriteCall, kMessage,                                             \
            ((WireU16, DeviceNumber), (WireU32, FileSize), (WireText, FileName), (WireU32, ModifiedDate),              \
             (WireU16, Attributes), (FLType16, Type)))                                                                 \
    REQUEST(10010, WriteFileData, kWriteFlow, FLCall<&FLManager::WriteFileData>, kUnlimited,                           \
            ((FLHandle, FileHandle), (FLPacket, PacketData)))                                                          \
    REQUEST(10011, CloseFile, kProgrammer, FLCloseFileCall, kUnlimited, ((FLHandle, FileHandle)))                      \
    REQUEST(10012, FlashDeviceReadWriteTest, kFlash, FLCall<&FLManager::ReadWriteTest>, kLocal, ((WireU16, DeviceID))) \
    REQUEST(10013, FlashDeviceLoopbackTest, kFlash, FLCall<&FLManager::LoopbackTest>, kLocal, ((WireU16, DeviceID)))   \
    REQUEST(10014, RenameFile, kProgrammer, FLCall<&FLManager::RenameFile>, kUnlimited,                                \
            ((FLHandle, FileHandle), (WireText, NewFileName)))                                                         \
    REQUEST(10015, RenameDevice, kProgrammer, FLCall<&FLManager::RenameDevice>, kUnlimited,                            \
            ((WireU16, DeviceID), (WireText, NewDeviceName)))                                                          \
    REQUEST(10016, CopyFile, kFlash, FLCall<&FLManager::CopyFile>, kLocal,                                             \
            ((FLHandle, FileHandle), (WireU16, DeviceID), (WireAddress, ProgressAddress)))                             \
    REQUEST(10017, GetExtendedDeviceStatus, kFlash, FLCall<&FLManager::GetExtendedDeviceStatus>, kLocal,               \
            ((WireU16, DeviceNumber)))                                                                                 \
    REQUEST(10018, FormatDeviceTarvane, kProgrammer, FLCall<&FLManager::FormatDeviceTarvane>, kUnlimited,              \
            ((WireU16, DeviceID), (WireText, NewDeviceName)))                                                          \
    REQUEST(10019, ValidateFileName, kFlash, FLCall<&FLManager::ValidateFileName>, kLocal,                             \
            ((WireU16, DeviceID), (WireText, FileName)))                                                               \
    REQUEST(10020, GetDeviceCode, kFlash, FLCall<&FLManager::GetDeviceCode>, kLocal, ((WireU16, DeviceID)))            \
    REQUEST(10021, GetDeviceFormat, kFlash, FLCall<&FLManager::GetDeviceFormat>, kLocal, ((WireU16, DeviceID)))        \
    REQUEST(10022, EnableDeviceWrite, kFlash, FLCall<&FLManager::EnableDeviceWrite>, kLocal,                           \
            ((WireU16, DeviceID), (WireU32, WriteEnableValue)))                                                        \
    REQUEST(10023, GetUnlistedFiles, kFlash, FLCall<&FLManager::GetUnlistedFiles>, kLocal, ((WireU16, DeviceID)))

// The classes of each row, from the shared generators of message_catalogue.h.
#define QP_FL_DECLARE_ONE_WAY(id, name, serving, call, client, fields) \
    QP_CATALOGUE_MESSAGE(FL##name##Message, kFLModule, id, fields)
#define QP_FL_DECLARE_REPLY(id, name, fields) QP_CATALOGUE_STATUS_REPLY(FL##name##Reply, kFLModule, id, fields)
#define QP_FL_DECLARE_REQUEST(id, name, serving, call, client, fields) \
    QP_CATALOGUE_REQUEST(FL##name##Request, kFLModule, id, FL##name##Reply, fields)

namespace qp {

QP_DECLARE_CODEC_ROW(kFLModule);

QP_FL_ONE_WAY(QP_FL_DECLARE_ONE_WAY, QP_FL_DECLARE_REPLY)
QP_FL_REQUESTS(QP_FL_DECLARE_REQUEST)

// A prepared copy that the Flash task queues for the programmer under the id of
// FLCopyFile; it never crosses a link.
struct FLCopyFileJob : Message {
    FLCopyFileJob() : Message(kFLModule, FLCopyFileRequest::kId) {}
    CountedPtr<FLInputStream> source;
    CountedPtr<FLOutputStream> destination;
    MessageAddress ProgressAddress;
    // The copy's file id.
    uint32_t FileHandle = 0;
};

// The files that a host which left the network was writing, queued for the
// programmer behind that host's writes; it never crosses a link.
struct FLDropWriterJob : Message {
    FLDropWriterJob() : Message(kFLModule, FLCloseFileRequest::kId) {}
    HostAddress writer;
};

}  // namespace qp
