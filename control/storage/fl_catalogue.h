// The file manager's messages (module 8), declared once in two tables from
// which everything about them is made: their classes with fields in wire order,
// their codecs and codec-table row (fl_codecs.cpp), the way the Flash and
// FlashProgrammer tasks serve them (flash_task.cpp, flash_programmer_task.cpp)
// and the client calls (fl_client.cpp).
//
// A field list is a parenthesised list of (kind, name) pairs; the kinds are in
// fl_codecs.h. The serving and client columns are read where the messages are
// served and sent:
//   serving  kNone: not served (notices, progress); kFlash: executed at once on
//            the Flash task, which answers a request itself; kProgrammer:
//            queued for FlashProgrammer, which answers a request itself;
//            kWriteFlow: checked on Flash, executed on FlashProgrammer, answered
//            by the write flow control.
//   call     how the file manager executes it: FLCall<operation> passes the
//            message's fields, then the reply's result fields, to an FLManager
//            operation; the other calls are in fl_bindings.h.
//   client   kNone: no client call; kLocal: FLClient calls the operation
//            directly when the file manager is on this host, else it sends the
//            message (requests wait 1000 ms); kMessage: always the message, 1000
//            ms; kUnlimited: always the message, waiting without limit
//            (FLProgrammerClient).
#pragma once

#include <cstdint>
#include <tuple>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_codecs.h"

// One-way messages, notices and replies, ids 0 to 35 in order.
//   ONE_WAY(id, name, serving, call, client, fields): the class FL<name>Message
//   REPLY(id, name, fields): FL<name>Reply, the reply of FL<name>Request; its
//   fields, then the u32 Status
#define QP_FL_ONE_WAY(ONE_WAY, REPLY)                                                                             \
    ONE_WAY(0, PollDevices, kFlash, FLCall<&FLManager::Poll>, kNone, ())                                          \
    REPLY(1, GetNumDevices, ((FLU16, NumDevices)))                                                                \
    REPLY(2, GetDeviceStatus, ((FLDeviceStatusRecord, DeviceStatus)))                                             \
    REPLY(3, GetDeviceName, ((FLText, DeviceName)))                                                               \
    REPLY(4, FormatDevice, ())                                                                                    \
    REPLY(5, ReadFile, ((FLPacket, Data)))                                                                        \
    REPLY(6, GetNumFiles, ((FLU16, NumFiles)))                                                                    \
    REPLY(7, GetFileStatus, ((FLFileStatusRecord, FileStatus)))                                                   \
    REPLY(8, GetFileStatusFromFileID, ((FLFileStatusRecord, FileStatus)))                                         \
    REPLY(9, EraseFile, ())                                                                                       \
    REPLY(10, OpenFileForWrite, ((FLHandle, FileHandle)))                                                         \
    REPLY(11, WriteFileData, ((FLHandle, FileHandle)))                                                            \
    REPLY(12, CloseFile, ((FLHandle, FileHandle)))                                                                \
    ONE_WAY(13, FlashFilesChanged, kNone, FLNoCall, kNone, ((FLU16, RequestID)))                                  \
    ONE_WAY(14, RequestFlashFilesChangeUpdate, kFlash, FLCall<&FLManager::SubscribeFilesChanged>, kLocal,         \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    ONE_WAY(15, CancelFlashFilesChangeUpdate, kFlash, FLCall<&FLManager::CancelFilesChanged>, kLocal,             \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    REPLY(16, FlashDeviceReadWriteTest, ())                                                                       \
    REPLY(17, FlashDeviceLoopbackTest, ())                                                                        \
    ONE_WAY(18, NewDeviceReady, kNone, FLNoCall, kNone, ((FLU16, RequestID), (FLU16, DeviceID)))                  \
    ONE_WAY(19, RequestNewDeviceReadyUpdate, kFlash, FLCall<&FLManager::SubscribeNewDevice>, kLocal,              \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    ONE_WAY(20, CancelNewDeviceReadyUpdate, kFlash, FLCall<&FLManager::CancelNewDevice>, kLocal,                  \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    ONE_WAY(21, DeviceRemoved, kNone, FLNoCall, kNone, ((FLU16, RequestID), (FLU16, DeviceID)))                   \
    ONE_WAY(22, RequestDeviceRemovedUpdate, kFlash, FLCall<&FLManager::SubscribeDeviceRemoved>, kLocal,           \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    ONE_WAY(23, CancelDeviceRemovedUpdate, kFlash, FLCall<&FLManager::CancelDeviceRemoved>, kLocal,               \
            ((FLU16, RequestID), (FLAddress, Subscriber)))                                                        \
    REPLY(24, RenameFile, ())                                                                                     \
    REPLY(25, RenameDevice, ())                                                                                   \
    ONE_WAY(26, SuspendDevicePolling, kFlash, FLCall<&FLManager::SetPollingSuspended>, kLocal, ((FLU8, Suspend))) \
    REPLY(27, CopyFile, ((FLCopyHandle, FileHandle)))                                                             \
    ONE_WAY(28, CopyFileProgress, kNone, FLNoCall, kNone,                                                         \
            ((FLHandle, FileHandle), (FLU32, BytesCopied), (FLU32, TotalBytes)))                                  \
    REPLY(29, GetExtendedDeviceStatus, ((FLExtendedDeviceStatusRecord, DeviceStatus)))                            \
    REPLY(30, FormatDeviceTarvane, ())                                                                            \
    ONE_WAY(31, FlushFile, kProgrammer, FLCall<&FLManager::FlushFile>, kMessage, ((FLHandle, FileHandle)))        \
    REPLY(32, ValidateFileName, ())                                                                               \
    REPLY(33, GetDeviceCode, ((FLBlock, DeviceCode)))                                                             \
    REPLY(34, GetDeviceFormat, ((FLU32, DeviceFormat)))                                                           \
    REPLY(35, EnableDeviceWrite, ())

// Requests, ids 10000 to 10022 in order.
//   REQUEST(id, name, serving, call, client, fields): the class FL<name>Request,
//   answered with FL<name>Reply
#define QP_FL_REQUESTS(REQUEST)                                                                                        \
    REQUEST(10000, GetNumDevices, kFlash, FLCall<&FLManager::GetNumDevices>, kLocal, ())                               \
    REQUEST(10001, GetDeviceStatus, kFlash, FLCall<&FLManager::GetDeviceStatus>, kLocal, ((FLU16, DeviceID)))          \
    REQUEST(10002, GetDeviceName, kFlash, FLCall<&FLManager::GetDeviceName>, kLocal, ((FLU16, DeviceID)))              \
    REQUEST(10003, FormatDevice, kProgrammer, FLCall<&FLManager::FormatDevice>, kUnlimited,                            \
            ((FLU16, DeviceID), (FLText, NewDeviceName)))                                                              \
    REQUEST(10004, ReadFile, kFlash, FLCall<&FLManager::ReadFile>, kLocal,                                             \
            ((FLHandle, FileHandle), (FLU32, FilePosition), (FLU32, NumBytes)))                                        \
    REQUEST(10005, GetNumFiles, kFlash, FLCall<&FLManager::GetNumFiles>, kLocal, ())                                   \
    REQUEST(10006, GetFileStatus, kFlash, FLCall<&FLManager::GetFileStatus>, kLocal, ((FLU16, FileIndex)))             \
    REQUEST(10007, GetFileStatusFromFileID, kFlash, FLCall<&FLManager::GetFileStatusFromFileID>, kLocal,               \
            ((FLHandle, FileHandle)))                                                                                  \
    REQUEST(10008, EraseFile, kProgrammer, FLCall<&FLManager::EraseFile>, kUnlimited, ((FLHandle, FileHandle)))        \
    REQUEST(10009, OpenFileForWrite, kFlash, FLOpenForWriteCall, kMessage,                                             \
            ((FLU16, DeviceNumber), (FLU32, FileSize), (FLText, FileName), (FLU32, ModifiedDate), (FLU16, Attributes), \
             (FLType16, Type)))                                                                                        \
    REQUEST(10010, WriteFileData, kWriteFlow, FLCall<&FLManager::WriteFileData>, kUnlimited,                           \
            ((FLHandle, FileHandle), (FLPacket, PacketData)))                                                          \
    REQUEST(10011, CloseFile, kProgrammer, FLCloseFileCall, kUnlimited, ((FLHandle, FileHandle)))                      \
    REQUEST(10012, FlashDeviceReadWriteTest, kFlash, FLCall<&FLManager::ReadWriteTest>, kLocal, ((FLU16, DeviceID)))   \
    REQUEST(10013, FlashDeviceLoopbackTest, kFlash, FLCall<&FLManager::LoopbackTest>, kLocal, ((FLU16, DeviceID)))     \
    REQUEST(10014, RenameFile, kProgrammer, FLCall<&FLManager::RenameFile>, kUnlimited,                                \
            ((FLHandle, FileHandle), (FLText, NewFileName)))                                                           \
    REQUEST(10015, RenameDevice, kProgrammer, FLCall<&FLManager::RenameDevice>, kUnlimited,                            \
            ((FLU16, DeviceID), (FLText, NewDeviceName)))                                                              \
    REQUEST(10016, CopyFile, kFlash, FLCall<&FLManager::CopyFile>, kLocal,                                             \
            ((FLHandle, FileHandle), (FLU16, DeviceID), (FLAddress, ProgressAddress)))                                 \
    REQUEST(10017, GetExtendedDeviceStatus, kFlash, FLCall<&FLManager::GetExtendedDeviceStatus>, kLocal,               \
            ((FLU16, DeviceNumber)))                                                                                   \
    REQUEST(10018, FormatDeviceTarvane, kProgrammer, FLCall<&FLManager::FormatDeviceTarvane>, kUnlimited,              \
            ((FLU16, DeviceID), (FLText, NewDeviceName)))                                                              \
    REQUEST(10019, ValidateFileName, kFlash, FLCall<&FLManager::ValidateFileName>, kLocal,                             \
            ((FLU16, DeviceID), (FLText, FileName)))                                                                   \
    REQUEST(10020, GetDeviceCode, kFlash, FLCall<&FLManager::GetDeviceCode>, kLocal, ((FLU16, DeviceID)))              \
    REQUEST(10021, GetDeviceFormat, kFlash, FLCall<&FLManager::GetDeviceFormat>, kLocal, ((FLU16, DeviceID)))          \
    REQUEST(10022, EnableDeviceWrite, kFlash, FLCall<&FLManager::EnableDeviceWrite>, kLocal,                           \
            ((FLU16, DeviceID), (FLU32, WriteEnableValue)))

// Applies macro to every (kind, name) pair of a field list, one after the
// other or separated by commas.
#define QP_FL_EACH(macro, fields) QP_FL_EACH_LIST(macro, QP_FL_UNPAREN fields)
#define QP_FL_EACH_COMMA(macro, fields) QP_FL_EACH_COMMA_LIST(macro, QP_FL_UNPAREN fields)
#define QP_FL_UNPAREN(...) __VA_ARGS__
#define QP_FL_PARENS ()
#define QP_FL_EXPAND(...) QP_FL_EXPAND3(QP_FL_EXPAND3(QP_FL_EXPAND3(__VA_ARGS__)))
#define QP_FL_EXPAND3(...) QP_FL_EXPAND2(QP_FL_EXPAND2(QP_FL_EXPAND2(__VA_ARGS__)))
#define QP_FL_EXPAND2(...) QP_FL_EXPAND1(QP_FL_EXPAND1(QP_FL_EXPAND1(__VA_ARGS__)))
#define QP_FL_EXPAND1(...) __VA_ARGS__
#define QP_FL_EACH_LIST(macro, ...) __VA_OPT__(QP_FL_EXPAND(QP_FL_EACH_STEP(macro, __VA_ARGS__)))
#define QP_FL_EACH_STEP(macro, field, ...) macro field __VA_OPT__(QP_FL_EACH_AGAIN QP_FL_PARENS(macro, __VA_ARGS__))
#define QP_FL_EACH_AGAIN() QP_FL_EACH_STEP
#define QP_FL_EACH_COMMA_LIST(macro, ...) __VA_OPT__(QP_FL_EXPAND(QP_FL_EACH_COMMA_STEP(macro, __VA_ARGS__)))
#define QP_FL_EACH_COMMA_STEP(macro, field, ...) \
    macro field __VA_OPT__(, QP_FL_EACH_COMMA_AGAIN QP_FL_PARENS(macro, __VA_ARGS__))
#define QP_FL_EACH_COMMA_AGAIN() QP_FL_EACH_COMMA_STEP
// Drops the first element of a list whose elements each begin with a comma.
#define QP_FL_DROP_FIRST(...) QP_FL_DROP_FIRST_LIST(__VA_ARGS__)
#define QP_FL_DROP_FIRST_LIST(first, ...) __VA_ARGS__

#define QP_FL_MEMBER(kind, name) typename kind::type name{};
#define QP_FL_WIRE(kind, name) f(FLAs<kind>(m.name));
#define QP_FL_KIND(kind, name) kind
#define QP_FL_NAME(kind, name) name

// The body of a message class: its fields as members, as kinds and as
// references, in wire order.
#define QP_FL_CLASS_BODY(fields, ...)                               \
    QP_FL_EACH(QP_FL_MEMBER, fields)                                \
    __VA_ARGS__                                                     \
    using Kinds = std::tuple<QP_FL_EACH_COMMA(QP_FL_KIND, fields)>; \
    auto Tie() {                                                    \
        return std::tie(QP_FL_EACH_COMMA(QP_FL_NAME, fields));      \
    }

#define QP_FL_DECLARE_ONE_WAY(id, name, serving, call, client, fields) \
    struct FL##name##Message : ModuleMessage<kFLModule, id> {          \
        QP_FL_CLASS_BODY(fields)                                       \
        static void Fields(auto& f, auto& m) {                         \
            (void)f;                                                   \
            (void)m;                                                   \
            QP_FL_EACH(QP_FL_WIRE, fields)                             \
        }                                                              \
    };
#define QP_FL_DECLARE_REPLY(id, name, fields)               \
    struct FL##name##Reply : ModuleMessage<kFLModule, id> { \
        QP_FL_CLASS_BODY(fields, uint32_t Status = 0;)      \
        static void Fields(auto& f, auto& m) {              \
            QP_FL_EACH(QP_FL_WIRE, fields)                  \
            f(FLAs<FLU32>(m.Status));                       \
        }                                                   \
    };
#define QP_FL_DECLARE_REQUEST(id, name, serving, call, client, fields) \
    struct FL##name##Request : ModuleMessage<kFLModule, id> {          \
        using Reply = FL##name##Reply;                                 \
        QP_FL_CLASS_BODY(fields)                                       \
        static void Fields(auto& f, auto& m) {                         \
            (void)f;                                                   \
            (void)m;                                                   \
            QP_FL_EACH(QP_FL_WIRE, fields)                             \
        }                                                              \
    };

namespace qp {

QP_DECLARE_CODEC_ROW(kFLModule);

QP_FL_ONE_WAY(QP_FL_DECLARE_ONE_WAY, QP_FL_DECLARE_REPLY)
QP_FL_REQUESTS(QP_FL_DECLARE_REQUEST)

// Notices, progress and replies are posted with this time-out; the result of
// the post is not looked at.
inline constexpr int32_t kFLNoticeTimeout = 1000;

// Posts a new message of the class with its fields in table order.
template <typename Posted, typename... Fields>
void FLPost(const MessageAddress& destination, const Fields&... fields) {
    CountedPtr<Posted> message = CountedNew<Posted>();
    message->Tie() = std::forward_as_tuple(fields...);
    (void)MessagePost(destination, message, kFLNoticeTimeout);
}

// Posts a new reply of the class with its result fields in table order.
template <typename Reply, typename... Fields>
void FLPostReply(const MessageAddress& destination, uint32_t status, const Fields&... fields) {
    CountedPtr<Reply> reply = CountedNew<Reply>();
    reply->Tie() = std::forward_as_tuple(fields...);
    reply->Status = status;
    (void)MessagePost(destination, reply, kFLNoticeTimeout);
}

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

}  // namespace qp
