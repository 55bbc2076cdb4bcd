// The task launcher: the firmware's 14 named tasks, their start chain, the clock
// loop, and the start and stop of the whole firmware. A subsystem puts its task
// entry, its clock calls and its wake-up group in place before FirmwareStart;
// a row without an entry runs a stand-in that serves a mailbox until the stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/runtime/sync/event_flag_group.h"
#include "platform/sync/event.h"
#include "platform/window/window.h"

namespace qp {

enum TaskRow : int32_t {
    kComponentServerTask = 0,
    kRemoteComponentRegistrationTask = 1,
    kNetworkServerTask = 2,
    kResourceManagerTask = 3,
    kClockInterruptTask = 4,
    kFlashTask = 5,
    kFlashProgrammerTask = 6,
    kPlotterTask = 7,
    kPlotterDrawingTask = 8,
    kDatabaseTask = 9,
    kDatabaseDrawingTask = 10,
    kDataSearchTask = 11,
    kDataStorageTask = 12,
    kCompactionProcessTask = 13,
};
inline constexpr int32_t kTaskCount = 14;

// A task's body, called with 0; it returns only once the firmware stops.
using TaskEntry = int32_t (*)(int32_t parameter);

// Puts a subsystem's entry in the row; null brings the stand-in back. Takes
// effect at the next FirmwareStart.
void SetTaskEntry(int32_t row, TaskEntry entry);
// True when the row runs its subsystem's entry (or the built-in clock loop), not
// the stand-in.
[[nodiscard]] bool TaskHasEntry(int32_t row);

// The start event of rows 0, 1 and 2 (manual reset), null for the others. Each
// later task waits for the event of the nearest earlier row that has one. The
// component directory sets them: row 0's once its mailbox exists, row 1's once
// the remote registration task's address is published, row 2's once the network
// server has registered. The control waits for row 0's before it makes its own
// mailbox.
[[nodiscard]] platform::Event* TaskStartEvent(int32_t row);

// Calls that the clock loop and the start make into the links and the storage.
enum class FirmwareCall {
    SerialTimers,  // every clock round (at most every 10 ms)
    LinkTick,      // about every 100 ms, before the router's time-out tick
    DevicePoll,    // about every 2000 ms
    LinkEnable,    // once all tasks run
    kCount,
};
// Null removes the call.
void SetFirmwareCall(FirmwareCall which, void (*call)());

// The wake-up groups that the stop sets bit 0 of, in this order, so that tasks
// that wait on them rather than on a mailbox see the shutdown flag.
enum class WakeGroup { DataStore, MapDatabase, FileManager, Plotter, kCount };
// Null removes the group; the group must outlive every later stop.
void SetWakeGroup(WakeGroup which, EventFlagGroup* group);

// Starts the 14 task threads on an empty router (the first task's mailbox is
// slot 0, generation 0; a mailbox made before the start loses its address) and
// returns once every one has passed its start wait. The firmware's own files
// belong to the program at `program_path` (control_files.h). Does nothing
// while the firmware runs.
void FirmwareStart(std::string_view program_path);
// Sets the shutdown flag, wakes every mailbox and wake-up group, and returns once
// every task has returned and its thread is joined. Does nothing unless the
// firmware runs. The firmware can be started again afterwards.
void FirmwareStop();

// The program path without the extension of its file name: a dot in a folder
// name is kept.
[[nodiscard]] std::string EmulatorBaseName(std::string_view program_path);
// The data store's record log and the flash card image: the place that
// FirmwareStart took for them (control_files.h), plus ".dat" and ".fl0".
[[nodiscard]] std::string DataStoreFileName();
[[nodiscard]] std::string FlashImageFileName();

// A hidden window of the class "BUTTON" titled with the name.
[[nodiscard]] platform::WindowHandle CreateTaskWindow(std::string_view name);

// The entry of row 4.
int32_t ClockInterruptTask(int32_t parameter);
// Polls the tick count every 100 ms: serial timers, link and time-out ticks,
// device polls. Returns 10 once the shutdown flag is set.
int32_t ClockLoop();

struct WindowsVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
};
// Platform 2 for the family whose card reader goes through a port driver; both
// outs are left as they were when the system does not answer.
void GetWindowsVersion(uint32_t& platform_id, WindowsVersion& version);

}  // namespace qp
