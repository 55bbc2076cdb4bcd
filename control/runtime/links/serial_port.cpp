// The port thread, its write queue and its countdown.
#include "control/runtime/links/serial_port.h"

#include <string>

#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/thread/thread.h"

namespace qp {
namespace {

// Zero bytes that part the rates on a switch.
constexpr int32_t kRateGapBytes = 17;
constexpr uint16_t kRateSettleMs = 20;
// A write of one zero byte follows every rate set on the device.
constexpr uint32_t kSetBaudByteWaitMs = 20;
constexpr uint32_t kStopStepMs = 50;

}  // namespace

bool SerialPort::SerialPortOpen(uint32_t rate) {
    current_rate_ = rate;
    started_.Reset();
    request_.Reset();
    done_.Reset();
    stopped_event_.Reset();
    SerialLinkManager& manager = TheSerialLinkManager();
    if (!manager.LinkManagerThreadEnter()) {
        return false;
    }
    // The thread holds its own reference, so the port outlives its entry in the manager until Body
    // is done.
    CountedPtr<SerialPort> self(this);
    if (!manager.StartLinkThread("ComPort " + std::to_string(slot_), platform::kPriorityTimeCritical,
                                 [this, self]() mutable { Body(std::move(self)); })) {
        manager.LinkManagerThreadLeave();
        return false;
    }
    (void)started_.Wait();
    return true;
}

bool SerialPort::SerialPortStart(SerialReceive receive, void* context) {
    // Both fields are set before the request, since the thread may read them as soon as it has
    // opened the device.
    receive_ = receive;
    context_ = context;
    request_.Set();
    (void)done_.Wait();
    KernelLockGuard guard;
    return stopped_ == 0;
}

void SerialPort::SerialPortStop() {
    {
        KernelLockGuard guard;
        if (stopped_ == 0) {
            stopped_ = 1;
            device_.Wake();
        }
    }
    // Body takes the kernel lock to finish, so it is held here only for each wake, never across
    // the wait.
    while (stopped_event_.Wait(kStopStepMs) == platform::WaitResult::TimedOut) {
        KernelLockGuard guard;
        if (device_.IsOpen()) {
            device_.Wake();
        }
    }
}

void SerialPort::WaitStopped() {
    (void)stopped_event_.Wait();
}

void SerialPort::Body(CountedPtr<SerialPort> self) {
    const platform::WindowHandle window = CreateTaskWindow("ComPort " + std::to_string(slot_));
    started_.Set();
    (void)request_.Wait();
    bool opened;
    {
        KernelLockGuard guard;
        opened = device_.Open("COM" + std::to_string(slot_ + 1));
        if (opened) {
            SerialSetBaud(current_rate_);
            stopped_ = 0;
        }
        // Set whether or not the device opened, or SerialPortStart would wait forever; stopped_
        // tells it the outcome.
        done_.Set();
    }
    if (opened) {
        Loop();
    }
    (void)platform::DestroyWindow(window);
    KernelLockGuard guard;
    // From here SerialQueueWrite refuses, so nothing is added to the list cleared below.
    stopped_ = 1;
    device_.Close();
    writes_.Clear();
    stopped_event_.Set();
    TheSerialLinkManager().SerialPortEnded(slot_);
    // This may delete the port, so no member may be touched after it.
    self = nullptr;
    TheSerialLinkManager().LinkManagerThreadLeave();
}

void SerialPort::Loop() {
    for (;;) {
        bool wait;
        {
            KernelLockGuard guard;
            if (stopped_ != 0) {
                return;
            }
            // The stop flag, the wake and send_pending_ are handled in one hold of the lock. A
            // wake raised earlier has left its reason in one of the flags, and one raised later
            // ends the wait below, so none is lost.
            device_.ResetWake();
            wait = send_pending_ == 0;
        }
        uint32_t events = 0;
        // A device that fails or hangs up (the other end of the cable is gone)
        // ends the port.
        if (wait && !device_.WaitEvent(platform::kSerialRxChar | platform::kSerialTxEmpty, events)) {
            return;
        }
        if ((events & platform::kSerialRxChar) != 0) {
            uint8_t bytes[kSerialReadBlock];
            const int32_t n = device_.Read(bytes, kSerialReadBlock);
            if (n < 0) {
                return;
            }
            KernelLockGuard guard;
            if (n > 0 && receive_ != nullptr) {
                receive_(bytes, n, context_);
            }
        }
        CountedPtr<SerialWrite> start;
        {
            KernelLockGuard guard;
            if ((events & platform::kSerialTxEmpty) != 0 && writes_.Count() > 0) {
                int32_t written = 0;
                // The head leaves the list only when its whole length is out; until then it stays
                // first and later writes queue behind it.
                if (device_.WriteResult(written, 0) == platform::SerialWriteStatus::Done &&
                    written == writes_.First()->length) {
                    CountedPtr<SerialWrite> finished;
                    writes_.TakeFirst(finished);
                    if (writes_.Count() > 0) {
                        start = StartableHead();
                    }
                }
            } else if (send_pending_ != 0) {
                // If the branch above ran instead, the flag stays set and the next pass comes here
                // without waiting.
                send_pending_ = 0;
                if (writes_.Count() > 0) {
                    start = StartableHead();
                }
            }
        }
        // Started outside the lock, because setting the rate can wait up to 20 ms; the reference
        // keeps the write alive meanwhile.
        if (start) {
            SerialWriteNow(*start);
        }
    }
}

// Needs the kernel lock and a list that is not empty. A head with delay 20 first sets countdown_
// to 20 and yields null; once the timer has brought it to 0, the same head is returned and the
// countdown is cleared for the next write.
CountedPtr<SerialWrite> SerialPort::StartableHead() {
    SerialWrite* head = writes_.First();
    if (head->delay == 0 || countdown_ == 0) {
        countdown_ = kNoCountdown;
        return CountedPtr<SerialWrite>(head);
    }
    if (countdown_ == kNoCountdown) {
        countdown_ = head->delay;
    }
    return nullptr;
}

void SerialPort::SerialWriteNow(const SerialWrite& write) {
    SerialSetBaud(write.baud_rate);
    (void)device_.StartWrite(write.block->At(write.offset), write.length);
}

void SerialPort::SerialSetBaud(uint32_t rate) {
    // line_rate_ starts at 0, so the first call always sets up the device. A rate the device
    // refuses is not recorded, and the next write tries it again.
    if (line_rate_ == rate) {
        return;
    }
    platform::SerialState state;
    (void)device_.GetState(state);
    state.baud_rate = rate;
    state.byte_size = 8;
    state.parity = platform::SerialParity::None;
    state.stop_bits = platform::SerialStopBits::One;
    state.parity_check = false;
    state.cts_flow = false;
    state.xon_xoff_out = false;
    state.xon_xoff_in = false;
    if (device_.SetState(state)) {
        line_rate_ = rate;
    }
    // Static, so that the byte still exists if the write is under way when the wait below runs
    // out.
    static const uint8_t kZero = 0;
    int32_t written = 0;
    if (device_.StartWrite(&kZero, 1)) {
        (void)device_.WriteResult(written, kSetBaudByteWaitMs);
    }
}

bool SerialPort::SerialQueueWrite(const CountedPtr<PacketBlock>& block, int32_t offset, int32_t length,
                                  uint16_t delay) {
    KernelLockGuard guard;
    if (stopped_ != 0 || writes_.Count() >= kSerialWriteQueueLimit) {
        return false;
    }
    CountedPtr<SerialWrite> write = CountedNew<SerialWrite>();
    write->delay = delay;
    // The rate is fixed now, so a later SerialSwitchRate leaves this write alone. The block is
    // shared, not copied: bytes changed before the write starts go out changed.
    write->baud_rate = current_rate_;
    write->block = block;
    write->offset = offset;
    write->length = length;
    writes_.Append(write.Get());
    // Only the first write needs a wake; any other is started when the one before it completes.
    if (writes_.Count() == 1) {
        send_pending_ = 1;
        device_.Wake();
    }
    return true;
}

void SerialPort::SerialSwitchRate(uint32_t rate) {
    KernelLockGuard guard;
    if (current_rate_ == rate) {
        return;
    }
    // The order makes the gap: 17 bytes go out at the old rate, then one byte at the new rate
    // after its delay. With 10 bits to a byte, the 17 last about 17.7 ms at 9600 baud.
    const CountedPtr<PacketBlock> zeros = PacketBlockNew(kRateGapBytes);
    (void)SerialQueueWrite(zeros, 0, kRateGapBytes, 0);
    current_rate_ = rate;
    (void)SerialQueueWrite(zeros, 0, 1, kRateSettleMs);
}

void SerialPort::SerialPortTimer() {
    KernelLockGuard guard;
    if (countdown_ == kNoCountdown) {
        return;
    }
    // A countdown of 20 goes to 10, then 0, and the third call wakes the thread, so the delay is
    // never cut short by a timer call that comes early in the first step.
    if (countdown_ > 0) {
        countdown_ -= kTimerStepMs;
        return;
    }
    send_pending_ = 1;
    if (device_.IsOpen()) {
        device_.Wake();
    }
}

}  // namespace qp
