// FLManager: the one file manager of the firmware. It holds the devices of its
// three slots, gives every file on them a file id from a counter that only
// grows, polls for media that come and go, and serves the file operations.
// Lock order: the device lock first, then the manager lock.
#pragma once

#include <cstdint>

#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/sync/event_flag_group.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/messaging/subscriber_table.h"
#include "control/storage/block_cache.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_status.h"
#include "control/storage/storage_device.h"

namespace qp {

inline constexpr int32_t kFLFileTableEntries = 30000;
// Rows of each subscriber table and of the open-write table.
inline constexpr int16_t kFLSubscribers = 10;

struct FLCopyFileJob;
struct FLWriteFileDataRequest;

// An entry is live while device slot and file slot index are both 0 or more;
// a free entry keeps a fresh file id, so that a stale file id never finds it.
struct FLFileTableEntry {
    [[nodiscard]] bool IsLive() const { return device_slot >= 0 && file_slot_index >= 0; }

    uint32_t file_id = kNoFileId;
    int16_t device_slot = -1;
    int16_t file_slot_index = -1;
    // 1 from OpenFileForWrite until the file is closed.
    uint8_t open_for_write = 0;
};

// Statuses of the file manager's own; device statuses pass through unchanged.
inline constexpr uint32_t kFLBadSlot = 1;            // device queries, format, rename device
inline constexpr uint32_t kFLNoDeviceCode = 2;       // GetDeviceCode
inline constexpr uint32_t kFLNoSuchFile = 1;         // GetFileStatus, GetFileStatusFromFileID
inline constexpr uint32_t kFLReadCannotOpen = 1;     // ReadFile
inline constexpr uint32_t kFLReadNothing = 4;        // ReadFile
inline constexpr uint32_t kFLWriteBadSlot = 4;       // OpenFileForWrite
inline constexpr uint32_t kFLFileTableFull = 6;      // OpenFileForWrite
inline constexpr uint32_t kFLWriteNoRoom = 1;        // OpenFileForWriteStream
inline constexpr uint32_t kFLEraseUnknownFile = 2;   // EraseFile
inline constexpr uint32_t kFLEraseOpenForWrite = 1;  // EraseFile
inline constexpr uint32_t kFLRenameUnknownFile = 2;  // RenameFile
inline constexpr uint32_t kFLNoOpenOutput = 1;       // WriteFileData, CloseFile
inline constexpr uint32_t kFLCopyNoTarget = 1;       // CopyFile: bad slot or not ready
inline constexpr uint32_t kFLCopyNotFormatted = 2;   // CopyFile
inline constexpr uint32_t kFLCopyNoSource = 3;       // CopyFile
inline constexpr uint32_t kFLCopyNoRoom = 4;         // CopyFile
inline constexpr uint32_t kFLCopyCannotCreate = 5;   // CopyFile

// A row of the open-write table: the stream of a file being written.
struct FLOpenWrite : SubscriberAttachment {
    CountedPtr<FLOutputStream> stream;
};

// A write whose reply the write flow control holds back.
struct FLPendingWriteReply : CountedListLinks<FLPendingWriteReply> {
    MessageAddress reply;
    uint32_t FileHandle = 0;
    // The held write, and its result once the programmer has executed it; until
    // then its reply answers that it was accepted (0).
    CountedPtr<Message> write;
    uint32_t result = 0;
};

// The write flow control answers writes at once while fewer than this many
// messages wait for the programmer.
inline constexpr uint16_t kFLWriteQueueAhead = 5;
// Messages of one other host that wait for the programmer at most. A writer
// that waits for each reply has one or two there; a host that sends without
// waiting gets kFLHostQueueFull for what goes beyond.
inline constexpr int32_t kFLProgrammerQueuePerHost = 32;
inline constexpr uint32_t kFLHostQueueFull = kResultMailboxFull;

class FLManager {
public:
    // Builds the cache and the devices of the three slots.
    FLManager();
    ~FLManager();
    FLManager(const FLManager&) = delete;
    FLManager& operator=(const FLManager&) = delete;

    // Drops devices whose medium changed, then detects and mounts.
    void Poll();
    // Detects and mounts the devices that are not ready; true when it told the
    // subscribers of new files.
    bool PollDevices();
    // Frees every entry of the slot (with fresh ids).
    void RemoveDeviceFiles(int16_t device_slot);
    // Gives every file of the slot an entry and a new file id.
    void AssignFileIds(int16_t device_slot);
    // The entry of a live file id, -1 when none.
    [[nodiscard]] int16_t FindFileId(uint32_t file_id, int16_t& device_slot, int16_t& index);
    [[nodiscard]] bool IsFileIdKnown(uint32_t file_id, int16_t& device_slot, int16_t& index);
    // The first free entry, -1 when the table is full.
    [[nodiscard]] int16_t FindFreeEntry();
    // A device's notice that one of its files is gone.
    void DropFile(uint32_t file_id);
    [[nodiscard]] bool IsOpenForWrite(uint32_t file_id);
    // True while the file has a row in the open-write table.
    [[nodiscard]] bool HasOpenOutputStream(uint32_t file_id);
    void SetOpenForWrite(uint32_t file_id, uint8_t mark);
    void SetPollingSuspended(uint8_t value);

    // The Flash task's mailbox; device polls are posted to it.
    void FLSetServerAddress(const MessageAddress& address);
    // Asks the network server of this host for host-removed notices to the
    // server address, then polls the devices.
    void Start();
    // Posts a device poll to the server; nothing while it has no address.
    void RequestPoll();
    // Appends to the programmer's queue and wakes the programmer.
    void QueueForProgrammer(CountedPtr<Message> message);
    // False when the host of a message from a link has its share of the
    // programmer's queue already; this host's own messages are always taken.
    [[nodiscard]] bool ProgrammerTakesFrom(const HostAddress& origin);
    // The programmer's next message; null when none waits.
    [[nodiscard]] CountedPtr<Message> TakeForProgrammer();
    // The write flow control when a write arrives: a file without an open
    // output stream is answered at once with 1 and nothing is queued; else the
    // write is queued and answered at once with 0, or, while five or more
    // messages wait for the programmer, its reply is held back.
    void QueueWrite(CountedPtr<FLWriteFileDataRequest> write);
    // After the programmer executed a message: a held write keeps its result,
    // and once at most five messages wait every held reply goes out, each with
    // the result of its own write (0 while that write still waits).
    void ReleaseWriteReplies(const Message& executed, uint32_t result);
    void NotifyFilesChanged();
    void NotifyNewDeviceReady(int16_t device_slot);
    void NotifyDeviceRemoved(int16_t device_slot);
    // A new subscriber is told at once when files have been announced.
    void SubscribeFilesChanged(uint16_t request_id, const MessageAddress& subscriber);
    void CancelFilesChanged(uint16_t request_id, const MessageAddress& subscriber);
    // A new subscriber is told at once of every ready device, in slot order.
    void SubscribeNewDevice(uint16_t request_id, const MessageAddress& subscriber);
    void CancelNewDevice(uint16_t request_id, const MessageAddress& subscriber);
    void SubscribeDeviceRemoved(uint16_t request_id, const MessageAddress& subscriber);
    void CancelDeviceRemoved(uint16_t request_id, const MessageAddress& subscriber);
    // A host left the network: its subscriptions go, and the files it was
    // writing are dropped (DropWriter) once the programmer has executed what
    // that host queued before.
    void RemoveHostSubscriptions(const HostAddress& host);
    // Erases every file whose open-write row is the host's: a file whose
    // writer went is cut, and no map.
    void DropWriter(const HostAddress& host);
    // The device of a slot; null for a bad or empty slot.
    [[nodiscard]] CountedPtr<StorageDevice> Device(int16_t device_slot);

    // Queries.
    [[nodiscard]] uint32_t GetNumDevices(uint16_t& count);
    [[nodiscard]] uint32_t GetDeviceStatus(int16_t device_slot, FLDeviceStatus& status);
    [[nodiscard]] uint32_t GetExtendedDeviceStatus(int16_t device_slot, FLExtendedDeviceStatus& status);
    [[nodiscard]] uint32_t GetDeviceName(int16_t device_slot, CellString& name);
    [[nodiscard]] uint32_t GetDeviceCode(int16_t device_slot, ByteBlock& code);
    [[nodiscard]] uint32_t GetDeviceFormat(int16_t device_slot, uint32_t& format);
    [[nodiscard]] uint32_t ValidateFileName(int16_t device_slot, const CellString& name);
    [[nodiscard]] uint32_t EnableDeviceWrite(int16_t device_slot, uint32_t value);
    [[nodiscard]] uint32_t GetNumFiles(uint16_t& count);
    // The files on the slot's device that no live entry lists: those its mount
    // could not take and those the full file table left out.
    [[nodiscard]] uint32_t GetUnlistedFiles(int16_t device_slot, uint32_t& count);
    // The n-th live entry in table order.
    [[nodiscard]] uint32_t GetFileStatus(int16_t n, FLFileStatus& status);
    [[nodiscard]] uint32_t GetFileStatusFromFileID(uint32_t file_id, FLFileStatus& status);
    [[nodiscard]] uint32_t ReadFile(uint32_t file_id, uint32_t offset, int32_t length, ByteBlock& data);
    // Creates a file on the slot's device; the new file id is used up even
    // when the creation fails.
    [[nodiscard]] uint32_t OpenFileForWrite(int16_t device_slot, const CellString& name, uint32_t date,
                                            uint16_t attributes, uint16_t type, uint32_t planned_size,
                                            uint32_t& file_id, uint16_t& index);
    // What a request to open a file for writing does: creates the file through
    // an output stream and keeps the stream in the open-write table under the
    // writer's address. A planned size beyond the device's free bytes is
    // refused with 1, and a full open-write table before the file is created.
    [[nodiscard]] uint32_t OpenFileForWriteStream(int16_t device_slot, const CellString& name, uint32_t date,
                                                  uint16_t attributes, uint16_t type, uint32_t planned_size,
                                                  const MessageAddress& writer, uint32_t& file_id);
    [[nodiscard]] uint32_t ReadWriteTest(int16_t device_slot);
    [[nodiscard]] uint32_t LoopbackTest(int16_t device_slot);

    // Writing operations.
    [[nodiscard]] uint32_t FormatDevice(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t FormatDeviceTarvane(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t RenameDevice(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t EraseFile(uint32_t file_id);
    [[nodiscard]] uint32_t RenameFile(uint32_t file_id, const CellString& name);
    // Appends the bytes to the file's open output stream.
    [[nodiscard]] uint32_t WriteFileData(uint32_t file_id, const ByteBlock& data);
    // Closes the file's output stream; answers its error state before the close.
    [[nodiscard]] uint32_t CloseFile(uint32_t file_id);
    // The open output stream writes its partial last unit and the length.
    void FlushFile(uint32_t file_id);
    // Prepares a copy of a file onto the device of another slot and queues it
    // for the programmer; answers the copy's file id.
    [[nodiscard]] uint32_t CopyFile(uint32_t source_file_id, int16_t device_slot, const MessageAddress& progress,
                                    uint32_t& file_id);
    // Copies a prepared job, posting its progress every 32768 bytes and at the end.
    void CopyFileStage(FLCopyFileJob& job);

    BlockCache cache;
    CountedPtr<StorageDevice> devices[kFLDeviceSlots];
    // GetSerialNumber at the last mount (0 for a device without identity).
    uint32_t serial_numbers[kFLDeviceSlots] = {};
    // Files of the device that the file table had no room for at its mount.
    uint32_t table_unlisted[kFLDeviceSlots] = {};
    FLFileTableEntry file_table[kFLFileTableEntries];
    uint32_t next_file_id = 0;
    MessageAddress server_address = kNullMessageAddress;
    // Bit 0 wakes the programmer.
    EventFlagGroup programmer_wakeup{1};
    MessageList programmer_queue;
    CountedList<FLPendingWriteReply> pending_write_replies;
    RecursiveLock manager_lock;
    SubscriberTable files_changed_subscribers{kFLSubscribers};
    SubscriberTable new_device_subscribers{kFLSubscribers};
    SubscriberTable device_removed_subscribers{kFLSubscribers};
    // Row id: the file's index on its device; attachment: FLOpenWrite. Under
    // the device lock.
    SubscriberTable open_write{kFLSubscribers};
    uint8_t polling_suspended = 0;
    uint8_t files_announced = 0;

private:
    // The slot's device when the slot is good and its device ready.
    [[nodiscard]] StorageDevice* ReadyDevice(int16_t device_slot);
    [[nodiscard]] int16_t FindFreeEntryFrom(int32_t start);
    // Frees every entry of the slot and its open-write rows, and empties the
    // cache when one was freed; true then.
    bool FreeDeviceEntries(int16_t device_slot);
    // Frees an entry, leaving a fresh file id in it.
    void FreeEntry(FLFileTableEntry& entry);
    // Fills the file status of a live entry.
    void FillFileStatus(const FLFileTableEntry& entry, FLFileStatus& status);
    [[nodiscard]] uint32_t FormatWith(int16_t device_slot, const CellString& volume_name, bool native);
    // The open-write row of a file, -1 when none.
    [[nodiscard]] int32_t FindOpenWrite(int16_t index, uint32_t file_id);
    [[nodiscard]] CountedPtr<FLOutputStream> OpenWriteStream(int32_t row);
    // The open output stream of a live file, null when none; with `take` its
    // row leaves the open-write table.
    [[nodiscard]] CountedPtr<FLOutputStream> WriteStreamOf(uint32_t file_id, bool take);
};

// The loaded file manager; null before FLManagerLoad and after FLManagerUnload.
[[nodiscard]] FLManager* TheFLManager();
// Builds the file manager as the control's load does, installs its block cache
// as the counted heap's eviction and puts the Flash and FlashProgrammer tasks
// into their rows of the task table.
void FLManagerLoad();
// Tears it down as the control's unload does.
void FLManagerUnload();

}  // namespace qp
