// The task table, the start chain, the clock loop, and the firmware's start and
// stop. Every task thread is joined at the stop, so the firmware can be started
// again in the same process.
#include "control/runtime/messaging/task_launcher.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/control_files.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"
#include "platform/window/process_info.h"

namespace qp {
namespace {

// Serves a mailbox until the stop: requests are answered with 10000, as a
// module without a server answers, and everything else is dropped. Rows with a
// start event set it once the mailbox exists, so that the start chain goes on.
template <int32_t Row>
int32_t StandInTask(int32_t) {
    Mailbox mailbox;
    if (platform::Event* started = TaskStartEvent(Row)) {
        started->Set();
    }
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        if (ServingEnds(result)) {
            return 0;
        }
        CountedPtr<Message> message;
        if (result != 0 || MailboxTake(mailbox, message) != 0 || !message->IsRequest()) {
            continue;
        }
        if (const auto* request = dynamic_cast<const RequestMessage*>(message.Get())) {
            (void)MessagePost(request->reply, CountedNew<KernelResultMessage>(kResultNoSuchMailbox), 1000);
        }
    }
}

struct TaskTableRow {
    TaskEntry stand_in;
    bool has_start_event;
    int16_t priority;
    const char* name;
};

constexpr std::array<TaskTableRow, kTaskCount> kTaskTable{{
    {StandInTask<0>, true, platform::kPriorityNormal, "ComponentServer"},
    {StandInTask<1>, true, platform::kPriorityNormal, "RemoteComponentRegistration"},
    {StandInTask<2>, true, platform::kPriorityNormal, "NetworkServer"},
    {StandInTask<3>, false, platform::kPriorityNormal, "ResourceManager"},
    {ClockInterruptTask, false, platform::kPriorityTimeCritical, "ClockInterrupt"},
    {StandInTask<5>, false, platform::kPriorityNormal, "Flash"},
    {StandInTask<6>, false, platform::kPriorityNormal, "FlashProgrammer"},
    {StandInTask<7>, false, platform::kPriorityNormal, "Plotter"},
    {StandInTask<8>, false, platform::kPriorityNormal, "PlotterDrawing"},
    {StandInTask<9>, false, platform::kPriorityNormal, "Database"},
    {StandInTask<10>, false, platform::kPriorityNormal, "DatabaseDrawing"},
    {StandInTask<11>, false, platform::kPriorityLowest, "DataSearch"},
    {StandInTask<12>, false, platform::kPriorityNormal, "DataStorage"},
    {StandInTask<13>, false, platform::kPriorityNormal, "CompactionProcess"},
}};

constexpr uint32_t kAllTaskBits = (1u << kTaskCount) - 1;

// The launcher's process-wide state, in one place.
struct Launcher {
    std::array<std::atomic<TaskEntry>, kTaskCount> entries{};
    std::array<platform::Event, 3> start_events{platform::Event(platform::EventReset::Manual),
                                                platform::Event(platform::EventReset::Manual),
                                                platform::Event(platform::EventReset::Manual)};
    std::array<std::atomic<void (*)()>, static_cast<size_t>(FirmwareCall::kCount)> calls{};
    std::array<std::atomic<EventFlagGroup*>, static_cast<size_t>(WakeGroup::kCount)> wake_groups{};
    EventFlagGroup all_started{kAllTaskBits};
    std::array<platform::Thread, kTaskCount> threads;
    // One per row, made by each task thread; kept until the stop.
    std::array<platform::WindowHandle, kTaskCount> windows{};
    ControlFilesPlace files;
    std::string data_store_file;
    std::string flash_image_file;
    bool running = false;
};

// Never destroyed: a process that ends without stopping the firmware must not
// wait at its exit for task threads that only the stop ends.
Launcher& L() {
    static Launcher* const launcher = new Launcher;
    return *launcher;
}

void Call(FirmwareCall which) {
    if (void (*call)() = L().calls[static_cast<size_t>(which)].load(std::memory_order_acquire)) {
        call();
    }
}

void TaskThreadProc(int32_t row) {
    Launcher& l = L();
    for (int32_t earlier = row - 1; earlier >= 0; --earlier) {
        if (platform::Event* started = TaskStartEvent(earlier)) {
            (void)started->Wait();
            break;
        }
    }
    l.windows[static_cast<size_t>(row)] = CreateTaskWindow(kTaskTable[static_cast<size_t>(row)].name);
    EventFlagGroupSet(l.all_started, 1u << row);
    TaskEntry entry = l.entries[static_cast<size_t>(row)].load(std::memory_order_acquire);
    (void)(entry != nullptr ? entry : kTaskTable[static_cast<size_t>(row)].stand_in)(0);
}

}  // namespace

void SetTaskEntry(int32_t row, TaskEntry entry) {
    if (row >= 0 && row < kTaskCount) {
        L().entries[static_cast<size_t>(row)].store(entry, std::memory_order_release);
    }
}

bool TaskHasEntry(int32_t row) {
    return row >= 0 && row < kTaskCount &&
           (row == kClockInterruptTask || L().entries[static_cast<size_t>(row)].load(std::memory_order_acquire) != nullptr);
}

platform::Event* TaskStartEvent(int32_t row) {
    if (row < 0 || row >= kTaskCount || !kTaskTable[static_cast<size_t>(row)].has_start_event) {
        return nullptr;
    }
    return &L().start_events[static_cast<size_t>(row)];
}

void SetFirmwareCall(FirmwareCall which, void (*call)()) {
    L().calls[static_cast<size_t>(which)].store(call, std::memory_order_release);
}

void SetWakeGroup(WakeGroup which, EventFlagGroup* group) {
    L().wake_groups[static_cast<size_t>(which)].store(group, std::memory_order_release);
}

void FirmwareStart(std::string_view program_path) {
    Launcher& l = L();
    if (l.running) {
        return;
    }
    KernelLockEnable();
    KernelLock();
    if (!l.files.Take(program_path)) {
        std::fprintf(stderr, "firmware start: no place for the data store that no other program uses: %s.dat\n",
                     l.files.Base().c_str());
    }
    l.data_store_file = l.files.Base() + ".dat";
    l.flash_image_file = l.files.Base() + ".fl0";
    RouterWakeAll();
    ShutdownFlagClear();
    KernelUnlock();

    for (platform::Event& started : l.start_events) {
        started.Reset();
    }
    for (int32_t row = 0; row < kTaskCount; ++row) {
        const TaskTableRow& task = kTaskTable[static_cast<size_t>(row)];
        if (!l.threads[static_cast<size_t>(row)].Start(
                task.name, [row] { TaskThreadProc(row); }, task.priority)) {
            // Without its threads the firmware cannot run, nor be stopped in order.
            std::fprintf(stderr, "firmware start: cannot create the thread of task %s\n", task.name);
            std::abort();
        }
    }
    EventFlagGroupWait(l.all_started);
    Call(FirmwareCall::LinkEnable);
    l.running = true;
}

void FirmwareStop() {
    Launcher& l = L();
    if (!l.running) {
        return;
    }
    KernelLock();
    ShutdownFlagSet();
    KernelUnlock();
    RouterWakeAll();
    for (std::atomic<EventFlagGroup*>& group : l.wake_groups) {
        if (EventFlagGroup* g = group.load(std::memory_order_acquire)) {
            EventFlagGroupSet(*g, 1);
        }
    }
    // Joining every thread is the wait for all tasks to finish: no thread is
    // ended by force, so none is left holding a lock and the firmware can start
    // again.
    for (size_t row = 0; row < kTaskCount; ++row) {
        l.threads[row].Join();
        (void)platform::DestroyWindow(l.windows[row]);
        l.windows[row] = 0;
    }
    KernelLockDisable();
    l.files.Release();
    l.running = false;
}

std::string EmulatorBaseName(std::string_view program_path) {
    const size_t separator = program_path.find_last_of("/\\");
    const size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
    const size_t dot = program_path.find_last_of('.');
    // A name that starts with its only dot has no extension.
    if (dot == std::string_view::npos || dot <= name_start) {
        return std::string(program_path);
    }
    return std::string(program_path.substr(0, dot));
}

std::string DataStoreFileName() {
    return L().data_store_file;
}

std::string FlashImageFileName() {
    return L().flash_image_file;
}

platform::WindowHandle CreateTaskWindow(std::string_view name) {
    return platform::CreateWindow("BUTTON", name);
}

int32_t ClockInterruptTask(int32_t) {
    return ClockLoop();
}

// Tick counts are compared by unsigned difference, so the counter's wrap after
// 49.7 days is harmless. The link tick, and with it the router's time-outs,
// comes every 100 ms: the thread sleeps until the next one is due, so that a
// round's own work does not put it later, and a wait of n ticks (a call's
// limit among them) lasts n - 1 to n times 100 ms and the time the thread
// takes to wake for each.
int32_t ClockLoop() {
    constexpr uint32_t kLinkTickMs = 100;
    const uint32_t t0 = platform::GetTickCount();
    uint32_t last_serial = t0;
    uint32_t last_tick = t0;
    uint32_t last_poll = t0 - 2000;
    while (!ShutdownFlagIsSet()) {
        const uint32_t now = platform::GetTickCount();
        if (platform::TickDiff(now, last_serial) >= 10) {
            last_serial = now;
            Call(FirmwareCall::SerialTimers);
        }
        if (platform::TickDiff(now, last_tick) >= kLinkTickMs) {
            last_tick = now;
            Call(FirmwareCall::LinkTick);
            RouterTimeoutTick();
        }
        if (platform::TickDiff(now, last_poll) > 2000) {
            last_poll = now;
            Call(FirmwareCall::DevicePoll);
        }
        const uint32_t since_tick = platform::TickDiff(platform::GetTickCount(), last_tick);
        platform::SleepMs(since_tick >= kLinkTickMs ? 0 : kLinkTickMs - since_tick);
    }
    return 10;
}

void GetWindowsVersion(uint32_t& platform_id, WindowsVersion& version) {
    platform::SystemVersion system;
    if (!platform::GetSystemVersion(system)) {
        return;
    }
    platform_id = system.platform;
    if (system.platform != 0) {
        version = {system.major, system.minor, system.build};
    }
}

}  // namespace qp
