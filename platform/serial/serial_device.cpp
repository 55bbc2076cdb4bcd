// COM ports on a non-blocking terminal descriptor, waited on with poll() beside
// an eventfd for wake-ups.
#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// Drives a terminal as a COM port: opening it takes an exclusive lock, and settings are translated
// to and from termios flags. Outgoing data goes through a queue of pending writes that StartWrite
// fills and AdvanceWrite hands to the system piece by piece, called from StartWrite, WaitEvent and
// WriteResult alike. These three share the queue and its flags without taking a lock here, so
// callers must not run them at the same time. Wake touches only the eventfd and leaves that state
// alone.
constexpr std::array<std::pair<uint32_t, speed_t>, 14> kRates{{
    {110, B110},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

// Leaves `speed` untouched when the rate is not in the table, so callers must check the result
// first.
bool SpeedOf(uint32_t rate, speed_t& speed) {
    for (const auto& [r, s] : kRates) {
        if (r == rate) {
            speed = s;
            return true;
        }
    }
    return false;
}

// 0 stands for a speed the table lacks, which another program may have set on the terminal.
uint32_t RateOf(speed_t speed) {
    for (const auto& [r, s] : kRates) {
        if (s == speed) {
            return r;
        }
    }
    return 0;
}

}  // namespace

// Accepts COM1 to COM999 and returns an empty string for anything else. An environment variable
// such as QP_COM3 names the device instead when it is set and not empty; otherwise COM3 becomes
// /dev/ttyS2, since ttyS counts from 0.
std::string SerialDevicePath(std::string_view port_name) {
    if (port_name.size() < 4 || port_name.size() > 6 || port_name.substr(0, 3) != "COM") {
        return {};
    }
    int number = 0;
    for (const char c : port_name.substr(3)) {
        if (c < '0' || c > '9') {
            return {};
        }
        number = number * 10 + (c - '0');
    }
    if (number < 1) {
        return {};
    }
    const std::string variable = "QP_" + std::string(port_name);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(std::string_view port_name) {
    if (IsOpen()) {
        return false;
    }
    const std::string path = SerialDevicePath(port_name);
    if (path.empty()) {
        return false;
    }
    // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_NONBLOCK makes a
    // read or write that cannot proceed return EAGAIN, on which Read and AdvanceWrite rely.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Without sharing: a second opener, in this process or another, is refused.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // A port receives from the moment it is opened, as a cable's port does:
    // what a terminal held from before (a pseudo-terminal keeps what its other
    // end wrote while nobody had this end open) is frames of a link that is
    // gone, which would meet the new link's rate negotiation out of step.
    // Dropped only once the port is this opener's alone: an opener refused
    // takes nothing from the owner.
    if (tcflush(fd, TCIFLUSH) != 0) {
        close(fd);
        return false;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        close(fd);
        return false;
    }
    // Members change only after every step has succeeded, so a failed Open leaves the object
    // closed. Close does not empty the queue, so writes left from an earlier opening are dropped
    // here.
    fd_ = fd;
    wake_fd_ = wake;
    writes_.clear();
    last_length_ = 0;
    write_failed_ = tx_empty_ = false;
    return true;
}

void SerialDevice::Close() {
    if (fd_ >= 0) {
        close(fd_);
        close(wake_fd_);
    }
    fd_ = wake_fd_ = -1;
}

bool SerialDevice::GetState(SerialState& state) const {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
        return false;
    }
    state.baud_rate = RateOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            state.byte_size = 5;
            break;
        case CS6:
            state.byte_size = 6;
            break;
        case CS7:
            state.byte_size = 7;
            break;
        default:
            state.byte_size = 8;
            break;
    }
    // PARODD has a meaning only while PARENB is set, hence the order of the tests.
    state.parity = (t.c_cflag & PARENB) == 0   ? SerialParity::None
                   : (t.c_cflag & PARODD) != 0 ? SerialParity::Odd
                                               : SerialParity::Even;
    state.stop_bits = (t.c_cflag & CSTOPB) != 0 ? SerialStopBits::Two : SerialStopBits::One;
    state.parity_check = (t.c_iflag & INPCK) != 0;
    state.cts_flow = (t.c_cflag & CRTSCTS) != 0;
    state.xon_xoff_out = (t.c_iflag & IXON) != 0;
    state.xon_xoff_in = (t.c_iflag & IXOFF) != 0;
    return true;
}

bool SerialDevice::SetState(const SerialState& state) {
    termios t{};
    speed_t speed;
    // The size check must come before kSizes is indexed below: 5 to 8 map to 0 to 3.
    if (fd_ < 0 || state.byte_size < 5 || state.byte_size > 8 || !SpeedOf(state.baud_rate, speed) ||
        tcgetattr(fd_, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem's carrier line, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD | kSizes[state.byte_size - 5];
    if (state.parity != SerialParity::None) {
        t.c_cflag |= PARENB | (state.parity == SerialParity::Odd ? PARODD : 0);
    }
    if (state.stop_bits == SerialStopBits::Two) {
        t.c_cflag |= CSTOPB;
    }
    if (state.cts_flow) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_iflag &= ~(INPCK | IXON | IXOFF);
    t.c_iflag |= (state.parity_check ? INPCK : 0) | (state.xon_xoff_out ? IXON : 0) | (state.xon_xoff_in ? IXOFF : 0);
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

// Writes until the queue is empty or the system takes no more; both return true. False means a
// write failed, and its entry then stays at the front of the queue.
bool SerialDevice::AdvanceWrite() {
    while (!writes_.empty()) {
        PendingWrite& w = writes_.front();
        if (w.done == w.length) {
            writes_.pop_front();
            // Set only when the last entry goes: with writes of 10 and 5 bytes queued, finishing
            // the 10 leaves it false. It means the system has taken the bytes, not that they have
            // left the line.
            tx_empty_ = writes_.empty();
            continue;
        }
        const ssize_t n = write(fd_, w.data + w.done, static_cast<size_t>(w.length - w.done));
        if (n > 0) {
            w.done += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        write_failed_ = true;
        return false;
    }
    return true;
}

// Returns true with `events` at 0 when only Wake ended the wait. The wake-up is not consumed here,
// so later calls also return at once until ResetWake.
bool SerialDevice::WaitEvent(uint32_t mask, uint32_t& events) {
    events = 0;
    if (fd_ < 0) {
        return false;
    }
    for (;;) {
        // The flag is consumed only when the caller asks for it; otherwise it stays set for a
        // later call. When AdvanceWrite below empties the queue, the next turn of the loop picks
        // it up here.
        if ((mask & kSerialTxEmpty) != 0 && tx_empty_) {
            tx_empty_ = false;
            events |= kSerialTxEmpty;
        }
        short wanted = 0;
        if ((mask & kSerialRxChar) != 0) {
            wanted |= POLLIN;
        }
        // Asked for only while something is queued: an idle port is nearly always writable, and
        // poll would return at once each time.
        if (!writes_.empty()) {
            wanted |= POLLOUT;
        }
        pollfd fds[2] = {{fd_, wanted, 0}, {wake_fd_, POLLIN, 0}};
        // With an event already in hand, poll only looks, so that received bytes can be reported
        // in the same call.
        const int n = poll(fds, 2, events != 0 ? 0 : -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            events |= kSerialRxChar;
        }
        if ((fds[0].revents & POLLOUT) != 0 && !AdvanceWrite()) {
            return false;
        }
        if (events != 0 || fds[1].revents != 0) {
            return true;
        }
    }
}

void SerialDevice::Wake() {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
}

void SerialDevice::ResetWake() {
    uint64_t drained;
    // One read takes the whole count of an eventfd, however many Wakes it holds; the next fails
    // with EAGAIN and ends the loop.
    while (read(wake_fd_, &drained, sizeof drained) > 0) {
    }
}

// Returns 0 when nothing has arrived and -1 on an error; it does not wait.
int32_t SerialDevice::Read(void* data, int32_t n) {
    for (;;) {
        const ssize_t got = read(fd_, data, static_cast<size_t>(n));
        if (got >= 0) {
            return static_cast<int32_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool SerialDevice::StartWrite(const void* data, int32_t n) {
    if (fd_ < 0 || n < 0) {
        return false;
    }
    // Only the pointer is queued, so the caller must keep the bytes in place and unchanged until
    // the write has finished.
    writes_.push_back({static_cast<const uint8_t*>(data), n, 0});
    last_length_ = n;
    write_failed_ = false;
    // Cleared before AdvanceWrite, which sets it again if the system takes everything at once.
    tx_empty_ = false;
    return AdvanceWrite();
}

// Reports on the latest StartWrite, pushing the queue forward for up to `wait_ms`; with 0 it only
// reads the present state.
SerialWriteStatus SerialDevice::WriteResult(int32_t& written, uint32_t wait_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (!writes_.empty() && !write_failed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{fd_, POLLOUT, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || !AdvanceWrite()) {
            write_failed_ = true;
        }
    }
    if (writes_.empty()) {
        written = last_length_;
    } else {
        // With several entries left, the front one is an older write and the latest has not begun,
        // so its count is 0.
        written = writes_.size() == 1 ? writes_.front().done : 0;
    }
    if (write_failed_) {
        return SerialWriteStatus::Failed;
    }
    return writes_.empty() ? SerialWriteStatus::Done : SerialWriteStatus::Pending;
}

}  // namespace platform
