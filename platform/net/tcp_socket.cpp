// TCP sockets on non-blocking descriptors, each waiting call in poll() beside
// an eventfd that wakes it.
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <unordered_set>
#include <vector>

#include "platform/sanitizers.h"

namespace platform {
namespace {

// Every open socket, so that CancelBlockingCalls can reach their calls.
struct SocketRegistry {
    // Where a socket's own mutex_ is needed too, this one is taken first.
    std::mutex mutex;
    // Not owned: a socket is here from Adopt until its Close.
    std::unordered_set<TcpSocket*> sockets;
};

SocketRegistry& Registry() {
    // Never deleted, so sockets with static lifetime can still take themselves out while the
    // program ends.
    static SocketRegistry* const registry = new SocketRegistry;
    return *registry;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address is expected in network byte order and stored as it is; only the port is
    // converted.
    a.sin_addr.s_addr = address;
    return a;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline for poll(), rounded up so that a wait
// never ends before it: -1 for no limit.
int PollTimeout(bool limited, Clock::time_point deadline) {
    if (!limited) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // With 0.4 ms left this gives 1, and once the deadline has passed 0, with which poll() looks
    // once and does not wait.
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
    MutexGone(&mutex_);
}

// Answers false so that a call and its failure fit in one expression, as in "bind(...) == 0 ||
// Fail(errno)". In the retry loops "!Fail(errno)" is always true: it stores the error and ends the
// loop.
bool TcpSocket::Fail(int error) {
    error_ = error;
    return false;
}

// Takes over both descriptors, which Close later closes. The socket enters the registry last, so
// CancelBlockingCalls finds it complete.
void TcpSocket::Adopt(int fd, int wake_fd) {
    fd_ = fd;
    wake_fd_ = wake_fd;
    error_ = 0;
    std::lock_guard lock(Registry().mutex);
    Registry().sockets.insert(this);
}

bool TcpSocket::Create() {
    if (IsOpen()) {
        return Fail(EISCONN);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail(errno);
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        // Kept aside because close() may change errno.
        const int error = errno;
        close(fd);
        return Fail(error);
    }
    Adopt(fd, wake);
    return true;
}

// Opens each operation on the descriptors. When it succeeds, EndCall must follow on every path,
// because Close waits for the count to reach 0; when it fails, EndCall must not be called. A
// socket being closed is refused like a closed one, with EBADF.
bool TcpSocket::BeginCall() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || closing_) {
        error_ = EBADF;
        return false;
    }
    ++calls_;
    // A wake-up meant for an earlier call must not end this one.
    uint64_t drained;
    // One read sets the counter to 0; the next fails at once because the eventfd does not block,
    // and that ends the loop.
    while (read(wake_fd_, &drained, sizeof drained) > 0) {
    }
    return true;
}

void TcpSocket::EndCall() {
    std::lock_guard lock(mutex_);
    if (--calls_ == 0) {
        idle_.notify_all();
    }
}

// The eventfd stays readable until BeginCall drains it, so one write ends every wait in progress
// on this socket. The result can be ignored: the write would fail only on a full counter, which is
// readable already.
void TcpSocket::Wake() {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
}

// For use between BeginCall and EndCall. False leaves ETIMEDOUT, ECANCELED or poll()'s own error
// in error_.
bool TcpSocket::WaitReady(short events, uint32_t timeout_ms) {
    const bool limited = timeout_ms != kNoTimeout;
    // Fixed once, so that polls repeated after a signal do not lengthen the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
        const int n = poll(fds, 2, PollTimeout(limited, deadline));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(errno);
        }
        if (n == 0) {
            if (Clock::now() < deadline) {
                continue;
            }
            return Fail(ETIMEDOUT);
        }
        // Looked at before the socket's own events, so a cancellation wins when both are there.
        if (fds[1].revents != 0) {
            return Fail(ECANCELED);
        }
        // Errors and hang-ups are reported by the call that follows.
        return true;
    }
}

bool TcpSocket::Bind(uint32_t address, uint16_t port) {
    if (!BeginCall()) {
        return false;
    }
    const int on = 1;
    // Has to come before bind(); it lets a listener take its port again while old connections on
    // it are still in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = MakeAddress(address, port);
    const bool ok = bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || Fail(errno);
    EndCall();
    return ok;
}

bool TcpSocket::Listen(int backlog) {
    if (!BeginCall()) {
        return false;
    }
    const bool ok = listen(fd_, backlog) == 0 || Fail(errno);
    EndCall();
    return ok;
}

bool TcpSocket::Accept(TcpSocket& connection, uint32_t timeout_ms) {
    if (connection.IsOpen()) {
        return Fail(EISCONN);
    }
    if (!BeginCall()) {
        return false;
    }
    bool ok = false;
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (wake < 0) {
                // Stores the error before close() can change errno.
                Fail(errno);
                close(fd);
                break;
            }
            connection.Adopt(fd, wake);
            ok = true;
            break;
        }
        // ECONNABORTED means that a peer gave up while still queued; the listener is unharmed, so
        // the next connection is tried.
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        // With nothing pending it waits and then tries again, since the connection may be gone by
        // then. Each new wait has the full timeout_ms.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ? !Fail(errno) : !WaitReady(POLLIN, timeout_ms)) {
            break;
        }
    }
    EndCall();
    return ok;
}

bool TcpSocket::WaitForConnectionOrBytes(const std::vector<TcpSocket*>& connections, std::vector<uint8_t>& readable,
                                         uint32_t timeout_ms) {
    return WaitForConnectionOrBytes(connections, {}, true, readable, timeout_ms);
}

bool TcpSocket::WaitForConnectionOrBytes(const std::vector<TcpSocket*>& connections,
                                         const std::vector<TcpSocket*>& connecting, bool accepting,
                                         std::vector<uint8_t>& readable, uint32_t timeout_ms) {
    // Connections first, then the connecting sockets, all 0 before anything can fail. With two and
    // one, readable[2] belongs to the connecting socket and comes from fds[4]. The listener has no
    // entry, so the caller learns of a new connection by calling Accept.
    readable.assign(connections.size() + connecting.size(), 0);
    if (!BeginCall()) {
        return false;
    }
    const bool limited = timeout_ms != kNoTimeout;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
    std::vector<pollfd> fds;
    fds.reserve(connections.size() + connecting.size() + 2);
    // A negative descriptor is left out of the poll.
    fds.push_back({accepting ? fd_ : -1, POLLIN, 0});
    fds.push_back({wake_fd_, POLLIN, 0});
    for (const TcpSocket* connection : connections) {
        fds.push_back({connection->fd_, POLLIN, 0});
    }
    for (const TcpSocket* connection : connecting) {
        fds.push_back({connection->fd_, POLLOUT, 0});
    }
    bool ok = true;
    for (;;) {
        const int n = poll(fds.data(), fds.size(), PollTimeout(limited, deadline));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = Fail(errno);
            break;
        }
        if (n == 0 && Clock::now() < deadline) {
            // Past the deadline the code goes on with no events set: a timeout returns true with
            // every entry 0, not an error.
            continue;
        }
        if (fds[1].revents != 0) {
            ok = Fail(ECANCELED);
            break;
        }
        for (size_t i = 0; i < readable.size(); ++i) {
            // Hang-ups and errors count too, so that the caller's next call on that socket reports
            // them. For a connecting socket a 1 means that the attempt has ended, well or badly;
            // Connected tells which.
            readable[i] = fds[i + 2].revents != 0 ? 1 : 0;
        }
        break;
    }
    EndCall();
    return ok;
}

bool TcpSocket::Connect(uint32_t address, uint16_t port, uint32_t timeout_ms) {
    if (!BeginCall()) {
        return false;
    }
    const sockaddr_in a = MakeAddress(address, port);
    bool ok = connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (!ok && errno != EINPROGRESS) {
        Fail(errno);
    } else if (!ok && WaitReady(POLLOUT, timeout_ms)) {
        // A failed attempt makes the socket writable as well. SO_ERROR holds the outcome, 0 or for
        // example ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        ok = error == 0 || Fail(error);
    }
    EndCall();
    return ok;
}

// True means connected or under way. The outcome is found by waiting with the socket among the
// connecting ones and then asking Connected.
bool TcpSocket::BeginConnect(uint32_t address, uint16_t port) {
    if (!BeginCall()) {
        return false;
    }
    const sockaddr_in a = MakeAddress(address, port);
    const bool ok = connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS ||
                    Fail(errno);
    EndCall();
    return ok;
}

bool TcpSocket::Connected() {
    if (!BeginCall()) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the cause of a failed attempt is given once.
    bool ok = getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 || Fail(errno);
    if (ok && error != 0) {
        ok = Fail(error);
    }
    if (ok) {
        // No error yet: connected only once the peer's address is there.
        sockaddr_in a{};
        socklen_t a_length = sizeof a;
        ok = getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &a_length) == 0 || Fail(EINPROGRESS);
    }
    EndCall();
    return ok;
}

bool TcpSocket::PeerEnded() {
    if (!BeginCall()) {
        return true;
    }
    pollfd fd{fd_, POLLRDHUP, 0};
    // Does not wait. The end shows even while bytes sent before it are unread, so true does not
    // mean that there is nothing left to receive. A closed socket counts as ended.
    const bool ended = poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    EndCall();
    return ended;
}

bool TcpSocket::SetNoDelay(bool on) {
    if (!BeginCall()) {
        return false;
    }
    const int value = on ? 1 : 0;
    const bool ok = setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 || Fail(errno);
    EndCall();
    return ok;
}

int32_t TcpSocket::Send(const void* data, int32_t n) {
    if (!BeginCall()) {
        return -1;
    }
    int32_t result = -1;
    for (;;) {
        // May take fewer than n bytes; SendAll goes on with the rest. MSG_NOSIGNAL turns a broken
        // connection into EPIPE instead of a SIGPIPE that would end the process.
        const ssize_t sent = send(fd_, data, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (sent >= 0) {
            result = static_cast<int32_t>(sent);
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        // No time limit here: a peer that does not read holds the call until CancelBlockingCalls
        // or Close wakes it.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ? !Fail(errno) : !WaitReady(POLLOUT, kNoTimeout)) {
            break;
        }
    }
    EndCall();
    return result;
}

int32_t TcpSocket::Receive(void* data, int32_t n, uint32_t timeout_ms) {
    if (!BeginCall()) {
        return -1;
    }
    int32_t result = -1;
    for (;;) {
        // Tried before any wait, so bytes already there are returned even with a timeout of 0. A
        // result of 0 means that the peer has ended its side.
        const ssize_t got = recv(fd_, data, static_cast<size_t>(n), 0);
        if (got >= 0) {
            result = static_cast<int32_t>(got);
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ? !Fail(errno) : !WaitReady(POLLIN, timeout_ms)) {
            break;
        }
    }
    EndCall();
    return result;
}

bool TcpSocket::Shutdown() {
    if (!BeginCall()) {
        return false;
    }
    // The descriptor stays open, and a Receive waiting in another thread wakes to the end of the
    // stream.
    const bool ok = shutdown(fd_, SHUT_RDWR) == 0 || Fail(errno);
    EndCall();
    return ok;
}

void TcpSocket::Close() {
    {
        std::unique_lock lock(mutex_);
        if (fd_ < 0 || closing_) {
            return;
        }
        // Set before the wake-up, so that no new call can begin and drain it before the waiting
        // ones have seen it.
        closing_ = true;
        Wake();
        // The wait gives up mutex_, which EndCall needs to count down. The descriptors stay valid
        // until the last call has left, so no call can meet a number that has been given to
        // another file.
        idle_.wait(lock, [this] { return calls_ == 0; });
    }
    {
        // Taken only after mutex_ has been released. CancelBlockingCalls locks the registry first
        // and the socket second, and the opposite order here could deadlock.
        std::lock_guard lock(Registry().mutex);
        Registry().sockets.erase(this);
    }
    std::lock_guard lock(mutex_);
    close(fd_);
    close(wake_fd_);
    // From here the object counts as closed and Create can open it again.
    fd_ = -1;
    wake_fd_ = -1;
    closing_ = false;
}

bool TcpSocket::PeerAddress(uint32_t& address, uint16_t& port) const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return false;
    }
    // The address stays in network byte order, as MakeAddress takes it, while the port is turned
    // to host order. On failure both are left as they were.
    address = a.sin_addr.s_addr;
    port = ntohs(a.sin_port);
    return true;
}

void CancelBlockingCalls() {
    std::lock_guard registry_lock(Registry().mutex);
    for (TcpSocket* socket : Registry().sockets) {
        std::lock_guard lock(socket->mutex_);
        // Without a call there is nothing to end, and the next BeginCall would drain the wake-up
        // anyway.
        if (socket->calls_ > 0) {
            socket->Wake();
        }
    }
}

// Returns n, or the 0 or -1 of the Receive that ended it; how many bytes had come by then is not
// told. For n = 10, parts of 6 and 4 make two rounds. The timeout holds for each Receive, not for
// the whole. With n = 0 it returns 0 without receiving.
int32_t ReceiveAll(TcpSocket& socket, void* data, int32_t n, uint32_t timeout_ms) {
    auto* bytes = static_cast<uint8_t*>(data);
    int32_t got = 0;
    while (got < n) {
        const int32_t r = socket.Receive(bytes + got, n - got, timeout_ms);
        if (r <= 0) {
            return r;
        }
        got += r;
    }
    return n;
}

// After false, part of the data may already have been sent, so the call cannot simply be repeated
// from the start on the same connection.
bool SendAll(TcpSocket& socket, const void* data, int32_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    int32_t sent = 0;
    while (sent < n) {
        const int32_t r = socket.Send(bytes + sent, n - sent);
        if (r < 0) {
            return false;
        }
        sent += r;
    }
    return true;
}

}  // namespace platform
